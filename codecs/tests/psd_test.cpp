#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "codec_io_support.h"
#include "hyzvdefs.h"
#include "pil_support.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvpsd.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_psd_test {

namespace {
using namespace codecio;

// --- Documents made by hand, big-endian ------------------------------------------------------

struct TDoc {
  std::vector<Byte> B;
  void N(UInt64 V, Integer Bytes) {
    for (Integer i = Bytes - 1; i >= 0; --i) B.push_back(Byte(V >> (8 * i)));
  }
  void T(const char* S) { B.insert(B.end(), S, S + std::strlen(S)); }
  void Raw(const std::vector<Byte>& V) { B.insert(B.end(), V.begin(), V.end()); }
};

// Header of a W x H 8-bit document with Channels channels in Mode; no colour table.
TDoc Header(Int64 W, Int64 H, Integer Channels = 3, Integer Mode = 3, Integer Version = 1, Integer Depth = 8) {
  TDoc d;
  d.T("8BPS");
  d.N(UInt64(Version), 2);
  d.N(0, 6);
  d.N(UInt64(Channels), 2);
  d.N(UInt64(Cardinal(Integer(H))), 4);
  d.N(UInt64(Cardinal(Integer(W))), 4);
  d.N(UInt64(Depth), 2);
  d.N(UInt64(Mode), 2);
  d.N(0, 4);
  return d;
}

void Resource(TDoc& D, Integer Id, const std::vector<Byte>& Data) {
  D.T("8BIM");
  D.N(UInt64(Id), 2);
  D.N(0, 2);
  D.N(Data.size(), 4);
  D.Raw(Data);
  if (Data.size() & 1) D.N(0, 1);
}

// Raw merged channels, each filled with its own value.
void RawMerged(TDoc& D, Integer W, Integer H, const std::vector<Byte>& Values) {
  D.N(0, 2);
  for (Byte v : Values) D.B.insert(D.B.end(), size_t(W * H), v);
}

struct TPsdRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  TZVPSDLayerList Layers;
  TRun Run;
};

TPsdRead ReadPsd(const std::vector<Byte>& File, bool LoadLayers = false, bool Native = false,
                 const std::string& Select = std::string()) {
  TPsdRead r;
  r.Params->NativePixelFormat = Native;
  r.Params->PSD_SelectLayer = Select;
  r.Run = RunOn(File, [&](TStream* S, TZVProgressRecord& P) {
    ReadPSDStream(S, r.Bitmap.get(), r.Params.get(), &r.Layers, LoadLayers, P);
  });
  return r;
}

TRun WritePsd(const TZVBitmap& Merged, TIOParams& P, const std::vector<TZVLayer*>& Layers = {}) {
  return RunOn({}, [&](TStream* S, TZVProgressRecord& Pr) { WritePSDStream(S, &P, Pr, Layers, &Merged); });
}

TZVImageLayer* Image(const std::unique_ptr<TZVLayer>& L) { return dynamic_cast<TZVImageLayer*>(L.get()); }

void FillBytes(TZVBitmap& B, Integer Seed) {
  const Int64 bytes = (Int64(B.GetWidth()) * B.BitCount() + 7) / 8;
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    auto* row = static_cast<Byte*>(B.Scanline(y));
    for (Int64 i = 0; i < bytes; ++i) row[i] = Byte(i * 31 + y * 17 + Seed + (i / 5) * (y % 3));
  }
}

// The pixels of two rows (not the bits past the last pixel of a bilevel row).
bool SameRows(const TZVBitmap& A, const TZVBitmap& B) {
  if (A.GetWidth() != B.GetWidth() || A.GetHeight() != B.GetHeight() || A.GetPixelFormat() != B.GetPixelFormat())
    return false;
  const Int64 bits = Int64(A.GetWidth()) * A.BitCount();
  const size_t whole = size_t(bits / 8);
  const Byte last = Byte(0xFF00 >> (bits % 8));
  for (Integer y = 0; y < A.GetHeight(); ++y) {
    const auto* a = static_cast<const Byte*>(A.constScanLine(y));
    const auto* b = static_cast<const Byte*>(B.constScanLine(y));
    if (std::memcmp(a, b, whole) != 0 || (bits % 8 && ((a[whole] ^ b[whole]) & last))) return false;
  }
  return true;
}

TEST(PsdPackBits, RunsLiteralsAndTheNoOpHeader) {
  std::vector<Byte> row(200, 7), out(300);
  ASSERT_EQ(PSDPackBitsRow(row.data(), 200, out.data()), 4);
  EXPECT_EQ(out[0], Byte(1 - 128));
  EXPECT_EQ(out[2], Byte(1 - 72));
  const Byte mixed[] = {1, 2, 3, 3, 3, 9, 9, 9, 9, 9, 4};
  ASSERT_EQ(PSDPackBitsRow(mixed, 11, out.data()), 1 + 5 + 2 + 2);
  EXPECT_EQ(out[0], 4);  // five literals, the run of three among them
  EXPECT_EQ(out[6], Byte(1 - 5));
  // A document whose only row has the header byte 128 before its data.
  TDoc d = Header(2, 1, 1, 1);
  d.N(0, 4), d.N(0, 4);
  d.N(1, 2), d.N(5, 2);
  d.Raw({128, 1, 0x11, 0x22, 0});
  TPsdRead r = ReadPsd(d.B, false, true);
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  EXPECT_EQ(static_cast<const Byte*>(r.Bitmap->constScanLine(0))[0], 0x11);
  EXPECT_EQ(static_cast<const Byte*>(r.Bitmap->constScanLine(0))[1], 0x22);
}

