// The platform imaging component's reader, writer, content test and scaler, with ImageMagick as
// the independent peer for WebP and HEIF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include "codec_io_support.h"
#include "zvcodecframe.h"
#include "zvmask.h"
#include "radudizproc_resample.h"
#include "zvcameraraw.h"
#include "zvformatdetect.h"
#include "zvbmp.h"
#include "zvpng.h"
#include "zvtiff.h"
#include "zvsettings.h"
#include "zvwic.h"

namespace zvt_wic_test {

namespace {

using codecio::Colour;

// Builds a name under TEST_TMPDIR, or under /tmp/ when that variable is unset. The wic_ prefix
// sets these files apart from those of other tests that share the directory.
std::string TempPath(const std::string& Name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir ? dir : "/tmp/") + "wic_" + Name;
}

// A file that cannot be opened gives an empty vector rather than an error, because the iterator
// starts at its end. A peer tool that wrote nothing therefore shows up as a failed decode in the
// caller.
std::vector<Byte> ReadFileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<Byte>(std::istreambuf_iterator<char>(f), {});
}

// Tests the absolute path that the later commands run, so a convert found elsewhere through PATH
// does not count.
bool HaveMagick() { return std::system("test -x /usr/bin/convert") == 0; }

// Result of one read. Bitmap and Params exist from construction, so a test that needs a special
// setting such as ImageIndex can fill in Params first and call ReadWICStream itself instead of
// going through ReadWic.
struct TWicRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  bool Aborted = false;
};

// Reads Data from a memory stream with fresh parameters. Failure comes back through the abort flag
// and not as an exception, so callers must look at Aborted before they rely on the bitmap.
TWicRead ReadWic(const std::vector<Byte>& Data, TZVFileFormat Type, bool Native = false) {
  TWicRead r;
  r.Params->NativePixelFormat = Native;
  TMemoryStream s;
  s.WriteBuffer(Data.data(), Int64(Data.size()));
  // Writing left the position at the end of the data; the reader has to start at the first byte.
  s.SetPosition(0);
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  // The progress record holds a pointer to this local flag, so the flag has to outlive the call.
  // Its value is copied into the result afterwards.
  pr.Aborting = &abort;
  ReadWICStream(&s, Type, r.Bitmap.get(), false, pr, r.Params.get());
  r.Aborted = abort;
  return r;
}

// Counterpart of ReadWic. Params is taken by reference because the writer also reports through it:
// the tests read WIC_CodecInfo from it after the call. Aborted is overwritten on each call, so one
// variable can serve several writes.
std::vector<Byte> WriteWic(const TZVBitmap& B, TZVFileFormat Type, TIOParams& Params, bool& Aborted) {
  TMemoryStream s;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  WriteWICStream(&s, Type, B, pr, &Params);
  Aborted = abort;
  // The bytes are copied out here because the stream's memory goes away when the function returns.
  const Byte* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

// The decode of a PNG that the peer wrote.
std::unique_ptr<TZVBitmap> ReadPngFile(const std::string& Path) {
  auto b = std::make_unique<TZVBitmap>();
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  // The flag is not handed back, so a PNG that fails to decode is noticed only in the caller's
  // comparison.
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  ReadPNGStream(&f, b.get(), &p, false, pr);
  return b;
}

// Largest difference of a colour channel over all pixels; alpha is not looked at. Different sizes
// give 999, above the 255 a channel can reach, so upper bounds fail. A check for "greater than 0"
// would pass on 999, which is why the tests pair it with an upper bound.
Integer MaxDifference(const TZVBitmap& A, const TZVBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return 999;
  Integer worst = 0;
  for (Integer y = 0; y < A.Height(); ++y)
    for (Integer x = 0; x < A.Width(); ++x) {
      // The byte channels widen to int before the subtraction, so 3 - 10 is -7 and counts as 7
      // instead of wrapping to 249.
      const TRGB a = A.GetPixelAsRGB(x, y), b = B.GetPixelAsRGB(x, y);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  return worst;
}

// A gradient big enough for lossy codecs to keep its shape.
std::unique_ptr<TZVBitmap> Gradient(Integer W, Integer H) {
  // TRGB is stored blue, green, red: blue rises with x, green with y, and red stays at 128.
  // Dividing by W keeps the last column below 255: with W = 64 it is 63 * 255 / 64 = 251. The two
  // different ramps make swapped axes or swapped channels visible.
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x)
      static_cast<TRGB*>(b->Scanline(y))[x] = TRGB{Byte(x * 255 / W), Byte(y * 255 / H), Byte(128)};
  return b;
}

// A frame of a test decoder registered for data starting "ZVWICTEST": Format as asked by the
// fifth byte, with a thumbnail and a 640 x 480 preview.
class TTestDecoder : public IWICBitmapDecoder {
 public:
  explicit TTestDecoder(TWICPixelFormat F) : FFormat(F) {}
  // Indexes 0 to 2 are valid and give equal frames; index 3 is the first one refused, which the
  // failure test relies on.
  HRESULT GetFrameCount(uint32_t* Count) override {
    *Count = 3;
    return S_OK;
  }
  // Builds a new 4 x 2 frame on each call. The widths of the three pictures differ (frame 4,
  // thumbnail 2, preview 640), so a test can tell from the bitmap's width alone which of them was
  // read.
  HRESULT GetFrame(uint32_t Index, TWICFrame* Frame) override {
    if (Index >= 3) return E_INVALIDARG;
    auto f = std::make_shared<IWICBitmapFrameDecode>(4, 2, FFormat);
    // For the 1-bit format 1 / 8 is 0, and the modulo below would divide by zero; the minimum of 1
    // prevents that.
    const uint32_t bytes = std::max<uint32_t>(1, WICBitsPerPixel(FFormat) / 8);
    // Each byte depends on its offset i in the row, the row, and its channel within the pixel.
    // With four bytes a pixel, byte 5 of row 1 is 5 * 16 + 1 + 1 * 3 = 84. The conversion test
    // recomputes such values, so a change of this formula must be repeated there.
    for (uint32_t y = 0; y < 2; ++y)
      for (uint32_t i = 0; i < WICRowBytes(FFormat, 4); ++i) f->Row(y)[i] = Byte(i * 16 + y + (i % bytes) * 3);
    // Palette entries carry alpha in the top byte, then red, green and blue: entry 0 is opaque
    // blue, entry 1 opaque green.
    if (FFormat == GUID_WICPixelFormat1bppIndexed) f->SetPalette({0xFF0000FFu, 0xFF00FF00u});
    if (FFormat == GUID_WICPixelFormat8bppIndexed) {
      // All entries are opaque grey except entry 0, whose top byte 0x40 makes it translucent. One
      // such entry is enough to require an alpha plane in the result.
      std::vector<uint32_t> pal(256, 0xFF808080u);
      pal[0] = 0x40112233u;
      f->SetPalette(pal);
      // Pixel (0, 0) uses the translucent entry. Its neighbour has index 16 from the pattern and
      // so stays opaque.
      f->Row(0)[0] = 0;
    }
    // Fractions above one half tell truncation from rounding: 150.7 must arrive as 150 and 72.9 as
    // 72, where rounding would give 151 and 73.
    f->SetResolution(150.7, 72.9);
    f->SetThumbnail(std::make_shared<IWICBitmapFrameDecode>(2, 1, GUID_WICPixelFormat24bppBGR));
    *Frame = f;
    return S_OK;
  }
  HRESULT GetPreview(TWICSource* Preview) override {
    *Preview = std::make_shared<IWICBitmapFrameDecode>(640, 480, GUID_WICPixelFormat8bppGray);
    return S_OK;
  }

 private:
  TWICPixelFormat FFormat;
};

// Each test that needs the decoder calls this itself, so it also works when run alone.
void RegisterTestDecoder() {
  TWICComponentInfo info;
  info.FriendlyName = u"Test Decoder";
  info.Author = u"tests";
  info.Version = u"1.0";
  // ".xheic" ends in the letters of a real HEIF extension on purpose: a search for a part of the
  // text, instead of a whole entry, would take this decoder for a HEIF one.
  info.FileExtensions = u".zvt,.xheic";
  info.CLSID = u"{TEST}";
  // The matcher asks for at least 10 bytes although the signature has 9, because the factory below
  // reads Data[9].
  WICRegisterDecoder({info, [](const Byte* H, size_t L) { return L >= 10 && std::memcmp(H, "ZVWICTEST", 9) == 0; },
                      [](std::vector<Byte> Data) -> TWICDecoder {
                        // The byte straight after the signature is the pixel format that the
                        // frames will have; it is used without a range check, so test data must
                        // hold a valid enumerator.
                        return std::make_shared<TTestDecoder>(TWICPixelFormat(Data[9]));
                      }});
}

// The smallest input the test decoder accepts: the nine signature letters and the format byte. The
// picture itself comes from TTestDecoder::GetFrame.
std::vector<Byte> TestFile(TWICPixelFormat F) {
  std::vector<Byte> d{'Z', 'V', 'W', 'I', 'C', 'T', 'E', 'S', 'T', Byte(F)};
  return d;
}

}  // namespace

