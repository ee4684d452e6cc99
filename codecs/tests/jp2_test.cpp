#include <gtest/gtest.h>
#include <openjpeg.h>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "codec_io_support.h"
#include "zvcodecframe.h"
#include "hyzvdefs.h"
#include "pil_support.h"
#include "zvioparams.h"
#include "zvjp2.h"
#include "zvlazylib.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvsonames.h"

namespace zvt_jp2_test {

namespace {
using namespace codecio;

// --- Files made by OpenJPEG directly, for layouts our writer does not make ---------------------

struct TCompSpec {
  OPJ_UINT32 Dx = 1, Dy = 1, Prec = 8;
  bool Signed = false;
  OPJ_UINT16 Alpha = 0;
};

// A growing file with a position, as OpenJPEG's writer seeks back to patch box lengths.
struct TVectorFile {
  std::vector<Byte> Data;
  size_t Pos = 0;
};
OPJ_SIZE_T ToVector(void* Buffer, OPJ_SIZE_T Count, void* User) {
  auto* f = static_cast<TVectorFile*>(User);
  if (f->Data.size() < f->Pos + Count) f->Data.resize(f->Pos + Count);
  std::memcpy(f->Data.data() + f->Pos, Buffer, Count);
  f->Pos += Count;
  return Count;
}
OPJ_OFF_T SkipVector(OPJ_OFF_T Count, void* User) {
  static_cast<TVectorFile*>(User)->Pos += size_t(Count);
  return Count;
}
OPJ_BOOL SeekVector(OPJ_OFF_T At, void* User) {
  static_cast<TVectorFile*>(User)->Pos = size_t(At);
  return OPJ_TRUE;
}

// A lossless file of W x H whose component i holds Value(i, x, y) at its own sample (x, y).
std::vector<Byte> OpjFile(OPJ_CODEC_FORMAT Kind, OPJ_COLOR_SPACE Space, Integer W, Integer H,
                          const std::vector<TCompSpec>& Comps, const std::function<Integer(size_t, Integer, Integer)>& Value) {
  std::vector<opj_image_cmptparm_t> parms(Comps.size());
  for (size_t i = 0; i < Comps.size(); ++i) {
    parms[i] = {};
    parms[i].dx = Comps[i].Dx, parms[i].dy = Comps[i].Dy;
    parms[i].w = (OPJ_UINT32(W) + Comps[i].Dx - 1) / Comps[i].Dx;
    parms[i].h = (OPJ_UINT32(H) + Comps[i].Dy - 1) / Comps[i].Dy;
    parms[i].prec = Comps[i].Prec, parms[i].sgnd = Comps[i].Signed;
  }
  opj_image_t* image = opj_image_create(OPJ_UINT32(Comps.size()), parms.data(), Space);
  image->x1 = OPJ_UINT32(W), image->y1 = OPJ_UINT32(H);
  for (size_t i = 0; i < Comps.size(); ++i) {
    opj_image_comp_t& c = image->comps[i];
    c.alpha = Comps[i].Alpha;
    for (OPJ_UINT32 y = 0; y < c.h; ++y)
      for (OPJ_UINT32 x = 0; x < c.w; ++x) c.data[y * c.w + x] = Value(i, Integer(x), Integer(y));
  }
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.numresolution = 2;
  TVectorFile out;
  opj_codec_t* codec = opj_create_compress(Kind);
  opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_write_function(s, ToVector);
  opj_stream_set_skip_function(s, SkipVector);
  opj_stream_set_seek_function(s, SeekVector);
  opj_stream_set_user_data(s, &out, nullptr);
  const bool ok = opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, s) && opj_encode(codec, s) &&
                  opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  return out.Data;
}

struct TJ2Read {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  TRun Run;
};

TJ2Read ReadJ2(const std::vector<Byte>& File, bool ParamsOnly = false) {
  TJ2Read r;
  r.Run = RunOn(File, [&](TStream* S, TZVProgressRecord& P) {
    ReadJPEG2000Stream(S, r.Bitmap.get(), r.Params.get(), ParamsOnly, P);
  });
  return r;
}

TRun WriteJ2(const TZVBitmap& B, TIOParams& P, Integer FormatId = kJP2FormatJP2) {
  return RunOn({}, [&](TStream* S, TZVProgressRecord& Pr) { WriteJPEG2000Stream(S, B, &P, FormatId, Pr); });
}

Word Word16(const TZVBitmap& B, Integer X, Integer Y) { return static_cast<const Word*>(B.constScanLine(Y))[X]; }
Byte Byte8(const TZVBitmap& B, Integer X, Integer Y) { return static_cast<const Byte*>(B.constScanLine(Y))[X]; }

TEST(Jp2Glue, ContentTestsAndPositionRestored) {
  const struct {
    std::vector<Byte> Bytes;
    bool Jp2, J2k;
  } cases[] = {
      {.Bytes = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}, .Jp2 = true, .J2k = false},
      {.Bytes = {0xFF, 0x4F, 0xFF, 0x51, 0, 0}, .Jp2 = false, .J2k = true},
      {.Bytes = {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87}, .Jp2 = false, .J2k = false},
      {.Bytes = {0xFF, 0x4F, 0xFF, 0x52}, .Jp2 = false, .J2k = false},
      {.Bytes = {0xFF, 0xD8, 0xFF}, .Jp2 = false, .J2k = false},
  };
  for (const auto& c : cases) {
    TMemoryStream s;
    s.Write("xx", 2);
    s.Write(c.Bytes.data(), Int64(c.Bytes.size()));
    s.SetPosition(2);
    EXPECT_EQ(IsJP2Stream(&s), c.Jp2);
    EXPECT_EQ(IsJ2KStream(&s), c.J2k);
    EXPECT_EQ(s.Position(), 2);
  }
}

TEST(Jp2Glue, YCbCrTables) {
  const TZVJP2YCbCrTables& t = InitJPEG2000Codec();
  EXPECT_EQ(t.CrToRed[255], 178);
  EXPECT_EQ(t.CrToRed[0], -179);
  EXPECT_EQ(t.CbToGreen[0], 44);
  EXPECT_EQ(t.CbToBlue[128], 0);
  EXPECT_EQ(t.CrToGreen[255], -91);  // -Round(0.714136 x 127)
}