TEST(PsdBlendKeys, TableBothWays) {
  EXPECT_EQ(PSDBlendOperation("mul "), zvboMultiply);
  EXPECT_EQ(PSDBlendOperation("lum "), zvboLuminosity);
  EXPECT_EQ(PSDBlendOperation("pass"), zvboNormal);
  EXPECT_EQ(PSDBlendOperation("diss"), zvboNormal);
  EXPECT_EQ(PSDBlendKey(zvboColorDodge), "div ");
  EXPECT_EQ(PSDBlendKey(zvboAdd), "norm");
}

// The merged image of every pixel format the writer takes, PSD and PSB, read back natively.
TEST(PsdCodec, MergedImagesRoundTripInEveryMode) {
  for (TZVPixelFormat f : {zv1g, zv8g, zv16g, zv24RGB, zvRGB48, zvCMYK, zvCIELab, zv8p})
    for (bool large : {false, true}) {
      SCOPED_TRACE(std::to_string(f) + (large ? " PSB" : " PSD"));
      TZVBitmap b(13, 7, f);
      FillBytes(b, f);
      if (f == zv8p)
        for (Integer i = 0; i < 256; ++i) b.SetPaletteEntry(i, TRGB{Byte(i), Byte(255 - i), Byte(i * 3)});
      TIOParams p;
      p.PSD_LargeDocumentFormat = large;
      p.DpiX = 150, p.DpiY = 75;
      const TRun w = WritePsd(b, p);
      ASSERT_FALSE(w.Raised) << w.Error;
      EXPECT_EQ(w.File[5], large ? 2 : 1);
      TPsdRead r = ReadPsd(w.File, false, true);
      ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
      EXPECT_TRUE(SameRows(b, *r.Bitmap));
      EXPECT_EQ(r.Params->DpiX, 150);
      EXPECT_EQ(r.Params->DpiY, 75);
      if (f == zv8p) {
        TRGB e;
        r.Bitmap->GetPaletteEntry(200, e);
        EXPECT_TRUE(e == (TRGB{200, 55, Byte(600)}));
        EXPECT_FALSE(r.Bitmap->HasAlphaChannel()) << "entry 255 is no transparency here";
      }
      // Without the native format everything but 1 bit is 24-bit colour.
      TPsdRead c = ReadPsd(w.File);
      EXPECT_EQ(c.Bitmap->GetPixelFormat(), f == zv1g ? zv1g : zv24RGB);
    }
}

TEST(PsdWriter, FourByteColourKeepsItsChannelOrderAndIndex255OnlyWhenReserved) {
  TZVBitmap rgba(3, 1, zv32RGBA);
  auto* px = static_cast<Byte*>(rgba.Scanline(0));
  for (Integer i = 0; i < 12; ++i) px[i] = Byte(10 + i * 20);
  auto expect = TZVBitmap::CreateFrom(&rgba);
  expect->ConvertPixelFormat(zv24RGB);
  TIOParams p;
  TPsdRead r = ReadPsd(WritePsd(rgba, p).File);
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  EXPECT_TRUE(SameRGB(*expect, *r.Bitmap));

  TZVBitmap pal(4, 1, zv8p);
  static_cast<Byte*>(pal.Scanline(0))[0] = 255;
  static_cast<Byte*>(pal.Scanline(0))[1] = 3;
  TZVBitmap* a = pal.GetAlphaChannel();
  static_cast<Byte*>(a->Scanline(0))[0] = 0;
  a->Full = false;
  TPsdRead t = ReadPsd(WritePsd(pal, p).File, false, true);
  ASSERT_TRUE(t.Bitmap->HasAlphaChannel());
  EXPECT_EQ(static_cast<const Byte*>(t.Bitmap->GetAlphaChannelOrNil()->constScanLine(0))[0], 0);
  EXPECT_EQ(static_cast<const Byte*>(t.Bitmap->GetAlphaChannelOrNil()->constScanLine(0))[1], 255);
}

Byte AlphaAt(const TZVBitmap& B, Integer X, Integer Y) { return B.HasAlphaChannel() ? B.GetAlpha(X, Y) : 255; }

