#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "Classes.h"
#include "PlatformIcon.h"
#include "codec_io_support.h"
#include "hyzvdefs.h"
#include "pil_support.h"
#include "zvbmp.h"
#include "zvcodecframe.h"
#include "zvico.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvpng.h"
#include "zvxBitmaps.h"

namespace zvt_ico_test {

namespace {
using namespace codecio;

// One BMP-style image of our own making: header, palette, colour rows and mask rows as given
// (rows bottom first, already padded).
std::vector<Byte> Dib(Integer W, Integer H, Integer Bits, const std::vector<TRGB>& Palette, const std::vector<Byte>& Xor,
                      const std::vector<Byte>& And, Integer PelsPerMetre = 0) {
  std::vector<Byte> d(40, 0);
  PutLE(d, 0, 40, 4);
  PutLE(d, 4, DWord(W), 4);
  PutLE(d, 8, DWord(2 * H), 4);
  PutLE(d, 12, 1, 2);
  PutLE(d, 14, DWord(Bits), 2);
  PutLE(d, 24, DWord(PelsPerMetre), 4);
  PutLE(d, 28, DWord(PelsPerMetre), 4);
  for (const TRGB& c : Palette) d.insert(d.end(), {c.b, c.g, c.r, 0});
  d.insert(d.end(), Xor.begin(), Xor.end());
  d.insert(d.end(), And.begin(), And.end());
  return d;
}

struct TEntry {
  Integer W, H, Colours, Bits;
  std::vector<Byte> Data;
  Integer Hot1 = 1, Hot2 = 0;  // planes and bit count fields (a cursor's hot spot)
};

// A directory of images (type 1 icon, 2 cursor).
std::vector<Byte> Directory(Integer Type, const std::vector<TEntry>& Entries) {
  std::vector<Byte> f;
  AppendLE(f, 0, 2);
  AppendLE(f, DWord(Type), 2);
  AppendLE(f, DWord(Entries.size()), 2);
  size_t offset = 6 + 16 * Entries.size();
  for (const TEntry& e : Entries) {
    f.insert(f.end(), {Byte(e.W), Byte(e.H), Byte(e.Colours), 0});
    AppendLE(f, DWord(Type == 2 ? e.Hot1 : 1), 2);
    AppendLE(f, DWord(Type == 2 ? e.Hot2 : e.Bits), 2);
    AppendLE(f, DWord(e.Data.size()), 4);
    AppendLE(f, DWord(offset), 4);
    offset += e.Data.size();
  }
  for (const TEntry& e : Entries) f.insert(f.end(), e.Data.begin(), e.Data.end());
  return f;
}

struct TIcoRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  std::unique_ptr<TZVMask> Mask;
  TRun Run;
};

TIcoRead ReadIco(const std::vector<Byte>& File, Integer Index = 0, bool Native = false,
                 TZVIcon256Mode Mode = zvi256None, bool Cursor = false) {
  TIcoRead r;
  r.Params->ICO_ImageIndex = r.Params->CUR_ImageIndex = Index;
  r.Params->NativePixelFormat = Native;
  r.Run = RunOn(File, [&](TStream* S, TZVProgressRecord& P) {
    if (Cursor) ReadCURStream(S, r.Bitmap.get(), r.Params.get(), false, P, r.Mask, false);
    else ReadICOStream(S, r.Bitmap.get(), r.Params.get(), false, P, r.Mask, false, Mode);
  });
  return r;
}

TRun WriteIco(const TZVBitmap& B, TIOParams& P, const std::vector<TSize>& Sizes, const std::vector<Integer>& Bits) {
  return RunOn({}, [&](TStream* S, TZVProgressRecord& Pr) { WriteICOStream(S, B, &P, Pr, Sizes, Bits); });
}

const TRGB kRed = MakeRGB(255, 0, 0), kBlue = MakeRGB(0, 0, 255);

TEST(IcoContentTest, DirectoriesMustPointBehindThemselves) {
  const auto good = Directory(1, {{2, 1, 0, 24, Dib(2, 1, 24, {}, std::vector<Byte>(8, 1), std::vector<Byte>(4, 0))}});
  auto intoDirectory = good;
  PutLE(intoDirectory, 18, 10, 4);
  auto cursor = good;
  cursor[2] = 2;
  struct Case {
    std::vector<Byte> File;
    bool Ico, Cur;
  };
  for (const Case& c : {Case{good, true, false}, Case{cursor, false, true}, Case{intoDirectory, false, false},
                        Case{std::vector<Byte>(good.begin(), good.begin() + 6), false, false}}) {
    TMemoryStream s;
    s.Write(c.File.data(), Int64(c.File.size()));
    s.SetPosition(0);
    EXPECT_EQ(IsICOStream(&s), c.Ico);
    EXPECT_EQ(IsCURStream(&s), c.Cur);
    EXPECT_EQ(s.Position(), 0);
    EXPECT_EQ(GetICOImageCount(&s), 1);
  }
}

TEST(IcoReader, PaletteImagesWithMasks) {
  // 1 bit, 3 x 2: colour rows (bottom first) then mask rows; pixel (2, 0) transparent.
  const auto f1 = Directory(1, {{3, 2, 2, 1, Dib(3, 2, 1, {Grey(0), Grey(255)}, {0x40, 0, 0, 0, 0x80, 0, 0, 0},
                                                 {0x00, 0, 0, 0, 0x20, 0, 0, 0}, 3780)}});
  TIcoRead r1 = ReadIco(f1);
  ASSERT_FALSE(r1.Run.Aborted) << r1.Run.Error;
  ASSERT_EQ(r1.Bitmap->GetPixelFormat(), zv1g);
  EXPECT_TRUE(White(*r1.Bitmap, 0, 0));
  EXPECT_FALSE(White(*r1.Bitmap, 1, 0));
  EXPECT_TRUE(White(*r1.Bitmap, 2, 0));  // transparent, on a white background: flipped
  EXPECT_TRUE(White(*r1.Bitmap, 1, 1));
  ASSERT_NE(r1.Mask, nullptr);
  EXPECT_EQ(r1.Mask->GetPixel(2, 0), 0);
  EXPECT_EQ(r1.Mask->GetPixel(0, 0), 255);
  EXPECT_EQ(r1.Params->DpiX, 96);

  // 4 bits, odd width 3: exactly three pixels a row; the transparent one takes the background.
  std::vector<TRGB> pal(16, Grey(9));
  pal[1] = kRed, pal[2] = kBlue;
  const auto f4 = Directory(1, {{3, 1, 16, 4, Dib(3, 1, 4, pal, {0x12, 0x1F, 0, 0}, {0x40, 0, 0, 0})}});
  TIcoRead r4 = ReadIco(f4);
  ASSERT_FALSE(r4.Run.Aborted) << r4.Run.Error;
  EXPECT_EQ(r4.Bitmap->GetWidth(), 3);
  EXPECT_EQ(Rgb(*r4.Bitmap, 0, 0), kRed);
  EXPECT_EQ(Rgb(*r4.Bitmap, 1, 0), Grey(255));  // ICO_Background
  EXPECT_EQ(Rgb(*r4.Bitmap, 2, 0), kRed);
  EXPECT_EQ(r4.Params->ColorMapCount(), 16);
  TIcoRead n4 = ReadIco(f4, 0, true);
  ASSERT_EQ(n4.Bitmap->GetPixelFormat(), zv8p);
  EXPECT_EQ(n4.Bitmap->GetPixel8(1, 0), 2);
  EXPECT_EQ(n4.Bitmap->GetPaletteUsed(), 16);

  // 8 bits, fully opaque: no mask at all.
  std::vector<TRGB> pal8(256, Grey(1));
  pal8[200] = kBlue;
  const auto f8 = Directory(1, {{2, 1, 0, 8, Dib(2, 1, 8, pal8, {200, 7, 0, 0}, {0, 0, 0, 0})}});
  TIcoRead r8 = ReadIco(f8);
  EXPECT_EQ(Rgb(*r8.Bitmap, 0, 0), kBlue);
  EXPECT_EQ(r8.Mask, nullptr);
}

TEST(IcoReader, TrueColourAlphaPngAndBmp) {
  // 32 bits with alpha; the second image's alpha bytes are all 0: its mask rows decide.
  const std::vector<Byte> bgra = {1, 2, 3, 128, 4, 5, 6, 255};
  const auto f = Directory(1, {{2, 1, 0, 32, Dib(2, 1, 32, {}, bgra, {0x40, 0, 0, 0})},
                               {2, 1, 0, 32, Dib(2, 1, 32, {}, {1, 2, 3, 0, 4, 5, 6, 0}, {0x40, 0, 0, 0})},
                               {2, 1, 0, 24, Dib(2, 1, 24, {}, {1, 2, 3, 4, 5, 6, 0, 0}, {0x80, 0, 0, 0})},
                               {2, 1, 0, 16, Dib(2, 1, 16, {}, {0xFF, 0x7F, 0x1F, 0}, {0, 0, 0, 0})}});
  TIcoRead a = ReadIco(f, 0);
  ASSERT_NE(a.Mask, nullptr);
  EXPECT_EQ(a.Mask->GetPixel(0, 0), 128);
  EXPECT_EQ(a.Mask->GetPixel(1, 0), 255);
  EXPECT_EQ(Rgb(*a.Bitmap, 1, 0), (TRGB{4, 5, 6}));
  EXPECT_EQ(a.Params->ICO_Format, 0);
  EXPECT_EQ(a.Params->ImageCount, 4);
  TIcoRead z = ReadIco(f, 1);
  ASSERT_NE(z.Mask, nullptr);
  EXPECT_EQ(z.Mask->GetPixel(0, 0), 255);
  EXPECT_EQ(z.Mask->GetPixel(1, 0), 0);
  TIcoRead t = ReadIco(f, 2);
  ASSERT_NE(t.Mask, nullptr);
  EXPECT_EQ(t.Mask->GetPixel(0, 0), 0);
  EXPECT_EQ(Rgb(*t.Bitmap, 0, 0), (TRGB{1, 2, 3}));  // transparent pixels keep their colour
  TIcoRead s = ReadIco(f, 3);
  ASSERT_FALSE(s.Run.Aborted) << s.Run.Error;
  EXPECT_EQ(Rgb(*s.Bitmap, 0, 0), (TRGB{248, 248, 248}));
  EXPECT_EQ(Rgb(*s.Bitmap, 1, 0), (TRGB{248, 0, 0}));

  // A PNG image in the directory, with a width byte of 0 (256).
  TZVBitmap png(4, 3, zv24RGB);
  png.Fill(0);
  TIOParams pp;
  TRun encoded = RunOn({}, [&](TStream* S, TZVProgressRecord& P) { WritePNGStream(S, png, &pp, nullptr, P); });
  const auto fp = Directory(1, {{0, 3, 0, 32, encoded.File}});
  TIcoRead rp = ReadIco(fp);
  ASSERT_FALSE(rp.Run.Aborted) << rp.Run.Error;
  EXPECT_EQ(rp.Params->ICO_Format, 1);
  EXPECT_EQ(rp.Bitmap->GetWidth(), 4);
  EXPECT_EQ(rp.Params->ICO_Sizes[0], (TSize{256, 3}));

  // A BMP file named as an icon.
  TRun bmp = RunOn({}, [&](TStream* S, TZVProgressRecord& P) {
    TIOParams bp;
    WriteBMPStream(S, *Colour(3, 2), &bp, false, P);
  });
  TIcoRead rb = ReadIco(bmp.File);
  ASSERT_FALSE(rb.Run.Aborted) << rb.Run.Error;
  EXPECT_TRUE(SameRGB(*rb.Bitmap, *Colour(3, 2)));
}

// Icons whose directory and image header disagree on the size: the header describes the rows
// that follow and is read by (as Pillow and ImageMagick read it), whatever the directory says.
TEST(IcoReader, Conformance) {
  // 32 bits, 2 x 2: colour rows bottom first, then the mask rows.
  const std::vector<Byte> bgra = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 128};
  const std::vector<Byte> masks(8, 0);
  struct Case {
    const char* Name;
    Integer EntryW, EntryH;
  };
  for (const Case& c : {Case{"directory twice as high", 2, 4}, Case{"directory half as high", 2, 1},
                        Case{"directory wider", 4, 2}, Case{"directory of 256", 0, 0}}) {
    SCOPED_TRACE(c.Name);
    TIcoRead r = ReadIco(Directory(1, {{c.EntryW, c.EntryH, 0, 32, Dib(2, 2, 32, {}, bgra, masks)}}));
    ASSERT_FALSE(r.Run.Aborted) << r.Run.Error;
    ASSERT_EQ(r.Bitmap->GetWidth(), 2);
    ASSERT_EQ(r.Bitmap->GetHeight(), 2);
    EXPECT_EQ(Rgb(*r.Bitmap, 0, 1), (TRGB{1, 2, 3}));
    EXPECT_EQ(Rgb(*r.Bitmap, 1, 0), (TRGB{10, 11, 12}));
    ASSERT_NE(r.Mask, nullptr);
    EXPECT_EQ(r.Mask->GetPixel(1, 0), 128);
  }
}

