// TRadudizMView: the mouse. Hit tests, clicks and sweeps that select one, several or a region
// of images, dragging to scroll, scrolling on at the edges, hover, hints and the column header.
// Every handler runs under the user-action mark and ends with OnAfterEvent.
#include <algorithm>
#include <cstdlib>
#include "Forms.h"
#include "Messages.h"
#include "StrUtils.h"
#include "WinApi.h"
#include "zvmview.h"
#include "zvmviewanim.h"
#include "zvsettings.h"
#include "zvwordtable.h"
#include "zvscopeexit.h"

namespace {

// MouseMoveHover and MouseLeaveHover compare FThumbnailsBackgroundHover with this value to learn
// that no hover background is set, so that a move costs no hit test when hovering would change
// nothing on screen.
constexpr TColor kMViewNoColor = TColor(0x1FFFFFFF);

// With zvmoForceCTRLKey a plain click adds to the selection as a Ctrl+click does.
bool MViewCtrlLike(TShiftState Shift, TZVMultiSelectionOptions O) {
  return static_cast<bool>(Shift & ssCtrl) || O.Contains(zvmoForceCTRLKey);
}

// Speed of scrolling on at an edge: faster the further the mouse is outside.
Integer MViewEdgeSpeed(Integer P, Integer Client) {
  // The floor of 10 keeps the scroll moving just outside the edge: P = -60 gives 20, while P = -12
  // gives 4, raised to 10.
  if (P < 0) return std::max(std::abs(P) / 3, 10);
  // Past the far edge the distance is halved: P = 460 with Client = 400 gives 30.
  if (P > Client) return std::max((P - Client) / 2, 10);
  return 10;
}

// Where the cell after the one holding V begins (O the grid origin, P the pitch).
Integer MViewNextCell(Integer V, Integer O, Integer P) {
  if (V < O) return O;
  // The result lies beyond V as long as P is at least 1, which ends the loops in SelectRegion.
  // With O = 10 and P = 100, V = 10 gives 110 and V = 250 gives 310.
  return O + ((V - O) / P + 1) * P;
}

}  // namespace

// ---- hit tests ----

Integer TRadudizMView::ImageAtPos(Integer X, Integer Y, bool WindowCoordinates, bool Strict) {
  Integer count = GetImageCount();
  // In single mode the position does not matter: any point hits the current frame, held to the
  // last index, or -1 when there are no images.
  if (FDisplayMode == mdSingle) return count > 0 ? std::min(FCurrentFrame, count - 1) : -1;
  if (FAnimation) return FAnimation->HitTest(X, Y);
  if (WindowCoordinates && Y < ColumnHeaderHeight()) return -1;
  if (count == 0) return -1;
  // The grid and FPlaces are in content coordinates, so a window point is moved by the scroll
  // offset first. SelectRegion passes content points and skips this step and the header test.
  if (WindowCoordinates) {
    X += FViewX;
    Y += FViewY;
  }
  const TZVMLayoutInput in = LayoutInput();
  const TSize pitch = zvmlayout::GetCellSize(in, zvmcCellPitch);
  const TPoint o = zvmlayout::GetGridOrigin(in);
  const Integer cols = std::max(zvmlayout::ColumnsInEffect(in), 1);
  const Integer rows = std::max(zvmlayout::RowCount(in), 1);
  // A point right of the last column counts as the last column and one below the last row as the
  // last row. With origin 10 and pitch 100, X = 250 gives column 2.
  Integer col = std::min((X - o.X) / std::max(pitch.cx, 1), cols - 1);
  Integer row = std::min((Y - o.Y) / std::max(pitch.cy, 1), rows - 1);
  // Right to left the columns are mirrored: of 4 columns, the leftmost on screen is column 3.
  if (in.RightToLeft) col = cols - 1 - col;
  if (in.ActiveColumns == 0) row = 0;
  Integer idx = row * cols + col;
  if (idx < 0) return -1;
  if (idx >= count) {
    // In region mode the blank cells after the last image count as that image, so a sweep can end
    // there. With 10 images in 4 columns, row 2 and column 3 give 11, which becomes 9.
    if (!FMultiSelectionOptions.Contains(zvmoRegion)) return -1;
    idx = count - 1;
  }
  // A strict test accepts the thumbnail box alone, right and bottom edges excluded, so a point in
  // the gap between cells gives -1. Without a computed place for the image the lenient result
  // stands.
  if (Strict && idx < static_cast<Integer>(FPlaces.size())) {
    const TSize box = zvmlayout::GetCellSize(in, zvmcThumbnailBox);
    const TZVMCellPlace& p = FPlaces[idx];
    if (X < p.X || X >= p.X + box.cx || Y < p.Y || Y >= p.Y + box.cy) return -1;
  }
  return idx;
}