TEST(WicRead, ConversionTable) {
  RegisterTestDecoder();
  // Native goes into NativePixelFormat; Result and Alpha are the bitmap format and the presence of
  // an alpha plane expected after the read.
  struct TCase {
    TWICPixelFormat Source;
    bool Native;
    TZVPixelFormat Result;
    bool Alpha;
  };
  // 1-bit indexed, BGRA and 16-bit grey are tried with both settings of Native, since the result
  // differs between them. The 8-bit indexed source becomes zv24RGB even when native is asked,
  // because its palette has a translucent entry and the alpha moves to a plane of its own.
  const TCase cases[] = {
      {.Source = GUID_WICPixelFormat1bppIndexed, .Native = true, .Result = zv8p, .Alpha = false},
      {.Source = GUID_WICPixelFormat1bppIndexed, .Native = false, .Result = zv24RGB, .Alpha = false},
      {.Source = GUID_WICPixelFormat8bppIndexed, .Native = true, .Result = zv24RGB, .Alpha = true},
      {.Source = GUID_WICPixelFormat32bppBGRA, .Native = false, .Result = zv24RGB, .Alpha = true},
      {.Source = GUID_WICPixelFormat32bppBGRA, .Native = true, .Result = zv32RGBA, .Alpha = true},
      {.Source = GUID_WICPixelFormat32bppRGBA, .Native = false, .Result = zv24RGB, .Alpha = true},
      {.Source = GUID_WICPixelFormat16bppGray, .Native = true, .Result = zv16g, .Alpha = false},
      {.Source = GUID_WICPixelFormat16bppGray, .Native = false, .Result = zv24RGB, .Alpha = false},
      {.Source = GUID_WICPixelFormat48bppRGB, .Native = true, .Result = zvRGB48, .Alpha = false},
      {.Source = GUID_WICPixelFormat32bppCMYK, .Native = true, .Result = zvCMYK, .Alpha = false},
      {.Source = GUID_WICPixelFormatBlackWhite, .Native = false, .Result = zv1g, .Alpha = false},
      {.Source = GUID_WICPixelFormat64bppRGBA, .Native = true, .Result = zv24RGB, .Alpha = false},
  };
  for (const TCase& c : cases) {
    // The last digit of the trace number is the Native flag, the digits before it the source
    // format.
    SCOPED_TRACE(int(c.Source) * 10 + c.Native);
    TWicRead r = ReadWic(TestFile(c.Source), zvfWIC, c.Native);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->PixelFormat(), c.Result);
    EXPECT_EQ(r.Bitmap->HasAlphaChannel(), c.Alpha);
    EXPECT_EQ(r.Bitmap->Width(), 4);
    // The test decoder's fixed properties must come through whatever the pixel format is: size,
    // resolution, frame count and codec name.
    EXPECT_EQ(r.Params->FileWidth, 4);
    EXPECT_EQ(r.Params->DpiX, 150);  // truncated
    EXPECT_EQ(r.Params->DpiY, 72);
    EXPECT_EQ(r.Params->ImageCount, 3);
    EXPECT_EQ(r.Params->WIC_CodecInfo.FriendlyName, u"Test Decoder");
  }
  // The 1-bit palette reaches the zv8p bitmap.
  TWicRead one = ReadWic(TestFile(GUID_WICPixelFormat1bppIndexed), zvfWIC, true);
  // The two entries set by the decoder must be the ones in use, not the 256 a zv8p bitmap has room
  // for.
  EXPECT_EQ(one.Bitmap->GetPaletteUsed(), 2);
  TRGB e;
  one.Bitmap->GetPaletteEntry(1, e);
  EXPECT_EQ(e, (TRGB{0, 0xFF, 0}));
  // CMYK arrives as 255 minus the platform's value.
  TWicRead cmyk = ReadWic(TestFile(GUID_WICPixelFormat32bppCMYK), zvfWIC, true);
  // Byte 5 of row 1 is 84 in the decoder's frame, so the bitmap must hold 255 - 84 = 171.
  EXPECT_EQ(static_cast<const Byte*>(cmyk.Bitmap->constScanLine(1))[5], Byte(255 - (5 * 16 + 1 + 3)));
  // Indexed alpha is the palette entry's top byte; BGRA alpha the fourth byte.
  TWicRead idx = ReadWic(TestFile(GUID_WICPixelFormat8bppIndexed), zvfWIC, true);
  // Pixel (0, 0) has index 0 and so alpha 0x40; pixel (1, 0) has index 16, an opaque entry.
  EXPECT_EQ(idx.Bitmap->GetAlpha(0, 0), 0x40);
  EXPECT_EQ(idx.Bitmap->GetAlpha(1, 0), 0xFF);
  // Full marks an opaque plane; the single translucent pixel has to clear it.
  EXPECT_FALSE(idx.Bitmap->GetAlphaChannel()->Full);
  TWicRead bgra = ReadWic(TestFile(GUID_WICPixelFormat32bppBGRA), zvfWIC, false);
  // Pixel 1 occupies bytes 4 to 7, so its alpha is byte 7 of row 1: 7 * 16 + 1 + 3 * 3 = 122.
  EXPECT_EQ(bgra.Bitmap->GetAlpha(1, 1), Byte(7 * 16 + 1 + 9));
}

TEST(WicRead, ThumbnailPreviewAndFailures) {
  RegisterTestDecoder();
  // One stream, bitmap, parameter set and abort flag serve all reads up to the bad frame index.
  // Each read therefore needs a rewind, and options set for one step must be switched off before
  // the next.
  TWicRead r;
  TMemoryStream s;
  const auto data = TestFile(GUID_WICPixelFormat24bppBGR);
  s.WriteBuffer(data.data(), Int64(data.size()));
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  r.Params->GetThumbnail = true;
  s.SetPosition(0);
  ReadWICStream(&s, zvfWIC, r.Bitmap.get(), false, pr, r.Params.get());
  EXPECT_EQ(r.Bitmap->Width(), 2);
  // The file size reported is still that of the full frame, although the bitmap holds the 2 x 1
  // thumbnail.
  EXPECT_EQ(r.Params->FileWidth, 4);
  // A 640 x 480 preview is below the minimum: the frame is read.
  r.Params->GetThumbnail = false;
  r.Params->RAW_GetEmbeddedPreview = true;
  s.SetPosition(0);
  ReadWICStream(&s, zvfWIC, r.Bitmap.get(), false, pr, r.Params.get());
  EXPECT_EQ(r.Bitmap->Width(), 4);
  const Integer minW = GetGlobalSettings()->PreviewMinWidth;
  // With both minimums at 400 the 640 x 480 preview is large enough, so the same request now
  // returns the preview. These are process-wide settings, which is why they are set back right
  // after the read.
  GetGlobalSettings()->PreviewMinWidth = GetGlobalSettings()->PreviewMinHeight = 400;
  s.SetPosition(0);
  ReadWICStream(&s, zvfWIC, r.Bitmap.get(), false, pr, r.Params.get());
  EXPECT_EQ(r.Bitmap->Width(), 640);
  GetGlobalSettings()->PreviewMinWidth = GetGlobalSettings()->PreviewMinHeight = minW;
  // The flag is shared by the reads so far, so this one check covers the thumbnail, the refused
  // preview and the accepted preview.
  EXPECT_FALSE(abort);
  // A frame past the end is a "WIC Failure": the abort flag, no exception.
  r.Params->RAW_GetEmbeddedPreview = false;
  // Valid indexes are 0 to 2, so 3 makes the decoder return E_INVALIDARG. The preview option is
  // off again, otherwise the read might not ask for a frame.
  r.Params->ImageIndex = 3;
  s.SetPosition(0);
  ReadWICStream(&s, zvfWIC, r.Bitmap.get(), false, pr, r.Params.get());
  EXPECT_TRUE(abort);
  // Data no decoder takes.
  EXPECT_TRUE(ReadWic({1, 2, 3, 4, 5, 6, 7, 8}, zvfWIC).Aborted);
}