// Bitmap and indexed documents hold no layers: they stand only for one opaque layer of their own
// format, which their merged image is (no layer information). A 1-bit or palette merged image
// with other layers, or with a layer that has transparency, makes an RGB document of them all,
// the layers and the merged image read back as given; other modes stay as they are.
TEST(PsdWriter, ModesWithoutLayersGiveWayToRGBForLayers) {
  struct TLayerCase {
    TZVPixelFormat Format;
    bool Clear = false;  // its left column transparent
  };
  const struct {
    const char* Name;
    TZVPixelFormat Merged;
    std::vector<TLayerCase> Layers;
    bool RedShape;  // a drawn layer above them
    Integer Mode, Depth;
    size_t Written;  // the layers the document holds
  } cases[] = {
      {"1-bit, one opaque 1-bit layer", zv1g, {{zv1g}}, false, 0, 1, 0},
      {"1-bit, one 1-bit layer with transparency", zv1g, {{zv1g, true}}, false, 3, 8, 1},
      {"1-bit, a colour layer above", zv1g, {{zv1g}, {zv24RGB}}, false, 3, 8, 2},
      {"1-bit, a red shape above", zv1g, {{zv1g}}, true, 3, 8, 2},
      {"palette, one opaque palette layer", zv8p, {{zv8p}}, false, 2, 8, 0},
      {"palette, two palette layers with transparency", zv8p, {{zv8p, true}, {zv8p, true}}, false, 3, 8, 2},
      {"colour, 1-bit and palette layers", zv24RGB, {{zv1g}, {zv8p, true}}, false, 3, 8, 2},
  };
  // A failure ends the checks of its case only.
  const auto check = [](const auto& c) {
    SCOPED_TRACE(c.Name);
    std::vector<std::unique_ptr<TZVLayer>> own;
    std::vector<TZVLayer*> layers;
    for (const TLayerCase& l : c.Layers) {
      auto b = Colour(8, 6);
      b->SetPixelFormat(l.Format);
      if (l.Clear) {
        TZVBitmap* a = b->GetAlphaChannel();
        for (Integer y = 0; y < 6; ++y) static_cast<Byte*>(a->Scanline(y))[0] = 0;
        a->Full = false;
      }
      own.push_back(std::make_unique<TZVImageLayer>(nullptr, b.release(), true));
      layers.push_back(own.back().get());
    }
    if (c.RedShape) {
      own.push_back(std::make_unique<TZVShapeLayer>(nullptr));
      own.back()->SetWidth(4), own.back()->SetHeight(3);
      layers.push_back(own.back().get());
    }
    auto merged = Colour(8, 6);
    merged->SetPixelFormat(c.Merged);
    TIOParams p;
    const TRun w = WritePsd(*merged, p, layers);
    ASSERT_FALSE(w.Raised) << w.Error;
    EXPECT_EQ(w.File[25], c.Mode);
    EXPECT_EQ(w.File[23], c.Depth);
    TPsdRead flat = ReadPsd(w.File);
    ASSERT_FALSE(flat.Run.Raised) << flat.Run.Error;
    EXPECT_TRUE(SameRGB(*merged, *flat.Bitmap));
    TPsdRead r = ReadPsd(w.File, true);
    ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
    ASSERT_EQ(r.Layers.size(), c.Written);
    for (size_t i = 0; i < c.Written && i < c.Layers.size(); ++i) {
      const TZVBitmap &want = *layers[i]->GetBitmap(), &got = *Image(r.Layers[i])->Bitmap();
      EXPECT_TRUE(SameRGB(want, got)) << "layer " << i;
      for (Integer y = 0; y < 6; ++y)
        for (Integer x = 0; x < 8; ++x) ASSERT_EQ(AlphaAt(got, x, y), AlphaAt(want, x, y)) << i << ": " << x << "," << y;
    }
  };
  for (const auto& c : cases) check(c);
}

// Layers written from a view read back layer for layer, and the caller's layers stay as they were.
TEST(PsdCodec, LayersRoundTripAndTheCallersLayersAreUntouched) {
  auto merged = Colour(20, 12);
  auto grey = std::make_unique<TZVBitmap>(6, 5, zv8g);
  FillBytes(*grey, 3);
  TZVImageLayer l0(nullptr, merged.get(), false), l1(nullptr, grey.get(), false), mask(nullptr, 4, 3);
  l0.Bitmap()->Assign(merged.get());
  l1.Bitmap()->Assign(grey.get());
  l1.SetPosX(3), l1.SetPosY(-2);
  l1.SetName("Top"), l1.SetOpacity(0.5), l1.SetVisible(false), l1.SetOperation(zvboMultiply);
  mask.Bitmap()->Allocate(4, 3, zv8g);
  FillBytes(*mask.Bitmap(), 9);
  mask.SetIsMask(true), mask.SetPosX(5), mask.SetPosY(1);
  TZVImageLayer resized(nullptr, grey.get(), false);
  resized.Bitmap()->Assign(grey.get());
  resized.SetWidth(12), resized.SetHeight(10);
  TIOParams p;
  const TRun w = WritePsd(*merged, p, {&l0, &l1, &mask, &resized});
  ASSERT_FALSE(w.Raised) << w.Error;
  // Nothing of the caller's layers changed: format, size, alpha.
  EXPECT_EQ(l1.Bitmap()->GetPixelFormat(), zv8g);
  EXPECT_FALSE(l1.Bitmap()->HasAlphaChannel());
  EXPECT_EQ(resized.Bitmap()->GetWidth(), 6);

  TPsdRead r = ReadPsd(w.File, true, true);
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  ASSERT_EQ(r.Layers.size(), 4u);
  EXPECT_TRUE(r.Bitmap->IsEmpty()) << "layers were loaded: no merged image";
  EXPECT_TRUE(SameRows(*merged, *Image(r.Layers[0])->Bitmap()));
  TZVImageLayer* top = Image(r.Layers[1]);
  EXPECT_EQ(top->Name(), "Top");
  EXPECT_EQ(top->PosX(), 3);
  EXPECT_EQ(top->PosY(), -2);
  EXPECT_EQ(top->Operation(), zvboMultiply);
  EXPECT_NEAR(top->Opacity(), 127 / 255.0, 1e-9);
  EXPECT_FALSE(top->Visible());
  auto greyRGB = TZVBitmap::CreateFrom(grey.get());
  greyRGB->ConvertPixelFormat(zv24RGB);
  EXPECT_TRUE(SameRGB(*greyRGB, *top->Bitmap()));
  TZVImageLayer* m = Image(r.Layers[2]);
  EXPECT_TRUE(m->IsMask());
  EXPECT_FALSE(m->Visible());
  EXPECT_EQ(m->PosX(), 5);
  EXPECT_TRUE(SameRows(*mask.Bitmap(), *m->Bitmap()));
  EXPECT_EQ(Image(r.Layers[3])->Bitmap()->GetWidth(), 12);
  // Only the named layer.
  TPsdRead one = ReadPsd(w.File, true, true, "Top");
  ASSERT_EQ(one.Layers.size(), 2u);
  EXPECT_EQ(one.Layers[0]->Name(), "Top");
  // Two or more layers without the flag: no layers, the merged image.
  TPsdRead flat = ReadPsd(w.File, false, true);
  EXPECT_TRUE(flat.Layers.empty());
  EXPECT_TRUE(SameRows(*merged, *flat.Bitmap));
  // Without a real merged image the layers are read, and the written merged image is white.
  p.PSD_HasMergedImage = false;
  TPsdRead forced = ReadPsd(WritePsd(*merged, p, {&l0, &l1}).File);
  EXPECT_EQ(forced.Layers.size(), 2u);
}