// The mouse handlers here call the four-argument form directly, so their hit tests do not raise
// OnImageAtPos.
Integer TRadudizMView::ImageAtPos(Integer X, Integer Y) {
  Integer idx = ImageAtPos(X, Y, true, false);
  if (OnImageAtPos) OnImageAtPos(this, idx, X, Y);
  return idx;
}

// The press point is tied to the content, so the band's start moves with the images when the view
// scrolls. Pressed at X = 50 with the view at 0, it is drawn at 20 once the view stands at 30.
TRect TRadudizMView::RubberBandRect() const {
  const TPoint a{FPressPos.X + FPressViewX - FViewX, FPressPos.Y + FPressViewY - FViewY};
  return TRect{std::min(a.X, FLastMouse.X), std::min(a.Y, FLastMouse.Y), std::max(a.X, FLastMouse.X),
               std::max(a.Y, FLastMouse.Y)};
}

// Without a handler the change is allowed. During a sweep the question is put again on each mouse
// move, not once per drag, so a handler has to be quick.
bool TRadudizMView::SelectionChangeAllowed() {
  bool allow = true;
  if (OnSelectionChanging) OnSelectionChanging(this, allow);
  return allow;
}

// ---- selecting by the mouse ----

void TRadudizMView::AddShiftRange(Integer From, Integer To) {
  // Images already selected are passed over, so that FMultiSelected gets no duplicates, and so are
  // indexes without an entry.
  auto add = [this](Integer i) {
    if (!IsSelected(i) && Info(i)) {
      FMultiSelected.push_back(i);
      if (InUserAction() && OnImageSelect) OnImageSelect(this, i);
    }
  };
  // To is not checked against negative values here; SelectByClick returns before the call when its
  // hit is negative.
  if (FMultiSelectionOptions.Contains(zvmoRegionOnShift) && From >= 0 && From < static_cast<Integer>(FPlaces.size()) &&
      To < static_cast<Integer>(FPlaces.size())) {
    const Integer r0 = std::min(FPlaces[From].Row, FPlaces[To].Row), r1 = std::max(FPlaces[From].Row, FPlaces[To].Row);
    const Integer c0 = std::min(FPlaces[From].Column, FPlaces[To].Column);
    const Integer c1 = std::max(FPlaces[From].Column, FPlaces[To].Column);
    for (Integer i = 0; i < static_cast<Integer>(FPlaces.size()); ++i) {
      const TZVMCellPlace& p = FPlaces[i];
      // Both ends are left out because the caller handles them: From is already the current image
      // and To is made current afterwards. From row 0, column 1 to row 2, column 3 spans 9 cells,
      // so up to 7 are added here.
      if (i != From && i != To && p.Row >= r0 && p.Row <= r1 && p.Column >= c0 && p.Column <= c1) add(i);
    }
    return;
  }
  // Without the rectangle option the range runs in index order, ends excluded again: 3 to 7, or 7
  // to 3, adds 4, 5 and 6.
  for (Integer i = std::min(From, To) + 1; i < std::max(From, To); ++i) add(i);
}

void TRadudizMView::SelectByClick(Integer X, Integer Y, TShiftState Shift) {
  const bool add = MViewCtrlLike(Shift, FMultiSelectionOptions) || static_cast<bool>(Shift & ssShift);
  const bool oldAdd = AddToSelection;
  // A region needs the mouse to have left the press point. A click without movement takes the
  // branch below and selects one image even in region mode.
  if (FMultiSelectionOptions.Contains(zvmoRegion) && !(X == FPressPos.X && Y == FPressPos.Y)) {
    if (!add && FEnableMultiSelect) DeselectAll();
    SelectRegion(X, Y);
  } else {
    const Integer hit = ImageAtPos(X, Y, true, true);
    // A click on a gap or on blank space leaves the selection as it is, and FSelChangedInClick
    // stays unset.
    if (hit < 0) return;
    // The range starts at FSelectedIndex, so it has to be added before MakeCurrent below moves the
    // current image to the hit.
    if (FEnableMultiSelect && (Shift & ssShift) && (hit != FSelectedIndex || add) && FSelectedIndex >= 0)
      AddShiftRange(FSelectedIndex, hit);
    AddToSelection = add;
    const auto restore = ZVOnScopeExit([&] { AddToSelection = oldAdd; });
    MakeCurrent(hit);
  }
  // Tells MouseUpLeft that the press has already done the selecting, so that the release does not
  // repeat it.
  FSelChangedInClick = true;
  CloseTextEdit(false);
  if (FVisibleSelection) Relayout(false, false);
  else Invalidate();
}

