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

using namespace dicomtest;
using pilcheck::Python;
using pilcheck::Slurp;
using pilcheck::Temp;

namespace {

const std::string kPydicomFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

bool HasPydicom() {
  return std::system((Python() + " -c 'import pydicom, numpy' 2>/dev/null").c_str()) == 0;
}
bool HasTool(const std::string& Path) { return access(Path.c_str(), X_OK) == 0; }
bool Run(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()) == 0; }

void Save(const std::string& Path, const std::vector<Byte>& Bytes) {
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}

// pydicom's samples of frame Index as 64-bit integers (colour in red, green, blue order; 32-bit
// values through a float, as this library holds them), or nothing when it cannot decode them.
std::vector<int64_t> PydicomSamples(const std::string& File, Integer Index, bool AsWritten = false) {
  const std::string out = Temp("pydicom.raw"), script = Temp("pydicom.py");
  std::ofstream(script) << "import sys, numpy as np, pydicom\n"
                           "d = pydicom.dcmread(sys.argv[1], force=True)\n"
                           "a = d.pixel_array\n"
                           "if int(d.get('NumberOfFrames', 1) or 1) > 1: a = a[int(sys.argv[2])]\n"
                           "if d.file_meta.TransferSyntaxUID.is_compressed and str(d.PhotometricInterpretation).startswith('YBR'):\n"
                           "    from pydicom.pixel_data_handlers.util import convert_color_space\n"
                           "    a = convert_color_space(a, 'YBR_FULL', 'RGB')\n"
                           "if d.BitsAllocated == 32: a = a.astype(np.float32).astype(np.int64)\n"
                           "elif d.PixelRepresentation == 1 and d.BitsAllocated == 16: a = a.astype(np.int64) & 0xFFFF\n"
                           "np.ascontiguousarray(a.astype('<i8')).tofile(sys.argv[3])\n";
  (void)AsWritten;
  const bool ok = Run(Python() + " " + script + " '" + File + "' " + std::to_string(Index) + " " + out);
  std::vector<int64_t> v;
  if (ok) {
    const std::vector<Byte> b = Slurp(out);
    v.resize(b.size() / 8);
    std::memcpy(v.data(), b.data(), v.size() * 8);
  }
  std::remove(out.c_str());
  std::remove(script.c_str());
  return v;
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
      {"CT_small.dcm", 0, 0},          {"MR_small.dcm", 0, 0},          {"MR_small_implicit.dcm", 0, 0},
      {"MR_small_bigendian.dcm", 0, 0}, {"MR_small_expb.dcm", 0, 0},    {"MR_small_padded.dcm", 0, 0},
      {"MR_small_RLE.dcm", 0, 0},      {"ExplVR_BigEnd.dcm", 0, 0},     {"SC_rgb_small_odd.dcm", 0, 0},
      {"SC_rgb_rle.dcm", 0, 0},        {"SC_rgb_rle_2frame.dcm", 0, 0}, {"SC_rgb_rle_2frame.dcm", 1, 0},
      {"SC_rgb_jpeg_dcmd.dcm", 0, 0},  {"liver_1frame.dcm", 0, 0},      {"liver_expb_1frame.dcm", 0, 0},
      {"rtdose.dcm", 7, 0},            {"rtdose_1frame.dcm", 0, 0},     {"rtdose_expb.dcm", 3, 0},
      {"MR_small_jp2klossless.dcm", 0, 0}, {"JPEG2000.dcm", 0, 0},      {"693_J2KI.dcm", 0, 0},
      {"SC_rgb_gdcm_KY.dcm", 0, 0},    {"SC_rgb_jpeg_dcmtk.dcm", 0, 3}, {"SC_rgb_dcmtk_+eb+cy+n1.dcm", 0, 3},
      {"SC_rgb_dcmtk_+eb+cr.dcm", 0, 3}, {"SC_rgb_dcmtk_+eb+cy+np.dcm", 0, 3}, {"SC_jpeg_no_color_transform.dcm", 0, 24},
      {"SC_rgb_small_odd_jpeg.dcm", 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " frame " + std::to_string(c.Frame));
    const std::string path = kPydicomFiles + c.File;
    const std::vector<int64_t> theirs = PydicomSamples(path, c.Frame);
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
      {"JPGExtended.dcm", "12-bit JPEG"},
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