bool HasResource(const std::vector<Byte>& File, Integer Id) {
  const Byte key[6] = {'8', 'B', 'I', 'M', Byte(Id >> 8), Byte(Id)};
  return std::search(File.begin(), File.end(), key, key + 6) != File.end();
}

// The picture as colour management gives it: from Adobe RGB to sRGB.
std::unique_ptr<TZVBitmap> AdobeToSRGB(TZVBitmap& B) {
  auto c = TZVBitmap::CreateFrom(&B);
  TZVICC adobe, srgb;
  adobe.LoadAdobeRgbProfile();
  srgb.LoadSRGBProfile();
  EXPECT_TRUE(adobe.TransformBitmap(c.get(), zv24RGB, &srgb));
  return c;
}

struct TColourManagement {
  explicit TColourManagement(bool On) : Saved(GetGlobalSettings()->ApplyColorProfileOnLoad) {
    GetGlobalSettings()->ApplyColorProfileOnLoad = On;
  }
  ~TColourManagement() { GetGlobalSettings()->ApplyColorProfileOnLoad = Saved; }
  TColourManagement(const TColourManagement&) = delete;
  TColourManagement& operator=(const TColourManagement&) = delete;
  bool Saved;
};

// A document with a wide-gamut profile: with colour management off (the default) its stored
// pixels are read and the profile kept, so our own save reopens the same; with it on, every layer
// and the merged image are converted alike, and a save of the result does not embed the profile
// again (a reader would convert twice).
TEST(PsdCodec, AnEmbeddedProfileConvertsOnlyWithColourManagement) {
  auto merged = Colour(9, 5);
  static_cast<TRGB*>(merged->Scanline(0))[0] = MakeRGB(0, 1, 249);
  auto top = Colour(4, 3);
  static_cast<TRGB*>(top->Scanline(1))[1] = MakeRGB(250, 20, 5);
  TZVImageLayer l0(nullptr, merged.get(), false), l1(nullptr, top.get(), false);
  l0.Bitmap()->Assign(merged.get());
  l1.Bitmap()->Assign(top.get());
  l1.SetPosX(2), l1.SetPosY(1);
  TZVICC adobe;
  adobe.LoadAdobeRgbProfile();
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "PSB" : "PSD");
    TIOParams p;
    p.PSD_LargeDocumentFormat = large;
    p.GetImageICCProfile()->Assign(&adobe);
    const TRun flat = WritePsd(*merged, p), layered = WritePsd(*merged, p, {&l0, &l1});
    ASSERT_TRUE(HasResource(flat.File, 1039));
    {
      TPsdRead r = ReadPsd(flat.File);
      ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
      EXPECT_TRUE(SameRows(*merged, *r.Bitmap));
      ASSERT_NE(r.Params->InputICCProfileOrNull(), nullptr);
      EXPECT_EQ(r.Params->InputICCProfileOrNull()->RawSize(), adobe.RawSize());
      const TRun again = WritePsd(*r.Bitmap, *r.Params);
      EXPECT_TRUE(HasResource(again.File, 1039));
      EXPECT_TRUE(SameRows(*merged, *ReadPsd(again.File).Bitmap));
      TPsdRead layers = ReadPsd(layered.File, true);
      ASSERT_EQ(layers.Layers.size(), 2u);
      EXPECT_TRUE(SameRows(*merged, *Image(layers.Layers[0])->Bitmap()));
      EXPECT_TRUE(SameRows(*top, *Image(layers.Layers[1])->Bitmap()));
      // The format registry's reader, as detection by content calls it.
      TZVBitmap byContent;
      TIOParams byContentParams;
      RunOn(flat.File,
            [&](TStream* S, TZVProgressRecord& P) { kPSDCodec.ReadProc(S, &byContent, &byContentParams, false, P); });
      EXPECT_TRUE(SameRows(*merged, byContent));
    }
    TColourManagement on(true);
    TPsdRead r = ReadPsd(flat.File);
    ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
    EXPECT_FALSE(SameRows(*merged, *r.Bitmap));
    EXPECT_TRUE(SameRows(*AdobeToSRGB(*merged), *r.Bitmap));
    const TRun resaved = WritePsd(*r.Bitmap, *r.Params);
    EXPECT_FALSE(HasResource(resaved.File, 1039));
    EXPECT_TRUE(SameRows(*r.Bitmap, *ReadPsd(resaved.File).Bitmap));
    TPsdRead layers = ReadPsd(layered.File, true);
    ASSERT_EQ(layers.Layers.size(), 2u);
    EXPECT_TRUE(SameRows(*AdobeToSRGB(*merged), *Image(layers.Layers[0])->Bitmap()));
    EXPECT_TRUE(SameRows(*AdobeToSRGB(*top), *Image(layers.Layers[1])->Bitmap()));
  }
}

