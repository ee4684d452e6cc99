// The view's keys: the selection cursors of the modifier keys, the layer shortcuts, the arrow
// keys, the key messages the tools see, the interaction hint, the layer properties dialog and the
// navigator's handlers.
#include <algorithm>
#include <cmath>
#include "Forms.h"
#include "radudizview.h"
#include "zvsettings.h"
#include "zvlayerprops.h"

namespace {

// Turns key presses into selection cursors, layer commands and movement, and links the view with
// its hint text, property dialog and navigator. KeyDown lets the base class act first, then passes
// a key that is still set to HandleLayerKeys, which tries the ordering keys and then the text
// keys; a true result means the key is used up, even if nothing changed. Layer edits consult the
// shared layer options, which decide on background protection and undo. The navigator handlers
// work the other way, moving or zooming this view from the navigator's input.
constexpr TZVWordId kWordLayerProperties = 272, kWordEditLayerText = 279;
constexpr Integer kOpLayerProperties = 125;

bool InSelectionMode(TZVMouseInteract G) {
  for (auto i : {miSelect, miSelectPolygon, miSelectCircle, miSelectMagicWand, miSelectChromaKey, miSelectLasso})
    if (G.Contains(i)) return true;
  return false;
}

}  // namespace

void TRadudizView::KeyDown(Word& Key, TShiftState Shift) {
  TZVView::KeyDown(Key, Shift);
  if (InSelectionMode(FMouseInteractGeneral)) {
    const TCursor now = GetCursor();
    // The cursor follows the modifier held during selection: adding turns 1785 into 1791 and 1793
    // into 1794, subtracting turns 1785 into 1792. Other cursors are left alone, so a repeated key
    // press changes nothing more.
    if (AddModifier(Shift) && AllowAddSelection) {
      if (now == 1785) ApplyCursor(1791, false);
      else if (now == 1793) ApplyCursor(1794, false);
    } else if (SubtractModifier(Shift) && now == 1785) {
      ApplyCursor(1792, false);
    }
  }
  // A key of 0 was already consumed by the base class. Setting it to 0 here tells the caller the
  // same.
  if (Key != 0 && HandleLayerKeys(Key, Shift)) Key = 0;
}

void TRadudizView::KeyUp(Word& Key, TShiftState Shift) {
  TZVView::KeyUp(Key, Shift);
  const TCursor now = GetCursor();
  // These are the numbers KeyDown sets, so a new modifier cursor there needs its match here or it
  // would stay after the key is released.
  if ((Key == VK_SHIFT && (now == 1791 || now == 1794)) || (Key == VK_CONTROL && now == 1792)) RestoreCursor();
}

// ---------------------------------------------------------------------------------------------
// Layer shortcuts

bool TRadudizView::HandleLayerKeys(Word Key, TShiftState Shift) {
  if (!FLayerOptions.Contains(loKeyboardShortcuts)) return false;
  const bool ctrl = Shift.Contains(ssCtrl), alt = Shift.Contains(ssAlt);
  TZVLayer* cur = CurrentLayer();
  // Plain Delete is used up even when DeleteSelectedLayersByKey refuses. If KeyRemovedOwnContent
  // reports true, the layers are left alone.
  if (Key == VK_DELETE && !ctrl && !alt) {
    if (!KeyRemovedOwnContent()) DeleteSelectedLayersByKey();
    return true;
  }
  if (Key == VK_RETURN && (alt || ctrl)) {
    if (ShowLayerPropertiesDialog(FCurrentLayer)) FireUserLayerNotify(FCurrentLayer, zvlEditedProps);
    return true;
  }
  if (Key == VK_F1 + 1 && !ctrl && !alt) {  // F2
    if (cur && (cur->Kind() == zvlkText || cur->Kind() == zvlkLine)) StartTextLayerEditing(FCurrentLayer);
    return true;
  }
  // The cast gives null both for no current layer and for a layer of another class, so cur needs
  // no test of its own.
  if (Key == 'I' && alt && !ctrl) {
    if (auto* angle = dynamic_cast<TZVAngleLayer*>(cur)) {
      angle->InvertAngle();
      Update();
    }
    return true;
  }
  // The shortcuts below need Ctrl; without it the key goes back to the caller unused.
  if (!ctrl) return false;
  if (Key == VK_TAB) {
    Integer i = Shift.Contains(ssShift) ? -9997 : -9998;
    SelectLayerAt(i, false);
    return true;
  }
  if (Key == 'A') {
    SelectAllLayers(false);
    return true;
  }
  if (Key == 'C' || Key == 'V' || Key == 'X') {
    if (Key == 'X' && KeyRemovedOwnContent()) return true;
    TRadudizProc* p = GetProcComponent();
    // Where the automatic mode would act on the image or the selection, a current layer without
    // a bitmap leaves it nothing to act on: the key does nothing (the component would raise).
    const bool onLayers = Key == 'V' ? p->CanPaste(3, false) : !p->HasCopyable(2) && p->HasCopyable(3);
    if (!CurrentLayerIsImage() && !onLayers) return true;
    if (Key == 'C') p->Copy(0);
    else if (Key == 'V') p->Paste(0, false, false, false);
    else p->Cut(0, false, false);
    return true;
  }
  if (HandleLayerOrderKeys(Key, Shift)) return true;
  // HandleLayerTextKeys uses the current layer without a null test, so cur is checked here.
  return cur && HandleLayerTextKeys(Key, Shift);
}

