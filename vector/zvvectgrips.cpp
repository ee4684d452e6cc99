// What the editor draws over the view besides the objects: the grips of the selected objects
// (on the back buffer), the rubber shapes of an object being placed (over the back buffer, on
// the window, during the paint only), and the fast drawing that runs while the button is held.
#include <algorithm>
#include <utility>
#include "Messages.h"
#include "zvgdiplus.h"
#include "zvpens.h"
#include "zvvect.h"

// ---------------------------------------------------------------------------------------------
// Paint and fast drawing

void TRadudizVect::StartFastDrawingIfPressed() {
  if (FFastTimerOn || FFastDrawing || !ZVVectPrimaryButtonDown()) return;
  // Made at the first paint, on the user-interface thread: a temporary editor that only reads
  // and draws objects (on any thread) has no timer.
  if (!FFastTimer) {
    FFastTimer = std::make_unique<TTimer>(nullptr);
    FFastTimer->SetEnabled(false);
    FFastTimer->SetInterval(50);
    FFastTimer->OnTimer = [this](TObject*) { FastDrawingTick(); };
  }
  FFastDrawing = true;
  FFastTimerOn = true;
  FFastTimer->SetEnabled(true);
}

void TRadudizVect::Paint() {
  StartFastDrawingIfPressed();
  ComposeDirt();
  TRadudizView::Paint();
  if (HandleAllocated()) {
    DrawOverlays(Canvas());
    DrawMeasureHint(Canvas());
  }
  // A drawing handler changed the objects under a pass: the view is drawn again whole.
  if (std::exchange(FRedrawWanted, false)) {
    FAreasValid = false;
    SetBackBufferDirty();
    Invalidate();
  }
}

void TRadudizVect::FastDrawingTick() {
  if (ZVVectPrimaryButtonDown()) return;
  if (FFastTimer) FFastTimer->SetEnabled(false);
  FFastTimerOn = false;
  FFastDrawing = false;
  // The view at full quality again: what was drawn fast is drawn again (all of it when the
  // whole view was).
  RedrawFastPieces();
}

// ---------------------------------------------------------------------------------------------
// Grips

void TRadudizVect::ObjectClientBox(const TZVVObjectRecord& R, Integer& x1, Integer& y1, Integer& x2, Integer& y2) {
  TZVLayer* L = ObjectsOnLayers ? GetLayer(R.LayerIndex) : nullptr;
  x1 = L ? L->LayerToClientX(R.Left) : BitmapToClientX(R.Left);
  y1 = L ? L->LayerToClientY(R.Top) : BitmapToClientY(R.Top);
  x2 = L ? L->LayerToClientX(R.Right) : BitmapToClientX(R.Right);
  y2 = L ? L->LayerToClientY(R.Bottom) : BitmapToClientY(R.Bottom);
  if (FZoomObjectsWidth && R.Kind == zvokBitmap) {
    if (ZoomX() != 100 && x2 >= x1) x2 = (L ? L->LayerToClientX(R.Right + 1) : BitmapToClientX(R.Right + 1)) - 1;
    if (ZoomY() != 100 && y2 >= y1) y2 = (L ? L->LayerToClientY(R.Bottom + 1) : BitmapToClientY(R.Bottom + 1)) - 1;
  }
}

void TRadudizVect::DrawSelectionGrips(TCanvas* Canvas) {
  for (Integer h : std::vector<Integer>(FSelection)) DrawObjectGrips(Canvas, FHeap[size_t(h)]);
}

void TRadudizVect::DrawObjectGrips(TCanvas* Canvas, TZVVObjectRecord& R) {
  if (R.Style & zvvsNoGrips) return;
  Integer x1, y1, x2, y2;
  ObjectClientBox(R, x1, y1, x2, y2);
  const Integer d = GripHalfSize;
  if (std::max(x1, x2) + d < 0 || std::max(y1, y2) + d < 0 || std::min(x1, x2) - d > GetDrawWidth() ||
      std::min(y1, y2) - d > GetDrawHeight())
    return;
  TZVCanvas zc(Canvas, true, true);
  if (!(R.Style & zvvsSelectable)) return;
  if (R.Kind == zvokAngle) {
    TZVLayer* L = ObjectsOnLayers ? GetLayer(R.LayerIndex) : nullptr;
    for (const TPoint& p : R.AnglePoints) {
      if (p.X == kZVVUnsetPoint && p.Y == kZVVUnsetPoint) break;
      DrawGrip(Canvas, &zc, 0, L ? L->LayerToClientX(p.X) : BitmapToClientX(p.X),
               L ? L->LayerToClientY(p.Y) : BitmapToClientY(p.Y));
    }
  } else {
    DrawGrip(Canvas, &zc, 0, x1, y1);
    DrawGrip(Canvas, &zc, 0, x2, y2);
    if (R.Kind != zvokLine && R.Kind != zvokRuler && R.Kind != zvokLineLabel) {
      const Integer mx = (x1 + x2) / 2, my = (y1 + y2) / 2;
      DrawGrip(Canvas, &zc, 0, x2, y1);
      DrawGrip(Canvas, &zc, 0, x1, y2);
      DrawGrip(Canvas, &zc, 0, x1, my);
      DrawGrip(Canvas, &zc, 0, x2, my);
      DrawGrip(Canvas, &zc, 0, mx, y1);
      DrawGrip(Canvas, &zc, 0, mx, y2);
    }
  }
  if (MoveByCentreMark) DrawGrip(Canvas, &zc, 1, x1 + (x2 - x1 + 1) / 2, y1 + (y2 - y1 + 1) / 2);
}