TEST(PsdReader, ResourcesOfSizeZeroDoNotEndTheResources) {
  TDoc d = Header(2, 2, 1, 1);
  TDoc res;
  Resource(res, 1000, {});
  Resource(res, 1005, {0, 150, 0, 0, 0, 1, 0, 1, 0, 72, 0, 0, 0, 1, 0, 1});
  const std::string xmp = "<x:xmpmeta/>";
  Resource(res, 1060, std::vector<Byte>(xmp.begin(), xmp.end()));
  d.N(res.B.size(), 4);
  d.Raw(res.B);
  d.N(0, 4);
  RawMerged(d, 2, 2, {77});
  TPsdRead r = ReadPsd(d.B);
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  EXPECT_EQ(r.Params->DpiX, 150);
  EXPECT_EQ(r.Params->DpiY, 72);
  EXPECT_EQ(r.Params->XMP_Text, xmp);
  EXPECT_TRUE(Rgb(*r.Bitmap, 1, 1) == Grey(77));
}

// Found by fuzzing: a resource whose name runs past the end of its section left the count
// negative, and whatever size the resource claimed was then allocated and read. The resources end
// there; what follows the section is the layer section and the merged image.
TEST(PsdReader, AResourceNamePastItsSectionEndsTheResources) {
  TDoc d = Header(2, 2, 1, 1);
  d.N(12, 4);
  d.T("8BIM"), d.N(1005, 2), d.N(200, 1);
  std::vector<Byte> name(200, 'n');
  const std::vector<Byte> after = {0, 0, 0, 0, 0, 0, 33, 33, 33, 33};  // layer section 0, raw merged image
  std::copy(after.begin(), after.end(), name.begin() + 5);
  d.Raw(name);
  d.N(16, 4);
  d.Raw({0, 150, 0, 0, 0, 1, 0, 1, 0, 150, 0, 0, 0, 1, 0, 1});
  TPsdRead r = ReadPsd(d.B);
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  EXPECT_EQ(r.Params->DpiX, 96);
  EXPECT_TRUE(Rgb(*r.Bitmap, 0, 1) == Grey(33));
}

// A layer record with one channel of an unknown id between its real ones.
std::vector<Byte> OneLayerWithChannel(Integer OddId, Int64 Width = 2) {
  TDoc d = Header(2, 1, 1, 1);
  TDoc info;
  info.N(1, 2);
  info.N(0, 4), info.N(0, 4), info.N(1, 4), info.N(UInt64(Cardinal(Integer(Width))), 4);
  info.N(2, 2);
  info.N(UInt64(Word(int16_t(OddId))), 2), info.N(2 + 5, 4);
  info.N(0, 2), info.N(2 + 2, 4);
  info.T("8BIMnorm");
  info.N(255, 1), info.N(0, 1), info.N(0, 1), info.N(0, 1);
  info.N(12, 4), info.N(0, 4), info.N(0, 4), info.N(3, 1), info.T("abc");
  info.N(0, 2), info.Raw({9, 9, 9, 9, 9});
  info.N(0, 2), info.Raw({40, 50});
  d.N(0, 4);
  d.N(info.B.size() + 4 + 4, 4);
  d.N(info.B.size(), 4);
  d.Raw(info.B);
  d.N(0, 4);
  RawMerged(d, 2, 1, {1});
  return d.B;
}

TEST(PsdReader, HostileAndOddInput) {
  TPsdRead skipped = ReadPsd(OneLayerWithChannel(-3));
  ASSERT_FALSE(skipped.Run.Raised) << skipped.Run.Error;
  ASSERT_EQ(skipped.Layers.size(), 1u);
  EXPECT_EQ(skipped.Layers[0]->Name(), "abc");
  EXPECT_TRUE(Rgb(*Image(skipped.Layers[0])->Bitmap(), 1, 0) == Grey(50));

  TDoc psb = Header(300001, 1, 1, 1, 2);
  std::vector<Byte> cut = OneLayerWithChannel(0);
  cut.resize(60);
  const struct {
    const char* Name;
    std::vector<Byte> File;
  } bad[] = {
      {"negative width", Header(-5, 1).B},
      {"PSD past 30000", Header(30001, 1).B},
      {"PSB past 300000", psb.B},
      {"past the pixel limit", Header(30000, 30000, 1, 1).B},
      {"negative layer width", OneLayerWithChannel(0, -2)},
      {"cut", cut},
      {"not a document", {'8', 'B', 'P', 'X'}},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.Name);
    TDoc withData;
    withData.Raw(c.File);
    withData.N(0, 4), withData.N(0, 4), withData.N(0, 4), withData.N(0, 2);
    TPsdRead r = ReadPsd(withData.B, true);
    EXPECT_TRUE(r.Run.Raised);
    EXPECT_TRUE(r.Run.Aborted);
    EXPECT_TRUE(r.Bitmap->IsEmpty());
  }
}