TEST(WicRead, ContentTestMatchesWholeExtensions) {
  RegisterTestDecoder();
  TMemoryStream s;
  const auto data = TestFile(GUID_WICPixelFormat24bppBGR);
  s.WriteBuffer(data.data(), Int64(data.size()));
  // Starts away from the beginning to show that the content test puts the position back where the
  // caller had it.
  s.SetPosition(3);
  // The test decoder lists ".xheic": not ".HEIC" as a whole entry.
  EXPECT_FALSE(IsWICFormatStream(&s, zvfHEIF));
  EXPECT_EQ(s.Position(), 3);
  s.SetPosition(0);
  EXPECT_TRUE(IsWICFormatStream(&s, zvfWIC));
  EXPECT_FALSE(IsWICFormatStream(&s, zvfWEBP));
  // General detection must come to the same answer as the direct test above.
  EXPECT_EQ(DetectStreamFormat(&s), zvfWIC);
  EXPECT_TRUE(IsWICAvailable());
  // ZVIsWICAvailable is a function pointer that has to be set before use; the assertion stops the
  // test here rather than let the next line call through null.
  ASSERT_NE(ZVIsWICAvailable, nullptr);
  EXPECT_TRUE(ZVIsWICAvailable());
}

TEST(WicWebP, RoundTripWithOptionsAndAlpha) {
  auto image = Gradient(64, 48);
  TIOParams p;
  p.HDP_Lossless = true;
  p.DpiX = 200;
  bool aborted = false;
  // Lossless output is required for the exact comparison below; the same parameters then return
  // the encoder's name.
  const auto webp = WriteWic(*image, zvfWEBP, p, aborted);
  ASSERT_FALSE(aborted);
  EXPECT_EQ(p.WIC_CodecInfo.FriendlyName, u"WebP Encoder");
  TMemoryStream s;
  s.WriteBuffer(webp.data(), Int64(webp.size()));
  s.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(&s), zvfWEBP);
  TWicRead r = ReadWic(webp, zvfWEBP);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(MaxDifference(*r.Bitmap, *image), 0);
  EXPECT_EQ(r.Params->ImageCount, 1);
  EXPECT_EQ(r.Params->WIC_CodecInfo.FriendlyName, u"WebP Decoder");
  // "Lossless" off and a low "ImageQuality" reach the encoder: the result is not exact.
  p.HDP_Lossless = false;
  p.HDP_ImageQuality = 0.1;
  const auto lossy = WriteWic(*image, zvfWEBP, p, aborted);
  TWicRead l = ReadWic(lossy, zvfWEBP);
  // The two bounds belong together: above 0 shows that the lossy setting was applied, below 40
  // that the picture is still recognisable and has the right size, since a size mismatch would
  // give 999.
  EXPECT_GT(MaxDifference(*l.Bitmap, *image), 0);
  EXPECT_LT(MaxDifference(*l.Bitmap, *image), 40);
  // A paletted image is written from a converted copy; the caller's image stays paletted.
  auto pal = std::make_unique<TZVBitmap>(8, 8, zv8p);
  pal->SetPaletteUsed(2);
  // Three different channel values, so that an exchange of blue and red on the way through the
  // palette conversion would be noticed.
  pal->SetPaletteEntry(1, TRGB{10, 20, 30});
  pal->FillRect(0, 0, 7, 7, 1);
  p.HDP_Lossless = true;
  const auto fromPal = WriteWic(*pal, zvfWEBP, p, aborted);
  EXPECT_FALSE(aborted);
  EXPECT_EQ(pal->PixelFormat(), zv8p);
  EXPECT_EQ(ReadWic(fromPal, zvfWEBP).Bitmap->GetPixelAsRGB(3, 3), (TRGB{10, 20, 30}));
}

TEST(WicWebP, DamagedFilesFailCleanly) {
  auto image = Gradient(32, 32);
  TIOParams p;
  bool aborted = false;
  const auto webp = WriteWic(*image, zvfWEBP, p, aborted);
  // 12 bytes are just the RIFF header, 30 end early in the chunks, and the last cut drops a single
  // byte.
  for (size_t cut : {size_t(12), size_t(30), webp.size() / 2, webp.size() - 1}) {
    std::vector<Byte> part(webp.begin(), webp.begin() + Int64(cut));
    TWicRead r = ReadWic(part, zvfWEBP);
    // Either outcome is accepted, a reported failure or a bitmap of the full width; what must not
    // happen is a crash or a bitmap of another width reported as success.
    EXPECT_TRUE(r.Aborted || r.Bitmap->Width() == 32) << cut;
  }
  // A file type without a container writes nothing and says so.
  const auto none = WriteWic(*image, zvfPCX, p, aborted);
  EXPECT_TRUE(aborted);
  EXPECT_TRUE(none.empty());
}

namespace {
// A WebP animation's header alone: its canvas of Width x Height and no frame.
std::vector<Byte> WebPAnimationHeader(uint32_t Width, uint32_t Height) {
  std::vector<Byte> d;
  // Appends one RIFF chunk: four letters, the body's length as 32 bits with the low byte first,
  // then the body. RIFF pads odd bodies to an even length; this helper does not, so pass it bodies
  // of even length, as the 10 and 6 bytes here are.
  auto put = [&](const char* FourCC, std::vector<Byte> Body) {
    d.insert(d.end(), FourCC, FourCC + 4);
    for (int i = 0; i < 4; ++i) d.push_back(Byte(Body.size() >> (8 * i)));
    d.insert(d.end(), Body.begin(), Body.end());
  };
  // The four zeros hold the place of the RIFF size, which is known only after the chunks are in.
  d = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
  // VP8X starts with the flags (0x02 means animation) and three reserved bytes, then the canvas
  // sides minus one as 24 bits each, low byte first. For 60000 that is 59999 = 0xEA5F, stored as
  // 5F EA 00. A side of 0 would wrap, so both must be at least 1.
  put("VP8X", {0x02, 0, 0, 0, Byte(Width - 1), Byte((Width - 1) >> 8), Byte((Width - 1) >> 16), Byte(Height - 1),
               Byte((Height - 1) >> 8), Byte((Height - 1) >> 16)});
  put("ANIM", {0, 0, 0, 0, 0, 0});
  // The RIFF size leaves out the first 8 bytes. The parts are 12 + 18 + 14 = 44 bytes, so 36 is
  // stored.
  for (int i = 0; i < 4; ++i) d[4 + i] = Byte((d.size() - 8) >> (8 * i));
  return d;
}
}  // namespace

