// The component's layered, vector and SVG formats without a view of layers: Photoshop layers
// merged or giving their alpha, the vector formats' clean failure, layers files and SVG.
#include <gtest/gtest.h>
#include <filesystem>
#include "io_test_support.h"
#include "zvioparams.h"
#include "zvlayersfile.h"
#include "zvpsd.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

using namespace iotest;

namespace {

const TRGB kRed = MakeRGB(255, 0, 0), kGreen = MakeRGB(0, 255, 0), kBlue = MakeRGB(0, 0, 255);

bool Same(const TRGB& A, const TRGB& B) { return A.r == B.r && A.g == B.g && A.b == B.b; }

std::unique_ptr<TZVBitmap> Solid(Integer W, Integer H, TRGB C) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  b->SetLocation(zvMemory);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, C);
  return b;
}

Byte Alpha(const TZVBitmap& B, Integer X, Integer Y) {
  return static_cast<const Byte*>(B.GetAlphaChannelOrNil()->constScanLine(Y))[X];
}

std::unique_ptr<TZVImageLayer> Layer(std::unique_ptr<TZVBitmap> B, Integer X, Integer Y) {
  auto l = std::make_unique<TZVImageLayer>(nullptr, B.release(), true);
  l->GetBitmap()->GetAlphaChannel();
  l->SetPosX(X);
  l->SetPosY(Y);
  return l;
}

// A 12 x 8 document whose stored merged image is red.
void Document(TMemoryStream& S, const std::vector<TZVLayer*>& Layers) {
  auto merged = Solid(12, 8, kRed);
  TIOParams p;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  WritePSDStream(&S, &p, pr, Layers, merged.get());
  S.SetPosition(0);
}

struct TCounted {
  TRadudizIO IO{nullptr};
  Integer Finishes = 0;
  TCounted() {
    IO.OnFinishWork = [this](TObject*) { ++Finishes; };
  }
};

}  // namespace

// Several layers: the stored merged image when it is wanted, else the layers merged.
TEST(LayeredFormats, PhotoshopLayersMergedOnlyWhenTheMergedImageIsNotWanted) {
  auto green = Layer(Solid(12, 8, kGreen), 0, 0), blue = Layer(Solid(4, 3, kBlue), 5, 2);
  for (const bool useMerged : {true, false}) {
    SCOPED_TRACE(useMerged);
    TMemoryStream doc;
    Document(doc, {green.get(), blue.get()});
    TRadudizIO io(nullptr);
    io.GetParams()->PSD_HasMergedImage = useMerged;
    ASSERT_TRUE(io.LoadPSDStream(&doc)) << io.LastError();
    TZVBitmap* w = io.WorkBitmap();
    ASSERT_EQ(w->Width(), 12);
    EXPECT_TRUE(Same(w->GetPixelAsRGB(6, 3), useMerged ? kRed : kBlue));
    EXPECT_TRUE(Same(w->GetPixelAsRGB(0, 0), useMerged ? kRed : kGreen));
  }
}

// A single layer keeps the stored merged image and gives it its alpha at the layer's place; a
// layer reaching past any edge is cut there.
TEST(LayeredFormats, OneLayersAlphaLandsAtItsPlaceCutAtTheEdges) {
  struct TCase {
    Integer X, Y;
  };
  for (const TCase c : {TCase{5, 2}, TCase{-2, -1}, TCase{10, 6}}) {
    SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
    auto small = MakeImage(4, 3, zv24RGB, true);
    auto layer = Layer(TZVBitmap::CreateFrom(small.get()), c.X, c.Y);
    TMemoryStream doc;
    Document(doc, {layer.get()});
    TCounted t;
    ASSERT_TRUE(t.IO.LoadPSDStream(&doc)) << t.IO.LastError();
    EXPECT_EQ(t.Finishes, 1);
    TZVBitmap* w = t.IO.WorkBitmap();
    ASSERT_EQ(w->Width(), 12);
    ASSERT_EQ(w->Height(), 8);
    ASSERT_TRUE(w->HasAlphaChannel());
    for (Integer y = 0; y < 8; ++y)
      for (Integer x = 0; x < 12; ++x) {
        const Integer lx = x - c.X, ly = y - c.Y;
        const bool inside = lx >= 0 && lx < 4 && ly >= 0 && ly < 3;
        ASSERT_EQ(Alpha(*w, x, y), inside ? Alpha(*small, lx, ly) : 0) << x << "," << y;
        ASSERT_TRUE(Same(w->GetPixelAsRGB(x, y), kRed)) << x << "," << y;
      }
  }
}

