// A drawn layer shown much larger than the view is drawn only where the view shows it: the view
// must show the very pixels that the whole drawing at the zoom gives, every kind, and the kept
// drawing must stay near the size of what is shown, also after scrolling and zooming.
#include <gtest/gtest.h>

#include <functional>

#include "layer_view_fake.h"
#include "radudizproc_hooks.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace zvt_layer_part_paint_test {

namespace {

constexpr Integer kBufW = 100, kBufH = 80;

std::unique_ptr<TZVBitmap> Pattern() {
  auto b = std::make_unique<TZVBitmap>(kBufW, kBufH, zv24RGB);
  for (Integer y = 0; y < kBufH; ++y)
    for (Integer x = 0; x < kBufW; ++x) b->SetPixel24(x, y, TRGB{Byte(100 + x), Byte(y * 3), Byte(x * 2)});
  return b;
}

// The largest difference of a colour channel between two pictures.
Integer LargestDifference(TZVBitmap* A, TZVBitmap* B) {
  Integer d = 0;
  for (Integer y = 0; y < A->GetHeight(); ++y)
    for (Integer x = 0; x < A->GetWidth(); ++x) {
      const TRGB a = A->GetPixelAsRGB(x, y), b = B->GetPixelAsRGB(x, y);
      d = std::max({d, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  return d;
}

Integer CountDifferent(TZVBitmap* A, TZVBitmap* B) {
  Integer n = 0;
  for (Integer y = 0; y < A->GetHeight(); ++y)
    for (Integer x = 0; x < A->GetWidth(); ++x) n += !(A->GetPixelAsRGB(x, y) == B->GetPixelAsRGB(x, y));
  return n;
}

// The painter's antialiasing and gradients round a coverage or a colour a few steps differently
// where a drawing starts elsewhere on its surface (up to 3 levels, a little more once blended); a
// part placed wrongly, left from an earlier place or cut short differs by far more.
constexpr Integer kRounding = 8;

struct TCase {
  const char* Name;
  std::function<TZVLayer*(TFakeLayerView&)> Make;
  TResampleFilter Filter = rfNone;
  bool Fast = false;
  Integer CachingLimit = -1;
};

TZVLayer* Placed(TFakeLayerView& V, TZVLayerKind Kind) {
  TZVLayer* l = V.Add(CreateLayerOfKind(Kind, &V));
  l->SetRect(TRect{6, 4, 66, 44});
  return l;
}

TZVTextLayer* FormattedText(TFakeLayerView& V, double Rotate) {
  auto* t = static_cast<TZVTextLayer*>(Placed(V, zvlkText));
  t->SetEnableFormatting(true);
  t->SetRichText(R"({\rtf1 \fs40 Wide {\b text} Wq\par second line})");
  t->SetBorderColor(clBlue);
  t->SetBorderWidth(2);
  t->SetRotate(Rotate);
  return t;
}

const TCase kCases[] = {
    {"smooth ellipse with a gradient",
     [](TFakeLayerView& V) {
       TZVLayer* l = Placed(V, zvlkShape);
       l->SetFillColor2(clYellow);
       l->SetFillGradient(4);
       l->SetBorderWidth(3);
       return l;
     }},
    {"turned star",
     [](TFakeLayerView& V) {
       auto* s = static_cast<TZVShapeLayer*>(Placed(V, zvlkShape));
       s->SetShape(zvsh5PointStar);
       s->SetAntiAlias(false);
       s->SetRotate(30);
       return s;
     },
     rfFastLinear},
    {"line with ends and label",
     [](TFakeLayerView& V) {
       auto* l = static_cast<TZVLineLayer*>(V.Add(CreateLayerOfKind(zvlkLine, &V)));
       l->SetLineEndShape(1);
       l->SetLineStartShape(2);
       l->SetLabelText("Label Wq");
       l->SetBorderWidth(3);
       l->SetLinePoints(false, true, 8, 6, 60, 40);
       return l;
     }},
    {"polyline",
     [](TFakeLayerView& V) {
       auto* p = static_cast<TZVPolylineLayer*>(V.Add(CreateLayerOfKind(zvlkPolyline, &V)));
       p->SetPointsD({{6, 4}, {66, 20}, {40, 44}, {12, 30}}, zvpbBitmap, 4);
       p->SetPolylineClosed(true);
       p->SetBorderWidth(2);
       return p;
     }},
    {"angle",
     [](TFakeLayerView& V) {
       auto* a = static_cast<TZVAngleLayer*>(V.Add(CreateLayerOfKind(zvlkAngle, &V)));
       a->SetPoint(0, 10, 8, zvpbBitmap, false);
       a->SetPoint(1, 30, 40, zvpbBitmap, false);
       a->SetPoint(2, 64, 30, zvpbBitmap, false);
       a->SetBorderWidth(2);
       return a;
     }},
    {"plain text in a box",
     [](TFakeLayerView& V) {
       auto* t = static_cast<TZVTextLayer*>(Placed(V, zvlkText));
       t->SetText("Hello Wq, a few words to wrap");
       t->SetBorderColor(clRed);
       t->SetFillColor(clYellow);
       t->SetBorderWidth(2);
       t->SetRotate(10);
       return t;
     }},
    {"formatted text", [](TFakeLayerView& V) { return FormattedText(V, 0); }},
    {"formatted text turned a quarter", [](TFakeLayerView& V) { return FormattedText(V, 90); }},
    {"formatted text turned a half", [](TFakeLayerView& V) { return FormattedText(V, 180); }},
    {"formatted text turned three quarters", [](TFakeLayerView& V) { return FormattedText(V, 270); }},
    {"feathered shape",
     [](TFakeLayerView& V) {
       TZVLayer* l = Placed(V, zvlkShape);
       l->SetAlphaEdgeFeathering(6);
       return l;
     }},
    {"shape with a shadow",
     [](TFakeLayerView& V) {
       TZVLayer* l = Placed(V, zvlkShape);
       l->SetAntiAlias(false);
       l->SoftShadow()->Enabled = true;
       l->SoftShadow()->Radius = 1;
       l->SoftShadow()->OffsetX = 2;
       l->SoftShadow()->OffsetY = 1;
       return l;
     }},
    {"fast drawing", [](TFakeLayerView& V) { return Placed(V, zvlkShape); }, rfNone, true},
    {"no render cache",
     [](TFakeLayerView& V) {
       auto* t = static_cast<TZVTextLayer*>(Placed(V, zvlkText));
       t->SetText("Wq Wq Wq Wq Wq Wq Wq");
       t->SetFillColor(clAqua);
       return t;
     },
     rfNone, false, 0},
    {"no render cache, line",
     [](TFakeLayerView& V) {
       auto* l = static_cast<TZVLineLayer*>(V.Add(CreateLayerOfKind(zvlkLine, &V)));
       l->SetLinePoints(false, true, 8, 40, 60, 6);
       l->SetBorderWidth(4);
       return l;
     },
     rfNone, false, 0},
};

struct TScene {
  TFakeLayerView View;
  TZVLayer* Layer = nullptr;
  explicit TScene(const TCase& C) {
    View.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(80, 60, clWhite, 255);
    View.Fast = C.Fast;
    View.CachingLimit = C.CachingLimit;
    Layer = C.Make(View);
  }
};

TZVLayerPaintArgs ArgsOf(const TCase& C) {
  TZVLayerPaintArgs args;
  args.Filter = C.Filter;
  args.DestWidth = kBufW;
  args.DestHeight = kBufH;
  return args;
}

// The layer as it was shown before parts: drawn whole at the zoom (twice that for a smooth
// shape) and composited from that drawing.
std::unique_ptr<TZVBitmap> WholeDrawingShown(TScene& S, const TCase& C, Integer& WholePixels) {
  TZVLayer* l = S.Layer;
  TZVLayerPaintArgs args = ArgsOf(C);
  l->UpdateClientRect();
  Integer rw = std::max<Integer>(1, Integer(Round(l->WidthD() * S.View.Zoom / 100)));
  Integer rh = std::max<Integer>(1, Integer(Round(l->HeightD() * S.View.Zoom / 100)));
  l->GetClippedDrawArea(rw, rh);
  std::array<Integer, 8> a = l->DrawArea();
  if (l->Kind() == zvlkShape && l->AntiAlias() && !C.Fast) {
    rw *= 2;
    rh *= 2;
    for (size_t i = 4; i < 8; ++i) a[i] *= 2;
    if (args.Filter == rfNone) args.Filter = rfFastLinear;
  }
  std::unique_ptr<TZVBitmap> whole;
  l->DrawToBitmap(whole, rw, rh, C.Fast, true, false, 0);
  WholePixels = whole->GetWidth() * whole->GetHeight();
  auto shown = Pattern();
  l->CompositeOnto(shown.get(), 1, args, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], false, whole.get());
  return shown;
}

// Paints the layer at the view's zoom and place, compares it with the whole drawing shown, and
// checks that what the layer keeps of a large drawing is far smaller than it. True when the
// layer shows anything there.
bool PaintAndCompare(TScene& S, const TCase& C, const std::string& Step) {
  SCOPED_TRACE(Step);
  auto shown = Pattern();
  S.Layer->PaintTo(shown.get(), 1, ArgsOf(C));
  Integer wholePixels = 0;
  auto reference = WholeDrawingShown(S, C, wholePixels);
  EXPECT_LE(LargestDifference(shown.get(), reference.get()), kRounding)
      << CountDifferent(shown.get(), reference.get()) << " pixels differ";
  // A drawing many times the buffer's size is not kept whole.
  if (TZVBitmap* kept = S.Layer->RenderCache(); kept && wholePixels > 16 * kBufW * kBufH) {
    EXPECT_LE(Int64(kept->GetWidth()) * kept->GetHeight(), Int64(wholePixels) / 2);
  }
  return CountDifferent(reference.get(), Pattern().get()) > 0;
}

}  // namespace

TEST(LayerPartPaint, ShownPartAtAHighZoomIsThatOfTheWholeDrawing) {
  InstallProcessingHooks();  // the resampling kernels
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    // A whole-number zoom, and one at which the layer's zoomed size is not whole (the view's
    // rounding then stretches the drawing by a hair).
    for (const double z : {1000.0, 1047.0}) {
      SCOPED_TRACE(testing::Message() << "zoom " << z);
      TScene s(c);
      s.View.Zoom = z;
      // The buffer shows the layer about its middle.
      s.View.OffX = -Integer(Round(30 * z / 100)) - 10;
      s.View.OffY = -Integer(Round(24 * z / 100));
      bool shows = PaintAndCompare(s, c, "middle");
      // The layer's corner, where its drawing starts.
      s.View.OffX = -Integer(Round(6 * z / 100)) + 20;
      s.View.OffY = -Integer(Round(4 * z / 100)) + 20;
      shows = PaintAndCompare(s, c, "corner") || shows;
      EXPECT_TRUE(shows);
    }
  }
}

// Scrolling a little (within what was drawn), a lot, zooming and scrolling again: every paint
// shows the whole drawing's pixels, with no part left from an earlier place or zoom.
TEST(LayerPartPaint, ScrollsAndZoomsShowNoSeamOrStalePart) {
  InstallProcessingHooks();
  for (const TCase& c : {kCases[0], kCases[2], kCases[5], kCases[7], kCases[14]}) {
    SCOPED_TRACE(c.Name);
    TScene s(c);
    s.View.Zoom = 800;
    s.View.OffX = -200;
    s.View.OffY = -150;
    PaintAndCompare(s, c, "first");
    const TZVBitmap* kept = s.Layer->RenderCache();
    if (std::string(c.Name) == kCases[0].Name) {
      // A smooth shape's doubled part is kept halved, at about the size it is shown.
      ASSERT_TRUE(kept);
      EXPECT_LE(Int64(kept->GetWidth()) * kept->GetHeight(), 3 * kBufW * kBufH);
    }
    s.View.OffX -= 6;
    s.View.OffY += 3;
    PaintAndCompare(s, c, "a little");
    if (c.CachingLimit == -1) {
      EXPECT_EQ(s.Layer->RenderCache(), kept);  // drawn already
    }
    s.View.OffX -= 150;
    PaintAndCompare(s, c, "a lot across");
    s.View.OffY -= 120;
    PaintAndCompare(s, c, "a lot down");
    s.View.Zoom = 1250;
    PaintAndCompare(s, c, "zoomed in");
    s.View.OffX += 37;
    PaintAndCompare(s, c, "scrolled back");
    s.View.Zoom = 100;
    s.View.OffX = s.View.OffY = 0;
    PaintAndCompare(s, c, "whole again");
  }
}

namespace {

// The smallest zoom, in steps of 5 % (the 60 x 40 layers' zoomed sizes whole numbers), at which
// the layer's drawing, Factor times its zoomed area (four for a smooth shape's doubled drawing),
// passes the area drawn whole for the buffer.
double FirstZoomPast(TZVLayer* L, Int64 Factor) {
  const Int64 limit = std::max<Int64>(Int64(1) << 16, 4 * Int64(kBufW) * kBufH);
  for (double z = 100;; z += 5) {
    const Int64 w = std::max<Int64>(1, Int64(Round(L->WidthD() * z / 100)));
    const Int64 h = std::max<Int64>(1, Int64(Round(L->HeightD() * z / 100)));
    if (w * h * Factor > limit) return z;
  }
}

// The layer painted into a buffer of Width x Height at the view's zoom and place, over the
// buffer's pattern (the same values as Pattern's where the two overlap).
std::unique_ptr<TZVBitmap> PatternOf(Integer Width, Integer Height) {
  auto b = std::make_unique<TZVBitmap>(Width, Height, zv24RGB);
  for (Integer y = 0; y < Height; ++y)
    for (Integer x = 0; x < Width; ++x) b->SetPixel24(x, y, TRGB{Byte(100 + x), Byte(y * 3), Byte(x * 2)});
  return b;
}

std::unique_ptr<TZVBitmap> PaintedInto(TScene& S, const TCase& C, Integer Width, Integer Height) {
  auto b = PatternOf(Width, Height);
  TZVLayerPaintArgs args = ArgsOf(C);
  args.DestWidth = Width;
  args.DestHeight = Height;
  S.Layer->PaintTo(b.get(), 1, args);
  return b;
}

}  // namespace

// Just past the size a drawing is still made whole for the buffer, where only the shown part is
// drawn: the buffer shows what a buffer large enough to take the whole drawing shows there.
TEST(LayerPartPaint, JustPastTheWholeDrawingsSizeThePartShowsTheSame) {
  InstallProcessingHooks();
  constexpr Integer kBigW = 4 * kBufW, kBigH = 4 * kBufH;  // whole drawings up to 16 times larger
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.Name);
    for (const Int64 factor : {Int64(1), Int64(4)}) {
      TScene probe(c);
      const double z = FirstZoomPast(probe.Layer, factor);
      SCOPED_TRACE(testing::Message() << "zoom " << z);
      for (const bool middle : {true, false}) {
        SCOPED_TRACE(middle ? "middle" : "corner");
        TScene part(c), whole(c);
        for (TScene* s : {&part, &whole}) {
          s->View.Zoom = z;
          const double x = middle ? (s->Layer->PosX() + s->Layer->WidthD() / 2) * z / 100 - kBufW / 2
                                  : s->Layer->PosX() * z / 100 - 10;
          const double y = middle ? (s->Layer->PosY() + s->Layer->HeightD() / 2) * z / 100 - kBufH / 2
                                  : s->Layer->PosY() * z / 100 - 10;
          s->View.OffX = -Integer(Round(x));
          s->View.OffY = -Integer(Round(y));
        }
        auto shown = PaintedInto(part, c, kBufW, kBufH);
        auto big = PaintedInto(whole, c, kBigW, kBigH);
        auto reference = std::make_unique<TZVBitmap>(kBufW, kBufH, zv24RGB);
        for (Integer py = 0; py < kBufH; ++py)
          for (Integer px = 0; px < kBufW; ++px) {
            TRGB p;
            big->GetPixel24(px, py, p);
            reference->SetPixel24(px, py, p);
          }
        EXPECT_LE(LargestDifference(shown.get(), reference.get()), kRounding)
            << CountDifferent(shown.get(), reference.get()) << " pixels differ";
      }
    }
  }
}

