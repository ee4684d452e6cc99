// DICOM against independent peers: every file of pydicom's test set reads here as pydicom (or
// dcmdjpeg, or gdcmconv) decodes it, or is refused saying why; dcmtk's lossless and 12-bit JPEG
// frames read as dcmdjpeg decodes them; files written here parse in dcmdump, dciodvfy and pydicom;
// files from img2dcm and gdcmconv read here. Each peer missing skips its test, saying so.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "dicom_support.h"
#include "pil_support.h"
#include "zvjpeg.h"

namespace zvt_dicom_interop_test {

using namespace dicomtest;
using pilcheck::Python;
using pilcheck::Slurp;
using pilcheck::Temp;

namespace {

const std::string kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

bool HasPydicom() { return std::system((Python() + " -c 'import pydicom, numpy' 2>/dev/null").c_str()) == 0; }
bool HasTool(const std::string& Path) { return access(Path.c_str(), X_OK) == 0; }
bool Run(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()) == 0; }

void Save(const std::string& Path, const std::vector<Byte>& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// The little-endian 64-bit integers a script wrote to Path (none when it wrote nothing).
std::vector<int64_t> Int64s(const std::string& Path) {
  const std::vector<Byte> b = Slurp(Path);
  std::vector<int64_t> v(b.size() / 8);
  if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * 8);
  return v;
}

// pydicom's samples of each (file, frame) as 64-bit integers (colour in red, green, blue order;
// 32-bit values through a float, as this library holds them); an empty list where it cannot
// decode them. One interpreter for all of them: starting one per frame is slow.
std::vector<std::vector<int64_t>> PydicomSamples(const std::vector<std::pair<std::string, Integer>>& Frames) {
  const std::string script = Temp("pydicom.py");
  std::ofstream(script)
      << "import sys, numpy as np, pydicom\n"
         "from pydicom.pixel_data_handlers.util import convert_color_space\n"
         "args = sys.argv[1:]\n"
         "for i in range(0, len(args), 3):\n"
         "  try:\n"
         "    d = pydicom.dcmread(args[i], force=True)\n"
         "    a = d.pixel_array\n"
         "    if int(d.get('NumberOfFrames', 1) or 1) > 1: a = a[int(args[i + 1])]\n"
         "    if d.file_meta.TransferSyntaxUID.is_compressed and str(d.PhotometricInterpretation).startswith('YBR'):\n"
         "      a = convert_color_space(a, 'YBR_FULL', 'RGB')\n"
         "    if d.BitsAllocated == 32: a = a.astype(np.float32).astype(np.int64)\n"
         "    elif d.PixelRepresentation == 1 and d.BitsAllocated == 16: a = a.astype(np.int64) & 0xFFFF\n"
         "    np.ascontiguousarray(a.astype('<i8')).tofile(args[i + 2])\n"
         "  except Exception:\n"
         "    pass\n";
  std::string cmd = Python() + " " + script;
  std::vector<std::string> outs;
  for (size_t i = 0; i < Frames.size(); ++i) {
    outs.push_back(Temp("pydicom-" + std::to_string(i) + ".raw"));
    cmd += " '" + Frames[i].first + "' " + std::to_string(Frames[i].second) + " " + outs.back();
  }
  Run(cmd);
  std::vector<std::vector<int64_t>> all;
  for (const std::string& out : outs) {
    all.push_back(Int64s(out));
    std::remove(out.c_str());
  }
  std::remove(script.c_str());
  return all;
}

void ReadFile(const std::string& Path, TRead& R, Integer Index, Byte Range = zvdrKeepValues) {
  ReadBytes(Slurp(Path), R, Range, Index);
}

}  // namespace

// Files of pydicom's set that a peer decodes and this reader refuses, with what the refusal names.
struct TRefusal {
  const char* File;
  const char* Says;
};
const TRefusal kRefusedTestFiles[] = {
    {"MR_small_jpeg_ls_lossless.dcm", "1.2.840.10008.1.2.4.80"},
    {"SC_rgb_rle_16bit.dcm", "3 samples of 16 bits"},
    {"SC_rgb_rle_16bit_2frame.dcm", "3 samples of 16 bits"},
    {"SC_rgb_rle_32bit.dcm", "3 samples of 32 bits"},
    {"SC_rgb_rle_32bit_2frame.dcm", "3 samples of 32 bits"},
    {"rtdose_rle.dcm", "1 samples of 32 bits"},
    {"rtdose_rle_1frame.dcm", "1 samples of 32 bits"},
    {"MR_truncated.dcm", "8130 bytes of pixels, 8192 needed"},
    {"JPEG2000-embedded-sequence-delimiter.dcm", "JPEG 2000"},  // no peer decodes it either
};