// Lossless round trips of every pixel format the writer takes as it is, both containers.
TEST(Jp2Codec, LosslessRoundTripsKeepPixelsAndDepth) {
  const struct {
    TZVPixelFormat Format;
    Integer Bits, Samples;
  } cases[] = {{zv1g, 1, 1}, {zv8g, 8, 1}, {zv16g, 16, 1}, {zv24RGB, 8, 3}};
  for (const auto& c : cases)
    for (Integer id : {kJP2FormatJP2, kJP2FormatCodeStream}) {
      SCOPED_TRACE(std::to_string(c.Format) + " id " + std::to_string(id));
      TZVBitmap b(37, 21, c.Format);
      for (Integer y = 0; y < 21; ++y) {
        auto* row = static_cast<Byte*>(b.Scanline(y));
        const Integer bytes = c.Format == zv1g ? 5 : 37 * (c.Format == zv16g ? 2 : c.Format == zv8g ? 1 : 3);
        for (Integer i = 0; i < bytes; ++i) row[i] = Byte(i * 29 + y * 13 + (i * y) % 7);
      }
      TIOParams p;
      p.J2000_Rate = 1;
      const TRun w = WriteJ2(b, p, id);
      ASSERT_FALSE(w.Raised) << w.Error;
      EXPECT_EQ(w.File[id == kJP2FormatJP2 ? 3 : 0], id == kJP2FormatJP2 ? 12 : 0xFF);
      const TJ2Read r = ReadJ2(w.File);
      ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
      EXPECT_EQ(r.Bitmap->GetPixelFormat(), c.Format);
      EXPECT_EQ(r.Params->BitsPerSample, c.Bits);
      EXPECT_EQ(r.Params->SamplesPerPixel, c.Samples);
      for (Integer y = 0; y < 21; ++y)
        ASSERT_EQ(0, std::memcmp(b.constScanLine(y), r.Bitmap->constScanLine(y),
                                 size_t(c.Format == zv1g ? 4 : 37 * (c.Format == zv16g ? 2 : c.Format == zv8g ? 1 : 3))))
            << "row " << y;
    }
}

// A W x H 1-bit picture whose pixels are set where Ink says.
std::unique_ptr<TZVBitmap> Bilevel(Integer W, Integer H, const std::function<bool(Integer, Integer)>& Ink) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv1g);
  for (Integer y = 0; y < H; ++y) {
    auto* row = static_cast<Byte*>(b->Scanline(y));
    std::memset(row, 0, size_t(W + 7) / 8);
    for (Integer x = 0; x < W; ++x)
      if (Ink(x, y)) row[x >> 3] |= Byte(0x80 >> (x & 7));
  }
  return b;
}

// A byte that looks random, from a pixel's place and a seed.
uint32_t Hash8(Integer X, Integer Y, uint32_t Seed) {
  uint32_t v = uint32_t(X) * 2654435761u + uint32_t(Y) * 40503u + Seed * 97u;
  v = (v ^ (v >> 13)) * 0x5BD1E995u;
  return (v ^ (v >> 15)) & 255;
}

// A black-and-white picture is one component of one bit whatever precision the params hold: it
// reads back 1-bit (at 8 bits it came back 8-bit grey from a file several times larger).
// Losslessly, and at a rate whose budget holds the lossless stream, every pixel is as it was (the
// encoder's cut at the default rate moved the edge of a picture half black); a dither that the
// budget cannot hold is cut to it.
TEST(Jp2Codec, BilevelPicturesAreWrittenAtOneBit) {
  // Half black; a dither of a ramp.
  const auto half = Bilevel(64, 48, [](Integer X, Integer) { return X < 32; });
  const auto dither = Bilevel(128, 96, [](Integer X, Integer Y) { return Integer(Hash8(X, Y, 0)) < X * 2; });
  const struct {
    const TZVBitmap* Picture;
    double Rate;
    Integer Bits;  // the application's precision, 0 for none
    bool Exact;
  } cases[] = {{half.get(), 1, 0, true}, {half.get(), 0.95, 0, true},  {half.get(), 0.95, 1, true},
               {half.get(), 1, 8, true}, {dither.get(), 1, 0, true}, {dither.get(), 0.95, 0, false}};
  for (const auto& c : cases)
    for (Integer id : {kJP2FormatJP2, kJP2FormatCodeStream}) {
      const TZVBitmap& b = *c.Picture;
      SCOPED_TRACE(std::to_string(b.GetWidth()) + " wide, rate " + std::to_string(c.Rate) + ", asked " +
                   std::to_string(c.Bits) + ", id " + std::to_string(id));
      TIOParams p;
      p.J2000_Rate = c.Rate;
      if (c.Bits) p.BitsPerSample = c.Bits;
      const TRun w = WriteJ2(b, p, id);
      ASSERT_FALSE(w.Raised) << w.Error;
      EXPECT_EQ(p.BitsPerSample, 1);
      const TJ2Read r = ReadJ2(w.File);
      ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
      ASSERT_EQ(r.Bitmap->GetPixelFormat(), zv1g);
      EXPECT_EQ(r.Params->BitsPerSample, 1);
      Integer wrong = 0;
      for (Integer y = 0; y < b.GetHeight(); ++y)
        for (Integer x = 0; x < b.GetWidth(); ++x) wrong += b.GetPixelAsRGB(x, y) == r.Bitmap->GetPixelAsRGB(x, y) ? 0 : 1;
      if (c.Exact) {
        EXPECT_EQ(wrong, 0);
        continue;
      }
      TIOParams whole;
      whole.J2000_Rate = 1;
      EXPECT_LT(w.File.size(), WriteJ2(b, whole, id).File.size());
      EXPECT_LT(wrong, b.GetWidth() * b.GetHeight() / 4);
    }
}

bool Has(const char* Tool) { return access(Tool, X_OK) == 0; }