// A read that fails says what was wrong with the data, in the codec library's words or ours (a
// WebP bomb: an animation header claiming a canvas of 3.6 gigapixels).
TEST(WicRead, FailuresSayWhatWasWrong) {
  auto image = Gradient(80, 40);
  TIOParams p;
  p.HDP_Lossless = true;
  bool aborted = false;
  const auto webp = WriteWic(*image, zvfWEBP, p, aborted);
  const auto jxr = WriteWic(*image, zvfHDP, p, aborted);
  std::vector<Byte> damagedWebP = webp;
  // XOR with a non-zero value is certain to change each byte it touches. The length and the
  // headers at the start stay as they were, so the reader must report damage and not a cut file.
  for (size_t i = 40; i < 60 && i < damagedWebP.size(); ++i) damagedWebP[i] ^= 0x5A;
  // A single ftyp box whose length of 24 covers the whole file: it names the heic brand, so the
  // data is recognised as HEIF, but no meta box follows to describe a picture.
  const std::vector<Byte> heifWithoutMeta = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c',
                                             0, 0, 0, 0,  'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
  // Reason is looked for anywhere in the message. Where it is only a prefix such as "HEIF: ", the
  // rest is the library's own wording and is left open.
  struct TCase {
    const char* Name;
    std::vector<Byte> Data;
    TZVFileFormat Type;
    const char* Reason;
  };
  const TCase cases[] = {
      {"WebP bomb", WebPAnimationHeader(60000, 60000), zvfWEBP, "WebP picture 60000 x 60000 exceeds the pixel limit"},
      {"cut WebP", std::vector<Byte>(webp.begin(), webp.begin() + Int64(webp.size() / 2)), zvfWEBP,
       "WebP: the data is cut short"},
      {"damaged WebP", damagedWebP, zvfWEBP, "WebP: the data is damaged"},
      {"HEIF without meta", heifWithoutMeta, zvfHEIF, "HEIF: "},
      {"cut JPEG XR", std::vector<Byte>(jxr.begin(), jxr.begin() + 40), zvfHDP, "JPEG XR: "},
  };
  for (const TCase& c : cases) {
    TWicRead r = ReadWic(c.Data, c.Type);
    // Taken straight after the read and before any check, so that the text belongs to this case
    // and not to another read.
    const std::string why = ZVTakeReason();
    EXPECT_TRUE(r.Aborted) << c.Name;
    EXPECT_NE(why.find(c.Reason), std::string::npos) << c.Name << ": " << why;
  }
}

TEST(WicPeers, ImageMagickWebPAndHeif) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick (imagemagick) is not installed";
  auto image = Gradient(96, 64);
  TIOParams p;
  p.HDP_Lossless = true;
  bool aborted = false;
  // Ours opens in the peer with equal pixels (lossless).
  codecio::Dump(WriteWic(*image, zvfWEBP, p, aborted), TempPath("ours.webp"));
  // The peer's decode comes back as PNG, so the comparison depends on ReadPNGStream but not on the
  // WebP reader being tested.
  ASSERT_EQ(std::system(("/usr/bin/convert " + TempPath("ours.webp") + " " + TempPath("ours.png")).c_str()), 0);
  EXPECT_EQ(MaxDifference(*ReadPngFile(TempPath("ours.png")), *image), 0);
  // The peer's lossless WebP reads here exactly; its HEIF within the codec's tolerance.
  codecio::Dump({}, TempPath("src.png"));
  {
    // The block closes the file before convert opens it; without it the peer could find an
    // unfinished PNG.
    TFileStream f(TempPath("src.png"), fmCreate);
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    TIOParams pp;
    WritePNGStream(&f, *image, &pp, pr);
  }
  ASSERT_EQ(std::system(("/usr/bin/convert " + TempPath("src.png") + " -define webp:lossless=true " +
                         TempPath("theirs.webp"))
                            .c_str()),
            0);
  TWicRead w = ReadWic(ReadFileBytes(TempPath("theirs.webp")), zvfWEBP);
  ASSERT_FALSE(w.Aborted);
  EXPECT_EQ(MaxDifference(*w.Bitmap, *image), 0);
  // Writing HEIC depends on how ImageMagick was built, so a failure here skips the rest. The WebP
  // checks above have already run by then and still count.
  if (std::system(("/usr/bin/convert " + TempPath("src.png") + " -quality 90 " + TempPath("theirs.heic") +
                   " 2>/dev/null")
                      .c_str()) != 0)
    GTEST_SKIP() << "ImageMagick cannot write HEIC here";
  const auto heic = ReadFileBytes(TempPath("theirs.heic"));
  TMemoryStream s;
  s.WriteBuffer(heic.data(), Int64(heic.size()));
  s.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(&s), zvfHEIF);
  TWicRead h = ReadWic(heic, zvfHEIF);
  ASSERT_FALSE(h.Aborted);
  ASSERT_EQ(std::system(("/usr/bin/convert " + TempPath("theirs.heic") + " " + TempPath("theirs_heic.png")).c_str()),
            0);
  // Two decoders of one lossy file may round colours a little differently, hence 3. The bound
  // against the source below is wider because it also includes the loss from encoding at quality
  // 90.
  EXPECT_LE(MaxDifference(*h.Bitmap, *ReadPngFile(TempPath("theirs_heic.png"))), 3);
  EXPECT_LT(MaxDifference(*h.Bitmap, *image), 24);
}

TEST(WicPeers, AnimatedWebPFrameCount) {
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick (imagemagick) is not installed";
  const std::string anim = TempPath("anim.webp");
  // Three single-colour frames, so one pixel is enough to tell which frame was decoded.
  if (std::system(("/usr/bin/convert -size 16x8 xc:red xc:blue xc:lime -loop 0 -define webp:lossless=true " + anim +
                   " 2>/dev/null")
                      .c_str()) != 0)
    GTEST_SKIP() << "ImageMagick cannot write animated WebP here";
  EXPECT_EQ(GetFileFrameCount(anim), 3);
  TWicRead r;
  TFileStream f(anim, fmOpenRead);
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  // The index counts from zero: 1 is the blue frame, between red and lime.
  r.Params->ImageIndex = 1;
  ReadWICStream(&f, zvfWEBP, r.Bitmap.get(), false, pr, r.Params.get());
  ASSERT_FALSE(abort);
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(2, 2), (TRGB{255, 0, 0}));  // blue, stored b, g, r
  EXPECT_EQ(r.Params->ImageCount, 3);
}

