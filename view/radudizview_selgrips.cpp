// Selections of the view: resizing by grip, the grip hit test, the selection's box and the
// selection stream.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "radudizview.h"
#include "zvcodecframe.h"
#include "zvmask.h"

namespace {

// Turns a dragged grip into a new selection box, finds the grip under a pointer, and saves and
// restores a selection. A drag converts its point to bitmap pixels, derives the second axis if the
// aspect is kept, moves the box edges, mirrors the grip if an edge has crossed its opposite, and
// rebuilds the stored shape. It changes the polygon store but not the mask, so a commit has to
// follow. Loading works the other way round: the mask comes from the stream, is fitted to the
// current bitmap, and decides whether there is a selection.
TZVGrip MirrorH(TZVGrip G) {
  switch (G) {
    case TZVGrip::zvTopLeft: return TZVGrip::zvTopRight;
    case TZVGrip::zvTopRight: return TZVGrip::zvTopLeft;
    case TZVGrip::zvBottomLeft: return TZVGrip::zvBottomRight;
    case TZVGrip::zvBottomRight: return TZVGrip::zvBottomLeft;
    case TZVGrip::zvLeftSide: return TZVGrip::zvRightSide;
    case TZVGrip::zvRightSide: return TZVGrip::zvLeftSide;
    default: return G;
  }
}

// Corners swap top for bottom and keep their side; the left and right side grips come back
// unchanged.
TZVGrip MirrorV(TZVGrip G) {
  switch (G) {
    case TZVGrip::zvTopRight: return TZVGrip::zvBottomRight;
    case TZVGrip::zvBottomRight: return TZVGrip::zvTopRight;
    case TZVGrip::zvTopLeft: return TZVGrip::zvBottomLeft;
    case TZVGrip::zvBottomLeft: return TZVGrip::zvTopLeft;
    case TZVGrip::zvTopSide: return TZVGrip::zvBottomSide;
    case TZVGrip::zvBottomSide: return TZVGrip::zvTopSide;
    default: return G;
  }
}

bool MovesLeft(TZVGrip G) {
  return G == TZVGrip::zvTopLeft || G == TZVGrip::zvBottomLeft || G == TZVGrip::zvLeftSide;
}
bool MovesRight(TZVGrip G) {
  return G == TZVGrip::zvTopRight || G == TZVGrip::zvBottomRight || G == TZVGrip::zvRightSide;
}
bool MovesTop(TZVGrip G) { return G == TZVGrip::zvTopLeft || G == TZVGrip::zvTopRight || G == TZVGrip::zvTopSide; }
bool MovesBottom(TZVGrip G) {
  return G == TZVGrip::zvBottomLeft || G == TZVGrip::zvBottomRight || G == TZVGrip::zvBottomSide;
}

// Keeps the moving edge at least Min away from the fixed one, on the side it lies.
Integer KeepMinimum(Integer Moving, Integer Fixed, Integer Min, Integer Side) {
  const Integer d = Moving - Fixed;
  // With Fixed 100 and Min 50, Moving 120 becomes 150. If the two edges coincide there is no
  // direction to keep, so Side decides: with -1 the result is 50.
  if (Min <= 0 || std::abs(d) >= Min) return Moving;
  return Fixed + (d == 0 ? Side : (d > 0 ? 1 : -1)) * Min;
}

// The dependent coordinate of an aspect-keeping drag: the opposite corner of the start box S
// stays, the grip's free axis follows the other through the ratio R (width / height).
void DeriveAspect(TZVGrip& G, Integer& N, Integer& M, const TRect& S, double R, Integer W, Integer H) {
  switch (G) {
    // A side grip becomes a corner grip, since the other axis moves as well. For the left and
    // right sides N leads and M is derived below; for the top and bottom M leads and the result is
    // final here. With S.Left 10, S.Top 10 and R 2, a bottom drag to 80 gives N = 10 + 70 * 2 =
    // 150.
    case TZVGrip::zvLeftSide: G = TZVGrip::zvTopLeft; break;
    case TZVGrip::zvRightSide: G = TZVGrip::zvBottomRight; break;
    case TZVGrip::zvTopSide:
      G = TZVGrip::zvTopLeft;
      N = S.Right - Integer(std::trunc((S.Bottom - M) * R));
      return;
    case TZVGrip::zvBottomSide:
      G = TZVGrip::zvBottomRight;
      N = S.Left + Integer(std::trunc((M - S.Top) * R));
      return;
    default: break;
  }
  const bool left = G == TZVGrip::zvTopLeft || G == TZVGrip::zvBottomLeft;
  const bool top = G == TZVGrip::zvTopLeft || G == TZVGrip::zvTopRight;
  auto derive = [&] {
    const double width = left ? S.Right - N : N - S.Left;
    // For a start box from (10, 10) to (110, 60) and R 2, N 130 gives a width of 120, a height of
    // 60 and M 70.
    const Integer hgt = Integer(std::trunc(width / R));
    M = top ? S.Bottom - hgt : S.Top + hgt;
  };
  derive();
  // One pixel at a time towards the fixed corner until the derived edge lies in the bitmap.
  for (Integer guard = 0; (M < 0 || M > H) && guard < W + H + 2; ++guard) {
    N += left ? 1 : -1;
    derive();
  }
}

}  // namespace