void TRadudizMView::SelectRegion(Integer X, Integer Y) {
  const TZVMLayoutInput in = LayoutInput();
  const TSize pitch = zvmlayout::GetCellSize(in, zvmcCellPitch);
  const TPoint o = zvmlayout::GetGridOrigin(in);
  const Integer px = std::max(pitch.cx, 1), py = std::max(pitch.cy, 1);
  // Both corners are taken in content coordinates, the press with the scroll offset of that
  // moment, so the region can reach over parts that have scrolled out of view.
  const TPoint a{std::max(FPressPos.X + FPressViewX, 0), std::max(FPressPos.Y + FPressViewY, 0)};
  const TPoint b{std::max(X + FViewX, 0), std::max(Y + FViewY, 0)};
  const Integer left = std::min(a.X, b.X), right = std::max(a.X, b.X);
  const Integer top = std::min(a.Y, b.Y), bottom = std::max(a.Y, b.Y);
  const bool oldAdd = AddToSelection, oldRange = BuildingRange;
  // Both flags are set for the whole loop, so that each MakeCurrent adds to the selection. The
  // scope exit puts back the old values even when an event handler raises.
  AddToSelection = BuildingRange = true;
  const auto restore = ZVOnScopeExit([this, oldAdd, oldRange] {
    AddToSelection = oldAdd;
    BuildingRange = oldRange;
  });
  // Cell by cell: the next row or column starts one pitch after the cell found.
  for (Integer y = top; y <= bottom; y = MViewNextCell(y, o.Y, py))
    for (Integer x = left; x <= right; x = MViewNextCell(x, o.X, px)) {
      // The lenient test lets a region that touches a cell's edge take the cell. With origin 10,
      // pitch 100, left 150 and right 420, the points tried are 150, 210, 310 and 410. Blank cells
      // can give the last image repeatedly, hence the IsSelected test.
      const Integer idx = ImageAtPos(x, y, false, false);
      if (idx >= 0 && !IsSelected(idx)) MakeCurrent(idx);
    }
}

// ---- mouse down ----

void TRadudizMView::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // The matching EndUserAction sits in the final step, so the user-action mark is taken off even
  // when a handler raises during the press.
  BeginUserAction();
  ZVFinally(
      [&] {
        TZVView::MouseDown(Button, Shift, X, Y);
        MouseDownWork(Button, Shift, X, Y);
      },
      [&] {
        EndUserAction();
        FireAfterEvent(zvaeMouseDown);
      });
}