void TRadudizView::DeleteSelectedLayersByKey() {
  TZVLayerPointsInteraction* lp = LayerPointsTool();
  // Nothing is deleted without a current layer, when a single layer is left, or while the points
  // tool is active, where Delete must not take away the layer being worked on.
  if (FCurrentLayer < 0 || GetLayerCount() <= 1 || (lp && lp->Enabled && lp->IsActive())) return;
  // The protected background is layer 0. It blocks the deletion when it is merely among the
  // selected layers, not just when it is current.
  if (FLayerOptions.Contains(loProtectBackground) && (FCurrentLayer == 0 || GetLayer(0)->IsSelected())) return;
  RemoveLayerWithOptions(-2, {.Undo = FLayerOptions.Contains(loAutoUndoChangesByUser), .Notify = true,
                              .PassBackgroundProps = FLayerOptions.Contains(loSwapBackgroundProps)});
}

bool TRadudizView::HandleLayerOrderKeys(Word Key, TShiftState Shift) {
  if (Key != VK_OEM_4 && Key != VK_OEM_6) return false;
  const bool shift = Shift.Contains(ssShift), protect = FLayerOptions.Contains(loProtectBackground);
  const bool undo = FLayerOptions.Contains(loAutoUndoChangesByUser);
  const bool swap = FLayerOptions.Contains(loSwapBackgroundProps);
  if (Key == VK_OEM_4) {
    // With a protected background, layer 1 may not move down either, as it would trade places with
    // layer 0. Layer 2 as the current one passes if neither layer 0 nor layer 1 is selected. A
    // refused key still returns true, so it is not tried as a text key.
    if (protect && (GetLayerCount() < 2 || GetLayer(0)->IsSelected() ||
                    (GetLayerCount() > 1 && GetLayer(1)->IsSelected()) || FCurrentLayer < 2))
      return true;
    MoveLayers(-2, shift ? -9 : -8, {.Undo = undo, .Notify = true, .SwapBackgroundProps = swap});
  } else {
    // In this direction just the background itself has to stay put, so layer 1 may move.
    if (protect && (GetLayer(0)->IsSelected() || FCurrentLayer == 0)) return true;
    MoveLayers(-2, shift ? -6 : -7, {.Undo = undo, .Notify = true, .SwapBackgroundProps = swap});
  }
  return true;
}

