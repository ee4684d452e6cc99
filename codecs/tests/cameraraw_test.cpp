// Camera RAW: a synthetic DNG through the platform engine (libraw), the CIFF metadata heap and
// the metadata that the add-on engines gather before they find the add-on missing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include "Classes.h"
#include "StrUtils.h"
#include "codec_io_support.h"
#include "jpeg_support.h"
#include "tiff_test_support.h"
#include "zvcameraraw.h"
#include "zvformatdetect.h"
#include "zvioparams.h"
#include "zvmakernote.h"
#include "zvsettings.h"
#include "zvwic.h"
#include "zvxBitmaps.h"

namespace zvt_cameraraw_test {

namespace rawtest {

using tifftest::TDir;

// A linear-RGB DNG of W x H, 16 bits per sample: the left half red, the right half blue, a
// grey band along the top. Its colour matrix is that of linear sRGB, so colours come out as
// they went in. Orientation is the camera's TIFF orientation tag.
std::vector<Byte> SyntheticDng(DWord W, DWord H, Word Orientation = 1) {
  std::vector<Byte> pixels(size_t(W) * H * 6);
  for (DWord y = 0; y < H; ++y)
    for (DWord x = 0; x < W; ++x) {
      Word rgb[3];
      if (y < H / 4) rgb[0] = rgb[1] = rgb[2] = 12000;
      else if (x < W / 2) rgb[0] = 40000, rgb[1] = 2000, rgb[2] = 2000;
      else rgb[0] = 2000, rgb[1] = 2000, rgb[2] = 40000;
      for (int c = 0; c < 3; ++c) codecio::PutLE(pixels, (size_t(y) * W + x) * 6 + 2 * c, rgb[c], 2);
    }
  TDir d;
  d.Long(254, {0}).Long(256, {W}).Long(257, {H}).Short(258, {16, 16, 16}).Short(259, {1}).Short(262, {34892});
  d.Ascii(271, "Ombrix").Ascii(272, "Synthetic DNG").Short(274, {Orientation}).Short(277, {3}).Long(278, {H});
  d.Short(284, {1}).Bytes(50706, 1, std::string("\x01\x04\x00\x00", 4)).Ascii(50708, "Ombrix Synthetic");
  d.Long(50717, {65535});
  // XYZ to linear sRGB (D65), as signed rationals over 10000.
  const int32_t m[9] = {32406, -15372, -4986, -9689, 18758, 415, 557, -2040, 10570};
  std::vector<std::pair<DWord, DWord>> matrix;
  for (int32_t v : m) matrix.emplace_back(DWord(v), 10000);
  d.Rational(50721, matrix, 10);
  d.Short(50778, {21});
  d.Rational(50728, {{1, 1}, {1, 1}, {1, 1}});
  d.Strips.push_back(std::move(pixels));
  return tifftest::BuildTiff({d});
}

struct TRawRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  bool Aborted = false;
};

TRawRead ReadRawStream(TStream* S, bool Native) {
  TRawRead r;
  r.Params->NativePixelFormat = Native;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  ReadCameraRawStream(S, r.Bitmap.get(), r.Params.get(), false, pr);
  r.Aborted = abort;
  return r;
}

TRawRead ReadRaw(const std::vector<Byte>& Data, bool Native = false) {
  TMemoryStream s;
  s.WriteBuffer(Data.data(), Int64(Data.size()));
  s.SetPosition(0);
  return ReadRawStream(&s, Native);
}

// The same read from the file, as the tool opens one (libraw is then given the path).
TRawRead ReadRawFile(const std::string& Path, bool Native = false) {
  TFileStream s(Path, fmOpenRead | fmShareDenyWrite);
  return ReadRawStream(&s, Native);
}

// ---- CIFF heaps ------------------------------------------------------------------------------

struct TCiffRecord {
  Word Type;
  std::vector<Byte> Data;  // for 0x4000 types: the 8 bytes kept in the record
};

// A heap: the records' data one after the other, then the directory, then its offset.
std::vector<Byte> CiffHeap(const std::vector<TCiffRecord>& Records, Integer AnnouncedCount = -1) {
  std::vector<Byte> heap;
  std::vector<std::pair<DWord, DWord>> places;
  for (const TCiffRecord& r : Records) {
    places.emplace_back(DWord(heap.size()), DWord(r.Data.size()));
    if (!(r.Type & 0x4000)) heap.insert(heap.end(), r.Data.begin(), r.Data.end());
  }
  const DWord dir = DWord(heap.size());
  codecio::AppendLE(heap, AnnouncedCount < 0 ? DWord(Records.size()) : DWord(AnnouncedCount), 2);
  for (size_t i = 0; i < Records.size(); ++i) {
    codecio::AppendLE(heap, Records[i].Type, 2);
    if (Records[i].Type & 0x4000) {
      heap.insert(heap.end(), Records[i].Data.begin(), Records[i].Data.end());
    } else {
      codecio::AppendLE(heap, places[i].second, 4);
      codecio::AppendLE(heap, places[i].first, 4);
    }
  }
  codecio::AppendLE(heap, dir, 4);
  return heap;
}

std::vector<Byte> CiffFile(const std::vector<Byte>& Heap) {
  std::vector<Byte> f = {'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C', 'D', 'R'};
  f.resize(26, 0);
  f.insert(f.end(), Heap.begin(), Heap.end());
  return f;
}

std::vector<Byte> CiffBytes(const std::string& S) { return std::vector<Byte>(S.begin(), S.end()); }

std::vector<Byte> CiffLE(std::initializer_list<std::pair<DWord, Integer>> Values) {
  std::vector<Byte> v;
  for (auto [value, bytes] : Values) codecio::AppendLE(v, value, bytes);
  return v;
}

std::vector<Byte> CiffJpeg(Integer W, Integer H) {
  auto image = jpegtest::Smooth(W, H);
  TIOParams p;
  return jpegtest::WriteBytes(*image, p);
}

void ReadCiff(const std::vector<Byte>& File, TIOParams& P) {
  TMemoryStream s;
  s.WriteBuffer(File.data(), Int64(File.size()));
  ReadCIFFMetadata(&s, &P);
}

}  // namespace rawtest