// A 1 x 1 RGB document with transparency: layer count -1 (the merged image's first extra channel
// is its transparency), one layer holding Colour and Alpha, and the merged image as Photoshop
// stores it, blended onto white.
std::vector<Byte> MattedDocument(TRGB Colour, Byte Alpha) {
  TDoc d = Header(1, 1, 4);
  d.N(0, 4);
  TDoc info;
  info.N(0xFFFF, 2);  // -1
  info.N(0, 4), info.N(0, 4), info.N(1, 4), info.N(1, 4);
  info.N(4, 2);
  for (Integer id : {-1, 0, 1, 2}) info.N(UInt64(Word(int16_t(id))), 2), info.N(3, 4);
  info.T("8BIMnorm");
  info.N(255, 1), info.N(0, 1), info.N(0, 1), info.N(0, 1);
  info.N(12, 4), info.N(0, 4), info.N(0, 4), info.N(0, 4);
  for (Byte v : {Alpha, Colour.r, Colour.g, Colour.b}) info.N(0, 2), info.N(v, 1);
  d.N(info.B.size() + 8, 4);
  d.N(info.B.size(), 4);
  d.Raw(info.B);
  d.N(0, 4);
  const auto matte = [&](Byte C) { return Byte((C * Alpha + 255 * (255 - Alpha) + 127) / 255); };
  RawMerged(d, 1, 1, {matte(Colour.r), matte(Colour.g), matte(Colour.b), Alpha});
  return d.B;
}

TEST(PsdReader, Conformance) {
  // The white matte comes off: partly transparent colours match the layer's.
  const TRGB colour = MakeRGB(200, 100, 50);
  TPsdRead matted = ReadPsd(MattedDocument(colour, 128));
  ASSERT_FALSE(matted.Run.Raised) << matted.Run.Error;
  EXPECT_TRUE(matted.Params->PSD_HasPremultipliedAlpha);
  ASSERT_TRUE(matted.Bitmap->HasAlphaChannel());
  EXPECT_EQ(static_cast<const Byte*>(matted.Bitmap->GetAlphaChannelOrNil()->constScanLine(0))[0], 128);
  const TRGB got = Rgb(*matted.Bitmap, 0, 0);
  EXPECT_NEAR(got.r, colour.r, 1);
  EXPECT_NEAR(got.g, colour.g, 1);
  EXPECT_NEAR(got.b, colour.b, 1);
  ASSERT_EQ(matted.Layers.size(), 1u);
  EXPECT_TRUE(Rgb(*Image(matted.Layers[0])->Bitmap(), 0, 0) == colour);

  // A fourth channel that the display information calls a spot colour is not alpha; without that
  // description it is, as before.
  for (bool spot : {true, false}) {
    SCOPED_TRACE(spot ? "spot channel" : "alpha channel");
    TDoc d = Header(2, 1, 4);
    TDoc res;
    std::vector<Byte> display = {0, 0, 0, 1};
    display.insert(display.end(), {0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 100, Byte(spot ? 2 : 0)});
    Resource(res, 1077, display);
    d.N(res.B.size(), 4);
    d.Raw(res.B);
    d.N(0, 4);
    RawMerged(d, 2, 1, {10, 20, 30, 7});
    TPsdRead r = ReadPsd(d.B);
    ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
    EXPECT_TRUE(Rgb(*r.Bitmap, 1, 0) == MakeRGB(10, 20, 30));
    const TZVBitmap* a = r.Bitmap->GetAlphaChannelOrNil();
    const bool transparent = a && !a->Full && static_cast<const Byte*>(a->constScanLine(0))[0] == 7;
    EXPECT_EQ(transparent, !spot);
  }

  // Depths the reader does not decode are named.
  for (Integer depth : {32, 24}) {
    TDoc d = Header(1, 1, 3, 3, 1, depth);
    d.N(0, 4), d.N(0, 4), d.N(0, 2);
    d.B.insert(d.B.end(), size_t(3 * depth / 8), 0);
    TPsdRead r = ReadPsd(d.B);
    EXPECT_TRUE(r.Run.Aborted);
    EXPECT_NE(r.Run.Error.find(std::to_string(depth) + "-bit samples"), std::string::npos) << r.Run.Error;
  }
}

// --- Peers -----------------------------------------------------------------------------------

bool HasMagick() { return access("/usr/bin/convert", X_OK) == 0; }

TEST(PsdInterop, ImageMagickAndPillowBothWays) {
  const bool magick = HasMagick(), pil = pilcheck::HasPil();
  if (!magick && !pil) GTEST_SKIP() << "neither ImageMagick nor Pillow is installed";
  auto merged = Colour(21, 9);
  TZVImageLayer l0(nullptr, merged.get(), false);
  l0.Bitmap()->Assign(merged.get());
  TIOParams p;
  const std::string ours = pilcheck::Temp("ours.psd"), theirs = pilcheck::Temp("theirs.psd"),
                    ppm = pilcheck::Temp("out.ppm");
  Dump(WritePsd(*merged, p, {&l0}).File, ours);
  const auto checkPPM = [&](const std::string& Path) {
    const std::vector<Byte> f = pilcheck::Slurp(Path);
    ASSERT_GE(f.size(), size_t(21 * 9 * 3));
    const Byte* px = f.data() + f.size() - 21 * 9 * 3;
    for (Integer y = 0; y < 9; ++y)
      for (Integer x = 0; x < 21; ++x) {
        const TRGB c = Rgb(*merged, x, y);
        ASSERT_TRUE(px[0] == c.r && px[1] == c.g && px[2] == c.b) << x << "," << y;
        px += 3;
      }
  };
  if (magick) {
    ASSERT_EQ(0, std::system(("/usr/bin/convert '" + ours + "[0]' -depth 8 '" + ppm + "' 2>/dev/null").c_str()));
    checkPPM(ppm);
    // Theirs: a PPM of our pixels as a layered PSD; its merged pixels read here.
    ASSERT_EQ(0, std::system(("/usr/bin/convert '" + ppm + "' '" + ppm + "' -depth 8 '" + theirs + "' 2>/dev/null").c_str()));
    TPsdRead r = ReadPsd(pilcheck::Slurp(theirs));
    ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
    EXPECT_TRUE(SameRGB(*merged, *r.Bitmap));
    TPsdRead layers = ReadPsd(pilcheck::Slurp(theirs), true);
    ASSERT_FALSE(layers.Run.Raised) << layers.Run.Error;
    ASSERT_FALSE(layers.Layers.empty());
    EXPECT_TRUE(SameRGB(*merged, *Image(layers.Layers[0])->Bitmap()));
  }
  if (pil) {
    ASSERT_TRUE(pilcheck::RunPil("im = Image.open(sys.argv[1])\nim.convert('RGB').save(sys.argv[2])\n"
                                 "assert len(im.layers) == 1, im.layers",
                                 {ours, ppm}));
    checkPPM(ppm);
  }
  std::remove(ours.c_str()), std::remove(theirs.c_str()), std::remove(ppm.c_str());
}

