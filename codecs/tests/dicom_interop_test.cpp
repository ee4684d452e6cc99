// DICOM against independent peers: pydicom's test files read here to pydicom's own samples;
// dcmtk's lossless JPEG frames to dcmdjpeg's; files written here parse in dcmdump, dciodvfy and
// pydicom; files from img2dcm and gdcmconv read here. Each peer missing skips its test, saying so.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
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
    const std::vector<Byte> b = Slurp(out);
    std::vector<int64_t> v(b.size() / 8);
    if (!v.empty()) std::memcpy(v.data(), b.data(), v.size() * 8);
    all.push_back(std::move(v));
    std::remove(out.c_str());
  }
  std::remove(script.c_str());
  return all;
}

void ReadFile(const std::string& Path, TRead& R, Integer Index, Byte Range = zvdrKeepValues) {
  ReadBytes(Slurp(Path), R, Range, Index);
}

}  // namespace

TEST(DicomInterop, PydicomTestFilesReadToItsSamples) {
  if (!HasPydicom()) GTEST_SKIP() << "pydicom with numpy is not installed: no interop check";
  struct Case {
    const char* File;
    Integer Frame;
    Integer Tolerance;  // 0: bit for bit; else the largest difference of a JPEG sample
  };
  const Case cases[] = {
      {"CT_small.dcm", 0, 0},
      {"MR_small.dcm", 0, 0},
      {"MR_small_implicit.dcm", 0, 0},
      {"MR_small_bigendian.dcm", 0, 0},
      {"MR_small_expb.dcm", 0, 0},
      {"MR_small_padded.dcm", 0, 0},
      {"MR_small_RLE.dcm", 0, 0},
      {"ExplVR_BigEnd.dcm", 0, 0},
      {"SC_rgb_small_odd.dcm", 0, 0},
      {"SC_rgb_rle.dcm", 0, 0},
      {"SC_rgb_rle_2frame.dcm", 0, 0},
      {"SC_rgb_rle_2frame.dcm", 1, 0},
      {"SC_rgb_jpeg_dcmd.dcm", 0, 0},
      {"liver_1frame.dcm", 0, 0},
      {"liver_expb_1frame.dcm", 0, 0},
      {"rtdose.dcm", 7, 0},
      {"rtdose_1frame.dcm", 0, 0},
      {"rtdose_expb.dcm", 3, 0},
      {"MR_small_jp2klossless.dcm", 0, 0},
      {"JPEG2000.dcm", 0, 0},
      {"693_J2KI.dcm", 0, 0},
      {"SC_rgb_gdcm_KY.dcm", 0, 0},
      {"SC_rgb_jpeg_dcmtk.dcm", 0, 3},
      {"SC_rgb_dcmtk_+eb+cy+n1.dcm", 0, 3},
      {"SC_rgb_dcmtk_+eb+cr.dcm", 0, 3},
      {"SC_rgb_dcmtk_+eb+cy+np.dcm", 0, 3},
      {"SC_jpeg_no_color_transform.dcm", 0, 24},
      {"SC_rgb_small_odd_jpeg.dcm", 0, 3},
  };
  std::vector<std::pair<std::string, Integer>> frames;
  for (const Case& c : cases) frames.emplace_back(kPydicomFiles + c.File, c.Frame);
  const auto all = PydicomSamples(frames);
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(std::string(c.File) + " frame " + std::to_string(c.Frame));
    const std::string path = kPydicomFiles + c.File;
    const std::vector<int64_t>& theirs = all[k];
    ASSERT_FALSE(theirs.empty()) << "pydicom could not decode it";
    TRead r;
    ReadFile(path, r, c.Frame);
    ASSERT_FALSE(r.Aborted) << r.Error;
    const std::vector<int64_t> ours = Samples(r.Bitmap);
    ASSERT_EQ(ours.size(), theirs.size());
    int64_t worst = 0, sum = 0;
    size_t at = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      sum += std::llabs(ours[i] - theirs[i]);
      if (std::llabs(ours[i] - theirs[i]) > worst) worst = std::llabs(ours[i] - theirs[i]), at = i;
    }
    if (c.Tolerance == 0) {
      EXPECT_EQ(worst, 0) << "sample " << at << ": ours " << ours[at] << ", pydicom " << theirs[at];
    } else {
      // Two JPEG decoders may round and upsample differently, by a little on average.
      EXPECT_LE(double(sum) / double(ours.size()), 1.0);
      EXPECT_LE(worst, c.Tolerance) << "sample " << at << ": ours " << ours[at] << ", pydicom " << theirs[at];
    }
  }
}