// Without the vector library started, the vector-object formats fail with a reason and one
// finish; other ids give false without opening anything.
TEST(LayeredFormats, VectorFormatsFailCleanlyWithOneFinish) {
  TTempFolder dir;
  {
    TFileStream f(dir.Path("a.duz"), fmCreate);
    f.WriteBuffer("objects", 7);
  }
  const std::vector<std::pair<const char*, std::function<bool(TRadudizIO&)>>> ways = {
      {"stream 25", [](TRadudizIO& io) { TMemoryStream s; return io.LoadVectorStream(&s, zvfDUZ); }},
      {"stream 27", [](TRadudizIO& io) { TMemoryStream s; return io.LoadFromStream(&s, zvfALL); }},
      {"file 25", [&](TRadudizIO& io) { return io.LoadVectorFile(dir.WPath("a.duz"), zvfDUZ); }},
      {"by name", [&](TRadudizIO& io) { return io.LoadFromFile(dir.WPath("a.duz")); }},
      {"file 26", [&](TRadudizIO& io) { return io.LoadVectorFile(dir.WPath("missing.ruz"), zvfRUZ); }},
  };
  for (const auto& [name, load] : ways) {
    SCOPED_TRACE(name);
    TCounted t;
    EXPECT_FALSE(load(t.IO));
    EXPECT_TRUE(t.IO.Aborting());
    EXPECT_FALSE(t.IO.LastError().empty());
    EXPECT_EQ(t.Finishes, 1);
  }
}

// Layers files need a view to be written, and a view library to be merged without one.
TEST(LayeredFormats, LayersFilesWithoutAView) {
  TTempFolder dir;
  TCounted t;
  auto image = MakeImage(5, 4);
  t.IO.AttachBitmap(image.get());
  try {
    t.IO.SaveToFile(dir.WPath("a.ruz"));
    FAIL() << "saved without a view";
  } catch (const EZVException& e) {
    EXPECT_STREQ(e.what(), "Must be attached to a TRadudizView to save in RUZ format");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("a.ruz")));
  TMemoryStream s;
  EXPECT_THROW(t.IO.SaveLayersStream(&s), EZVException);
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(t.Finishes, 2);

  // A header with no layers: probed, then not merged (the view library is not started here).
  TZVLayersFileHeader h;
  h.LayersWidth = 7, h.LayersHeight = 3;
  WriteLayersFileHead(&s, h);
  WriteLayersFileThumbnail(&s, nullptr);
  s.SetPosition(0);
  ASSERT_TRUE(t.IO.ProbeStream(&s, zvfRUZ)) << t.IO.LastError();
  EXPECT_EQ(t.IO.GetParams()->FileType, zvfRUZ);
  EXPECT_EQ(t.IO.GetParams()->Width, 7);
  s.SetPosition(0);
  EXPECT_FALSE(t.IO.LoadFromStream(&s, zvfRUZ));
  EXPECT_NE(t.IO.LastError().find("view"), std::string::npos) << t.IO.LastError();
  EXPECT_EQ(t.Finishes, 4);
}

// Without a view SVG embeds the working bitmap as one image; the file save names the format.
TEST(LayeredFormats, SvgEmbedsTheWorkingBitmapWithoutAView) {
  TTempFolder dir;
  auto image = MakeImage(3, 2);
  TCounted t;
  t.IO.AttachBitmap(image.get());
  t.IO.SaveToFile(dir.WPath("a.svg"));
  ASSERT_FALSE(t.IO.Aborting()) << t.IO.LastError();
  EXPECT_EQ(t.Finishes, 1);
  EXPECT_EQ(t.IO.GetParams()->FileType, zvfSVG);
  const std::vector<Byte> bytes = ReadFileBytes(dir.Path("a.svg"));
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_NE(text.find("<image"), std::string::npos);
  EXPECT_NE(text.find("data:image/png;base64,"), std::string::npos);
}