// Black-and-white pictures dense in detail (noise, a dithered photo, a speckled scanned page), whose
// lossless code needs more room than the encoder keeps for a tile of one-bit samples: each is
// saved at every rate, reads back 1-bit, exactly at rate 1 (in OpenJPEG's own reader too), within
// the rate's share of the raw size below it.
TEST(Jp2Codec, DenseBilevelPicturesAreSavedAtEveryRate) {
  const auto noise = Bilevel(128, 128, [](Integer X, Integer Y) { return Hash8(X, Y, 1) < 128; });
  // A shaded photo with film grain (a lit sphere before a ramp) dithered by error diffusion.
  constexpr Integer pw = 256, ph = 192;
  std::vector<double> level(pw * ph);
  for (Integer y = 0; y < ph; ++y)
    for (Integer x = 0; x < pw; ++x) {
      const double dx = (x - 144) / 64.0, dy = (y - 88) / 64.0, r2 = dx * dx + dy * dy;
      const double grain = double(Hash8(x, y, 5)) - 127.5;
      level[size_t(y * pw + x)] = grain + (r2 < 1 ? 60 + 180 * (1 - r2) * (0.6 - 0.4 * dx) : 40 + 170.0 * x / pw);
    }
  std::vector<bool> ink(level.size());
  for (Integer y = 0; y < ph; ++y)
    for (Integer x = 0; x < pw; ++x) {
      const double v = level[size_t(y * pw + x)], out = v < 128 ? 0 : 255, e = v - out;
      ink[size_t(y * pw + x)] = out == 0;
      auto spread = [&](Integer X, Integer Y, double K) {
        if (X >= 0 && X < pw && Y < ph) level[size_t(Y * pw + X)] += e * K;
      };
      spread(x + 1, y, 7 / 16.0), spread(x - 1, y + 1, 3 / 16.0), spread(x, y + 1, 5 / 16.0),
          spread(x + 1, y + 1, 1 / 16.0);
    }
  const auto photo = Bilevel(pw, ph, [&](Integer X, Integer Y) { return ink[size_t(Y * pw + X)]; });
  // Lines of glyph-like blots on a page a scanner speckled, close to half black.
  const auto page = Bilevel(304, 200, [](Integer X, Integer Y) {
    const bool line = Y % 16 >= 3 && Y % 16 < 14 && X >= 10 && X < 294;
    const bool glyph = line && X % 9 < 7 && Hash8(X / 9, Y / 16, 2) < 230 && Hash8(X, Y, 3) < 150;
    return glyph != (Hash8(X, Y, 4) < 64);
  });
  const bool opj = Has("/usr/bin/opj_decompress");
  if (!opj) GTEST_LOG_(INFO) << "opj_decompress (libopenjp2-tools) is not installed: its reads are not checked";
  for (const auto& [name, b] : {std::pair{"noise", noise.get()}, {"photo", photo.get()}, {"page", page.get()}})
    for (double rate : {0.2, 0.95, 1.0})
      for (Integer id : {kJP2FormatJP2, kJP2FormatCodeStream}) {
        SCOPED_TRACE(std::string(name) + ", rate " + std::to_string(rate) + ", id " + std::to_string(id));
        TIOParams p;
        p.J2000_Rate = rate;
        const TRun w = WriteJ2(*b, p, id);
        ASSERT_FALSE(w.Raised) << w.Error;
        EXPECT_EQ(p.BitsPerSample, 1);
        const TJ2Read r = ReadJ2(w.File);
        ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
        ASSERT_EQ(r.Bitmap->GetPixelFormat(), zv1g);
        EXPECT_EQ(r.Params->BitsPerSample, 1);
        const Integer width = b->GetWidth(), height = b->GetHeight();
        if (rate < 1) {
          EXPECT_LE(double(w.File.size()), rate * width * height / 8 + 100);
          continue;
        }
        for (Integer y = 0; y < height; ++y)
          ASSERT_EQ(0, std::memcmp(b->constScanLine(y), r.Bitmap->constScanLine(y), size_t(width / 8))) << "row " << y;
        if (!opj) continue;
        const std::string file = pilcheck::Temp(id == kJP2FormatJP2 ? "dense.jp2" : "dense.j2k"),
                          pgm = pilcheck::Temp("dense.pgm");
        Dump(w.File, file);
        ASSERT_EQ(0, std::system(("/usr/bin/opj_decompress -i " + file + " -o " + pgm + " >/dev/null 2>&1").c_str()));
        const std::vector<Byte> out = pilcheck::Slurp(pgm);
        ASSERT_GE(out.size(), size_t(width * height));
        const Byte* px = out.data() + out.size() - width * height;
        Integer wrong = 0;
        for (Integer y = 0; y < height; ++y)
          for (Integer x = 0; x < width; ++x)
            wrong += (px[y * width + x] != 0) == (b->GetPixelAsRGB(x, y).r != 0) ? 0 : 1;
        EXPECT_EQ(wrong, 0);
        std::remove(file.c_str()), std::remove(pgm.c_str());
      }
  // Colours written at the one bit an application asks for: three such components of noise.
  TZVBitmap colour(128, 128, zv24RGB);
  for (Integer y = 0; y < 128; ++y)
    for (Integer x = 0; x < 128; ++x) {
      const uint32_t v = Hash8(x, y, 6);
      static_cast<TRGB*>(colour.Scanline(y))[x] =
          TRGB{Byte(v & 1 ? 255 : 0), Byte(v & 2 ? 255 : 0), Byte(v & 4 ? 255 : 0)};
    }
  TIOParams p;
  p.J2000_Rate = 1;
  p.BitsPerSample = 1;
  const TRun w = WriteJ2(colour, p);
  ASSERT_FALSE(w.Raised) << w.Error;
  const TJ2Read r = ReadJ2(w.File);
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  EXPECT_EQ(r.Params->BitsPerSample, 1);
  EXPECT_TRUE(SameRGB(colour, *r.Bitmap));
}

