// TRadudizMView: the check box and the buttons of a thumbnail: placement inside a cell, drawing,
// hit tests and clicks.
#include <algorithm>
#include "private/zvmviewres.h"
#include "zvmview.h"

namespace {

// Decides where automatic placement (position 6) puts things: for these styles the check box goes
// to 4 and the buttons to 5, at the vertical middle of the cell; for the others they go to the top
// corners 0 and 1.
bool MViewCheckWideStyle(TZVMStyle S) { return S == zvmsFlatAndWide || S == zvmsColumns || S == zvmsFilenames; }

}  // namespace

// Pos is 0 top left, 1 top right, 2 bottom left, 3 bottom right, 4 middle left, 5 middle right.
// Offset pushes the box inwards from the chosen edges, and its Y is ignored for the two middle
// positions. With R from 100 to 200 vertically and H 16, position 4 gives y = 100 + (200 - 16 -
// 100) / 2 = 142.
TRect TRadudizMView::PlaceInRect(const TRect& R, Integer Pos, Integer W, Integer H, TPoint Offset) const {
  bool left = Pos == 0 || Pos == 2 || Pos == 4;
  Integer x = left ? R.Left + Offset.X : R.Right - W - Offset.X;
  Integer y;
  if (Pos == 2 || Pos == 3) y = R.Bottom - H - Offset.Y;
  else if (Pos == 4 || Pos == 5) y = R.Top + (R.Bottom - H - R.Top) / 2;
  else y = R.Top + Offset.Y;
  return TRect{x, y, x + W, y + H};
}

Integer TRadudizMView::CheckboxPositionInEffect() const {
  if (CheckboxPosition != 6) return CheckboxPosition;
  return MViewCheckWideStyle(FStyle) ? 4 : 0;
}

// Each glyph is made at first use and kept in its slot; the view owns it, so callers must not free
// the pointer.
TZVBitmap* TRadudizMView::CheckboxGlyph(bool Checked) {
  std::unique_ptr<TZVBitmap>& g = FCheckGlyphs[Checked ? 1 : 0];
  if (!g) g = MakeMViewCheckGlyph(Checked);
  return g.get();
}

// The result is in content coordinates, the same as FPlaces, so scrolling does not change it. An
// index without an image or without a place gives an empty rectangle.
TRect TRadudizMView::CheckboxRect(Integer Index) {
  if (!Info(Index) || Index >= static_cast<Integer>(FPlaces.size())) return TRect{};
  TSize box = GetCellSize(zvmcThumbnailBox);
  const TZVMCellPlace& p = FPlaces[static_cast<size_t>(Index)];
  TZVBitmap* g = CheckboxGlyph(false);
  return PlaceInRect(TRect{p.X, p.Y, p.X + box.cx, p.Y + box.cy}, CheckboxPositionInEffect(), g->Width(),
                     g->Height(), CheckboxOffset);
}

// With OnControl set nothing is drawn here: a box that touches the client area only causes a
// repaint. Otherwise the glyph goes into Bitmap, and Cell must be given in that bitmap's
// coordinates.
void TRadudizMView::DrawCheckbox(TZVBitmap* Bitmap, Integer Index, bool OnControl, bool ShowUnchecked,
                                 const TRect& Cell) {
  if (FCheckboxes == zvcbNone || FPaintLock > 0 || !Info(Index)) return;
  bool checked = IsChecked(Index);
  TZVBitmap* g = CheckboxGlyph(checked);
  TRect r = PlaceInRect(Cell, CheckboxPositionInEffect(), g->Width(), g->Height(), CheckboxOffset);
  if (OnControl) {
    // The window is drawn only by its paint: the box's cell is painted again, from the back buffer.
    if (r.Right <= 0 || r.Bottom <= 0 || r.Left >= ClientWidth() || r.Top >= ClientHeight()) return;
    Invalidate();
    return;
  }
  // A checked box is drawn in each mode that gets this far; an unchecked one needs ShowUnchecked
  // or zvcbAlways.
  if (!Bitmap || (!checked && !ShowUnchecked && FCheckboxes != zvcbAlways)) return;
  g->StretchDrawTo(Bitmap, r.Left, r.Top, g->Width(), g->Height(), 0, 0, g->Width(), g->Height(), true, 255, rfNone,
                   zvboNormal, 1);
}

namespace {

// The image whose cell holds the content point; in mdSingle the current image.
Integer MViewCellAt(const std::vector<TZVMCellPlace>& Places, TSize Box, Integer X, Integer Y) {
  // Right and bottom edges are excluded, so a point on the border of two touching cells belongs to
  // one of them only. A point in the gap between cells ends at -1.
  for (size_t i = 0; i < Places.size(); ++i)
    if (X >= Places[i].X && Y >= Places[i].Y && X < Places[i].X + Box.cx && Y < Places[i].Y + Box.cy)
      return static_cast<Integer>(i);
  return -1;
}

}  // namespace