// The codecs' own command-line tools as peers: what cwebp, img2webp and heif-enc write reads
// here like dwebp's and heif-convert's decode of it (exact where the tools are lossless).
TEST(WicPeers, WebPAndHeifToolsFilesReadLikeTheToolsDecode) {
  // These tools are looked up through PATH, unlike convert, which is run by its absolute path.
  auto have = [](const char* Tool) { return std::system(("command -v " + std::string(Tool) + " >/dev/null 2>&1").c_str()) == 0; };
  // The file stream ends with the lambda, so the PNG is complete on disk when a tool is started on
  // it.
  auto writePng = [](const TZVBitmap& B, const std::string& Path) {
    TFileStream f(Path, fmCreate);
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    TIOParams pp;
    WritePNGStream(&f, B, &pp, pr);
  };
  // Gives true only for exit status 0; the tool's output is dropped to keep the test log readable.
  auto run = [](const std::string& Cmd) { return std::system((Cmd + " >/dev/null 2>&1").c_str()) == 0; };
  // A set of tools counts only when it is complete, since encoder and decoder are used together.
  // The test is skipped only if both sets are unusable; otherwise the available half runs.
  const bool webp = have("cwebp") && have("dwebp") && have("img2webp"), heif = have("heif-enc") && have("heif-convert");
  if (!webp && !heif) GTEST_SKIP() << "neither webp (cwebp, dwebp, img2webp) nor libheif-examples (heif-enc, heif-convert) is installed";
  auto image = Gradient(96, 64);
  const std::string src = TempPath("tools-src.png");
  writePng(*image, src);
  if (webp) {
    ASSERT_TRUE(run("cwebp -lossless " + src + " -o " + TempPath("tools-l.webp")));
    TWicRead l = ReadWic(ReadFileBytes(TempPath("tools-l.webp")), zvfWEBP);
    ASSERT_FALSE(l.Aborted);
    EXPECT_EQ(MaxDifference(*l.Bitmap, *image), 0);
    ASSERT_TRUE(run("cwebp -q 75 " + src + " -o " + TempPath("tools-q.webp")));
    ASSERT_TRUE(run("dwebp " + TempPath("tools-q.webp") + " -o " + TempPath("tools-q.png")));
    TWicRead q = ReadWic(ReadFileBytes(TempPath("tools-q.webp")), zvfWEBP);
    ASSERT_FALSE(q.Aborted);
    // Measured against dwebp's decode and not against the source, so the loss from quality 75
    // plays no part and a difference of 1 is enough.
    EXPECT_LE(MaxDifference(*q.Bitmap, *ReadPngFile(TempPath("tools-q.png"))), 1);
    // An animation of two lossless frames: the second frame as it went in.
    auto second = Gradient(96, 64);
    // The second frame differs from the first only inside the rectangle x 10 to 39, y 10 to 29. An
    // encoder may store just that changed area, and the reader then has to lay it over the first
    // frame to get the whole picture.
    for (Integer y = 10; y < 30; ++y)
      for (Integer x = 10; x < 40; ++x) static_cast<TRGB*>(second->Scanline(y))[x] = TRGB{255, 0, 0};
    writePng(*second, TempPath("tools-f2.png"));
    ASSERT_TRUE(run("img2webp -lossless " + src + " " + TempPath("tools-f2.png") + " -o " + TempPath("tools-anim.webp")));
    EXPECT_EQ(GetFileFrameCount(TempPath("tools-anim.webp")), 2);
    TWicRead a;
    a.Params->ImageIndex = 1;
    TFileStream f(TempPath("tools-anim.webp"), fmOpenRead);
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    ReadWICStream(&f, zvfWEBP, a.Bitmap.get(), false, pr, a.Params.get());
    ASSERT_FALSE(abort);
    EXPECT_EQ(MaxDifference(*a.Bitmap, *second), 0);
    // Cut short, the animation fails with libwebp's reason.
    const auto anim = ReadFileBytes(TempPath("tools-anim.webp"));
    // Losing 20 bytes at the end damages the last frame's data, and the read must fail as a whole
    // even though ImageIndex is left at its default.
    EXPECT_TRUE(ReadWic(std::vector<Byte>(anim.begin(), anim.end() - 20), zvfWEBP).Aborted);
    const std::string why = ZVTakeReason();
    // rfind with start 0 can match only at the beginning, so this demands that the message starts
    // with the prefix.
    EXPECT_EQ(why.rfind("WebP: ", 0), 0u) << why;
  }
  if (heif) {
    // HEIC (HEVC) and AVIF (AV1), each beside heif-convert's decode of the same file.
    for (const char* kind : {"heic", "avif"}) {
      const std::string file = TempPath(std::string("tools.") + kind), back = TempPath(std::string("tools-") + kind + ".png");
      // -A selects AV1 and is passed for the kind that starts with 'a'. A failure is tolerated for
      // AVIF alone; for HEIC it fails the test. Both cases go on to the next kind, because there
      // is no file to compare.
      if (!run(std::string("heif-enc -q 90 ") + (kind[0] == 'a' ? "-A " : "") + src + " -o " + file)) {
        // Debian 12's heif-enc aborts in libaom's AV1 encoder on an assertion: no AVIF peer file.
        if (kind[0] == 'a') std::printf("heif-enc cannot write AVIF here: AVIF not compared\n");
        else ADD_FAILURE() << "heif-enc could not write " << kind;
        continue;
      }
      ASSERT_TRUE(run("heif-convert " + file + " " + back)) << kind;
      const auto bytes = ReadFileBytes(file);
      TMemoryStream s;
      s.WriteBuffer(bytes.data(), Int64(bytes.size()));
      s.SetPosition(0);
      // AVIF shares the HEIF container, so both kinds must be detected as zvfHEIF.
      EXPECT_EQ(DetectStreamFormat(&s), zvfHEIF) << kind;
      TWicRead h = ReadWic(bytes, zvfHEIF);
      ASSERT_FALSE(h.Aborted) << kind;
      EXPECT_LE(MaxDifference(*h.Bitmap, *ReadPngFile(back)), 1) << kind;
      EXPECT_LT(MaxDifference(*h.Bitmap, *image), 24) << kind;
      // Cut short, it fails with libheif's reason.
      for (size_t keep : {bytes.size() / 2, bytes.size() - 8}) {
        EXPECT_TRUE(ReadWic(std::vector<Byte>(bytes.begin(), bytes.begin() + Int64(keep)), zvfHEIF).Aborted) << keep;
        const std::string why = ZVTakeReason();
        EXPECT_EQ(why.rfind("HEIF: ", 0), 0u) << keep << ": " << why;
      }
    }
  }
}

// The library's own readers behind the component: each frame in the format the file holds.
TEST(WicRead, LibraryCodecsBehindTheComponentKeepTheFilesFormats) {
  // Goes to the decoder directly, without ReadWICStream, so that the frame's own pixel format can
  // be seen before a conversion. Returns the number of frames, or 0 when no decoder takes the
  // data. Stream and decoder are gone after the return, so the frame must hold its pixels itself.
  auto decode = [](const std::vector<Byte>& Data, TWICFrame& Frame, TWICComponentInfo& Info, uint32_t Index = 0) {
    TMemoryStream s;
    s.WriteBuffer(Data.data(), Int64(Data.size()));
    s.SetPosition(0);
    TWICDecoder d;
    if (Failed(WICCreateImagingFactory()->CreateDecoderFromStream(&s, &d)) || !d) return uint32_t(0);
    uint32_t n = 0;
    d->GetFrameCount(&n);
    d->GetDecoderInfo(&Info);
    // A frame that cannot be had leaves a null pointer, which the callers' ASSERT_TRUE catches
    // before they read from it.
    if (Failed(d->GetFrame(Index, &Frame))) Frame.reset();
    return n;
  };
  // Calls the codec's own writer from its table entry. Its abort flag is not checked here; a
  // failed write shows up as a frame count other than the expected one.
  auto encode = [](const TZVCodecEntry& Codec, const TZVBitmap& B) {
    TMemoryStream s;
    TIOParams p;
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    Codec.WriteProc(&s, B, &p, pr);
    const Byte* d = static_cast<const Byte*>(s.Memory());
    return std::vector<Byte>(d, d + s.Size());
  };
  auto image = Gradient(24, 16);
  // Files of our writers: the BMP as a bitmap file, the TIFF past the camera RAW decoder.
  for (const TZVCodecEntry* codec : {&kBMPCodec, &kTIFFCodec}) {
    TWICFrame f;
    TWICComponentInfo info;
    ASSERT_EQ(decode(encode(*codec, *image), f, info), 1u);
    ASSERT_TRUE(f);
    EXPECT_EQ(info.Container, codec == &kBMPCodec ? GUID_ContainerFormatBmp : GUID_ContainerFormatTiff);
    TWICPixelFormat pf;
    f->GetPixelFormat(&pf);
    EXPECT_EQ(int(pf), int(GUID_WICPixelFormat24bppBGR));
    // Pixel (5, 9) lies off the diagonal, so exchanged axes show: its blue is 5 * 255 / 24 = 53
    // and its green 9 * 255 / 16 = 143, while pixel (9, 5) has 95 and 79.
    const Byte* px = f->Row(9) + 5 * 3;
    EXPECT_EQ((TRGB{px[0], px[1], px[2]}), image->GetPixelAsRGB(5, 9));
  }
  // Through the reader as the fast loading of PNG asks for it.
  TWicRead r = ReadWic(encode(kPNGCodec, *image), zvfPNG);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(MaxDifference(*r.Bitmap, *image), 0);
  EXPECT_EQ(r.Params->WIC_CodecInfo.FriendlyName, u"PNG Decoder");

  // The skip comes after the checks that need only the library's own writers, so those run on a
  // machine without ImageMagick too.
  if (!HaveMagick()) GTEST_SKIP() << "ImageMagick (imagemagick) is not installed: no grey, RGBA, 1-bit or GIF files";
  // Grey and RGBA PNG files in their own formats, the pixels as the library reads them.
  struct TCase {
    const char* Args;
    TWICPixelFormat Want;
  } cases[] = {
      {"-size 24x16 gradient:black-white -define png:color-type=0 -depth 8", GUID_WICPixelFormat8bppGray},
      {"-size 24x16 gradient:red-blue -alpha set -channel A -evaluate set 20% +channel -define png:color-type=6 -depth 8",
       GUID_WICPixelFormat32bppBGRA},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args);
    const std::string path = TempPath("own-case.png");
    ASSERT_EQ(std::system(("/usr/bin/convert " + std::string(c.Args) + " PNG:" + path).c_str()), 0);
    TWICFrame f;
    TWICComponentInfo info;
    ASSERT_EQ(decode(ReadFileBytes(path), f, info), 1u);
    ASSERT_TRUE(f);
    TWICPixelFormat pf;
    f->GetPixelFormat(&pf);
    EXPECT_EQ(int(pf), int(c.Want));
    auto ours = ReadPngFile(path);
    // 1 for grey and 4 for BGRA; the whole-byte step is valid because neither case has pixels
    // smaller than a byte.
    const uint32_t bytes = WICBitsPerPixel(pf) / 8;
    const Byte* px = f->Row(9) + 5 * bytes;
    const TRGB want = ours->GetPixelAsRGB(5, 9);
    if (c.Want == GUID_WICPixelFormat8bppGray) {
      EXPECT_EQ(px[0], want.r);
    } else {
      EXPECT_EQ((TRGB{px[0], px[1], px[2]}), want);
      ASSERT_TRUE(ours->HasAlphaChannel());
      EXPECT_EQ(px[3], static_cast<const Byte*>(ours->GetAlphaChannel()->constScanLine(9))[5]);
      // The command set alpha to 20 percent, and 0.2 * 255 = 51; the check guards against both
      // readers agreeing on a wrong value.
      EXPECT_NEAR(px[3], 51, 1);
    }
  }

  // A GIF of three frames: the second, paletted; a 1-bit palette PNG: 1bppIndexed.
  ASSERT_EQ(std::system(("/usr/bin/convert -size 8x4 xc:red xc:blue xc:lime " + TempPath("own.gif")).c_str()), 0);
  TWICFrame g;
  TWICComponentInfo info;
  // Asks for the frame at index 1, the blue one, while the return value still counts all three.
  EXPECT_EQ(decode(ReadFileBytes(TempPath("own.gif")), g, info, 1), 3u);
  EXPECT_EQ(info.FriendlyName, u"GIF Decoder");
  ASSERT_TRUE(g);
  TWICPixelFormat pf;
  g->GetPixelFormat(&pf);
  // Each frame is one colour of a two-entry table: indexes of one bit.
  EXPECT_EQ(int(pf), int(GUID_WICPixelFormat1bppIndexed));
  TZVBitmap blue;
  ConvertWICSourceToBitmap(WICCreateImagingFactory().get(), g, &blue, false);
  // The frame holds only one-bit indexes, so the right colour proves that the palette belonging to
  // this frame was applied.
  EXPECT_EQ(blue.GetPixelAsRGB(3, 2), (TRGB{255, 0, 0}));
  ASSERT_EQ(std::system(("/usr/bin/convert -size 16x2 xc:white -fill black -draw 'point 3,1' -type Palette "
                         "-define png:bit-depth=1 -define png:color-type=3 " + TempPath("own1.png"))
                            .c_str()),
            0);
  TWICFrame one;
  decode(ReadFileBytes(TempPath("own1.png")), one, info);
  ASSERT_TRUE(one);
  one->GetPixelFormat(&pf);
  EXPECT_EQ(int(pf), int(GUID_WICPixelFormat1bppIndexed));
  TZVBitmap back;
  ConvertWICSourceToBitmap(WICCreateImagingFactory().get(), one, &back, false);
  // Pixels 3 and 4 are mirror images within their byte. If the bits were taken in the reverse
  // order, the black point would move from 3 to 4, so the two checks together fix the bit order as
  // well as the palette order.
  EXPECT_EQ(back.GetPixelAsRGB(3, 1), (TRGB{0, 0, 0}));
  EXPECT_EQ(back.GetPixelAsRGB(4, 1), (TRGB{255, 255, 255}));
}

