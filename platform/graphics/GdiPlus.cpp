/*
 * Turns calls in the style of GDI+ into shape descriptions and passes them to the graphics engine
 * together with the graphics object. A pen or brush, a shape and the object's transforms and clip
 * are all the engine receives; paths are recorded as commands and travel by pointer. Matrices act
 * on row vectors, so products read from left to right in the order they are applied: own world
 * transform, canvas mapping, then device offset. The canvas mapping is taken when the graphics
 * object is built, so the canvas must be set up before that.
 */
#include "GdiPlus.h"

#include <cmath>
#include <utility>

#include "GraphicsEngine.h"

// The drawing itself is the engine's; the transforms, clip and shapes are kept here.

namespace {

constexpr TGpMatrix kIdentity{};

// The product A then B of row-vector affine matrices (x' = x m11 + y m21 + dx).
TGpMatrix Multiply(const TGpMatrix& a, const TGpMatrix& b) {
  // Translations add up through B's linear part: a shift of (10, 0) followed by a scale of 2 gives
  // Dx 20, while the scale followed by the shift gives 10.
  return TGpMatrix{a.M11 * b.M11 + a.M12 * b.M21,        a.M11 * b.M12 + a.M12 * b.M22,
                   a.M21 * b.M11 + a.M22 * b.M21,        a.M21 * b.M12 + a.M22 * b.M22,
                   a.Dx * b.M11 + a.Dy * b.M21 + b.Dx,   a.Dx * b.M12 + a.Dy * b.M22 + b.Dy};
}

TGpMatrix Translation(double Dx, double Dy) { return TGpMatrix{1, 0, 0, 1, Dx, Dy}; }

// A turn by Angle degrees, clockwise on the screen; the quarter turns are exact.
TGpMatrix Rotation(double Angle) {
  double s = 0, c = 0;
  if (Angle == 0) return kIdentity;
  // Computed through radians, the cosine of 90 degrees would come out as a tiny non-zero number
  // and tilt shapes that should stay aligned with the pixel grid.
  if (Angle == 90. || Angle == -270.) s = 1;
  else if (Angle == 270. || Angle == -90.) s = -1;
  else if (Angle == 180.) c = -1;
  else {
    const double r = 0.017453292519943295769 * Angle;
    s = std::sin(r);
    c = std::cos(r);
  }
  return TGpMatrix{c, s, -s, c, 0, 0};
}

// Works in double and narrows to float only in the result, so that rounding does not build up
// between the terms.
TGpPointF Map(const TGpMatrix& m, double X, double Y) {
  return TGpPointF{float(m.M11 * X + m.M21 * Y + m.Dx), float(m.M12 * X + m.M22 * Y + m.Dy)};
}

TGpShape Box(TGpShape::TKind Kind, float X, float Y, float W, float H) {
  TGpShape s;
  s.Kind = Kind;
  s.X = X;
  s.Y = Y;
  s.Width = W;
  s.Height = H;
  return s;
}

TGpShape Arc(TGpShape::TKind Kind, float X, float Y, float W, float H, float Start, float Sweep) {
  TGpShape s = Box(Kind, X, Y, W, H);
  s.StartAngle = Start;
  s.SweepAngle = Sweep;
  return s;
}

// Flattens the points to x, y, x, y in double, whichever point type they come in, hence twice n
// entries. A null P or a count below 1 gives a shape without points.
template <class PT>
TGpShape Poly(TGpShape::TKind Kind, const PT* P, Integer n, bool Winding) {
  TGpShape s;
  s.Kind = Kind;
  s.Winding = Winding;
  if (P && n > 0) {
    s.Points.reserve(size_t(n) * 2);
    for (Integer i = 0; i < n; ++i) {
      s.Points.push_back(double(P[i].X));
      s.Points.push_back(double(P[i].Y));
    }
  }
  return s;
}

// Keeps only the address of the path, so the path must outlive the shape; the callers here use the
// shape within a single engine call.
TGpShape PathShape(const TGpPath& Path) {
  TGpShape s;
  s.Kind = TGpShape::gsPath;
  s.Path = &Path;
  return s;
}

constexpr const char* kGpDrawing = "Antialiased drawing";

}  // namespace

