// Painting layers into a view's back buffer, and the image layer's raw bitmap blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "Classes.h"
#include "layer_view_fake.h"
#include "radudizproc_hooks.h"
#include "zvlayerstream.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"
#include "zvzlib.h"

namespace zvt_layer_paint_test {

namespace {

TRGB Rgb(Byte R, Byte G, Byte B) { return TRGB{B, G, R}; }

std::unique_ptr<TZVBitmap> Pattern(Integer W, Integer H) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, Rgb(Byte(x * 20), Byte(y * 30), Byte(100 + x)));
  return b;
}

Integer LargestChannelDifference(const TRGB& A, const TRGB& B) {
  return std::max({std::abs(A.r - B.r), std::abs(A.g - B.g), std::abs(A.b - B.b)});
}

bool SamePixels(TZVBitmap* A, TZVBitmap* B) {
  if (A->GetWidth() != B->GetWidth() || A->GetHeight() != B->GetHeight()) return false;
  for (Integer y = 0; y < A->GetHeight(); ++y)
    for (Integer x = 0; x < A->GetWidth(); ++x) {
      if (!(A->GetPixelAsRGB(x, y) == B->GetPixelAsRGB(x, y))) return false;
      if (A->HasAlphaChannel() != B->HasAlphaChannel()) return false;
      if (A->HasAlphaChannel() && A->GetAlpha(x, y) != B->GetAlpha(x, y)) return false;
    }
  return true;
}

// ---- raw blocks ----

TEST(LayerRawBlock, RawAndDeflatedBlocksRoundTrip) {
  for (const Integer code : {-2, -1}) {
    for (const auto& [w, h] : {std::pair{5, 3}, std::pair{1, 1}, std::pair{1, 6}}) {
      SCOPED_TRACE(std::to_string(code) + " " + std::to_string(w) + "x" + std::to_string(h));
      auto b = Pattern(w, h);
      b->GetAlphaChannel()->SetPixel8(0, 0, 17);
      TZVImageLayer l(nullptr, b.release(), true);
      TMemoryStream s;
      l.SaveToStream(&s, false, code);
      TZVImageLayer back(nullptr);
      s.SetPosition(0);
      back.LoadFromStream(&s);
      EXPECT_EQ(s.Position(), s.Size());
      EXPECT_TRUE(SamePixels(back.Bitmap(), l.Bitmap()));
    }
  }
}

// The -2 block is the container's raw stream as it stands, after an int32 length.
TEST(LayerRawBlock, RawBlockIsTheContainersRawStream) {
  TZVImageLayer l(nullptr, Pattern(4, 2).release(), true);
  TMemoryStream s;
  l.SaveToStream(&s, false, -2);
  TMemoryStream raw;
  l.Bitmap()->WriteRawStream(nullptr, &raw, false);
  const auto* rec = static_cast<const Byte*>(s.Memory());
  const Int64 at = s.Size() - raw.Size();
  EXPECT_EQ(std::memcmp(rec + at, raw.Memory(), size_t(raw.Size())), 0);
  EXPECT_EQ(Int64(rec[at - 4] | rec[at - 3] << 8 | rec[at - 2] << 16 | rec[at - 1] << 24), raw.Size());
  // A damaged block is an error, not a half-read layer.
  std::vector<Byte> bad(rec, rec + s.Size());
  bad[size_t(at)] ^= 0xFF;  // the magic
  TMemoryStream in;
  in.WriteBuffer(bad.data(), Int64(bad.size()));
  in.SetPosition(0);
  TZVImageLayer back(nullptr);
  EXPECT_THROW(back.LoadFromStream(&in), EZVException);
}