void TRadudizMView::MouseDownWork(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // DblClick sets the flag, and the press belonging to the double click uses it up here.
  // FMouseIsDown is not set, so MouseUpWork ends early for that press too.
  if (FAfterDblClick || (Shift & ssDouble)) {
    FAfterDblClick = false;
    return;
  }
  // MouseMoveHeader has already picked the edge while the mouse hovered over it. The press just
  // notes the start position and width that SetHeaderColumnWidth measures from, and selects
  // nothing.
  if (FGrabbedEdge >= 0) {
    FEdgePressX = X;
    FEdgeStartWidth = ColumnWidthInEffect(static_cast<TZVMTextPos>(FGrabbedEdge));
    FMouseIsDown = true;
    return;
  }
  CloseTextEdit(true);
  if (CanFocus()) SetFocus();
  FPressPos = TPoint{X, Y};
  FLastMouse = FPressPos;
  // The scroll offset at the press is kept because the view may move during the drag; dragging to
  // scroll, the rubber band and the region all measure from it.
  FPressViewX = FViewX;
  FPressViewY = FViewY;
  FPressedIndex = ImageAtPos(X, Y, true, true);
  // Read before any selecting: the release needs to know how the image stood before the press,
  // which MouseDownSelect may change.
  FPressedWasSelected = IsSelected(FPressedIndex);
  const bool modifiers =
      static_cast<bool>(Shift & (ssCtrl | ssShift)) || FMultiSelectionOptions.Contains(zvmoForceCTRLKey);
  // A plain press on a selected image keeps the whole selection for now, so that the group can be
  // dragged. MouseUpLeft may reduce it to this image on release.
  FPendingSingle = FPressedWasSelected && !modifiers ? FPressedIndex : -1;
  // Starting both markers at the pressed image keeps small moves inside that cell from starting a
  // sweep.
  FLastSwept = FPressedIndex;
  FLastStrictCell = FPressedIndex;
  FSelChangedInClick = FSweepStarted = FRubberBand = FThumbDragging = false;
  FMouseIsDown = true;
  FPressButton = Button;
  // A right press on an unselected image acts as a plain left one; on a selected image the
  // selection is kept. MouseUpWork repeats the test, so that press and release are treated alike.
  if (Button == mbRight && FMultiSelectionOptions.Contains(zvmoSelectOnRightClick) && !FAnimation &&
      FPressedIndex >= 0 && !FPressedWasSelected) {
    Button = mbLeft;
    Shift = TShiftState{};
  }
  if (Button != mbLeft) return;
  if (FAnimation) {
    AnimationPress(X, Y);
    return;
  }
  if (!FMultiSelectionOptions.Contains(zvmoSelectOnMouseUp)) MouseDownSelect(Shift, X, Y);
}

void TRadudizMView::AnimationPress(Integer X, Integer Y) {
  // The thumb is tested before the track, so a press on it starts a drag and does not make it
  // jump.
  if (FAnimation->ShowScrollBar && FAnimation->InThumb(X, Y)) {
    FThumbDragging = true;
    return;
  }
  if (FAnimation->ShowScrollBar && FAnimation->InTrack(X, Y)) {
    FAnimation->MoveThumbTo(X);
    SelectImage(FAnimation->Current());
    return;
  }
  const Integer idx = FAnimation->HitTest(X, Y);
  if (idx < 0) return;
  FAnimation->SetCurrent(idx);
  SelectImage(idx);
}

void TRadudizMView::MouseDownSelect(TShiftState Shift, Integer X, Integer Y) {
  // Check boxes and thumbnail buttons come first, so a press on one of them does not reach the
  // selecting below.
  if (CheckboxAt(X, Y) >= 0) {
    CheckboxClick(X, Y);
    return;
  }
  if (ThumbnailButtonClick(X, Y)) return;
  if (!FMouseInteract.Contains(mmiSelect) || !SelectionChangeAllowed()) return;
  if ((Shift & ssShift) && FEnableMultiSelect) {
    // The selection is replaced by the range from the anchor (image 0 without one).
    const Integer anchor = FAnchor >= 0 ? FAnchor : 0;
    if (!MViewCtrlLike(Shift, FMultiSelectionOptions)) DeselectAll();
    // Making the anchor current gives SelectByClick the start of its range. With anchor 3,
    // Shift+click on 7 selects 3 to 7, and a further Shift+click on 5 selects 3 to 5.
    MakeCurrent(anchor);
    FAnchor = anchor;
    SelectByClick(X, Y, Shift);
    // The anchor is written again after the selecting, so that the next Shift+click still starts
    // from the same image.
    FAnchor = anchor;
    FSweepStarted = true;
    return;
  }
  if (FPressedIndex >= 0 && FPressedWasSelected) {
    FAnchor = FPressedIndex;
    // A Ctrl press takes the image out of the selection while others remain selected.
    // FSelChangedInClick then keeps the release from selecting it again.
    if (MViewCtrlLike(Shift, FMultiSelectionOptions) && FMultiSelectionOptions.Contains(zvmoOptimizeForDragging) &&
        SelectedCount() > 1) {
      UnselectImage(FPressedIndex);
      FSelChangedInClick = true;
    }
    return;
  }
  // A press on blank space stores -1 here, and the next Shift+click then starts its range at image
  // 0.
  FAnchor = FPressedIndex;
  SelectByClick(X, Y, Shift);
}

// ---- mouse move ----

void TRadudizMView::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  BeginUserAction();
  ZVFinally(
      [&] {
        TZVView::MouseMove(Shift, X, Y);
        MouseMoveWork(Shift, X, Y);
      },
      [&] { EndUserAction(); });
}