void TRadudizVect::DrawGrip(TCanvas* Canvas, TZVCanvas* ZCanvas, Integer Shape, Integer X, Integer Y) {
  if (!FGripImage->Empty()) {
    TGraphic* g = FGripImage->Graphic();
    GripHalfSize = std::max(g->Width(), g->Height()) / 2;
    Canvas->Draw(X - g->Width() / 2, Y - g->Height() / 2, g);
    return;
  }
  const Integer d = GripHalfSize;
  ZCanvas->Pen()->SetWidth(float(Shape == 1 ? 1 : GripOutlinePen->Width()));
  ZCanvas->Pen()->SetColor(GripOutlinePen->Color());
  ZCanvas->Pen()->SetStyle(GripOutlinePen->Style());
  ZCanvas->Pen()->SetMode(GripOutlinePen->Mode());
  ZCanvas->Pen()->SetTransparency(180);
  ZCanvas->Brush()->SetColor(GripFillBrush->Color());
  ZCanvas->Brush()->SetStyle(GripFillBrush->Style());
  ZCanvas->Brush()->SetTransparency(180);
  if (Shape == 1) {
    ZCanvas->Polygon(std::vector<TPoint>{TPoint{X, Y - d}, TPoint{X + d, Y}, TPoint{X, Y + d}, TPoint{X - d, Y}});
  } else if (GripForm == 0) {
    ZCanvas->Rectangle(X - d, Y - d, X + d, Y + d);
  } else {
    ZCanvas->Ellipse(X - d, Y - d, X + d, Y + d);
  }
}

// ---------------------------------------------------------------------------------------------
// Rubber shapes: their state changes invalidate the window, and the paint draws them over the
// back buffer's copy; erasing one repaints its rectangle from the back buffer.

void TRadudizVect::SetRubber(TZVVObjectKind Kind, TPoint From, TPoint To) {
  auto area = [](TPoint a, TPoint b) {
    return TRect{std::min(a.X, b.X) - 2, std::min(a.Y, b.Y) - 2, std::max(a.X, b.X) + 3, std::max(a.Y, b.Y) + 3};
  };
  const bool wide = Kind == zvokRuler || Kind == zvokAngle || FRubberKind == zvokRuler || FRubberKind == zvokAngle;
  const TRect old = area(FRubberFrom, FRubberTo);
  FRubberKind = Kind;
  FRubberFrom = From;
  FRubberTo = To;
  if (!HandleAllocated()) return;
  if (wide) {
    TWinControl::InvalidateRect(nullptr, false);
    return;
  }
  TWinControl::InvalidateRect(&old, false);
  const TRect now = area(From, To);
  TWinControl::InvalidateRect(&now, false);
}

void TRadudizVect::DrawRubberLine(bool Erase) { SetRubber(Erase ? zvokNone : zvokLine, FRubberFrom, FRubberTo); }
void TRadudizVect::DrawRubberBox(bool Erase) { SetRubber(Erase ? zvokNone : zvokBox, FRubberFrom, FRubberTo); }
void TRadudizVect::DrawRubberEllipse(bool Erase) { SetRubber(Erase ? zvokNone : zvokEllipse, FRubberFrom, FRubberTo); }
void TRadudizVect::DrawRubberRuler() { SetRubber(zvokRuler, FRubberFrom, FRubberTo); }
void TRadudizVect::DrawRubberAngle() { SetRubber(zvokAngle, FRubberFrom, FRubberTo); }

void TRadudizVect::DrawOverlays(TCanvas* Canvas) {
  if (FRubberKind == zvokNone) return;
  const TPoint a = FRubberFrom, b = FRubberTo;
  if (FRubberKind == zvokLine || FRubberKind == zvokBox || FRubberKind == zvokEllipse) {
    Canvas->SetPen(*FRubberPen);
    Canvas->Brush()->SetStyle(bsClear);
    if (FRubberKind == zvokLine) {
      Canvas->MoveTo(a.X, a.Y);
      Canvas->LineTo(b.X, b.Y);
    } else if (FRubberKind == zvokBox) {
      const TPoint p[5] = {a, TPoint{b.X, a.Y}, b, TPoint{a.X, b.Y}, a};
      Canvas->Polyline(p, 5);
    } else {
      Canvas->Ellipse(std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X) + 1, std::max(a.Y, b.Y) + 1);
    }
    return;
  }
  // The ruler or the angle with the template's settings at the view's zoom.
  TZVVObjectRecord r;
  r.Kind = FRubberKind;
  r.Font = FTemplate.Font;
  r.Color = FTemplate.Color, r.PenWidth = FTemplate.PenWidth, r.RulerType = FTemplate.RulerType;
  r.RulerUnit = FTemplate.RulerUnit, r.LayerIndex = FTemplate.LayerIndex;
  TZVCanvas zc(Canvas, FObjAntialias, true);
  TZVVPaintArgs args{&zc, nullptr, a.X,   a.Y,   b.X, b.Y, ZoomX() / 100, ZoomY() / 100, 1,
                     1,   false,   false, false, -1,  -1,  true};
  if (FRubberKind == zvokRuler) {
    r.Left = ClientToBitmapX(a.X), r.Top = ClientToBitmapY(a.Y), r.Right = ClientToBitmapX(b.X);
    r.Bottom = ClientToBitmapY(b.Y);
    PaintRuler(r, args);
  } else if (DrawingAngle >= 0 && size_t(DrawingAngle) < FHeap.size()) {
    r.AnglePoints = FHeap[size_t(DrawingAngle)].AnglePoints;
    for (TPoint& p : r.AnglePoints)
      if (p.X == kZVVUnsetPoint && p.Y == kZVVUnsetPoint) {
        p = TPoint{ClientToBitmapX(b.X), ClientToBitmapY(b.Y)};
        break;
      }
    PaintAngle(r, args);
  }
}