namespace {

// A picture's copy of Width x Height from (X, Y) of Source.
std::unique_ptr<TZVBitmap> Crop(TZVBitmap* Source, Integer X, Integer Y, Integer Width, Integer Height) {
  auto b = std::make_unique<TZVBitmap>(Width, Height, zv24RGB);
  for (Integer y = 0; y < Height; ++y)
    for (Integer x = 0; x < Width; ++x) b->SetPixel24(x, y, Source->GetPixelAsRGB(X + x, Y + y));
  return b;
}

}  // namespace

// A smooth shape's part is drawn doubled in bands of rows that fit the processor's cache (about
// 2 MB each); a part wider than a view of 600 x 400 shows takes several bands. The buffer shows
// the whole drawing's pixels there, with no seam where one band meets the next.
TEST(LayerPartPaint, ASmoothShapesPartOfSeveralBandsShowsTheWholeDrawing) {
  InstallProcessingHooks();
  const TCase& c = kCases[0];  // the smooth ellipse with a gradient
  constexpr double kZoom = 2000;  // the 60 x 40 layer shown 1,200 x 800, drawn 2,400 x 1,600
  constexpr Integer kW = 600, kH = 400, kBigW = 1300, kBigH = 900;
  // The whole layer lies in the large buffer (drawn whole there); the small one shows its middle,
  // a part some 1,280 pixels wide drawn doubled in bands of about 400 rows.
  constexpr Integer kCropX = 350, kCropY = 250;
  TScene part(c), whole(c);
  whole.View.Zoom = part.View.Zoom = kZoom;
  whole.View.OffX = -Integer(Round(6 * kZoom / 100)) + 20;
  whole.View.OffY = -Integer(Round(4 * kZoom / 100)) + 20;
  part.View.OffX = whole.View.OffX - kCropX;
  part.View.OffY = whole.View.OffY - kCropY;
  auto shown = PaintedInto(part, c, kW, kH);
  auto big = PaintedInto(whole, c, kBigW, kBigH);
  // The window lies within the opaque ellipse: the buffers' patterns show through nowhere.
  auto reference = Crop(big.get(), kCropX, kCropY, kW, kH);
  Integer differ = 0, largest = 0;
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) {
      const TRGB a = shown->GetPixelAsRGB(x, y), b = reference->GetPixelAsRGB(x, y);
      const Integer d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
      differ += d > 0;
      largest = std::max(largest, d);
    }
  EXPECT_LE(largest, kRounding) << differ << " pixels differ";
  // The part is kept halved, near the size shown, not the whole doubled drawing.
  ASSERT_TRUE(part.Layer->RenderCache());
  EXPECT_LE(Int64(part.Layer->RenderCache()->GetWidth()) * part.Layer->RenderCache()->GetHeight(), 2 * kW * kH);
}