// Files that cannot be decoded fail with a message, never as noise reported as success.
TEST(DicomInterop, UndecodableTestFilesSetTheAbortFlag) {
  for (const TRefusal& c : kRefusedTestFiles) {
    SCOPED_TRACE(c.File);
    const std::string path = kPydicomFiles + c.File;
    if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "pydicom's test files are not installed";
    TRead r;
    ReadFile(path, r, 0);
    EXPECT_TRUE(r.Aborted);
    EXPECT_NE(r.Error.find(c.Says), std::string::npos) << r.Error;
  }
}

namespace {

// Output of a command (stdout and stderr) and whether it exited cleanly.
bool Capture(const std::string& Command, std::string& Out) {
  const std::string log = Temp("peer.log");
  const bool ok = std::system((Command + " >" + log + " 2>&1").c_str()) == 0;
  const std::vector<Byte> b = Slurp(log);
  Out.assign(b.begin(), b.end());
  std::remove(log.c_str());
  return ok;
}

std::unique_ptr<TZVBitmap> Pattern(TZVPixelFormat Format, Integer W, Integer H, Integer Seed) {
  auto b = std::make_unique<TZVBitmap>(W, H, Format);
  for (Integer y = 0; y < H; ++y) {
    void* row = b->Scanline(y);
    for (Integer x = 0; x < W; ++x) {
      const Integer v = x * 5 + y * 3 + Seed * 11 + ((x * y) % 7);
      switch (Format) {
        case zv1g:
          if ((x / 3 + y / 2 + Seed) % 2) static_cast<Byte*>(row)[x >> 3] |= Byte(0x80 >> (x & 7));
          else static_cast<Byte*>(row)[x >> 3] &= Byte(~(0x80 >> (x & 7)));
          break;
        case zv8g: static_cast<Byte*>(row)[x] = Byte(std::min(v, 255)); break;
        case zv16g: static_cast<Word*>(row)[x] = Word(v * 97 + (x % 3) * 1000); break;
        case zv24RGB:
          static_cast<TRGB*>(row)[x] = TRGB{Byte(std::min(v, 255)), Byte(200 - std::min(v, 200)), Byte(x * 2)};
          break;
        default: break;
      }
    }
  }
  return b;
}

// Writes Frames frames of Format with Syntax to Path; returns the frames.
std::vector<std::unique_ptr<TZVBitmap>> WriteFile(const std::string& Path, const std::string& Syntax,
                                                  TZVPixelFormat Format, Integer Frames, Integer W = 37,
                                                  Integer H = 21) {
  std::vector<std::unique_ptr<TZVBitmap>> images;
  for (Integer i = 0; i < Frames; ++i) images.push_back(Pattern(Format, W, H, i));
  TIOParams p;
  p.GetDicomTags()->SetString(0x0002, 0x0010, true, Syntax);
  p.GetDicomTags()->SetString(0x0008, 0x0018, true, "1.2.826.0.1.3680043.2.1143.1");
  p.GetDicomTags()->SetString(0x0002, 0x0003, true, "1.2.826.0.1.3680043.2.1143.1");
  p.GetDicomTags()->SetString(0x0002, 0x0002, true, "1.2.840.10008.5.1.4.1.1.7");
  p.SetSampleFormat(Format);
  p.Width = W, p.Height = H;
  TFileStream f(Path, fmCreate);
  TZVProgressRecord pr;
  TZVDicomWriteContextPtr w = BeginDICOMWrite(&f, &p, Frames, pr);
  for (const auto& i : images) WriteDICOMFrame(w.get(), *i);
  EndDICOMWrite(std::move(w));
  return images;
}

int64_t Worst(const std::vector<int64_t>& A, const std::vector<int64_t>& B) {
  if (A.size() != B.size()) return INT64_MAX;
  int64_t w = 0;
  for (size_t i = 0; i < A.size(); ++i) w = std::max<int64_t>(w, std::llabs(A[i] - B[i]));
  return w;
}

}  // namespace