TEST(WicScale, ResampleBitmap) {
  // zv24RGB with an alpha plane: colours scaled, no alpha from the scaler.
  auto src = Gradient(40, 20);
  // Called for its effect: it gives the picture an alpha plane, which is then passed to the scaler
  // separately.
  src->GetAlphaChannel();
  TZVBitmap dest(10, 5, zv24RGB);
  std::vector<Integer> seen;
  WICResampleBitmap(src.get(), &dest, src->GetAlphaChannel(), nullptr,
                    [&](TObject*, Integer P) { seen.push_back(P); }, rfWICFant);
  EXPECT_EQ(dest.PixelFormat(), zv24RGB);
  EXPECT_EQ(dest.Width(), 10);
  EXPECT_NEAR(dest.GetPixelAsRGB(0, 0).b, 9, 1);  // the mean of 0, 6, 12 and 19
  // Progress is to be reported only when the value changes, so no two neighbouring calls may carry
  // the same number.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);
  // The four filters give four different results on a curved picture (linear and cubic
  // interpolation agree on planes).
  auto detail = std::make_unique<TZVBitmap>(30, 20, zv24RGB);
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 30; ++x)
      static_cast<TRGB*>(detail->Scanline(y))[x] = TRGB{Byte((x * x * 7) % 256), Byte((x * y * 13) % 256), Byte(y * y * 9 % 256)};
  std::vector<std::vector<Byte>> results;
  for (TResampleFilter f : {rfWICNearestNeighbor, rfWICLinear, rfWICCubic, rfWICFant}) {
    TZVBitmap d(7, 5, zv24RGB);
    _ResampleEx(detail.get(), &d, nullptr, f, nullptr, nullptr, nullptr);
    std::vector<Byte> all;
    for (Integer y = 0; y < 5; ++y) {
      const Byte* row = static_cast<const Byte*>(d.constScanLine(y));
      // 21 is 7 pixels of 3 bytes; bytes that may pad the row are left out, as they could differ
      // without meaning.
      all.insert(all.end(), row, row + 21);
    }
    results.push_back(all);
  }
  // Compares each of the six pairs once; a filter wrongly mapped to another one would give two
  // equal results.
  for (size_t i = 0; i < results.size(); ++i)
    for (size_t j = i + 1; j < results.size(); ++j) EXPECT_NE(results[i], results[j]) << i << " " << j;
  // zv8p stays paletted with its palette; CMYK keeps its ink sense.
  TZVBitmap pal(6, 6, zv8p);
  pal.SetPaletteUsed(3);
  pal.SetPaletteEntry(2, TRGB{1, 2, 3});
  // All pixels have the same index, so the result is the same colour whichever way indexes are
  // scaled; what is checked is that format, palette size and entries survive.
  pal.FillRect(0, 0, 5, 5, 2);
  TZVBitmap pd(3, 3, zv8p);
  WICResampleBitmap(&pal, &pd, nullptr, nullptr, nullptr, rfWICCubic);
  EXPECT_EQ(pd.PixelFormat(), zv8p);
  EXPECT_EQ(pd.GetPaletteUsed(), 3);
  EXPECT_EQ(pd.GetPixelAsRGB(1, 1), (TRGB{1, 2, 3}));
  TZVBitmap cmyk(4, 4, zvCMYK);
  // 16 bytes are one row of 4 pixels with 4 inks. An even 200 stays 200 under interpolation, while
  // a lost or doubled inversion would give 55.
  for (Integer y = 0; y < 4; ++y) std::memset(cmyk.Scanline(y), 200, 16);
  TZVBitmap cd(2, 2, zvCMYK);
  WICResampleBitmap(&cmyk, &cd, nullptr, nullptr, nullptr, rfWICLinear);
  EXPECT_EQ(static_cast<const Byte*>(cd.constScanLine(1))[5], 200);
  // A format without a platform counterpart leaves Dest as prepared.
  TZVBitmap f32(4, 4, zv32f), fd(2, 2, zv24RGB);
  fd.FillRect(0, 0, 1, 1, 0x123456);
  // The value is read back from the bitmap instead of being written out, so the check does not
  // depend on the byte order of the fill colour.
  const TRGB before = fd.GetPixelAsRGB(0, 0);
  WICResampleBitmap(&f32, &fd, nullptr, nullptr, nullptr, rfWICLinear);
  EXPECT_EQ(fd.GetPixelAsRGB(0, 0), before);
}