TEST(IcoReader, InvalidLargeIconsAreRejectedOrRepaired) {
  // 256 x 256 at 32 bits, every width byte 0, content only in the top 10 rows.
  const Integer n = 256;
  std::vector<Byte> bgra(size_t(n) * n * 4, 0);
  for (Integer y = 0; y < 10; ++y)      // rows from the top
    for (Integer x = 0; x < 16; ++x) {  // stored bottom first
      Byte* p = bgra.data() + 4 * (size_t(n - 1 - y) * n + size_t(x));
      p[2] = 200, p[3] = 255;
    }
  const auto f = Directory(1, {{0, 0, 0, 32, Dib(n, n, 32, {}, bgra, std::vector<Byte>(size_t(n) * 32, 0))}});
  EXPECT_FALSE(ReadIco(f).Run.Aborted);
  TIcoRead rejected = ReadIco(f, 0, false, zvi256Reject);
  EXPECT_TRUE(rejected.Run.Raised);
  EXPECT_NE(rejected.Run.Error.find("Not valid 256x256 Icon"), std::string::npos);
  TIcoRead repaired = ReadIco(f, 0, false, zvi256Repair);
  ASSERT_FALSE(repaired.Run.Aborted) << repaired.Run.Error;
  EXPECT_EQ(repaired.Bitmap->GetWidth(), 16);
  EXPECT_EQ(repaired.Bitmap->GetHeight(), 10);
  EXPECT_TRUE(repaired.Bitmap->HasAlphaChannel());
}