// A file of the oldest layout: no opacity, name or later fields, a raw or deflated block.
TEST(LayerRawBlock, LegacyLayersReadRawAndDeflatedBlocks) {
  for (const Integer code : {-2, -1}) {
    SCOPED_TRACE(code);
    auto image = Pattern(3, 2);
    TMemoryStream block;
    if (code == -1) {
      TZCompressionStream z(&block);
      image->WriteRawStream(nullptr, &z, false);
      z.Finish();
    } else {
      image->WriteRawStream(nullptr, &block, false);
    }
    std::vector<Byte> b = {1, 1, 255, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0};  // .. PosX 4, PosY 5
    b.insert(b.end(), 8, 0);                                                      // magnifier rate
    b.insert(b.end(), {0, 0, 3, 0, 0, 0, 2, 0, 0, 0});                            // style, op, W, H
    const Integer at = Integer(b.size()) + 8;
    for (const Integer v : {at, 0, Integer(block.Size())})
      for (int i = 0; i < 4; ++i) b.push_back(Byte(uint32_t(v) >> (8 * i)));
    b.insert(b.end(), static_cast<const Byte*>(block.Memory()),
             static_cast<const Byte*>(block.Memory()) + block.Size());
    TFakeLayerView view;
    auto* l = static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view)));
    view.CurrentBitmap = l->Bitmap();
    TMemoryStream s;
    s.WriteBuffer(b.data(), Int64(b.size()));
    s.SetPosition(0);
    l->LoadLegacyFromStream(&s, 2, code);
    EXPECT_EQ(s.Position(), at);
    EXPECT_EQ(l->PosX(), 4);
    EXPECT_EQ(l->PosY(), 5);
    EXPECT_TRUE(SamePixels(l->Bitmap(), image.get()));
  }
}

// ---- painting ----

TEST(LayerPaint, BackgroundAtNaturalSizeIsDrawnStraightIntoTheBuffer) {
  TFakeLayerView view;
  auto* bg =
      static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view, Pattern(4, 3).release(), true)));
  TZVBitmap buffer;
  buffer.AllocateFilled(10, 10, clWhite, 255);
  TZVLayerPaintArgs args;
  args.DestX = 2, args.DestY = 1, args.DestWidth = 4, args.DestHeight = 3;
  args.SrcWidth = 4, args.SrcHeight = 3;
  bg->PaintTo(&buffer, 0, args);
  EXPECT_EQ(buffer.GetPixelAsRGB(2, 1), Rgb(0, 0, 100));
  EXPECT_EQ(buffer.GetPixelAsRGB(5, 3), Rgb(60, 60, 103));
  EXPECT_EQ(buffer.GetPixelAsRGB(1, 1), Rgb(255, 255, 255));
  EXPECT_EQ(bg->ClientRect(), (TRect{2, 1, 6, 4}));
  EXPECT_EQ(bg->DrawArea(), (std::array<Integer, 8>{2, 1, 4, 3, 0, 0, 4, 3}));
  EXPECT_EQ(buffer.Location(), zvMemory);  // no border: the buffer stays where it is

  // A border goes round the destination rectangle on the buffer.
  bg->SetBorderColor(0x0000FF);
  bg->PaintTo(&buffer, 0, args);
  EXPECT_EQ(buffer.GetPixelAsRGB(2, 1), Rgb(255, 0, 0));
  EXPECT_EQ(buffer.GetPixelAsRGB(6, 4), Rgb(255, 0, 0));
  EXPECT_EQ(buffer.GetPixelAsRGB(3, 2), Rgb(20, 30, 101));
}

TEST(LayerPaint, FeatheredLayerPaintsTheSameEveryTime) {
  InstallProcessingHooks();
  TFakeLayerView view;
  view.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(12, 12, clWhite, 255);
  auto* l =
      static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view, Pattern(8, 8).release(), true)));
  l->SetPosX(2);
  l->SetPosY(2);
  l->SetAlphaEdgeFeathering(3);
  auto before = TZVBitmap::CreateFrom(l->Bitmap());
  std::unique_ptr<TZVBitmap> first;
  for (int i = 0; i < 3; ++i) {
    TZVBitmap buffer;
    buffer.AllocateFilled(12, 12, clWhite, 255);
    l->PaintTo(&buffer, 1, TZVLayerPaintArgs{});
    if (!first) first = TZVBitmap::CreateFrom(&buffer);
    else EXPECT_TRUE(SamePixels(first.get(), &buffer)) << i;
  }
  EXPECT_TRUE(SamePixels(before.get(), l->Bitmap()));
  // The edge was feathered into the white buffer, the middle was not.
  EXPECT_NE(first->GetPixelAsRGB(2, 2), l->Bitmap()->GetPixelAsRGB(0, 0));
  EXPECT_EQ(first->GetPixelAsRGB(6, 6), l->Bitmap()->GetPixelAsRGB(4, 4));
}