TEST(CameraRaw, EngineArgumentsAndMissingAddOn) {
  TIOParams p;
  // Default parameters give the shortest list: the two par entries frame whatever options there
  // are, and the second argument alone decides about "-i".
  EXPECT_EQ(BuildRAWEngineArguments(p, true), (std::vector<std::string>{"par.000", "-i", "par.111"}));
  p.NativePixelFormat = p.RAW_HalfSize = p.RAW_UseAutoWB = p.RAW_UseCameraWB = p.RAW_FourColorRGB = true;
  p.RAW_Bright = 1.5;
  p.RAW_Gamma = 2.4;
  p.RAW_BlueScale = 0.75;
  p.RAW_OutputColorSpace = 4;
  p.RAW_Multiplier = {1, 2.5, 1, 0};
  p.RAW_ExtraParams = "-e  -v";  // two spaces: an empty argument between
  // The order is part of the check, as the vectors are compared whole. Numbers appear without
  // trailing zeros ("1", not "1.0"), and the extra parameters come last before the closing
  // par.111.
  const std::vector<std::string> want = {"par.000", "-6", "-h", "-q", "0", "-a", "-w", "-b", "1.5", "-g", "2.4",
                                         "4.5", "-C", "1", "0.75", "-f", "-o", "4", "-r", "1", "2.5", "1", "0",
                                         "-t", "0", "-e", "", "-v", "par.111"};
  EXPECT_EQ(BuildRAWEngineArguments(p, false), want);
  // Engine 0 resolves to 2 without the add-on; engines 1 and 3 raise with the version text.
  EXPECT_EQ(GetGlobalSettings()->GetCameraRawEngine(), 2);
  const Byte saved = GetGlobalSettings()->CameraRawEngine;
  GetGlobalSettings()->CameraRawEngine = 3;
  TMemoryStream s;
  // Caught by hand because the message matters as well as the type; the failure line after the
  // call is reached only if nothing was thrown.
  try {
    IsCameraRawStream(&s);
    ADD_FAILURE() << "no exception";
  } catch (const EZVRAWException& e) {
    EXPECT_NE(std::string(e.what()).find("(Version expected: 5.1.1.0)"), std::string::npos);
  }
  // Put back on both paths, with the expected exception or without one, since the setting is
  // shared by the whole process and the read below depends on it.
  GetGlobalSettings()->CameraRawEngine = saved;
  // Engine 2 reads through the platform component, which has no RAW decoder here.
  TWicRead r = ReadWic({'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0}, zvfRAW);
  // The ten bytes are a little-endian TIFF header pointing to offset 8, where a directory of zero
  // entries stands: a plausible start for a RAW file but with no picture in it.
  EXPECT_TRUE(r.Aborted);
}

namespace {

// Looks for the decoder alone and takes JxrEncApp as present with it, since both come with
// libjxr-tools.
bool WicJxr_HavePeer() { return std::system("command -v JxrDecApp >/dev/null 2>&1") == 0; }

// Every byte of two bitmaps of one format.
bool WicJxr_SameRows(const TZVBitmap& A, const TZVBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  // Bytes that hold pixels, rounded up: 37 pixels of 24 bits are 888 bits or 111 bytes. Padding
  // after them is not compared, since its content is not part of the picture.
  const Int64 row = (Int64(A.Width()) * A.BitCount() + 7) / 8;
  for (Integer y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.constScanLine(y), B.constScanLine(y), size_t(row)) != 0) return false;
  return true;
}

}  // namespace

TEST(WicJpegXR, LosslessRoundTripInEveryWrittenFormat) {
  // Sizes that are not whole macroblocks, in each format the writer hands over.
  for (TZVPixelFormat f : {zv24RGB, zv8g, zv16g, zvRGB48, zvCMYK}) {
    TZVBitmap image(37, 23, f);
    for (Integer y = 0; y < 23; ++y) {
      Byte* row = static_cast<Byte*>(image.Scanline(y));
      // Fills raw bytes rather than colours, so both halves of 16-bit samples vary. The i >> 3
      // term breaks the regular ramp and gives the codec something less even to keep.
      for (Int64 i = 0; i < (Int64(37) * image.BitCount() + 7) / 8; ++i) row[i] = Byte(i * 7 + y * 13 + (i >> 3));
    }
    TIOParams p;
    p.HDP_Lossless = true;
    // Two different resolutions, so that exchanged axes would be noticed.
    p.DpiX = 300, p.DpiY = 150;
    bool aborted = false;
    const auto jxr = WriteWic(image, zvfHDP, p, aborted);
    ASSERT_FALSE(aborted) << f;
    EXPECT_EQ(p.WIC_CodecInfo.FriendlyName, u"WMP Encoder");
    TMemoryStream s;
    s.WriteBuffer(jxr.data(), Int64(jxr.size()));
    s.SetPosition(0);
    EXPECT_EQ(DetectStreamFormat(&s), zvfHDP) << f;
    s.SetPosition(0);
    EXPECT_TRUE(IsWICFormatStream(&s, zvfHDP)) << f;
    // Native reading is needed here: the comparison below asks for the same pixel format and equal
    // bytes, which a conversion to zv24RGB could not give.
    TWicRead r = ReadWic(jxr, zvfHDP, true);
    ASSERT_FALSE(r.Aborted) << f;
    EXPECT_TRUE(WicJxr_SameRows(*r.Bitmap, image)) << f;
    EXPECT_EQ(r.Params->DpiX, 300);
    EXPECT_EQ(r.Params->DpiY, 150);
    EXPECT_EQ(r.Params->ImageCount, 1);
    EXPECT_EQ(r.Params->WIC_CodecInfo.FriendlyName, u"WMP Decoder");
  }
}

TEST(WicJpegXR, QualityAndMetadataReachTheFile) {
  auto image = Gradient(96, 64);
  TIOParams p;
  p.HDP_ImageQuality = 0.2;
  p.EXIF_Make = "Ombrix maker";
  // The blanks around the name are deliberate: the reader is expected to give the camera name
  // without them.
  p.EXIF_Model = " Model 29 ";
  bool aborted = false;
  const auto lossy = WriteWic(*image, zvfHDP, p, aborted);
  ASSERT_FALSE(aborted);
  p.HDP_ImageQuality = 0.95;
  const auto fine = WriteWic(*image, zvfHDP, p, aborted);
  ASSERT_FALSE(aborted);
  // Only the quality changed between the two writes, so the size difference shows that the setting
  // reached the encoder.
  EXPECT_LT(lossy.size(), fine.size());
  // The tags injected after the encoder wrote the file leave it decodable.
  TWicRead r = ReadWic(lossy, zvfHDP);
  ASSERT_FALSE(r.Aborted);
  EXPECT_GT(MaxDifference(*r.Bitmap, *image), 0);
  EXPECT_LT(MaxDifference(*r.Bitmap, *image), 64) << "quality 0.2";
  EXPECT_EQ(r.Params->EXIF_Make, "Ombrix maker");
  EXPECT_EQ(r.Params->RAW_Camera, "Model 29");
  EXPECT_LE(MaxDifference(*ReadWic(fine, zvfHDP).Bitmap, *image), 8);
}

TEST(WicJpegXR, DamagedFilesFailCleanly) {
  auto image = Gradient(80, 40);
  TIOParams p;
  p.HDP_Lossless = true;
  bool aborted = false;
  const auto jxr = WriteWic(*image, zvfHDP, p, aborted);
  ASSERT_FALSE(aborted);
  // Cuts and overwritten bytes in the container and the code stream: the codec itself would
  // stop the program on many of these, the reader only reports a failed read.
  std::vector<std::vector<Byte>> cases;
  // The cuts fall at 8 bytes, at 40 bytes, in the middle, and 3 bytes before the end.
  for (size_t cut : {size_t(8), size_t(40), jxr.size() / 2, jxr.size() - 3}) cases.emplace_back(jxr.begin(), jxr.begin() + Int64(cut));
  // A fixed seed with a simple generator repeats the same damage on each run, so a failing case
  // number can be reproduced. The unsigned multiplication is meant to wrap.
  uint32_t seed = 12345;
  for (int i = 0; i < 24; ++i) {
    std::vector<Byte> c = jxr;
    for (int k = 0; k < 3; ++k) {
      seed = seed * 1103515245u + 12345u;
      // The position comes from the bits above the lowest eight, the new value from the top eight.
      // Two hits on one place or an unchanged byte are possible and do no harm, as the check below
      // also accepts a normal read.
      c[(seed >> 8) % c.size()] = Byte(seed >> 24);
    }
    cases.push_back(std::move(c));
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    TWicRead r = ReadWic(cases[i], zvfHDP);
    // Overwritten bytes may still decode, so the pixels are not judged; a read that claims success
    // must only have the original size.
    EXPECT_TRUE(r.Aborted || (r.Bitmap->Width() == 80 && r.Bitmap->Height() == 40)) << i;
  }
}

namespace {
// The cast to Byte wraps large sums: the last pixel (36, 22) gives 216 + 66 = 282, stored as 26.
// Writers and checkers of the plane use this one function, so they agree on the wrap.
Byte AlphaAt(Integer X, Integer Y) { return Byte(X * 6 + Y * 3); }

std::unique_ptr<TZVBitmap> GradientWithAlpha() {
  auto image = Gradient(37, 23);
  // The plane belongs to the image, so this pointer is good only as long as the image lives.
  TZVBitmap* alpha = image->GetAlphaChannel();
  for (Integer y = 0; y < 23; ++y)
    for (Integer x = 0; x < 37; ++x) static_cast<Byte*>(alpha->Scanline(y))[x] = AlphaAt(x, y);
  // The rows were written directly, so the flag for an opaque plane is set by hand to match their
  // content.
  alpha->Full = false;
  return image;
}

// Pixels whose alpha differs from AlphaAt (all of them when the picture has no alpha plane).
Integer WrongAlpha(const TZVBitmap& B) {
  // Uses the getter that may return null. A picture without a plane then counts as fully wrong,
  // which keeps a lost alpha channel from passing as 0.
  const TZVBitmap* plane = B.GetAlphaChannelOrNil();
  if (!plane) return B.Width() * B.Height();
  Integer wrong = 0;
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x) wrong += static_cast<const Byte*>(plane->constScanLine(y))[x] != AlphaAt(x, y);
  return wrong;
}
}  // namespace