// The PNG an SVG document embeds (its first data URI), decoded from base64.
std::vector<Byte> EmbeddedPNG(TMemoryStream& Svg) {
  const std::string text(static_cast<const char*>(Svg.Memory()), size_t(Svg.Size()));
  const std::string key = "data:image/png;base64,";
  const size_t from = text.find(key), to = from == std::string::npos ? from : text.find('"', from);
  std::vector<Byte> out;
  if (to == std::string::npos) return out;
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Cardinal bits = 0;
  Integer count = 0;
  for (size_t i = from + key.size(); i < to; ++i) {
    const size_t v = digits.find(text[i]);
    if (v == std::string::npos) continue;  // line breaks and padding
    bits = (bits << 6) | Cardinal(v);
    if ((count += 6) >= 8) out.push_back(Byte(bits >> (count -= 8)));
  }
  return out;
}

// SVG embeds the image as the PNG save writes it: the pixel formats the PNG writer does not hold
// go to it as the same 24-bit copy (with the alpha plane), where the SVG save used to fail.
TEST(LayeredFormats, SvgEmbedsWhatThePngSaveWritesForEveryPixelFormat) {
  for (const TZVPixelFormat format : {zv32RGBA, zvRGB48, zvCMYK, zvCIELab, zv32f, zv24RGB, zv8g})
    for (const bool alpha : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "format " << int(format) << (alpha ? ", with alpha" : ""));
      auto image = MakeImage(9, 5, format, alpha);
      const auto before = TZVBitmap::CreateFrom(image.get());
      TRadudizIO io(nullptr);
      io.AttachBitmap(image.get());
      TMemoryStream svg, png;
      io.SaveToStream(&svg, zvfSVG);
      ASSERT_FALSE(io.Aborting()) << io.LastError();
      EXPECT_TRUE(SameImage(*image, *before)) << "the caller's image is left as it is";
      io.SaveToStream(&png, zvfPNG);
      ASSERT_FALSE(io.Aborting()) << io.LastError();
      const std::vector<Byte> embedded = EmbeddedPNG(svg);
      ASSERT_FALSE(embedded.empty());
      TMemoryStream inner;
      inner.WriteBuffer(embedded.data(), Int64(embedded.size()));
      inner.SetPosition(0);
      png.SetPosition(0);
      TRadudizIO fromSvg(nullptr), fromPng(nullptr);
      ASSERT_TRUE(fromSvg.LoadFromStream(&inner, zvfPNG)) << fromSvg.LastError();
      ASSERT_TRUE(fromPng.LoadFromStream(&png, zvfPNG)) << fromPng.LastError();
      EXPECT_EQ(fromSvg.WorkBitmap()->HasAlphaChannel(), alpha);
      EXPECT_TRUE(SameImage(*fromSvg.WorkBitmap(), *fromPng.WorkBitmap()));
    }
}

// One component saving "x.psb" and then "x.psd": the large-document flag follows each name.
TEST(LayeredFormats, TheLargeDocumentFlagFollowsEachName) {
  TTempFolder dir;
  auto image = MakeImage(6, 4);
  TRadudizIO io(nullptr);
  io.AttachBitmap(image.get());
  for (const auto& [name, version] : {std::pair{"x.psb", 2}, std::pair{"x.psd", 1}}) {
    io.SaveToFile(dir.WPath(name));
    ASSERT_FALSE(io.Aborting()) << io.LastError();
    EXPECT_EQ(io.GetParams()->PSD_LargeDocumentFormat, version == 2) << name;
    EXPECT_EQ(ReadFileBytes(dir.Path(name))[5], version) << name;
  }
}