TEST(Jp2Codec, OpacityIsAFourthComponentOnlyWhenSomePixelIsNotOpaque) {
  auto b = Colour(16, 9);
  TZVBitmap* a = b->GetAlphaChannel();
  TIOParams p;
  p.J2000_Rate = 1;
  TJ2Read opaque = ReadJ2(WriteJ2(*b, p).File);
  EXPECT_FALSE(opaque.Bitmap->HasAlphaChannel());
  for (Integer y = 0; y < 9; ++y)
    for (Integer x = 0; x < 16; ++x) static_cast<Byte*>(a->Scanline(y))[x] = Byte(x * 16 + y);
  a->UpdateFullFlag();
  // A JP2 file marks the opacity in its cdef box; a bare code stream has no box, and its fourth
  // component is the opacity all the same.
  for (Integer id : {kJP2FormatJP2, kJP2FormatCodeStream}) {
    SCOPED_TRACE(id == kJP2FormatJP2 ? "JP2" : "code stream");
    const TRun w = WriteJ2(*b, p, id);
    const std::string file(w.File.begin(), w.File.end());
    EXPECT_EQ(file.find("cdef") != std::string::npos, id == kJP2FormatJP2);
    const TJ2Read r = ReadJ2(w.File);
    ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
    ASSERT_TRUE(r.Bitmap->HasAlphaChannel());
    EXPECT_TRUE(SameRGB(*b, *r.Bitmap));
    EXPECT_EQ(Byte8(*r.Bitmap->GetAlphaChannelOrNil(), 5, 3), 5 * 16 + 3);
  }
}

// Grey pictures with transparency, as the writer takes them: what they read back as, at which
// depth. Bilevel grey with alpha is written at 8 bits; colour written as grey goes by the weights.
struct TGreyAlpha {
  const char* Name;
  TZVPixelFormat Format;
  TZVPixelFormat ReadAs;
  Integer Bits;
};
constexpr TGreyAlpha kGreyAlpha[] = {
    {.Name = "8-bit grey", .Format = zv8g, .ReadAs = zv8g, .Bits = 8},
    {.Name = "16-bit grey", .Format = zv16g, .ReadAs = zv16g, .Bits = 16},
    {.Name = "bilevel", .Format = zv1g, .ReadAs = zv8g, .Bits = 8},
    {.Name = "colour as grey", .Format = zv24RGB, .ReadAs = zv8g, .Bits = 8},
};
constexpr Integer kGAW = 13, kGAH = 7;

// A picture of the case's format with an alpha ramp that holds 0, partial levels and 255.
std::unique_ptr<TZVBitmap> GreyAlphaImage(const TGreyAlpha& C) {
  auto b = std::make_unique<TZVBitmap>(kGAW, kGAH, C.Format);
  TZVBitmap* a = b->GetAlphaChannel();
  for (Integer y = 0; y < kGAH; ++y) {
    auto* row = static_cast<Byte*>(b->Scanline(y));
    if (C.Format == zv1g) std::memset(row, 0, (kGAW + 7) / 8);
    for (Integer x = 0; x < kGAW; ++x) {
      const Integer v = (x * 19 + y * 31) & 255;
      if (C.Format == zv8g) row[x] = Byte(v);
      if (C.Format == zv16g) reinterpret_cast<Word*>(row)[x] = Word(v * 257 + x);
      if (C.Format == zv1g && v > 127) row[x >> 3] |= Byte(0x80 >> (x & 7));
      if (C.Format == zv24RGB) reinterpret_cast<TRGB*>(row)[x] = TRGB{Byte(v), Byte(255 - v), Byte(x * 20)};
      static_cast<Byte*>(a->Scanline(y))[x] = Byte(y == 0 ? 0 : y == 1 ? 255 : (x * 37 + y * 11) & 255);
    }
  }
  a->UpdateFullFlag();
  return b;
}

// The grey sample the file holds for (X, Y), at the case's depth.
Integer GreyWritten(const TGreyAlpha& C, const TZVBitmap& B, Integer X, Integer Y) {
  const auto* row = static_cast<const Byte*>(B.constScanLine(Y));
  switch (C.Format) {
    case zv8g: return row[X];
    case zv16g: return reinterpret_cast<const Word*>(row)[X];
    case zv1g: return (row[X >> 3] >> (7 - (X & 7))) & 1 ? 255 : 0;
    default: {
      // (r x 21 + g x 71 + b x 8) div 100, scaled to the precision as the writer scales it.
      const TRGB& c = reinterpret_cast<const TRGB*>(row)[X];
      return Integer(Trunc(double((c.r * 21 + c.g * 71 + c.b * 8) / 100) / 255 * 255));
    }
  }
}

// Grey keeps its transparency as colour does: a second component marked as opacity (in a JP2
// file's channel definition box); a code stream's second grey component reads as the opacity.
// It used to be dropped, the write reported as a success.
TEST(Jp2Codec, GreyWithAlphaKeepsItsOpacity) {
  for (const TGreyAlpha& c : kGreyAlpha)
    for (Integer id : {kJP2FormatJP2, kJP2FormatCodeStream}) {
      SCOPED_TRACE(std::string(c.Name) + (id == kJP2FormatJP2 ? ", JP2" : ", code stream"));
      const auto b = GreyAlphaImage(c);
      TIOParams p;
      p.J2000_Rate = 1, p.J2000_ColorSpace = 0;
      const TRun w = WriteJ2(*b, p, id);
      ASSERT_FALSE(w.Raised) << w.Error;
      EXPECT_EQ(p.BitsPerSample, c.Bits);
      const std::string file(w.File.begin(), w.File.end());
      EXPECT_EQ(file.find("cdef") != std::string::npos, id == kJP2FormatJP2);
      const TJ2Read r = ReadJ2(w.File);
      ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
      ASSERT_EQ(r.Bitmap->GetPixelFormat(), c.ReadAs);
      EXPECT_EQ(r.Params->SamplesPerPixel, 1);
      ASSERT_TRUE(r.Bitmap->HasAlphaChannel());
      for (Integer y = 0; y < kGAH; ++y)
        for (Integer x = 0; x < kGAW; ++x) {
          const Integer got = c.ReadAs == zv16g ? Word16(*r.Bitmap, x, y) : Byte8(*r.Bitmap, x, y);
          ASSERT_EQ(got, GreyWritten(c, *b, x, y)) << x << ", " << y;
          ASSERT_EQ(Byte8(*r.Bitmap->GetAlphaChannelOrNil(), x, y), Byte8(*b->GetAlphaChannelOrNil(), x, y))
              << x << ", " << y;
        }
    }
  // All opaque: one component, as before.
  auto opaque = std::make_unique<TZVBitmap>(4, 3, zv8g);
  opaque->GetAlphaChannel()->Fill(255);
  TIOParams p;
  p.J2000_Rate = 1;
  const TJ2Read r = ReadJ2(WriteJ2(*opaque, p, kJP2FormatCodeStream).File);
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  EXPECT_FALSE(r.Bitmap->HasAlphaChannel());
}

