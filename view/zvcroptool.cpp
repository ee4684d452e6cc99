// The crop tool: a frame dragged out over the current layer, resized by eight handles, moved,
// turned, or pulled corner by corner into a quadrilateral, then cut out by the processing
// component. The frame is kept in the layer's bitmap coordinates so that it follows zoom and
// scrolling, and drawn inverted during the view's paint.
#include <algorithm>
#include <cmath>
#include "Forms.h"
#include "WinApi.h"
#include "radudizview.h"
#include "zvgeometry.h"
#include "zvpixeltools.h"
#include "zvscopeexit.h"

namespace {

// Names the edge that a drag moves, one value per axis. Right and bottom share 1, left and top
// share 2, so a value means something only together with its axis.
constexpr Integer kNone = 0, kRight = 1, kLeft = 2, kBottom = 1, kTop = 2;
// The processing component's own caption and operation for a crop.
constexpr TZVWordId kWordCrop = 236;
constexpr Integer kOpCrop = 38;

// Handles are numbered 3 to 10, clockwise from the top left corner; the index is not checked, so
// callers must pass a number in that range.
TZVGrip GripOfHandle(Integer Handle) {
  static constexpr TZVGrip grips[8] = {TZVGrip::zvTopLeft,    TZVGrip::zvTopSide,     TZVGrip::zvTopRight,
                                       TZVGrip::zvRightSide,  TZVGrip::zvBottomRight, TZVGrip::zvBottomSide,
                                       TZVGrip::zvBottomLeft, TZVGrip::zvLeftSide};
  return grips[size_t(Handle - 3)];
}

// Indexed by handle minus 3. Opposite handles share an angle because they are dragged along the
// same line; MouseMove takes the frame's own turn into account.
constexpr double kHandleCursorAngle[8] = {-45, 0, 45, 90, -45, 0, 45, 90};

TZVDPoint Mid(const TZVDPoint& A, const TZVDPoint& B) { return TZVDPoint{(A.X + B.X) / 2, (A.Y + B.Y) / 2}; }

TPoint Truncated(const TZVDPoint& P) { return TPoint{Integer(Trunc(P.X)), Integer(Trunc(P.Y))}; }

// Rounds outwards and adds one on the right and bottom, where a rectangle's edge is exclusive.
// Corners from x 10.4 to 20.2 with Grow 8 give Left 2 and Right 30.
TRect BoundsOf(const std::array<TZVDPoint, 4>& C, Integer Grow) {
  double x1 = C[0].X, y1 = C[0].Y, x2 = x1, y2 = y1;
  for (const TZVDPoint& p : C) {
    x1 = std::min(x1, p.X), y1 = std::min(y1, p.Y);
    x2 = std::max(x2, p.X), y2 = std::max(y2, p.Y);
  }
  return TRect{Integer(std::floor(x1)) - Grow, Integer(std::floor(y1)) - Grow, Integer(std::ceil(x2)) + Grow + 1,
               Integer(std::ceil(y2)) + Grow + 1};
}

}  // namespace

TZVCropToolInteraction::TZVCropToolInteraction(TRadudizView* AView) : TZVUserInteraction(AView) {
  CancelOnModeChange = true;
}

// ---------------------------------------------------------------------------------------------
// Coordinates

double TZVCropToolInteraction::ClientToLayerX(double X) {
  // Undoes the position, then the zoom, then the layer's own scaling. For a 400 pixel wide bitmap
  // in a layer 200 wide, at 50 percent zoom and starting at client x 10, client x 60 gives 50,
  // then 100, then bitmap x 200. Without a layer, or with an empty one, the result is 0.
  TZVLayer* l = View->CurrentLayer();
  if (!l || l->Width() <= 0) return 0;
  const double z = View->ZoomX() / 100;
  return l->OriginalWidth() * ((X - l->LayerToClientX(0)) / z) / l->Width();
}

double TZVCropToolInteraction::ClientToLayerY(double Y) {
  TZVLayer* l = View->CurrentLayer();
  if (!l || l->Height() <= 0) return 0;
  const double z = View->ZoomY() / 100;
  return l->OriginalHeight() * ((Y - l->LayerToClientY(0)) / z) / l->Height();
}

// The reverse of ClientToLayerX: with the same numbers, bitmap x 200 becomes 100 in the layer, 50
// on screen and client x 60.
double TZVCropToolInteraction::LayerToClientX(double X) {
  TZVLayer* l = View->CurrentLayer();
  if (!l || l->OriginalWidth() <= 0) return 0;
  return double(l->Width()) * X / l->OriginalWidth() * View->ZoomX() / 100 + l->LayerToClientX(0);
}