using namespace rawtest;

TEST(CameraRaw, SyntheticDngDecodesThroughThePlatformEngine) {
  const std::vector<Byte> dng = SyntheticDng(64, 48);
  TRawRead r = ReadRaw(dng);
  ASSERT_FALSE(r.Aborted);
  ASSERT_EQ(r.Bitmap->Width(), 64);
  ASSERT_EQ(r.Bitmap->Height(), 48);
  EXPECT_EQ(r.Bitmap->PixelFormat(), zv24RGB);
  // Colours keep their place and their channel: red left, blue right, grey on top.
  const TRGB left = r.Bitmap->GetPixelAsRGB(8, 40), right = r.Bitmap->GetPixelAsRGB(56, 40);
  const TRGB top = r.Bitmap->GetPixelAsRGB(32, 4);
  EXPECT_GT(left.r, left.b + 80);
  EXPECT_GT(right.b, right.r + 80);
  EXPECT_LT(std::abs(top.r - top.b), 24);
  EXPECT_EQ(r.Params->EXIF_Make, "Ombrix");
  EXPECT_EQ(r.Params->RAW_Camera, "Synthetic DNG");
  EXPECT_EQ(r.Params->ImageCount, 1);
  EXPECT_EQ(r.Params->WIC_CodecInfo.FriendlyName, u"Camera Raw Decoder (libraw)");
  // The native form keeps 16 bits per sample.
  TRawRead n = ReadRaw(dng, true);
  ASSERT_FALSE(n.Aborted);
  EXPECT_EQ(n.Bitmap->PixelFormat(), zvRGB48);
  EXPECT_EQ(n.Params->BitsPerSample, 16);

  // By content a DNG goes on to the platform component (99); by its name it is camera RAW.
  TMemoryStream s;
  s.WriteBuffer(dng.data(), Int64(dng.size()));
  s.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(&s), zvfWIC);
  const std::string path = tifftest::TempPath("synthetic.dng");
  codecio::Dump(dng, path);
  EXPECT_EQ(DetectFileFormat(Utf8ToUtf16(path), 2), zvfRAW);
  EXPECT_EQ(GetWICFileFrameCount(path, zvfRAW), 1);
  std::remove(path.c_str());

  // Damaged copies fail cleanly.
  for (size_t cut : {size_t(16), dng.size() / 3, dng.size() - 100}) {
    TRawRead d = ReadRaw(std::vector<Byte>(dng.begin(), dng.begin() + Int64(cut)));
    EXPECT_TRUE(d.Aborted || d.Bitmap->Width() == 64) << cut;
  }
}