// Maps canvas coordinates to device coordinates by pixel edges. The world transform counts only in
// advanced mode; otherwise the viewport origin alone shifts the drawing.
TGpMatrix CanvasDeviceMatrix(const TCanvas& c) {
  TGpMatrix t;
  if (c.GraphicsMode() == GM_ADVANCED) {
    TXForm w = c.WorldTransform();
    // A mirror maps pixel row y to row -y + d: in the painter's continuous coordinates,
    // where a pixel spans [y, y + 1), that is -y + d + 1.
    double dx = w.eDx + (w.eM11 < 0 && w.eM12 == 0 && w.eM21 == 0 ? 1 : 0);
    // With eM22 -1 and eDy 9, pixel row 0 lands on row 9: its edges 0 and 1 map to 10 and 9, the
    // span of row 9. Without the added 1 the image would sit one row too high. Turned or skewed
    // transforms get no correction.
    double dy = w.eDy + (w.eM22 < 0 && w.eM12 == 0 && w.eM21 == 0 ? 1 : 0);
    t = TGpMatrix{w.eM11, w.eM12, w.eM21, w.eM22, dx, dy};
  }
  return Multiply(t, Translation(c.ViewportOrg().X, c.ViewportOrg().Y));
}

// ---------------------------------------------------------------------------------------------

TGpBrush TGpBrush::Solid(TGpARGB Color) {
  // The factories set just the fields their kind uses and leave the others at their defaults, so a
  // reader must look at Kind before the rest.
  TGpBrush b;
  b.FKind = bkSolid;
  b.FColor1 = Color;
  return b;
}

TGpBrush TGpBrush::Hatch(TGpHatchStyle Style, TGpARGB Fore, TGpARGB Back) {
  TGpBrush b;
  b.FKind = bkHatch;
  b.FHatch = Style;
  b.FColor1 = Fore;
  b.FColor2 = Back;
  return b;
}

TGpBrush TGpBrush::Linear(TGpPointF P1, TGpPointF P2, TGpARGB C1, TGpARGB C2, TGpWrapMode Wrap) {
  TGpBrush b;
  b.FKind = bkLinear;
  b.FP1 = P1;
  b.FP2 = P2;
  b.FColor1 = C1;
  b.FColor2 = C2;
  b.FWrap = Wrap;
  return b;
}

// Adding to a path only records an operation with its numbers as a flat list; the order of the
// calls is the order of the figures, and nothing is drawn until the path is filled or stroked.
void TGpPath::AddLine(float X1, float Y1, float X2, float Y2) { FCommands.push_back({TCommand::opLine, {X1, Y1, X2, Y2}}); }
void TGpPath::AddLines(const TGpPointF* P, Integer n) {
  // Joins neighbours, so three points record two lines; testing i + 1 against n makes a count of 0
  // or 1 record none.
  for (Integer i = 0; i + 1 < n; ++i) AddLine(P[i].X, P[i].Y, P[i + 1].X, P[i + 1].Y);
}
void TGpPath::AddArc(float X, float Y, float W, float H, float S, float Sw) {
  FCommands.push_back({TCommand::opArc, {X, Y, W, H, S, Sw}});
}
void TGpPath::AddBezier(TGpPointF a, TGpPointF b, TGpPointF c, TGpPointF d) {
  FCommands.push_back({TCommand::opBezier, {a.X, a.Y, b.X, b.Y, c.X, c.Y, d.X, d.Y}});
}
void TGpPath::AddRectangle(const TGpRectF& r) { FCommands.push_back({TCommand::opRect, {r.X, r.Y, r.Width, r.Height}}); }
void TGpPath::AddEllipse(float X, float Y, float W, float H) { FCommands.push_back({TCommand::opEllipse, {X, Y, W, H}}); }
void TGpPath::AddPolygon(const TGpPointF* P, Integer n) {
  // The whole polygon is one command with two numbers per point, unlike AddLines, which records a
  // command for each segment.
  TCommand c{TCommand::opPolygon, {}};
  for (Integer i = 0; i < n; ++i) {
    c.Args.push_back(P[i].X);
    c.Args.push_back(P[i].Y);
  }
  FCommands.push_back(std::move(c));
}
void TGpPath::StartFigure() { FCommands.push_back({TCommand::opStart, {}}); }
void TGpPath::CloseFigure() { FCommands.push_back({TCommand::opClose, {}}); }
void TGpPath::AddPath(const TGpPath& Other) {
  // A new figure is started first, so that the other path's first segment is not joined to the
  // last point here. The other path's fill mode is not taken over.
  FCommands.push_back({TCommand::opStart, {}});
  FCommands.insert(FCommands.end(), Other.FCommands.begin(), Other.FCommands.end());
}

// ---------------------------------------------------------------------------------------------

void TGpGraphics::EndPaint() {
  if (!FKept) return;
  // The target drops its callback before the painter is destroyed, or it could later try to end a
  // painter that is gone. The target is reached through FKept, so this must come before the reset.
  FKept->Target->ForgetKeptPainter(this);
  FKept.reset();
}