TEST(Jp2Codec, RateAndProgressionReachTheCodeStream) {
  auto b = std::make_unique<TZVBitmap>(128, 96, zv24RGB);
  for (Integer y = 0; y < 96; ++y)
    for (Integer x = 0; x < 128; ++x)
      static_cast<TRGB*>(b->Scanline(y))[x] = TRGB{Byte((x * y) & 255), Byte(x * 2), Byte((x ^ y) * 3)};
  TIOParams lossless, lossy;
  lossless.J2000_Rate = 1;
  lossy.J2000_Rate = 0.1;
  lossy.J2000_ScalableBy = 1;
  const TRun full = WriteJ2(*b, lossless, kJP2FormatCodeStream), small = WriteJ2(*b, lossy, kJP2FormatCodeStream);
  const Int64 raw = 128 * 96 * 3;
  EXPECT_LE(Int64(small.File.size()), raw / 10 + 64);
  EXPECT_GT(full.File.size(), small.File.size() * 3);
  // COD marker: FF52, length, style, then the progression order byte.
  const auto cod = [](const std::vector<Byte>& F) {
    for (size_t i = 0; i + 5 < F.size(); ++i)
      if (F[i] == 0xFF && F[i + 1] == 0x52) return Integer(F[i + 5]);
    return -1;
  };
  EXPECT_EQ(cod(full.File), OPJ_LRCP);
  EXPECT_EQ(cod(small.File), OPJ_RLCP);
  const TJ2Read r = ReadJ2(small.File);
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  EXPECT_EQ(r.Bitmap->GetWidth(), 128);
}

// A rate or depth the encoder cannot take is a refusal of the options, saying what to choose:
// the save options dialog and the reflection tool show it so.
TEST(Jp2Codec, OptionsTheEncoderCannotTakeAreRefusedSayingWhatToChoose) {
  const TZVBitmap b(8, 6, zv24RGB);
  struct Case {
    const char* Name;
    double Rate;
    Integer Bits;
    const char* Says;
  } cases[] = {{"rate 0", 0, 8, "choose a rate above 0"},
               {"negative rate", -0.5, 8, "choose a rate above 0"},
               {"no bits", 1, 0, "choose 1 to 16 bits per sample"},
               {"17 bits", 1, 17, "choose 1 to 16 bits per sample"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TIOParams p;
    p.J2000_Rate = c.Rate;
    p.BitsPerSample = c.Bits;
    TMemoryStream out;
    TZVAbortFlag aborted{false};
    TZVProgressRecord pr;
    pr.Aborting = &aborted;
    std::string said;
    TZVOptionsRefusal details{.AlphaCures = true, .Option = {}, .Value = 0};
    try {
      WriteJPEG2000Stream(&out, b, &p, kJP2FormatJP2, pr);
    } catch (const EZVWriteOptionsError& e) {
      said = e.what();
      details = e.Details;
    }
    EXPECT_NE(said.find(c.Says), std::string::npos) << said;
    EXPECT_TRUE(aborted);
    // Nothing here is about transparency; a rate names the field refused, for dialogs that count
    // it in other units.
    EXPECT_FALSE(details.AlphaCures);
    if (c.Bits == 8) {
      EXPECT_EQ(details.Option, "J2000_Rate");
      EXPECT_EQ(details.Value, c.Rate);
    }
  }
}

TEST(Jp2Codec, OtherFormatsAreWrittenFromACopyAndGreyFromWeights) {
  TIOParams p;
  p.J2000_Rate = 1;
  {
    TZVBitmap rgba(3, 2, zv32RGBA);
    for (Integer y = 0; y < 2; ++y) std::memset(rgba.Scanline(y), 0x50 + y, 12);
    const std::unique_ptr<TZVBitmap> before = TZVBitmap::CreateFrom(&rgba);
    const TRun w = WriteJ2(rgba, p);
    ASSERT_FALSE(w.Raised) << w.Error;
    EXPECT_EQ(rgba.GetPixelFormat(), zv32RGBA);
    const TJ2Read r = ReadJ2(w.File);
    EXPECT_TRUE(SameRGB(*before, *r.Bitmap));
  }
  // Grey from colour: (r x 21 + g x 71 + b x 8) div 100, scaled to the precision.
  auto c = std::make_unique<TZVBitmap>(1, 1, zv24RGB);
  static_cast<TRGB*>(c->Scanline(0))[0] = TRGB{200, 100, 50};  // b, g, r
  TIOParams g;
  g.J2000_Rate = 1, g.J2000_ColorSpace = 0, g.BitsPerSample = 4;
  const TJ2Read r = ReadJ2(WriteJ2(*c, g).File);
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  // (50 x 21 + 100 x 71 + 200 x 8) div 100 = 97; Trunc(97 / 255 x 15) = 5; 4 bits read as 5 x 17.
  EXPECT_EQ(r.Bitmap->GetPixelFormat(), zv24RGB);
  EXPECT_EQ(Rgb(*r.Bitmap, 0, 0).g, 85);
  g.BitsPerSample = 17;
  EXPECT_TRUE(WriteJ2(*c, g).Raised);
}

TEST(Jp2Reader, PrecisionSignAndSubsampling) {
  const auto pattern = [](size_t, Integer x, Integer y) { return (x * 7 + y * 3) & 0xFF; };
  // 12-bit grey: zv16g with the value at the top of the word.
  TJ2Read r12 = ReadJ2(OpjFile(OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, 5, 4, {{.Prec = 12}},
                               [](size_t, Integer x, Integer y) { return x * 800 + y; }));
  ASSERT_FALSE(r12.Run.Raised) << r12.Run.Error;
  EXPECT_EQ(r12.Bitmap->GetPixelFormat(), zv16g);
  EXPECT_EQ(Word16(*r12.Bitmap, 3, 2), (3 * 800 + 2) << 4);
  EXPECT_EQ(r12.Params->BitsPerSample, 12);
  // 4-bit grey: grey colour pixels over the whole range (15 is white).
  TJ2Read r4 = ReadJ2(OpjFile(OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, 5, 4, {{.Prec = 4}},
                              [](size_t, Integer x, Integer) { return x * 3; }));
  EXPECT_EQ(r4.Bitmap->GetPixelFormat(), zv24RGB);
  EXPECT_TRUE(Rgb(*r4.Bitmap, 4, 0) == Grey(12 * 17));
  // Signed 8-bit: -128 is black, 127 white.
  TJ2Read rs = ReadJ2(OpjFile(OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 3, 2, {{.Prec = 8, .Signed = true}},
                              [](size_t, Integer x, Integer) { return x == 0 ? -128 : x == 1 ? 0 : 127; }));
  ASSERT_FALSE(rs.Run.Raised) << rs.Run.Error;
  EXPECT_EQ(Byte8(*rs.Bitmap, 0, 0), 0);
  EXPECT_EQ(Byte8(*rs.Bitmap, 1, 0), 128);
  EXPECT_EQ(Byte8(*rs.Bitmap, 2, 0), 255);
  // 4:2:0 YCbCr code stream: full-size RGB through the tables, each chroma sample over 2 x 2 pixels.
  TJ2Read ry = ReadJ2(OpjFile(OPJ_CODEC_J2K, OPJ_CLRSPC_UNSPECIFIED, 6, 4, {{}, {.Dx = 2, .Dy = 2}, {.Dx = 2, .Dy = 2}},
                              [&](size_t i, Integer x, Integer y) { return i == 0 ? pattern(0, x, y) : i == 1 ? 100 + x * 40 : 200 - y * 50; }));
  ASSERT_FALSE(ry.Run.Raised) << ry.Run.Error;
  EXPECT_EQ(ry.Params->J2000_ColorSpace, 2);
  ASSERT_EQ(ry.Bitmap->GetWidth(), 6);
  const TZVJP2YCbCrTables& t = InitJPEG2000Codec();
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 6; ++x) {
      const Integer Y = pattern(0, x, y), cb = 100 + (x / 2) * 40, cr = 200 - (y / 2) * 50;
      const auto clamp = [](Integer v) { return Byte(std::clamp(v, 0, 255)); };
      const TRGB want{clamp(Y + t.CbToBlue[size_t(cb)]), clamp(Y + t.CbToGreen[size_t(cb)] + t.CrToGreen[size_t(cr)]),
                      clamp(Y + t.CrToRed[size_t(cr)])};
      ASSERT_TRUE(Rgb(*ry.Bitmap, x, y) == want) << x << "," << y;
    }
}