Integer TRadudizMView::CheckboxAt(Integer X, Integer Y) {
  if (FCheckboxes == zvcbNone || !FCheckGlyphs[0]) return -1;
  // The mouse position is in client coordinates; adding the view position turns it into the
  // content coordinates that FPlaces and CheckboxRect use.
  Integer cx = X + FViewX, cy = Y + FViewY;
  Integer idx = FDisplayMode == mdSingle ? FSelectedIndex
                                         : MViewCellAt(FPlaces, GetCellSize(zvmcThumbnailBox), cx, cy);
  if (!Info(idx)) return -1;
  TRect r = CheckboxRect(idx);
  // Edges included.
  return cx >= r.Left && cx <= r.Right && cy >= r.Top && cy <= r.Bottom ? idx : -1;
}

void TRadudizMView::CheckboxClick(Integer X, Integer Y) {
  Integer idx = CheckboxAt(X, Y);
  if (idx < 0) return;
  bool state = !IsChecked(idx);
  // The handler runs before the state is stored. SetChecked then gets the value worked out above,
  // whatever the handler did to the check state meanwhile.
  if (OnCheckboxClick) OnCheckboxClick(this, idx, state);
  SetChecked(idx, state);
}

// ---- thumbnail buttons ----

TRect TRadudizMView::ThumbnailButtonRect(const TRect& Cell, Integer Button) const {
  Integer pos = ThumbnailButtonPosition;
  if (pos == 6) pos = MViewCheckWideStyle(FStyle) ? 5 : 1;
  const Integer bw = ThumbnailButtonSize.cx, bh = ThumbnailButtonSize.cy;
  TRect r = PlaceInRect(Cell, pos, bw, bh, ThumbnailButtonOffset);
  const Integer n = ThumbnailButtonCount, step = bw + ThumbnailButtonSpacing;
  // Button 0 comes first in reading order: counted from the far side when the row starts at the
  // right edge (or the column at the bottom).
  bool mirrored = ThumbnailButtonsVertical ? (pos == 2 || pos == 3) : (pos == 1 || pos == 3 || pos == 5);
  // Example with 3 buttons, width 20, spacing 4 and position 1: step is 24, button 0 gets k = 2
  // and moves 48 to the left, and button 2 gets k = 0 and stays at the corner. The row so reads 0,
  // 1, 2 from left to right.
  Integer k = mirrored ? n - Button - 1 : Button;
  Integer d = (mirrored ? -k : k) * step;
  if (ThumbnailButtonsVertical) {
    r.Top += d;
    r.Bottom += d;
  } else {
    r.Left += d;
    r.Right += d;
  }
  return r;
}

void TRadudizMView::DrawThumbnailButtons(TZVBitmap* Bitmap, Integer Index, const TRect& Cell) {
  if (ThumbnailButtonCount < 1 || FPaintLock > 0 || ThumbnailButtonsExtent(true) == 0 || !Bitmap) return;
  // One scratch bitmap serves all the buttons; it is emptied and filled with white again in each
  // round so that no button shows the drawing of the one before.
  auto work = std::make_unique<TZVBitmap>();
  for (Integer k = 0; k < ThumbnailButtonCount; ++k) {
    work->FreeStorage(true);
    work->AllocateFilled(ThumbnailButtonSize.cx, ThumbnailButtonSize.cy, clWhite, 255);
    work->RemoveAlphaChannel(false, clWhite);
    // Cleared after the white fill, so that the test below tells of the handler's drawing and not
    // of the preparation. A button left unmodified, emptied or null is skipped.
    work->Modified = false;
    TZVBitmap* b = work.get();
    if (OnDrawThumbnailButton) OnDrawThumbnailButton(this, Index, b, k);
    if (!b || !b->Modified || b->IsEmpty()) continue;
    TRect r = ThumbnailButtonRect(Cell, k);
    b->StretchDrawTo(Bitmap, r.Left, r.Top, b->Width(), b->Height(), 0, 0, b->Width(), b->Height(), false, 255, rfNone,
                     zvboNormal, 1);
  }
}

Integer TRadudizMView::ThumbnailButtonAt(Integer X, Integer Y, Integer& Button) {
  Button = -1;
  if (ThumbnailButtonCount < 1) return -1;
  Integer cx = X + FViewX, cy = Y + FViewY;
  TSize box = GetCellSize(zvmcThumbnailBox);
  Integer idx = FDisplayMode == mdSingle ? FSelectedIndex : MViewCellAt(FPlaces, box, cx, cy);
  // In mdSingle the index comes from the selection and not from a search of FPlaces, so it must be
  // checked against the places before it is used.
  if (!Info(idx) || idx >= static_cast<Integer>(FPlaces.size())) return -1;
  const TZVMCellPlace& p = FPlaces[static_cast<size_t>(idx)];
  TRect cell{p.X, p.Y, p.X + box.cx, p.Y + box.cy};
  for (Integer k = 0; k < ThumbnailButtonCount; ++k) {
    TRect r = ThumbnailButtonRect(cell, k);
    // Unlike the check box, the right and bottom edges do not count, so buttons set with spacing 0
    // never share a point.
    if (cx >= r.Left && cx < r.Right && cy >= r.Top && cy < r.Bottom) {
      Button = k;
      return idx;
    }
  }
  return -1;
}

bool TRadudizMView::ThumbnailButtonClick(Integer X, Integer Y) {
  Integer k = -1;
  Integer idx = ThumbnailButtonAt(X, Y, k);
  if (idx < 0) return false;
  // A hit returns true even when no handler is set.
  if (OnThumbnailButtonClick) OnThumbnailButtonClick(this, idx, k);
  return true;
}