TGpGraphics::TGpGraphics(TCanvas* Canvas) : FCanvas(Canvas) {
  // The canvas's mapping now: world transform (advanced mode) and then the viewport origin.
  TGpMatrix t;
  // A null canvas leaves the identity mapping in both base matrices.
  if (Canvas && Canvas->GraphicsMode() == GM_ADVANCED) {
    TXForm w = Canvas->WorldTransform();
    t = TGpMatrix{w.eM11, w.eM12, w.eM21, w.eM22, w.eDx, w.eDy};
  }
  if (Canvas) t = Multiply(t, Translation(Canvas->ViewportOrg().X, Canvas->ViewportOrg().Y));
  FBase = t;
  // Mirroring a pixel centre gives a pixel centre; mirroring a pixel's edges needs the canvas's
  // own rule, which moves the mirrored edge by one pixel.
  FBaseEdges = Canvas ? CanvasDeviceMatrix(*Canvas) : FBase;
}

// The target's callback refers to this object, so the kept painter has to end before the object
// goes.
TGpGraphics::~TGpGraphics() { EndPaint(); }

// Stores the rectangle as four mapped corners, so it stays exact under rotation. The corners are
// in device coordinates, so later transform changes do not move a clip already set.
void TGpGraphics::SetClipRect(float X, float Y, float W, float H, Integer CombineMode) {
  // The device mapping of pixel centres: the painter's centres are half a pixel further.
  const TGpMatrix t = Multiply(Multiply(FWorld, FBase), Translation(0.5, 0.5));
  const double x0 = X, y0 = Y, x1 = x0 + double(W), y1 = y0 + double(H);
  ++FClipSerial;
  // Intersecting keeps the earlier polygons and appends four more points, to be read in groups of
  // four. With no clip yet there is nothing to intersect, so it acts as a replacement.
  if (CombineMode != CombineModeIntersect || !FHasClip) FClip.clear();
  FClip.push_back(Map(t, x0, y0));
  FClip.push_back(Map(t, x1, y0));
  FClip.push_back(Map(t, x1, y1));
  FClip.push_back(Map(t, x0, y1));
  FHasClip = true;
}

void TGpGraphics::ResetClip() {
  ++FClipSerial;
  FClip.clear();
  FHasClip = false;
}

void TGpGraphics::RotateTransform(float Angle, bool Append) {
  const TGpMatrix r = Rotation(Angle);
  // Prepending makes the new step act on the shape's coordinates first. After a shift of (10, 0),
  // a prepended turn by 90 takes (1, 0) to (0, 1) and then to (10, 1); an appended one takes it to
  // (11, 0) and then to (0, 11).
  FWorld = Append ? Multiply(FWorld, r) : Multiply(r, FWorld);
}

void TGpGraphics::TranslateTransform(float Dx, float Dy, bool Append) {
  const TGpMatrix r = Translation(Dx, Dy);
  FWorld = Append ? Multiply(FWorld, r) : Multiply(r, FWorld);
}

void TGpGraphics::ScaleTransform(float Sx, float Sy, bool Append) {
  const TGpMatrix r{Sx, 0, 0, Sy, 0, 0};
  FWorld = Append ? Multiply(FWorld, r) : Multiply(r, FWorld);
}

void TGpGraphics::DrawLine(const TGpPen& Pen, float X1, float Y1, float X2, float Y2) {
  const TGpPointF p[2] = {{X1, Y1}, {X2, Y2}};
  GraphicsEngine(kGpDrawing).StrokeGpShape(*this, Pen, Poly(TGpShape::gsPolyline, p, 2, false));
}

void TGpGraphics::DrawLines(const TGpPen& Pen, const TPoint* P, Integer n) {
  // A line needs two points; with fewer, the call returns before the engine is asked for.
  if (!P || n < 2) return;
  GraphicsEngine(kGpDrawing).StrokeGpShape(*this, Pen, Poly(TGpShape::gsPolyline, P, n, false));
}

void TGpGraphics::DrawLines(const TGpPen& Pen, const TGpPointF* P, Integer n) {
  if (!P || n < 2) return;
  GraphicsEngine(kGpDrawing).StrokeGpShape(*this, Pen, Poly(TGpShape::gsPolyline, P, n, false));
}

void TGpGraphics::DrawRectangle(const TGpPen& Pen, float X, float Y, float W, float H) {
  GraphicsEngine(kGpDrawing).StrokeGpShape(*this, Pen, Box(TGpShape::gsRectangle, X, Y, W, H));
}

void TGpGraphics::FillRectangle(const TGpBrush& Brush, float X, float Y, float W, float H) {
  GraphicsEngine(kGpDrawing).FillGpShape(*this, Brush, Box(TGpShape::gsRectangle, X, Y, W, H));
}