bool TRadudizView::HandleLayerTextKeys(Word Key, TShiftState Shift) {
  TZVLayer* cur = CurrentLayer();
  const bool text = cur->Kind() == zvlkText;
  // The switch translates the key into a command and value for ApplyFontCommand. A command of -1
  // marks a key that has no meaning for this kind of layer and is returned as unused.
  Integer command = -1, value = 0;
  switch (Key) {
    case 'B': command = 5, value = 0; break;
    case 'I': command = 5, value = 1; break;
    case 'U': command = 5, value = 2; break;
    case 'D':
    case 'F': command = 2; break;
    case VK_OEM_COMMA: command = 1, value = -1; break;
    case VK_OEM_PERIOD: command = 1, value = 1; break;
    // Alignment keys apply to text layers: command 3 without Shift, 4 with it. Ctrl+L thus sends 3
    // with value 0, and Ctrl+Shift+L sends 4 with value 0.
    case 'L': command = text ? (Shift.Contains(ssShift) ? 4 : 3) : -1, value = 0; break;
    case 'E':
    // The layout counts as the alignment does (0 top, 1 bottom, 2 centre): with Shift, E and M
    // centre vertically and R puts the text at the bottom.
    case 'M': command = text ? (Shift.Contains(ssShift) ? 4 : 3) : -1, value = 2; break;
    case 'R': command = text ? (Shift.Contains(ssShift) ? 4 : 3) : -1, value = 1; break;
    default: return false;
  }
  if (command < 0) return false;
  const bool hasFont = cur->Kind() == zvlkText || cur->Kind() == zvlkLine || cur->Kind() == zvlkAngle;
  // On layers without a font, comma and period change the border width instead. The width stops at
  // 0: a border of 0 stays 0 on a comma, a border of 2 becomes 1.
  if (command == 1 && !hasFont) {
    cur->SetBorderWidth(std::max(0, cur->BorderWidth() + value));
  } else {
    if (!hasFont) return false;
    // Undo has to be saved before ApplyFontCommand runs, or it would hold the changed text.
    if (ProcAutoUndo() && FLayerOptions.Contains(loAutoUndoChangesByUser))
      GetProcComponent()->SaveUndoCaptioned(UndoCaption(kWordEditLayerText), zvuLayer, true, kOpLayerProperties);
    cur->ApplyFontCommand(command, value);
  }
  FireUserLayerNotify(FCurrentLayer, zvlEdited);
  Update();
  return true;
}

// ---------------------------------------------------------------------------------------------
// Arrow keys