TEST(DicomInterop, DcmtkLosslessFramesEqualDcmdjpeg) {
  if (!HasTool("/usr/bin/dcmcjpeg") || !HasTool("/usr/bin/dcmdjpeg")) GTEST_SKIP() << "dcmtk is not installed";
  const std::string native = Temp("ll-native.dcm"), coded = Temp("ll-coded.dcm"), decoded = Temp("ll-decoded.dcm");
  for (TZVPixelFormat format : {zv8g, zv16g, zv24RGB}) {
    const auto images = WriteFile(native, "1.2.840.10008.1.2.1", format, 1, 67, 41);
    for (Integer sv = 1; sv <= 7; ++sv) {
      SCOPED_TRACE("format " + std::to_string(format) + ", selection value " + std::to_string(sv));
      std::string log;
      ASSERT_TRUE(Capture("dcmcjpeg +el +sv " + std::to_string(sv) + " " + native + " " + coded, log)) << log;
      ASSERT_TRUE(Capture("dcmdjpeg " + coded + " " + decoded, log)) << log;
      TRead ours, theirs;
      ReadFile(coded, ours, 0);
      ReadFile(decoded, theirs, 0);
      ASSERT_FALSE(ours.Aborted) << ours.Error;
      ASSERT_FALSE(theirs.Aborted) << theirs.Error;
      EXPECT_EQ(Samples(ours.Bitmap), Samples(theirs.Bitmap));
      EXPECT_EQ(Samples(ours.Bitmap), Samples(*images[0]));
      // A picture in file storage lends its rows one at a time: decoded through a raster, alike.
      TRead filed;
      filed.Bitmap.FileStorageThreshold = 0;
      ReadFile(coded, filed, 0);
      ASSERT_FALSE(filed.Aborted) << filed.Error;
      EXPECT_TRUE(filed.Bitmap.HasFileStorage());
      EXPECT_EQ(Samples(filed.Bitmap), Samples(ours.Bitmap));
    }
  }
  for (const auto& f : {native, coded, decoded}) std::remove(f.c_str());
}

// 12-bit JPEG (extended process) frames of dcmtk's encoder read as its decoder reads them.
TEST(DicomInterop, DcmtkTwelveBitJPEGFramesEqualDcmdjpeg) {
  if (!HasTool("/usr/bin/dcmcjpeg") || !HasTool("/usr/bin/dcmdjpeg")) GTEST_SKIP() << "dcmtk is not installed";
  const std::string native = Temp("j12-native.dcm"), coded = Temp("j12-coded.dcm"), decoded = Temp("j12-decoded.dcm");
  // 12 bits stored of 16: a smooth ramp with some texture.
  const Integer w = 45, h = 27;
  std::vector<Integer> values;
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) values.push_back(x * 30 + y * 20 + (x * y) % 13 * 7 + 1000);
  TBuilder b;
  b.Preamble().Syntax("1.2.840.10008.1.2.1").Image(Word(h), Word(w), 1, 16, "MONOCHROME2", 12);
  b.Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7").Text(0x0008, 0x0018, "UI", "1.2.3.4");
  b.US(0x0028, 0x0102, 11);
  std::vector<Byte> pixels;
  for (Integer v : values) pixels.insert(pixels.end(), {Byte(v), Byte(v >> 8)});
  b.El(0x7FE0, 0x0010, "OW", pixels);
  Save(native, b.B);
  std::string log;
  // Extended process, 12 bits, the sample range kept (dcmtk otherwise stretches it first).
  ASSERT_TRUE(Capture("dcmcjpeg +ee +bt +sr " + native + " " + coded, log)) << log;
  ASSERT_TRUE(Capture("dcmdjpeg " + coded + " " + decoded, log)) << log;
  TRead ours, theirs;
  ReadFile(coded, ours, 0);
  ReadFile(decoded, theirs, 0);
  ASSERT_FALSE(ours.Aborted) << ours.Error;
  ASSERT_FALSE(theirs.Aborted) << theirs.Error;
  EXPECT_EQ(ours.Bitmap.PixelFormat(), zv16g);
  const std::vector<int64_t> mine = Samples(ours.Bitmap);
  EXPECT_EQ(mine, Samples(theirs.Bitmap));
  std::vector<int64_t> want(values.begin(), values.end());
  EXPECT_LE(Worst(mine, want), 64) << "the lossy frame strays from the picture";
  for (const auto& f : {native, coded, decoded}) std::remove(f.c_str());
}