TEST(LayerPaint, ShadowFallsBesideTheLayerAndNotOnItsBitmap) {
  InstallProcessingHooks();
  TFakeLayerView view;
  view.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(30, 30, clWhite, 255);
  auto* l = static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view)));
  l->Bitmap()->AllocateFilled(8, 8, clBlack, 255);
  l->SetPosX(10);
  l->SetPosY(10);
  l->SoftShadow()->Enabled = true;
  l->SoftShadow()->OffsetX = 3;
  l->SoftShadow()->OffsetY = 3;
  auto before = TZVBitmap::CreateFrom(l->Bitmap());
  TZVBitmap buffer;
  buffer.AllocateFilled(30, 30, clWhite, 255);
  l->PaintTo(&buffer, 1, TZVLayerPaintArgs{});
  EXPECT_EQ(buffer.GetPixelAsRGB(13, 13), Rgb(0, 0, 0));
  EXPECT_LT(buffer.GetPixelAsRGB(19, 19).r, 255);              // in the shadow
  EXPECT_EQ(buffer.GetPixelAsRGB(2, 25), Rgb(255, 255, 255));  // far from it
  EXPECT_TRUE(SamePixels(before.get(), l->Bitmap()));
}

TEST(LayerPaint, AntiAliasedShapePaintsFromACacheOfTwiceItsZoomedSize) {
  TFakeLayerView view;
  view.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(100, 100, clWhite, 255);
  auto* shape = view.Add<TZVShapeLayer>();
  shape->SetWidthD(30);
  shape->SetHeightD(20);
  TZVBitmap buffer;
  buffer.AllocateFilled(100, 100, clWhite, 255);
  view.Zoom = 50;
  shape->PaintTo(&buffer, 1, TZVLayerPaintArgs{});
  ASSERT_TRUE(shape->RenderCache());
  EXPECT_EQ(shape->RenderCache()->GetWidth(), 30);
  EXPECT_EQ(shape->RenderCache()->GetHeight(), 20);
  shape->SetAntiAlias(false);
  shape->PaintTo(&buffer, 1, TZVLayerPaintArgs{});
  EXPECT_EQ(shape->RenderCache()->GetWidth(), 15);
}

// A cached anti-aliased shape keeps its drawing resampled to the shown size: composed again it
// gives the pixels of a layer that keeps no cache, also after a change redraws it, and where the
// drawing is cut off by the buffer's edge.
TEST(LayerPaint, CachedSmoothShapeComposesAsAnUncachedOne) {
  InstallProcessingHooks();  // the resampling kernels
  struct Case {
    const char* Name;
    double Opacity = 1;
    TZVBlendOperation Operation = zvboNormal;
    double Zoom = 100;
    Integer OffX = 0;
  };
  const Case cases[] = {
      {.Name = "plain"},
      {.Name = "half opacity", .Opacity = 0.5},
      {.Name = "multiply", .Operation = zvboMultiply},
      {.Name = "zoomed out", .Zoom = 50},
      {.Name = "partly outside", .OffX = -20},
  };
  struct TOne {
    TFakeLayerView View;
    TZVLayer* Layer;
  };
  auto make = [](const Case& C, Integer Limit) {
    auto one = std::make_unique<TOne>();
    one->View.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(90, 70, clWhite, 255);
    one->View.Zoom = C.Zoom;
    one->View.OffX = C.OffX;
    one->View.CachingLimit = Limit;
    one->Layer = one->View.Add(CreateLayerOfKind(zvlkShape, &one->View));
    one->Layer->SetRect(TRect{7, 5, 67, 50});
    one->Layer->SetOpacity(C.Opacity);
    one->Layer->SetOperation(C.Operation);
    return one;
  };
  auto paint = [](TOne& One, Integer OffX) {
    auto buffer = Pattern(90, 70);
    TZVLayerPaintArgs args;
    args.Filter = rfFastLinear;
    args.DestX = OffX;
    One.Layer->PaintTo(buffer.get(), 1, args);
    return buffer;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto cached = make(c, -1), uncached = make(c, 0);
    auto reference = paint(*uncached, c.OffX);
    EXPECT_TRUE(SamePixels(paint(*cached, c.OffX).get(), reference.get()));
    EXPECT_TRUE(SamePixels(paint(*cached, c.OffX).get(), reference.get()));  // from the kept drawing
    cached->Layer->SetFillColor(clBlue);
    uncached->Layer->SetFillColor(clBlue);
    auto changed = paint(*uncached, c.OffX);
    EXPECT_FALSE(SamePixels(changed.get(), reference.get()));
    EXPECT_TRUE(SamePixels(paint(*cached, c.OffX).get(), changed.get()));
  }
}