TZVGrip TRadudizView::ResizeSelectionByGrip(TZVGrip Grip, Integer X, Integer Y, bool KeepAspect) {
  // The point is taken as client pixels whatever FSelectionBase says. Callers should go on with
  // the returned grip, because it changes when the drag crosses an opposite edge.
  if (!FCoreBitmap || FSel->IsEmpty()) return Grip;
  return ResizeSelectionToBitmapPoint(Grip, ClientToBitmapX(X, true), ClientToBitmapY(Y, true), KeepAspect);
}

// The grip's work once its point is in bitmap coordinates.
TZVGrip TRadudizView::ResizeSelectionToBitmapPoint(TZVGrip Grip, Integer N, Integer M, bool KeepAspect) {
  if (!FCoreBitmap || FSel->IsEmpty()) return Grip;
  const Integer w = FCoreBitmap->GetWidth(), h = FCoreBitmap->GetHeight();
  Integer n = N, m = M;
  const TRect& s = GripStartBounds;
  double r = 1;
  if (KeepAspect) {
    const double sw = s.Right - s.Left + 1, sh = s.Bottom - s.Top + 1;
    // FSelectionAspectRatio is height over width while r is width over height, hence the
    // reciprocal: 0.5 becomes 2. Without a set ratio the box from the start of the drag gives it.
    r = FSelectionAspectRatio > 0 ? 1 / FSelectionAspectRatio : (sh != 0 ? sw / sh : 1);
    if (r <= 0 || !std::isfinite(r)) r = 1;
    DeriveAspect(Grip, n, m, s, r, w, h);
  }
  // The point names the last pixel inside, but the store's right and bottom edges are exclusive:
  // pixel 99 means edge 100.
  if (MovesRight(Grip)) ++n;
  if (MovesBottom(Grip)) ++m;
  // The edges that stay put come from the current bounds; GripStartBounds serves the aspect
  // calculation alone.
  Integer l = FSel->BoundsLeft, t = FSel->BoundsTop, rt = FSel->BoundsRight, b = FSel->BoundsBottom;
  const bool minimum = FSelectionAspectRatio == -2 && SelectionFixedWidth > 0 && SelectionFixedHeight > 0;
  if (MovesLeft(Grip)) {
    // An edge dragged onto its opposite is held one pixel away, so the box does not collapse.
    l = n == rt ? rt - 1 : n;
    if (minimum) l = KeepMinimum(l, rt, SelectionFixedWidth, -1);
  } else if (MovesRight(Grip)) {
    rt = n == l ? l + 1 : n;
    if (minimum) rt = KeepMinimum(rt, l, SelectionFixedWidth, 1);
  }
  if (MovesTop(Grip)) {
    t = m == b ? b - 1 : m;
    if (minimum) t = KeepMinimum(t, b, SelectionFixedHeight, -1);
  } else if (MovesBottom(Grip)) {
    b = m == t ? t + 1 : m;
    if (minimum) b = KeepMinimum(b, t, SelectionFixedHeight, 1);
  }
  // A left edge dragged to 130 past a right edge at 100 continues as a right grip, and the swap
  // below makes the box 100 to 130. This must be tested before the swap, which removes the
  // evidence.
  if (rt < l) Grip = MirrorH(Grip);
  if (b < t) Grip = MirrorV(Grip);
  if (l > rt) std::swap(l, rt);
  if (t > b) std::swap(t, b);
  if (KeepAspect && (rt > w || b > h || l < 0 || t < 0)) {
    // Fit into the bitmap keeping the ratio, about the fixed corner.
    l = std::max(l, 0), t = std::max(t, 0), rt = std::min(rt, w), b = std::min(b, h);
    const Integer bw = rt - l, bh = b - t;
    // The side that is too long for r is shortened. With r 2, a box of 100 by 40 becomes 80 by 40,
    // and one of 100 by 80 becomes 100 by 50.
    if (bh > 0 && double(bw) / bh > r) rt = l + Integer(std::trunc(bh * r));
    else if (bh > 0) b = t + Integer(std::trunc(bw / r));
  }
  // This comes after the minimum size, so the bitmap's edges win over it near the border.
  l = std::clamp(l, 0, w), rt = std::clamp(rt, 0, w), t = std::clamp(t, 0, h), b = std::clamp(b, 0, h);
  if (l > rt) std::swap(l, rt);
  if (t > b) std::swap(t, b);
  RebuildShapeAfterResize(TRect{l, t, rt, b});
  ShowSelectionOutline(false);
  RepaintUnlessLocked();
  return Grip;
}