namespace {

// The samples of an ASCII PGM or PPM file (P2, P3), or none.
std::vector<int64_t> AsciiPNMSamples(const std::string& Path) {
  std::ifstream f(Path);
  std::string magic, token;
  f >> magic;
  if (magic != "P2" && magic != "P3") return {};
  std::vector<int64_t> header, v;
  while (f >> token) {
    if (token[0] == '#') {
      std::getline(f, token);
      continue;
    }
    (header.size() < 3 ? header : v).push_back(std::atoll(token.c_str()));
  }
  return v;
}

}  // namespace

// Files written here in every layout and compression are valid for dciodvfy (no error; warnings
// allowed) and read back in pydicom and in dcmtk's dcmj2pnm as they were written.
TEST(DicomInterop, WrittenFilesParseInThePeers) {
  const bool dump = HasTool("/usr/bin/dcmdump"), verify = HasTool("/usr/bin/dciodvfy"), py = HasPydicom();
  const bool pnm = HasTool("/usr/bin/dcmj2pnm");
  if (!dump && !verify && !py && !pnm) GTEST_SKIP() << "neither dcmtk, dicom3tools nor pydicom is installed";
  struct Case {
    const char* Syntax;
    TZVPixelFormat Format;
    Integer Frames;
    Integer Tolerance;  // of a decoded sample; 0 for lossless
  };
  const Case cases[] = {
      {"1.2.840.10008.1.2.1", zv1g, 1, 0},        {"1.2.840.10008.1.2.1", zv8g, 3, 0},
      {"1.2.840.10008.1.2.1", zv16g, 2, 0},       {"1.2.840.10008.1.2.1", zv24RGB, 1, 0},
      {"1.2.840.10008.1.2.2", zv16g, 2, 0},       {"1.2.840.10008.1.2.2", zv24RGB, 1, 0},
      {"1.2.840.10008.1.2.2", zv1g, 1, 0},        {"1.2.840.10008.1.2.5", zv8g, 3, 0},
      {"1.2.840.10008.1.2.5", zv16g, 1, 0},       {"1.2.840.10008.1.2.5", zv24RGB, 2, 0},
      {"1.2.840.10008.1.2.4.50", zv8g, 2, 12},    {"1.2.840.10008.1.2.4.50", zv24RGB, 1, 24},
      {"1.2.840.10008.1.2.4.90", zv8g, 1, 0},     {"1.2.840.10008.1.2.4.90", zv16g, 2, 0},
      {"1.2.840.10008.1.2.4.90", zv24RGB, 1, 0},  {"1.2.840.10008.1.2.4.91", zv8g, 1, 40},
  };
  const std::string out = Temp("written.pnm");
  // pydicom reads every frame of every file in one run at the end: starting it is slow.
  std::vector<std::pair<std::string, Integer>> frames;
  std::vector<std::vector<int64_t>> mines;
  std::vector<Integer> tolerances;
  std::vector<std::string> paths;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Syntax) + " format " + std::to_string(c.Format) + ", " + std::to_string(c.Frames) +
                 " frames");
    const std::string path = Temp("written-" + std::to_string(paths.size()) + ".dcm");
    paths.push_back(path);
    const auto images = WriteFile(path, c.Syntax, c.Format, c.Frames);
    std::string log;
    if (dump) {
      EXPECT_TRUE(Capture("dcmdump -E " + path, log)) << log;
      EXPECT_EQ(log.find("E: "), std::string::npos) << log;
    }
    // Several frames would need a multi-frame secondary capture class, which this writer does not
    // make: its files of one frame are checked.
    if (verify && c.Frames == 1) {
      Capture("dciodvfy " + path, log);
      std::string bad;
      for (size_t at = 0; at < log.size();) {
        const size_t end = std::min(log.find('\n', at), log.size());
        if (log.compare(at, 5, "Error") == 0) bad += log.substr(at, end - at) + "\n";
        at = end + 1;
      }
      EXPECT_TRUE(bad.empty()) << bad;
    }
    const bool j2k = std::string(c.Syntax).rfind("1.2.840.10008.1.2.4.9", 0) == 0;  // dcmtk has no JPEG 2000
    const Integer bits = c.Format == zv1g ? 1 : c.Format == zv16g ? 16 : 8;
    for (Integer i = 0; i < c.Frames; ++i) {
      const auto mine = Samples(*images[size_t(i)]);
      frames.emplace_back(path, i);
      mines.push_back(mine);
      tolerances.push_back(c.Tolerance);
      if (pnm && !j2k) {
        ASSERT_TRUE(Capture("dcmj2pnm +opn " + std::to_string(bits) + " +F " + std::to_string(i + 1) + " " + path +
                                " " + out,
                            log))
            << log;
        EXPECT_LE(Worst(AsciiPNMSamples(out), mine), c.Tolerance) << "dcmj2pnm, frame " << i;
      }
    }
  }
  if (py) {
    const auto all = PydicomSamples(frames);
    for (size_t k = 0; k < frames.size(); ++k)
      EXPECT_LE(Worst(all[k], mines[k]), tolerances[k]) << "pydicom, " << frames[k].first << " frame " << frames[k].second;
  }
  for (const std::string& p : paths) std::remove(p.c_str());
  std::remove(out.c_str());
}