void TRadudizMView::MouseMoveWork(TShiftState Shift, Integer X, Integer Y) {
  FLastMouse = TPoint{X, Y};
  // A button held without FMouseIsDown, as when the press began elsewhere or belonged to a double
  // click, does not sweep.
  const bool held = static_cast<bool>(Shift & (ssLeft | ssRight | ssMiddle)) && FMouseIsDown;
  if (!FAnimation && held && FGrabbedEdge < 0) MouseMoveSweep(Shift, X, Y);
  MouseMoveHover(X, Y);
  if (FStyle == zvmsColumns && !FAnimation) MouseMoveHeader(Shift, X, Y);
  if (FAnimation) {
    const bool overThumb = FAnimation->ShowScrollBar && FAnimation->InThumb(X, Y);
    if (overThumb) SetCursor(crHandPoint);
    else if (Cursor() == crHandPoint) SetCursor(crDefault);
    if (FThumbDragging && held) {
      FAnimation->MoveThumbTo(X);
      SelectImage(FAnimation->Current());
    }
  }
  MouseMoveHint(Shift, X, Y);
}

void TRadudizMView::MouseMoveSweep(TShiftState Shift, Integer X, Integer Y) {
  const bool optimizedPress = FPressedWasSelected && FMultiSelectionOptions.Contains(zvmoOptimizeForDragging);
  if (FMouseInteract.Contains(mmiSelect) && FEnableMultiSelect && !optimizedPress && SelectionChangeAllowed()) {
    const Integer hit = ImageAtPos(X, Y, true, false);
    const Integer cell = ImageAtPos(X, Y, true, true);
    const bool region = FMultiSelectionOptions.Contains(zvmoRegion);
    // The selection is rebuilt when the mouse reaches another image, not on each move. In region
    // mode, passing between a box and the gap around it counts as well.
    if ((hit != FLastSwept && hit != -1) || (region && cell != FLastStrictCell)) {
      FLastSwept = hit;
      FLastStrictCell = cell;
      const bool add = MViewCtrlLike(Shift, FMultiSelectionOptions);
      const bool oldAdd = AddToSelection, oldRange = BuildingRange;
      AddToSelection = add;
      BuildingRange = true;
      {
        const auto restore = ZVOnScopeExit([&] {
          AddToSelection = oldAdd;
          BuildingRange = oldRange;
        });
        // Each step starts afresh from the pressed image, so that images drop out again when the
        // mouse moves back towards it.
        if (!add) DeselectAll();
        AddToSelection = true;
        MakeCurrent(std::max(FPressedIndex, 0));
        AddToSelection = add;
        SelectByClick(X, Y, Shift & ssShift);
      }
      FSweepStarted = true;
    }
  }
  if (!FMouseInteract.Contains(mmiScroll)) MouseMoveAutoScroll(X, Y);
  const bool hideBand = FMultiSelectionOptions.Contains(zvmoHideSelectionRect) || optimizedPress;
  if (!hideBand && FMultiSelectionOptions.Contains(zvmoRegion) && FMouseInteract.Contains(mmiSelect) &&
      FEnableMultiSelect) {
    // Worked out after the edge scrolling above, because RubberBandRect uses the scroll offset now
    // in effect.
    const TRect band = RubberBandRect();
    ShowRubberBand(TPoint{band.Left, band.Top}, TPoint{band.Right, band.Bottom});
  }
  if (FMouseInteract.Contains(mmiScroll)) {
    // Measured from the press and not from the previous move, so that rounding or lost moves do
    // not add up. Pressed at X = 200 with the view at 100, moving to 150 scrolls to 150.
    SetViewXY(FPressViewX + FPressPos.X - X, FPressViewY + FPressPos.Y - Y);
    FireViewChange(zvvcScroll);
  }
}