void TRadudizView::RebuildShapeAfterResize(const TRect& Box) {
  TZVVectorizedSelection& s = *FSel;
  if (s.IsAxisRectangle()) {
    // The corner order matters: SelectionGripAt turns the index of a point into the grip's value.
    s.Points = {TPoint{Box.Left, Box.Top}, TPoint{Box.Right, Box.Top}, TPoint{Box.Right, Box.Bottom},
                TPoint{Box.Left, Box.Bottom}};
    s.BoundsLeft = Box.Left, s.BoundsTop = Box.Top, s.BoundsRight = Box.Right, s.BoundsBottom = Box.Bottom;
    s.ShapeKind = 1;
    return;
  }
  if (s.ShapeKind == 2) {
    // The store must be empty before the call, because AddEllipseToSelection marks the shape as an
    // ellipse only then. The point count of 0 has it chosen anew for the new size.
    s.Clear();
    AddEllipseToSelection((Box.Left + Box.Right) / 2, (Box.Top + Box.Bottom) / 2, Box.Right - Box.Left,
                          Box.Bottom - Box.Top, 0);
    return;
  }
  const double ow = s.BoundsRight - s.BoundsLeft, oh = s.BoundsBottom - s.BoundsTop;
  // A point keeps its relative place in the box: from 10..30 to 10..50 the factor is 2, and X 25
  // becomes 10 + 15 * 2 = 40. A box without extent uses factor 1 to avoid a division by zero.
  const double sx = ow != 0 ? (Box.Right - Box.Left) / ow : 1, sy = oh != 0 ? (Box.Bottom - Box.Top) / oh : 1;
  for (Integer i = 0; i < s.Count; ++i) {
    // Separators are markers, not positions; scaled, they would no longer be recognised.
    if (s.IsSeparator(i)) continue;
    TPoint& p = s.Points[size_t(i)];
    p.X = Box.Left + Integer(std::nearbyint((p.X - s.BoundsLeft) * sx));
    p.Y = Box.Top + Integer(std::nearbyint((p.Y - s.BoundsTop) * sy));
  }
  // The bounds are written last because the loop measures each point from the old ones.
  s.BoundsLeft = Box.Left, s.BoundsTop = Box.Top, s.BoundsRight = Box.Right, s.BoundsBottom = Box.Bottom;
}

// ---------------------------------------------------------------------------------------------
// Grips

bool TRadudizView::ShapeHasGrips() {
  if (FSel->IsEmpty()) return false;
  if (FSel->IsAxisRectangle()) return true;
  if (FSel->ShapeKind == 2) return FSelectionOptions.Contains(zvsoCircleSizeable);
  // Other shapes lose their grips while the wand or chroma key tool is active.
  return FSelectionOptions.Contains(zvsoPolygonSizeable) && !FMouseInteractGeneral.Contains(miSelectMagicWand) &&
         !FMouseInteractGeneral.Contains(miSelectChromaKey);
}

TRect TRadudizView::StoreClientBox() {
  return TRect{BitmapToClientX(FSel->BoundsLeft, true), BitmapToClientY(FSel->BoundsTop, true),
               BitmapToClientX(FSel->BoundsRight, true), BitmapToClientY(FSel->BoundsBottom, true)};
}