TEST(DicomInterop, FilesFromImg2dcmAndGdcmconvRead) {
  const bool img2dcm = HasTool("/usr/bin/img2dcm"), gdcm = HasTool("/usr/bin/gdcmconv");
  if (!img2dcm && !gdcm) GTEST_SKIP() << "neither dcmtk's img2dcm nor gdcmconv is installed";
  const std::string native = Temp("peer-native.dcm"), out = Temp("peer-out.dcm"), pgm = Temp("peer.pgm");
  std::string log;
  if (img2dcm) {
    // JPEG files (grey and colour) through img2dcm, which encapsulates them as they are: the frame
    // reads here as the JPEG file itself does.
    for (TZVPixelFormat format : {zv8g, zv24RGB}) {
      const auto image = Pattern(format, 23, 11, 1);
      TIOParams jp;
      if (format == zv8g) jp.BitsPerSample = 8, jp.SamplesPerPixel = 1, jp.JPEG_ColorSpace = 1;
      TZVProgressRecord pr;
      {
        TFileStream f(pgm, fmCreate);
        WriteJPEGStream(&f, *image, &jp, pr);
      }
      ASSERT_TRUE(Capture("img2dcm -i JPEG " + pgm + " " + out, log)) << log;
      TRead r;
      ReadFile(out, r, 0);
      ASSERT_FALSE(r.Aborted) << r.Error;
      TZVBitmap direct;
      TIOParams dp;
      TFileStream f(pgm, fmOpenRead);
      ReadJPEGStream(&f, nullptr, &direct, &dp, pr,
                     {.WithMetadata = false, .ApplyColorProfile = false, .ReadICCProfile = false,
                      .NativePixelFormat = true});
      EXPECT_EQ(Samples(r.Bitmap), Samples(direct)) << "format " << format;
    }
  }
  if (gdcm) {
    for (TZVPixelFormat format : {zv8g, zv16g, zv24RGB}) {
      const auto images = WriteFile(native, "1.2.840.10008.1.2.1", format, 1, 38, 20);  // gdcm RLE asserts on odd sizes
      for (const char* option : {"--rle", "--j2k", "--jpeg", "--raw --implicit"}) {
        SCOPED_TRACE(std::string(option) + " format " + std::to_string(format));
        ASSERT_TRUE(Capture(std::string("gdcmconv ") + option + " " + native + " " + out, log)) << log;
        TRead r;
        ReadFile(out, r, 0);
        ASSERT_FALSE(r.Aborted) << r.Error;
        EXPECT_EQ(Samples(r.Bitmap), Samples(*images[0]));
      }
    }
  }
  for (const auto& f : {native, out, pgm}) std::remove(f.c_str());
}