void TRadudizMView::MouseMoveAutoScroll(Integer X, Integer Y) {
  const Integer cw = ClientWidth(), ch = ClientHeight();
  const Integer v = MViewEdgeSpeed(Y, ch);
  // Both axes use the larger of the two speeds: Y = -60 gives 20, so a sideways step made at the
  // same time is 20 as well.
  const Integer h = std::max(MViewEdgeSpeed(X, cw), v);
  Integer vx = FViewX, vy = FViewY;
  // Scrolling on an axis needs more than 10 pixels of movement along it, so that a press close to
  // the edge does not scroll at once.
  if (std::abs(Y - FPressPos.Y) > 10) {
    if (Y < 20 && FViewY > 0) vy -= h;
    else if (Y > ch - 20 && FViewY < FMaxViewY) vy += h;
  }
  if (std::abs(X - FPressPos.X) > 10) {
    if (X < 20 && FViewX > 0) vx -= h;
    else if (X > cw - 20 && FViewX < FMaxViewX) vx += h;
  }
  // At the end of the content, or away from the edges, no further message is posted and the
  // scrolling stops.
  if (vx == FViewX && vy == FViewY) return;
  SetViewXY(vx, vy);
  FireViewChange(zvvcScroll);
  // A resting mouse sends no move messages, so the next step is asked for by a posted message,
  // which leaves room for other input in between.
  if (HandleAllocated()) PostMessage(Handle(), ZVM_MVIEWAUTOSCROLL, 0, 0);
  // With the band hidden, ShowRubberBand does not run and so does not invalidate the view.
  if (FMultiSelectionOptions.Contains(zvmoHideSelectionRect)) Repaint();
}

void TRadudizMView::AutoScrollReplay() {
  // Builds a mouse move from the real button, key and cursor state, and does nothing once the
  // button is up. The position may lie outside the client area, which is what makes MViewEdgeSpeed
  // rise.
  if (!FMouseIsDown || !LeftButtonStillDown()) return;
  const TPoint p = MouseClientPos();
  TShiftState s = ssLeft;
  if (GetKeyState(VK_SHIFT) < 0) s |= ssShift;
  if (GetKeyState(VK_CONTROL) < 0) s |= ssCtrl;
  MouseMove(s, p.X, p.Y);
}

bool TRadudizMView::LeftButtonStillDown() const { return GetKeyState(VK_LBUTTON) < 0; }

TPoint TRadudizMView::MouseClientPos() const {
  TPoint p{0, 0};
  GetCursorPos(p);
  return ScreenToClient(p);
}

void TRadudizMView::MouseMoveHover(Integer X, Integer Y) {
  // The first move after entering only sets the reference point.
  if (!FHoverTracking) {
    FHoverTracking = true;
    FHoverRef = TPoint{X, Y};
    return;
  }
  // Hovering starts after more than 10 pixels on one axis and then lasts until the mouse leaves.
  // From (100, 100), a move to (108, 95) is ignored and one to (111, 100) starts it.
  if (!FHoverActive && std::abs(X - FHoverRef.X) <= 10 && std::abs(Y - FHoverRef.Y) <= 10) return;
  FHoverActive = true;
  const bool boxes = FCheckboxes == zvcbShowOnHover && FPaintLock == 0;
  if (!boxes && FThumbnailsBackgroundHover == kMViewNoColor) return;
  const Integer idx = ImageAtPos(X, Y, true, false);
  if (idx == FHoverIndex) return;
  // The painting draws the hovered image's box and background; the cell left loses them.
  SetHoveredIndex(idx);
  if (!boxes) Relayout(false, false);
}

void TRadudizMView::MouseLeaveHover() {
  const bool active = FCheckboxes == zvcbShowOnHover || FThumbnailsBackgroundHover != kMViewNoColor;
  if (active && FPaintLock == 0 && FHoverIndex >= 0) SetHoveredIndex(-1);
  // Reset even when no image was hovered, so that coming back needs a new reference point and a
  // new movement of more than 10 pixels.
  FHoverTracking = FHoverActive = false;
}

// ---- the column header ----

void TRadudizMView::MouseMoveHeader(TShiftState Shift, Integer X, Integer Y) {
  const bool pressed = static_cast<bool>(Shift & ssLeft) && FMouseIsDown;
  // A drag goes on wherever the mouse is, even below the header, until the button is released.
  if (FGrabbedEdge >= 0 && pressed) {
    SetHeaderColumnWidth(FGrabbedEdge, X);
    return;
  }
  if (!pressed) {
    FGrabbedEdge = -1;
    if (Y < ColumnHeaderHeight())
      for (Integer c = 0; c < 3; ++c) {
        const Integer edge = HeaderCaptionRight(static_cast<TZVMTextPos>(c));
        // An edge can be taken within 4 pixels on either side, and the first match wins. An edge
        // of 0 or less is passed over.
        if (edge > 0 && std::abs(X - edge) < 5) {
          FGrabbedEdge = c;
          break;
        }
      }
  }
  if (FGrabbedEdge >= 0) SetCursor(crHSplit);
  else if (Cursor() == crHSplit) SetCursor(crDefault);
}