// A text layer zoomed so far that its drawing would pass 65,536 pixels a side is drawn at the
// scale that keeps it to that and stretched: just past that size it shows as just below it, where
// it is drawn at the zoom (the glyphs in their places, their edges within the stretch's pixel).
TEST(LayerPartPaint, TextJustPastTheLargestDrawingShowsAsJustBelowIt) {
  InstallProcessingHooks();
  const TCase c{"text", [](TFakeLayerView& V) {
                  auto* t = static_cast<TZVTextLayer*>(V.Add(CreateLayerOfKind(zvlkText, &V)));
                  t->SetRect(TRect{0, 0, 4000, 100});
                  t->Font()->SetSize(8);
                  t->SetText("Wq");
                  return t;
                }};
  constexpr Integer kW = 300, kH = 300;
  auto paintAt = [&](double Zoom) {
    TScene s(c);
    s.View.Zoom = Zoom;  // the layer's corner at the buffer's
    return PaintedInto(s, c, kW, kH);
  };
  // 4,000 pixels shown 65,520 and 65,552 wide.
  auto below = paintAt(1638.0), past = paintAt(1638.8);
  auto pattern = PatternOf(kW, kH);
  auto inkOf = [&](TZVBitmap* B) {
    TRect r{kW, kH, -1, -1};
    for (Integer y = 0; y < kH; ++y)
      for (Integer x = 0; x < kW; ++x)
        if (!(B->GetPixelAsRGB(x, y) == pattern->GetPixelAsRGB(x, y))) {
          r.Left = std::min(r.Left, x), r.Top = std::min(r.Top, y);
          r.Right = std::max(r.Right, x), r.Bottom = std::max(r.Bottom, y);
        }
    return r;
  };
  const TRect a = inkOf(below.get()), b = inkOf(past.get());
  ASSERT_GT(a.Right - a.Left, 50) << "the first glyph is in the window";
  EXPECT_NEAR(b.Left, a.Left, 1);
  EXPECT_NEAR(b.Top, a.Top, 1);
  EXPECT_NEAR(b.Right, a.Right, 1);
  EXPECT_NEAR(b.Bottom, a.Bottom, 1);
  // Each pixel past the size is one of below's within a pixel of its place (the glyphs' edges
  // move by up to a pixel), but for a few where the smoothing of an edge rounds otherwise.
  auto near = [](const TRGB& P, const TRGB& Q) {
    return std::max({std::abs(P.r - Q.r), std::abs(P.g - Q.g), std::abs(P.b - Q.b)}) <= 64;
  };
  Integer far = 0;
  for (Integer y = 1; y + 1 < kH; ++y)
    for (Integer x = 1; x + 1 < kW; ++x) {
      bool found = false;
      for (Integer dy = -1; dy <= 1 && !found; ++dy)
        for (Integer dx = -1; dx <= 1 && !found; ++dx)
          found = near(past->GetPixelAsRGB(x, y), below->GetPixelAsRGB(x + dx, y + dy));
      far += !found;
    }
  EXPECT_LE(far, kW * kH / 1000);
}

