/*
 * Checks the imaging layer end to end on small frames built in memory: pixel conversion, scaling,
 * rectangle checks, size limits, and a WebP image encoded and decoded again. A test builds a frame
 * from a per-byte formula, passes it through a converter, scaler or encoder, and compares the
 * bytes read back with values worked out by hand or by a second route. The helpers report failures
 * with EXPECT, so a failing call marks the test but still returns a buffer. Encoder tests follow a
 * fixed order: stream, new frame, options, size, and for the round trip format, pixels, then the
 * frame's commit before the encoder's.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include "Classes.h"
#include "HugePages.h"
#include "WicImaging.h"
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// Value is asked once per byte, not per channel: C is the byte's place in the pixel, so for 24-bit
// BGR 0 is blue, and for 16-bit gray 0 is the low byte. Formats under 8 bits give zero bytes per
// pixel and nothing is written; such rows must be filled by hand. Value is a plain function
// pointer, so a lambda passed here cannot capture.
TWICFrame MakeFrame(uint32_t W, uint32_t H, TWICPixelFormat F, Byte (*Value)(uint32_t X, uint32_t Y, uint32_t C)) {
  auto f = std::make_shared<IWICBitmapFrameDecode>(W, H, F);
  const uint32_t bytes = WICBitsPerPixel(F) / 8;
  for (uint32_t y = 0; y < H; ++y)
    for (uint32_t x = 0; x < W; ++x)
      for (uint32_t c = 0; c < bytes; ++c) f->Row(y)[x * bytes + c] = Value(x, y, c);
  return f;
}

// F only sets the row size, so it must be the format S really delivers. The null rectangle asks
// for the whole image, and rows come back packed at the stride given here.
std::vector<Byte> CopyAll(IWICBitmapSource& S, TWICPixelFormat F) {
  uint32_t w = 0, h = 0;
  EXPECT_EQ(S.GetSize(&w, &h), S_OK);
  const uint32_t row = uint32_t(WICRowBytes(F, w));
  std::vector<Byte> out(size_t(row) * h);
  EXPECT_EQ(S.CopyPixels(nullptr, row, uint32_t(out.size()), out.data()), S_OK);
  return out;
}

// The format is read back from the scaler, so the buffer fits whatever it delivers instead of
// assuming the source's format.
std::vector<Byte> Scale(TWICFrame Source, uint32_t W, uint32_t H, WICBitmapInterpolationMode Mode) {
  IWICBitmapScaler s;
  EXPECT_EQ(s.Initialize(Source, W, H, Mode), S_OK);
  TWICPixelFormat f;
  s.GetPixelFormat(&f);
  return CopyAll(s, f);
}

}  // namespace

TEST(WicConverter, FormatsAndPalettes) {
  // 1-bit indexed to 8-bit indexed keeps the palette; to BGR maps through it.
  auto f = std::make_shared<IWICBitmapFrameDecode>(10, 1, GUID_WICPixelFormat1bppIndexed);
  // The leftmost pixel is the highest bit: 0xA0 is 10100000. Pixels 8 and 9 lie in a second byte
  // that is not set here, so the zeros expected for them rely on the frame starting cleared.
  f->Row(0)[0] = 0xA0;  // pixels 0 and 2 set
  f->SetPalette({0xFF102030u, 0xFFC0D0E0u});
  IWICFormatConverter to8;
  ASSERT_EQ(to8.Initialize(f, GUID_WICPixelFormat8bppIndexed), S_OK);
  const auto idx = CopyAll(to8, GUID_WICPixelFormat8bppIndexed);
  EXPECT_EQ(idx, (std::vector<Byte>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  IWICPalette p;
  ASSERT_EQ(to8.CopyPalette(&p), S_OK);
  EXPECT_EQ(p.Colors(), (std::vector<uint32_t>{0xFF102030u, 0xFFC0D0E0u}));
  IWICFormatConverter toBGR;
  ASSERT_EQ(toBGR.Initialize(f, GUID_WICPixelFormat24bppBGR), S_OK);
  const auto bgr = CopyAll(toBGR, GUID_WICPixelFormat24bppBGR);
  // Palette entries are ARGB while the output is BGR: pixel 0 uses entry 1, 0xFFC0D0E0, so byte 0
  // is blue E0 and byte 2 is red C0. Byte 3 starts pixel 1, which uses entry 0 with blue 30.
  EXPECT_EQ(bgr[0], 0xE0);
  EXPECT_EQ(bgr[2], 0xC0);
  EXPECT_EQ(bgr[3], 0x30);
  EXPECT_EQ(toBGR.CopyPalette(&p), WINCODEC_ERR_PALETTEUNAVAILABLE);
  // Only indexed sources reach indexed targets.
  EXPECT_EQ(to8.Initialize(MakeFrame(2, 2, GUID_WICPixelFormat24bppBGR, [](uint32_t, uint32_t, uint32_t) { return Byte(0); }),
                           GUID_WICPixelFormat8bppIndexed),
            WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT);
  // CMYK: 0 is no ink.
  auto white = MakeFrame(1, 1, GUID_WICPixelFormat24bppBGR, [](uint32_t, uint32_t, uint32_t) { return Byte(255); });
  IWICFormatConverter toCMYK;
  ASSERT_EQ(toCMYK.Initialize(white, GUID_WICPixelFormat32bppCMYK), S_OK);
  EXPECT_EQ(CopyAll(toCMYK, GUID_WICPixelFormat32bppCMYK), (std::vector<Byte>{0, 0, 0, 0}));
}

// A frame whose rows are made on request reads, converts and scales as the same rows stored;
// 16-bit RGB read as 8-bit BGR rounds each sample to the nearest of 255 steps.
TEST(WicFrame, MadeRowsReadAsStoredRows) {
  constexpr uint32_t w = 256, h = 256;  // red takes every 16-bit value once
  // 7919 is odd, so multiplying the 65536 pixel numbers by it and keeping 16 bits only reorders
  // them; that is why red meets each value once.
  auto sample = [](uint32_t X, uint32_t Y, uint32_t C) { return uint16_t((Y * w + X) * (C + 1) * 7919u); };
  auto stored = std::make_shared<IWICBitmapFrameDecode>(w, h, GUID_WICPixelFormat48bppRGB);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        const uint16_t v = sample(x, y, c);
        std::memcpy(stored->Row(y) + 6 * x + 2 * c, &v, 2);
      }
  int made = 0;
  // The row maker captures locals by reference, so this frame must not be read after the test's
  // scope ends.
  auto rows = std::make_shared<IWICBitmapFrameDecode>(w, h, GUID_WICPixelFormat48bppRGB, [&](uint32_t Y, Byte* Out) {
    ++made;
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < 3; ++c) {
        const uint16_t v = sample(x, Y, c);
        std::memcpy(Out + 6 * x + 2 * c, &v, 2);
      }
  });
  EXPECT_EQ(CopyAll(*rows, GUID_WICPixelFormat48bppRGB), CopyAll(*stored, GUID_WICPixelFormat48bppRGB));
  // The count has to be checked here, since the conversions and scaling below read the rows again.
  EXPECT_EQ(made, int(h));
  for (TWICPixelFormat to : {GUID_WICPixelFormat24bppBGR, GUID_WICPixelFormat32bppBGRA, GUID_WICPixelFormat48bppRGB}) {
    IWICFormatConverter a, b;
    ASSERT_EQ(a.Initialize(rows, to), S_OK);
    ASSERT_EQ(b.Initialize(stored, to), S_OK);
    EXPECT_EQ(CopyAll(a, to), CopyAll(b, to)) << to;
  }
  EXPECT_EQ(Scale(rows, 100, 70, WICBitmapInterpolationModeFant), Scale(stored, 100, 70, WICBitmapInterpolationModeFant));
  IWICFormatConverter bgr;
  ASSERT_EQ(bgr.Initialize(rows, GUID_WICPixelFormat24bppBGR), S_OK);
  const auto eight = CopyAll(bgr, GUID_WICPixelFormat24bppBGR);
  // Index 2 - c turns RGB order into BGR. Adding 32767 before dividing rounds to nearest: sample
  // 128 gives 65407 / 65535 = 0, while 129 gives 65662 / 65535 = 1.
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (uint32_t c = 0; c < 3; ++c)
        ASSERT_EQ(eight[(size_t(y) * w + x) * 3 + 2 - c], Byte((sample(x, y, c) * 255u + 32767) / 65535)) << x << "," << y;
}

// A thumbnail left to be made is made on the first request only.
TEST(WicFrame, AThumbnailIsMadeOnItsFirstRequest) {
  IWICBitmapFrameDecode f(4, 4, GUID_WICPixelFormat24bppBGR);
  int made = 0;
  f.SetThumbnailMaker([&] {
    ++made;
    return TWICSource(std::make_shared<IWICBitmapFrameDecode>(2, 2, GUID_WICPixelFormat24bppBGR));
  });
  EXPECT_EQ(made, 0);
  TWICSource t1, t2;
  EXPECT_EQ(f.GetThumbnail(&t1), S_OK);
  EXPECT_EQ(f.GetThumbnail(&t2), S_OK);
  EXPECT_EQ(made, 1);
  // Both requests hand out the same object, not equal copies.
  EXPECT_EQ(t1, t2);
  IWICBitmapFrameDecode none(4, 4, GUID_WICPixelFormat24bppBGR);
  // A maker may find nothing to make; its empty result is reported as a missing thumbnail, not as
  // success with a null source.
  none.SetThumbnailMaker([] { return TWICSource(); });
  EXPECT_EQ(none.GetThumbnail(&t1), WINCODEC_ERR_CODECNOTHUMBNAIL);
}

TEST(WicConverter, RejectsRectanglesOutsideTheImageOrBuffer) {
  auto f = MakeFrame(4, 4, GUID_WICPixelFormat8bppGray, [](uint32_t X, uint32_t, uint32_t) { return Byte(X); });
  Byte buf[16];
  // Starting at column 2 with width 3 it ends at column 5 of a 4-pixel row.
  WICRect outside{2, 2, 3, 1};
  EXPECT_EQ(f->CopyPixels(&outside, 4, 16, buf), E_INVALIDARG);
  // Four rows of 4 bytes need 16, so 15 is one short; the next call has enough bytes in total but
  // a stride shorter than a row.
  EXPECT_EQ(f->CopyPixels(nullptr, 4, 15, buf), E_INVALIDARG);
  EXPECT_EQ(f->CopyPixels(nullptr, 3, 16, buf), E_INVALIDARG);
  WICRect inside{1, 3, 2, 1};
  ASSERT_EQ(f->CopyPixels(&inside, 2, 2, buf), S_OK);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(buf[1], 2);
}

// The four kernels are four different filters: on a ramp they agree on flat ends and differ
// where the kernel shape matters.
TEST(WicScaler, FourKernels) {
  auto ramp = MakeFrame(8, 1, GUID_WICPixelFormat8bppGray, [](uint32_t X, uint32_t, uint32_t) { return Byte(X * 30); });
  // Down by 2: nearest picks the pixel right of the centre, Fant averages the pair.
  EXPECT_EQ(Scale(ramp, 4, 1, WICBitmapInterpolationModeNearestNeighbor), (std::vector<Byte>{30, 90, 150, 210}));
  // Each target centre falls on the border between two source pixels, so linear weighs them
  // equally and matches the average: (0 + 30) / 2 = 15, (60 + 90) / 2 = 75.
  EXPECT_EQ(Scale(ramp, 4, 1, WICBitmapInterpolationModeFant), (std::vector<Byte>{15, 75, 135, 195}));
  EXPECT_EQ(Scale(ramp, 4, 1, WICBitmapInterpolationModeLinear), (std::vector<Byte>{15, 75, 135, 195}));
  // Down by 4: linear interpolates between two neighbours, Fant averages four.
  auto step = MakeFrame(8, 1, GUID_WICPixelFormat8bppGray, [](uint32_t X, uint32_t, uint32_t) {
    return Byte(X == 0 ? 200 : 0);
  });
  // Fant gives 200 / 4 = 50. The first target centre lies between source pixels 1 and 2, both 0,
  // so linear never sees the 200.
  EXPECT_EQ(Scale(step, 2, 1, WICBitmapInterpolationModeFant), (std::vector<Byte>{50, 0}));
  EXPECT_EQ(Scale(step, 2, 1, WICBitmapInterpolationModeLinear), (std::vector<Byte>{0, 0}));
  // Up by 2 on an edge: cubic overshoots where linear does not.
  auto edge = MakeFrame(4, 1, GUID_WICPixelFormat8bppGray, [](uint32_t X, uint32_t, uint32_t) {
    return Byte(X < 2 ? 100 : 200);
  });
  const auto lin = Scale(edge, 8, 1, WICBitmapInterpolationModeLinear);
  const auto cub = Scale(edge, 8, 1, WICBitmapInterpolationModeCubic);
  // Target pixel 3 has its centre a quarter of the way from source pixel 1 to 2: 100 * 0.75 + 200
  // * 0.25 = 125. Pixel 4 mirrors it with 175.
  EXPECT_EQ(lin, (std::vector<Byte>{100, 100, 100, 125, 175, 200, 200, 200}));
  EXPECT_LT(cub[2], 100);
  EXPECT_GT(cub[5], 200);
  EXPECT_NE(lin, cub);
}

TEST(WicScaler, KeepsFormatsAndPalettes) {
  // 16-bit samples scale as 16-bit values.
  auto g16 = MakeFrame(2, 1, GUID_WICPixelFormat16bppGray, [](uint32_t X, uint32_t, uint32_t C) {
    return Byte(X == 0 ? 0 : C == 0 ? 0x00 : 0xFF);
  });
  const auto s16 = Scale(g16, 1, 1, WICBitmapInterpolationModeFant);
  // The second pixel is 0xFF00, low byte first, and half of it is 0x7F80. Scaling the two bytes
  // separately would leave the low byte 0.
  EXPECT_EQ(s16[0] | (s16[1] << 8), 0x7F80);
  // Indexed sources stay indexed with their palette, whatever the mode.
  auto idx = MakeFrame(4, 4, GUID_WICPixelFormat8bppIndexed, [](uint32_t X, uint32_t, uint32_t) { return Byte(X); });
  idx->SetPalette({0xFF000000u, 0xFF111111u, 0xFF222222u, 0xFF333333u});
  IWICBitmapScaler s;
  ASSERT_EQ(s.Initialize(idx, 2, 2, WICBitmapInterpolationModeCubic), S_OK);
  TWICPixelFormat f;
  s.GetPixelFormat(&f);
  EXPECT_EQ(f, GUID_WICPixelFormat8bppIndexed);
  // Indices are picked, never blended, because a mean of two indices names an unrelated colour.
  // Columns 1 and 3 are taken, as nearest neighbour does at half size.
  EXPECT_EQ(CopyAll(s, f), (std::vector<Byte>{1, 3, 1, 3}));
  IWICPalette p;
  ASSERT_EQ(s.CopyPalette(&p), S_OK);
  EXPECT_EQ(p.Colors().size(), 4u);
  EXPECT_EQ(s.Initialize(idx, 0, 2, WICBitmapInterpolationModeCubic), E_INVALIDARG);
}

// The layer keeps no pixel limit of its own: sizes past the library's dimension or pixel limit
// are refused, those inside it taken.
TEST(WicFactory, SizesFollowTheLibraryPixelLimit) {
  auto idx = MakeFrame(2, 2, GUID_WICPixelFormat8bppIndexed, [](uint32_t, uint32_t, uint32_t) { return Byte(0); });
  idx->SetPalette({0xFF000000u, 0xFFFFFFFFu});
  auto factory = WICCreateImagingFactory();
  TWICEncoder enc;
  ASSERT_EQ(factory->CreateEncoder(GUID_ContainerFormatWebp, &enc), S_OK);
  TMemoryStream out;
  ASSERT_EQ(enc->Initialize(&out), S_OK);
  TWICFrameEncode frame;
  std::shared_ptr<IPropertyBag2> bag;
  ASSERT_EQ(enc->CreateNewFrame(&frame, &bag), S_OK);
  ASSERT_EQ(frame->Initialize(bag.get()), S_OK);
  // 16384 x 16384 is 268435456 pixels and is taken; one more column is refused. The fourth case
  // has few pixels and so tests the dimension limit alone.
  const struct {
    uint32_t W, H;
    HRESULT Expected;
  } cases[] = {
      {16384, 16384, S_OK},
      {16385, 16384, E_INVALIDARG},
      {20000, 20000, E_INVALIDARG},
      {uint32_t(kZVMaxImageDimension) + 1, 1, E_INVALIDARG},
      {0, 5, E_INVALIDARG},
  };
  for (const auto& c : cases) {
    IWICBitmapScaler s;
    EXPECT_EQ(s.Initialize(idx, c.W, c.H, WICBitmapInterpolationModeNearestNeighbor), c.Expected)
        << c.W << " x " << c.H;
    EXPECT_EQ(frame->SetSize(c.W, c.H), c.Expected) << c.W << " x " << c.H;
  }
}

TEST(WicFactory, WebPRoundTripAndOptions) {
  auto factory = WICCreateImagingFactory();
  TWICEncoder enc;
  ASSERT_EQ(factory->CreateEncoder(GUID_ContainerFormatWebp, &enc), S_OK);
  TMemoryStream out;
  ASSERT_EQ(enc->Initialize(&out), S_OK);
  TWICFrameEncode frame;
  std::shared_ptr<IPropertyBag2> bag;
  ASSERT_EQ(enc->CreateNewFrame(&frame, &bag), S_OK);
  EXPECT_EQ(bag->Write("Lossless", {TWICOption::okBool, 1}), S_OK);
  // A known option with the wrong value type and an option this codec lacks fail with different
  // codes. Neither refused write may disturb the Lossless value already stored, since the exact
  // pixel comparison below depends on it.
  EXPECT_EQ(bag->Write("Lossless", {TWICOption::okFloat, 1}), E_INVALIDARG);
  EXPECT_EQ(bag->Write("TiffCompressionMethod", {TWICOption::okUInt8, 1}), WINCODEC_ERR_PROPERTYNOTSUPPORTED);
  ASSERT_EQ(frame->Initialize(bag.get()), S_OK);
  ASSERT_EQ(frame->SetSize(5, 3), S_OK);
  TWICPixelFormat f = GUID_WICPixelFormat24bppBGR;
  ASSERT_EQ(frame->SetPixelFormat(&f), S_OK);
  // The largest value is 4 * 40 + 2 * 7 + 2 * 3 = 180, so no byte wraps.
  auto src = MakeFrame(5, 3, GUID_WICPixelFormat24bppBGR, [](uint32_t X, uint32_t Y, uint32_t C) {
    return Byte(X * 40 + Y * 7 + C * 3);
  });
  const auto pixels = CopyAll(*src, GUID_WICPixelFormat24bppBGR);
  ASSERT_EQ(frame->WritePixels(3, 15, 45, pixels.data()), S_OK);
  ASSERT_EQ(frame->Commit(), S_OK);
  ASSERT_EQ(enc->Commit(), S_OK);
  // Writing left the stream at its end; the decoder has to start from the signature.
  out.SetPosition(0);
  TWICDecoder dec;
  ASSERT_EQ(factory->CreateDecoderFromStream(&out, &dec), S_OK);
  TWICComponentInfo info;
  ASSERT_EQ(dec->GetDecoderInfo(&info), S_OK);
  EXPECT_EQ(info.FileExtensions, u".webp");
  uint32_t n = 0;
  ASSERT_EQ(dec->GetFrameCount(&n), S_OK);
  EXPECT_EQ(n, 1u);
  TWICFrame back;
  ASSERT_EQ(dec->GetFrame(0, &back), S_OK);
  TWICPixelFormat bf;
  back->GetPixelFormat(&bf);
  EXPECT_EQ(bf, GUID_WICPixelFormat24bppBGR);
  EXPECT_EQ(CopyAll(*back, bf), pixels);  // lossless
  EXPECT_EQ(dec->GetFrame(1, &back), E_INVALIDARG);
}

TEST(WicFactory, UnknownAndDamagedData) {
  auto factory = WICCreateImagingFactory();
  TWICDecoder dec;
  TMemoryStream junk;
  junk.WriteBuffer("not an image at all", 19);
  junk.SetPosition(0);
  EXPECT_EQ(factory->CreateDecoderFromStream(&junk, &dec), WINCODEC_ERR_COMPONENTNOTFOUND);
  EXPECT_EQ(dec, nullptr);
  // A WebP signature with nothing behind it.
  TMemoryStream cut;
  // The length is passed explicitly because the data contains zero bytes. The header announces 32
  // bytes after the first eight, but only 8 follow. The signature is enough to choose the decoder,
  // so the error is a bad image, not an unknown format.
  cut.WriteBuffer("RIFF\x20\0\0\0WEBPVP8 ", 16);
  cut.SetPosition(0);
  EXPECT_EQ(factory->CreateDecoderFromStream(&cut, &dec), WINCODEC_ERR_BADIMAGE);
  TWICEncoder enc;
  EXPECT_EQ(factory->CreateEncoder(GUID_ContainerFormatGif, &enc), WINCODEC_ERR_COMPONENTNOTFOUND);
}

#if defined(__SANITIZE_ADDRESS__)
// A frame of 2 MiB or more lies where the sanitizer checks its bounds: the byte after its last
// row is poisoned, as after a small frame's.
TEST(WicFrame, LargeAndSmallFramesAreBoundsCheckedUnderTheSanitizer) {
  // At least 4004 bytes a row, 700 rows come to 2802800, above 2 MiB, while 4 rows stay near 16
  // KB.
  for (uint32_t height : {4u, 700u}) {
    IWICBitmapFrameDecode f(1001, height, GUID_WICPixelFormat32bppBGRA);
    const uint64_t size = f.Stride() * height;
    if (height > 4) {
      ASSERT_GE(size, kHugePageSize);
    }
    // These calls only ask the sanitizer about an address and do not read it, so probing one byte
    // past the frame raises no report itself.
    EXPECT_FALSE(__asan_address_is_poisoned(f.Row(height - 1) + f.Stride() - 1)) << height;
    EXPECT_TRUE(__asan_address_is_poisoned(f.Row(height - 1) + f.Stride())) << height;
  }
}
#endif