// DDS and JPEG XR hold alpha: a picture's alpha plane is written and reads back (JPEG XR lossless).
TEST(WicWrite, AlphaReachesDdsAndJpegXR) {
  for (TZVFileFormat type : {zvfDDS, zvfHDP}) {
    SCOPED_TRACE(type);
    auto image = GradientWithAlpha();
    TIOParams p;
    p.HDP_Lossless = true;
    bool aborted = false;
    const auto file = WriteWic(*image, type, p, aborted);
    ASSERT_FALSE(aborted);
    // Read with the native option off, so both containers arrive as colour plus a separate alpha
    // plane and can go through the same checks.
    TWicRead r = ReadWic(file, type);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(MaxDifference(*r.Bitmap, *image), 0);
    EXPECT_EQ(WrongAlpha(*r.Bitmap), 0);
  }
}

// Grey, 16-bit grey and 48-bit colour pictures with alpha keep their alpha in both containers
// (the colour as the 8-bit view of it: DDS holds 8-bit samples, and JPEG XR with alpha is
// written as 8-bit blue, green, red, alpha).
TEST(WicWrite, AlphaOfGreyAndDeepPicturesReachesDdsAndJpegXR) {
  for (TZVPixelFormat f : {zv1g, zv8g, zv16g, zvRGB48}) {
    TZVBitmap image(37, 23, f);
    for (Integer y = 0; y < 23; ++y) {
      Byte* row = static_cast<Byte*>(image.Scanline(y));
      // For zv1g the length rounds up to 5 bytes for 37 bits; the spare bits are filled too,
      // without any effect on the pixels compared.
      for (Int64 i = 0; i < (Int64(37) * image.BitCount() + 7) / 8; ++i) row[i] = Byte(i * 7 + y * 13 + (i >> 3));
    }
    TZVBitmap* plane = image.GetAlphaChannel();
    for (Integer y = 0; y < 23; ++y)
      for (Integer x = 0; x < 37; ++x) static_cast<Byte*>(plane->Scanline(y))[x] = AlphaAt(x, y);
    plane->Full = false;
    for (TZVFileFormat type : {zvfDDS, zvfHDP}) {
      SCOPED_TRACE(std::to_string(f) + " to " + std::to_string(type));
      TIOParams p;
      p.HDP_Lossless = true;
      bool aborted = false;
      const auto file = WriteWic(image, type, p, aborted);
      ASSERT_FALSE(aborted);
      TWicRead r = ReadWic(file, type);
      ASSERT_FALSE(r.Aborted);
      EXPECT_EQ(WrongAlpha(*r.Bitmap), 0);
      // 8-bit sources must be exact. For 16-bit samples the reduction to 8 bits in the writer and
      // in GetPixelAsRGB may round differently, so 1 is allowed.
      EXPECT_LE(MaxDifference(*r.Bitmap, image), f == zv16g || f == zvRGB48 ? 1 : 0);
    }
  }
}

TEST(WicPeers, JpegXRWithJxrTools) {
  if (!WicJxr_HavePeer()) GTEST_SKIP() << "JxrDecApp/JxrEncApp (libjxr-tools) are not installed: no independent JPEG XR peer";
  auto image = Gradient(64, 48);
  TIOParams p;
  p.HDP_Lossless = true;
  bool aborted = false;
  const auto jxr = WriteWic(*image, zvfHDP, p, aborted);
  ASSERT_FALSE(aborted);
  const std::string ours = TempPath("ours.jxr"), decoded = TempPath("peer.bmp"), theirs = TempPath("theirs.jxr");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // tool opens it.
  std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(jxr.data()), std::streamsize(jxr.size()));
  ASSERT_EQ(std::system(("JxrDecApp -i '" + ours + "' -o '" + decoded + "' >/dev/null 2>&1").c_str()), 0);
  // The peer encodes its own decode of our file. One comparison at the end of the chain thus
  // covers our writer, both tools and our reader; a loss at any step would show.
  ASSERT_EQ(std::system(("JxrEncApp -i '" + decoded + "' -o '" + theirs + "' -q 1 >/dev/null 2>&1").c_str()), 0);
  TWicRead r = ReadWic(ReadFileBytes(theirs), zvfHDP);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(MaxDifference(*r.Bitmap, *image), 0);
  // With alpha: the tools read ours with its alpha plane, and ours reads theirs with it.
  const auto withAlpha = WriteWic(*GradientWithAlpha(), zvfHDP, p, aborted);
  ASSERT_FALSE(aborted);
  const std::string tif = TempPath("peer-alpha.tif"), theirsAlpha = TempPath("theirs-alpha.jxr");
  std::ofstream(ours, std::ios::binary)
      .write(reinterpret_cast<const char*>(withAlpha.data()), std::streamsize(withAlpha.size()));
  // TIFF takes the place of BMP as the exchange format here, because the alpha plane has to come
  // along.
  ASSERT_EQ(std::system(("JxrDecApp -i '" + ours + "' -o '" + tif + "' >/dev/null 2>&1").c_str()), 0);
  TZVBitmap peer;
  TIOParams tp;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  {
    TFileStream f(tif, fmOpenRead);
    std::unique_ptr<TZVMask> mask;
    Integer pages = 0;
    ReadTIFFStream(&peer, &f, pages, &tp, pr, mask);
    ASSERT_FALSE(abort);
    ASSERT_TRUE(mask);
    // The TIFF reader delivers transparency as a mask apart from the bitmap. It is turned into an
    // alpha plane so that WrongAlpha can check it like the others.
    ZVMaskToAlphaPlane(*mask, peer);
  }
  EXPECT_EQ(WrongAlpha(peer), 0);
  // Theirs with a separate alpha plane (2) and with alpha interleaved with the colour (3).
  for (const char* mode : {"2", "3"}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(std::system(
                  ("JxrEncApp -i '" + tif + "' -o '" + theirsAlpha + "' -q 1 -a " + mode + " >/dev/null 2>&1").c_str()),
              0);
    // Both reading modes must give the same colours and alpha, as the file's alpha may take a
    // different route in each.
    for (bool native : {false, true}) {
      TWicRead a = ReadWic(ReadFileBytes(theirsAlpha), zvfHDP, native);
      ASSERT_FALSE(a.Aborted);
      EXPECT_EQ(WrongAlpha(*a.Bitmap), 0) << native;
      EXPECT_EQ(MaxDifference(*a.Bitmap, *GradientWithAlpha()), 0) << native;
    }
  }
}

}  // namespace zvt_wic_test