namespace {

// An application's kind that knows only DrawToBitmap: each pixel of its drawing tells where it
// lies in it.
class TCoordinateLayer : public TZVLayer {
 public:
  using TZVLayer::TZVLayer;
  static TRGB Mark(Integer X, Integer Y) { return TRGB{.b = 200, .g = Byte(Y * 5), .r = Byte(X * 7)}; }
  void DrawToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool, bool, bool, Byte DrawMode,
                    Integer) override {
    if (DrawMode >= 2) return;
    Dest = std::make_unique<TZVBitmap>(Width, Height, zv24RGB);
    for (Integer y = 0; y < Height; ++y)
      for (Integer x = 0; x < Width; ++x) Dest->SetPixel24(x, y, Mark(x, y));
  }
  void GetSVGElement(std::string&) override {}
  void LoadFromStream(TStream*) override {}
  void SaveToStream(TStream*, bool, Integer) override {}
  bool DrawToPDF(TObject*) override { return false; }
};

constexpr TRGB kGreen{.b = 0, .g = 160, .r = 0};

// An application's shape whose DrawToBitmap adds to the shape's drawing: its left half green.
class TMarkedShape : public TZVShapeLayer {
 public:
  using TZVShapeLayer::TZVShapeLayer;
  void DrawToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool FastDrawing, bool UseAlpha,
                    bool FitInBox, Byte DrawMode, Integer GrowOnly) override {
    TZVShapeLayer::DrawToBitmap(Dest, Width, Height, FastDrawing, UseAlpha, FitInBox, DrawMode, GrowOnly);
    if (DrawMode >= 2 || !Dest) return;
    TZVBitmap* plane = Dest->GetAlphaChannelOrNil();
    for (Integer y = 0; y < Dest->GetHeight(); ++y)
      for (Integer x = 0; x < Dest->GetWidth() / 2; ++x) {
        Dest->SetPixel24(x, y, kGreen);
        if (plane) plane->SetPixel8(x, y, 255);
      }
    Dest->Changed();
  }
};