TZVGrip TRadudizView::SelectionGripAt(Integer X, Integer Y) {
  if (!FSel->Visible || !FSel->Sizeable || RectangleDragging || EllipseDragging || PolygonInProgress ||
      SelectionMoveState == 0 || !ShapeHasGrips())
    return TZVGrip::zvNone;
  if (FSel->IsAxisRectangle()) {
    // Corners are tested before the sides, whose bands run through them. Shapes other than a
    // rectangle have side grips only.
    for (Integer i = 0; i < 4; ++i) {
      const TPoint& p = FSel->Points[size_t(i)];
      const Integer cx = BitmapToClientX(p.X, true), cy = BitmapToClientY(p.Y, true);
      if (std::abs(X - cx) <= SelectionGripSize && std::abs(Y - cy) <= SelectionGripSize) return TZVGrip(i + 1);
    }
  }
  const TRect b = StoreClientBox();
  // The bands reach two pixels past the box on either end and lie two pixels to both sides of each
  // edge.
  const bool inY = Y > b.Top - 3 && Y < b.Bottom + 3, inX = X > b.Left - 3 && X < b.Right + 3;
  if (inY && std::abs(X - b.Left) < 3) return TZVGrip::zvLeftSide;
  if (inY && std::abs(X - b.Right) < 3) return TZVGrip::zvRightSide;
  if (inX && std::abs(Y - b.Top) < 3) return TZVGrip::zvTopSide;
  if (inX && std::abs(Y - b.Bottom) < 3) return TZVGrip::zvBottomSide;
  return TZVGrip::zvNone;
}

// ---------------------------------------------------------------------------------------------
// The selection's box

namespace {
bool StoreDefinesBox(const TRadudizView& V) {
  // While a shape is being drawn or dragged the mask lags behind or has been cleared, so the store
  // holds the current box.
  return V.PolygonInProgress || V.RectangleDragging || V.EllipseDragging || V.ActiveSelectionGrip != TZVGrip::zvNone ||
         V.MovedAsRectangle;
}
}  // namespace

Integer TRadudizView::SelectionLeft() { return StoreDefinesBox(*this) ? FSel->BoundsLeft : FMask->Left; }
Integer TRadudizView::SelectionTop() { return StoreDefinesBox(*this) ? FSel->BoundsTop : FMask->Top; }
// The mask's Right is the last pixel inside while the store's edge is exclusive: BoundsRight 100
// is reported as 99.
Integer TRadudizView::SelectionRight() { return StoreDefinesBox(*this) ? FSel->BoundsRight - 1 : FMask->Right; }
Integer TRadudizView::SelectionBottom() { return StoreDefinesBox(*this) ? FSel->BoundsBottom - 1 : FMask->Bottom; }

// ---------------------------------------------------------------------------------------------
// The selection stream

void TRadudizView::SaveSelectionToStream(TStream* Stream) {
  SyncMaskToBitmap();
  TZVLayer* l = CurrentLayer();
  // The current layer's position is stored so that loading with mode 2 can shift the pixels by the
  // difference; without a layer it is 0, 0.
  WriteSelectionStream(Stream, *FSel, FMask.get(), SelectionPresent, l ? l->PosX() : 0, l ? l->PosY() : 0);
}

void TRadudizView::LoadSelectionFromStream(TStream* Stream, Integer Mode) { LoadSelectionStream(Stream, Mode); }