// Pillow reads the stored pixels of a document with a wide-gamut profile, and the profile whole.
TEST(PsdInterop, PillowReadsTheStoredPixelsAndTheProfile) {
  if (!pilcheck::HasPil()) GTEST_SKIP() << "Pillow is not installed";
  auto image = Colour(7, 3);
  TIOParams p;
  p.GetImageICCProfile()->LoadAdobeRgbProfile();
  const std::string ours = pilcheck::Temp("profile.psd"), rgb = pilcheck::Temp("profile.rgb"),
                    icc = pilcheck::Temp("profile.icc");
  Dump(WritePsd(*image, p).File, ours);
  ASSERT_TRUE(
      pilcheck::RunPil("im = Image.open(sys.argv[1])\nopen(sys.argv[2], 'wb').write(im.convert('RGB').tobytes())\n"
                       "open(sys.argv[3], 'wb').write(im.info['icc_profile'])",
                       {ours, rgb, icc}));
  const std::vector<Byte> pixels = pilcheck::Slurp(rgb), profile = pilcheck::Slurp(icc);
  ASSERT_EQ(pixels.size(), size_t(7 * 3 * 3));
  for (Integer i = 0; i < 7 * 3; ++i) {
    const TRGB c = Rgb(*image, i % 7, i / 7);
    EXPECT_TRUE(pixels[size_t(3 * i)] == c.r && pixels[size_t(3 * i + 1)] == c.g && pixels[size_t(3 * i + 2)] == c.b)
        << i;
  }
  const TZVICC* written = p.InputICCProfileOrNull();
  EXPECT_TRUE(profile == std::vector<Byte>(written->RawData(), written->RawData() + written->RawSize()));
  std::remove(ours.c_str()), std::remove(rgb.c_str()), std::remove(icc.c_str());
}

// The transparency of the merged image goes out as Photoshop stores it (it was dropped before):
// the channel after the colours, a negative layer count, colours on white and the image as the
// one layer. Read back here, by Pillow and by ImageMagick, where installed.
TEST(PsdWriter, Conformance) {
  auto image = Colour(5, 2);
  TZVBitmap* alpha = image->GetAlphaChannel();
  std::vector<Byte> want;
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 5; ++x) {
      const Byte a = Byte(x == 0 ? 0 : x == 1 ? 128 : 255);
      static_cast<Byte*>(alpha->Scanline(y))[x] = a;
      want.push_back(a);
    }
  alpha->Full = false;
  TIOParams p;
  const TRun w = WritePsd(*image, p);
  ASSERT_FALSE(w.Aborted) << w.Error;
  EXPECT_EQ(w.File[13], 4);  // channels
  // Colours where the alpha is partial come back within rounding; where it is 0 they are lost.
  const auto sameColours = [&](const TZVBitmap& B) {
    for (Integer y = 0; y < 2; ++y)
      for (Integer x = 1; x < 5; ++x) {
        const TRGB a = Rgb(*image, x, y), b = Rgb(B, x, y);
        const Integer slack = x == 1 ? 1 : 0;
        EXPECT_TRUE(std::abs(a.r - b.r) <= slack && std::abs(a.g - b.g) <= slack && std::abs(a.b - b.b) <= slack)
            << x << "," << y << ": " << int(b.r) << " " << int(b.g) << " " << int(b.b);
      }
  };
  TPsdRead r = ReadPsd(w.File);
  ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
  ASSERT_FALSE(r.Bitmap->IsEmpty());
  sameColours(*r.Bitmap);
  ASSERT_EQ(r.Layers.size(), 1u);
  EXPECT_TRUE(SameRGB(*image, *Image(r.Layers[0])->Bitmap()));
  const TZVBitmap* back = r.Bitmap->GetAlphaChannelOrNil();
  ASSERT_NE(back, nullptr);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 5; ++x) EXPECT_EQ(static_cast<const Byte*>(back->constScanLine(y))[x], want[size_t(y * 5 + x)]);
  const std::string ours = pilcheck::Temp("alpha.psd"), out = pilcheck::Temp("alpha.a");
  Dump(w.File, ours);
  if (pilcheck::HasPil()) {
    ASSERT_TRUE(pilcheck::RunPil("im = Image.open(sys.argv[1]); assert im.mode == 'RGBA', im.mode\n"
                                 "open(sys.argv[2], 'wb').write(im.getchannel('A').tobytes())",
                                 {ours, out}));
    EXPECT_EQ(pilcheck::Slurp(out), want);
  }
  if (HasMagick()) {
    ASSERT_EQ(0, std::system(("/usr/bin/convert '" + ours + "[0]' -alpha extract -depth 8 'gray:" + out + "' 2>/dev/null").c_str()));
    EXPECT_EQ(pilcheck::Slurp(out), want);
    const std::string ppm = pilcheck::Temp("alpha.ppm");
    ASSERT_EQ(0, std::system(("/usr/bin/convert '" + ours + "[0]' -alpha off -depth 8 '" + ppm + "' 2>/dev/null").c_str()));
    const std::vector<Byte> f = pilcheck::Slurp(ppm);
    ASSERT_GE(f.size(), size_t(30));
    TZVBitmap magick(5, 2, zv24RGB);
    const Byte* px = f.data() + f.size() - 30;
    for (Integer y = 0; y < 2; ++y)
      for (Integer x = 0; x < 5; ++x, px += 3) static_cast<TRGB*>(magick.Scanline(y))[x] = MakeRGB(px[0], px[1], px[2]);
    sameColours(magick);
    std::remove(ppm.c_str());
  }
  if (!pilcheck::HasPil() && !HasMagick()) std::printf("PsdWriter.Conformance: neither Pillow nor ImageMagick installed\n");
  std::remove(ours.c_str()), std::remove(out.c_str());
}