void TRadudizMView::SetHeaderColumnWidth(Integer Column, Integer X) {
  // The columns before it keep the widths they show now.
  Integer earlier = 0;
  for (Integer c = 0; c < Column; ++c) {
    FColumnWidths[c] = ColumnWidthInEffect(static_cast<TZVMTextPos>(c));
    earlier += FColumnWidths[c];
  }
  // For columns 0 and 1 the width stored for the next column is replaced by -1; column 2 has no
  // next one.
  if (Column <= 1 && Column + 1 < 3) FColumnWidths[Column + 1] = -1;
  const Integer picture = GetCellSize(zvmcThumbnailBox).cx - TextColumnWidthInEffect() + 2 * FHorizBorder;
  const Integer most = ClientWidth() - picture - earlier;
  // With a client width of 800, a picture part of 200 and earlier columns of 150, the most is 450.
  // A start width of 100 dragged from 300 to 340 gives 140; dragging far left stops at 0.
  FColumnWidths[Column] = std::max(0, std::min(FEdgeStartWidth + X - FEdgePressX, most));
  Relayout(true, false);
}

// ---- mouse up ----

void TRadudizMView::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  BeginUserAction();
  // Ending the action fires events, which may raise: it runs outside a destructor.
  ZVFinally(
      [&] {
        // Should the base handler raise before MouseUpWork runs, the flag is cleared here;
        // otherwise later moves could still count as a drag.
        const auto released = ZVOnFailure([this] { FMouseIsDown = false; });
        TZVView::MouseUp(Button, Shift, X, Y);
        MouseUpWork(Button, Shift, X, Y);
      },
      [&] {
        EndUserAction();
        FireAfterEvent(zvaeMouseUp);
      });
}

void TRadudizMView::MouseUpWork(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Done ahead of the early returns below, so that the band goes away whichever way the release
  // ends.
  HideRubberBand();
  const bool wasDown = FMouseIsDown;
  FMouseIsDown = false;
  if (FGrabbedEdge >= 0) {
    FGrabbedEdge = -1;
    if (Cursor() == crHSplit) SetCursor(crDefault);
    return;
  }
  if (!wasDown || FPlaying) return;
  // FPressedWasSelected still holds the state before the press; asking IsSelected now would see
  // what the press itself selected.
  if (Button == mbRight && FMultiSelectionOptions.Contains(zvmoSelectOnRightClick) && !FAnimation &&
      FPressedIndex >= 0 && !FPressedWasSelected) {
    Button = mbLeft;
    Shift = TShiftState{};
  }
  if (Button != mbLeft) return;
  if (FAnimation) {
    FThumbDragging = false;
    return;
  }
  MouseUpLeft(Shift, X, Y);
}

void TRadudizMView::MouseUpLeft(TShiftState Shift, Integer X, Integer Y) {
  Integer button = -1;
  // With this option MouseDownWork left the whole choice to the release, so boxes, buttons and
  // selecting are handled here, unless a sweep has already selected.
  if (FMultiSelectionOptions.Contains(zvmoSelectOnMouseUp)) {
    if (CheckboxAt(X, Y) >= 0) {
      CheckboxClick(X, Y);
    } else if (ThumbnailButtonClick(X, Y)) {
    } else if (!FSweepStarted && FMouseInteract.Contains(mmiSelect) && SelectionChangeAllowed()) {
      SelectByClick(X, Y, Shift);
    }
  } else if (!FSelChangedInClick && CheckboxAt(X, Y) < 0 && ThumbnailButtonAt(X, Y, button) < 0) {
    if (FPressedWasSelected && FMultiSelectionOptions.Contains(zvmoOptimizeForDragging)) {
      // The plain click on a selected image ended without changing the selection, so it is now
      // reduced to that image. With Ctrl or Shift held at the press, FPendingSingle is -1 and the
      // selection stays.
      if (FPendingSingle >= 0 && SelectionChangeAllowed()) {
        DeselectAll();
        MakeCurrent(FPendingSingle);
        FAnchor = FPendingSingle;
        Relayout(false, false);
      }
    } else if (FMouseInteract.Contains(mmiSelect) && !FSweepStarted && SelectionChangeAllowed()) {
      SelectByClick(X, Y, Shift);
    }
  }
  if (FMouseInteract.Contains(mmiScroll)) {
    SetViewXY(FPressViewX + FPressPos.X - X, FPressViewY + FPressPos.Y - Y);
    FireViewChange(zvvcScroll);
  }
  if (Y < ColumnHeaderHeight()) {
    for (Integer c = 0; c < 3; ++c)
      if (HeaderCaptionRight(static_cast<TZVMTextPos>(c)) > X) {
        ColumnHeaderClicked(c);
        break;
      }
  }
}

