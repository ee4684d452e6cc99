// Selections of the view: the rectangle, ellipse and polygon builders over the polygon store,
// the commit into the selection mask, the magic wand and the chroma key, moving and resizing by
// grip, the grip hit test, the selection's box and the selection stream.
#include <algorithm>
#include <cmath>
#include "radudizview.h"
#include "radudizproc_chroma.h"
#include "radudizproc_wand.h"
#include "zvmask.h"

namespace {

// Keeps a selection in two forms: a store of polygon points, with an intensity for each polygon,
// and a pixel mask that holds the committed result. The Add methods clamp points to the bitmap and
// append them to the store; EndSelection then fills the store into the mask and decides whether a
// selection is left. The region wand modes and the chroma key bypass the store and write mask
// pixels, so they recompute the mask's bounds themselves. Replacing needs the mask cleared before
// the commit, and subtracting draws with intensity 0. Far edges in the store are exclusive, so a
// point may lie on the bitmap's width or height.
Integer Rnd(double V) { return Integer(std::nearbyint(V)); }
// Red goes into the lowest byte: r 255, g 128, b 0 gives 255 + 128 * 256 = 33023.
TColor RGBToColor(const TRGB& C) { return TColor(C.r) | (TColor(C.g) << 8) | (TColor(C.b) << 16); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Helpers

Integer TRadudizView::SelToBmpX(Integer X) {
  return FSelectionBase == zvsbClientArea ? ClientToBitmapX(X, true) : X;
}

Integer TRadudizView::SelToBmpY(Integer Y) {
  return FSelectionBase == zvsbClientArea ? ClientToBitmapY(Y, true) : Y;
}

void TRadudizView::SyncMaskToBitmap() {
  if (!FCoreBitmap || !FMask) return;
  const Integer w = FCoreBitmap->GetWidth(), h = FCoreBitmap->GetHeight();
  // A depth other than 8 counts as 1. A changed SelectionMaskDepth reaches an empty mask only; a
  // mask that holds pixels keeps its own depth, even when its size has to change.
  const Integer depth = SelectionMaskDepth == 8 ? 8 : 1;
  if (FMask->Width() != w || FMask->Height() != h || (FMask->IsEmpty() && FMask->BitsPerPixel() != depth))
    FMask->Allocate(w, h, FMask->IsEmpty() ? depth : FMask->BitsPerPixel());
}

void TRadudizView::OpenPolygon(TZVSelectionOperation Operation) {
  switch (Operation) {
    case zvselReplace:
      FSel->Clear();
      FSel->BeginPolygon(SelectionIntensity);
      break;
    case zvselAdd: FSel->BeginPolygon(SelectionIntensity); break;
    case zvselSubtract: FSel->BeginPolygon(0); break;
    default:
      // Any other operation goes on with the open polygon and begins one only if the store has
      // neither points nor an intensity.
      if (FSel->IsEmpty() && FSel->Values.empty()) FSel->BeginPolygon(SelectionIntensity);
      break;
  }
}

void TRadudizView::RepaintUnlessLocked() {
  // The flag is set under a paint lock too, so that the paint after the lock knows the back buffer
  // is out of date.
  FBackBufferDirty = true;
  if (FPaintLock == 0) PaintNow();
}

TPoint TRadudizView::GetSelectionPoint(Integer Index) {
  // A bad index gives (0, 0), which can also be a real point, so callers should check against
  // Count. Separator entries between polygons are counted and returned like points.
  if (Index < 0 || Index >= FSel->Count) return TPoint{0, 0};
  return FSel->Points[size_t(Index)];
}

void TRadudizView::SetSelectionOptions(TZVSelectionOptions Value) {
  FSelectionOptions = Value;
  // The store carries its own copy of these flags; SelectionGripAt, for one, asks FSel->Sizeable
  // and not the option set.
  FSel->Animated = Value.Contains(zvsoAnimated);
  FSel->Sizeable = Value.Contains(zvsoSizeable);
  FSel->ShowCenter = Value.Contains(zvsoShowCenter);
  Update();
}

// ---------------------------------------------------------------------------------------------
// Building

void TRadudizView::SelectRectangle(Integer X1, Integer Y1, Integer X2, Integer Y2, TZVSelectionOperation Operation) {
  if (FActsAsNavigator) BeginPaintLock();
  SyncMaskToBitmap();
  AddRectangleToSelection(X1, Y1, X2, Y2, Operation, false, false);
  // AddRectangleToSelection replaces the points but not the mask's pixels. Without this clear
  // EndSelection would fill the new rectangle over the old selection.
  if (Operation == zvselReplace) FMask->Clear();
  EndSelection();
  if (!FActsAsNavigator || FSelectionOptions.Contains(zvsoMarkOuter)) FBackBufferDirty = true;
  if (FActsAsNavigator) EndPaintLockQuietly();
  PaintNow();
  // A navigator draws its visible-part outline once more after the repaint.
  if (FActsAsNavigator) DrawSelection(nullptr, false);
}

void TRadudizView::AddRectangleToSelection(Integer X1, Integer Y1, Integer X2, Integer Y2,
                                           TZVSelectionOperation Operation, bool Square, bool KeepInside) {
  // A rectangle without width or height is dropped before OpenPolygon, so even a replace leaves
  // the old selection standing.
  if (X1 == X2 || Y1 == Y2 || !FCoreBitmap) return;
  if (FSelectionBase == zvsbClientArea) {
    X1 = SelToBmpX(X1), Y1 = SelToBmpY(Y1), X2 = SelToBmpX(X2), Y2 = SelToBmpY(Y2);
  }
  const Integer w = FCoreBitmap->GetWidth(), h = FCoreBitmap->GetHeight();
  SyncMaskToBitmap();
  SelectionPresent = true;
  OpenPolygon(Operation);
  const double ratio = FSelectionAspectRatio;
  if (Square && ratio == -1) {
    Y2 = X2 - X1 + Y1;
  } else if (ratio > 0) {
    // The ratio here is height over width. With X1 10, X2 110, Y1 20 and ratio 0.5, Y2 becomes 70.
    // In a bitmap 60 high that is too low, so X2 is worked back from the last row: (60 - 20 - 1 +
    // 5) / 0.5 = 88. Y2 itself is cut to 60 by the clamp below.
    Y2 = Rnd((X2 - X1) * ratio) + Y1;
    if (Y2 >= h) X2 = Rnd((h - Y1 - 1 + X1 * ratio) / ratio);
    else if (Y2 < 0) X2 = Rnd((X1 * ratio - Y1) / ratio);
  }
  if (KeepInside) {
    // The rectangle is shifted, not cut: in a width of 100, edges 80 and 120 move by 99 - 120 =
    // -21 to 59 and 99. One larger than the bitmap still sticks out and is left to the clamps.
    const Integer dx = std::min(X1, X2) < 0 ? -std::min(X1, X2) : std::min(0, w - 1 - std::max(X1, X2));
    const Integer dy = std::min(Y1, Y2) < 0 ? -std::min(Y1, Y2) : std::min(0, h - 1 - std::max(Y1, Y2));
    X1 += dx, X2 += dx, Y1 += dy, Y2 += dy;
  }
  if (X1 > X2) std::swap(X1, X2);
  if (Y1 > Y2) std::swap(Y1, Y2);
  // The near edge names a pixel and stops at w - 1, while the far edge is exclusive and may reach
  // w. The inner max keeps the clamp range valid for a bitmap of zero size.
  X1 = std::clamp(X1, 0, std::max(w - 1, 0));
  Y1 = std::clamp(Y1, 0, std::max(h - 1, 0));
  X2 = std::clamp(X2, 0, w);
  Y2 = std::clamp(Y2, 0, h);
  FSel->AddPoint(X1, Y1);
  FSel->AddPoint(X2, Y1);
  FSel->AddPoint(X2, Y2);
  FSel->AddPoint(X1, Y2);
  ShowSelectionOutline(false);
  if (FSel->IsAxisRectangle()) FSel->ShapeKind = 1;
  RepaintUnlessLocked();
}

void TRadudizView::AddEllipseToSelection(Integer CenterX, Integer CenterY, Integer Width, Integer Height,
                                         Integer PointCount) {
  if (!FCoreBitmap) return;
  SyncMaskToBitmap();
  const Integer w = FCoreBitmap->GetWidth(), h = FCoreBitmap->GetHeight();
  const bool wasEmpty = FSel->IsEmpty();
  if (wasEmpty && FSel->Values.empty()) FSel->BeginPolygon(SelectionIntensity);
  const double rx = Width / 2, ry = Height / 2;
  Integer n = PointCount;
  // Without a given count there is about one point per pixel of the smaller circumference, and at
  // least 50: 200 by 100 gives 314 points, 10 by 10 would give 31 and gets 50.
  if (n <= 0) n = std::max<Integer>(Integer(std::trunc(std::min(rx, ry) * 2 * M_PI)), 50);
  for (Integer i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    FSel->AddPoint(std::clamp(Rnd(std::cos(a) * rx + CenterX), 0, w),
                   std::clamp(Rnd(std::sin(a) * ry + CenterY), 0, h));
  }
  // Only an ellipse that began the store is marked as one; RebuildShapeAfterResize regenerates a
  // marked shape from its box, which would lose other polygons.
  if (wasEmpty) FSel->ShapeKind = 2;
  SelectionPresent = true;
}

void TRadudizView::AddSelectionPoint(Integer X, Integer Y) {
  if (!FCoreBitmap) return;
  SyncMaskToBitmap();
  // The first point of a shape opens its polygon. If the store has no points but still has
  // intensities, the last of them is used again, so a subtracting polygon stays one.
  if (FSel->IsEmpty() && FSel->Values.empty()) FSel->BeginPolygon(SelectionIntensity);
  else if (FSel->IsEmpty()) FSel->BeginPolygon(FSel->Values.back());
  X = std::clamp(SelToBmpX(X), 0, FCoreBitmap->GetWidth());
  Y = std::clamp(SelToBmpY(Y), 0, FCoreBitmap->GetHeight());
  FSel->AddPoint(X, Y);
  SelectionPresent = true;
  ShowSelectionOutline(false);
  RepaintUnlessLocked();
}

void TRadudizView::EndSelection() {
  SyncMaskToBitmap();
  // A shape that covers no pixel changes nothing: added to or taken from a selection it leaves
  // that selection as it was, and a new selection of it alone ends empty below.
  if (!FSel->IsEmpty() && !FSel->LastPolygonCoversPixel(FMask->Width(), FMask->Height())) FSel->RemoveLastPolygon();
  // The fill works on the mask as it stands; callers that replace a selection have cleared it
  // beforehand.
  FSel->FillMask(FMask.get());
  if (FMask->IsEmpty()) {
    SelectionPresent = false;
    FSel->Clear();
  }
}

void TRadudizView::TerminatePolygonSelection(bool Adding, bool DropLastPoint) {
  if (DropLastPoint) FSel->RemoveLastPoint();
  // The old mask survives only if the caller adds and AllowAddSelection permits it.
  if (!(Adding && AllowAddSelection)) FMask->Clear();
  EndSelection();
  Update();
  PolygonInProgress = false;
  LassoInProgress = false;
  // Fired last, so that a handler finds the mask committed and both progress flags down.
  FireSelectionEvent(OnSelectionChange);
}

void TRadudizView::Deselect() {
  if (SelectionPresent) {
    SelectionPresent = false;
    HideSelectionOutline(true);
  }
  FSel->Clear();
  FSel->Values.clear();
  if (FPaintLock == 0) PaintNow();
  if (FMask) FMask->Clear();
  PolygonInProgress = LassoInProgress = RectangleDragging = EllipseDragging = false;
  ActiveSelectionGrip = TZVGrip::zvNone;
  SelectionMoveState = -1;
  // With the grip and this flag reset, SelectionLeft and its siblings read the mask's box again
  // and not the store's.
  MovedAsRectangle = false;
  RestoreCursor();
  Update();
}

// ---------------------------------------------------------------------------------------------
// Magic wand and chroma key

void TRadudizView::SelectMagicWand(Integer X, Integer Y, TZVSelectionOperation Operation) {
  if (!FCoreBitmap) return;
  X = SelToBmpX(X), Y = SelToBmpY(Y);
  const Integer w = FCoreBitmap->GetWidth(), h = FCoreBitmap->GetHeight();
  // Only a pixel of the image starts a search (X = width would read past the row).
  if (X < 0 || Y < 0 || X >= w || Y >= h) return;
  SyncMaskToBitmap();
  Integer value = SelectionIntensity;
  if (Operation == zvselSubtract) {
    // The pending polygons are committed and then dropped, so the wand's zeros are taken out of
    // the finished mask and a later fill does not bring the old shape back.
    EndSelection();
    FSel->Clear();
    value = 0;
  }
  if (MagicWandMode == 0) {
    std::vector<TPoint> pts;
    MagicWandOutline(FCoreBitmap, X, Y, pts, MagicWandSampleSize, MagicWandTolerance, MagicWandMaxFilter);
    // If the wand finds no outline, the selection stays as it was, even for a replace.
    if (!pts.empty()) {
      SelectionPresent = true;
      OpenPolygon(Operation);
      for (const TPoint& p : pts) FSel->AddPoint(std::clamp(p.X, 0, w), std::clamp(p.Y, 0, h));
      if (Operation == zvselReplace) FMask->Clear();
      EndSelection();
      ShowSelectionOutline(false);
    }
  } else {
    if (Operation == zvselReplace) {
      FSel->Clear();
      FMask->Clear();
    }
    if (MagicWandMode == 1)
      MagicWandRegion(FCoreBitmap, X, Y, MagicWandSampleSize, value, FMask.get(), MagicWandTolerance,
                      MagicWandMaxFilter);
    else
      MagicWandGlobal(FCoreBitmap, X, Y, MagicWandSampleSize, value, FMask.get(), MagicWandTolerance);
    FMask->RecomputeBounds();
    SelectionPresent = !FMask->IsEmpty();
    ShowSelectionOutline(false);
  }
  FBackBufferDirty = true;
  PaintNow();
}

void TRadudizView::SelectChromaKey(TZVSelectionOperation Operation) {
  if (!FCoreBitmap || !FEnableAlphaChannel) return;
  SyncMaskToBitmap();
  if (Operation == zvselReplace) {
    FSel->Clear();
    FMask->Clear();
  }
  std::unique_ptr<TZVBitmap> copy;
  TZVBitmap* work = FCoreBitmap;
  if (work->GetPixelFormat() != zv24RGB) {
    // The key is computed on a 24-bit copy, so the image keeps its pixel format; the copy is freed
    // on return.
    copy = TZVBitmap::CreateFrom(FCoreBitmap);
    copy->SetPixelFormat(zv24RGB);
    work = copy.get();
  }
  TRGB key = ColorToRGBRecord(ChromaKeyOptions.Color);
  if (ChromaKeyOptions.Color == kZVNoColor) {
    double tol = 0;
    GuessChromaKeyColor(work, key, false, tol);
  }
  Integer value = SelectionIntensity;
  if (Operation == zvselSubtract) {
    EndSelection();
    FSel->Clear();
    value = 0;
  }
  ApplyChromaKey(work, FMask.get(), ChromaKeyOptions.MinSaturation, this, TZVProgressEvent(),
                 !ChromaKeyOptions.SelectKeyColor, value, false, 0, 0, ChromaKeyOptions.Tolerance, key);
  FMask->RecomputeBounds();
  SelectionPresent = !FMask->IsEmpty();
  ShowSelectionOutline(false);
  FBackBufferDirty = true;
  PaintNow();
}

void TRadudizView::SelectChromaKeyAt(Integer X, Integer Y, TZVSelectionOperation Operation) {
  if (!FCoreBitmap) return;
  // A coordinate of -1 asks for a guessed key colour and is tested before the conversion to bitmap
  // pixels. The colour is stored in ChromaKeyOptions and so also serves later SelectChromaKey
  // calls.
  if (X == -1 || Y == -1) {
    ChromaKeyOptions.Color = kZVNoColor;
  } else {
    X = SelToBmpX(X), Y = SelToBmpY(Y);
    if (X < 0 || Y < 0 || X >= FCoreBitmap->GetWidth() || Y >= FCoreBitmap->GetHeight()) return;
    ChromaKeyOptions.Color = RGBToColor(FCoreBitmap->GetPixelAsRGB(X, Y));
  }
  SelectChromaKey(Operation);
}

// ---------------------------------------------------------------------------------------------
// Moving and resizing

Integer TRadudizView::MoveSelectionBy(Integer DX, Integer DY, bool CutBorders) {
  if (!FCoreBitmap) return 0;
  // A rectangle's mask is cleared, not moved, because it can be refilled from four points. This
  // happens for a zero step too, so the caller has to commit with EndSelection afterwards.
  MovedAsRectangle = FSel->IsAxisRectangle();
  if (MovedAsRectangle) {
    FMask->Clear();
  } else {
    FMask->Translate(DX, DY, CutBorders);
  }
  if (DX == 0 && DY == 0) return 0;
  FSel->MoveBy(DX, DY, FCoreBitmap->GetWidth(), FCoreBitmap->GetHeight(), CutBorders);
  FBackBufferDirty = true;
  PaintNow();
  if (FActsAsNavigator) DrawSelection(nullptr, false);
  return 0;
}

void TRadudizView::ShiftSelection(Integer DX, Integer DY, bool Resize) {
  if (!Resize) {
    MoveSelectionBy(DX, DY, FSelectionOptions.Contains(zvsoCutBorders));
  } else {
    FMask->Clear();
    GripStartBounds = TRect{FSel->BoundsLeft, FSel->BoundsTop, FSel->BoundsRight, FSel->BoundsBottom};
    const TZVSelectionBase keep = FSelectionBase;
    FSelectionBase = zvsbClientArea;
    // The grip stands on the last pixel inside (the store's far edges are exclusive), so a step
    // of one grows the box by one. The step is in client pixels, but the corner is not read back
    // from its client position: below 100 % several bitmap pixels share a client pixel and the
    // read-back lands on the first of them, narrowing an edge that was not to move. The corner
    // moves by the bitmap pixels that the step covers from its client position.
    const Integer x = FSel->BoundsRight - 1, y = FSel->BoundsBottom - 1;
    const Integer cx = BitmapToClientX(x, true), cy = BitmapToClientY(y, true);
    // At 50 % with the image at the client origin, x 100 lies on client pixel 50; a step of one
    // reaches 51, which is bitmap pixel 102, so n is 100 + 102 - 100 = 102.
    const Integer n = x + ClientToBitmapX(cx + DX, true) - ClientToBitmapX(cx, true);
    const Integer m = y + ClientToBitmapY(cy + DY, true) - ClientToBitmapY(cy, true);
    ResizeSelectionToBitmapPoint(TZVGrip::zvBottomRight, n, m, false);
    FSelectionBase = keep;
  }
  MovedAsRectangle = false;
  EndSelection();
}