// A side past the version's limit (PSD 30000, PSB 300000) is refused before a byte is written,
// naming the limit, instead of a document that no reader opens; a PSD is never made a PSB unasked.
// Up to the limit both versions read back here, and the PSB in ImageMagick too.
TEST(PsdWriter, SidesPastTheVersionsLimitAreRefused) {
  struct Case {
    Integer W, H;
    bool Large;
    const char* Error;  // empty: written
  };
  const Case cases[] = {
      {.W = 30000, .H = 1, .Large = false, .Error = ""},
      {.W = 1, .H = 30000, .Large = false, .Error = ""},
      {.W = 30001,
       .H = 1,
       .Large = false,
       .Error = "PSD writing: the image of 30001 x 1 pixels is past the 30000 pixels a side that a Photoshop document "
                "(PSD) holds; a large document (PSB, a .psb file) holds 300000"},
      {.W = 1, .H = 30001, .Large = false, .Error = "1 x 30001 pixels is past the 30000 pixels a side"},
      {.W = 300001,
       .H = 1,
       .Large = false,
       .Error = "past the 30000 pixels a side that a Photoshop document (PSD) holds"},
      {.W = 30001, .H = 1, .Large = true, .Error = ""},
      {.W = 1, .H = 300000, .Large = true, .Error = ""},
      {.W = 300001,
       .H = 1,
       .Large = true,
       .Error = "PSD writing: the image of 300001 x 1 pixels is past the 300000 pixels a side that a large Photoshop "
                "document (PSB) holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + " x " + std::to_string(c.H) + (c.Large ? " PSB" : " PSD"));
    TZVBitmap b(c.W, c.H, zv8g);
    FillBytes(b, 5);
    TIOParams p;
    p.PSD_LargeDocumentFormat = c.Large;
    const TRun w = WritePsd(b, p);
    if (*c.Error != 0) {
      EXPECT_TRUE(w.Raised && w.Aborted);
      EXPECT_NE(w.Error.find(c.Error), std::string::npos) << w.Error;
      EXPECT_TRUE(w.File.empty());
      continue;
    }
    ASSERT_FALSE(w.Raised) << w.Error;
    EXPECT_EQ(w.File[5], c.Large ? 2 : 1);
    TPsdRead r = ReadPsd(w.File, false, true);
    ASSERT_FALSE(r.Run.Raised) << r.Run.Error;
    EXPECT_TRUE(SameRows(b, *r.Bitmap));
    if (c.W != 30001 || !HasMagick()) continue;
    // Debian's ImageMagick policy stops at 16000 pixels a side; a policy of the test's own lifts it.
    const std::string folder = pilcheck::Temp("policy"), psb = pilcheck::Temp("wide.psb"),
                      grey = pilcheck::Temp("wide.gray");
    ASSERT_EQ(0, std::system(("mkdir -p '" + folder + "'").c_str()));
    std::ofstream(folder + "/policy.xml")
        << "<policymap>\n  <policy domain=\"resource\" name=\"width\" value=\"1MP\"/>\n"
           "  <policy domain=\"resource\" name=\"height\" value=\"1MP\"/>\n</policymap>\n";
    Dump(w.File, psb);
    ASSERT_EQ(0, std::system(("MAGICK_CONFIGURE_PATH='" + folder + "' /usr/bin/convert '" + psb +
                              "[0]' -depth 8 'gray:" + grey + "' 2>/dev/null")
                                 .c_str()));
    const std::vector<Byte> theirs = pilcheck::Slurp(grey);
    EXPECT_TRUE(theirs.size() == 30001u && std::memcmp(theirs.data(), b.constScanLine(0), 30001) == 0);
    std::remove(psb.c_str()), std::remove(grey.c_str()), std::remove((folder + "/policy.xml").c_str());
    std::remove(folder.c_str());
  }
  // A layer past the limit in a document within it is refused the same way.
  TZVBitmap small(2, 2, zv24RGB);
  TZVImageLayer wide(nullptr, 30001, 1);
  wide.SetName("Wide");
  TIOParams p;
  const TRun w = WritePsd(small, p, {&wide});
  EXPECT_TRUE(w.Raised && w.File.empty());
  EXPECT_NE(w.Error.find("layer \"Wide\" of 30001 x 1 pixels is past the 30000 pixels"), std::string::npos) << w.Error;
}

}  // namespace

}  // namespace zvt_psd_test