// A file is handed to libraw by its path: the same picture and fields as from memory, in both
// pixel forms.
TEST(CameraRaw, DngFromItsFileReadsAsFromMemory) {
  const std::vector<Byte> dng = SyntheticDng(64, 48);
  const std::string path = tifftest::TempPath("by-path.dng");
  codecio::Dump(dng, path);
  for (bool native : {false, true}) {
    SCOPED_TRACE(native ? "native" : "8-bit");
    const TRawRead m = ReadRaw(dng, native);
    const TRawRead f = ReadRawFile(path, native);
    ASSERT_FALSE(f.Aborted);
    ASSERT_FALSE(m.Aborted);
    ASSERT_EQ(f.Bitmap->PixelFormat(), m.Bitmap->PixelFormat());
    ASSERT_EQ(f.Bitmap->Width(), 64);
    ASSERT_EQ(f.Bitmap->Height(), 48);
    for (Integer y = 0; y < 48; ++y)
      ASSERT_EQ(std::memcmp(f.Bitmap->GetScanline(y), m.Bitmap->GetScanline(y), size_t(f.Bitmap->RowLen())), 0) << y;
    EXPECT_EQ(f.Params->RAW_Camera, "Synthetic DNG");
  }
  std::remove(path.c_str());
}

// dcraw_emu's decode of the DNG at Path (it writes <file>.ppm; camera white balance as ours), its
// samples in Rgb; false when it failed or wrote another shape.
static bool DcrawEmuDecode(const std::string& Path, const std::string& Options, Integer MaxValue, std::vector<Byte>& Rgb,
                           Integer Width = 64, Integer Height = 48) {
  if (std::system(("dcraw_emu -w " + Options + " '" + Path + "' >/dev/null 2>&1").c_str()) != 0) return false;
  std::ifstream ppm(Path + ".ppm", std::ios::binary);
  std::string magic;
  Integer w = 0, h = 0, max = 0;
  ppm >> magic >> w >> h >> max;
  ppm.get();
  if (magic != "P6" || max != MaxValue || w != Width || h != Height) return false;
  Rgb.assign(size_t(w) * h * (MaxValue > 255 ? 6 : 3), 0);
  ppm.read(reinterpret_cast<char*>(Rgb.data()), std::streamsize(Rgb.size()));
  return bool(ppm);
}