bool TRadudizView::HandleArrowKey(Word Key, TShiftState Shift) {
  // The range test relies on the four arrow key codes being consecutive: left, up, right, down.
  if (Key < VK_LEFT || Key > VK_DOWN) return false;
  // The condition covers both tests: Shift or ForcedBit(6) gives steps of 10, otherwise 1.
  // Ctrl+Shift+Right therefore resizes by 10.
  const Integer step = Shift.Contains(ssShift) || ForcedBit(6) ? 10 : 1;
  const bool resize = Shift.Contains(ssCtrl) || ForcedBit(2);
  const Integer dx = Key == VK_LEFT ? -step : Key == VK_RIGHT ? step : 0;
  const Integer dy = Key == VK_UP ? -step : Key == VK_DOWN ? step : 0;
  // The first target that applies takes the key: the selection, then the selected layers, then the
  // view. Layer 0 is not moved by arrows, so with it current the key can scroll instead. An arrow
  // key counts as used even if none of the three applies.
  if (SelectionPresent && FSelectionOptions.Contains(zvsoAllowMoveByKeyboard)) {
    ShiftSelection(dx, dy, resize);
  } else if (FCurrentLayer > 0 && FLayerOptions.Contains(loKeyboardShortcuts)) {
    MoveSelectedLayers(dx, dy, {.Resize = resize, .SelectedOnly = true});
    FireUserLayerNotify(FCurrentLayer, resize ? zvlResized : zvlMoved);
  } else if (FSelectionOptions.Contains(zvsoAllowMoveByKeyboard)) {
    SetViewXY(FViewX + dx, FViewY + dy);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Hints, dialog, navigator

void TRadudizView::ShowInteractionHint(Integer Operation, const std::string& Text, bool Centered,
                                       const std::string& Template, Integer X, Integer Y) {
  // The handler works on copies, so it can reword the text while the original stays available for
  // the comparison below.
  std::string text = Text, templ = Template;
  if (OnInteractionHint) {
    OnInteractionHint(this, Operation, text, X, Y);
    // A template shorter than the reworded text is replaced by that text. With an 8-byte template
    // and a 12-byte text the text takes over; an empty template stays empty.
    if (text != Text && !templ.empty() && templ.size() < text.size()) templ = text;
  }
  SetInteractionHint(text, X, Y, Centered, templ);
}

void TRadudizView::SetInteractionHint(const std::string& Text, Integer X, Integer Y, bool Centered,
                                      const std::string& Template) {
  // A new position matters just for a hint that has text, so moving an empty hint causes no
  // repaint. The comparison has to come before the fields are overwritten.
  const bool changed = Text != FHintText || (!Text.empty() && (X != FHintPos.X || Y != FHintPos.Y));
  FHintText = Text;
  FHintPos = TPoint{X, Y};
  FHintCentered = Centered;
  FHintTemplate = Template;
  if (changed && HandleAllocated() && FEnableInteractionHints) Invalidate();
}

// Undo is saved before the form opens, so it holds the layer as it was before the edits. An index
// outside the layer list falls back to the current layer. Update runs whatever the form returns.
bool TRadudizView::ShowLayerPropertiesDialog(Integer Index) {
  if (FLayerOptions.Contains(loAutoUndoChangesByUser) && ProcAutoUndo())
    GetProcComponent()->SaveUndoCaptioned(UndoCaption(kWordLayerProperties), zvuLayer, true, kOpLayerProperties);
  if (Index < 0 || Index >= GetLayerCount()) Index = FCurrentLayer;
  // A host (or a test) may put its own form in place of the library's.
  const bool result =
      ShowLayerPropertiesForm ? ShowLayerPropertiesForm(this, Index) : ExecuteLayerPropertiesDialog(this, Index);
  Update();
  return result;
}

void TRadudizView::NavigatorSelectionChanging() {
  // FSynchronising stops the handler from entering itself again if scrolling the view makes the
  // navigator report another change.
  if (!FNavigator || FSynchronising) return;
  // With bit 16 set in its options, the navigator moves the view just while it has the focus.
  if ((FNavigator->FNavigatorOptions & 16) && !FNavigator->Focused()) return;
  FSynchronising = true;
  const double nw = FNavigator->GetImageWidth();
  // The ratio scales navigator image pixels to this view's image pixels. With widths of 200 and
  // 2000 it is 10, so a selection at 30 and a zoom of 50 gives 30 * 10 * 50 / 100 = 150. A
  // navigator without an image uses 1, which avoids dividing by zero.
  const double r = nw > 0 ? GetImageWidth() / nw : 1;
  SetViewXY(Integer(std::nearbyint(FNavigator->SelectionLeft() * r * FZoomX / 100)),
            Integer(std::nearbyint(FNavigator->SelectionTop() * r * FZoomX / 100)));
  FSynchronising = false;
}

void TRadudizView::NavigatorMouseWheel(Integer WheelDelta, Integer X, Integer Y) {
  if (!FNavigator) return;
  const TZVMouseWheelParams& p = *FNavigator->MouseWheelParams();
  // A forward notch zooms in, as the view's own wheel does.
  Integer dir = WheelDelta > 0 ? 1 : -1;
  if (p.InvertDirection()) dir = -dir;
  double z = FZoomX;
  // In absolute mode the value is added to the zoom as it stands; otherwise it is a percentage of
  // the current zoom and at least 1. A value of 10 at zoom 200 steps by 20, while at zoom 4 the
  // 0.4 rounds to 0 and the minimum of 1 keeps the wheel working.
  if (p.Variation() == zvmwAbsolute) z = FZoomX + dir * p.Value();
  else z = FZoomX + dir * std::max<Int64>(1, Round(double(p.Value()) * FZoomX / 100));
  // The zoom events fire before the zoom is applied, and neither fires if the step leaves the zoom
  // as it was.
  if (z > FZoomX) FireZoomIn(z);
  else if (z < FZoomX) FireZoomOut(z);
  // Zooming about the pointer needs the mouse position; the other settings go through SetZoom,
  // which is not given it.
  if (p.ZoomPosition() == zvmwMouse) ZoomAt(X, Y, false, z);
  else SetZoom(z);
}