// A drawn layer that keeps no render cache goes, at its shown size, from its drawing surface
// straight onto the buffer; the result must be the very pixels of the drawing split into the
// scratch bitmap and composited, which is also what a cached layer draws. A before-draw handler
// (doing nothing) keeps a layer on the split path, the reference here.
struct TStraightCase {
  const char* Name;
  TZVLayerKind Kind;
  bool AntiAlias = true;
  double Rotate = 0;
  double Opacity = 1;
  Integer Transparency = 255;
  TZVBlendOperation Operation = zvboNormal;
  double Zoom = 100;
  Integer OffX = 0, OffY = 0;
  TResampleFilter Filter = rfNone;
  bool AlphaChannel = true;
  bool Fast = false;
  Integer CachingLimit = 0;
  bool Split = false;  // drawn through the scratch bitmap (or the cache) all the same
};

std::unique_ptr<TZVBitmap> PaintOneLayer(const TStraightCase& C, bool Reference) {
  TFakeLayerView view;
  view.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(90, 70, clWhite, 255);
  view.Zoom = C.Zoom;
  view.OffX = C.OffX;
  view.OffY = C.OffY;
  view.Fast = C.Fast;
  view.CachingLimit = C.CachingLimit;
  if (Reference) view.BeforeDraw = [](TZVBitmap*, Integer) {};
  TZVLayer* l = view.Add(CreateLayerOfKind(C.Kind, &view));
  l->SetRect(TRect{7, 5, 67, 50});
  l->SetAntiAlias(C.AntiAlias);
  l->SetOpacity(C.Opacity);
  l->SetTransparency(C.Transparency);
  l->SetOperation(C.Operation);
  if (auto* p = dynamic_cast<TZVPolylineLayer*>(l)) {
    p->SetPointsD({{7, 5}, {67, 20}, {40, 50}}, zvpbBitmap, 3);
    p->SetPolylineClosed(true);
  }
  if (auto* t = dynamic_cast<TZVTextLayer*>(l)) t->SetText("Wq 12");
  if (C.Rotate != 0) l->SetRotate(C.Rotate);
  auto buffer = Pattern(90, 70);
  TZVLayerPaintArgs args;
  args.Filter = C.Filter;
  args.EnableAlphaChannel = C.AlphaChannel;
  args.DestX = C.OffX;
  args.DestY = C.OffY;
  FreeLayerScratchBitmap();
  l->PaintTo(buffer.get(), 1, args);
  // A straight drawing leaves the scratch bitmap alone.
  const bool scratchUsed = LayerScratchBitmapRef() || l->RenderCache();
  EXPECT_EQ(scratchUsed, Reference || C.Split);
  return buffer;
}

TEST(LayerPaint, StraightDrawingGivesThePixelsOfTheSplitDrawing) {
  InstallProcessingHooks();  // the resampling kernels
  const TStraightCase cases[] = {
      {.Name = "line", .Kind = zvlkLine},
      {.Name = "line turned", .Kind = zvlkLine, .Rotate = 30},
      {.Name = "line half opacity", .Kind = zvlkLine, .Opacity = 0.5},
      {.Name = "polyline", .Kind = zvlkPolyline},
      {.Name = "polyline transparency", .Kind = zvlkPolyline, .Transparency = 100},
      {.Name = "polyline multiply", .Kind = zvlkPolyline, .Operation = zvboMultiply},
      {.Name = "polyline difference half", .Kind = zvlkPolyline, .Opacity = 0.6, .Operation = zvboDifference},
      {.Name = "angle", .Kind = zvlkAngle},
      {.Name = "text", .Kind = zvlkText},
      {.Name = "text turned", .Kind = zvlkText, .Rotate = 45, .Opacity = 0.7},
      {.Name = "plain shape", .Kind = zvlkShape, .AntiAlias = false},
      {.Name = "plain shape turned", .Kind = zvlkShape, .AntiAlias = false, .Rotate = 20, .Transparency = 200},
      {.Name = "smooth shape", .Kind = zvlkShape, .Split = true},
      {.Name = "cached line", .Kind = zvlkLine, .CachingLimit = -1, .Split = true},
      {.Name = "cached smooth shape turned", .Kind = zvlkShape, .Rotate = 15, .CachingLimit = -1, .Split = true},
      {.Name = "smooth shape fast", .Kind = zvlkShape, .Fast = true},
      {.Name = "line zoomed in", .Kind = zvlkLine, .Zoom = 150, .Filter = rfFastLinear, .Split = true},
      {.Name = "polyline zoomed out", .Kind = zvlkPolyline, .Zoom = 50, .Filter = rfFastLinear},
      {.Name = "line partly outside", .Kind = zvlkLine, .OffX = -20, .OffY = 30},
      {.Name = "angle without alpha", .Kind = zvlkAngle, .AlphaChannel = false},
      {.Name = "text half", .Kind = zvlkText, .Opacity = 0.5},
  };
  for (const TStraightCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto reference = PaintOneLayer(c, true);
    auto straight = PaintOneLayer(c, false);
    EXPECT_TRUE(SamePixels(reference.get(), straight.get()));
    auto untouched = Pattern(90, 70);
    EXPECT_FALSE(SamePixels(untouched.get(), straight.get()));  // something was drawn
  }
}