TEST(CurReader, HotSpotsAndShortPalettes) {
  // An 8-bit cursor whose entry says 3 colours: the palette holds 3, the rest is black.
  std::vector<Byte> xorRows = {0, 1, 200, 0};
  std::vector<Byte> d = Dib(3, 1, 8, {kRed, kBlue, Grey(7)}, xorRows, {0, 0, 0, 0});
  const auto f = Directory(2, {{3, 1, 3, 8, d, 5, 6}});
  TIcoRead r = ReadIco(f, 0, false, zvi256None, true);
  ASSERT_FALSE(r.Run.Aborted) << r.Run.Error;
  EXPECT_EQ(r.Params->CUR_XHotSpot, 5);
  EXPECT_EQ(r.Params->CUR_YHotSpot, 6);
  EXPECT_EQ(Rgb(*r.Bitmap, 0, 0), kRed);
  EXPECT_EQ(Rgb(*r.Bitmap, 1, 0), kBlue);
  EXPECT_EQ(Rgb(*r.Bitmap, 2, 0), Grey(0));
  EXPECT_EQ(r.Params->BitsPerSample, 8);
  EXPECT_EQ(r.Params->SamplesPerPixel, 1);
  ASSERT_NE(r.Mask, nullptr);  // an opaque cursor keeps its mask of 255
  EXPECT_EQ(r.Mask->GetPixel(2, 0), 255);
}