TEST(CameraRaw, DngMatchesDcrawEmu) {
  if (std::system("command -v dcraw_emu >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "dcraw_emu (libraw-bin) is not installed: no independent decode of the synthetic DNG";
  const std::vector<Byte> dng = SyntheticDng(64, 48);
  const std::string path = tifftest::TempPath("peer.dng");
  codecio::Dump(dng, path);
  std::vector<Byte> rgb;
  ASSERT_TRUE(DcrawEmuDecode(path, "", 255, rgb));
  const Integer w = 64, h = 48;
  TRawRead r = ReadRaw(dng);
  ASSERT_FALSE(r.Aborted);
  Integer worst = 0;
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) {
      const TRGB p = r.Bitmap->GetPixelAsRGB(x, y);
      const Byte* q = &rgb[(size_t(y) * w + x) * 3];
      worst = std::max({worst, std::abs(p.r - q[0]), std::abs(p.g - q[1]), std::abs(p.b - q[2])});
    }
  EXPECT_LE(worst, 1);  // ours goes through 16 bits and rounds once more
  std::remove(path.c_str());
  std::remove((path + ".ppm").c_str());
}

// The native form is libraw's own 16-bit result sample for sample, read from the file as the
// tool opens it, however the camera was held (the rows are made from libraw's picture, turned
// as it turns it). The 8-bit form is the native one rounded to 8 bits.
TEST(CameraRaw, NativeDngIsLibrawsSixteenBitResult) {
  if (std::system("command -v dcraw_emu >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "dcraw_emu (libraw-bin) is not installed: no independent decode of the synthetic DNG";
  const std::string path = tifftest::TempPath("peer16.dng");
  for (Word orientation : {1, 2, 3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(orientation);
    codecio::Dump(SyntheticDng(64, 48, orientation), path);
    const Integer w = orientation >= 5 ? 48 : 64, h = orientation >= 5 ? 64 : 48;
    std::vector<Byte> rgb;
    ASSERT_TRUE(DcrawEmuDecode(path, "-6", 65535, rgb, w, h));
    const TRawRead f = ReadRawFile(path, true), e = ReadRawFile(path, false);
    ASSERT_FALSE(f.Aborted);
    ASSERT_FALSE(e.Aborted);
    ASSERT_EQ(f.Bitmap->PixelFormat(), zvRGB48);
    ASSERT_EQ(f.Bitmap->Width(), w);
    ASSERT_EQ(f.Bitmap->Height(), h);
    ASSERT_EQ(e.Bitmap->PixelFormat(), zv24RGB);
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) {
        TRGB48 p;
        std::memcpy(&p, static_cast<const Byte*>(f.Bitmap->GetScanline(y)) + size_t(x) * 6, 6);
        const Byte* q = &rgb[(size_t(y) * w + x) * 6];  // big-endian samples
        ASSERT_EQ(p, (TRGB48{Word(q[0] << 8 | q[1]), Word(q[2] << 8 | q[3]), Word(q[4] << 8 | q[5])}))
            << x << "," << y;
        auto eight = [](Word V) { return Byte((V * 255u + 32767) / 65535); };
        ASSERT_EQ(e.Bitmap->GetPixelAsRGB(x, y), (TRGB{eight(p.b), eight(p.g), eight(p.r)})) << x << "," << y;
      }
  }
  std::remove(path.c_str());
  std::remove((path + ".ppm").c_str());
}

TEST(CameraRaw, CiffHeapGivesTheListedFields) {
  const std::vector<Byte> small = CiffJpeg(16, 8), big = CiffJpeg(48, 32);
  std::vector<Byte> makeModel = CiffBytes(std::string("Canon\0Canon EOS D30\0", 20));
  std::vector<Byte> floats(12);
  const float shutter = 7.5f, aperture = 2.25f;
  std::memcpy(&floats[4], &shutter, 4);
  std::memcpy(&floats[8], &aperture, 4);
  // A sub-heap holds the camera texts, the exposure and a JPEG; the main heap the rest.
  const std::vector<Byte> inner = CiffHeap({
      {0x080A, makeModel},
      {0x1818, floats},
      {0x2008, small},
      {0x102A, CiffLE({{1, 2}, {2, 2}, {3, 2}})},
  });
  const std::vector<Byte> heap = CiffHeap({
      {0x0805, CiffBytes(std::string("A description\0junk", 18))},
      {0x080B, CiffBytes(std::string("Firmware 1.0", 12))},  // no zero: ends with the record
      {0x2007, big},
      {0x300A, inner},
      {0x501C, CiffLE({{400, 2}, {0, 2}, {0, 4}})},                    // ISO, in the record itself
      {0x5029, CiffLE({{0, 2}, {35 * 32, 2}, {0, 2}, {0, 2}})},        // focal length 35 mm
      {0x580E, CiffLE({{1000000000, 4}, {0, 4}})},                     // 2001-09-09 01:46:40
      {0x5810, CiffLE({{3072, 4}, {2048, 4}})},                        // pixel dimensions
      {0x102D, CiffLE({{9, 2}, {8, 2}})},
  });
  TIOParams p;
  ReadCiff(CiffFile(heap), p);
  EXPECT_EQ(p.EXIF_ImageDescription, "A description");
  EXPECT_EQ(p.EXIF_Make, "Canon");
  EXPECT_EQ(p.EXIF_Model, "Canon EOS D30");
  EXPECT_EQ(p.EXIF_Software, "Firmware 1.0");
  EXPECT_EQ(p.GetExifISOSpeedRatings(0), 400);
  EXPECT_DOUBLE_EQ(p.EXIF_FocalLength, 35);
  EXPECT_EQ(p.EXIF_DateTime, "2001:09:09 01:46:40");
  EXPECT_EQ(p.EXIF_PixelXDimension, 3072);
  EXPECT_EQ(p.EXIF_PixelYDimension, 2048);
  EXPECT_DOUBLE_EQ(p.EXIF_ShutterSpeedValue, 7.5);
  EXPECT_DOUBLE_EQ(p.EXIF_ApertureValue, 2.25);
  // The smaller of the two JPEGs is the thumbnail.
  ASSERT_NE(p.EXIF_Bitmap, nullptr);
  EXPECT_EQ(p.EXIF_Bitmap->Width(), 16);
  EXPECT_EQ(p.EXIF_Bitmap->Height(), 8);
  // The Canon tags in the order met: tag 4 from the sub-heap first, then tag 1.
  ASSERT_NE(p.EXIF_MakerNote, nullptr);
  const std::vector<Byte> ifd(static_cast<const Byte*>(p.EXIF_MakerNote->RebuiltIFD.Memory()),
                              static_cast<const Byte*>(p.EXIF_MakerNote->RebuiltIFD.Memory()) +
                                  p.EXIF_MakerNote->RebuiltIFD.Size());
  ASSERT_EQ(ifd.size(), 2u + 24u + 6u + 4u);
  EXPECT_EQ(ifd[0], 2);
  EXPECT_EQ(ifd[2], 4);   // tag 4
  EXPECT_EQ(ifd[4], 3);   // SHORT
  EXPECT_EQ(ifd[6], 3);   // three values
  EXPECT_EQ(ifd[10], 26); // behind the two entries
  EXPECT_EQ(ifd[14], 1);  // tag 1
  EXPECT_EQ(ifd[22], 32); // behind tag 4's values
  EXPECT_EQ(ifd[26], 1);
  EXPECT_EQ(ifd[32], 9);
}

TEST(CameraRaw, DamagedCiffHeapsEndTheirWalk) {
  // A directory announcing 1000 records is walked for 256 of them: the 257th is not read.
  std::vector<TCiffRecord> many(300, TCiffRecord{0x5000, CiffLE({{0, 4}, {0, 4}})});
  many[255] = {0x501C, CiffLE({{100, 2}, {0, 2}, {0, 4}})};
  many[256] = {0x501C, CiffLE({{200, 2}, {0, 2}, {0, 4}})};
  TIOParams p;
  ReadCiff(CiffFile(CiffHeap(many, 1000)), p);
  EXPECT_EQ(p.GetExifISOSpeedRatings(0), 100);

  // Sub-heaps nested deeper than 8 levels, a sub-heap naming its parent's range, data beyond
  // the heap and a directory offset past the end: fields before the damage stay, nothing raises.
  std::vector<Byte> nested = CiffHeap({{0x501C, CiffLE({{999, 2}, {0, 2}, {0, 4}})}});
  for (int i = 0; i < 12; ++i) nested = CiffHeap({{0x300A, nested}});
  TIOParams q;
  ReadCiff(CiffFile(CiffHeap({{0x080B, CiffBytes("Kept")}, {0x300A, nested}})), q);
  EXPECT_EQ(q.EXIF_Software, "Kept");
  EXPECT_EQ(q.GetExifISOSpeedRatings(0), 0);

  std::vector<Byte> self = CiffHeap({{0x080B, CiffBytes("Self")}, {0x300A, CiffBytes("placeholder!")}});
  // Point the sub-heap record at the whole heap (offset 0, the heap's length).
  const size_t rec = self.size() - 4 - 20;
  codecio::PutLE(self, rec + 12, DWord(self.size()), 4);
  codecio::PutLE(self, rec + 16, 0, 4);
  TIOParams r;
  ReadCiff(CiffFile(self), r);
  EXPECT_EQ(r.EXIF_Software, "Self");

  std::vector<Byte> far = CiffFile(CiffHeap({{0x080B, CiffBytes("Far")}}));
  codecio::PutLE(far, far.size() - 4, 0x7FFFFFF0, 4);
  TIOParams s;
  ReadCiff(far, s);
  EXPECT_EQ(s.EXIF_Software, "");
  std::vector<Byte> beyond = CiffFile(CiffHeap({{0x080B, CiffBytes("Beyond")}}));
  codecio::PutLE(beyond, beyond.size() - 4 - 4, 0x10000, 4);  // the record's data offset
  TIOParams t;
  ReadCiff(beyond, t);
  EXPECT_EQ(t.EXIF_Software, "");
}

TEST(CameraRaw, AddOnEnginesGatherMetadataThenRaise) {
  const Byte saved = GetGlobalSettings()->CameraRawEngine;
  GetGlobalSettings()->CameraRawEngine = 3;
  // A CIFF file: its heap fills the parameters before the missing add-on stops the read.
  TMemoryStream s;
  const std::vector<Byte> crw = CiffFile(CiffHeap({{0x080B, CiffBytes("Gathered")}}));
  s.WriteBuffer(crw.data(), Int64(crw.size()));
  TZVBitmap b;
  TIOParams p;
  p.RAW_GetExifThumbnail = true;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  EXPECT_THROW(ReadCameraRawStream(&s, &b, &p, false, pr), EZVRAWException);
  EXPECT_EQ(p.EXIF_Software, "Gathered");
  EXPECT_TRUE(p.RAW_GetExifThumbnail);
  // An EXIF structure gives the resolution: 28.35 per centimetre is 72 DPI.
  TDir d;
  d.Long(256, {1}).Long(257, {1}).Rational(282, {{2835, 100}}).Rational(283, {{2835, 100}}).Short(296, {3});
  d.Ascii(271, "Exif maker");
  const std::vector<Byte> tif = tifftest::BuildTiff({d});
  TMemoryStream e;
  e.WriteBuffer(tif.data(), Int64(tif.size()));
  TIOParams q;
  EXPECT_THROW(ReadCameraRawStream(&e, &b, &q, false, pr), EZVRAWException);
  EXPECT_EQ(q.DpiX, 72);
  EXPECT_EQ(q.DpiY, 72);
  GetGlobalSettings()->CameraRawEngine = saved;
}

TEST(CameraRaw, DetectionAsksTheAddOnOnlyWhenItIsThere) {
  const std::vector<Byte> crw = CiffFile(CiffHeap({{0x080B, CiffBytes("x")}}));
  TMemoryStream s;
  s.WriteBuffer(crw.data(), Int64(crw.size()));
  auto& hooks = GetFrameCountHooks();
  const auto wasTest = hooks.IsCameraRawStream;
  const auto wasAddOn = ZVAddOnLibraryAvailable;
  static int asked = 0;
  hooks.IsCameraRawStream = [](TStream*) { return ++asked > 0; };
  // Without the add-on the RAW test is not asked: the platform component decides (libraw does
  // not take a heap without an image, so nothing does).
  s.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(&s), zvfUnknown);
  EXPECT_EQ(asked, 0);
  ZVAddOnLibraryAvailable = [] { return true; };
  s.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(&s), zvfRAW);
  EXPECT_EQ(asked, 1);
  // The add-on announced but not loadable: its test raises and detection ends with nothing.
  hooks.IsCameraRawStream = wasTest;
  s.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(&s), zvfUnknown);
  EXPECT_EQ(s.Position(), 0);
  ZVAddOnLibraryAvailable = wasAddOn;
}

}  // namespace zvt_cameraraw_test