// A sample of fewer than 8 bits reads as 255 v / (2^p - 1), rounded, as OpenJPEG's tools and
// ImageMagick read it: the top value is white, in grey, colour and opacity alike.
TEST(Jp2Reader, SamplesOfFewerThanEightBitsSpanTheWholeRange) {
  for (OPJ_UINT32 p = 1; p < 8; ++p) {
    SCOPED_TRACE(std::to_string(p) + " bits");
    const Integer top = (1 << p) - 1;
    const auto level = [top](Integer V) { return Byte((V * 510 + top) / (2 * top)); };
    TJ2Read g = ReadJ2(OpjFile(OPJ_CODEC_JP2, OPJ_CLRSPC_GRAY, top + 1, 2, {{.Prec = p}},
                               [](size_t, Integer x, Integer) { return x; }));
    ASSERT_FALSE(g.Run.Raised) << g.Run.Error;
    for (Integer v = 0; v <= top; ++v) EXPECT_EQ(g.Bitmap->GetPixelAsRGB(v, 0), Grey(level(v))) << v;
    TJ2Read c = ReadJ2(OpjFile(OPJ_CODEC_JP2, OPJ_CLRSPC_SRGB, top + 1, 2,
                               {{.Prec = p}, {.Prec = p}, {.Prec = p}, {.Prec = p, .Alpha = 1}},
                               [top](size_t i, Integer x, Integer) { return i == 1 ? top - x : x; }));
    ASSERT_FALSE(c.Run.Raised) << c.Run.Error;
    for (Integer v = 0; v <= top; ++v) {
      EXPECT_EQ(c.Bitmap->GetPixelAsRGB(v, 0), MakeRGB(level(v), level(top - v), level(v))) << v;
      EXPECT_EQ(static_cast<const Byte*>(c.Bitmap->GetAlphaChannel()->constScanLine(0))[v], level(v)) << v;
    }
  }
}

TEST(Jp2Reader, DefaultResolutionAndParamsOnly) {
  GetGlobalSettings()->DefaultDpiX = 123;
  auto b = Colour(8, 5);
  TIOParams p;
  TJ2Read r = ReadJ2(WriteJ2(*b, p).File, true);
  GetGlobalSettings()->DefaultDpiX = 300;
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  EXPECT_EQ(r.Params->DpiX, 123);
  EXPECT_EQ(r.Params->Width, 8);
  EXPECT_EQ(r.Params->Height, 5);
  EXPECT_EQ(r.Params->SamplesPerPixel, 3);
  EXPECT_TRUE(r.Bitmap->IsEmpty());
}