void TRadudizView::ApplyLoadedMask(const TZVSelectionStreamData& D, Integer Mode) {
  FMask->Allocate(D.MaskWidth, D.MaskHeight, D.BitsPerPixel);
  // MaskBits has to fit the buffer allocated for the stored size and depth, since its whole length
  // is copied.
  if (!D.MaskBits.empty() && std::any_of(D.MaskBits.begin(), D.MaskBits.end(), [](Byte b) { return b != 0; })) {
    FMask->EnsureBits();
    if (FMask->HasBits()) std::memcpy(FMask->GetBits(), D.MaskBits.data(), D.MaskBits.size());
  }
  // The stored box and flag are not trusted: they are taken from the bits.
  FMask->RecomputeBounds();
  FMask->UpdateFullFlag();
  SelectionMaskDepth = D.BitsPerPixel;
  if (!FCoreBitmap) return;
  const Integer bw = FCoreBitmap->GetWidth(), bh = FCoreBitmap->GetHeight();
  if (Mode == 2) {
    // The polygons still describe the old position, so in this mode the mask alone carries the
    // selection.
    FSel->Clear();
    TZVLayer* l = CurrentLayer();
    // Every stored pixel p lands on p + stored layer position - current layer position; a pixel
    // that left the canvas on the first move stays cut.
    const Int64 dx = Int64(D.LayerX) - (l ? l->PosX() : 0), dy = Int64(D.LayerY) - (l ? l->PosY() : 0);
    // A second mask takes the moved pixels; moving them in place could overwrite some that have
    // not been read yet.
    TZVMask placed;
    placed.Allocate(bw, bh, D.BitsPerPixel);
    if (!FMask->IsEmpty())
      for (Integer y = FMask->Top; y <= FMask->Bottom; ++y)
        for (Integer x = FMask->Left; x <= FMask->Right; ++x) {
          const Integer v = FMask->GetPixel(x, y);
          const Int64 nx = x + dx, ny = y + dy;
          // With a stored LayerX of -5, pixel 3 lay at -2 and is dropped, even if the present
          // layer position would bring it back inside.
          if (v == 0 || x + Int64(D.LayerX) < 0 || y + Int64(D.LayerY) < 0 || nx < 0 || ny < 0 || nx >= bw || ny >= bh)
            continue;
          placed.SetPixel(Integer(nx), Integer(ny), D.BitsPerPixel == 1 ? 1 : v);
        }
    FMask->Allocate(bw, bh, D.BitsPerPixel);
    if (!placed.IsEmpty()) {
      FMask->EnsureBits();
      std::memcpy(FMask->GetBits(), placed.GetBits(), size_t(placed.RowLen() * bh));
    }
  } else if (bw != D.MaskWidth || bh != D.MaskHeight) {
    if (!FMask->IsEmpty() && Mode == 1) {
      // Mode 1 pulls the selection in from the right and bottom: with Right 119 and a width of 100
      // it moves by 99 - 119 = -20. The polygons move alike, still within the stored size, before
      // the mask is resized.
      Integer dx = FMask->Right >= bw ? bw - 1 - FMask->Right : 0;
      Integer dy = FMask->Bottom >= bh ? bh - 1 - FMask->Bottom : 0;
      if (dx != 0 || dy != 0) {
        FMask->Translate(dx, dy, true);
        FSel->MoveBy(dx, dy, D.MaskWidth, D.MaskHeight, true);
      }
    }
    FMask->Resize(bw, bh);
  }
  FMask->RecomputeBounds();
  FMask->UpdateFullFlag();
}

bool TRadudizView::LoadSelectionStream(TStream* Stream, Integer Mode) {
  TZVSelectionStreamData d;
  const Int64 start = Stream ? Stream->Position() : 0;
  if (!ReadSelectionStream(Stream, d)) {
    // A rejected stream is put back to where it started, and the present selection has not been
    // touched yet.
    if (Stream) Stream->SetPosition(start);
    return false;
  }
  SuspendUpdate();
  FSel->Clear();
  for (const TPoint& p : d.Points) {
    const bool sep = p.X == TZVVectorizedSelection::kSeparator && p.Y == TZVVectorizedSelection::kSeparator;
    // Stored points lie on the mask; a stray one is kept on its edge.
    FSel->Points.push_back(sep ? p : TPoint{std::clamp(p.X, 0, d.MaskWidth), std::clamp(p.Y, 0, d.MaskHeight)});
  }
  // The points were pushed directly and not through AddPoint, so the counters have to be set by
  // hand.
  FSel->Count = FSel->Capacity = Integer(FSel->Points.size());
  FSel->Values = d.Values;
  FSel->BoundsLeft = std::clamp(d.BoundsLeft, 0, d.MaskWidth);
  FSel->BoundsTop = std::clamp(d.BoundsTop, 0, d.MaskHeight);
  FSel->BoundsRight = std::clamp(d.BoundsRight, 0, d.MaskWidth);
  FSel->BoundsBottom = std::clamp(d.BoundsBottom, 0, d.MaskHeight);
  FSel->ShapeKind = d.ShapeKind;
  ApplyLoadedMask(d, Mode);
  // A mask without pixels ends as no selection, dropping any loaded polygons too. The result is
  // still true, because the stream itself was read.
  if (FMask->IsEmpty()) {
    Deselect();
  } else {
    SelectionPresent = true;
  }
  ShowSelectionOutline(false);
  ResumeUpdateQuietly();
  Update();
  return true;
}