// A kind that overrides neither DrawToBitmap nor DrawToTarget.
class TUndrawnLayer : public TZVLayer {
 public:
  using TZVLayer::TZVLayer;
  void GetSVGElement(std::string&) override {}
  void LoadFromStream(TStream*) override {}
  void SaveToStream(TStream*, bool, Integer) override {}
  bool DrawToPDF(TObject*) override { return false; }
};

}  // namespace

// Zoomed in, an application's kind or shape that draws through its own DrawToBitmap is drawn
// whole through it at the zoom and shown in its place, kept or not, and again after a scroll
// within the kept drawing.
TEST(LayerPartPaint, AnApplicationsDrawToBitmapIsPaintedWholeAtAHighZoom) {
  InstallProcessingHooks();
  // The 60 x 40 layer drawn 150 x 100 (the smooth shape twice that): within what the buffer draws
  // whole, past which such a class is drawn at its own size and stretched (the test below).
  constexpr double kZoom = 250;
  for (const bool shape : {false, true})
    for (const Integer caching : {-1, 0}) {
      SCOPED_TRACE(testing::Message() << (shape ? "shape" : "own kind") << ", caching limit " << caching);
      TFakeLayerView v;
      v.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(80, 60, clWhite, 255);
      v.CachingLimit = caching;
      v.Zoom = kZoom;
      TZVLayer* l = nullptr;
      if (shape) {
        auto* s = v.Add<TMarkedShape>();
        s->SetShape(zvshRectangle);
        s->SetBorderColor(clZVNone);
        s->SetFillColor(clYellow);
        l = s;
      } else {
        l = v.Add<TCoordinateLayer>();
      }
      l->SetRect(TRect{6, 4, 66, 44});
      // The buffer's column 50 shows the layer's middle, its row 20 the layer's top.
      v.OffX = -Integer(Round(36 * kZoom / 100)) + 50;
      v.OffY = -Integer(Round(4 * kZoom / 100)) + 20;
      for (const Integer scroll : {0, 7}) {
        SCOPED_TRACE(testing::Message() << "scrolled " << scroll);
        v.OffX -= scroll;
        auto buffer = Pattern();
        TZVLayerPaintArgs args;
        args.DestWidth = kBufW;
        args.DestHeight = kBufH;
        l->PaintTo(buffer.get(), 1, args);
        const Integer left = v.OffX + Integer(Round(6 * kZoom / 100)), top = v.OffY + Integer(Round(4 * kZoom / 100));
        const Integer middle = left + Integer(Round(30 * kZoom / 100));
        const auto pattern = Pattern();
        Integer wrong = 0;
        for (Integer y = 0; y < kBufH; ++y)
          for (Integer x = 0; x < kBufW; ++x) {
            const TRGB p = buffer->GetPixelAsRGB(x, y);
            if (y < top) {
              wrong += !(p == pattern->GetPixelAsRGB(x, y));
            } else if (!shape) {
              wrong += !(p == TCoordinateLayer::Mark(x - left, y - top));
            } else if (y > top + 1 && std::abs(x - middle) > 1) {
              wrong += !(p == (x < middle ? kGreen : TRGB{.b = 0, .g = 255, .r = 255}));
            }
          }
        EXPECT_EQ(wrong, 0);
      }
    }
}

