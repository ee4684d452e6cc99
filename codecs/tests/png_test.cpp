/*
 * Tests the PNG reader and writer through memory streams, with Pillow as an outside check where it
 * is installed. Helpers turn a bitmap into bytes, read bytes back into a bitmap with its
 * parameters, and build small files chunk by chunk for input the writer would not produce. The
 * reader reports failure by the abort flag and a reason kept outside the call, so the reason is
 * cleared before a read and taken after it. The writer changes the parameters it is given, which
 * matters wherever one set is used twice.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>
#include <zlib.h>
#include "Classes.h"
#include "pil_support.h"
#include "rows_in_order.h"
#include "hyzvdefs.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvlastreason.h"
#include "zvmask.h"
#include "zvpng.h"
#include "zvlazylib.h"
#include "zvsettings.h"
#include "zvsonames.h"
#include "zvxBitmaps.h"

namespace zvt_png_test {

namespace {
using namespace pilcheck;

struct ReadResult {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  TZVAbortFlag Aborted{false};
  ReadResult() = default;
  // The flag is carried over by its loaded value, the two pointers by moving them. A read works
  // with a pointer to the flag of the object it fills, so a result may be moved once the read has
  // returned, but not during it.
  ReadResult(ReadResult&& R) noexcept
      : Bitmap(std::move(R.Bitmap)), Params(std::move(R.Params)), Aborted(R.Aborted.load()) {}
};

// Reads File into R; R keeps the abort flag when the reader throws.
void ReadInto(ReadResult& R, const std::vector<Byte>& File, bool ParamsOnly = false) {
  TMemoryStream s;
  s.WriteBuffer(File.data(), static_cast<Int64>(File.size()));
  s.SetPosition(0);
  TZVProgressRecord pr;
  pr.Aborting = &R.Aborted;
  ReadPNGStream(&s, R.Bitmap.get(), R.Params.get(), ParamsOnly, pr);
}

// Native asks for the file's own pixel format, for example 16-bit grey or palette indexes instead
// of 24-bit colour. It is set before the read because the reader takes it from the parameters,
// which are therefore both input and output.
ReadResult Read(const std::vector<Byte>& File, bool Native = false, bool ParamsOnly = false) {
  ReadResult r;
  r.Params->NativePixelFormat = Native;
  ReadInto(r, File, ParamsOnly);
  return r;
}

// Fails the test when the writer sets the abort flag; an exception passes through to the caller. P
// is changed in place, so a request for 4 bits can come back as 8, and a second write with the
// same P starts from that.
std::vector<Byte> Write(TZVBitmap* B, TIOParams* P, TZVMask* Mask = nullptr) {
  TMemoryStream s;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  WritePNGStream(&s, *B, P, Mask, pr);
  EXPECT_FALSE(abort);
  const Byte* m = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(m, m + s.Size());
}

// Colour type and depth from the IHDR of a file.
std::pair<int, int> Ihdr(const std::vector<Byte>& F) { return {F[25], F[24]}; }

// Products are cut to a byte, so red wraps from x = 29 on (29 x 9 = 261 becomes 5). Blue, as x *
// y, changes with both directions and helps to give the palette tests far more colours than a
// palette holds.
std::unique_ptr<TZVBitmap> Gradient(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      reinterpret_cast<TRGB*>(b->GetScanline(y))[x] = MakeRGB(Byte(x * 9), Byte(y * 13), Byte(x * y));
  return b;
}

// Compares only the given number of bytes of a row, so padding at the row end does not count. The
// height comes from A alone; sizes and pixel format must be known to match before the call.
bool SameRows(TZVBitmap* A, TZVBitmap* B, Int64 Bytes) {
  for (Integer y = 0; y < A->GetHeight(); ++y)
    if (std::memcmp(A->GetScanline(y), B->GetScanline(y), static_cast<size_t>(Bytes)) != 0) return false;
  return true;
}
}  // namespace

namespace {
// A non-interlaced PNG put together chunk by chunk, to say what our writer never would: the
// header, the chunks given (type, data) before the image data, then Rows (packed, without their
// filter bytes) deflated into one IDAT.
std::vector<Byte> ChunkPng(Integer W, Integer H, int Depth, int ColorType,
                           const std::vector<std::pair<const char*, std::vector<Byte>>>& Chunks,
                           const std::vector<std::vector<Byte>>& Rows) {
  std::vector<Byte> f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The length counts the data alone, while the CRC covers type and data, which is why the two are
  // joined in body first. Both numbers are stored with the highest byte first.
  auto chunk = [&](const char* Type, const std::vector<Byte>& Data) {
    const uint32_t n = static_cast<uint32_t>(Data.size());
    for (int i = 3; i >= 0; --i) f.push_back(Byte(n >> (8 * i)));
    std::vector<Byte> body(Type, Type + 4);
    body.insert(body.end(), Data.begin(), Data.end());
    f.insert(f.end(), body.begin(), body.end());
    const uLong crc = crc32(0, body.data(), static_cast<uInt>(body.size()));
    for (int i = 3; i >= 0; --i) f.push_back(Byte(crc >> (8 * i)));
  };
  // The three closing zeros are the compression method, the filter method and no interlacing. W
  // and H are not checked against Rows, which lets a test claim a far larger image than its data
  // holds.
  chunk("IHDR", {Byte(W >> 24), Byte(W >> 16), Byte(W >> 8), Byte(W), Byte(H >> 24), Byte(H >> 16), Byte(H >> 8),
                 Byte(H), Byte(Depth), Byte(ColorType), 0, 0, 0});
  for (const auto& [type, data] : Chunks) chunk(type, data);
  std::vector<Byte> raw;
  for (const auto& r : Rows) {
    raw.push_back(0);
    raw.insert(raw.end(), r.begin(), r.end());
  }
  std::vector<Byte> z(compressBound(static_cast<uLong>(raw.size())));
  // zLen goes in as the room available and comes back as the bytes used; without the resize the
  // unused end of the buffer would land in the IDAT chunk.
  uLongf zLen = static_cast<uLongf>(z.size());
  compress(z.data(), &zLen, raw.data(), static_cast<uLong>(raw.size()));
  z.resize(zLen);
  chunk("IDAT", z);
  chunk("IEND", {});
  return f;
}

std::vector<Byte> PalettePng(Integer W, Integer H, int Depth, const std::vector<TRGB>& Palette,
                             const std::vector<std::vector<Byte>>& Rows) {
  std::vector<Byte> plte;
  for (const TRGB& c : Palette) plte.insert(plte.end(), {c.r, c.g, c.b});
  return ChunkPng(W, H, Depth, 3, {{"PLTE", plte}}, Rows);
}
}  // namespace

TEST(PngCodec, RgbRoundTripPlainAndInterlacedWithParameters) {
  for (bool interlaced : {false, true}) {
    auto b = Gradient(17, 11);
    TIOParams p;
    p.PNG_Interlaced = interlaced;
    p.SetHorizontalDpi(72);
    p.SetVerticalDpi(96);
    p.PNG_Background = MakeRGB(1, 2, 3);
    p.PNG_TextKeys.Add("Title");
    p.PNG_TextKeys.Add("Author");
    // This key gets no value. Keys and values belong together by index, and the writer leaves out
    // the one without a partner, hence the count of 2 below.
    p.PNG_TextKeys.Add("Orphan");
    p.PNG_TextValues.Add("A picture");
    p.PNG_TextValues.Add("Me");
    const auto f = Write(b.get(), &p);
    // The signature takes 8 bytes and the chunk's length and type 8 more, so the header data
    // starts at byte 16: width, height, then depth at 24 and colour type at 25. The pair has the
    // type first: (2, 8) is RGB with 8 bits.
    EXPECT_EQ(Ihdr(f), std::make_pair(2, 8));
    auto r = Read(f);
    EXPECT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap->GetPixelFormat(), zv24RGB);
    EXPECT_TRUE(SameRows(r.Bitmap.get(), b.get(), 17 * 3)) << interlaced;
    // The file stores whole pixels per metre, so the value cannot survive exactly: 72 dpi is
    // 2834.6 per metre, and 2835 per metre is 72.009 dpi. Rounding on the way back gives 72 again.
    EXPECT_EQ(r.Params->DpiX, 72);
    EXPECT_EQ(r.Params->DpiY, 96);
    EXPECT_EQ(r.Params->PNG_Background, MakeRGB(1, 2, 3));
    EXPECT_EQ(r.Params->PNG_Interlaced, interlaced);
    ASSERT_EQ(r.Params->PNG_TextKeys.Count(), 2);
    EXPECT_EQ(r.Params->PNG_TextKeys.Strings(1), "Author");
    EXPECT_EQ(r.Params->PNG_TextValues.Strings(0), "A picture");
    EXPECT_EQ(r.Params->ImageCount, 1);
  }
}

TEST(PngCodec, AlphaIsWrittenOnlyWhenSomePixelIsNotOpaque) {
  auto b = Gradient(5, 4);
  TZVMask mask;
  mask.Allocate(5, 4, 8);
  mask.Fill(255);
  TIOParams p;
  // A mask full of 255 is dropped and the file is type 2, plain RGB. One sample of 40 is then
  // enough to make it type 6, RGB with alpha.
  EXPECT_EQ(Ihdr(Write(b.get(), &p, &mask)).first, 2);
  mask.GetScanline(2)[3] = 40;
  // Samples written through GetScanline are followed by clearing Full throughout these tests. Keep
  // the two together when adding a case, since the flag describes the mask as a whole and the
  // writer is meant to see the changed samples.
  mask.Full = false;
  const auto f = Write(b.get(), &p, &mask);
  EXPECT_EQ(Ihdr(f).first, 6);
  for (bool interlaced : {false, true}) {
    p.PNG_Interlaced = interlaced;
    auto r = Read(Write(b.get(), &p, &mask));
    ASSERT_TRUE(r.Bitmap->HasAlphaChannel());
    EXPECT_EQ(static_cast<Byte*>(r.Bitmap->GetAlphaChannel()->GetScanline(2))[3], 40);
    EXPECT_EQ(static_cast<Byte*>(r.Bitmap->GetAlphaChannel()->GetScanline(0))[0], 255);
    EXPECT_TRUE(SameRows(r.Bitmap.get(), b.get(), 15));
    EXPECT_EQ(r.Params->SamplesPerPixel, 4);
  }
}

// Writing with the image's own alpha plane (read in place) gives the bytes of writing with a
// mask copied from it, in every layout that carries transparency, and no alpha for a full plane.
TEST(PngCodec, OwnAlphaPlaneWritesAsItsMaskCopy) {
  struct Case {
    const char* Name;
    Integer Samples, Bits;
    bool Interlaced;
  };
  const Case cases[] = {{"rgba", 3, 8, false}, {"rgba interlaced", 3, 8, true}, {"palette", 1, 8, false},
                        {"one bit", 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto b = Gradient(7, 5);
    TZVBitmap* plane = b->GetAlphaChannel();
    // Both lambdas make new parameters on each call, because the writer changes them and a shared
    // set would let the first write influence the second. They take the alpha when called, so the
    // edits to the plane further down reach both.
    const auto fromPlane = [&] {
      TIOParams p;
      p.SamplesPerPixel = c.Samples;
      p.BitsPerSample = c.Bits;
      p.PNG_Interlaced = c.Interlaced;
      TMemoryStream s;
      TZVProgressRecord pr;
      WritePNGStream(&s, *b, &p, pr);
      const Byte* m = static_cast<const Byte*>(s.Memory());
      return std::vector<Byte>(m, m + s.Size());
    };
    const auto fromMask = [&] {
      TIOParams p;
      p.SamplesPerPixel = c.Samples;
      p.BitsPerSample = c.Bits;
      p.PNG_Interlaced = c.Interlaced;
      const std::unique_ptr<TZVMask> mask = ZVAlphaPlaneToMask(*b);
      return Write(b.get(), &p, mask.get());
    };
    EXPECT_EQ(fromPlane(), fromMask());
    plane->SetPixel8(3, 2, 0);
    plane->SetPixel8(6, 4, 90);
    const auto f = fromPlane();
    EXPECT_EQ(f, fromMask());
    // The colour type is fixed for the three-sample cases alone; the palette and one-bit cases are
    // held to equal bytes, whatever layout the writer picks.
    if (c.Samples == 3) { EXPECT_EQ(Ihdr(f).first, 6); }
  }
}

// An image whose rows are made as they are read writes the bytes of its copy in memory, in the
// layouts for which the writer says it reads row after row; the others are not promised.
TEST(PngCodec, RowsMadeAsTheyAreReadWriteAsTheirMemoryCopy) {
  struct Case {
    const char* Name;
    Integer Samples, Bits;
    bool Interlaced, Transparent, InOrder;
  };
  const Case cases[] = {{"rgba", 3, 8, false, true, true},           {"rgb", 3, 8, false, false, true},
                        {"rgba interlaced", 3, 8, true, true, true}, {"sixteen bits asked", 3, 16, false, true, true},
                        {"palette", 1, 8, false, true, false},       {"one bit", 3, 1, false, false, false}};
  const Integer w = 9, h = 6;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParams p;
    p.SamplesPerPixel = c.Samples;
    p.BitsPerSample = c.Bits;
    p.PNG_Interlaced = c.Interlaced;
    // The answer comes from the parameters alone, before an image is involved. A request for 16
    // bits still counts as in order, while one sample per pixel or one bit does not, and those
    // cases stop after this check.
    EXPECT_EQ(PNGWritesRowsInOrder(p), c.InOrder);
    if (!c.InOrder) continue;
    rowsinorder::TRowsAndMemory image(w, h, c.Transparent);
    const auto write = [&](TZVBitmap& B) {
      TIOParams q;
      q.SamplesPerPixel = c.Samples;
      q.BitsPerSample = c.Bits;
      q.PNG_Interlaced = c.Interlaced;
      TMemoryStream s;
      TZVProgressRecord pr;
      WritePNGStream(&s, B, &q, pr);
      const Byte* m = static_cast<const Byte*>(s.Memory());
      return std::vector<Byte>(m, m + s.Size());
    };
    const std::vector<Byte> f = write(image.Rows);
    EXPECT_EQ(f, write(image.Memory));
    EXPECT_EQ(Ihdr(f).first, c.Transparent ? 6 : 2);
  }
}

TEST(PngCodec, GreyImagesWithAlphaKeepTheirGreyLevels) {
  TZVBitmap g(4, 2, zv8g);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 4; ++x) static_cast<Byte*>(g.GetScanline(y))[x] = Byte(x * 60 + y);
  TZVMask mask;
  mask.Allocate(4, 2, 8);
  mask.Fill(255);
  mask.GetScanline(1)[2] = 0;
  mask.GetScanline(0)[1] = 128;
  mask.Full = false;
  TIOParams p;
  // One sample asks for grey, and the mask must not turn that into a palette or RGB. Read without
  // the native flag the result is 24-bit colour, so the level is checked in red and, by comparing
  // blue, for being neutral. Pixel (1, 0), level 60, carries the partial alpha of 128.
  p.SamplesPerPixel = 1;
  const auto f = Write(&g, &p, &mask);
  EXPECT_EQ(Ihdr(f), std::make_pair(4, 8));  // grey with alpha
  auto r = Read(f);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 4; ++x) {
      const TRGB c = reinterpret_cast<TRGB*>(r.Bitmap->GetScanline(y))[x];
      EXPECT_EQ(c.r, Byte(x * 60 + y));
      EXPECT_EQ(c.r, c.b);
    }
  EXPECT_EQ(static_cast<Byte*>(r.Bitmap->GetAlphaChannel()->GetScanline(0))[1], 128);
  EXPECT_EQ(static_cast<Byte*>(r.Bitmap->GetAlphaChannel()->GetScanline(1))[2], 0);
}

TEST(PngCodec, GreyPaletteAndMonoLayouts) {
  // A grey-only colour image with one sample per pixel goes out as 8-bit grey.
  auto b = std::make_unique<TZVBitmap>(3, 2, zv24RGB);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x) reinterpret_cast<TRGB*>(b->GetScanline(y))[x] = MakeRGB(Byte(x * 100), Byte(x * 100), Byte(x * 100));
  TIOParams p;
  p.SamplesPerPixel = 1;
  p.BitsPerSample = 4;
  const auto f = Write(b.get(), &p);
  EXPECT_EQ(Ihdr(f), std::make_pair(0, 8));
  EXPECT_EQ(p.BitsPerSample, 8);  // normalised in place
  auto native = Read(f, true);
  ASSERT_EQ(native.Bitmap->GetPixelFormat(), zv8g);
  EXPECT_EQ(static_cast<Byte*>(native.Bitmap->GetScanline(1))[2], 200);

  // 16-bit grey keeps all sixteen bits.
  TZVBitmap g16(2, 1, zv16g);
  reinterpret_cast<Word*>(g16.GetScanline(0))[0] = 0x1234;
  reinterpret_cast<Word*>(g16.GetScanline(0))[1] = 0xFFFF;
  TIOParams p16;
  p16.SamplesPerPixel = 1;
  p16.BitsPerSample = 16;
  auto r16 = Read(Write(&g16, &p16), true);
  ASSERT_EQ(r16.Bitmap->GetPixelFormat(), zv16g);
  EXPECT_EQ(reinterpret_cast<Word*>(r16.Bitmap->GetScanline(0))[0], 0x1234);
  EXPECT_EQ(r16.Params->BitsPerSample, 16);
  auto r8 = Read(Write(&g16, &p16), false);
  EXPECT_EQ(reinterpret_cast<TRGB*>(r8.Bitmap->GetScanline(0))[0], MakeRGB(0x12, 0x12, 0x12));

  // A palette image keeps its palette and indexes.
  TZVBitmap pal(3, 1, zv8p);
  // Green is half the index, so index 200 stands for (200, 100, 7) in the converted read further
  // down; a wrong channel order or a shifted index would show at once.
  for (int i = 0; i < 256; ++i) pal.SetPaletteEntry(i, MakeRGB(Byte(i), Byte(i / 2), 7));
  pal.SetPaletteUsed(256);
  const Byte idx[3] = {5, 200, 9};
  std::memcpy(pal.GetScanline(0), idx, 3);
  TIOParams pp;
  pp.SamplesPerPixel = 1;
  const auto fp = Write(&pal, &pp);
  EXPECT_EQ(Ihdr(fp), std::make_pair(3, 8));
  auto rp = Read(fp, true);
  ASSERT_EQ(rp.Bitmap->GetPixelFormat(), zv8p);
  EXPECT_EQ(std::memcmp(rp.Bitmap->GetScanline(0), idx, 3), 0);
  EXPECT_EQ(rp.Params->ColorMapCount(), 256);
  auto rc = Read(fp, false);
  EXPECT_EQ(reinterpret_cast<TRGB*>(rc.Bitmap->GetScanline(0))[1], MakeRGB(200, 100, 7));

  // 1-bit grey.
  TZVBitmap m(10, 2, zv1g);
  static_cast<Byte*>(m.GetScanline(0))[0] = 0xA5;
  static_cast<Byte*>(m.GetScanline(1))[1] = 0x40;
  TIOParams pm;
  pm.SamplesPerPixel = 1;
  pm.BitsPerSample = 1;
  const auto fm = Write(&m, &pm);
  EXPECT_EQ(Ihdr(fm), std::make_pair(0, 1));
  auto rm = Read(fm);
  ASSERT_EQ(rm.Bitmap->GetPixelFormat(), zv1g);
  EXPECT_EQ(static_cast<Byte*>(rm.Bitmap->GetScanline(0))[0], 0xA5);
  // Ten pixels take two bytes, and the low six bits of the second belong to no pixel. The mask
  // 0xC0 keeps pixels 8 and 9, and 0x40 is pixel 9.
  EXPECT_EQ(static_cast<Byte*>(rm.Bitmap->GetScanline(1))[1] & 0xC0, 0x40);
  EXPECT_EQ(rm.Params->BitsPerSample, 1);
}

// One-bit grey has no room for alpha: with transparency (a mask, or the image's alpha plane, as
// the registry's writer passes it) it is written as 8-bit grey with alpha, read back so by this
// reader and by Pillow.
TEST(PngCodec, OneBitGreyWithAlphaIsWrittenAsEightBitGreyWithAlpha) {
  constexpr Integer kW = 10, kH = 2;
  TZVBitmap bits(kW, kH, zv1g);
  static_cast<Byte*>(bits.GetScanline(0))[0] = 0xA5;
  static_cast<Byte*>(bits.GetScanline(1))[1] = 0x40;
  // The largest alpha is 9 x 25 + 3 = 228, so nothing wraps and no pixel is opaque. Pixel (0, 0)
  // has alpha 0 but grey 255, since 0xA5 starts with a set bit, so the grey under a clear pixel
  // has to survive too.
  auto alphaAt = [](Integer X, Integer Y) { return Byte(X * 25 + Y * 3); };
  TZVMask mask;
  mask.Allocate(kW, kH, 8);
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) mask.GetScanline(y)[x] = alphaAt(x, y);
  mask.Full = false;
  TZVBitmap withPlane;
  withPlane.Assign(&bits);
  // The plane is added to the copy, so the first bitmap stays without alpha for the run that
  // passes a mask.
  TZVBitmap* plane = withPlane.GetAlphaChannel();
  for (Integer y = 0; y < kH; ++y) std::memcpy(plane->GetScanline(y), mask.GetScanline(y), kW);
  plane->Full = false;
  auto greyAt = [&](Integer X, Integer Y) {
    return (static_cast<const Byte*>(bits.constScanLine(Y))[X >> 3] & (0x80 >> (X & 7))) ? 255 : 0;
  };
  const bool pil = HasPil();
  for (bool byPlane : {false, true}) {
    SCOPED_TRACE(byPlane ? "alpha plane" : "mask");
    TIOParams p;
    p.SamplesPerPixel = 1;
    p.BitsPerSample = 1;
    std::vector<Byte> f;
    if (byPlane) {
      TMemoryStream s;
      TZVAbortFlag abort{false};
      TZVProgressRecord pr;
      pr.Aborting = &abort;
      WritePNGStream(&s, withPlane, &p, pr);
      ASSERT_FALSE(abort);
      const Byte* m = static_cast<const Byte*>(s.Memory());
      f.assign(m, m + s.Size());
    } else {
      f = Write(&bits, &p, &mask);
    }
    EXPECT_EQ(Ihdr(f), std::make_pair(4, 8));
    auto r = Read(f);
    ASSERT_FALSE(r.Aborted);
    ASSERT_TRUE(r.Bitmap->HasAlphaChannel());
    for (Integer y = 0; y < kH; ++y)
      for (Integer x = 0; x < kW; ++x) {
        EXPECT_EQ(static_cast<const Byte*>(r.Bitmap->GetAlphaChannel()->constScanLine(y))[x], alphaAt(x, y)) << x;
        EXPECT_EQ(r.Bitmap->GetPixelAsRGB(x, y).g, greyAt(x, y)) << x << ", " << y;
      }
    if (!pil) continue;
    const std::string png = Temp("grey1alpha.png"), raw = png + ".la";
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    ASSERT_TRUE(RunPil("im = Image.open(sys.argv[1]); assert im.mode == 'LA', im.mode\n"
                       "open(sys.argv[2], 'wb').write(im.tobytes())",
                       {png, raw}));
    const std::vector<Byte> la = Slurp(raw);
    std::remove(png.c_str());
    std::remove(raw.c_str());
    ASSERT_EQ(la.size(), size_t(2 * kW * kH));
    for (Integer y = 0; y < kH; ++y)
      for (Integer x = 0; x < kW; ++x) {
        // The LA data alternates grey and alpha: pixel (3, 1) lies at 2 x (10 + 3) = 26, with its
        // alpha at 27.
        EXPECT_EQ(la[size_t(2 * (y * kW + x))], greyAt(x, y)) << x << ", " << y;
        EXPECT_EQ(la[size_t(2 * (y * kW + x) + 1)], alphaAt(x, y)) << x << ", " << y;
      }
  }
  // The skip comes last so that our own round trip is checked even without Pillow, and the report
  // still says that the independent half did not run.
  if (!pil) GTEST_SKIP() << "Python PIL is not installed (Debian python3-pil): independent check skipped";
}

namespace {
// Set must not be empty, since its size is the divisor. Two colours give a checkerboard; with
// three, the 3x drops out of the remainder and each row has a single colour: row 0 entry 0, row 1
// entry 2, row 2 entry 1.
std::unique_ptr<TZVBitmap> Colours(Integer W, Integer H, const std::vector<TRGB>& Set) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, Set[size_t(x * 3 + y * 5) % Set.size()]);
  return b;
}
const TRGB kRed = MakeRGB(255, 0, 0), kBlue = MakeRGB(0, 0, 255), kGreen = MakeRGB(0, 160, 0);
Byte AlphaAt(TZVBitmap* B, Integer X, Integer Y) {
  // Asks for the plane without creating one. A bitmap without alpha counts as opaque, so the tests
  // can compare pixels in the same way for both kinds.
  TZVBitmap* a = B->GetAlphaChannelOrNil();
  return a ? static_cast<Byte*>(a->GetScanline(Y))[X] : 255;
}
}  // namespace

TEST(PngCodec, ColourImagesWithOneSampleGetAQuantizedPalette) {
  // Few colours keep their values; a 4-bit request gives an 8-bit palette and leaves 8.
  auto b = Colours(11, 6, {kRed, kBlue, kGreen, MakeRGB(12, 34, 56)});
  for (bool interlaced : {false, true}) {
    TIOParams p;
    p.SamplesPerPixel = 1;
    p.BitsPerSample = 4;
    p.PNG_Interlaced = interlaced;
    p.PNG_Background = kBlue;
    const auto f = Write(b.get(), &p);
    EXPECT_EQ(Ihdr(f), std::make_pair(3, 8));
    EXPECT_EQ(p.BitsPerSample, 8);
    auto r = Read(f);
    EXPECT_TRUE(SameRows(r.Bitmap.get(), b.get(), 11 * 3)) << interlaced;
    EXPECT_FALSE(r.Bitmap->HasAlphaChannel());
    auto n = Read(f, true);
    ASSERT_EQ(n.Bitmap->GetPixelFormat(), zv8p);
    EXPECT_EQ(n.Params->ColorMapCount(), 256);
  }
  // Many colours are reduced to at most 256 palette colours, each pixel one of them.
  auto g = Gradient(40, 20);
  TIOParams pg;
  pg.SamplesPerPixel = 1;
  auto rg = Read(Write(g.get(), &pg));
  // The colours as the reader converts them and as the palette gives them must agree in every
  // pixel, so the same image is written twice with the same parameters and read once each way.
  auto ng = Read(Write(g.get(), &pg), true);
  ASSERT_EQ(ng.Bitmap->GetPixelFormat(), zv8p);
  Int64 error = 0;
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 40; ++x) {
      const TRGB c = rg.Bitmap->GetPixelAsRGB(x, y), o = g->GetPixelAsRGB(x, y);
      EXPECT_EQ(c, ng.Bitmap->GetPixelAsRGB(x, y));
      error += std::abs(c.r - o.r) + std::abs(c.g - o.g) + std::abs(c.b - o.b);
    }
  // 800 scattered colours in 256: a wrong index mapping lands far beyond this mean distance.
  EXPECT_LT(error, 800 * 45);
}

// Colours of one sample with clear pixels: entry 0 is the clear one, of the background colour.
// Alpha levels between clear and opaque keep an entry per colour and level (the clear pixels
// still one, of the background colour).
TEST(PngCodec, PaletteWithTransparencyMakesEntryZeroTransparent) {
  auto b = Colours(9, 4, {kRed, kBlue, kGreen});
  for (const bool levels : {false, true}) {
    SCOPED_TRACE(levels ? "alpha levels" : "clear pixels");
    TZVMask mask;
    mask.Allocate(9, 4, 8);
    mask.Fill(255);
    mask.GetScanline(0)[0] = 0;
    // 254 is nearly opaque and must not be taken for it. In that run blue at (5, 2) needs an entry
    // for level 254, and red at (8, 3) one for level 100 besides its opaque entry.
    mask.GetScanline(2)[5] = levels ? 254 : 0;
    mask.GetScanline(3)[8] = levels ? 100 : 0;
    mask.Full = false;
    TIOParams p;
    p.SamplesPerPixel = 1;
    p.PNG_Background = MakeRGB(1, 2, 3);
    const auto f = Write(b.get(), &p, &mask);
    EXPECT_EQ(Ihdr(f), std::make_pair(3, 8));
    auto r = Read(f);
    for (Integer y = 0; y < 4; ++y)
      for (Integer x = 0; x < 9; ++x) {
        const Byte a = mask.GetScanline(y)[x];
        EXPECT_EQ(AlphaAt(r.Bitmap.get(), x, y), a) << x << "," << y;
        // A clear pixel loses its own colour: all of them share entry 0, which holds the
        // background. Partly transparent pixels keep theirs.
        EXPECT_EQ(r.Bitmap->GetPixelAsRGB(x, y), a == 0 ? MakeRGB(1, 2, 3) : b->GetPixelAsRGB(x, y)) << x << "," << y;
      }
    auto n = Read(f, true);
    EXPECT_EQ(n.Params->ColorMap[0], MakeRGB(1, 2, 3));
  }
}

// A palette file whose transparency table holds partial alpha (as PNG optimisers write web
// graphics) is written again with every alpha level: one transparency entry per palette colour.
TEST(PngCodec, APaletteFileWithAlphaLevelsIsWrittenAgainWithThem) {
  for (const Integer entries : {4, 250}) {
    SCOPED_TRACE(std::to_string(entries) + " entries, each partly transparent but the last");
    std::vector<TRGB> palette;
    std::vector<Byte> trns;
    for (Integer i = 0; i < entries; ++i) {
      palette.push_back(MakeRGB(Byte(i), Byte(255 - i), Byte(i * 7)));
      // Alpha equals the index up to the last entry, which is opaque, so entry 0 is fully clear
      // and no two entries share a level. The image has 25 x 10 = 250 pixels, so with the larger
      // palette each entry is used exactly once.
      trns.push_back(Byte(i == entries - 1 ? 255 : i % 255));
    }
    std::vector<Byte> plte;
    for (const TRGB& c : palette) plte.insert(plte.end(), {c.r, c.g, c.b});
    std::vector<std::vector<Byte>> rows(10, std::vector<Byte>(25));
    for (Integer y = 0; y < 10; ++y)
      for (Integer x = 0; x < 25; ++x) rows[size_t(y)][size_t(x)] = Byte((y * 25 + x) % entries);
    auto r = Read(ChunkPng(25, 10, 8, 3, {{"PLTE", plte}, {"tRNS", trns}}, rows));
    ASSERT_FALSE(r.Aborted);
    TMemoryStream s;
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    // The parameters go back in as the read left them, and this overload takes the alpha from the
    // bitmap's own plane, as a plain open and save would.
    WritePNGStream(&s, *r.Bitmap, r.Params.get(), pr);
    auto again = Read(std::vector<Byte>(static_cast<const Byte*>(s.Memory()), static_cast<const Byte*>(s.Memory()) + s.Size()));
    for (Integer y = 0; y < 10; ++y)
      for (Integer x = 0; x < 25; ++x) {
        const Integer i = (y * 25 + x) % entries;
        ASSERT_EQ(AlphaAt(again.Bitmap.get(), x, y), trns[size_t(i)]) << x << "," << y;
        if (trns[size_t(i)] != 0) {
          ASSERT_EQ(again.Bitmap->GetPixelAsRGB(x, y), palette[size_t(i)]) << x << "," << y;
        }
      }
  }
}

TEST(PngCodec, OneBitFromColourImages) {
  // Two colours: a 1-bit palette of them, read back as a two-entry palette image.
  auto two = Colours(10, 3, {kRed, kBlue});
  TIOParams p;
  p.SamplesPerPixel = 1;
  p.BitsPerSample = 1;
  const auto f = Write(two.get(), &p);
  EXPECT_EQ(Ihdr(f), std::make_pair(3, 1));
  auto r = Read(f);
  // Even without the native flag a two-colour file stays a palette image, whereas the 256-entry
  // palette file in the layout test comes back as 24-bit colour.
  ASSERT_EQ(r.Bitmap->GetPixelFormat(), zv8p);
  EXPECT_EQ(r.Bitmap->GetPaletteUsed(), 2);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 10; ++x) EXPECT_EQ(r.Bitmap->GetPixelAsRGB(x, y), two->GetPixelAsRGB(x, y)) << x << "," << y;
  // Black and white stays a 1-bit grey image.
  auto bw = Colours(10, 3, {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)});
  const auto fbw = Write(bw.get(), &p);
  EXPECT_EQ(Ihdr(fbw), std::make_pair(0, 1));
  EXPECT_EQ(Read(fbw).Bitmap->GetPixelFormat(), zv1g);
  // Three colours: black and white by the grey of the average colour.
  auto three = Colours(10, 3, {MakeRGB(10, 10, 10), MakeRGB(240, 240, 240), MakeRGB(30, 20, 10)});
  // Each row is one colour here, so the average is about (93, 90, 87). The levels 10 and roughly
  // 22 fall below it and turn black; 240 lies above and turns white.
  auto r3 = Read(Write(three.get(), &p));
  ASSERT_EQ(r3.Bitmap->GetPixelFormat(), zv1g);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 10; ++x)
      EXPECT_EQ(r3.Bitmap->GetPixelAsRGB(x, y).r == 255, three->GetPixelAsRGB(x, y).r == 240) << x << "," << y;
  // A 1-bit request with RGB output writes the two colours the bits stand for.
  TIOParams prgb;
  prgb.BitsPerSample = 1;
  const auto frgb = Write(two.get(), &prgb);
  EXPECT_EQ(Ihdr(frgb), std::make_pair(2, 8));
  auto rrgb = Read(frgb);
  for (Integer y = 0; y < 3; ++y)
    for (Integer x = 0; x < 10; ++x)
      EXPECT_EQ(rrgb.Bitmap->GetPixelAsRGB(x, y), two->GetPixelAsRGB(x, y)) << x << "," << y;
}

TEST(PngCodec, TwoColoursKeepTheirTransparency) {
  auto two = Colours(10, 3, {kRed, kBlue});
  TIOParams p;
  p.SamplesPerPixel = 1;
  p.BitsPerSample = 1;
  struct Case {
    const char* Name;
    bool PerColour;  // one alpha per colour, or alpha that differs within a colour
    std::pair<int, int> Layout;
  };
  for (const Case& c : {Case{.Name = "per colour", .PerColour = true, .Layout = {3, 1}},
                        Case{.Name = "mixed", .PerColour = false, .Layout = {6, 8}}}) {
    TZVMask mask;
    mask.Allocate(10, 3, 8);
    // Per colour, every blue pixel is clear and every red one opaque, which a table with one level
    // per palette entry can hold. In the mixed case alpha is x * 20 across alternating colours, so
    // red alone has five levels in row 0 (0, 40, 80, 120, 160) and the file must be RGBA.
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 10; ++x)
        mask.GetScanline(y)[x] = c.PerColour ? (two->GetPixelAsRGB(x, y) == kBlue ? 0 : 255) : Byte(x * 20);
    mask.Full = false;
    const auto f = Write(two.get(), &p, &mask);
    EXPECT_EQ(Ihdr(f), c.Layout) << c.Name;
    auto r = Read(f);
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 10; ++x) {
        EXPECT_EQ(r.Bitmap->GetPixelAsRGB(x, y), two->GetPixelAsRGB(x, y)) << c.Name << " " << x << "," << y;
        EXPECT_EQ(AlphaAt(r.Bitmap.get(), x, y), mask.GetScanline(y)[x]) << c.Name << " " << x << "," << y;
      }
  }
}

TEST(PngCodec, GreyTransparencyReachesTheAlphaPlaneAlsoInNativeFormat) {
  struct Case {
    const char* Name;
    int Depth;
    std::vector<Byte> Trns, Row;
    bool Native;
  };
  // The tRNS chunk of a grey file is one two-byte sample, high byte first, so {0, 10} is level 10.
  // In the 16-bit case 0x1235 differs from the transparent 0x1234 in the low byte alone, so the
  // comparison has to come before any cut to 8 bits.
  const Case cases[] = {
      {.Name = "8 bits native", .Depth = 8, .Trns = {0, 10}, .Row = {10, 20, 10}, .Native = true},
      {.Name = "8 bits", .Depth = 8, .Trns = {0, 10}, .Row = {10, 20, 10}, .Native = false},
      {.Name = "16 bits native", .Depth = 16, .Trns = {0x12, 0x34}, .Row = {0x12, 0x34, 0x12, 0x35, 0x12, 0x34},
       .Native = true},
  };
  for (const auto& c : cases) {
    auto r = Read(ChunkPng(3, 1, c.Depth, 0, {{"tRNS", c.Trns}}, {c.Row}), c.Native);
    ASSERT_FALSE(r.Aborted) << c.Name;
    ASSERT_TRUE(r.Bitmap->HasAlphaChannel()) << c.Name;
    EXPECT_EQ(AlphaAt(r.Bitmap.get(), 0, 0), 0) << c.Name;
    EXPECT_EQ(AlphaAt(r.Bitmap.get(), 1, 0), 255) << c.Name;
    EXPECT_EQ(AlphaAt(r.Bitmap.get(), 2, 0), 0) << c.Name;
  }
}

TEST(PngCodec, ResolutionDefaultsAndParamsOnly) {
  auto b = Gradient(3, 3);
  TIOParams p;
  p.SetHorizontalDpi(0);
  p.SetVerticalDpi(0);
  // A resolution of 0 gives the reader nothing to go by, so it reports the default from the
  // settings. The read is for parameters only: the size is filled in but the bitmap stays empty,
  // which the last two checks rely on.
  auto r = Read(Write(b.get(), &p), false, true);
  EXPECT_EQ(r.Params->DpiX, GetGlobalSettings()->DefaultDpiX);
  // A resolution beyond what pHYs holds (read from some other file) is written as its largest.
  p.SetHorizontalDpi(109077260);
  // The request equals about 4.29 billion pixels per metre, twice what the 31-bit field holds. The
  // largest value, 0x7FFFFFFF per metre, comes back as 54546085 dpi.
  EXPECT_EQ(Read(Write(b.get(), &p), false, true).Params->DpiX, Round(0x7FFFFFFF / 100.0 * 2.54));
  EXPECT_EQ(r.Params->Width, 3);
  EXPECT_TRUE(r.Bitmap->IsEmpty());
}

TEST(PngCodec, ContentTestKeepsThePosition) {
  struct Case {
    std::vector<Byte> Bytes;
    bool Expected;
  };
  // Four bytes decide the test: 1, 2, 3, 4 in place of the second half of the signature still
  // pass, and so does a stream that ends after "PNG". Two bytes are too few and give false.
  const Case cases[] = {{.Bytes = {0x89, 'P', 'N', 'G', 1, 2, 3, 4}, .Expected = true},
                        {.Bytes = {0x89, 'P', 'N', 'X', 1, 2, 3, 4}, .Expected = false},
                        {.Bytes = {0x89, 'P', 'N', 'G'}, .Expected = true},
                        {.Bytes = {0x89, 'P'}, .Expected = false}};
  for (const auto& c : cases) {
    TMemoryStream s;
    s.WriteBuffer(c.Bytes.data(), static_cast<Int64>(c.Bytes.size()));
    s.SetPosition(1);
    const Byte zero = 0;
    TMemoryStream t;
    t.WriteBuffer(&zero, 1);
    t.WriteBuffer(c.Bytes.data(), static_cast<Int64>(c.Bytes.size()));
    // The stream has a stray byte in front and is tested from position 1, so the check must look
    // at the current position rather than the start, and then put it back.
    t.SetPosition(1);
    EXPECT_EQ(IsPNGStream(&t), c.Expected);
    EXPECT_EQ(t.Position(), 1);
  }
}

// Bad input sets the abort flag and keeps libpng's error (or why the stream failed) as the reason;
// nothing is raised.
TEST(PngCodec, BadInputSetsTheFlagWithTheLibraryErrorAsReason) {
  auto b = Gradient(20, 20);
  TIOParams p;
  const auto good = Write(b.get(), &p);
  auto expectError = [](const std::vector<Byte>& F, const char* What, const char* Reason) {
    ReadResult r;
    // The reason outlives the call that set it; without the clearing, a text left by an earlier
    // failure could satisfy the check.
    ZVClearReason();
    EXPECT_NO_THROW(ReadInto(r, F)) << What;
    EXPECT_TRUE(r.Aborted) << What;
    const std::string why = ZVTakeReason();
    EXPECT_NE(why.find(Reason), std::string::npos) << What << ": " << why;
  };
  // The last 30 bytes are the 12 of IEND, the 4 of the IDAT checksum and 14 of compressed data, so
  // the header is whole and the pixels end early. Twenty bytes, in the next case, stop inside the
  // header chunk, which ends at byte 33.
  expectError(std::vector<Byte>(good.begin(), good.end() - 30), "truncated", "PNG pixel data: the file ends early");
  expectError(std::vector<Byte>(good.begin(), good.begin() + 20), "header only", "PNG header: the file ends early");
  std::vector<Byte> notPng = good;
  notPng[1] = 'X';
  expectError(notPng, "signature", "PNG header");
  std::vector<Byte> crc = good;
  crc[30] ^= 0xFF;  // inside IHDR: its CRC no longer matches
  expectError(crc, "crc", "PNG header");
  // A header claiming a huge image over a few bytes of data.
  std::vector<Byte> huge = good;
  huge[16] = 0x00;
  huge[17] = 0x0F;  // width 0x000F0014
  expectError(huge, "huge", "PNG");
  // Pillow's broken.png: its first chunk type is not a chunk type.
  TMemoryStream broken;
  broken.LoadFromFile(std::string(ZV_TEST_DATA_DIR) + "/damaged/png-broken-chunk.png");
  const Byte* m = static_cast<const Byte*>(broken.Memory());
  expectError(std::vector<Byte>(m, m + broken.Size()), "broken chunk", "PNG header: ");
}


TEST(PngCodec, ChunksClaimingMoreThanTheFileHoldsFailWithoutAllocatingIt) {
  // A 65-byte file whose text or palette-suggestion chunk claims 2 GB.
  for (const char* type : {"tEXt", "zTXt", "iTXt", "sPLT"}) {
    std::vector<Byte> f = ChunkPng(1, 1, 8, 0, {}, {});
    // The signature is 8 bytes and the header chunk 25: length, type, 13 of data and checksum. The
    // claimed length 0x7FFFFFF0 and the type bring the file to 41 bytes, so just 24 filler bytes
    // stand where about 2 GB are announced.
    f.resize(33);  // signature and header
    f.insert(f.end(), {0x7F, 0xFF, 0xFF, 0xF0});
    f.insert(f.end(), type, type + 4);
    f.resize(65, 'k');
    ReadResult r;
    TMemoryStream s;
    s.WriteBuffer(f.data(), static_cast<Int64>(f.size()));
    s.SetPosition(0);
    TZVProgressRecord pr;
    pr.Aborting = &r.Aborted;
    ZVClearReason();
    ReadPNGStream(&s, r.Bitmap.get(), r.Params.get(), false, pr);
    EXPECT_TRUE(r.Aborted) << type;
    EXPECT_NE(ZVTakeReason().find("more than the file can still deliver"), std::string::npos) << type;
  }
}

TEST(PngCodec, ImagesPastThePixelLimitAreRefusedBeforeAllocating) {
  // 20000 x 20000 one-bit pixels over enough bytes to be plausible for deflate.
  std::vector<Byte> f = ChunkPng(20000, 20000, 1, 0, {}, {{0}});
  // A row is 2500 bytes and its filter byte, so the image needs about 50 million bytes. Deflate
  // packs at most about 1032 to 1, which takes some 48500 bytes; the 65536 added here exceed that,
  // so the pixel limit is what has to refuse the file.
  f.resize(f.size() + 64 * 1024, 0);
  ZVClearReason();
  EXPECT_TRUE(Read(f).Aborted);
  const std::string why = ZVTakeReason();
  EXPECT_NE(why.find("limit"), std::string::npos) << why;
}

TEST(PngCodec, PaletteIndexesPastThePaletteAreAnError) {
  const std::vector<TRGB> two = {MakeRGB(10, 20, 30), MakeRGB(40, 50, 60)};
  auto good = Read(PalettePng(2, 1, 8, two, {{1, 0}}));
  EXPECT_FALSE(good.Aborted);
  EXPECT_EQ(reinterpret_cast<TRGB*>(good.Bitmap->GetScanline(0))[0], MakeRGB(40, 50, 60));
  struct Case {
    const char* Name;
    int Depth;
    std::vector<TRGB> Palette;
    std::vector<Byte> Row;
    bool Native;
  };
  // Each row mixes a valid index with one past the palette. The byte 0x23 is pixels 2 and 3 at 4
  // bits: with three entries 2 is the last valid index and 3 the first wrong one. 0x40 at 1 bit is
  // pixels 0 and 1, and a single entry allows 0 alone. The native case shows that raw indexes are
  // checked as well.
  const Case cases[] = {
      {.Name = "8 bits", .Depth = 8, .Palette = two, .Row = {1, 5}, .Native = false},
      {.Name = "8 bits native", .Depth = 8, .Palette = two, .Row = {5, 0}, .Native = true},
      {.Name = "4 bits", .Depth = 4, .Palette = {two[0], two[1], two[0]}, .Row = {0x23}, .Native = false},
      {.Name = "1 bit, one entry", .Depth = 1, .Palette = {two[0]}, .Row = {0x40}, .Native = false},
  };
  for (const auto& c : cases) {
    ReadResult r;
    r.Params->NativePixelFormat = c.Native;
    const auto file = PalettePng(2, 1, c.Depth, c.Palette, {c.Row});
    TMemoryStream s;
    s.WriteBuffer(file.data(), static_cast<Int64>(file.size()));
    s.SetPosition(0);
    TZVProgressRecord pr;
    pr.Aborting = &r.Aborted;
    ZVClearReason();
    ReadPNGStream(&s, r.Bitmap.get(), r.Params.get(), false, pr);
    EXPECT_TRUE(r.Aborted) << c.Name;
    const std::string why = ZVTakeReason();
    EXPECT_NE(why.find("past the"), std::string::npos) << c.Name << ": " << why;
  }
}

TEST(PngCodec, TextsAreLatin1OrInternationalAndComeBackAsUtf8) {
  auto b = Gradient(3, 2);
  TIOParams p;
  const char* keys[] = {"Title", "Note", "Plain"};
  const char* values[] = {"caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "abc"};  // "café", two CJK characters
  for (int i = 0; i < 3; ++i) {
    p.PNG_TextKeys.Add(keys[i]);
    p.PNG_TextValues.Add(values[i]);
  }
  const auto f = Write(b.get(), &p);
  const std::string bytes(f.begin(), f.end());
  // Keyword and text are parted by a zero byte, added as a char because a string made from a
  // literal would end there. The two UTF-8 bytes C3 A9 become the one byte E9; the CJK text has no
  // Latin-1 form and goes to an iTXt chunk instead.
  EXPECT_NE(bytes.find(std::string("tEXtTitle") + '\0' + "caf\xE9"), std::string::npos);  // Latin-1 in tEXt
  EXPECT_NE(bytes.find("iTXtNote"), std::string::npos);
  auto r = Read(f);
  ASSERT_EQ(r.Params->PNG_TextValues.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const Integer k = r.Params->PNG_TextKeys.IndexOf(keys[i]);
    ASSERT_GE(k, 0) << keys[i];
    EXPECT_EQ(r.Params->PNG_TextValues.Strings(k), values[i]) << keys[i];
  }

  if (!HasPil()) GTEST_SKIP() << "Python PIL is not installed (Debian python3-pil): independent check skipped";
  const std::string png = Temp("text.png");
  ASSERT_TRUE(RunPil("i=PngImagePlugin.PngInfo(); i.add_text('Title','caf\\u00e9'); i.add_itxt('Note','\\u65e5\\u672c')\n"
                     "Image.new('RGB',(2,2)).save(sys.argv[1], pnginfo=i)",
                     {png}));
  auto q = Read(Slurp(png));
  std::remove(png.c_str());
  ASSERT_EQ(q.Params->PNG_TextValues.Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const Integer k = q.Params->PNG_TextKeys.IndexOf(keys[i]);
    ASSERT_GE(k, 0) << keys[i];
    EXPECT_EQ(q.Params->PNG_TextValues.Strings(k), values[i]) << keys[i];
  }
}

// libpng is opened by the first PNG: without it reading and writing fail with that reason, never
// a crash, and work again once the library is back.
TEST(PngCodec, MissingLibraryIsNamed) {
  auto b = Gradient(8, 8);
  TIOParams p;
  const auto good = Write(b.get(), &p);
  ZVRedirectLazyLibrary(ZV_SONAME_PNG16, "libzv-missing-for-test.so.0");
  ReadResult r;
  std::string readError, writeError;
  ZVClearReason();
  ReadInto(r, good);
  readError = ZVTakeReason();
  TMemoryStream out;
  TZVAbortFlag writeAborted{false};
  TZVProgressRecord wpr;
  wpr.Aborting = &writeAborted;
  // Reading and writing report differently: the reader returns with the flag and the reason set,
  // while the writer sets the flag and also throws. The exception is caught here so that the
  // redirect is undone below in either case.
  try {
    WritePNGStream(&out, *b, &p, nullptr, wpr);
  } catch (const EZVException& e) {
    writeError = e.what();
  }
  // The library is put back before the checks, so the tests that follow in the same process can
  // load it again even when one of the checks fails.
  ZVRedirectLazyLibrary(ZV_SONAME_PNG16, "");
  EXPECT_TRUE(r.Aborted);
  EXPECT_NE(readError.find("PNG is not available"), std::string::npos) << readError;
  EXPECT_TRUE(writeAborted);
  EXPECT_NE(writeError.find("PNG is not available"), std::string::npos) << writeError;
  EXPECT_EQ(out.Size(), 0);
  ReadResult again = Read(good);
  EXPECT_FALSE(again.Aborted);
  EXPECT_EQ(again.Bitmap->Width(), 8);
}

TEST(PngCodec, WriterFailuresAndShortWrites) {
  auto b = Gradient(4, 4);
  TIOParams p;
  p.SamplesPerPixel = 1;  // a colour palette cannot have 16-bit indexes
  p.BitsPerSample = 16;
  TMemoryStream s;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  EXPECT_THROW(WritePNGStream(&s, *b, &p, nullptr, pr), EZVException);
  TIOParams q;
  q.PNG_TextKeys.Add("");  // an empty keyword is refused by libpng
  q.PNG_TextValues.Add("x");
  EXPECT_THROW(WritePNGStream(&s, *b, &q, nullptr, pr), EZVException);

  class TShort : public TMemoryStream {
   public:
    // The signature and the header chunk, 33 bytes together, fit within the 60. The first write
    // that would pass that size stores nothing and returns 0, and the writer has to come back from
    // it without throwing.
    Int64 Write(const void* B, Int64 C) override { return Size() + C > 60 ? 0 : TMemoryStream::Write(B, C); }
  } shortStream;
  TIOParams r;
  WritePNGStream(&shortStream, *b, &r, nullptr, pr);
  EXPECT_TRUE(abort);
}

TEST(PngInterop, PilFilesOfEveryColourTypeAndDepthOpenInOurs) {
  if (!HasPil()) GTEST_SKIP() << "Python PIL is not installed (Debian python3-pil): independent check skipped";
  const std::string png = Temp("in.png"), raw = Temp("in.raw");
  // mode, bits, extra save options; PIL gives the expected RGB and alpha bytes.
  const char* modes[] = {"1", "L", "P", "RGB", "RGBA", "LA", "I;16", "P4", "Ltrns", "Ptrns", "RGB16"};
  // Some names are cases of the script rather than Pillow modes: P4 saves 4-bit indexes, Ltrns and
  // Ptrns add a transparent level or index, and RGB16 is put together by hand with zlib and
  // struct. That last one ignores the interlace argument, so both of its passes read the same
  // plain layout.
  for (const char* mode : modes) {
    for (int interlace = 0; interlace < 2; ++interlace) {
      ASSERT_TRUE(RunPil(
          "m=sys.argv[3]; W,H=13,7\n"
          "base=Image.new('RGBA',(W,H)); base.putdata([((x*19)%256,(y*37)%256,((x+y)*11)%256,(x*y*9)%256) for y in range(H) for x in range(W)])\n"
          "kw={}\n"
          "if m=='P4': im=base.convert('RGB').convert('P',palette=Image.ADAPTIVE,colors=16); kw['bits']=4\n"
          "elif m=='Ltrns': im=base.convert('L'); kw['transparency']=im.getpixel((0,0))\n"
          "elif m=='Ptrns': im=base.convert('RGB').convert('P',palette=Image.ADAPTIVE,colors=40); kw['transparency']=im.getpixel((1,1))\n"
          "elif m=='RGB16': im=None\n"
          "elif m=='P': im=base.convert('RGB').convert('P',palette=Image.ADAPTIVE,colors=40)\n"
          "elif m=='I;16': im=base.convert('L').point(lambda v:v*257,'I').convert('I;16')\n"
          "else: im=base.convert(m) if m!='RGBA' else base\n"
          "if m=='RGB16':\n"
          "  import zlib,struct\n"
          "  rows=b''.join(b'\\0'+b''.join(struct.pack('>HHH',((x*19)%256)*257,((y*37)%256)*257,0) for x in range(W)) for y in range(H))\n"
          "  def ch(t,d): return struct.pack('>I',len(d))+t+d+struct.pack('>I',zlib.crc32(t+d)&0xffffffff)\n"
          "  open(sys.argv[1],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+ch(b'IHDR',struct.pack('>IIBBBBB',W,H,16,2,0,0,0))+ch(b'IDAT',zlib.compress(rows))+ch(b'IEND',b''))\n"
          "else: im.save(sys.argv[1], interlace=int(sys.argv[4]), **kw)\n"
          "r=Image.open(sys.argv[1])\n"
          "if r.mode in ('I','I;16'): r=Image.frombytes('L',r.size,bytes(v>>8 for v in r.getdata()))\n"
          "r=r.convert('RGBA')\n"
          "open(sys.argv[2],'wb').write(r.tobytes())",
          {png, raw, mode, std::to_string(interlace)}));
      // The script cuts 16-bit grey to its high byte. The samples are v * 257, so 0xAB is stored
      // as 0xABAB and the high byte is the original level again, with no rounding to allow for.
      const auto expected = Slurp(raw);
      auto r = Read(Slurp(png));
      ASSERT_FALSE(r.Aborted) << mode;
      std::vector<Byte> got;
      const bool hasAlpha = r.Bitmap->HasAlphaChannel();
      for (Integer y = 0; y < r.Bitmap->GetHeight(); ++y)
        for (Integer x = 0; x < r.Bitmap->GetWidth(); ++x) {
          TRGB c;
          // One-bit grey is not expanded to colour by the reader, so its bits are unpacked here,
          // the highest bit being the leftmost pixel.
          if (r.Bitmap->GetPixelFormat() == zv1g) {
            const Byte v = (static_cast<Byte*>(r.Bitmap->GetScanline(y))[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
            c = TRGB{v, v, v};
          } else {
            c = reinterpret_cast<TRGB*>(r.Bitmap->GetScanline(y))[x];
          }
          const Byte a = hasAlpha ? static_cast<Byte*>(r.Bitmap->GetAlphaChannel()->GetScanline(y))[x] : 255;
          got.insert(got.end(), {c.r, c.g, c.b, a});
        }
      EXPECT_EQ(got, expected) << mode << " interlace " << interlace;
    }
  }
  std::remove(png.c_str());
  std::remove(raw.c_str());
}

TEST(PngInterop, OurQuantizedPaletteFilesOpenInPil) {
  if (!HasPil()) GTEST_SKIP() << "Python PIL is not installed (Debian python3-pil): independent check skipped";
  const std::string png = Temp("pal.png"), raw = Temp("pal.raw");
  auto b = Gradient(17, 9);
  TZVMask mask;
  mask.Allocate(17, 9, 8);
  mask.Fill(255);
  mask.GetScanline(4)[3] = 0;
  mask.GetScanline(8)[16] = 10;
  mask.Full = false;
  for (TZVMask* m : {static_cast<TZVMask*>(nullptr), &mask}) {
    TIOParams p;
    p.SamplesPerPixel = 1;
    {
      // The stream is local to this block, so the file is closed and complete before Python opens
      // the path.
      TFileStream f(png, fmCreate);
      TZVAbortFlag abort{false};
      TZVProgressRecord pr;
      pr.Aborting = &abort;
      WritePNGStream(&f, *b, &p, m, pr);
    }
    ASSERT_TRUE(RunPil("open(sys.argv[2],'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())", {png, raw}));
    const auto pil = Slurp(raw);
    ASSERT_EQ(pil.size(), 17u * 9 * 4);
    TFileStream in(png, fmOpenRead);
    TZVBitmap ours;
    TIOParams q;
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    ReadPNGStream(&in, &ours, &q, false, pr);
    for (Integer y = 0; y < 9; ++y)
      for (Integer x = 0; x < 17; ++x) {
        const size_t i = (size_t(y) * 17 + x) * 4;
        const Byte alpha = AlphaAt(&ours, x, y);
        // Quantizing changes the colours, so Pillow is compared with our own reader and not with
        // the source image. Alpha must agree for every pixel; the colour of a clear pixel is not
        // compared.
        EXPECT_EQ(pil[i + 3], alpha) << x << "," << y;
        if (alpha == 0) continue;
        const TRGB c = ours.GetPixelAsRGB(x, y);
        EXPECT_EQ(pil[i], c.r);
        EXPECT_EQ(pil[i + 1], c.g);
        EXPECT_EQ(pil[i + 2], c.b);
      }
  }
  std::remove(png.c_str());
  std::remove(raw.c_str());
}

TEST(PngInterop, OurFilesOpenInPil) {
  if (!HasPil()) GTEST_SKIP() << "Python PIL is not installed (Debian python3-pil): independent check skipped";
  const std::string png = Temp("out.png"), raw = Temp("out.raw");
  auto b = Gradient(9, 5);
  TZVMask mask;
  mask.Allocate(9, 5, 8);
  mask.Fill(255);
  mask.GetScanline(1)[1] = 77;
  mask.Full = false;
  for (int interlace = 0; interlace < 2; ++interlace) {
    TIOParams p;
    p.PNG_Interlaced = interlace != 0;
    {
      TFileStream f(png, fmCreate);
      TZVAbortFlag abort{false};
      TZVProgressRecord pr;
      pr.Aborting = &abort;
      WritePNGStream(&f, *b, &p, &mask, pr);
    }
    ASSERT_TRUE(RunPil("open(sys.argv[2],'wb').write(Image.open(sys.argv[1]).convert('RGBA').tobytes())", {png, raw}));
    const auto pil = Slurp(raw);
    ASSERT_EQ(pil.size(), 9u * 5 * 4);
    for (Integer y = 0; y < 5; ++y)
      for (Integer x = 0; x < 9; ++x) {
        const TRGB c = reinterpret_cast<TRGB*>(b->GetScanline(y))[x];
        const size_t i = (size_t(y) * 9 + x) * 4;
        // Nothing is quantized here, so Pillow's pixels are held against the source image itself.
        // Checking red and blue would reveal a swapped channel order, and the 77 at (1, 1) shows
        // that partial alpha lands on the right pixel, also when interlaced.
        EXPECT_EQ(pil[i], c.r);
        EXPECT_EQ(pil[i + 2], c.b);
        EXPECT_EQ(pil[i + 3], mask.GetScanline(y)[x]);
      }
  }
  std::remove(png.c_str());
  std::remove(raw.c_str());
}

}  // namespace zvt_png_test