TEST(LayerPaint, RotatedImageLayerKeepsWholePixelPositionAndItsCorners) {
  InstallProcessingHooks();
  TFakeLayerView view;
  view.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(60, 60, clWhite, 255);
  auto* l =
      static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view, Pattern(10, 10).release(), true)));
  l->SetPosXD(10.6);
  l->SetPosYD(20);
  l->SetRotate(90);
  TZVBitmap buffer;
  buffer.AllocateFilled(60, 60, clWhite, 255);
  for (const Integer quality : {0, 2}) {
    SCOPED_TRACE(quality);
    TZVLayerPaintArgs args;
    args.RotationQuality = quality;
    l->PaintTo(&buffer, 1, args);
    EXPECT_EQ(l->PosXD(), 10);
    EXPECT_EQ(l->WidthD(), 10);
    EXPECT_TRUE(l->IsOriginalSize());
    EXPECT_NE(l->RotatedCorners()[0], (TPoint{-1, -1}));
  }
}

// Enlarged with a smoothing filter, a picture layer's pixel beside a fully transparent one is
// drawn whole up to its edge and a transparent pixel's area shows nothing of its neighbours: a
// one-colour picture with transparent margins and holes, and a layer that adjoins it where its
// margin begins, show exactly where the nearest-pixel drawing shows them, at zooms a user
// reaches with the zoom buttons and the view's largest, places, smoothing filters and pixel
// formats (the filtered copy of a palette or one-bit picture is 24-bit), and with the alpha not
// applied (the transparent pixels white, as a picture flattened onto white shows them). Inside,
// the filter still works.
TEST(LayerPaint, ZoomedPictureDrawsPixelsBesideTransparentOnesWhole) {
  InstallProcessingHooks();
  // A blue picture of 12 x 9 with transparent (white) first and last rows, a transparent column
  // and a hole of one pixel; a green one placed where its last row begins.
  auto picture = [](Integer W, Integer H, TColor Colour, TZVPixelFormat Format) {
    auto b = std::make_unique<TZVBitmap>();
    b->AllocateFilled(W, H, Colour, 255);
    if (Format != zv24RGB) b->SetPixelFormat(Format);
    return b;
  };
  auto paint = [&](double Zoom, Integer Off, TResampleFilter Filter, TZVPixelFormat Format, bool Alpha) {
    TFakeLayerView view;
    view.Zoom = Zoom;
    view.OffX = Off;
    view.OffY = -Off / 2;
    view.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(40, 40, clWhite, 255);
    auto blue = picture(12, 9, 0xC04010, zv24RGB);
    TZVBitmap* a = blue->GetAlphaChannel();
    auto clear = [&](Integer X, Integer Y) {
      a->SetPixel8(X, Y, 0);
      blue->SetPixel24(X, Y, Rgb(255, 255, 255));
    };
    for (Integer x = 0; x < 12; ++x) clear(x, 0), clear(x, 8);
    for (Integer y = 0; y < 9; ++y) clear(9, y);
    clear(4, 4);
    a->Full = false;
    if (Format != zv24RGB) blue->SetPixelFormat(Format);
    auto* b = static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view, blue.release(), true)));
    b->SetPosXD(3);
    b->SetPosYD(2);
    auto green = picture(12, 3, 0x20B040, Format);
    auto* g = static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view, green.release(), true)));
    g->SetPosXD(3);
    g->SetPosYD(2 + 8);
    auto buffer = Pattern(160, 130);
    TZVLayerPaintArgs args;
    args.Filter = Filter;
    args.EnableAlphaChannel = Alpha;
    for (Integer i : {1, 2}) view.Layers[size_t(i)]->PaintTo(buffer.get(), i, args);
    return buffer;
  };
  struct TCase {
    TResampleFilter Filter;
    TZVPixelFormat Format = zv24RGB;
    bool Alpha = true;
  };
  const TCase cases[] = {{rfFastLinear},
                         {rfBilinear},
                         {rfTriangle},
                         {rfFastLinear, zv8p},
                         {rfFastLinear, zv1g},
                         {rfFastLinear, zv8g},
                         {rfFastLinear, zv24RGB, false}};
  for (const TCase& c : cases)
    for (const double zoom : {120.0, 207.36, 619.1736, 1849.0, 104858.0})
      for (const Integer off : {0, -7, -40}) {
        SCOPED_TRACE(testing::Message() << "filter " << Integer(c.Filter) << ", format " << Integer(c.Format)
                                        << (c.Alpha ? "" : ", alpha not applied") << ", zoom " << zoom << ", offset "
                                        << off);
        auto smooth = paint(zoom, off, c.Filter, c.Format, c.Alpha);
        auto nearest = paint(zoom, off, rfNone, c.Format, c.Alpha);
        // The kernels' fixed-point weights round a colour by a step or two.
        Integer differ = 0;
        for (Integer y = 0; y < smooth->GetHeight(); ++y)
          for (Integer x = 0; x < smooth->GetWidth(); ++x)
            differ += LargestChannelDifference(smooth->GetPixelAsRGB(x, y), nearest->GetPixelAsRGB(x, y)) > 2;
        EXPECT_EQ(differ, 0);
      }
  // Inside, the filter still smooths: between two opaque pixels of different colours the
  // enlarged drawing passes through their blends.
  TFakeLayerView view;
  view.Zoom = 800;
  view.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(40, 40, clWhite, 255);
  auto two = std::make_unique<TZVBitmap>();
  two->AllocateFilled(2, 1, 0x000000, 255);
  two->SetPixel24(1, 0, Rgb(200, 200, 200));
  auto* l = static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view, two.release(), true)));
  l->SetPosXD(1);
  auto buffer = Pattern(40, 10);
  TZVLayerPaintArgs args;
  args.Filter = rfFastLinear;
  l->PaintTo(buffer.get(), 1, args);
  const Byte between = buffer->GetPixelAsRGB(12, 3).r;
  EXPECT_GT(between, 50);
  EXPECT_LT(between, 150);
}