void TRadudizMView::DblClick() {
  TZVView::DblClick();
  FAfterDblClick = true;
  if (!FReadOnly) StartTextEdit(true);
}

// ---- hints ----

void TRadudizMView::GetThumbnailHint(Integer Index, std::string& Text) {
  Text.clear();
  if (!Info(Index)) return;
  auto line = [&Text](TZVWordId Word, const std::string& Value) {
    // Empty values give no line, and the line break goes in front of later lines, so the hint
    // neither starts nor ends with one.
    if (Value.empty()) return;
    if (!Text.empty()) Text += "\r\n";
    Text += LookupWordUTF8(Word) + ": " + Value;
  };
  const std::string name = Utf16ToUtf8(GetImageFileName(Index));
  // Images without a file name show their cell texts, without word labels.
  if (name.empty()) {
    for (TZVMTextPos p : {zvmtpTop, zvmtpInfo, zvmtpBottom}) {
      WideString w;
      GetImageText(Index, p, w, true);
      const std::string t = Utf16ToUtf8(w);
      if (t.empty()) continue;
      if (!Text.empty()) Text += "\r\n";
      Text += t;
    }
    return;
  }
  constexpr TZVWordId kWordFile = 124, kWordFolder = 255, kWordDimensions = 256, kWordType = 257, kWordSize = 96,
                      kWordCreated = 258, kWordModified = 259;
  if (GetImageKind(Index) == 2) {
    line(kWordFolder, name);
  } else {
    line(kWordFile, Utf16ToUtf8(TextOfKind(Index, zvdtFilename)));
    line(kWordFolder, Utf16ToUtf8(TextOfKind(Index, zvdtFilePath)));
    line(kWordDimensions, Utf16ToUtf8(TextOfKind(Index, zvdtImageDimensions)));
    line(kWordType, Utf16ToUtf8(TextOfKind(Index, zvdtFileType)));
    line(kWordSize, Utf16ToUtf8(TextOfKind(Index, zvdtFileSize)));
  }
  line(kWordCreated, Utf16ToUtf8(TextOfKind(Index, zvdtFileCreateDate)));
  line(kWordModified, Utf16ToUtf8(TextOfKind(Index, zvdtFileEditDate)));
}

void TRadudizMView::MouseMoveHint(TShiftState Shift, Integer X, Integer Y) {
  // With a handler the text starts empty rather than from the hint shown before, so that the
  // handler does not get its own earlier answer back.
  std::string hint = OnGetHint ? std::string() : Hint();
  TZVHintSource source = zvhsControl;
  Integer idx = -1, button = -1;
  if (!(Shift & (ssLeft | ssRight | ssMiddle)) && FShowThumbnailHint && FDisplayMode == mdGrid) {
    idx = ImageAtPos(X, Y, true, false);
    // Over blank space the index is -1, for which GetThumbnailHint leaves the text empty, so the
    // last image's hint does not linger.
    GetThumbnailHint(idx, hint);
    source = zvhsThumbnail;
    if (OnGetHint) {
      if (CheckboxAt(X, Y) >= 0) source = zvhsCheckbox;
      else if (ThumbnailButtonAt(X, Y, button) >= 0) source = zvhsButton;
    }
  }
  if (OnGetHint) OnGetHint(this, source, idx, button, hint);
  // Acting on a change alone keeps a shown hint from being cancelled on each move within the same
  // image.
  if (hint != Hint()) {
    if (Application) Application->CancelHint();
    SetHint(hint);
  }
}

void TRadudizMView::HintShow(TMessage& Message) {
  // The base class handles the message first, so that the pause set below is the value that
  // remains.
  TZVView::WndProc(Message);
  if (!ShowHint() || !FShowThumbnailHint) return;
  if (auto* info = reinterpret_cast<THintInfo*>(Message.LParam))
    info->HideTimeout = GetGlobalSettings()->ThumbnailHintHidePause;
}