TEST(IcoReader, DamagedIconsAreRefused) {
  const auto good = Directory(1, {{2, 1, 0, 24, Dib(2, 1, 24, {}, std::vector<Byte>(8, 1), std::vector<Byte>(4, 0))}});
  auto pastEnd = good;
  PutLE(pastEnd, 18, 5000, 4);
  auto noBits = Directory(1, {{2, 1, 0, 0, Dib(2, 1, 0, {}, std::vector<Byte>(8, 1), std::vector<Byte>(4, 0))}});
  auto huge = good;
  PutLE(huge, 22 + 4, 40000, 4);  // header width 40000: rows past the end
  struct Case {
    const char* Name;
    std::vector<Byte> File;
    Integer Index;
  };
  for (const Case& c : {Case{"index past the directory", good, 3}, Case{"offset past the end", pastEnd, 0},
                        Case{"no bit count", noBits, 0}, Case{"rows past the end", huge, 0}}) {
    TIcoRead r = ReadIco(c.File, c.Index);
    EXPECT_TRUE(r.Run.Aborted) << c.Name;
    EXPECT_TRUE(r.Run.Raised) << c.Name;
    EXPECT_TRUE(r.Bitmap->IsEmpty()) << c.Name;
  }
}

// The PNG image of a directory and a BMP file named as an icon are read by readers that report by
// the abort flag; the icon reader still raises, with what that reader found.
TEST(IcoReader, ADamagedEmbeddedImageRaisesWithItsReason) {
  TZVBitmap png(4, 3, zv24RGB);
  png.Fill(0);
  TIOParams pp;
  std::vector<Byte> cutPng =
      RunOn({}, [&](TStream* S, TZVProgressRecord& P) { WritePNGStream(S, png, &pp, nullptr, P); }).File;
  cutPng.resize(cutPng.size() - 20);  // the image data ends early
  std::vector<Byte> badBmp = RunOn({}, [&](TStream* S, TZVProgressRecord& P) {
                               TIOParams bp;
                               WriteBMPStream(S, *Colour(3, 2), &bp, false, P);
                             }).File;
  PutLE(badBmp, 14 + 14, 7, 2);  // 7 bits per pixel
  struct Case {
    const char* Name;
    std::vector<Byte> Icon, Image;
    std::function<void(TStream*, TZVProgressRecord&)> ReadImage;
  };
  const Case cases[] = {
      {"PNG image", Directory(1, {{4, 3, 0, 32, cutPng}}), cutPng,
       [](TStream* S, TZVProgressRecord& P) {
         TZVBitmap b;
         TIOParams p;
         ReadPNGStream(S, &b, &p, false, P);
       }},
      {"BMP file", badBmp, badBmp,
       [](TStream* S, TZVProgressRecord& P) {
         TZVBitmap b;
         TIOParams p;
         std::unique_ptr<TZVMask> m;
         ReadBMPStream(S, &b, S->Size(), false, m, false, false, P, &p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRun alone = RunOn(c.Image, c.ReadImage);
    ASSERT_TRUE(alone.Aborted);
    ASSERT_FALSE(alone.Raised);
    ASSERT_FALSE(alone.Error.empty());
    TIcoRead r = ReadIco(c.Icon);
    EXPECT_TRUE(r.Run.Aborted);
    EXPECT_TRUE(r.Run.Raised);
    EXPECT_NE(r.Run.Error.find(alone.Error), std::string::npos) << r.Run.Error;
    EXPECT_EQ(r.Params->ICO_Format, 0);  // nothing read is reported as a PNG image
  }
}

// In an icon of several images, an image whose reader finds it damaged raises with the reason, and
// the icon's parameters stay as its directory gives them, whatever that reader set before it failed
// (the PNG reader sets an image count of 1). The same parameters read image 0, then image 2: an
// icon of three PNG images whose third is cut short (made with Pillow), and one of three BMP-style
// images whose third is cut short.
TEST(IcoReader, ADamagedImageLeavesTheDirectorysParameters) {
  auto dib = [](Integer S) {
    return Dib(S, S, 32, {}, std::vector<Byte>(size_t(4 * S * S), 0x80), std::vector<Byte>(size_t(4 * S), 0));
  };
  std::vector<Byte> dibs = Directory(1, {{16, 16, 0, 32, dib(16)}, {32, 32, 0, 32, dib(32)}, {64, 64, 0, 32, dib(64)}});
  dibs.resize(dibs.size() - 1000);  // into the colour rows of the third image
  struct Case {
    const char* Name;
    std::vector<Byte> Icon;
  };
  const Case cases[] = {
      {"PNG images", pilcheck::Slurp(std::string(ZV_TEST_DATA_DIR) + "/damaged/ico-third-png-cut.ico")},
      {"BMP-style images", dibs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TZVBitmap bitmap;
    TIOParams p;
    std::unique_ptr<TZVMask> mask;
    auto read = [&](Integer Index) {
      p.ICO_ImageIndex = Index;
      return RunOn(c.Icon, [&](TStream* S, TZVProgressRecord& P) {
        ReadICOStream(S, &bitmap, &p, false, P, mask, false, zvi256None);
      });
    };
    const TRun first = read(0);
    ASSERT_FALSE(first.Aborted) << first.Error;
    EXPECT_EQ(p.ImageCount, 3);
    EXPECT_EQ(p.Width, 16);
    const TRun third = read(2);
    EXPECT_TRUE(third.Raised);
    EXPECT_FALSE(third.Error.empty());
    EXPECT_EQ(p.ImageCount, 3);
    EXPECT_EQ(p.Width, 64);
    EXPECT_EQ(p.Height, 64);
    EXPECT_EQ(p.FileWidth, 64);
    EXPECT_EQ(p.FileHeight, 64);
    EXPECT_EQ(p.BitsPerSample, 8);
    EXPECT_EQ(p.SamplesPerPixel, 4);
    const TSize sizes[3] = {{16, 16}, {32, 32}, {64, 64}};
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(std::as_const(p.ICO_Sizes)[i].cx, sizes[i].cx) << i;
      EXPECT_EQ(std::as_const(p.ICO_Sizes)[i].cy, sizes[i].cy) << i;
      EXPECT_EQ(p.ICO_BitCount[i], 32) << i;
    }
  }
}

TEST(IcoWriter, SizesDepthsAndDirectory) {
  auto colour = Colour(6, 5);
  colour->GetAlphaChannel()->Fill(255);
  colour->SetAlpha(1, 1, 0);
  colour->SetAlpha(2, 1, 100);
  TIOParams p;
  p.DpiX = p.DpiY = 96;
  TRun w = WriteIco(*colour, p, {{6, 5}, {6, 5}, {6, 5}, {3, 3}, {6, 5}}, {32, 24, 8, 4, 1});
  ASSERT_FALSE(w.Aborted) << w.Error;
  const std::vector<Byte>& f = w.File;
  EXPECT_EQ(f[4], 5);
  // Entry bytes: 24 and 32 bits say planes 1 and their bit count; palette images a colour count.
  EXPECT_EQ(std::vector<Byte>(f.begin() + 6, f.begin() + 14), (std::vector<Byte>{6, 5, 0, 0, 1, 0, 32, 0}));
  EXPECT_EQ(std::vector<Byte>(f.begin() + 38, f.begin() + 46), (std::vector<Byte>{6, 5, 255, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f[54 + 2], 16);
  EXPECT_EQ(f[70 + 2], 2);
  TIcoRead a = ReadIco(f, 0);
  ASSERT_NE(a.Mask, nullptr);
  EXPECT_EQ(a.Mask->GetPixel(2, 1), 100);
  EXPECT_EQ(a.Params->DpiX, 96);
  EXPECT_EQ(a.Params->ICO_Sizes[3], (TSize{3, 3}));
  EXPECT_EQ(a.Params->ICO_BitCount[2], 8);
  TIcoRead t = ReadIco(f, 1);
  EXPECT_TRUE(SameRGB(*t.Bitmap, *colour));
  EXPECT_EQ(t.Mask->GetPixel(2, 1), 0);  // alpha below 255 sets the mask bit
  TIcoRead e = ReadIco(f, 2);
  EXPECT_EQ(Rgb(*e.Bitmap, 0, 0), Rgb(*colour, 0, 0));  // 30 colours fit 255 exactly
  EXPECT_EQ(Rgb(*e.Bitmap, 1, 1), Grey(255));           // a transparent pixel shows the background
  EXPECT_EQ(ReadIco(f, 3).Bitmap->GetWidth(), 3);
  EXPECT_EQ(ReadIco(f, 4).Bitmap->GetPixelFormat(), zv1g);

  // PNG images carry no mask rows; an empty size list writes the bitmap's own size.
  p.ICO_Format = 1;
  TRun wp = WriteIco(*colour, p, {}, {});
  ASSERT_FALSE(wp.Aborted) << wp.Error;
  EXPECT_EQ(wp.File[4], 1);
  EXPECT_EQ(std::vector<Byte>(wp.File.begin() + 22, wp.File.begin() + 26), (std::vector<Byte>{0x89, 'P', 'N', 'G'}));
  const DWord size = DWord(wp.File[14] | wp.File[15] << 8 | wp.File[16] << 16);
  EXPECT_EQ(size + 22, wp.File.size());
  TIcoRead rp = ReadIco(wp.File);
  EXPECT_EQ(rp.Params->ICO_Format, 1);
  EXPECT_TRUE(SameRGB(*rp.Bitmap, *colour));
}

TEST(PlatformIcons, BecomeBitmapsWithAlpha) {
  TPlatformIcon icon;
  icon.Allocate(3, 2);
  icon.Colour = {0x80FF0000, 0xFF00FF00, 0x00000000, 0xFF0000FF, 0xFF0000FF, 0xFF0000FF};
  TZVBitmap b;
  ASSERT_TRUE(ConvertIconToBitmap(icon, &b, zvi256None));
  ASSERT_EQ(b.GetWidth(), 3);
  EXPECT_EQ(Rgb(b, 0, 0), kRed);
  EXPECT_EQ(Rgb(b, 0, 1), kBlue);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(b.GetAlpha(0, 0), 0x80);
  EXPECT_EQ(b.GetAlpha(2, 0), 0);
  // Without alpha in its colours, the AND mask decides.
  for (DWord& c : icon.Colour) c &= 0xFFFFFF;
  icon.AndMask.assign(8, 0);
  icon.AndMask[0] = 0x40;
  ASSERT_TRUE(ConvertIconToBitmap(icon, &b, zvi256None));
  EXPECT_EQ(b.GetAlpha(1, 0), 0);
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
  EXPECT_FALSE(ConvertIconToBitmap(TPlatformIcon{}, &b, zvi256None));
}

TEST(IcoInterop, PillowOpensOurIconsAndWeOpenPillows) {
  using namespace pilcheck;
  if (!HasPil()) GTEST_SKIP() << "Python PIL (python3-pil) is not installed";
  const std::string ours = Temp("ours.ico"), theirs = Temp("theirs.ico"), raw = Temp("ico.rgba");
  auto colour = Colour(16, 16);
  colour->GetAlphaChannel()->Fill(255);
  for (Integer x = 0; x < 16; ++x) colour->SetAlpha(x, 3, Byte(x * 16));
  for (Byte format : {Byte(0), Byte(1)}) {
    for (Integer bits : {32, 24, 8, 4, 1}) {
      if (format == 1 && bits < 24) continue;
      TIOParams p;
      p.ICO_Format = format;
      TRun w = WriteIco(*colour, p, {{16, 16}}, {bits});
      Dump(w.File, ours);
      TIcoRead mine = ReadIco(w.File);
      ASSERT_FALSE(mine.Run.Aborted) << mine.Run.Error;
      if (mine.Mask) ZVMaskToAlphaPlane(*mine.Mask, *mine.Bitmap);
      ASSERT_TRUE(RunPil("im = Image.open(sys.argv[1]); im.load(); assert im.size == (16, 16), im.size\n"
                         "open(sys.argv[2], 'wb').write(im.convert('RGBA').tobytes())",
                         {ours, raw}))
          << bits << " " << int(format);
      const std::vector<Byte> rgba = Slurp(raw);
      ASSERT_EQ(rgba.size(), 16u * 16 * 4);
      Integer mismatches = 0;
      for (Integer y = 0; y < 16; ++y)
        for (Integer x = 0; x < 16; ++x) {
          const Byte* q = rgba.data() + 4 * (y * 16 + x);
          const Byte a = mine.Bitmap->HasAlphaChannel() ? mine.Bitmap->GetAlpha(x, y) : 255;
          if (q[3] != a) ++mismatches;
          if (a != 0 && !(mine.Bitmap->GetPixelAsRGB(x, y) == MakeRGB(q[0], q[1], q[2]))) ++mismatches;
        }
      EXPECT_EQ(mismatches, 0) << bits << " bits, format " << int(format);
    }
  }
  // Pillow's own icons, BMP-style and PNG, several sizes: we read each size as Pillow does.
  for (const char* format : {"bmp", "png"}) {
    Dump([&] {
      TIOParams p;
      return WriteIco(*colour, p, {{16, 16}}, {32}).File;
    }(), ours);
    ASSERT_TRUE(RunPil(std::string("im = Image.open(sys.argv[1]); im.load()\n"
                                   "im.save(sys.argv[2], sizes=[(16, 16), (8, 8)], bitmap_format='") +
                           format + "')",
                       {ours, theirs}));
    const std::vector<Byte> file = Slurp(theirs);
    for (Integer i = 0; i < 2; ++i) {
      TIcoRead r = ReadIco(file, i);
      ASSERT_FALSE(r.Run.Aborted) << format << ": " << r.Run.Error;
      const Integer size = r.Bitmap->GetWidth();
      ASSERT_TRUE(RunPil("im = Image.open(sys.argv[1]); im.size = (int(sys.argv[3]), int(sys.argv[3])); im.load()\n"
                         "open(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())",
                         {theirs, raw, std::to_string(size)}));
      EXPECT_TRUE(SamePixels(*r.Bitmap, Slurp(raw))) << format << " size " << size;
    }
  }
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  std::remove(raw.c_str());
}

// An icon entry holds at most 256 x 256. Without sizes, a larger picture (400 x 630, as the tool
// saves a 400 x 300 picture beside itself) is fitted into 256 x 256 keeping its aspect, and the
// directory and the image agree: we, Pillow (without a warning) and ImageMagick read 163 x 256.
// Pictures that fit are written as they are; a size above 256 is refused naming the limit.
TEST(IcoWriter, PicturesLargerThanAnEntryHoldsAreFittedAndLargerSizesRefused) {
  auto big = Colour(400, 630);
  TIOParams p;
  TRun w = RunOn({}, [&](TStream* S, TZVProgressRecord& Pr) { kICOCodec.WriteProc(S, *big, &p, Pr); });
  ASSERT_FALSE(w.Aborted) << w.Error;
  ASSERT_GE(w.File.size(), 22u);
  EXPECT_EQ(w.File[6], 163);  // width byte
  EXPECT_EQ(w.File[7], 0);    // 256
  TIcoRead mine = ReadIco(w.File);
  ASSERT_FALSE(mine.Run.Aborted) << mine.Run.Error;
  EXPECT_EQ(mine.Bitmap->GetWidth(), 163);
  EXPECT_EQ(mine.Bitmap->GetHeight(), 256);
  EXPECT_EQ(ICOFittedSize(256, 256), (TSize{256, 256}));
  EXPECT_EQ(ICOFittedSize(1000, 2), (TSize{256, 1}));

  const std::string file = pilcheck::Temp("fitted.ico");
  Dump(w.File, file);
  const bool pil = pilcheck::HasPil(), magick = access("/usr/bin/convert", X_OK) == 0;
  if (pil) {
    EXPECT_TRUE(pilcheck::RunPil("import warnings\nwarnings.simplefilter('error')\n"
                                 "im = Image.open(sys.argv[1]); im.load(); assert im.size == (163, 256), im.size",
                                 {file}));
  }
  if (magick) {
    std::string size;
    if (std::FILE* f = popen(("/usr/bin/convert '" + file + "' -format '%w x %h' info: 2>/dev/null").c_str(), "r")) {
      char buf[64] = {};
      while (std::fgets(buf, sizeof buf, f)) size += buf;
      pclose(f);
    }
    EXPECT_EQ(size, "163 x 256");
  }
  std::remove(file.c_str());

  // Sizes of 256 and less: the picture at its own size, as an explicit entry of that size writes it.
  for (const TSize own : {TSize{256, 256}, TSize{40, 30}}) {
    auto b = Colour(own.cx, own.cy);
    TIOParams a, e;
    const TRun implicit = RunOn({}, [&](TStream* S, TZVProgressRecord& Pr) { kICOCodec.WriteProc(S, *b, &a, Pr); });
    e.ICO_Sizes[0] = own;
    e.ICO_BitCount[0] = 24;
    const TRun explicitSize = RunOn({}, [&](TStream* S, TZVProgressRecord& Pr) { kICOCodec.WriteProc(S, *b, &e, Pr); });
    EXPECT_FALSE(implicit.Aborted) << implicit.Error;
    EXPECT_EQ(implicit.File, explicitSize.File) << own.cx;
  }

  for (const TSize asked : {TSize{257, 16}, TSize{16, 300}}) {
    TIOParams q;
    q.ICO_Sizes[0] = asked;
    const TRun refused = RunOn({}, [&](TStream* S, TZVProgressRecord& Pr) { kICOCodec.WriteProc(S, *big, &q, Pr); });
    EXPECT_TRUE(refused.Aborted);
    EXPECT_NE(refused.Error.find("at most 256 x 256 pixels, not " + std::to_string(asked.cx) + " x " +
                                 std::to_string(asked.cy)),
              std::string::npos)
        << refused.Error;
  }
  if (!pil || !magick) GTEST_SKIP() << "Pillow or ImageMagick is not installed: their reading of the icon skipped";
}

}  // namespace

}  // namespace zvt_ico_test