double TZVCropToolInteraction::LayerToClientY(double Y) {
  TZVLayer* l = View->CurrentLayer();
  if (!l || l->OriginalHeight() <= 0) return 0;
  return double(l->Height()) * Y / l->OriginalHeight() * View->ZoomY() / 100 + l->LayerToClientY(0);
}

// Converts the corners as they are before turning; the angle stays apart in CropAngle.
// BitmapCorners is the lasting form of the frame, while CropCorners holds for the present zoom and
// scroll position.
void TZVCropToolInteraction::CornersToBitmap() {
  for (size_t i = 0; i < 4; ++i)
    BitmapCorners[i] = TZVDPoint{ClientToLayerX(CropCorners[i].X), ClientToLayerY(CropCorners[i].Y)};
}

void TZVCropToolInteraction::CornersFromBitmap() {
  for (size_t i = 0; i < 4; ++i)
    CropCorners[i] = TZVDPoint{LayerToClientX(BitmapCorners[i].X), LayerToClientY(BitmapCorners[i].Y)};
}

// Derives what is seen and hit from CropCorners and CropAngle, so it has to run after either
// changes and before HitTest or DrawFrame relies on the result.
void TZVCropToolInteraction::ComputeDrawn() {
  DrawnCorners = CropCorners;
  RotateDPolygonAroundCentroid(DrawnCorners.data(), 3, CropAngle);
  const Integer h = HandleSize / 2;
  for (Integer i = 0; i < 8; ++i) {
    // Even indexes are corners, odd ones the middles of the sides. Index 3 lies between corners 1
    // and 2, the right side, and answers to handle 6; index 7 wraps round from corner 3 to corner
    // 0.
    const TZVDPoint p = i % 2 == 0 ? DrawnCorners[size_t(i / 2)]
                                   : Mid(DrawnCorners[size_t(i / 2)], DrawnCorners[size_t((i / 2 + 1) % 4)]);
    FHandles[size_t(i)] =
        TRect{Integer(Trunc(p.X - h)), Integer(Trunc(p.Y - h)), Integer(Trunc(p.X + h)), Integer(Trunc(p.Y + h))};
  }
}

// ---------------------------------------------------------------------------------------------
// Hit test and the rules of the frame

Integer TZVCropToolInteraction::HitTest(Integer X, Integer Y) {
  // Returns 0 for nothing, 3 to 10 for a handle, 11 for the inside and 12 for the outside.
  // MouseDown stores these numbers directly as CropState.
  if (CropState == 0) return 0;
  for (Integer h = 3; h <= 10; ++h) {
    const TRect& r = FHandles[size_t(h - 3)];
    // Handles come before the inside test because they overlap the frame. With resizing switched
    // off a handle answers 0 and does not fall through to moving.
    if (X >= r.Left && X <= r.Right && Y >= r.Top && Y <= r.Bottom) return CropOptions.Contains(zvcoResize) ? h : 0;
  }
  if (PointInDPolygon(DrawnCorners.data(), 3, X, Y)) return CropOptions.Contains(zvcoMove) ? 11 : 0;
  return CropOptions.Contains(zvcoRotate) ? 12 : 0;
}

// The ratio is held by a set CropAspectRatio outside perspective mode, by the Alt key, or by the
// modifier bit forced through the view.
bool TZVCropToolInteraction::KeepAspect(TShiftState Shift) const {
  (void)Shift;
  return (CropMode != zvcmPerspective && CropAspectRatio > 0) || GetKeyState(VK_MENU) < 0 ||
         ((View->ForcedModifiers >> 12) & 1) != 0;
}

// Applies the width and height limits to the edges being dragged, leaving the opposite edges where
// they are. Without zvcoLimitIsMinimum a limit is the exact size; with it, a limit acts only on a
// frame that is smaller.
void TZVCropToolInteraction::SizeRule(Integer Horizontal, Integer Vertical) {
  const bool minimum = CropOptions.Contains(zvcoLimitIsMinimum);
  // An exact size and a fixed ratio could contradict each other, so here the ratio wins.
  if (CropAspectRatio > 0 && !minimum) return;
  auto& c = CropCorners;
  if (CropLimitWidth > 0) {
    // Limits are given in unzoomed pixels and the corners are client positions. A limit of 200 at
    // 50 percent zoom is 100 here, so with the minimum option a right edge dragged to a width of
    // 60 is set back to 100.
    const double w = double(Round(View->ZoomX() * CropLimitWidth / 100));
    if (Horizontal != kNone && (!minimum || w > std::abs(c[2].X - c[0].X))) {
      if (Horizontal == kRight) c[1].X = c[0].X + w;
      else c[0].X = c[1].X - w;
    }
    // Corners 2 and 3 take over the x values of 1 and 0, so both vertical sides stay upright after
    // the change.
    c[2].X = c[1].X;
    c[3].X = c[0].X;
  }
  if (CropLimitHeight > 0) {
    const double h = double(Round(View->ZoomY() * CropLimitHeight / 100));
    if (Vertical != kNone && (!minimum || h > std::abs(c[3].Y - c[0].Y))) {
      if (Vertical == kBottom) c[3].Y = c[0].Y + h;
      else c[0].Y = c[3].Y - h;
    }
    c[1].Y = c[0].Y;
    c[2].Y = c[3].Y;
  }
}