TEST(Jp2Reader, BadStreamsFailCleanly) {
  auto b = Colour(20, 20);
  TIOParams p;
  std::vector<Byte> good = WriteJ2(*b, p, kJP2FormatCodeStream).File;
  const struct {
    const char* Name;
    std::vector<Byte> File;
  } cases[] = {
      {"empty", {}},
      {"not JPEG 2000", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
      {"signature only", {0, 0, 0, 12, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A}},
      {"header cut", std::vector<Byte>(good.begin(), good.begin() + 20)},
      {"20-bit grey", OpjFile(OPJ_CODEC_J2K, OPJ_CLRSPC_GRAY, 2, 2, {{.Prec = 20}}, [](size_t, Integer, Integer) { return 1; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TJ2Read r = ReadJ2(c.File);
    EXPECT_TRUE(r.Run.Raised);
    EXPECT_TRUE(r.Run.Aborted);
    EXPECT_TRUE(r.Bitmap->IsEmpty());
  }
}

// Without OpenJPEG a JPEG 2000 file fails with that reason, never a crash, and reads again once
// the library is back.
TEST(Jp2Reader, MissingLibraryIsNamed) {
  auto b = Colour(8, 8);
  TIOParams p;
  const std::vector<Byte> good = WriteJ2(*b, p, kJP2FormatCodeStream).File;
  ZVRedirectLazyLibrary(ZV_SONAME_OPENJP2, "libzv-missing-for-test.so.0");
  TJ2Read r = ReadJ2(good);
  ZVRedirectLazyLibrary(ZV_SONAME_OPENJP2, "");
  EXPECT_TRUE(r.Run.Aborted);
  EXPECT_NE(r.Run.Error.find("JPEG 2000 is not available"), std::string::npos) << r.Run.Error;
  TJ2Read again = ReadJ2(good);
  EXPECT_FALSE(again.Run.Aborted) << again.Run.Error;
  EXPECT_EQ(again.Bitmap->Width(), 8);
}

// --- Peers: OpenJPEG's own tools and Pillow ---------------------------------------------------

TEST(Jp2Interop, OurFilesOpenInOpjDecompressAndPillowAndTheirsHere) {
  const bool opj = Has("/usr/bin/opj_decompress") && Has("/usr/bin/opj_compress"), pil = pilcheck::HasPil();
  if (!opj && !pil) GTEST_SKIP() << "neither opj_decompress nor Pillow is installed";
  auto b = Colour(23, 17);
  TIOParams p;
  p.J2000_Rate = 1;
  const std::string jp2 = pilcheck::Temp("ours.jp2"), ppm = pilcheck::Temp("theirs.ppm"), bmp = pilcheck::Temp("pil.bmp");
  Dump(WriteJ2(*b, p).File, jp2);
  if (opj) {
    ASSERT_EQ(0, std::system(("/usr/bin/opj_decompress -i " + jp2 + " -o " + ppm + " >/dev/null 2>&1").c_str()));
    const std::vector<Byte> out = pilcheck::Slurp(ppm);
    ASSERT_GE(out.size(), size_t(23 * 17 * 3));
    const Byte* px = out.data() + out.size() - 23 * 17 * 3;
    EXPECT_EQ(px[(5 * 23 + 7) * 3 + 0], Rgb(*b, 7, 5).r);
    EXPECT_EQ(px[(5 * 23 + 7) * 3 + 2], Rgb(*b, 7, 5).b);
    // Theirs: opj_compress from the PPM, lossless, read here.
    const std::string j2k = pilcheck::Temp("theirs.j2k");
    ASSERT_EQ(0, std::system(("/usr/bin/opj_compress -n 3 -i " + ppm + " -o " + j2k + " >/dev/null 2>&1").c_str()));
    const TJ2Read r = ReadJ2(pilcheck::Slurp(j2k));
    ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
    EXPECT_TRUE(SameRGB(*b, *r.Bitmap));
    std::remove(j2k.c_str());
  }
  if (pil) {
    ASSERT_TRUE(pilcheck::RunPil("Image.open(sys.argv[1]).save(sys.argv[2])", {jp2, bmp}));
    const std::string theirs = pilcheck::Temp("pil.jp2");
    ASSERT_TRUE(pilcheck::RunPil("im = Image.new('RGB', (9, 4), (10, 200, 30))\n"
                                 "im.putpixel((2, 1), (250, 5, 99))\nim.save(sys.argv[1], irreversible=False)",
                                 {theirs}));
    const TJ2Read r = ReadJ2(pilcheck::Slurp(theirs));
    ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
    EXPECT_TRUE(Rgb(*r.Bitmap, 2, 1) == (TRGB{99, 5, 250}));
    EXPECT_TRUE(Rgb(*r.Bitmap, 0, 0) == (TRGB{30, 200, 10}));
    EXPECT_GT(pilcheck::Slurp(bmp).size(), size_t(23 * 17 * 3));
    std::remove(theirs.c_str());
  }
  std::remove(jp2.c_str()), std::remove(ppm.c_str()), std::remove(bmp.c_str());
}

// opj_compress makes a four-component code stream of an RGBA picture (no cdef box): its fourth
// component reads as the alpha, as opj_decompress and Pillow read it.
TEST(Jp2Interop, OpjCompressRGBACodeStreamReadsWithAlpha) {
  if (!Has("/usr/bin/opj_compress")) GTEST_SKIP() << "opj_compress (libopenjp2-tools) is not installed";
  constexpr Integer w = 7, h = 5;
  const auto pixel = [](Integer X, Integer Y) {
    return std::array<Byte, 4>{Byte(X * 36), Byte(Y * 60), Byte(200 - X * 9), Byte((X * 50 + Y * 13) & 255)};
  };
  std::string pam = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x)
      for (Byte v : pixel(x, y)) pam += char(v);
  const std::string in = pilcheck::Temp("rgba.pam"), j2k = pilcheck::Temp("rgba.j2k");
  Dump(std::vector<Byte>(pam.begin(), pam.end()), in);
  ASSERT_EQ(0, std::system(("/usr/bin/opj_compress -n 2 -i " + in + " -o " + j2k + " >/dev/null 2>&1").c_str()));
  const TJ2Read r = ReadJ2(pilcheck::Slurp(j2k));
  std::remove(in.c_str()), std::remove(j2k.c_str());
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  ASSERT_TRUE(r.Bitmap->HasAlphaChannel());
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) {
      const std::array<Byte, 4> want = pixel(x, y);
      EXPECT_TRUE(Rgb(*r.Bitmap, x, y) == (TRGB{want[2], want[1], want[0]})) << x << ", " << y;
      EXPECT_EQ(Byte8(*r.Bitmap->GetAlphaChannelOrNil(), x, y), want[3]) << x << ", " << y;
    }
}

// Grey with alpha as the peers open our files: opj_decompress (its raw output, one plane after
// the other, little-endian) and Pillow (LA, 8 bits) see the opacity in both containers, ImageMagick
// in the JP2 file (it reads a bare code stream's second grey component as nothing).
TEST(Jp2Interop, GreyWithAlphaOpensWithItsOpacityInThePeers) {
  const bool opj = Has("/usr/bin/opj_decompress"), pil = pilcheck::HasPil(), magick = !MagickConvert().empty();
  if (!opj && !pil && !magick) GTEST_SKIP() << "none of opj_decompress, Pillow and ImageMagick is installed";
  if (!opj) GTEST_LOG_(INFO) << "opj_decompress (libopenjp2-tools) is not installed: not checked by it";
  if (!pil) GTEST_LOG_(INFO) << "Pillow is not installed: not checked by it";
  if (!magick) GTEST_LOG_(INFO) << "ImageMagick is not installed: not checked by it";
  for (const TGreyAlpha& c : kGreyAlpha)
    for (Integer id : {kJP2FormatJP2, kJP2FormatCodeStream}) {
      SCOPED_TRACE(std::string(c.Name) + (id == kJP2FormatJP2 ? ", JP2" : ", code stream"));
      const auto b = GreyAlphaImage(c);
      TIOParams p;
      p.J2000_Rate = 1, p.J2000_ColorSpace = 0;
      const std::string file = pilcheck::Temp(id == kJP2FormatJP2 ? "ga.jp2" : "ga.j2k"), out = pilcheck::Temp("ga.out");
      Dump(WriteJ2(*b, p, id).File, file);
      const Integer bytes = c.Bits / 8, n = kGAW * kGAH;
      const auto alphaAt = [&](Integer x, Integer y) { return Integer(Byte8(*b->GetAlphaChannelOrNil(), x, y)); };
      // The opacity sample the file holds: the alpha byte scaled to the precision.
      const auto opacityAt = [&](Integer x, Integer y) { return c.Bits == 16 ? alphaAt(x, y) * 257 : alphaAt(x, y); };
      // The file's samples at 16 bits: 8-bit ones times 257, as the peers widen them.
      const auto wide = [&](Integer v) { return c.Bits == 16 ? v : v * 257; };
      if (opj) {
        ASSERT_EQ(0, std::system(("/usr/bin/opj_decompress -i " + file + " -o " + out + ".rawl >/dev/null 2>&1").c_str()));
        const std::vector<Byte> raw = pilcheck::Slurp(out + ".rawl");
        std::remove((out + ".rawl").c_str());
        ASSERT_EQ(raw.size(), size_t(2 * n * bytes));
        const auto sample = [&](Integer Plane, Integer x, Integer y) {
          const Byte* q = raw.data() + size_t(((Plane * kGAH + y) * kGAW + x) * bytes);
          return bytes == 2 ? Integer(q[1]) << 8 | q[0] : Integer(q[0]);
        };
        for (Integer y = 0; y < kGAH; ++y)
          for (Integer x = 0; x < kGAW; ++x) {
            ASSERT_EQ(sample(0, x, y), GreyWritten(c, *b, x, y)) << "opj_decompress " << x << ", " << y;
            ASSERT_EQ(sample(1, x, y), opacityAt(x, y)) << "opj_decompress " << x << ", " << y;
          }
      }
      if (pil) {
        ASSERT_TRUE(pilcheck::RunPil("im = Image.open(sys.argv[1])\nassert im.mode == 'LA', im.mode\n"
                                     "open(sys.argv[2], 'wb').write(im.tobytes())",
                                     {file, out}));
        const std::vector<Byte> la = pilcheck::Slurp(out);
        ASSERT_EQ(la.size(), size_t(2 * n));
        // Pillow narrows 16-bit samples by rounding, and its byte wraps from 0xFF80 up (65535
        // gives 0; opj_compress's own files show the same).
        const auto narrow = [&](Integer v) { return c.Bits == 16 ? ((v + 128) >> 8) & 255 : v; };
        for (Integer y = 0; y < kGAH; ++y)
          for (Integer x = 0; x < kGAW; ++x) {
            const Byte* q = la.data() + 2 * (y * kGAW + x);
            ASSERT_EQ(q[0], narrow(GreyWritten(c, *b, x, y))) << "Pillow " << x << ", " << y;
            ASSERT_EQ(q[1], narrow(opacityAt(x, y))) << "Pillow " << x << ", " << y;
          }
      }
      if (magick && id == kJP2FormatJP2) {
        ASSERT_TRUE(RunMagick("'" + file + "' -depth 16 -endian MSB rgba:'" + out + "'"));
        const std::vector<Byte> rgba = pilcheck::Slurp(out);
        ASSERT_EQ(rgba.size(), size_t(8 * n));
        for (Integer y = 0; y < kGAH; ++y)
          for (Integer x = 0; x < kGAW; ++x) {
            const Byte* q = rgba.data() + 8 * (y * kGAW + x);
            ASSERT_EQ(Integer(q[0]) << 8 | q[1], wide(GreyWritten(c, *b, x, y))) << "ImageMagick " << x << ", " << y;
            ASSERT_EQ(Integer(q[6]) << 8 | q[7], alphaAt(x, y) * 257) << "ImageMagick " << x << ", " << y;
          }
      }
      std::remove(file.c_str()), std::remove(out.c_str());
    }
}

}  // namespace

}  // namespace zvt_jp2_test