// A file read and saved again shows, in pydicom (through its modality and VOI transforms) and in
// dcmtk's dcmj2pnm as in this reader, the picture that was saved: pydicom's files with value
// ranges, windows, rescales and padding values, and one with a modality LUT, a VOI LUT, a sigmoid
// window and an inverse presentation shape, which the peers applied to the saved values again.
TEST(DicomInterop, FilesSavedAgainShowThePictureSavedInThePeers) {
  const bool py = HasPydicom(), pnm = HasTool("/usr/bin/dcmj2pnm");
  if (!py && !pnm) GTEST_SKIP() << "neither pydicom nor dcmtk is installed";
  std::vector<std::string> sources;
  for (const char* name : {"JPEG-lossy.dcm", "MR_small.dcm", "CT_small.dcm"})
    if (access((kPydicomFiles + name).c_str(), R_OK) == 0) sources.push_back(kPydicomFiles + name);
  {
    const auto lut = [](TBuilder& B, Word Sequence, const std::vector<Word>& Entries) {
      TBuilder item;
      std::vector<Byte> data;
      for (Word e : Entries) data.insert(data.end(), {Byte(e), Byte(e >> 8)});
      item.El(0x0028, 0x3002, "US", LE16({Word(Entries.size()), 0, 16})).El(0x0028, 0x3006, "OW", data);
      B.El(0x0028, Sequence, "SQ", {}, 0xFFFFFFFF).Tag(0xE000, uint32_t(item.B.size()));
      B.Put(item.B);
      B.Tag(0xE0DD, 0);
    };
    TBuilder b;
    b.Preamble().Syntax("1.2.840.10008.1.2.1").Text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7");
    b.Image(2, 8, 1, 8, "MONOCHROME2");
    b.Text(0x0028, 0x1050, "DS", "8").Text(0x0028, 0x1051, "DS", "16").Text(0x0028, 0x1056, "CS", "SIGMOID");
    std::vector<Word> down, up;
    for (Word i = 0; i < 16; ++i) down.push_back(Word(15 - i)), up.push_back(Word(i * i));
    lut(b, 0x3000, down);
    lut(b, 0x3010, up);
    b.Text(0x2050, 0x0020, "CS", "INVERSE");
    std::vector<Byte> pixels;
    for (Byte i = 0; i < 16; ++i) pixels.push_back(Byte(i * 7 % 16));
    b.El(0x7FE0, 0x0010, "OB", pixels);
    sources.push_back(Temp("lookup-tables.dcm"));
    Save(sources.back(), b.B);
  }
  const std::string script = Temp("shown.py"), pnmOut = Temp("shown.pnm");
  std::ofstream(script) << "import sys, numpy as np, pydicom\n"
                           "from pydicom.pixel_data_handlers.util import apply_modality_lut, apply_voi_lut\n"
                           "for path, out in zip(sys.argv[1::2], sys.argv[2::2]):\n"
                           "  d = pydicom.dcmread(path)\n"
                           "  a = apply_voi_lut(apply_modality_lut(d.pixel_array, d), d)\n"
                           "  np.ascontiguousarray(np.rint(a).astype('<i8')).tofile(out)\n";
  std::string command = Python() + " " + script;
  std::vector<std::string> saved;
  std::vector<std::vector<int64_t>> pictures;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    TRead first;
    ReadFile(source, first, 0, zvdrWindow);
    ASSERT_FALSE(first.Aborted) << first.Error;
    TIOParams& p = first.Params;
    p.SetSampleFormat(first.Bitmap.PixelFormat());
    p.Width = first.Bitmap.GetWidth(), p.Height = first.Bitmap.GetHeight();
    saved.push_back(Temp("saved-" + std::to_string(saved.size()) + ".dcm"));
    {
      TFileStream f(saved.back(), fmCreate);
      TZVProgressRecord pr;
      TZVDicomWriteContextPtr w = BeginDICOMWrite(&f, &p, 1, pr);
      WriteDICOMFrame(w.get(), first.Bitmap);
      EndDICOMWrite(std::move(w));
    }
    pictures.push_back(Samples(first.Bitmap));
    command += " " + saved.back() + " " + saved.back() + ".raw";
    TRead again;
    ReadFile(saved.back(), again, 0, zvdrWindow);
    EXPECT_EQ(Samples(again.Bitmap), pictures.back()) << "read here";
    std::string log;
    if (pnm) {
      const std::string bits = first.Bitmap.PixelFormat() == zv16g ? "16" : "8";
      ASSERT_TRUE(Capture("dcmj2pnm +opn " + bits + " " + saved.back() + " " + pnmOut, log)) << log;
      EXPECT_EQ(AsciiPNMSamples(pnmOut), pictures.back()) << "dcmj2pnm";
    }
  }
  if (py) {
    zvt_dicom_interop_test::Run(command);
    for (size_t k = 0; k < saved.size(); ++k) {
      EXPECT_EQ(Int64s(saved[k] + ".raw"), pictures[k]) << "pydicom, " << sources[k];
      std::remove((saved[k] + ".raw").c_str());
    }
  }
  for (const std::string& f : saved) std::remove(f.c_str());
  for (const std::string& f : {script, pnmOut, sources.back()}) std::remove(f.c_str());
}

}  // namespace zvt_dicom_interop_test