void TZVCropToolInteraction::AspectRule(Integer Handle) {
  auto& c = CropCorners;
  // FRatio is width over height. Until a ratio is known a square is assumed, which also keeps the
  // divisions below away from zero.
  const double r = FRatio > 0 ? FRatio : 1;
  switch (Handle) {
    case 3:
      // A corner is brought onto the diagonal through the opposite corner, which stays fixed, and
      // the other two follow from those. The slope is height over width: with r = 2 it is 0.5, so
      // 100 across goes with 50 down.
      c[0] = PerpendicularFoot(c[0], c[2], 1 / r);
      c[1] = TZVDPoint{c[2].X, c[0].Y};
      c[3] = TZVDPoint{c[0].X, c[2].Y};
      break;
    case 5:
      // The diagonal through corners 1 and 3 rises to the right while y grows downwards, hence the
      // negative slope.
      c[1] = PerpendicularFoot(c[1], c[3], -1 / r);
      c[0] = TZVDPoint{c[3].X, c[1].Y};
      c[2] = TZVDPoint{c[1].X, c[3].Y};
      break;
    case 7:
      c[2] = PerpendicularFoot(c[2], c[0], 1 / r);
      c[1] = TZVDPoint{c[2].X, c[0].Y};
      c[3] = TZVDPoint{c[0].X, c[2].Y};
      break;
    case 9:
      c[3] = PerpendicularFoot(c[3], c[1], -1 / r);
      c[0] = TZVDPoint{c[3].X, c[1].Y};
      c[2] = TZVDPoint{c[1].X, c[3].Y};
      break;
    case 4: {
      const TZVDPoint f = PerpendicularFoot(c[0], c[2], 1 / r);
      const double left = c[0].X + (f.X - c[0].X) / 2;
      c[0] = TZVDPoint{left, f.Y};
      c[3] = TZVDPoint{left, c[3].Y};
      const double right = c[1].X - (f.X - left) / 2;
      c[1] = TZVDPoint{right, f.Y};
      c[2] = TZVDPoint{right, c[2].Y};
      break;
    }
    case 6: {
      const TZVDPoint f = PerpendicularFoot(c[1], c[3], -1 / r);
      const double top = c[1].Y + (f.Y - c[1].Y) / 2;
      c[1] = TZVDPoint{f.X, top};
      c[0] = TZVDPoint{c[0].X, top};
      const double bottom = c[2].Y - (f.Y - top) / 2;
      c[2] = TZVDPoint{f.X, bottom};
      c[3] = TZVDPoint{c[3].X, bottom};
      break;
    }
    case 8: {
      const TZVDPoint f = PerpendicularFoot(c[3], c[1], -1 / r);
      const double left = c[3].X + (f.X - c[3].X) / 2;
      c[3] = TZVDPoint{left, f.Y};
      c[0] = TZVDPoint{left, c[0].Y};
      const double right = c[2].X - (f.X - left) / 2;
      c[2] = TZVDPoint{right, f.Y};
      c[1] = TZVDPoint{right, c[1].Y};
      break;
    }
    case 10: {
      const TZVDPoint f = PerpendicularFoot(c[0], c[2], 1 / r);
      const double top = c[0].Y + (f.Y - c[0].Y) / 2;
      c[0] = TZVDPoint{f.X, top};
      c[1] = TZVDPoint{c[1].X, top};
      const double bottom = c[3].Y - (f.Y - top) / 2;
      c[3] = TZVDPoint{f.X, bottom};
      c[2] = TZVDPoint{c[2].X, bottom};
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------------------------
// Mouse

bool TZVCropToolInteraction::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Keeps the frame as it was at the press. Resizing, moving and turning work from these saved
  // values, so rounding and limits do not add up over the moves of one drag.
  if (Button != mbLeft) return false;
  FPress = TPoint{X, Y};
  FSavedCorners = CropCorners;
  FSavedAngle = CropAngle;
  FSavedDrawn = DrawnCorners;
  // Tested before CropState changes, since the answer is 0 while there is no frame.
  const Integer hit = HitTest(X, Y);
  if (CropAspectRatio > 0) FRatio = CropAspectRatio;
  if (CropState == 0) {
    CropState = 1;
    FMoved = false;
    // All four corners start at the press: the first move places the others.
    CropCorners.fill(TZVDPoint{double(X), double(Y)});
    if (CropAspectRatio <= 0) {
      TZVLayer* l = View->CurrentLayer();
      // Without a fixed ratio the bitmap's own proportions are taken, so holding Alt during the
      // first drag gives a frame shaped like the layer.
      if (l && l->OriginalHeight() > 0) FRatio = double(l->OriginalWidth()) / l->OriginalHeight();
    }
  } else if (hit != 0) {
    // A press that hits nothing permitted leaves the frame at rest in state 2, and MouseMove then
    // changes nothing during the drag.
    CropState = Byte(hit);
  }
  return true;
}

// Without mouse capture this just picks the cursor. During a drag it updates CropCorners according
// to CropState, then derives the bitmap corners and the drawn frame and repaints.
bool TZVCropToolInteraction::MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) {
  if (CropState == 0) return false;
  if (!MouseCaptured) {
    const Integer hit = HitTest(X, Y);
    if (hit >= 3 && hit <= 10) {
      // The handle's direction is combined with the frame's turn, so the arrow points the way the
      // side will really move. The finished cursor goes into one shared slot, which is refilled
      // here.
      if (HCURSOR c = LoadRotatedCursor("MOVEY", kHandleCursorAngle[hit - 3] - CropAngle)) {
        Screen->SetCursors(1815, c);
        ShowCursor(1815);
      }
    } else if (hit == 11) {
      ShowCursor(1790);
    } else if (hit == 12) {
      // The turning cursor depends on the quadrant around the frame's centre. Exactly level with
      // or above or below the centre none of the tests holds, and the cursor stays as it was.
      const TZVDPoint c = Mid(CropCorners[0], CropCorners[2]);
      if (X < c.X && Y < c.Y) ShowCursor(1814);
      else if (X < c.X && Y > c.Y) ShowCursor(1811);
      else if (X > c.X && Y < c.Y) ShowCursor(1812);
      else if (X > c.X && Y > c.Y) ShowCursor(1813);
    } else {
      RestoreCursor();
    }
    return true;
  }
  // The frame as last drawn, needed at the end to clear its old place on screen.
  const std::array<TZVDPoint, 4> before = DrawnCorners;
  const bool keep = KeepAspect(Shift);
  double x = X, y = Y;
  // Limits the pointer to the image by going to bitmap coordinates and back: in an image 100 wide,
  // bitmap x 130 becomes 99. Moving is left out because the whole frame is pushed back further
  // down, and turning because it needs the pointer's true direction.
  if (CropOptions.Contains(zvcoInsideImage) && CropState != 11 && CropState != 12) {
    TZVBitmap* img = View->ImageBitmap();
    const Integer w = img ? img->GetWidth() : 0, h = img ? img->GetHeight() : 0;
    if (w > 0 && h > 0) {
      const double bx = double(std::clamp<Int64>(Round(ClientToLayerX(x)), 0, w - 1));
      const double by = double(std::clamp<Int64>(Round(ClientToLayerY(y)), 0, h - 1));
      x = double(Round(LayerToClientX(bx)));
      y = double(Round(LayerToClientY(by)));
    }
  }
  auto& c = CropCorners;
  bool bitmapLeads = false, redraw = true;
  const Byte state = CropState;
  if (state == 1) {
    // Stays set once the pointer has left the press point, so a drag that comes back to its start
    // still counts as one.
    FMoved = FMoved || X != FPress.X || Y != FPress.Y;
    c[1] = TZVDPoint{x, c[0].Y};
    c[2] = TZVDPoint{x, y};
    c[3] = TZVDPoint{c[0].X, y};
    SizeRule(x >= c[0].X ? kRight : kLeft, y >= c[0].Y ? kBottom : kTop);
    // The drag that creates the frame pulls corner 2, which is handle 7.
    if (keep) AspectRule(7);
    FireInteractionEvent(zviCropCreating, 0);
  } else if (state == 3 || state == 5 || state == 7 || state == 9) {
    // Handles 3, 5, 7 and 9 are corners 0 to 3. Handle 7 gives corner 2 with corner 0 opposite.
    const size_t corner = size_t((state - 3) / 2), opposite = (corner + 2) % 4;
    if (CropMode == zvcmPerspective) {
      // The pointer is on the turned frame, so the corner is replaced there and the whole shape is
      // turned back. A turn about the centroid leaves the centroid in place, so ComputeDrawn
      // brings the corner back under the pointer.
      c = FSavedDrawn;
      c[corner] = TZVDPoint{x, y};
      RotateDPolygonAroundCentroid(c.data(), 3, -CropAngle);
    } else {
      TZVDPoint q1, q2;
      // The pointer and the opposite corner as drawn form the new diagonal. Turning it back about
      // its middle gives the corners of the upright rectangle, and since that middle is also the
      // rectangle's centre, the opposite corner stays still on screen when the turn is applied
      // again.
      RotateDSegmentAroundMiddle(TZVDPoint{x, y}, FSavedDrawn[opposite], -CropAngle, q1, q2);
      c[corner] = q1;
      c[opposite] = q2;
      // The two corners off the dragged diagonal are rebuilt from it, so the frame stays
      // rectangular.
      if (corner == 0 || corner == 2) {
        c[1] = TZVDPoint{c[2].X, c[0].Y};
        c[3] = TZVDPoint{c[0].X, c[2].Y};
      } else {
        c[0] = TZVDPoint{c[3].X, c[1].Y};
        c[2] = TZVDPoint{c[1].X, c[3].Y};
      }
    }
    // Which edges each corner moves, by corner index from the top left clockwise.
    static constexpr Integer h[4] = {kLeft, kRight, kRight, kLeft}, v[4] = {kTop, kTop, kBottom, kBottom};
    SizeRule(h[corner], v[corner]);
    if (keep) AspectRule(state);
    FireInteractionEvent(zviCropSizing, Integer(GripOfHandle(state)));
  } else if (state == 4 || state == 6 || state == 8 || state == 10) {
    // A side handle moves the two corners at its ends: handle 6 gives corners 1 and 2, the right
    // side.
    const size_t a = size_t((state - 4) / 2), b = (a + 1) % 4;
    double dx = 0, dy = 0;
    // Just the part of the movement at right angles to the side counts; sliding along it has no
    // effect, also when the frame is turned.
    PerpendicularOffset(FSavedDrawn[a], FSavedDrawn[b], TZVDPoint{x, y}, dx, dy);
    c = FSavedDrawn;
    c[a] = TZVDPoint{c[a].X + dx, c[a].Y + dy};
    c[b] = TZVDPoint{c[b].X + dx, c[b].Y + dy};
    RotateDPolygonAroundCentroid(c.data(), 3, -CropAngle);
    static constexpr Integer h[4] = {kNone, kRight, kNone, kLeft}, v[4] = {kTop, kNone, kBottom, kNone};
    SizeRule(h[a], v[a]);
    // A side drag leaves the ratio free unless zvcoAspectOnSides asks for it, even while Alt is
    // held.
    if (keep && CropOptions.Contains(zvcoAspectOnSides)) AspectRule(state);
    FireInteractionEvent(zviCropSizing, Integer(GripOfHandle(state)));
  } else if (state == 11) {
    for (size_t i = 0; i < 4; ++i)
      c[i] = TZVDPoint{FSavedCorners[i].X + (x - FPress.X), FSavedCorners[i].Y + (y - FPress.Y)};
    if (CropOptions.Contains(zvcoInsideImage) && View->ImageBitmap()) {
      // The test concerns the frame as seen, so the turned corners are brought up to date before
      // they are converted.
      ComputeDrawn();
      std::array<TZVDPoint, 4> d;
      for (size_t i = 0; i < 4; ++i)
        d[i] = TZVDPoint{ClientToLayerX(DrawnCorners[i].X), ClientToLayerY(DrawnCorners[i].Y)};
      const double w = View->ImageBitmap()->GetWidth(), h = View->ImageBitmap()->GetHeight();
      const double left = std::min(d[0].X, d[3].X), right = std::max(d[1].X, d[2].X);
      const double top = std::min(d[0].Y, d[1].Y), bottom = std::max(d[2].Y, d[3].Y);
      // The shift that brings the frame back over the image. With an image 100 wide and a right
      // edge at 110 it is 100 - 110 - 1 = -11, which ends at 99. The left edge is tested first and
      // wins if both stick out.
      const double sx = left < 0 ? -left : right > w - 1 ? w - right - 1 : 0;
      const double sy = top < 0 ? -top : bottom > h - 1 ? h - bottom - 1 : 0;
      if (sx != 0 || sy != 0) {
        CornersToBitmap();
        for (TZVDPoint& p : BitmapCorners) p = TZVDPoint{p.X + sx, p.Y + sy};
        CornersFromBitmap();
        // The bitmap corners were corrected directly and the client corners derived from them, so
        // converting back below is skipped and adds no rounding.
        bitmapLeads = true;
      }
    }
    FireInteractionEvent(zviCropMoving, 0);
  } else if (state == 12) {
    const TZVDPoint m = Mid(c[0], c[2]);
    // The change of direction since the press, in degrees, clockwise on screen. From right of the
    // centre to straight below it, the two angles are 90 and 0, so the step is +90.
    double step = -(std::atan2(x - m.X, y - m.Y) - std::atan2(FPress.X - m.X, FPress.Y - m.Y)) * 180 / M_PI;
    const bool shift = Shift.Contains(ssShift) || ((View->ForcedModifiers >> 7) & 1) != 0;
    // Shift cuts the step, not the resulting angle, to multiples of 15: 37 degrees becomes 30,
    // added to the angle the frame had at the press.
    if (shift) step = double(Trunc(step / 15) * 15);
    const double old = CropAngle;
    CropAngle = FSavedAngle + step;
    // In steps of 15 many moves change nothing, and those skip the repaint.
    if (shift) redraw = CropAngle != old;
    FireInteractionEvent(zviCropRotating, Integer(Round(CropAngle)));
  } else {
    return true;
  }
  // The order matters: the bitmap corners are stored, the drawn corners follow, and the repaint
  // compares the latter with those from before.
  if (!bitmapLeads) CornersToBitmap();
  ComputeDrawn();
  if (redraw) RepaintFrame(before);
  return true;
}

void TZVCropToolInteraction::AfterMouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (CropState == 0) return;
  if (CropState == 1 && !FMoved) {
    // A click without a drag marks no frame.
    CropState = 0;
    return;
  }
  const bool created = CropState == 1;
  // Puts corner 0 at the top left and corner 2 at the bottom right, also after a drag up or to the
  // left: a press at (50, 60) released at (20, 30) ends with (20, 30) as corner 0. It rebuilds the
  // frame from two corners, which would flatten a quadrilateral, so perspective mode does it just
  // after creation.
  if (CropMode == zvcmRectangle || (created && !CropOptions.Contains(zvcoKeepCornerOrder))) {
    auto& c = CropCorners;
    const TZVDPoint a = c[0], b = c[2];
    c[0] = TZVDPoint{std::min(a.X, b.X), std::min(a.Y, b.Y)};
    c[2] = TZVDPoint{std::max(a.X, b.X), std::max(a.Y, b.Y)};
    c[1] = TZVDPoint{c[2].X, c[0].Y};
    c[3] = TZVDPoint{c[0].X, c[2].Y};
    CornersToBitmap();
    if (CropMode == zvcmPerspective) ComputeDrawn();
  }
  if (CropMode == zvcmRectangle) {
    const double h = BitmapCorners[2].Y - BitmapCorners[0].Y;
    // Remembers the frame's proportions for later drags with Alt. The corners are inclusive pixel
    // positions, hence the + 1: 0 to 199 by 0 to 99 gives 200 / 100 = 2. A frame without height
    // keeps the earlier ratio.
    if (h != 0) FRatio = (BitmapCorners[2].X - BitmapCorners[0].X + 1) / (h + 1);
  }
  // At rest, PaintCanvas and Apply derive the client corners from the bitmap corners, so the frame
  // follows zooming and scrolling from here on.
  CropState = 2;
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TZVCropToolInteraction::DrawFrame(TCanvas* Canvas) {
  // The pen and brush settings changed here are put back at the end, because the canvas belongs to
  // the view and not to this tool.
  TPen* pen = Canvas->Pen();
  const TPenMode mode = pen->Mode();
  const TPenStyle style = pen->Style();
  const Integer width = pen->Width();
  const TBrushStyle brush = Canvas->Brush()->Style();
  Canvas->Brush()->SetStyle(bsClear);
  // Inverts the pixels underneath, so the lines need no colour of their own. Drawing the same line
  // twice would make it vanish.
  pen->SetMode(pmNot);
  pen->SetStyle(psSolid);
  pen->SetWidth(2);
  for (const TRect& r : FHandles) Canvas->Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  pen->SetStyle(psDash);
  pen->SetWidth(1);
  std::array<TPoint, 5> poly;
  for (size_t i = 0; i < 4; ++i) poly[i] = Truncated(DrawnCorners[i]);
  // Repeats the first corner so that the outline closes.
  poly[4] = poly[0];
  Canvas->Polyline(poly.data(), 4);
  if (ShowThirds) {
    const auto& d = DrawnCorners;
    // Gives the point one third of the way from A to B: between 0 and 90 that is 30. Calling it
    // with the ends swapped gives the other third, and joining points on opposite sides lets the
    // lines follow a slanted quadrilateral.
    auto third = [](const TZVDPoint& A, const TZVDPoint& B) {
      return Truncated(TZVDPoint{(2 * A.X + B.X) / 3, (2 * A.Y + B.Y) / 3});
    };
    const std::pair<TPoint, TPoint> lines[4] = {{third(d[0], d[1]), third(d[3], d[2])},
                                                {third(d[1], d[0]), third(d[2], d[3])},
                                                {third(d[0], d[3]), third(d[1], d[2])},
                                                {third(d[3], d[0]), third(d[2], d[1])}};
    for (const auto& [a, b] : lines) {
      Canvas->MoveTo(a.X, a.Y);
      Canvas->LineTo(b.X, b.Y);
    }
  }
  pen->SetMode(mode);
  pen->SetStyle(style);
  pen->SetWidth(width);
  Canvas->Brush()->SetStyle(brush);
}

void TZVCropToolInteraction::PaintCanvas(const TRect& Rect) {
  if (CropState == 0 || !View->HandleAllocated()) return;
  // Just at rest: during a drag the client corners are the ones being edited and must not be
  // overwritten by a paint.
  if (CropState == 2) CornersFromBitmap();
  ComputeDrawn();
  DrawFrame(View->Canvas());
}

void TZVCropToolInteraction::RepaintFrame(const std::array<TZVDPoint, 4>& Before) {
  // The corners are the centres of their handles, so half a handle is added, with a margin for the
  // pen's width.
  const Integer grow = HandleSize / 2 + 3;
  TRect a = BoundsOf(Before, grow), b = BoundsOf(DrawnCorners, grow);
  const TRect r{std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
                std::max(a.Bottom, b.Bottom)};
  View->InvalidateClientRect(r, true);
}

// ---------------------------------------------------------------------------------------------
// Apply, cancel, keys

void TZVCropToolInteraction::DropFrame() {
  // The corners are left as they are; the next press in state 0 fills them afresh.
  CropState = 0;
  CropAngle = 0;
  View->Invalidate();
  RestoreCursor();
}

// Returns true only if the crop changed something. On any other result the frame stays, so the
// user can adjust it and try again.
bool TZVCropToolInteraction::Apply() {
  if (CropState == 0) return false;
  // A layer without pixels of its own (text, shapes) has nothing to crop, as for the brush: the
  // frame stays as it is.
  if (!View->CurrentLayerIsImage()) return false;
  // The frame shown is where its bitmap corners are, also after a zoom or scroll not yet painted
  // or corners set by the application: that is what is cropped.
  if (CropState == 2) {
    CornersFromBitmap();
    ComputeDrawn();
  }
  TRadudizProc* proc = View->ProcComponent();
  // For the layer at index 0 this stays null, which means no moving or rescaling after the crop
  // and no suspended updates.
  TZVLayer* layer = View->GetCurrentLayerIndex() > 0 ? View->CurrentLayer() : nullptr;
  // An image layer takes the kept part's size at its own scale, so that the part is drawn where
  // and as large as it was; its undo entry holds the layer's pixels, position and size.
  const bool image = layer && View->CurrentLayerIsImage() && layer->OriginalWidth() > 0 && layer->OriginalHeight() > 0;
  // Layer units per bitmap pixel, taken before the crop changes either size. A bitmap 400 wide in
  // a layer 200 wide gives 0.5.
  const double sx = image ? layer->WidthD() / layer->OriginalWidth() : 1;
  const double sy = image ? layer->HeightD() / layer->OriginalHeight() : 1;
  const bool autoUndo = proc->AutoUndo();
  // The crop's step (the layer's, or the picture's that the component would take) is held aside
  // and the component records none of its own: the step is stored only once the crop changed
  // something. One refused, left undone (a frame that keeps nothing) or giving back the same
  // pixels leaves the undo and redo steps exactly as they were, the oldest one at the limit too.
  const uint64_t step =
      autoUndo ? proc->HoldUndo(UndoCaption(kWordCrop), image ? zvuFullLayer : zvuImage, true, kOpCrop) : 0;
  // The bitmap and its size are noted so that a crop can be recognised afterwards even if no
  // change was announced.
  TZVBitmap* bitmap = View->ImageBitmap();
  const Integer bw = bitmap ? bitmap->GetWidth() : 0, bh = bitmap ? bitmap->GetHeight() : 0;
  // The layer follows the crop once it is made: moved so that the kept part stays where it is.
  auto follow = [&] {
    if (!layer) return;
    // The cut-off part in layer units: with sx 0.5 and a frame starting at bitmap x 100, the layer
    // moves 50 to the right.
    layer->SetPosXD(layer->PosXD() + Trunc(BitmapCorners[0].X) * sx);
    layer->SetPosYD(layer->PosYD() + Trunc(BitmapCorners[0].Y) * sy);
    if (image) {
      // OriginalWidth is read after the crop, so it is the width of the kept part: 150 pixels at
      // 0.5 make the layer 75 wide.
      layer->SetWidthD(layer->OriginalWidth() * sx);
      layer->SetHeightD(layer->OriginalHeight() * sy);
    }
  };
  bool made = false;
  // With Busy set, ImageChanged takes a change as this crop's own and notes it in FCropChanged
  // instead of resetting the tool. CurrentLayerChanging likewise keeps the frame.
  Busy = true;
  FCropChanged = false;
  ZVFinally(
      [&] {
        if (layer) View->SuspendUpdate();
        if (autoUndo) proc->SetAutoUndo(false);
        ZVFinally(
            [&] {
              if (CropMode == zvcmRectangle) {
                // Rectangle mode hands over the upright frame and the angle separately, so the
                // corners must be those before turning.
                const TRect r{Integer(Trunc(BitmapCorners[0].X)), Integer(Trunc(BitmapCorners[0].Y)),
                              Integer(Trunc(BitmapCorners[2].X)), Integer(Trunc(BitmapCorners[2].Y))};
                proc->CropImageRotated(r, SmoothRotatedCrop ? zvrqAntialias : zvrqFast, CropAngle);
              } else {
                // A quadrilateral is passed without an angle, so here the drawn corners are
                // converted, which already contain the turn.
                std::array<TZVDPoint, 4> p;
                for (size_t i = 0; i < 4; ++i)
                  p[i] = TZVDPoint{ClientToLayerX(DrawnCorners[i].X), ClientToLayerY(DrawnCorners[i].Y)};
                proc->CropImagePerspective(p.data(), 3);
              }
            },
            [&] {
              // The component's own setting comes back before the held step is dealt with, also
              // when the crop failed.
              proc->SetAutoUndo(autoUndo);
              // The component announces every crop it makes. One it refused, or left undone (a
              // frame that keeps nothing), changed nothing and keeps no step; one that failed
              // after cutting (in a handler of its events) still moves the layer.
              made = FCropChanged || View->ImageBitmap() != bitmap || !bitmap || bitmap->GetWidth() != bw ||
                     bitmap->GetHeight() != bh;
              if (made) follow();
              // A frame over the whole bitmap may give back the same pixels: the step held tells
              // whether the layer (pixels, place, size) or the picture is still what it was.
              if (const TObject* was = made ? proc->HeldUndoObject(step) : nullptr; was && image) {
                made = proc->SettleHeldUndo(step);
              } else if (was) {
                // The picture is compared pixel by pixel with the held copy. A held object that is
                // no bitmap cannot be compared and counts as changed, so its step is stored.
                const auto* picture = dynamic_cast<const TZVBitmap*>(was);
                made = !picture || !ZVSamePixels(picture, View->ImageBitmap());
                if (made) proc->CommitHeldUndo(step);
              }
              proc->DropHeldUndo(step);
            });
      },
      [&] {
        if (layer) View->ResumeUpdate();
        Busy = false;
      });
  // Nothing was cropped: the frame stays, as after a refusal, and nothing is announced.
  if (!made) return false;
  // The frame is gone before the event fires, so a handler finds the tool without one.
  DropFrame();
  FireInteractionEvent(zviCropEnacted, 0);
  return true;
}

void TZVCropToolInteraction::Cancel() {
  if (CropState == 0) return;
  DropFrame();
  FireInteractionEvent(zviCropCanceled, 0);
}

// A change from elsewhere makes the frame meaningless and resets the tool; one made during Apply
// just tells it that the crop took place.
void TZVCropToolInteraction::ImageChanged() {
  if (Busy) FCropChanged = true;
  else Reset();
}

void TZVCropToolInteraction::CurrentLayerChanging() {
  // The frame is held in the current layer's coordinates and is meant for its pixels: it goes
  // with that layer, so that it neither jumps to the next one nor crops pixels never framed.
  if (!Busy && CropState != 0) Cancel();
}

void TZVCropToolInteraction::KeyChange(Word Key, Cardinal KeyData, bool Pressed) {
  if (!Pressed || !View->ToolKeysEnabled) return;
  if (Key == VK_RETURN) Apply();
  else if (Key == VK_ESCAPE) Cancel();
}