void TGpGraphics::DrawEllipse(const TGpPen& Pen, float X, float Y, float W, float H) {
  GraphicsEngine(kGpDrawing).StrokeGpShape(*this, Pen, Box(TGpShape::gsEllipse, X, Y, W, H));
}

void TGpGraphics::FillEllipse(const TGpBrush& Brush, float X, float Y, float W, float H) {
  GraphicsEngine(kGpDrawing).FillGpShape(*this, Brush, Box(TGpShape::gsEllipse, X, Y, W, H));
}

void TGpGraphics::DrawPolygon(const TGpPen& Pen, const TPoint* P, Integer n) {
  // An outline has no interior, so the winding flag is passed as false; it matters only to the
  // fills, which need at least three points to enclose an area.
  if (n >= 2) GraphicsEngine(kGpDrawing).StrokeGpShape(*this, Pen, Poly(TGpShape::gsPolygon, P, n, false));
}
void TGpGraphics::FillPolygon(const TGpBrush& Brush, const TPoint* P, Integer n, TGpFillMode Mode) {
  if (n >= 3)
    GraphicsEngine(kGpDrawing).FillGpShape(*this, Brush, Poly(TGpShape::gsPolygon, P, n, Mode == FillModeWinding));
}
void TGpGraphics::DrawPolygon(const TGpPen& Pen, const TGpPointF* P, Integer n) {
  if (n >= 2) GraphicsEngine(kGpDrawing).StrokeGpShape(*this, Pen, Poly(TGpShape::gsPolygon, P, n, false));
}
void TGpGraphics::FillPolygon(const TGpBrush& Brush, const TGpPointF* P, Integer n, TGpFillMode Mode) {
  if (n >= 3)
    GraphicsEngine(kGpDrawing).FillGpShape(*this, Brush, Poly(TGpShape::gsPolygon, P, n, Mode == FillModeWinding));
}

void TGpGraphics::DrawArc(const TGpPen& Pen, float X, float Y, float W, float H, float S, float Sw) {
  GraphicsEngine(kGpDrawing).StrokeGpShape(*this, Pen, Arc(TGpShape::gsArc, X, Y, W, H, S, Sw));
}

void TGpGraphics::DrawPie(const TGpPen& Pen, float X, float Y, float W, float H, float S, float Sw) {
  GraphicsEngine(kGpDrawing).StrokeGpShape(*this, Pen, Arc(TGpShape::gsPie, X, Y, W, H, S, Sw));
}

void TGpGraphics::FillPie(const TGpBrush& Brush, float X, float Y, float W, float H, float S, float Sw) {
  GraphicsEngine(kGpDrawing).FillGpShape(*this, Brush, Arc(TGpShape::gsPie, X, Y, W, H, S, Sw));
}

void TGpGraphics::DrawPath(const TGpPen& Pen, const TGpPath& Path) {
  GraphicsEngine(kGpDrawing).StrokeGpShape(*this, Pen, PathShape(Path));
}
void TGpGraphics::FillPath(const TGpBrush& Brush, const TGpPath& Path) {
  GraphicsEngine(kGpDrawing).FillGpShape(*this, Brush, PathShape(Path));
}

void TGpGraphics::Clear(TGpARGB Color) { GraphicsEngine(kGpDrawing).ClearGpTarget(*this, Color); }

void TGpGraphics::DrawString(const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                             const TGpStringFormat& Format, const TGpBrush& Brush) {
  if (Text.empty()) return;
  GraphicsEngine("Drawing text").DrawGpString(*this, Text, Font, Layout, Format, Brush);
}

bool TGpGraphics::MeasureString(const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                                const TGpStringFormat& Format, TGpRectF& Bounds) {
  // Set before either return, so empty text reports success with a box of zero size at the
  // layout's corner.
  Bounds = TGpRectF{Layout.X, Layout.Y, 0, 0};
  if (Text.empty()) return true;
  return GraphicsEngine("Measuring text").MeasureGpString(Text, Font, Layout, Format, Bounds);
}

void TGpGraphics::DrawImage(const TBitmap& Image, float X, float Y, float W, float H, bool UseAlpha) {
  // Takes the whole bitmap as the source rectangle; the overload it calls skips empty bitmaps.
  DrawImage(Image, TGpRectF{X, Y, W, H}, TGpRectF{0, 0, float(Image.Width()), float(Image.Height())}, UseAlpha);
}

void TGpGraphics::DrawImage(const TBitmap& Image, const TGpRectF& D, const TGpRectF& S, bool UseAlpha) {
  if (Image.Empty()) return;
  GraphicsEngine(kGpDrawing).DrawGpImage(*this, Image, D, S, UseAlpha);
}