namespace zvt_dicom_interop_test {

namespace {

// What a peer makes of one file of pydicom's test set: the samples of its first frame (and of its
// last one when it has several) as this
// library holds them when it keeps the values (signed samples sign-extended from bits stored,
// fewer than 8 bits stored moved to the top of the byte, palette entries / 257, YBR as RGB,
// 32-bit values through a float), or why no peer decodes it.
struct TReference {
  std::string Peer;  // "pydicom", "dcmdjpeg + pydicom", "gdcmconv + pydicom", or empty
  std::string Why;   // pydicom's reason when no peer decodes the file
  std::vector<std::vector<int64_t>> Frames;  // the first, and the last of several
};

const char* const kReferenceScript = R"PY(
import os, subprocess, sys, warnings, numpy as np, pydicom
from pydicom.pixel_data_handlers.util import apply_color_lut, convert_color_space
warnings.simplefilter('ignore')

# The first and the last frame.
def samples(path):
    d = pydicom.dcmread(path, force=True)
    a = d.pixel_array
    if int(d.get('NumberOfFrames', 1) or 1) > 1: return [scaled(d, a[0]), scaled(d, a[-1])]
    return [scaled(d, a)]

def scaled(d, a):
    bits, stored = int(d.BitsAllocated), int(d.BitsStored)
    if d.PhotometricInterpretation == 'PALETTE COLOR':
        return apply_color_lut(a, d).astype(np.int64) // 257
    # pydicom's JPEG reader turns YBR into RGB itself and then says so
    if str(d.PhotometricInterpretation).startswith('YBR'): a = convert_color_space(a, 'YBR_FULL', 'RGB')
    a = a.astype(np.int64)
    if bits == 32: return a.astype(np.float32).astype(np.int64)
    if d.PixelRepresentation == 1 and stored < 64:
        a = a & ((1 << stored) - 1)
        a = np.where(a >= (1 << (stored - 1)), a - (1 << stored), a)
    if 1 < stored < 8: a = (a << (8 - stored)) & 0xFF
    return a

for path, out in zip(sys.argv[1::2], sys.argv[2::2]):
    peer, why, a = '', '', None
    try:
        a, peer = samples(path), 'pydicom'
    except Exception as e:
        why = type(e).__name__ + ': ' + str(e).splitlines()[0][:200] if str(e) else type(e).__name__
        try: pixels = 'PixelData' in pydicom.dcmread(path, force=True, specific_tags=['PixelData'])
        except Exception: pixels = True
        for tool, command in (('dcmdjpeg', ['dcmdjpeg', path, out + '.dcm']),
                              ('gdcmconv', ['gdcmconv', '--raw', path, out + '.dcm'])):
            if not pixels: break
            try:
                if subprocess.run(command, capture_output=True).returncode == 0:
                    a, peer = samples(out + '.dcm'), tool + ' + pydicom'
                    break
            except Exception:
                pass
        if os.path.exists(out + '.dcm'): os.remove(out + '.dcm')
    with open(out + '.txt', 'w') as f: f.write(peer + '\n' + why + '\n' + str(len(a or [])) + '\n')
    for i, frame in enumerate(a or []): np.ascontiguousarray(frame.astype('<i8')).tofile(out + '.' + str(i))
)PY";

std::vector<TReference> References(const std::vector<std::string>& Files) {
  const std::string script = Temp("reference.py");
  std::ofstream(script) << kReferenceScript;
  std::string cmd = Python() + " " + script;
  std::vector<std::string> outs;
  for (size_t i = 0; i < Files.size(); ++i) {
    outs.push_back(Temp("reference-" + std::to_string(i) + ".raw"));
    cmd += " '" + Files[i] + "' " + outs.back();
  }
  Run(cmd);
  std::vector<TReference> all;
  for (const std::string& out : outs) {
    TReference r;
    const std::vector<Byte> text = Slurp(out + ".txt");
    const std::string t(text.begin(), text.end());
    const size_t nl = t.find('\n');
    r.Peer = t.substr(0, nl);
    const size_t nl2 = nl == std::string::npos ? nl : t.find('\n', nl + 1);
    if (nl != std::string::npos) r.Why = t.substr(nl + 1, nl2 - nl - 1);
    const Integer frames = nl2 == std::string::npos ? 0 : std::atoi(t.c_str() + nl2 + 1);
    for (Integer i = 0; i < frames; ++i) {
      const std::string name = out + "." + std::to_string(i);
      r.Frames.push_back(Int64s(name));
      std::remove(name.c_str());
    }
    all.push_back(std::move(r));
    std::remove((out + ".txt").c_str());
  }
  std::remove(script.c_str());
  return all;
}

// Our samples as the reference holds them: signed 8- and 16-bit values as signed numbers.
std::vector<int64_t> SignedSamples(const TRead& R) {
  std::vector<int64_t> v = Samples(R.Bitmap);
  const TZVDicomTags* t = R.Params.DicomTagsOrNull();
  const bool isSigned = t && t->GetElementTextOf(0x0028, 0x0103) == "1";
  if (isSigned && R.Bitmap.PixelFormat() == zv16g)
    for (int64_t& s : v) s = int16_t(Word(s));
  return v;
}

}  // namespace

