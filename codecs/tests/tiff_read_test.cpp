// The TIFF reader on hand-built pages: header forms, the choice of the page, tag values into the
// parameters, sample layouts with their edge cases, and hostile values.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include "Classes.h"
#include "pil_support.h"
#include "tiff_test_support.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvlastreason.h"
#include "zvjpeg.h"
#include "zvccitt.h"
#include "zvlzw.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvtiff.h"
#include "zvtiffread_private.h"
#include "zvxBitmaps.h"
#include "zvzlib.h"

namespace zvt_tiff_read_test {

namespace {
using tifftest::TDir;

struct TResult {
  std::unique_ptr<TZVBitmap> B = std::make_unique<TZVBitmap>();
  std::unique_ptr<TZVMask> Mask;
  TIOParams P;
  TZVAbortFlag Abort{false};
  Integer Pages = 0;
  std::string Failure;  // the reason the reader kept
};

// Reads File placed Prefix bytes into a stream, the offsets counting from there.
// Over: a picture of the caller's that the reader gets to fill (it reuses its memory when the size
// and format match).
std::unique_ptr<TResult> Read(const std::vector<Byte>& File, const std::function<void(TIOParams&)>& Setup = {},
                              Integer Prefix = 0, bool ParamsOnly = false,
                              const std::function<void(TZVBitmap&)>& Over = {}) {
  auto r = std::make_unique<TResult>();
  r->P.NativePixelFormat = true;
  if (Setup) Setup(r->P);
  if (Over) Over(*r->B);
  TMemoryStream m;
  const std::vector<Byte> pad(static_cast<size_t>(Prefix), 0x77);
  if (Prefix) m.WriteBuffer(pad.data(), Prefix);
  m.WriteBuffer(File.data(), static_cast<Int64>(File.size()));
  m.SetPosition(Prefix);
  TZVProgressRecord progress;
  progress.Aborting = &r->Abort;
  ZVClearReason();
  try {
    ReadTIFFStream(r->B.get(), &m, r->Pages, &r->P, progress, r->Mask, {.ParamsOnly = ParamsOnly});
  } catch (const std::exception& e) {
    ADD_FAILURE() << "raised out of the reader: " << e.what();
  }
  r->Failure = ZVTakeReason();
  return r;
}

TDir Page(Integer W, Integer H, std::vector<UInt64> Bits, Integer PI, std::vector<Byte> Strip) {
  TDir d;
  d.Long(256, {UInt64(W)}).Long(257, {UInt64(H)}).Short(258, Bits).Short(262, {UInt64(PI)});
  d.Short(277, {UInt64(Bits.size())});
  d.Strips.push_back(std::move(Strip));
  return d;
}

std::vector<Byte> File(const TDir& D, bool BigEndian = false) { return tifftest::BuildTiff({D}, BigEndian); }

TEST(TiffReader, HeaderForms) {
  std::vector<Byte> f = File(Page(2, 1, {8}, 1, {1, 2}));
  // A classic file whose version reads as 0x2A00 (byte order mixed up) is still classic.
  std::swap(f[2], f[3]);
  auto r = Read(f);
  EXPECT_FALSE(r->Abort);
  EXPECT_EQ(r->B->Width(), 2);
  // BigTIFF needs offset size 8; 4 is refused. An unknown byte-order mark is refused.
  const std::vector<Byte> big4 = {'I', 'I', 43, 0, 4, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(Read(big4)->Abort);
  f = File(Page(2, 1, {8}, 1, {1, 2}));
  f[0] = f[1] = 'X';
  EXPECT_TRUE(Read(f)->Abort);
}

TEST(TiffReader, APageIndexPastTheChainEndsQuietly) {
  const std::vector<Byte> f = tifftest::BuildTiff({Page(2, 1, {8}, 1, {1, 2}), Page(3, 1, {8}, 1, {1, 2, 3})});
  auto r = Read(f, [](TIOParams& P) { P.TIFF_ImageIndex = 3; });
  EXPECT_FALSE(r->Abort);
  EXPECT_EQ(r->Pages, 2);
  EXPECT_TRUE(r->B->IsEmpty());
  auto second = Read(f, [](TIOParams& P) { P.TIFF_ImageIndex = 1; });
  EXPECT_EQ(second->B->Width(), 3);
  EXPECT_EQ(second->P.ImageCount, 2);
}

// A page the chain points to whose directory the file cuts short (an entry count of 32784 in a
// small file, as damaged files have it) is an error naming that directory, not an empty picture;
// the pages before it still read.
TEST(TiffReader, ADirectoryTheFileCutsShortIsAnError) {
  const struct {
    const char* Name;
    std::vector<Byte> File;
    const char* Says;
  } cases[] = {
      {"entries cut",
       {'I', 'I', 42, 0, 8, 0, 0, 0, 0x10, 0x80, 1, 1, 3, 0, 1, 0, 0, 0, 4, 0, 0, 0},
       "TIFF directory at offset 8: 32784 entries run past the end of the file"},
      {"big-endian entries cut",
       {'M', 'M', 0, 42, 0, 0, 0, 8, 0x80, 0x10, 1, 0, 0, 3, 0, 0, 0, 1, 0, 4, 0, 0},
       "TIFF directory at offset 8: 32784 entries run past the end of the file"},
      {"no entries",
       {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "TIFF directory at offset 8: it holds no entries"},
      {"count cut",
       {'I', 'I', 42, 0, 9, 0, 0, 0, 0, 0x10},
       "TIFF directory at offset 9: its entry count runs past the end of the file"},
  };
  for (const auto& c : cases) {
    auto r = Read(c.File);
    EXPECT_TRUE(r->Abort) << c.Name;
    EXPECT_EQ(r->Failure, c.Says) << c.Name;
    EXPECT_EQ(r->Pages, 0) << c.Name;
  }
  // A second page whose directory is cut: the first reads, the second fails naming it.
  std::vector<Byte> f = File(Page(2, 1, {8}, 1, {1, 2}));
  const size_t dir = ZVLoadLE32(&f[4]), next = dir + 2 + 12 * size_t(ZVLoadLE16(&f[dir]));
  const DWord second = DWord(f.size());
  ZVStoreLE32(&f[next], second);
  f.insert(f.end(), {0x10, 0x80, 0, 1, 3, 0});
  auto first = Read(f);
  EXPECT_FALSE(first->Abort) << first->Failure;
  EXPECT_EQ(first->B->Width(), 2);
  EXPECT_EQ(first->Pages, 1);
  auto cut = Read(f, [](TIOParams& P) { P.TIFF_ImageIndex = 1; });
  EXPECT_TRUE(cut->Abort);
  EXPECT_EQ(cut->Failure,
            "TIFF directory at offset " + std::to_string(second) + ": 32784 entries run past the end of the file");
  // A page past the chain's end is still no error.
  EXPECT_FALSE(Read(f, [](TIOParams& P) { P.TIFF_ImageIndex = 2; })->Abort);
}

// FillOrder 2 stores every byte with its bits reversed: 16-bit samples too, uncompressed or
// deflated (libtiff, Pillow and ImageMagick read them so).
TEST(TiffReader, FillOrder2ReversesTheBitsOfEveryStoredByte) {
  const std::vector<Word> samples = {0x0102, 0x8001, 0x1234, 0xFFFE, 0x00F0, 0x7F00};
  const auto reversed = [](Byte B) {
    Byte r = 0;
    for (Integer k = 0; k < 8; ++k) r = Byte(r | ((B >> k) & 1) << (7 - k));
    return r;
  };
  for (const bool deflated : {false, true})
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::string(deflated ? "deflated" : "uncompressed") + (bigEndian ? " MM" : " II"));
      std::vector<Byte> raw;
      for (Word v : samples) {
        const Byte hi = Byte(v >> 8), lo = Byte(v);
        raw.insert(raw.end(), bigEndian ? std::initializer_list<Byte>{hi, lo} : std::initializer_list<Byte>{lo, hi});
      }
      if (deflated) {
        TMemoryStream z;
        DeflateToStream(raw.data(), Int64(raw.size()), TCompressionLevel::clDefault, &z);
        raw.assign(static_cast<const Byte*>(z.Memory()), static_cast<const Byte*>(z.Memory()) + z.Size());
      }
      for (Byte& b : raw) b = reversed(b);
      TDir d = Page(3, 2, {16}, 1, raw);
      d.Short(266, {2});
      if (deflated) d.Short(259, {8});
      auto r = Read(File(d, bigEndian));
      ASSERT_FALSE(r->Abort) << r->Failure;
      ASSERT_EQ(r->B->PixelFormat(), zv16g);
      EXPECT_EQ(r->P.TIFF_FillOrder, 2);
      for (Integer k = 0; k < 6; ++k)
        EXPECT_EQ(static_cast<const Word*>(r->B->constScanLine(k / 3))[k % 3], samples[size_t(k)]) << k;
    }
}

// Without photometric tag a bilevel page is white-is-zero; compressed as LZW it is black-is-zero.
TEST(TiffReader, BilevelPagesWithoutPhotometricTag) {
  TDir plain;
  plain.Long(256, {8}).Long(257, {1}).Short(258, {1});
  plain.Strips.push_back({0x0F});
  auto r = Read(File(plain));
  ASSERT_EQ(r->B->PixelFormat(), zv1g);
  EXPECT_EQ(static_cast<const Byte*>(r->B->constScanLine(0))[0], 0xF0);  // zv1g: 1 is white
  TMemoryStream lzw;
  TZVTIFFLZWEncoder* state = nullptr;
  const Byte row = 0x0F;
  CompressTIFFLZW(&row, 1, &lzw, state);
  CompressTIFFLZW(nullptr, 0, &lzw, state);
  TDir packed = plain;
  packed.Strips = {std::vector<Byte>(static_cast<const Byte*>(lzw.Memory()),
                                     static_cast<const Byte*>(lzw.Memory()) + lzw.Size())};
  packed.Short(259, {5});
  r = Read(File(packed));
  EXPECT_EQ(static_cast<const Byte*>(r->B->constScanLine(0))[0], 0x0F);
  EXPECT_EQ(r->P.TIFF_PhotometInterpret, 1);
}

// Other pages of one sample without the tag are grey, black at zero (libtiff's reading): 32-bit
// floating-point grey among them, read like Pillow reads it.
TEST(TiffReader, OneSamplePagesWithoutPhotometricTagAreGrey) {
  const std::vector<float> values = {0, 17.5f, 64, 100.25f, 128, 200, 240, 255};
  std::vector<Byte> strip(values.size() * 4);
  std::memcpy(strip.data(), values.data(), strip.size());  // little-endian, as the file
  TDir floats;
  floats.Long(256, {4}).Long(257, {2}).Short(258, {32}).Short(277, {1}).Short(339, {3});
  floats.Strips.push_back(strip);
  TDir bytes;
  bytes.Long(256, {4}).Long(257, {2}).Short(258, {8}).Short(277, {1});
  bytes.Strips.push_back({0, 17, 64, 100, 128, 200, 240, 255});
  for (const TDir& d : {floats, bytes}) {
    auto r = Read(File(d), [](TIOParams& P) { P.NativePixelFormat = false; });
    ASSERT_FALSE(r->Abort) << r->Failure;
    EXPECT_EQ(r->P.TIFF_PhotometInterpret, 1);
    for (Integer i = 0; i < 8; ++i) {
      const TRGB c = r->B->GetPixelAsRGB(i % 4, i / 4);
      EXPECT_NEAR(c.r, values[size_t(i)], 1) << i;
      EXPECT_TRUE(c.r == c.g && c.g == c.b) << i;
    }
  }
  if (!pilcheck::HasPil()) GTEST_SKIP() << "Pillow (python3-pil) is not installed: no peer reading";
  const std::string path = pilcheck::Temp("float-no-photometric.tif"), out = pilcheck::Temp("float.raw");
  const std::vector<Byte> file = File(floats);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  ASSERT_TRUE(pilcheck::RunPil("open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('L').tobytes())",
                               {path, out}));
  const std::vector<Byte> theirs = pilcheck::Slurp(out);
  std::remove(path.c_str());
  std::remove(out.c_str());
  auto r = Read(file, [](TIOParams& P) { P.NativePixelFormat = false; });
  ASSERT_EQ(theirs.size(), 8u);
  for (Integer i = 0; i < 8; ++i) EXPECT_NEAR(r->B->GetPixelAsRGB(i % 4, i / 4).r, theirs[size_t(i)], 3) << i;
}

// Modified Huffman rows follow the photometric like Group 3 and 4: the codes' white runs are
// the samples of value 0.
TEST(TiffReader, ModifiedHuffmanFollowsThePhotometric) {
  TMemoryStream code;
  std::atomic<bool> abort{false};
  const Byte row[2] = {0x0F, 0x80};  // 0: runs coded as white
  EncodeCCITTHuffmanRow(row, 9, &code, 1, abort);
  const std::vector<Byte> data(static_cast<const Byte*>(code.Memory()),
                               static_cast<const Byte*>(code.Memory()) + code.Size());
  for (Integer pi : {0, 1}) {
    TDir d = Page(9, 1, {1}, pi, data);
    d.Short(259, {2});
    auto r = Read(File(d));
    ASSERT_FALSE(r->Abort);
    const Byte* b = static_cast<const Byte*>(r->B->constScanLine(0));
    // zv1g holds 1 for white: white-is-zero turns the samples round, black-is-zero keeps them.
    EXPECT_EQ(b[0], pi == 0 ? 0xF0 : 0x0F) << pi;
    EXPECT_EQ(b[1] & 0x80, pi == 0 ? 0 : 0x80) << pi;
  }
}

// Turned upright by its orientation, the page takes its alpha with it.
TEST(TiffReader, AutoOrientationTurnsTheAlphaToo) {
  TDir d = Page(2, 1, {8, 8, 8, 8}, 2, {10, 10, 10, 50, 20, 20, 20, 200});
  d.Short(338, {2}).Short(274, {6});
  auto r = Read(File(d), [](TIOParams& P) { P.TIFF_AutoOrientation = true; });
  ASSERT_TRUE(r->Failure.empty()) << r->Failure;
  ASSERT_FALSE(r->Abort);
  ASSERT_EQ(r->B->Width(), 1);
  ASSERT_EQ(r->B->Height(), 2);
  ASSERT_TRUE(r->Mask);
  ASSERT_EQ(r->Mask->Width(), 1);
  ASSERT_EQ(r->Mask->Height(), 2);
  for (Integer y = 0; y < 2; ++y)
    EXPECT_EQ(r->Mask->GetPixel(0, y), r->B->GetPixelAsRGB(0, y).r == 10 ? 50 : 200) << y;
  EXPECT_EQ(r->P.TIFF_Orientation, 1);  // upright now: a save must not turn it again
}

TEST(TiffReader, TagValuesIntoTheParameters) {
  TDir d = Page(2, 1, {8, 8, 16}, 2, {0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(Read(File(d))->Abort);  // bits per sample that differ
  d = Page(4, 2, {8}, 1, {1, 2, 3, 4, 5, 6, 7, 8});
  d.Rational(282, {{72, 1}}).Rational(283, {{300, 1}}).Short(296, {3}).Long(278, {0xFFFFFFFF});
  d.Bytes(700, 7, "abc");  // data inside the value field is read from there
  d.Ascii(270, "Desc").Short(297, {2, 9}).Short(274, {3});
  auto r = Read(File(d));
  ASSERT_FALSE(r->Abort);
  EXPECT_EQ(r->P.DpiX, 182);
  EXPECT_DOUBLE_EQ(r->P.EXIF_XResolution, 182.88);
  EXPECT_EQ(r->P.DpiY, 762);
  EXPECT_EQ(r->B->GetPixel8(3, 1), 8);  // one strip of the whole height
  EXPECT_EQ(r->P.XMP_Text, "abc");
  EXPECT_EQ(r->P.TIFF_ImageDescription, "Desc");
  EXPECT_EQ(r->P.EXIF_ImageDescription, "Desc");
  EXPECT_EQ(r->P.TIFF_PageCount, 9);
  EXPECT_EQ(r->P.EXIF_Orientation, 3);
}

// GPS and interoperability directories count from the TIFF's own start, wherever it lies in the
// stream; a Unicode user comment is read in the file's byte order.
TEST(TiffReader, SubDirectoriesOfAStructureInsideAStream) {
  for (bool big : {false, true}) {
    TDir d = Page(1, 1, {8}, 1, {9});
    TDir gps, exif, interop;
    gps.Add(0, 1, {2, 3, 0, 0}).Ascii(1, "S").Rational(2, {{10, 1}, {30, 1}, {0, 1}});
    interop.Ascii(1, "R98");
    std::string comment("UNICODE\0", 8);
    for (char16_t ch : std::u16string(u"Hi\u263a"))
      comment += big ? std::string{char(ch >> 8), char(ch)} : std::string{char(ch), char(ch >> 8)};
    exif.Bytes(37510, 7, comment).Subs.push_back({40965, interop});
    d.Subs.push_back({34853, gps});
    d.Subs.push_back({34665, exif});
    auto r = Read(File(d, big), {}, 100);
    ASSERT_FALSE(r->Abort) << big;
    EXPECT_EQ(r->P.GPS_VersionID, "2.3");
    EXPECT_EQ(r->P.GPS_LatitudeRef, "S");
    EXPECT_DOUBLE_EQ(r->P.GPS_LatitudeMinutes, 30);
    EXPECT_EQ(r->P.EXIF_InteropIndex, "R98");
    EXPECT_EQ(r->P.EXIF_UserComment, u"Hi\u263a") << big;
    EXPECT_TRUE(r->P.EXIF_HasEXIFData);
  }
  EXPECT_EQ(GPSVersionToText(""), "2.2.0.0");
  EXPECT_EQ(TextToGPSVersion("2.2"), (std::vector<Byte>{2, 2, 0, 0}));
}

struct TPixelCase {
  const char* Name;
  std::vector<UInt64> Bits;
  Integer PI;
  std::vector<Byte> Strip;
  Integer Width;
  std::function<void(TDir&)> More;
  std::function<void(TResult&)> Check;
  bool Native = true;
};

TEST(TiffReader, SampleLayouts) {
  auto px = [](TResult& R, Integer X) { return R.B->GetPixelAsRGB(X, 0); };
  const std::vector<TPixelCase> cases = {
      {"associated RGBA, colour held to 8 bits", {8, 8, 8, 8}, 2, {200, 100, 50, 128}, 1,
       [](TDir& D) { D.Short(338, {1}); },
       [&](TResult& R) {
         EXPECT_EQ(px(R, 0).r, 255);
         EXPECT_EQ(px(R, 0).g, 199);
         EXPECT_EQ(px(R, 0).b, 99);
         EXPECT_EQ(R.Mask->GetPixel(0, 0), 128);
       }},
      {"RGB with extra samples associated and unspecified", {8, 8, 8, 8, 8}, 2, {100, 50, 0, 128, 7}, 1,
       [](TDir& D) { D.Short(338, {1, 0}); },
       [&](TResult& R) {
         EXPECT_EQ(R.Mask->GetPixel(0, 0), 128);
         EXPECT_EQ(px(R, 0).r, 199);
         EXPECT_EQ(px(R, 0).g, 99);
         EXPECT_EQ(px(R, 0).b, 0);
       }},
      {"twelve extra samples", std::vector<UInt64>(15, 8), 2, std::vector<Byte>(15, 60), 1,
       [](TDir& D) { D.Short(338, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}); },
       [&](TResult& R) { EXPECT_EQ(R.Mask->GetPixel(0, 0), 60); }},
      {"palette with alpha sample", {8, 8}, 3, {1, 255, 0, 0}, 2,
       [](TDir& D) { D.Short(320, {0, 0xFF00, 0, 0, 0, 0}); },
       [&](TResult& R) {
         EXPECT_EQ(R.Mask->GetPixel(0, 0), 0);
         EXPECT_EQ(R.Mask->GetPixel(1, 0), 255);
         EXPECT_EQ(px(R, 0).r, 255);
       }},
      {"colour map shorter than the depth", {8}, 3, {1, 200}, 2,
       [](TDir& D) { D.Short(320, {0, 0xFF00, 0, 0, 0, 0}); },
       [&](TResult& R) {
         ASSERT_EQ(R.P.ColorMapCount(), 2);
         EXPECT_EQ(R.B->PixelFormat(), zv8p);
         EXPECT_EQ(R.B->GetPixel8(1, 0), 200);
       }},
      {"16-bit grey of Look@Molli", {16}, 1, {0xF0, 0x0F}, 1,
       [](TDir& D) { D.Ascii(305, "Look@Molli v1.1 beta"); },
       [&](TResult& R) { EXPECT_EQ(px(R, 0).r, 255); }, false},
      {"16-bit grey of Look@Molli past 12 bits is held to 255", {16}, 1, {0x00, 0x10}, 1,
       [](TDir& D) { D.Ascii(305, "Look@Molli v1.1"); },
       [&](TResult& R) { EXPECT_EQ(px(R, 0).r, 255); }, false},
      {"separate planes of one sample", {8}, 1, {4, 5}, 2, [](TDir& D) { D.Short(284, {2}); },
       [&](TResult& R) { EXPECT_EQ(R.B->GetPixel8(1, 0), 5); }},
      {"16-bit grey of other software", {16}, 1, {0xF0, 0x0F}, 1, nullptr,
       [&](TResult& R) { EXPECT_EQ(px(R, 0).r, 15); }, false},
      {"signed 16-bit grey", {16}, 1, {0, 0}, 1, [](TDir& D) { D.Short(339, {2}); },
       [&](TResult& R) { EXPECT_EQ(R.B->GetPixel16(0, 0), 0x8000); }},
      {"12-bit grey of width 3", {12}, 1, {0x12, 0x34, 0x56, 0x78, 0x9F}, 3, nullptr,
       [&](TResult& R) {
         EXPECT_EQ(R.B->GetPixel16(0, 0), 0x1230);
         EXPECT_EQ(R.B->GetPixel16(1, 0), 0x4560);
         EXPECT_EQ(R.B->GetPixel16(2, 0), 0x7890);
       }},
      {"4-bit grey of width 3", {4}, 1, {0x1F, 0x80}, 3, nullptr,
       [&](TResult& R) {
         EXPECT_EQ(px(R, 0).g, 17);
         EXPECT_EQ(px(R, 1).g, 255);
         EXPECT_EQ(px(R, 2).g, 136);
       }},
      {"CMYK without ink", {8, 8, 8, 8}, 5, {0, 0, 0, 0}, 1, nullptr,
       [&](TResult& R) { EXPECT_EQ(R.B->GetPixelCMYK(0, 0), 0xFFFFFFFFu); }},
      {"CIELab", {8, 8, 8}, 8, {255, 0, 0, 0, 0, 0}, 2, nullptr,
       [&](TResult& R) {
         EXPECT_GE(px(R, 0).g, 250);
         EXPECT_LE(px(R, 1).g, 5);
       }},
      {"CIELab with unassociated alpha", {8, 8, 8, 8}, 8, {255, 0, 0, 7, 0, 0, 0, 200}, 2,
       [](TDir& D) { D.Short(338, {2}); },
       [&](TResult& R) {
         EXPECT_GE(px(R, 0).g, 250);
         EXPECT_EQ(R.Mask->GetPixel(0, 0), 7);
         EXPECT_EQ(R.Mask->GetPixel(1, 0), 200);
       }},
      {"CIELab with associated alpha, divided back", {8, 8, 8, 8}, 8, {128, 0, 0, 128, 0, 0, 0, 0}, 2,
       [](TDir& D) { D.Short(338, {1}); },
       [&](TResult& R) {
         EXPECT_GE(px(R, 0).g, 250);  // L 128 of alpha 128 is L 255: white
         EXPECT_EQ(R.Mask->GetPixel(0, 0), 128);
         EXPECT_EQ(R.Mask->GetPixel(1, 0), 0);
       }},
      {"PackBits runs", {8}, 1, {0x80, 0xFE, 7, 0x00, 9}, 2,
       [](TDir& D) {
         D.Short(259, {32773}).Long(257, {2}).Long(278, {2});
       },
       [&](TResult& R) {
         // -128 is skipped; the run of three 7s loses its third byte at the row's end.
         EXPECT_EQ(R.B->GetPixel8(0, 0), 7);
         EXPECT_EQ(R.B->GetPixel8(1, 0), 7);
         EXPECT_EQ(R.B->GetPixel8(0, 1), 9);
       }},
  };
  for (const TPixelCase& c : cases) {
    TDir d = Page(c.Width, 1, c.Bits, c.PI, c.Strip);
    if (c.More) c.More(d);
    auto r = Read(File(d), [&c](TIOParams& P) { P.NativePixelFormat = c.Native; });
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(r->Failure.empty()) << r->Failure;
    ASSERT_FALSE(r->Abort);
    c.Check(*r);
  }
}

TEST(TiffReader, TilesAndStripsAsTheDirectorySaysThem) {
  // 4 x 4 tiles of 2 x 2 one-byte pixels: tile i holds the value i.
  TDir tiled;
  tiled.Long(256, {8}).Long(257, {8}).Short(258, {8}).Short(262, {1}).Short(277, {1});
  tiled.Short(322, {2}).Short(323, {2});
  std::vector<Byte> tiles;
  std::vector<UInt64> offs, counts;
  for (Integer i = 0; i < 16; ++i) tiles.insert(tiles.end(), 4, Byte(i));
  tiled.Strips.push_back(tiles);  // written first, at offset 8
  for (Integer i = 0; i < 16; ++i) offs.push_back(8 + 4 * i), counts.push_back(4);
  tiled.Long(324, offs).Long(325, counts);
  auto r = Read(File(tiled), [](TIOParams& P) { P.TIFF_GetTile = 5; });
  ASSERT_FALSE(r->Abort);
  EXPECT_EQ(r->B->Width(), 2);
  EXPECT_EQ(r->B->GetPixel8(1, 1), 5);
  r = Read(File(tiled));
  EXPECT_EQ(r->B->GetPixel8(7, 7), 15);
  EXPECT_EQ(r->B->GetPixel8(2, 0), 1);
  // A missing last byte count reads the strip to the end of the stream.
  TDir strips;
  strips.Long(256, {2}).Long(257, {2}).Short(258, {8}).Short(262, {1}).Short(277, {1}).Long(278, {1});
  strips.Short(259, {32773});
  strips.Strips = {{1, 5, 6}, {1, 7, 8}};
  strips.StripByteCounts = false;
  strips.Long(279, {3});
  r = Read(File(strips));
  EXPECT_EQ(r->B->GetPixel8(1, 1), 8);
}

// Rows and tiles the data never reached are black (alpha 0) in the picture the reader allocated,
// not what its memory held before: here the caller's earlier picture of the same size, all 0x5A.
TEST(TiffReader, UndecodedRowsAndTilesAreCleared) {
  // Grey, PackBits, 4 x 6 in strips of two rows; the second strip's data ends after one row.
  TDir grey;
  grey.Long(256, {4}).Long(257, {6}).Short(258, {8}).Short(259, {32773}).Short(262, {1}).Short(277, {1});
  grey.Long(278, {2});
  grey.Strips = {{3, 1, 2, 3, 4, 3, 5, 6, 7, 8}, {3, 9, 9, 9, 9}, {3, 1, 1, 1, 1, 0xFD, 1}};
  // RGBA (unassociated alpha), PackBits, 2 x 4 in one strip whose data ends after two rows.
  TDir rgba;
  rgba.Long(256, {2}).Long(257, {4}).Short(258, {8, 8, 8, 8}).Short(259, {32773}).Short(262, {2});
  rgba.Short(277, {4}).Short(338, {2}).Long(278, {4});
  rgba.Strips = {{7, 10, 20, 30, 40, 11, 21, 31, 41, 7, 12, 22, 32, 42, 13, 23, 33, 43}};
  // Grey, 8 x 8 in 4 x 4 tiles; the third tile lies past the end of the file: the page stops there.
  TDir tiled;
  tiled.Long(256, {8}).Long(257, {8}).Short(258, {8}).Short(262, {1}).Short(277, {1}).Short(322, {4}).Short(323, {4});
  tiled.Strips.push_back(std::vector<Byte>(48, 200));
  tiled.Long(324, {8, 24, 100000, 40}).Long(325, {16, 16, 16, 16});
  struct TCase {
    const char* Name;
    TDir Dir;
    Integer Width, Height;
    TZVPixelFormat Format;
    std::vector<std::pair<Integer, Integer>> Cleared, Kept;  // pixels (x, y)
  };
  const TCase cases[] = {
      {.Name = "strip ends early", .Dir = grey, .Width = 4, .Height = 6, .Format = zv8g, .Cleared = {{0, 3}, {3, 3}}, .Kept = {{0, 2}, {3, 5}}},
      {.Name = "alpha strip ends early", .Dir = rgba, .Width = 2, .Height = 4, .Format = zv24RGB, .Cleared = {{0, 2}, {1, 3}},
       .Kept = {{0, 0}, {1, 1}}},
      {.Name = "tile missing", .Dir = tiled, .Width = 8, .Height = 8, .Format = zv8g, .Cleared = {{0, 4}, {3, 7}, {4, 4}},
       .Kept = {{4, 0}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto r = Read(File(c.Dir), {}, 0, false, [&](TZVBitmap& B) {
      B.Allocate(c.Width, c.Height, c.Format);
      for (Integer y = 0; y < B.Height(); ++y) std::memset(B.Scanline(y), 0x5A, size_t(B.RowLen()));
    });
    ASSERT_EQ(r->B->PixelFormat(), c.Format);
    for (auto [x, y] : c.Cleared) {
      EXPECT_EQ(r->B->GetPixelAsRGB(x, y), (TRGB{0, 0, 0})) << x << ", " << y;
      if (r->Mask) {
        EXPECT_EQ(r->Mask->GetScanline(y)[x], 0) << x << ", " << y;
      }
    }
    for (auto [x, y] : c.Kept) EXPECT_NE(r->B->GetPixelAsRGB(x, y), (TRGB{0, 0, 0})) << x << ", " << y;
  }
  auto r = Read(File(rgba));
  ASSERT_TRUE(r->Mask);
  EXPECT_FALSE(r->Mask->Full);
  EXPECT_EQ(r->Mask->GetScanline(1)[1], 43);
  EXPECT_EQ(r->B->GetPixelAsRGB(1, 1), (TRGB{33, 23, 13}));
}

// A JPEG strip that decodes to nothing marks the page damaged, with or without shared tables.
TEST(TiffReader, FailedJpegStripsAreReported) {
  for (bool tables : {false, true}) {
    TDir d = Page(8, 8, {8, 8, 8}, 2, std::vector<Byte>(64, 0x5A));
    d.Short(259, {7});
    if (tables) d.Bytes(347, 7, std::string("\xFF\xD8\xFF\xD9", 4));
    auto r = Read(File(d));
    EXPECT_TRUE(r->Abort) << tables;
  }
}

// JPEG pages with an alpha sample, as libtiff's tiffcp makes them from RGBA and grey-and-alpha pages
// (tests/data/tiff-jpeg-extra-samples): the page says what the stream's components are; libjpeg
// alone takes four for CMYK and two for none. They read as the picture with its transparency, as
// tiff2rgba and Pillow read them (as CMYK or garbled, and opaque, before), in strips and in tiles
// over partial edges. A stream whose components are not the page's samples is refused.
TEST(TiffReader, JpegPagesWithAnAlphaSample) {
  struct Case {
    const char* File;
    Integer Width, Height;
    bool Grey;
  };
  for (const Case& c : {Case{"rgb-unassociated-alpha.tif", 32, 24, false},
                        Case{"rgb-unassociated-alpha-tiles.tif", 40, 30, false}, Case{"grey-alpha.tif", 32, 24, true}})
    for (const bool native : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.File << (native ? ", native" : ""));
      auto r = Read(pilcheck::Slurp(std::string(ZV_TEST_DATA_DIR) + "/tiff-jpeg-extra-samples/" + c.File),
                    [&](TIOParams& P) { P.NativePixelFormat = native; });
      ASSERT_FALSE(r->Abort) << r->Failure;
      ASSERT_EQ(r->B->Width(), c.Width);
      ASSERT_TRUE(r->Mask);
      Integer colour = 0, alpha = 0;
      for (Integer y = 0; y < c.Height; ++y)
        for (Integer x = 0; x < c.Width; ++x) {
          // The picture the fixtures were made from.
          const Byte g = Byte(30 + 4 * x + 2 * y);
          const TRGB want = c.Grey ? TRGB{g, g, g} : MakeRGB(Byte(40 + 4 * x), Byte(100 + 3 * y), Byte(200 - 2 * x));
          const TRGB got = r->B->GetPixelAsRGB(x, y);
          colour = std::max({colour, std::abs(got.r - want.r), std::abs(got.g - want.g), std::abs(got.b - want.b)});
          alpha = std::max(alpha, std::abs(Integer(r->Mask->GetPixel(x, y)) - (x < 16 ? 255 : 60 + 4 * y)));
        }
      EXPECT_LE(colour, 3);
      EXPECT_LE(alpha, 3);
    }
  // An RGB stream in a page of RGB and alpha.
  TIOParams jp;
  jp.JPEG_ColorSpace = 0;
  TMemoryStream jpeg;
  TZVProgressRecord pr;
  WriteJPEGStream(&jpeg, TZVBitmap(8, 8, zv24RGB), &jp, pr);
  const Byte* data = static_cast<const Byte*>(jpeg.Memory());
  TDir d = Page(8, 8, {8, 8, 8, 8}, 2, std::vector<Byte>(data, data + jpeg.Size()));
  d.Short(259, {7}).Short(338, {2});
  auto r = Read(File(d));
  EXPECT_TRUE(r->Abort);
  EXPECT_NE(r->Failure.find("a JPEG strip holds 3 components, the page 4 samples per pixel"), std::string::npos)
      << r->Failure;
}

// A JPEG strip may hold more rows than the page has left (the last strip coded at the full rows
// per strip; libtiff reads it with a warning): the page takes the rows it needs, as the same strips
// in a page one row higher give them, with and without an alpha sample.
TEST(TiffReader, AJpegStripOfMoreRowsThanThePageHasLeftGivesItsRows) {
  const auto withHeight = [](std::vector<Byte> F, Word Height) {
    const DWord ifd = DWord(F[4] | F[5] << 8 | F[6] << 16 | F[7] << 24);
    const Integer n = F[ifd] | F[ifd + 1] << 8;
    for (Integer i = 0; i < n; ++i) {
      Byte* e = F.data() + ifd + 2 + 12 * i;
      if ((e[0] | e[1] << 8) == 257) e[8] = Byte(Height), e[9] = Byte(Height >> 8), e[10] = e[11] = 0;
    }
    return F;
  };
  const std::string fixture = std::string(ZV_TEST_DATA_DIR) + "/tiff-jpeg-extra-samples/rgb-unassociated-alpha.tif";
  const std::vector<Byte> rgba = pilcheck::Slurp(fixture);
  TIOParams jp;
  jp.JPEG_ColorSpace = 0;
  TMemoryStream jpeg;
  TZVProgressRecord pr;
  TZVBitmap eight(8, 8, zv24RGB);
  for (Integer y = 0; y < 8; ++y)
    for (Integer x = 0; x < 8; ++x) eight.SetPixel24(x, y, MakeRGB(Byte(30 * x), Byte(25 * y), 90));
  WriteJPEGStream(&jpeg, eight, &jp, pr);
  const Byte* data = static_cast<const Byte*>(jpeg.Memory());
  TDir rgb = Page(8, 8, {8, 8, 8}, 2, std::vector<Byte>(data, data + jpeg.Size()));
  rgb.Short(259, {7});
  const struct {
    const char* Name;
    std::vector<Byte> File;
    Word Height;
  } cases[] = {{"RGB and alpha, strips of 8", rgba, 24}, {"RGB, one strip of 8", File(rgb), 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto whole = Read(c.File);
    const auto shorter = Read(withHeight(c.File, Word(c.Height - 1)));
    ASSERT_FALSE(whole->Abort) << whole->Failure;
    ASSERT_FALSE(shorter->Abort) << shorter->Failure;
    ASSERT_EQ(shorter->B->Height(), c.Height - 1);
    ASSERT_EQ(bool(shorter->Mask), bool(whole->Mask));
    for (Integer y = 0; y < c.Height - 1; ++y)
      for (Integer x = 0; x < whole->B->Width(); ++x) {
        ASSERT_EQ(shorter->B->GetPixelAsRGB(x, y), whole->B->GetPixelAsRGB(x, y)) << x << ", " << y;
        if (whole->Mask) {
          ASSERT_EQ(shorter->Mask->GetPixel(x, y), whole->Mask->GetPixel(x, y)) << x << ", " << y;
        }
      }
  }
}

// Pages decode the same into every storage of the container; strips and tiles at both ends.
TEST(TiffReader, FileStorageHoldsTheDecodedRows) {
  TDir d = Page(5, 3, {8}, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  d.Strips.push_back({11, 12, 13, 14, 15});
  d.Long(278, {2});
  const Int64 saved = GetGlobalSettings()->MinFileSize;
  for (TZVLocation where : {zvMemory, zvFile}) {
    GetGlobalSettings()->MinFileSize = where == zvFile ? 0 : saved;
    TResult r;
    TMemoryStream m;
    const std::vector<Byte> f = File(d);
    m.WriteBuffer(f.data(), static_cast<Int64>(f.size()));
    m.SetPosition(0);
    r.P.NativePixelFormat = true;
    TZVProgressRecord progress;
    progress.Aborting = &r.Abort;
    ReadTIFFStream(r.B.get(), &m, r.Pages, &r.P, progress, r.Mask);
    ASSERT_FALSE(r.Abort);
    EXPECT_EQ(r.B->Location(), where);
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 5; ++x) EXPECT_EQ(r.B->GetPixel8(x, y), 1 + y * 5 + x) << where;
  }
  GetGlobalSettings()->MinFileSize = saved;
}

// An uncompressed strip longer than one read cut short by the end of the file, read into a
// picture of the same size that held other pixels: the stored rows arrive, the row the file ends
// in is finished with zeros and the rows after it are zero; the page stops there, naming the strip
// and the bytes missing. The second strip lies before it in the file.
TEST(TiffReader, ACutUncompressedStripEndsInZeroRows) {
  constexpr Integer w = 600, h = 1000, rowsPerStrip = 900, storedRows = 850;
  constexpr size_t rowBytes = size_t(w) * 2;
  auto page = [&](UInt64 At) {
    TDir d;
    d.Long(256, {w}).Long(257, {h}).Short(258, {16}).Short(262, {1}).Short(277, {1}).Long(278, {rowsPerStrip});
    d.Long(273, {At + rowBytes * (h - rowsPerStrip), At}).Long(279, {rowBytes * rowsPerStrip, rowBytes * (h - rowsPerStrip)});
    d.Bytes(65000, 7, std::string(300000, 'p'));  // enough bytes in the file for the size check
    return File(d);
  };
  std::vector<Byte> file = page(0);
  file = page(file.size());
  auto sample = [](size_t K) { return static_cast<Word>(K * 7); };
  auto put = [&](size_t From, size_t Count) {
    for (size_t k = From; k < From + Count; ++k) file.push_back(Byte(sample(k))), file.push_back(Byte(sample(k) >> 8));
  };
  put(size_t(rowsPerStrip) * w, size_t(h - rowsPerStrip) * w);
  const size_t stored = size_t(storedRows) * w + w / 2;  // samples of the first strip in the file
  put(0, stored);
  TResult r;
  r.B->Allocate(w, h, zv16g);
  r.B->Fill(0xFFFF);
  TMemoryStream m;
  m.WriteBuffer(file.data(), static_cast<Int64>(file.size()));
  m.SetPosition(0);
  r.P.NativePixelFormat = true;
  TZVProgressRecord progress;
  progress.Aborting = &r.Abort;
  ZVClearReason();
  ReadTIFFStream(r.B.get(), &m, r.Pages, &r.P, progress, r.Mask);
  EXPECT_TRUE(r.Abort);
  const std::string why = ZVTakeReason();
  const size_t missing = rowBytes * rowsPerStrip - 2 * stored;
  EXPECT_NE(why.find("strip 0 runs past the end of the file: " + std::to_string(missing) + " of its " +
                     std::to_string(rowBytes * rowsPerStrip) + " bytes are missing"),
            std::string::npos)
      << why;
  ASSERT_EQ(r.B->PixelFormat(), zv16g);
  for (Integer y : {0, 1, storedRows - 1, storedRows, storedRows + 1, rowsPerStrip - 1}) {
    const Word* row = static_cast<const Word*>(r.B->constScanLine(y));
    for (Integer x : {0, w / 2 - 1, w / 2, w - 1}) {
      const size_t k = size_t(y) * w + size_t(x);
      const Word want = k < stored ? sample(k) : Word(0);
      EXPECT_EQ(row[x], want) << x << ", " << y;
    }
  }
}

// Small strips are read with the strips that follow them in the stream, a window at a time: strips
// out of the file's order, strips read again from the window and one cut short by the end of the
// file come out as stored (the rows past the cut black), as one read per strip gave them; the cut
// one, the last, stops the page naming it.
TEST(TiffReader, SmallStripsReadTogetherInAnyOrder) {
  constexpr Integer w = 50, h = 33, rowsPerStrip = 3;
  constexpr size_t stripBytes = size_t(w) * rowsPerStrip;
  // Strip 4 before strip 0; strip 9 points at strip 2's bytes; strip 10 is the last in the file.
  const std::vector<int> fileOrder = {4, 0, 1, 2, 3, 5, 6, 7, 8, 10};
  auto page = [&](UInt64 At) {
    std::vector<UInt64> offsets(11), counts(11, stripBytes);
    for (size_t k = 0; k < fileOrder.size(); ++k) offsets[size_t(fileOrder[k])] = At + k * stripBytes;
    offsets[9] = offsets[2];
    TDir d;
    d.Long(256, {w}).Long(257, {h}).Short(258, {8}).Short(262, {1}).Short(277, {1}).Long(278, {rowsPerStrip});
    d.Long(273, offsets).Long(279, counts);
    d.Bytes(65000, 7, std::string(2000, 'p'));  // enough bytes in the file for the size check
    return File(d);
  };
  std::vector<Byte> file = page(0);
  file = page(file.size());
  auto sample = [](size_t K) { return Byte(K * 7 + K / 50); };
  for (int strip : fileOrder)
    for (size_t k = 0; k < stripBytes; ++k) file.push_back(sample(size_t(strip) * stripBytes + k));
  file.resize(file.size() - stripBytes / 2);  // strip 10 keeps half its bytes
  const auto r = Read(file);
  EXPECT_TRUE(r->Abort);
  EXPECT_NE(r->Failure.find("strip 10 runs past the end of the file: 75 of its 150 bytes are missing"), std::string::npos)
      << r->Failure;
  ASSERT_EQ(r->B->PixelFormat(), zv8g) << r->Failure;
  for (Integer y = 0; y < h; ++y) {
    const Byte* row = static_cast<const Byte*>(r->B->constScanLine(y));
    for (Integer x = 0; x < w; ++x) {
      const size_t k = size_t(y) * w + size_t(x);
      const size_t strip = k / stripBytes, at = k % stripBytes;
      const Byte want = strip == 9 ? sample(2 * stripBytes + at) : strip == 10 && at >= stripBytes / 2 ? 0 : sample(k);
      ASSERT_EQ(row[x], want) << x << ", " << y;
    }
  }
}

// Deflate strips are inflated straight into the picture's rows where their samples fill the rows
// exactly: into a bottom-up picture (the usual) and a top-down one, one strip or several, with and
// without differencing. A stream cut short gives black rows after what it holds, never samples.
TEST(TiffReader, DeflateStripsInflatedIntoThePictureRows) {
  constexpr Integer w = 8, h = 9;  // 24 bytes a row: samples fill the picture's rows exactly
  auto sample = [](Integer X, Integer Y, Integer S) { return Byte(X * 37 + Y * 11 + S * 5 + X * Y); };
  struct TCase {
    const char* Name;
    Integer RowsPerStrip;
    bool Predictor, TopDown;
    Integer StoredRows = h;  // rows the first strip's stream holds (the rest of the strip is lost)
  };
  const TCase cases[] = {
      {.Name = "one strip", .RowsPerStrip = h, .Predictor = false, .TopDown = false},
      {.Name = "one strip, top-down picture", .RowsPerStrip = h, .Predictor = true, .TopDown = true},
      {.Name = "strips of 4", .RowsPerStrip = 4, .Predictor = true, .TopDown = false},
      {.Name = "strips of 4, top-down picture", .RowsPerStrip = 4, .Predictor = false, .TopDown = true},
      {.Name = "cut stream", .RowsPerStrip = h, .Predictor = false, .TopDown = false, .StoredRows = 5},
      {.Name = "cut stream, top-down picture", .RowsPerStrip = h, .Predictor = true, .TopDown = true, .StoredRows = 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDir d;
    d.Long(256, {w}).Long(257, {h}).Short(258, {8, 8, 8}).Short(259, {8}).Short(262, {2}).Short(277, {3});
    d.Long(278, {UInt64(c.RowsPerStrip)});
    if (c.Predictor) d.Short(317, {2});
    for (Integer y0 = 0; y0 < h; y0 += c.RowsPerStrip) {
      std::vector<Byte> samples;
      const Integer end = std::min(h, y0 + c.RowsPerStrip);
      for (Integer y = y0; y < end && (y0 > 0 || y < c.StoredRows); ++y)
        for (Integer x = 0; x < w; ++x)
          for (Integer s = 0; s < 3; ++s)
            samples.push_back(Byte(sample(x, y, s) - (c.Predictor && x > 0 ? sample(x - 1, y, s) : 0)));
      TMemoryStream z;
      DeflateToStream(samples.data(), Int64(samples.size()), TCompressionLevel::clDefault, &z);
      const Byte* p = static_cast<const Byte*>(z.Memory());
      d.Strips.emplace_back(p, p + z.Size());
    }
    std::vector<Byte> memory(size_t(w) * 3 * h, 0xAB);  // a top-down picture's rows, holding other pixels
    auto r = Read(File(d), {}, 0, false, [&](TZVBitmap& B) {
      if (c.TopDown) B.AttachMemory(memory.data(), w, h, zv24RGB, true, 1);
      else B.AllocateFilled(w, h, TColor(0xABABAB), 255);
    });
    ASSERT_FALSE(r->Abort) << r->Failure;
    ASSERT_EQ(r->B->PixelFormat(), zv24RGB);
    if (c.TopDown) {
      EXPECT_EQ(r->B->constScanLine(0), memory.data());
    }
    for (Integer y = 0; y < h; ++y) {
      const Byte* row = static_cast<const Byte*>(r->B->constScanLine(y));
      for (Integer x = 0; x < w; ++x)
        for (Integer s = 0; s < 3; ++s) {
          const Byte want = y < c.StoredRows ? sample(x, y, s) : 0;
          ASSERT_EQ(row[3 * x + 2 - s], want) << x << ", " << y << " sample " << s;
        }
    }
    if (c.RowsPerStrip != h || c.StoredRows != h) continue;
    // Stopped a third of the way: each row holds its pixels or is black, never samples.
    TMemoryStream m;
    const std::vector<Byte> file = File(d);
    m.WriteBuffer(file.data(), Int64(file.size()));
    m.SetPosition(0);
    TZVBitmap b;
    if (c.TopDown) b.AttachMemory(memory.data(), w, h, zv24RGB, true, 1);
    TIOParams params;
    params.NativePixelFormat = true;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    progress.fOnProgress = [&](TObject*, Integer Percent) {
      if (Percent >= 30) abort = true;
    };
    std::unique_ptr<TZVMask> mask;
    Integer pages = 0;
    ReadTIFFStream(&b, &m, pages, &params, progress, mask);
    ZVClearReason();
    ASSERT_EQ(b.Height(), h);
    Integer black = 0;
    for (Integer y = 0; y < h; ++y) {
      const Byte* row = static_cast<const Byte*>(b.constScanLine(y));
      bool exact = true, zero = true;
      for (Integer x = 0; x < w; ++x)
        for (Integer s = 0; s < 3; ++s) {
          exact = exact && row[3 * x + 2 - s] == sample(x, y, s);
          zero = zero && row[3 * x + 2 - s] == 0;
        }
      EXPECT_TRUE(exact || zero) << "row " << y;
      black += zero ? 1 : 0;
    }
    EXPECT_GT(black, 0);
    EXPECT_LT(black, h);
  }
}

// Strips or tiles that claim far more than the file holds (Pillow's oom-*.tif test files): the
// first one that starts past the end stops the page, naming it; the rows of those before it stay.
TEST(TiffReader, StripsOutsideTheFileGiveNoPicture) {
  auto page = [](bool Tiled, std::vector<UInt64> Offsets) {
    TDir d;
    d.Long(256, {64}).Long(257, {64}).Short(258, {8}).Short(259, {8}).Short(262, {1}).Short(277, {1});
    if (Tiled) d.Short(322, {32}).Short(323, {64}).Long(324, Offsets).Long(325, {0x7FFFFFF0, 0x7FFFFFF0});
    else d.Long(278, {32}).Long(273, Offsets).Long(279, {0x7FFFFFF0, 0x7FFFFFF0});
    return d;
  };
  for (bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiles" : "strips");
    auto r = Read(File(page(tiled, {0x7FFF0000, 0x7FFF8000})));
    EXPECT_TRUE(r->Abort);
    const std::string block = tiled ? "tile 0" : "strip 0";
    EXPECT_NE(r->Failure.find(block + " starts at offset 2147418112, at or past the end"), std::string::npos)
        << r->Failure;
  }
  // One uncompressed strip of two in the file: its rows are there, the others black.
  auto halfPage = [&](UInt64 At) {
    TDir d = page(false, {At, 0x7FFF8000});
    d.Short(259, {1}).Bytes(65000, 7, std::string(8000, 'p'));  // bytes enough for the size check
    return File(d);
  };
  std::vector<Byte> file = halfPage(0);
  file = halfPage(file.size());
  file.insert(file.end(), 64 * 32, 99);
  auto r = Read(file);
  EXPECT_TRUE(r->Abort);
  EXPECT_NE(r->Failure.find("strip 1 starts at offset 2147450880"), std::string::npos) << r->Failure;
  EXPECT_EQ(r->B->GetPixel8(5, 5), 99);
  EXPECT_EQ(r->B->GetPixel8(5, 40), 0);
}

TEST(TiffReader, HostileValuesAreRefused) {
  TDir tiles = Page(4, 4, {8}, 1, {1});
  tiles.Long(322, {1u << 20}).Long(323, {1u << 20});
  auto r = Read(File(tiles));
  EXPECT_TRUE(r->Abort);
  EXPECT_FALSE(r->Failure.empty());
  TDir planes = Page(1, 1, std::vector<UInt64>(12, 8), 2, std::vector<Byte>(12, 0));
  planes.Short(284, {2});
  r = Read(File(planes));
  EXPECT_TRUE(r->Abort);
  // Many strips of LZW data that each run to the end of the stream.
  TDir overlap = Page(64, 60000, {8}, 1, std::vector<Byte>(4096, 0x80));
  overlap.Short(259, {5}).Long(278, {1}).Long(273, std::vector<UInt64>(60000, 8));
  overlap.StripByteCounts = false;
  r = Read(File(overlap));
  EXPECT_NE(r->Failure.find("stream more than 16 times"), std::string::npos) << r->Failure;
  TDir huge = Page(60000, 60000, {8}, 1, {1, 2, 3});
  r = Read(File(huge));
  EXPECT_TRUE(r->Abort);
  EXPECT_NE(r->Failure.find("TIFF"), std::string::npos);
}

// Every page the reader stops on says why, for the user's message, and names the bad value.
TEST(TiffReader, EveryStopKeepsItsReason) {
  TDir noStrips;
  noStrips.Long(256, {4}).Long(257, {4}).Short(258, {8}).Short(262, {1});
  TDir depths = Page(2, 2, {8, 16, 8}, 2, std::vector<Byte>(16, 1));
  TDir noWidth = Page(0, 4, {8}, 1, {1, 2, 3, 4});
  // The first code is the one being defined, with no string before it.
  TDir lzw = Page(4, 2, {8}, 1, {0x81, 0x00, 0x00, 0x00});
  lzw.Short(259, {5});
  TDir flatTiles = Page(4, 4, {8}, 1, std::vector<Byte>(16, 1));
  flatTiles.Long(322, {16});
  TDir tooWide = Page(1 << 25, 1, {8}, 1, {1});
  const struct {
    const char* Name;
    std::vector<Byte> File;
    const char* Says;
  } cases[] = {
      {.Name = "no header", .File = {'X', 'X', 42, 0, 8, 0, 0, 0, 0, 0}, .Says = "TIFF header: no \"II\" or \"MM\""},
      {.Name = "no strips", .File = File(noStrips), .Says = "TIFF strips: the page lists no strips"},
      {.Name = "mixed depths", .File = File(depths), .Says = "TIFF samples: the samples of a pixel have different bit depths"},
      {.Name = "no width", .File = File(noWidth), .Says = "TIFF size: the page is 0 x 4"},
      {.Name = "damaged LZW", .File = File(lzw), .Says = "TIFF strips: the LZW data of row 0"},
      {.Name = "tiles of no length", .File = File(flatTiles), .Says = "TIFF tiles: tile size 16 x -1"},
      // The shared size check names a side past the limit, as for every other format.
      {.Name = "too wide", .File = File(tooWide), .Says = "TIFF size check: width 33554432 is invalid"},
  };
  for (const auto& c : cases) {
    auto r = Read(c.File);
    EXPECT_TRUE(r->Abort) << c.Name;
    EXPECT_NE(r->Failure.find(c.Says), std::string::npos) << c.Name << ": " << r->Failure;
  }
  // An LZW page when no decoder is installed anywhere.
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  const TZVCodecHook installed = gs->TIFFLZWDecompress;
  gs->TIFFLZWDecompress = nullptr;
  TDir lzwPage = Page(4, 1, {8}, 1, {0x80, 0x00});
  lzwPage.Short(259, {5});
  auto r = Read(File(lzwPage));
  gs->TIFFLZWDecompress = installed;
  EXPECT_TRUE(r->Abort);
  EXPECT_NE(r->Failure.find("TIFF compression: the page is LZW-compressed and no LZW decoder is installed"),
            std::string::npos)
      << r->Failure;
}

// Found by fuzzing: a page claiming alpha had its mask allocated (800 MB here) before its size
// was checked.
TEST(TiffReader, TheAlphaMaskWaitsForTheSizeCheck) {
  TMemoryStream m;
  m.LoadFromFile(std::string(ZV_TEST_DATA_DIR) + "/tiff-alpha-mask-larger-than-the-size-check-allows.tif");
  std::vector<Byte> f(static_cast<const Byte*>(m.Memory()), static_cast<const Byte*>(m.Memory()) + m.Size());
  // Its ImageLength claims 1048577 values, which lie past the end of the file (a tag without
  // values): the one it was found with, 32768, stands in the entry instead.
  ASSERT_EQ(f[0x6C], 0x01);
  ASSERT_EQ(f[0x6D], 0x01);
  const Byte height[8] = {1, 0, 0, 0, 0x00, 0x80, 0, 0};  // count 1, the SHORT 32768 in the entry
  std::memcpy(f.data() + 0x70, height, 8);
  auto r = Read(f);
  EXPECT_TRUE(r->Abort);
  EXPECT_NE(r->Failure.find("TIFF size check"), std::string::npos) << r->Failure;
  EXPECT_TRUE(!r->Mask || !r->Mask->HasBits());
}

// Pages of layouts that other writers produce, each the smallest that shows what went wrong:
// unsupported ones are refused by name (they read as black before), alpha comes out as stored.
struct TConformanceCase {
  const char* Name;
  TDir Page;
  const char* Refusal;  // a text the error must hold, or null: the page reads
  std::function<void(TResult&)> Check;
};

TEST(TiffReader, Conformance) {
  auto px = [](TResult& R, Integer X) { return R.B->GetPixelAsRGB(X, 0); };
  auto with = [](TDir D, const std::function<void(TDir&)>& More) {
    More(D);
    return D;
  };
  const std::vector<TConformanceCase> cases = {
      {"LZMA compression", with(Page(1, 1, {8}, 1, {0x5D, 0, 0}), [](TDir& D) { D.Short(259, {34925}); }),
       "compression 34925 (LZMA) is not supported", nullptr},
      {"WebP compression", with(Page(1, 1, {8, 8, 8}, 2, {1, 2, 3}), [](TDir& D) { D.Short(259, {50001}); }),
       "(WebP)", nullptr},
      {"32-bit integer RGB", Page(1, 1, {32, 32, 32}, 2, std::vector<Byte>(12, 0x80)), nullptr, nullptr},
      {"16-bit floating-point RGB", with(Page(1, 1, {16, 16, 16}, 2, std::vector<Byte>(6, 0x3C)),
                                         [](TDir& D) { D.Short(339, {3, 3, 3}); }),
       "16-bit floating-point RGB, 3 samples per pixel is not supported", nullptr},
      {"YCbCr subsampled 2 x 2 without JPEG", Page(2, 1, {8, 8, 8}, 6, std::vector<Byte>(6, 0x80)),
       "YCbCr, 3 samples per pixel, subsampling 2 x 2", nullptr},
      {"floating-point predictor", with(Page(1, 1, {32}, 1, {1, 2, 3, 4}),
                                        [](TDir& D) { D.Short(339, {3}).Short(259, {32946}).Short(317, {3}); }),
       "with predictor 3", nullptr},
      {"palette with unassociated alpha", with(Page(2, 1, {8, 8}, 3, {1, 255, 0, 0}),
                                               [](TDir& D) { D.Short(338, {2}).Short(320, {0, 0xFF00, 0, 0, 0, 0}); }),
       nullptr,
       [&](TResult& R) {
         ASSERT_NE(R.Mask, nullptr);
         EXPECT_EQ(R.Mask->GetPixel(0, 0), 255);
         EXPECT_EQ(R.Mask->GetPixel(1, 0), 0);
         EXPECT_EQ(px(R, 0).r, 255);
       }},
      {"16-bit RGB with associated alpha",
       with(Page(1, 1, {16, 16, 16, 16}, 2, {0x00, 0x40, 0x00, 0x20, 0x00, 0x00, 0x00, 0x80}),
            [](TDir& D) { D.Short(338, {1}); }),
       nullptr,
       [&](TResult& R) {
         ASSERT_NE(R.Mask, nullptr);
         EXPECT_EQ(R.Mask->GetPixel(0, 0), 0x80);
         EXPECT_EQ(px(R, 0), MakeRGB(0x7F, 0x3F, 0));  // 0x4000 / (0x8000 / 0xFFFF) = 0x7FFF
       }},
      {"one BitsPerSample value for three samples",
       with(Page(1, 1, {8}, 2, {10, 20, 30}), [](TDir& D) { D.Short(277, {3}); }), nullptr,
       [&](TResult& R) { EXPECT_EQ(px(R, 0), MakeRGB(10, 20, 30)); }},
      {"four equal BitsPerSample values for three samples",
       with(Page(1, 1, {8, 8, 8, 8}, 2, {10, 20, 30}), [](TDir& D) { D.Short(277, {3}); }), nullptr,
       [&](TResult& R) { EXPECT_EQ(px(R, 0), MakeRGB(10, 20, 30)); }},
  };
  for (const TConformanceCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto r = Read(File(c.Page));
    if (!c.Check) {
      EXPECT_TRUE(r->Abort);
      EXPECT_NE(r->Failure.find(c.Refusal ? c.Refusal : c.Name), std::string::npos) << r->Failure;
      continue;
    }
    ASSERT_TRUE(r->Failure.empty()) << r->Failure;
    ASSERT_FALSE(r->Abort);
    c.Check(*r);
  }
}

// An old-style JPEG page of two strips with its tables in tags, as libtiff reads it: each strip's
// entropy-coded data is a frame of its own under the shared tables. The strips here are those of
// two JPEG files of the page's halves, which share libjpeg's standard tables.
TEST(TiffReader, OldStyleJpegStripsWithTablesInTagsReadEachAsAFrame) {
  constexpr Integer kW = 40, kH = 32, kRows = 16;
  TZVBitmap image(kW, kH, zv24RGB);
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x)
      image.SetPixel24(x, y, TRGB{Byte(40 + 4 * x), Byte(200 - 3 * y), Byte(60 + 2 * (x + y))});
  std::vector<std::vector<Byte>> jpegs;
  for (Integer half = 0; half < 2; ++half) {
    TZVBitmap part(kW, kRows, zv24RGB);
    image.CopyRectTo(&part, 0, half * kRows, 0, 0, kW, kRows, false);
    TMemoryStream m;
    TIOParams p;
    p.JPEG_Quality = 90;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    WriteJPEGStream(&m, part, &p, progress);
    ASSERT_FALSE(abort);
    const Byte* b = static_cast<const Byte*>(m.Memory());
    jpegs.emplace_back(b, b + m.Size());
  }
  // Tables of the first file (quantisation, then Huffman by class and id) and each file's scan data.
  std::map<Integer, std::vector<Byte>> q, huff;
  std::vector<std::vector<Byte>> scans;
  for (const auto& j : jpegs) {
    size_t k = 2;
    while (k + 4 <= j.size() && j[k] == 0xFF) {
      const Byte code = j[k + 1];
      const size_t len = size_t(j[k + 2]) << 8 | j[k + 3], end = k + 2 + len;
      if (code == 0xDA) {
        scans.emplace_back(j.begin() + Int64(end), j.end() - 2);  // up to the end-of-image marker
        break;
      }
      for (size_t t = k + 4; code == 0xDB && t + 65 <= end; t += 65)
        q[j[t] & 15].assign(j.begin() + Int64(t) + 1, j.begin() + Int64(t) + 65);
      for (size_t t = k + 4; code == 0xC4 && t + 17 <= end;) {
        size_t n = 0;
        for (size_t c = 0; c < 16; ++c) n += j[t + 1 + c];
        huff[j[t]].assign(j.begin() + Int64(t) + 1, j.begin() + Int64(t + 17 + n));
        t += 17 + n;
      }
      k = end;
    }
  }
  ASSERT_EQ(scans.size(), 2u);
  ASSERT_TRUE(q.count(0) && q.count(1) && huff.count(0x00) && huff.count(0x01) && huff.count(0x10) && huff.count(0x11));
  // The tables follow the directory; Cb and Cr share the second table of each kind.
  std::vector<Byte> tables;
  auto place = [&](const std::vector<Byte>& T) {
    tables.insert(tables.end(), T.begin(), T.end());
    return UInt64(tables.size() - T.size());
  };
  const UInt64 q0 = place(q[0]), q1 = place(q[1]), dc0 = place(huff[0x00]), dc1 = place(huff[0x01]),
               ac0 = place(huff[0x10]), ac1 = place(huff[0x11]);
  TDir d;
  d.Long(256, {kW}).Long(257, {kH}).Short(258, {8, 8, 8}).Short(259, {6}).Short(262, {6}).Short(277, {3});
  d.Long(278, {kRows}).Short(530, {2, 2});
  d.Strips = scans;
  auto tags = [&](UInt64 At) {
    d.Long(519, {At + q0, At + q1, At + q1}).Long(520, {At + dc0, At + dc1, At + dc1});
    d.Long(521, {At + ac0, At + ac1, At + ac1});
  };
  tags(0);
  const UInt64 at = File(d).size();
  tags(at);
  std::vector<Byte> file = File(d);
  ASSERT_EQ(file.size(), at);
  file.insert(file.end(), tables.begin(), tables.end());
  auto r = Read(file, [](TIOParams& P) { P.NativePixelFormat = false; });
  ASSERT_FALSE(r->Abort) << r->Failure;
  ASSERT_EQ(r->B->Width(), kW);
  ASSERT_EQ(r->B->Height(), kH);
  // Within what the upsampling (repeated here, interpolated by the JPEG reader) and the two
  // colour conversions leave apart on this smooth picture.
  Integer worst = 0;
  for (Integer half = 0; half < 2; ++half) {
    TMemoryStream m;
    m.WriteBuffer(jpegs[half].data(), Int64(jpegs[half].size()));
    m.SetPosition(0);
    TZVBitmap want;
    TIOParams p;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    ReadJPEGStream(&m, nullptr, &want, &p, progress, {});
    for (Integer y = 0; y < kRows; ++y)
      for (Integer x = 0; x < kW; ++x) {
        const TRGB a = r->B->GetPixelAsRGB(x, half * kRows + y), b = want.GetPixelAsRGB(x, y);
        worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      }
  }
  EXPECT_LE(worst, 6);
  // Strips of half a block row cannot be framed as libtiff frames them: refused by name.
  d.Long(278, {kRows / 2});
  file = File(d);
  file.insert(file.end(), tables.begin(), tables.end());
  r = Read(file);
  EXPECT_TRUE(r->Abort);
  EXPECT_NE(r->Failure.find("strips of 8 rows, not whole rows of 16-row blocks, are not read"), std::string::npos)
      << r->Failure;
}

TEST(TiffReader, OldStyleTablesRebuildOneJfifStream) {
  zvtiff::TTIFFReaderContext c;
  std::vector<Byte> data(8, 0);
  std::vector<Byte> q(64, 1), huff(16, 0);
  huff[0] = 1;  // one code of length 1, one symbol
  for (Integer k = 0; k < 3; ++k) {
    c.JPEGQTables[k] = static_cast<Integer>(data.size());
    data.insert(data.end(), q.begin(), q.end());
  }
  for (auto* t : {&c.JPEGDCTables, &c.JPEGACTables})
    for (Integer k = 0; k < 3; ++k) {
      (*t)[k] = static_cast<Integer>(data.size());
      data.insert(data.end(), huff.begin(), huff.end());
      data.push_back(0);
    }
  c.TileOffsets = {static_cast<Int64>(data.size())};
  c.TileByteCounts = {3};
  data.insert(data.end(), {0x11, 0x22, 0x33});
  TMemoryStream in, out;
  in.WriteBuffer(data.data(), static_cast<Int64>(data.size()));
  c.MainReader.Stream = &in;
  c.StreamSize = in.Size();
  c.Width = 16;
  c.Height = 8;
  zvtiff::BuildJFIFFromOldJPEG(c, &out, c.Width, c.Height, c.TileOffsets[0], c.TileByteCounts[0]);
  const Byte* b = static_cast<const Byte*>(out.Memory());
  Integer dqt = 0, dht = 0, sof = 0;
  Int64 k = 2;
  while (k + 4 <= out.Size() && b[k] == 0xFF && b[k + 1] != 0xDA) {
    const Integer len = b[k + 2] << 8 | b[k + 3];
    dqt += b[k + 1] == 0xDB;
    dht += b[k + 1] == 0xC4;
    if (b[k + 1] == 0xC0) {
      ++sof;
      EXPECT_EQ(b[k + 9], 3);
      for (Integer i = 0; i < 3; ++i) EXPECT_EQ(b[k + 11 + 3 * i], 0x11);
    }
    k += 2 + len;
  }
  EXPECT_EQ(dqt, 3);
  EXPECT_EQ(dht, 6);
  EXPECT_EQ(sof, 1);
  EXPECT_EQ(b[out.Size() - 2], 0xFF);
  EXPECT_EQ(b[out.Size() - 1], 0xD9);
}
}  // namespace

}  // namespace zvt_tiff_read_test