TEST(LayerPaint, MagnifierShowsTheBackgroundEnlarged) {
  TFakeLayerView view;
  auto* bg =
      static_cast<TZVImageLayer*>(view.Add(std::make_unique<TZVImageLayer>(&view, Pattern(40, 40).release(), true)));
  auto* m = view.Add<TZVImageLayer>();
  m->Bitmap()->AllocateFilled(8, 8, clBlack, 255);
  m->SetPosX(10);
  m->SetPosY(10);
  m->Magnify().Enabled = true;
  m->Magnify().Rate = 2;
  m->Magnify().Source = 0;
  TZVBitmap buffer;
  buffer.AllocateFilled(40, 40, clWhite, 255);
  m->PaintTo(&buffer, 1, TZVLayerPaintArgs{});
  // The 4 x 4 area around the layer's centre (14, 14), taken one pixel larger in background
  // pixels (12 .. 16), fills its 8 x 8 box.
  EXPECT_EQ(m->Bitmap()->GetPixelAsRGB(0, 0), bg->Bitmap()->GetPixelAsRGB(12, 12));
  EXPECT_EQ(m->Bitmap()->GetPixelAsRGB(2, 2), bg->Bitmap()->GetPixelAsRGB(13, 13));
  EXPECT_EQ(m->Bitmap()->GetPixelAsRGB(7, 7), bg->Bitmap()->GetPixelAsRGB(16, 16));
  EXPECT_EQ(buffer.GetPixelAsRGB(11, 11), bg->Bitmap()->GetPixelAsRGB(12, 12));
  // An ellipse leaves the corners transparent.
  m->Magnify().Style = 1;
  m->PaintTo(&buffer, 1, TZVLayerPaintArgs{});
  EXPECT_EQ(m->Bitmap()->GetAlpha(0, 0), 0);
  EXPECT_EQ(m->Bitmap()->GetAlpha(4, 4), 255);
}

}  // namespace

}  // namespace zvt_layer_paint_test