// Every file of pydicom's test set reads as the peers read it (pixels within 1; colour exactly),
// or fails with a message; none is success with a wrong or an empty picture.
TEST(DicomInterop, PydicomTestSetReadsAsThePeersOrFailsSaying) {
  if (access(kPydicomFiles.c_str(), R_OK) != 0) GTEST_SKIP() << "pydicom's test files are not installed";
  if (!HasPydicom()) GTEST_SKIP() << "pydicom with numpy is not installed: no reference";
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(kPydicomFiles))
    if (e.path().extension() == ".dcm") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_FALSE(files.empty());
  const std::vector<TReference> refs = References(files);
  const auto check = [](const std::string& File, const TReference& Ref) {
    TRead r;
    ReadFile(File, r, 0);
    if (r.Aborted) {
      // A refusal names what it refuses; a file that a peer decodes is refused only as listed.
      EXPECT_FALSE(r.Error.empty());
      const std::string name = File.substr(File.rfind('/') + 1);
      const auto listed = std::find_if(std::begin(kRefusedTestFiles), std::end(kRefusedTestFiles),
                                       [&name](const TRefusal& T) { return name == T.File; });
      if (listed != std::end(kRefusedTestFiles)) EXPECT_NE(r.Error.find(listed->Says), std::string::npos) << r.Error;
      else EXPECT_TRUE(Ref.Peer.empty()) << "refused: " << r.Error;
      return;
    }
    ASSERT_FALSE(r.Bitmap.IsEmpty()) << "success without a picture";
    ASSERT_FALSE(Ref.Peer.empty()) << "read here, but no peer decodes it to compare";
    ASSERT_FALSE(Ref.Frames.empty());
    // Colour stored as RGB comes through exactly; YBR turned into RGB may round differently.
    const std::string photometric = r.Params.DicomTagsOrNull()->GetElementTextOf(0x0028, 0x0004);
    const bool exact = r.Bitmap.PixelFormat() == zv24RGB && photometric.rfind("YBR", 0) != 0;
    EXPECT_LE(Worst(SignedSamples(r), Ref.Frames[0]), exact ? 0 : 1) << "first frame";
    if (Ref.Frames.size() > 1) {
      TRead last;
      ReadFile(File, last, r.Params.ImageCount - 1);
      ASSERT_FALSE(last.Aborted) << last.Error;
      EXPECT_LE(Worst(SignedSamples(last), Ref.Frames.back()), exact ? 0 : 1) << "last frame";
    }
  };
  for (size_t k = 0; k < files.size(); ++k) {
    SCOPED_TRACE(files[k] + " (reference: " + (refs[k].Peer.empty() ? "none, " + refs[k].Why : refs[k].Peer) + ")");
    check(files[k], refs[k]);
  }
}

}  // namespace zvt_dicom_interop_test