// Files that the Parts cannot decode fail with a message, never as noise reported as success.
TEST(DicomInterop, UndecodableTestFilesSetTheAbortFlag) {
  struct Case {
    const char* File;
    const char* Says;
  };
  const Case cases[] = {
      {"MR_small_jpeg_ls_lossless.dcm", "1.2.840.10008.1.2.4.80"},
      {"SC_rgb_rle_16bit.dcm", "3 samples of 16 bits"},
      {"SC_rgb_rle_32bit.dcm", "3 samples of 32 bits"},
      {"MR_truncated.dcm", "8130 bytes of pixels, 8192 needed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string path = kPydicomFiles + c.File;
    if (!HasTool(path) && access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "pydicom's test files are not installed";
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

TEST(DicomInterop, WrittenFilesParseInThePeers) {
  const bool dump = HasTool("/usr/bin/dcmdump"), verify = HasTool("/usr/bin/dciodvfy"), py = HasPydicom();
  const bool pnm = HasTool("/usr/bin/dcm2pnm");
  if (!dump && !verify && !py) GTEST_SKIP() << "neither dcmtk, dicom3tools nor pydicom is installed";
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
      {"1.2.840.10008.1.2.5", zv8g, 3, 0},        {"1.2.840.10008.1.2.5", zv16g, 1, 0},
      {"1.2.840.10008.1.2.5", zv24RGB, 2, 0},     {"1.2.840.10008.1.2.4.50", zv8g, 2, 12},
      {"1.2.840.10008.1.2.4.50", zv24RGB, 1, 24}, {"1.2.840.10008.1.2.4.90", zv16g, 2, 0},
      {"1.2.840.10008.1.2.4.90", zv24RGB, 1, 0},  {"1.2.840.10008.1.2.4.91", zv8g, 1, 40},
  };
  const std::string path = Temp("written.dcm");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Syntax) + " format " + std::to_string(c.Format) + ", " + std::to_string(c.Frames) +
                 " frames");
    const auto images = WriteFile(path, c.Syntax, c.Format, c.Frames);
    std::string log;
    if (dump) {
      EXPECT_TRUE(Capture("dcmdump -E " + path, log)) << log;
      EXPECT_EQ(log.find("E: "), std::string::npos) << log;
    }
    if (verify) {
      Capture("dciodvfy " + path, log);
      // Attributes this writer never writes may be reported missing, and the secondary capture
      // class it names by default has one frame and no planar configuration for grey; no
      // encoding error may be reported.
      std::string bad;
      size_t at = 0;
      while (at < log.size()) {
        const size_t end = std::min(log.find('\n', at), log.size());
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        if (line.rfind("Error", 0) == 0 && line.find("Missing attribute") == std::string::npos &&
            line.find("present when condition unsatisfied") == std::string::npos &&
            line.find("enumerated value") == std::string::npos)
          bad += line + "\n";
      }
      EXPECT_TRUE(bad.empty()) << bad;
    }
    std::vector<std::pair<std::string, Integer>> frames;
    for (Integer i = 0; i < c.Frames; ++i) frames.emplace_back(path, i);
    const auto all = py ? PydicomSamples(frames) : std::vector<std::vector<int64_t>>(size_t(c.Frames));
    for (Integer i = 0; i < c.Frames; ++i) {
      const auto mine = Samples(*images[size_t(i)]);
      const auto& theirs = all[size_t(i)];
      if (!theirs.empty()) {
        EXPECT_LE(Worst(theirs, mine), c.Tolerance) << "pydicom, frame " << i;
        continue;
      }
      if (pnm && c.Frames == 1) {
        const std::string out = Temp("written.pnm");
        ASSERT_TRUE(Capture("dcm2pnm --write-raw-pnm --no-windowing +Fa " + path + " " + out, log)) << log;
        std::remove(out.c_str());
      }
    }
  }
  std::remove(path.c_str());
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

}  // namespace zvt_dicom_interop_test