namespace {

constexpr TColor kTeal = 0x808000;  // blue 128, green 128, red 0

// An application's kind of one colour that knows only DrawToBitmap and tells the largest drawing
// it was asked for; a drawing of gigabytes fails, as its allocation would.
class TPlainLayer : public TUndrawnLayer {
 public:
  using TUndrawnLayer::TUndrawnLayer;
  Int64 Largest = 0;
  void DrawToBitmap(std::unique_ptr<TZVBitmap>& Dest, Integer Width, Integer Height, bool, bool, bool, Byte DrawMode,
                    Integer) override {
    if (DrawMode >= 2) return;
    Largest = std::max(Largest, Int64(Width) * Height);
    if (Int64(Width) * Height > (Int64(1) << 26)) throw EZVException("Out of memory");
    Dest = std::make_unique<TZVBitmap>();
    Dest->AllocateFilled(Width, Height, kTeal, 255);
  }
};

}  // namespace

// Zoomed so far that its whole drawing would take gigabytes, an application's kind that draws
// only whole is drawn no larger than a view's whole drawings and stretched, kept or not: its
// colour shows where the view shows the layer, the buffer's own pixels elsewhere.
TEST(LayerPartPaint, AnApplicationsDrawToBitmapPastTheWholeDrawingsLimitIsDrawnSmallAndStretched) {
  InstallProcessingHooks();
  constexpr double kZoom = 1e6;  // the 60 x 40 layer 600,000 x 400,000 pixels at the zoom
  for (const Integer caching : {-1, 0}) {
    SCOPED_TRACE(testing::Message() << "caching limit " << caching);
    TFakeLayerView v;
    v.Add<TZVImageLayer>()->Bitmap()->AllocateFilled(80, 60, clWhite, 255);
    v.CachingLimit = caching;
    v.Zoom = kZoom;
    auto* l = v.Add<TPlainLayer>();
    l->SetRect(TRect{6, 4, 66, 44});
    // The layer's top left corner at the buffer's (30, 20).
    v.OffX = 30 - Integer(Round(6 * kZoom / 100));
    v.OffY = 20 - Integer(Round(4 * kZoom / 100));
    auto buffer = Pattern();
    TZVLayerPaintArgs args;
    args.DestWidth = kBufW;
    args.DestHeight = kBufH;
    ASSERT_NO_THROW(l->PaintTo(buffer.get(), 1, args));
    // At most what a view of this size draws whole (a 256 x 256 drawing).
    EXPECT_LE(l->Largest, Int64(1) << 16);
    const auto pattern = Pattern();
    const TRGB teal{.b = 128, .g = 128, .r = 0};
    Integer wrong = 0;
    for (Integer y = 0; y < kBufH; ++y)
      for (Integer x = 0; x < kBufW; ++x)
        wrong += !(buffer->GetPixelAsRGB(x, y) == (x >= 30 && y >= 20 ? teal : pattern->GetPixelAsRGB(x, y)));
    EXPECT_EQ(wrong, 0);
  }
}

// A kind that overrides neither drawing raises a clear error instead of recursing for ever.
TEST(LayerPartPaint, AKindWithoutADrawingOfItsOwnRaises) {
  TFakeLayerView v;
  TZVLayer* l = v.Add<TUndrawnLayer>();
  l->SetRect(TRect{0, 0, 20, 20});
  std::unique_ptr<TZVBitmap> drawn;
  EXPECT_THROW(l->DrawToBitmap(drawn, 20, 20, false, true, false, 0), EZVException);
  auto buffer = Pattern();
  TZVLayerPaintArgs args;
  args.DestWidth = kBufW;
  args.DestHeight = kBufH;
  EXPECT_THROW(l->PaintTo(buffer.get(), 0, args), EZVException);
}

}  // namespace zvt_layer_part_paint_test
