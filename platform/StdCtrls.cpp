/*
 * Implements three hand-painted controls: a push button, a combo box and a one-line text field.
 * Input reaches a control's WndProc, which answers some messages itself and passes the others to
 * TCustomControl; the mouse and key methods turn input into state, and Paint draws from that
 * state. The combo box keeps its item index, text and item list in step, and SetItemIndex stays
 * silent while SelectByUser reports through OnChange. The edit holds its text as UTF-8 but counts
 * caret and selection in UTF-16 units, and typing, pasting and deleting all go through Edit, which
 * keeps one undo step.
 */
#include "StdCtrls.h"

#include <algorithm>
#include <cstdlib>

#include "Canvas.h"
#include "Clipboard.h"
#include "ComboListWindow.h"
#include "Graphics.h"
#include "StrUtils.h"
#include "WinApi.h"
#include "zvscopeexit.h"

// Leaves out csCaptureMouse and csClickEvents, which the other two controls here set, because
// MouseDown and MouseUp take the capture and call Click themselves.
TButton::TButton(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = csSetCaption | csDoubleClicks | csOpaque;
  FWidth = 75;
  FHeight = 25;
  FTabStop = true;
  FParentColor = false;
  FColor = clBtnFace;
}

void TButton::SetDefault(bool Value) {
  if (Value == FDefault) return;
  FDefault = Value;
  Invalidate();
}

// The form gets its modal result before the inherited Click, so whatever that runs finds the
// result in place and can still change it.
void TButton::Click() {
  if (FModalResult != mrNone)
    if (TCustomForm* f = ::GetParentForm(this)) f->SetModalResult(FModalResult);
  TCustomControl::Click();
}

// The early return matters while dragging: MouseMove calls this for every move with the capture
// held, and only a real change should repaint.
void TButton::SetDown(bool Value) {
  if (Value == FDown) return;
  FDown = Value;
  Repaint();
}

void TButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_DIALOGKEY:
      // Return works the default button and Escape the cancel button even when the focus is
      // elsewhere, but not while the button is hidden or disabled. Result 1 marks the key as used;
      // other keys go on to the inherited handler.
      if (((Message.WParam == VK_RETURN && FDefault) || (Message.WParam == VK_ESCAPE && FCancel)) && FVisible &&
          FEnabled) {
        Click();
        Message.Result = 1;
        return;
      }
      break;
    case WM_GETDLGCODE:
      // Asks for no keys of its own, so the arrows and Tab stay with the form's navigation.
      Message.Result = 0;
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Paint draws the outer frame and the focus rectangle by Focused(), so both focus changes
      // need a repaint.
      Invalidate();
      break;
    default:
      break;
  }
  TCustomControl::WndProc(Message);
}

void TButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft) return;
  if (CanFocus() && !Focused()) SetFocus();
  FMouseInside = true;
  // With the capture held, moves and the release arrive here even when the pointer has left the
  // button.
  SetMouseCapture(true);
  SetDown(true);
}

void TButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!MouseCapture()) return;
  // Dragging out lets the button up and dragging back in presses it again. The right and bottom
  // limits are exclusive: a button of 75 x 25 takes X 0 to 74 and Y 0 to 24.
  FMouseInside = X >= 0 && Y >= 0 && X < FWidth && Y < FHeight;
  SetDown(FMouseInside);
}

void TButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Without the capture the press did not start here or was lost, so the release is no click.
  if (Button == mbLeft && MouseCapture()) {
    // The capture is given up and the button drawn up before Click runs, so a handler that opens
    // another window does not start with the mouse still held here.
    SetMouseCapture(false);
    bool inside = X >= 0 && Y >= 0 && X < FWidth && Y < FHeight;
    SetDown(false);
    if (inside) Click();
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TButton::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // Space acts like the mouse, pressing now and clicking in KeyUp; Return clicks at once. Return's
  // Key is cleared before Click, so it counts as used whatever the handler does.
  if (Key == VK_SPACE) {
    FSpaceDown = true;
    SetDown(true);
  } else if (Key == VK_RETURN) {
    Key = 0;
    Click();
  }
}

void TButton::KeyUp(Word& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  // FSpaceDown ties the release to a press seen here; a Space pressed in another control and
  // released after the focus moved does not click.
  if (Key == VK_SPACE && FSpaceDown) {
    FSpaceDown = false;
    SetDown(false);
    Click();
  }
}

void TButton::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FColor);
  c->FillRect(r);
  auto line = [c](TColor col, Integer x1, Integer y1, Integer x2, Integer y2) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  if (FDefault || Focused()) {
    c->Brush()->SetColor(clWindowFrame);
    c->FrameRect(r);
    // The bevel moves in by one pixel so that it does not paint over the frame just drawn.
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  if (FDown) {
    c->Brush()->SetColor(clBtnShadow);
    c->FrameRect(r);
  } else {
    // LineTo leaves out its end point, so lines end one pixel past the last one wanted. With
    // r.Left 0 and r.Right 75 the bottom line runs from 74 to -1 and colours 74 down to 0.
    line(clBtnHighlight, r.Left, r.Bottom - 1, r.Left, r.Top);
    line(clBtnHighlight, r.Left, r.Top, r.Right - 1, r.Top);
    line(cl3DDkShadow, r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1);
    line(cl3DDkShadow, r.Right - 1, r.Bottom - 1, r.Left - 1, r.Bottom - 1);
    line(clBtnShadow, r.Right - 2, r.Top + 1, r.Right - 2, r.Bottom - 2);
    line(clBtnShadow, r.Right - 2, r.Bottom - 2, r.Left, r.Bottom - 2);
  }
  c->Font()->Assign(*Font());
  if (!FEnabled) c->Font()->SetColor(clGrayText);
  c->Brush()->SetStyle(bsClear);
  TSize ext = c->TextExtent(FText);
  // A pressed button shows its caption one pixel lower and further right: a 31 pixel text on a 75
  // pixel button starts at 22, or at 23 when down.
  Integer shift = FDown ? 1 : 0;
  c->TextOut((FWidth - ext.cx) / 2 + shift, (FHeight - ext.cy) / 2 + shift, FText);
  if (Focused()) {
    // The caption was drawn with a clear brush; the focus rectangle wants a solid one again.
    c->Brush()->SetStyle(bsSolid);
    c->DrawFocusRect(TRect{4, 4, FWidth - 4, FHeight - 4});
  }
}

// ---------------------------------------------------------------------------------------------
// TComboBox

namespace {
constexpr Integer kComboEdge = 3;          // sunken 3-D edge plus the field's inner margin
constexpr Integer kComboButtonWidth = 17;  // the drop-down button
}  // namespace

TComboBox::TComboBox(TComponent* AOwner) : TCustomControl(AOwner), FItems(std::make_unique<TStringList>()) {
  FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csOpaque;
  FTabStop = true;
  FParentColor = false;
  FColor = clWindow;
  FWidth = 145;
  // Any change of the items, also one made directly on the list, comes back through ItemsChanged,
  // which keeps index, text and open list valid.
  FItems->OnChange = [this](TObject*) { ItemsChanged(); };
  AdjustHeight();
}

// The list window goes while the box and its items are still whole. The handler is unhooked
// because it holds this and would otherwise run ItemsChanged on a box being destroyed.
TComboBox::~TComboBox() {
  FList.reset();
  FItems->OnChange = nullptr;
}

void TComboBox::SetStyle(TComboBoxStyle Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  // Without a text field the text must be that of the selected item, so free text typed under the
  // former style is dropped; with no item selected it becomes empty.
  if (!HasTextField()) TControl::SetText(FItemIndex >= 0 ? FItems->Strings(FItemIndex) : std::string());
  AdjustHeight();
  Invalidate();
}

// An index out of range means no selection; it is not clamped as in SelectByUser. The text is set
// through TControl because this class's SetText looks the index up by text: with items "a", "b",
// "a", choosing 2 would end at 0. OnChange is not called.
void TComboBox::SetItemIndex(Integer Value) {
  if (Value < 0 || Value >= FItems->Count()) Value = -1;
  if (Value == FItemIndex) return;
  FItemIndex = Value;
  TControl::SetText(Value >= 0 ? FItems->Strings(Value) : std::string());
  Invalidate();
}

void TComboBox::SetText(const std::string& Value) {
  if (HasTextField()) {
    // The index survives only while the text equals its item. Matching text is not searched for
    // here, so typing an item's name does not select it.
    if (FItemIndex >= 0 && FItems->Strings(FItemIndex) != Value) FItemIndex = -1;
    TControl::SetText(Value);
    Invalidate();
    return;
  }
  // Without a text field only an item's text is accepted; anything else clears both selection and
  // text.
  Integer i = FItems->IndexOf(Value);
  FItemIndex = i;
  TControl::SetText(i >= 0 ? FItems->Strings(i) : std::string());
  Invalidate();
}

// Measures on a canvas of its own, not the control's, since the constructor already needs the
// height through AdjustHeight.
Integer TComboBox::FontHeight() const {
  TCanvas c;
  c.Font()->Assign(*Font());
  return c.GetTextMetrics().tmHeight;
}

Integer TComboBox::ItemHeight() const { return IsOwnerDrawn() ? FItemHeight : FontHeight(); }

// The width at which no item is cut off. For a widest text of 100 pixels it gives 3 + 2 + 100 + 3
// + 17 + 2 = 127; Paint then starts the text at 5 and ends the field at 107, clear of the button
// at 108. Change it together with Paint.
Integer TComboBox::ItemsWidth() const {
  TBitmap measure(1, 1);
  measure.Canvas()->Font()->Assign(*Font());
  Integer widest = 0;
  for (Integer i = 0; i < FItems->Count(); ++i)
    widest = std::max(widest, measure.Canvas()->TextWidth(FItems->Strings(i)));
  // As Paint lays the box out: the edge and the text's inset, the text, a little room before the
  // button, the button and the edge beyond it.
  return kComboEdge + 2 + widest + 3 + kComboButtonWidth + 2;
}

// Zero and negative heights are ignored. The value counts for the owner-drawn styles; in the
// others it is kept, but the font decides the height.
void TComboBox::SetItemHeight(Integer Value) {
  if (Value <= 0 || Value == FItemHeight) return;
  FItemHeight = Value;
  AdjustHeight();
  Invalidate();
}

Integer TComboBox::FieldHeight() const { return IsOwnerDrawn() ? FItemHeight : FontHeight() + 2; }

// Passing the present bounds is enough, because SetBounds replaces the height by the one the style
// calls for.
void TComboBox::AdjustHeight() {
  if (FStyle == csSimple) return;
  SetBounds(FLeft, FTop, FWidth, FHeight);
}

void TComboBox::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // Except for csSimple, whose list is drawn below the field, the caller's height is ignored: a 13
  // pixel font gives 13 + 2 + 2 * 3 = 21.
  if (FStyle != csSimple) AHeight = FieldHeight() + 2 * kComboEdge;
  TCustomControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

// The index keeps its number, not its item: inserting a line above the selected one selects its
// former neighbour, and without a text field the text follows. An index past the end is cleared.
// The open list is told last, when the index is valid again, and OnChange is not called.
void TComboBox::ItemsChanged() {
  if (FItemIndex >= FItems->Count()) {
    FItemIndex = -1;
    if (!HasTextField()) TControl::SetText(std::string());
  } else if (FItemIndex >= 0 && !HasTextField()) {
    TControl::SetText(FItems->Strings(FItemIndex));
  }
  if (FList) FList->ItemsChanged();
  Invalidate();
}

void TComboBox::Change() {
  if (OnChange) OnChange(this);
}

// Clamps, so the key handling may pass cur - 1 or cur + page unchecked. Running against either end
// changes nothing and calls no OnChange.
void TComboBox::SelectByUser(Integer Index) {
  if (FItems->Count() == 0) return;
  Index = std::clamp<Integer>(Index, 0, FItems->Count() - 1);
  if (Index == FItemIndex) return;
  SetItemIndex(Index);
  Change();
}

void TComboBox::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_GETDLGCODE:
      Message.Result = DLGC_WANTARROWS;
      return;
    case WM_SETFOCUS:
      Invalidate();
      break;
    case WM_KILLFOCUS:
      // The drop-down list must not stay open once the box loses the focus; the same holds below
      // when it is disabled, hidden or destroyed.
      CloseList(false);
      Invalidate();
      break;
    case CM_ENABLEDCHANGED:
    case CM_VISIBLECHANGED:
    case WM_DESTROY:
      CloseList(false);
      break;
    case CM_FONTCHANGED:
      // The height follows the font, so a new font needs the bounds worked out again.
      AdjustHeight();
      break;
    case WM_LBUTTONUP:
      if (DroppedDown() && FList->MouseCapture()) {
        // The release of a press the box had (the one that dropped the list): the list, which
        // holds the mouse, takes it as its own, and the box gets it too, as every press of its own
        // has its release. Its click went to the list.
        TCustomControl::WndProc(Message);
        FControlState &= ~csClicked;
        MouseUp(mbLeft, KeysToShiftState(Message.WParam), GetXLParam(Message.LParam), GetYLParam(Message.LParam));
        return;
      }
      break;
    default:
      break;
  }
  TCustomControl::WndProc(Message);
}

void TComboBox::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  // The inherited KeyDown runs first and may clear Key, which ends the handling. Then ListKey has
  // the first say, and what it declines moves the selection directly.
  if (Key != 0 && ListKey(Key, Shift)) {
    Key = 0;
    return;
  }
  // A page is one less than the rows shown, so one row stays in common: 8 rows give steps of 7. It
  // is at least 1, or the page keys would stand still.
  Integer page = std::max<Integer>(1, FDropDownCount - 1);
  Integer cur = FItemIndex;
  switch (Key) {
    // With nothing selected (-1), Up goes to the first item, and so does Down, since -1 + 1 is 0.
    case VK_UP: case VK_LEFT: SelectByUser(cur < 0 ? 0 : cur - 1); break;
    case VK_DOWN: case VK_RIGHT: SelectByUser(cur + 1); break;
    case VK_HOME: SelectByUser(0); break;
    case VK_END: SelectByUser(FItems->Count() - 1); break;
    case VK_PRIOR: SelectByUser(cur < 0 ? 0 : cur - page); break;
    case VK_NEXT: SelectByUser(cur + page); break;
    default: return;
  }
  // A navigation key counts as used even when the selection could not move; other keys left
  // through default with Key untouched.
  Key = 0;
}

void TComboBox::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && CanFocus() && !Focused()) SetFocus();
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // The drop-down button opens the list; so does the whole box when it has no text field.
  if (Button != mbLeft || FStyle == csSimple) return;
  // With a text field only the button drops the list: in a box 145 wide that is X from 145 - 2 -
  // 17 = 126, the left side of the button as Paint draws it.
  if (HasTextField() && X < FWidth - 2 - kComboButtonWidth) return;
  OpenList();
  // OpenList may leave the list closed, hence the test before the list is asked to follow the
  // press that is still held.
  if (DroppedDown()) FList->TrackPress();
}

// PaintItem has already set font and brush for the state. A handler has to fill the background
// itself; the fallback here does so with FillRect.
void TComboBox::DrawItem(Integer Index, TRect Rect, TOwnerDrawState State) {
  if (OnDrawItem) {
    OnDrawItem(this, Index, Rect, State);
    return;
  }
  TCanvas* c = Canvas();
  c->FillRect(Rect);
  if (Index >= 0 && Index < FItems->Count()) c->TextOut(Rect.Left + 2, Rect.Top, FItems->Strings(Index));
}

// Sets the canvas up for State, then paints the item: by DrawItem for the owner-drawn styles,
// as plain text otherwise.
void TComboBox::PaintItem(Integer Index, TRect Rect, TOwnerDrawState State) {
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FColor);
  // Selection colours win over the grey of a disabled box.
  if (State.Contains(odSelected)) {
    c->Brush()->SetColor(clHighlight);
    c->Font()->SetColor(clHighlightText);
  } else if (!FEnabled) {
    c->Font()->SetColor(clGrayText);
  }
  if (IsOwnerDrawn()) {
    DrawItem(Index, Rect, State);
  } else {
    c->FillRect(Rect);
    // An index of -1 gives an empty text, so a box without a selection still has its field
    // cleared.
    const std::string& s = (Index >= 0 && Index < FItems->Count()) ? FItems->Strings(Index) : std::string();
    c->Brush()->SetStyle(bsClear);
    c->TextOut(Rect.Left + 2, Rect.Top + (Rect.Height() - c->TextHeight(s)) / 2, s);
  }
  if (State.Contains(odFocused) && State.Contains(odSelected) && !State.Contains(odNoFocusRect)) {
    // The text was drawn with a clear brush, so it is made solid again for the focus rectangle.
    c->Brush()->SetStyle(bsSolid);
    c->Font()->SetColor(clWindowText);
    c->DrawFocusRect(Rect);
  }
}

// The sunken edge of fields: shadow and dark shadow above and left, highlight and face below
// and right, with solid one-pixel lines.
static void PaintLine(TCanvas* c, TColor col, Integer x1, Integer y1, Integer x2, Integer y2) {
  c->Pen()->SetColor(col);
  c->MoveTo(x1, y1);
  c->LineTo(x2, y2);
}

// Draws two rings of one pixel, which is why the contents of the controls start at least 2 pixels
// in. The order settles the corners: the highlight lines come after the shadow and take the top
// right and bottom left pixels.
static void DrawSunkenEdge(TCanvas* c, const TRect& r) {
  auto line = [c](TColor col, Integer x1, Integer y1, Integer x2, Integer y2) { PaintLine(c, col, x1, y1, x2, y2); };
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  line(clBtnShadow, r.Left, r.Bottom - 1, r.Left, r.Top);
  line(clBtnShadow, r.Left, r.Top, r.Right, r.Top);
  line(cl3DDkShadow, r.Left + 1, r.Bottom - 2, r.Left + 1, r.Top + 1);
  line(cl3DDkShadow, r.Left + 1, r.Top + 1, r.Right - 1, r.Top + 1);
  line(clBtnHighlight, r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1);
  line(clBtnHighlight, r.Right - 1, r.Bottom - 1, r.Left - 1, r.Bottom - 1);
  line(clBtnFace, r.Right - 2, r.Top + 1, r.Right - 2, r.Bottom - 2);
  line(clBtnFace, r.Right - 2, r.Bottom - 2, r.Left, r.Bottom - 2);
}

void TComboBox::Paint() {
  TCanvas* c = Canvas();
  Integer fieldBottom = kComboEdge + FieldHeight() + kComboEdge;
  // For csSimple the edge encloses the field alone, as the rest of the height belongs to the list.
  TRect frame{0, 0, FWidth, FStyle == csSimple ? std::min(FHeight, fieldBottom) : FHeight};
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FColor);
  c->FillRect(ClientRect());
  DrawSunkenEdge(c, frame);
  auto line = [c](TColor col, Integer x1, Integer y1, Integer x2, Integer y2) { PaintLine(c, col, x1, y1, x2, y2); };

  Integer right = frame.Right - 2;
  if (FStyle != csSimple) {
    TRect b{right - kComboButtonWidth, frame.Top + 2, right, frame.Bottom - 2};
    // A box of 21 pixels or less has no room for the button, and the field then takes the whole
    // width.
    if (b.Left > 2) {
      c->Brush()->SetColor(clBtnFace);
      c->FillRect(b);
      line(clBtnHighlight, b.Left, b.Bottom - 1, b.Left, b.Top);
      line(clBtnHighlight, b.Left, b.Top, b.Right - 1, b.Top);
      line(clBtnShadow, b.Right - 1, b.Top, b.Right - 1, b.Bottom - 1);
      line(clBtnShadow, b.Right - 1, b.Bottom - 1, b.Left - 1, b.Bottom - 1);
      Integer cx = (b.Left + b.Right) / 2, cy = (b.Top + b.Bottom) / 2 - 1;
      // The arrow is four centred rows of 7, 5, 3 and 1 pixels: row 0 runs from cx - 3 up to but
      // not including cx + 4, row 3 is cx alone.
      for (Integer k = 0; k < 4; ++k) line(FEnabled ? clBtnText : clGrayText, cx - 3 + k, cy + k, cx + 4 - k, cy + k);
      right = b.Left;
    }
  }

  // The right side is held at the left one, so a very narrow box gives an empty field, not a
  // reversed one.
  TRect field{kComboEdge, kComboEdge, std::max<Integer>(kComboEdge, right - 1), kComboEdge + FieldHeight()};
  TOwnerDrawState state = odComboBoxEdit;
  // Without a text field a focused box is highlighted even when nothing is selected; with one,
  // only while its text stands for an item.
  if (Focused() && (!HasTextField() || FItemIndex >= 0)) state |= odSelected | odFocused;
  if (!FEnabled) state |= odDisabled;
  if (HasTextField()) {
    // The text field shows its own text, which need not be an item.
    c->Font()->Assign(*Font());
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(state.Contains(odSelected) ? clHighlight : FColor);
    if (state.Contains(odSelected)) c->Font()->SetColor(clHighlightText);
    else if (!FEnabled) c->Font()->SetColor(clGrayText);
    c->FillRect(field);
    c->Brush()->SetStyle(bsClear);
    c->TextOut(field.Left + 1, field.Top + (field.Height() - c->TextHeight(FText)) / 2, FText);
  } else {
    PaintItem(FItemIndex, field, state);
  }

  if (FStyle == csSimple) {
    // The list stays open below the field.
    Integer h = ItemHeight();
    Integer top = frame.Bottom + 1;
    // Rows are drawn as long as they start inside the control, and the last is cut at the bottom.
    // With a 13 pixel font the field ends at 21 and the rows start at 22, 35, 48 and so on.
    for (Integer i = 0; i < FItems->Count() && top < FHeight; ++i, top += h) {
      TOwnerDrawState s = i == FItemIndex ? odSelected : TOwnerDrawState();
      if (!FEnabled) s |= odDisabled;
      PaintItem(i, TRect{1, top, FWidth - 1, std::min(FHeight, top + h)}, s);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// TEdit

namespace {
constexpr Integer kEditMargin = 2;  // sunken edge
constexpr Integer kEditIndent = 1;  // text inside the edge

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// The caret and deletions step over a surrogate pair as one character.
Integer UnitsBefore(const std::u16string& t, Integer pos) {
  // Only a complete pair counts as 2; a lone half is stepped over as 1. Callers make sure that pos
  // is above 0.
  return pos >= 2 && IsLowSurrogate(t[size_t(pos - 1)]) && IsHighSurrogate(t[size_t(pos - 2)]) ? 2 : 1;
}
Integer UnitsAfter(const std::u16string& t, Integer pos) {
  return size_t(pos) + 1 < t.size() && IsHighSurrogate(t[size_t(pos)]) && IsLowSurrogate(t[size_t(pos + 1)]) ? 2 : 1;
}
}  // namespace

TEdit::TEdit(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks | csOpaque;
  FTabStop = true;
  FParentColor = false;
  FColor = clWindow;
  FWidth = 121;
  FHeight = 21;
}

void TEdit::Change() {
  if (OnChange) OnChange(this);
}

// Positions are UTF-16 units, not bytes: "é" counts 1 and a character outside the basic plane 2.
// Setting the start drops the selection, so callers set the start before the length. The caret
// side is reset ahead of the early return, as it may be out of date even when start and length are
// not.
void TEdit::SetSelStart(Integer Value) {
  const Integer len = static_cast<Integer>(Utf8ToUtf16(Text()).size());
  Value = std::clamp<Integer>(Value, 0, len);
  FCaretAtSelStart = false;
  if (Value == FSelStart && FSelLength == 0) return;
  FSelStart = Value;
  FSelLength = 0;
  Invalidate();
}

void TEdit::SetSelLength(Integer Value) {
  const Integer len = static_cast<Integer>(Utf8ToUtf16(Text()).size());
  // The selection can reach the end of the text but not beyond, which keeps the substr and replace
  // calls in range.
  Value = std::clamp<Integer>(Value, 0, len - FSelStart);
  FCaretAtSelStart = false;
  if (Value == FSelLength) return;
  FSelLength = Value;
  Invalidate();
}

std::string TEdit::SelText() const {
  std::u16string t = Utf8ToUtf16(Text());
  return Utf16ToUtf8(t.substr(size_t(FSelStart), size_t(FSelLength)));
}

void TEdit::SelectAll() {
  FCaretAtSelStart = false;
  FSelStart = 0;
  FSelLength = static_cast<Integer>(Utf8ToUtf16(Text()).size());
  Invalidate();
}

// An empty With deletes the selection. Nothing here looks at FReadOnly; the callers for user input
// test it first.
void TEdit::ReplaceSelection(const std::u16string& With, TEditKind Kind) {
  std::u16string t = Utf8ToUtf16(Text());
  t.replace(size_t(FSelStart), size_t(FSelLength), With);
  Integer caret = FSelStart + static_cast<Integer>(With.size());
  FSelLength = 0;
  Edit(t, caret, Kind);
}

void TEdit::SetSelText(const std::string& Value) { ReplaceSelection(Utf8ToUtf16(Value), ekOther); }

// Decides whether a key extends the running change, so that typing "abc" is undone in one go. It
// must be asked before the edit, while selection and caret are still the old ones. FCanUndo is
// tested because a change handler that sets the text empties the undo buffer during SetText, after
// which Edit still marks a typing run.
TEdit::TEditKind TEdit::KeyEditKind() const {
  return FTypingRun && FCanUndo && FSelLength == 0 && FSelStart == FRunCaret ? ekKeyGoesOn : ekKey;
}

// A change by the user: the new text, then the caret.
void TEdit::Edit(const std::u16string& Text, Integer Caret, TEditKind Kind) {
  // The old text is saved at the start of a change only; later keys of the same run leave it, so
  // undo goes back to before the first key.
  if (Kind != ekKeyGoesOn) {
    FUndoText = Utf8ToUtf16(this->Text());
    FCanUndo = true;
  }
  // The caret is set before the text, because CM_TEXTCHANGED checks it against the new length and
  // then calls OnChange, whose handler should find it in its new place.
  FSelStart = Caret;
  FSelLength = 0;
  // Tells CM_TEXTCHANGED that this text comes from the user, so the undo buffer stays. The flag is
  // cleared again below in case SetText brought no such message.
  FUserEdit = true;
  SetText(Utf16ToUtf8(Text));
  FUserEdit = false;
  FTypingRun = Kind != ekOther;
  FRunCaret = Caret;
  Invalidate();
}

// The text before the last change comes back, the caret after what came back; the change is
// kept, so a second undo puts it back.
void TEdit::Undo() {
  if (!FCanUndo) return;
  const std::u16string now = Utf8ToUtf16(Text()), back = FUndoText;
  size_t same = 0;
  while (same < now.size() && same < back.size() && now[same] == back[same]) ++same;
  size_t tail = 0;
  // The common tail may not reach into the common start. Going from "aa" back to "a", the start
  // already matches 1, so the tail is 0 and the caret lands at 1; counting the same letter twice
  // would put it at 0.
  while (tail < now.size() - same && tail < back.size() - same &&
         now[now.size() - 1 - tail] == back[back.size() - 1 - tail])
    ++tail;
  FUndoText = now;
  FTypingRun = false;
  // The caret goes behind the part that differs: from "abXYd" back to "abcd" the start is 2, the
  // tail 1 and the caret 4 - 1 = 3.
  FSelStart = static_cast<Integer>(back.size() - tail);
  FSelLength = 0;
  FUserEdit = true;
  SetText(Utf16ToUtf8(back));
  FUserEdit = false;
  Invalidate();
}

void TEdit::ClearUndo() {
  FUndoText.clear();
  FCanUndo = false;
  FTypingRun = false;
}

// Asks CreateParams each time, so the ES_RIGHT style set there is the one source for the
// alignment.
bool TEdit::TextRightAligned() {
  TCreateParams p;
  CreateParams(p);
  return (p.Style & ES_RIGHT) != 0;
}

void TEdit::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_GETDLGCODE:
      Message.Result = DLGC_WANTCHARS | DLGC_WANTARROWS;
      return;
    case CM_TEXTCHANGED: {
      // Text set by code empties the undo buffer; text that a change handler sets is set by code.
      if (!FUserEdit) ClearUndo();
      // Cleared before OnChange can run, so that text set by its handler is seen as set by code.
      FUserEdit = false;
      TCustomControl::WndProc(Message);
      const Integer len = static_cast<Integer>(Utf8ToUtf16(Text()).size());
      // Start first, then length: start 5 and length 3 in a text cut to 4 become 4 and 0. Both
      // must fit before OnChange runs, since SelText relies on them.
      if (FSelStart > len) FSelStart = len;
      if (FSelStart + FSelLength > len) FSelLength = len - FSelStart;
      Invalidate();
      Change();
      return;
    }
    case WM_UNDO:
    case EM_UNDO:
      // The result is taken before the undo and says whether there was anything to undo.
      Message.Result = FCanUndo ? 1 : 0;
      Undo();
      return;
    case EM_CANUNDO:
      Message.Result = FCanUndo ? 1 : 0;
      return;
    case EM_EMPTYUNDOBUFFER:
      ClearUndo();
      return;
    case EM_SETMARGINS:
      // The two margins share LParam, left in the low word and right in the high word, and only
      // the sides flagged in WParam change: 0x00030005 with both flags sets left 5 and right 3.
      if (Message.WParam & EC_LEFTMARGIN) FLeftMargin = Integer(Word(uintptr_t(Message.LParam) & 0xFFFF));
      if (Message.WParam & EC_RIGHTMARGIN) FRightMargin = Integer(Word((uintptr_t(Message.LParam) >> 16) & 0xFFFF));
      Invalidate();
      return;
    case WM_COPY:
      // With nothing selected the clipboard keeps what it has.
      if (FSelLength > 0) SetClipboardText(SelText());
      return;
    case WM_CUT:
      if (FSelLength > 0) {
        SetClipboardText(SelText());
        // In a read-only field Cut still copies but leaves the text alone.
        if (!FReadOnly) ReplaceSelection(u"", ekOther);
      }
      return;
    case WM_PASTE:
      if (!FReadOnly) {
        std::u16string add = Utf8ToUtf16(GetClipboardText());
        // One line: the text up to the first line break.
        size_t nl = add.find_first_of(u"\r\n");
        if (nl != std::u16string::npos) add.resize(nl);
        ReplaceSelection(add, ekOther);
      }
      return;
    case CM_ENTER:
      TCustomControl::WndProc(Message);
      // Entered by a left press on the field, the press places the caret; entered otherwise
      // (the keyboard, code, a press elsewhere that hands the focus on once released) the whole
      // text is selected.
      if (FAutoSelect && !FPressing && !(GetKeyState(VK_LBUTTON) & 0x8000)) SelectAll();
      return;
    case WM_LBUTTONDOWN:
      FTypingRun = false;  // the caret moves: the next key starts a new change
      break;
    case WM_KILLFOCUS:
      FTypingRun = false;  // the field is left: the next key starts a new change
      Invalidate();
      break;
    case WM_SETFOCUS:
      Invalidate();
      break;
    case WM_KEYDOWN:
      // A key the edit uses itself ends here and does not reach the inherited handler.
      if (KeyDownMessage(Word(Message.WParam), KeyDataToShiftState(Message.LParam))) return;
      break;
    case WM_SYSKEYDOWN:
      // Alt+Backspace undoes, as Ctrl+Z does.
      if (Message.WParam == VK_BACK) {
        Perform(WM_UNDO, 0, 0);
        return;
      }
      break;
    case WM_CHAR:
      CharMessage(char16_t(Message.WParam));
      return;
    default:
      break;
  }
  TCustomControl::WndProc(Message);
}

bool TEdit::KeyDownMessage(Word Key, TShiftState Shift) {
  if (Key >= VK_PRIOR && Key <= VK_DOWN) FTypingRun = false;  // the caret moves: a new change follows
  // Comes before the Delete handling below, so Shift+Delete cuts and does not merely delete.
  if (SelectionKey(Key, Shift)) return true;
  if (Key == 'Z' && Shift.Contains(ssCtrl) && !Shift.Contains(ssShift) && !Shift.Contains(ssAlt)) {
    Perform(WM_UNDO, 0, 0);
    return true;
  }
  if (Key != VK_DELETE) return false;
  // Delete is reported as used even though a read-only text stays as it is.
  if (FReadOnly) return true;
  std::u16string t = Utf8ToUtf16(Text());
  if (FSelLength > 0) {
    ReplaceSelection(u"", ekKey);
  } else if (FSelStart < static_cast<Integer>(t.size())) {
    // The caret does not move on Delete, so pressing it repeatedly continues one change for undo.
    const TEditKind kind = KeyEditKind();
    t.erase(size_t(FSelStart), size_t(UnitsAfter(t, FSelStart)));
    Edit(t, FSelStart, kind);
  }
  return true;
}

void TEdit::CharMessage(char16_t Ch) {
  if (FReadOnly) return;
  std::u16string t = Utf8ToUtf16(Text());
  // A character beyond the basic plane comes as two halves; insert it whole or not at all.
  const char16_t high = FPendingHigh;
  // A stored first half lasts for one further character only: D83D followed by DE00 goes in as one
  // pair, while D83D followed by "a" inserts just the "a".
  FPendingHigh = 0;
  if (IsHighSurrogate(Ch)) {
    FPendingHigh = Ch;
    return;
  }
  const TEditKind kind = KeyEditKind();
  // Backspace is handled ahead of the control character test below, which would discard it.
  if (Ch == u'\b') {
    if (FSelLength > 0) {
      ReplaceSelection(u"", kind);
    } else if (FSelStart > 0) {
      const Integer n = UnitsBefore(t, FSelStart);
      t.erase(size_t(FSelStart - n), size_t(n));
      Edit(t, FSelStart - n, kind);
    }
    return;
  }
  // Control characters other than Tab are commands, not text.
  if (Ch < 0x20 && Ch != u'\t') return;
  std::u16string add(1, Ch);
  if (IsLowSurrogate(Ch)) {
    // A second half without its first is dropped; otherwise the first half goes in front and both
    // are inserted in one edit.
    if (!high) return;
    add.insert(add.begin(), high);
  }
  // The limit counts UTF-16 units of the resulting text, so replaced text makes room: with a
  // maximum of 10, a full field with 2 units selected takes one more (10 - 2 + 1 = 9). A pair that
  // does not fit whole is refused.
  if (FMaxLength > 0 && static_cast<Integer>(t.size() - size_t(FSelLength) + add.size()) > FMaxLength) return;
  ReplaceSelection(add, kind);
}

namespace {
// Words, for double clicks and Ctrl with the arrows: runs of non-blank characters.
bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == 0x3000 || c == 0xA0; }

// The start of the word before Pos (Ctrl+Left) and the start of the word after it (Ctrl+Right).
Integer WordStartBefore(const std::u16string& t, Integer Pos) {
  while (Pos > 0 && IsBlank(t[size_t(Pos - 1)])) --Pos;
  while (Pos > 0 && !IsBlank(t[size_t(Pos - 1)])) --Pos;
  return Pos;
}
// Skips the rest of the word, then the blanks: in "ab  cd" it goes from 1 to 4. WordStartBefore
// does it the other way round, blanks first, and goes from 4 to 0.
Integer WordStartAfter(const std::u16string& t, Integer Pos) {
  const Integer len = static_cast<Integer>(t.size());
  while (Pos < len && !IsBlank(t[size_t(Pos)])) ++Pos;
  while (Pos < len && IsBlank(t[size_t(Pos)])) ++Pos;
  return Pos;
}
}  // namespace

// Anchor is the end that stays and Caret the one that moves. Anchor 5 and caret 2 are stored as
// start 2, length 3 and the caret at the start; without that flag, extending further would move
// the wrong end.
void TEdit::SelectTo(Integer Anchor, Integer Caret) {
  const Integer len = static_cast<Integer>(Utf8ToUtf16(Text()).size());
  Anchor = std::clamp<Integer>(Anchor, 0, len);
  Caret = std::clamp<Integer>(Caret, 0, len);
  FSelStart = std::min(Anchor, Caret);
  FSelLength = std::abs(Caret - Anchor);
  FCaretAtSelStart = Caret < Anchor;
  Invalidate();
}

// Returns true when the key was used. Without Shift the caret moves and the selection goes; with
// Shift the anchor stays and the selection grows or shrinks.
bool TEdit::SelectionKey(Word Key, TShiftState Shift) {
  const bool shift = Shift.Contains(ssShift), ctrl = Shift.Contains(ssCtrl);
  if (Shift.Contains(ssAlt)) return false;
  const std::u16string t = Utf8ToUtf16(Text());
  const Integer len = static_cast<Integer>(t.size());
  const Integer caret = CaretPos();
  Integer to;
  switch (Key) {
    case VK_LEFT:
      // Only the bare arrows collapse a selection to its side; with Ctrl or Shift the move starts
      // from the caret.
      if (!shift && !ctrl && FSelLength > 0) to = FSelStart;  // the selection collapses to its start
      else if (ctrl) to = WordStartBefore(t, caret);
      else to = caret - (caret > 0 ? UnitsBefore(t, caret) : 0);
      break;
    case VK_RIGHT:
      if (!shift && !ctrl && FSelLength > 0) to = FSelStart + FSelLength;
      else if (ctrl) to = WordStartAfter(t, caret);
      else to = caret + (caret < len ? UnitsAfter(t, caret) : 0);
      break;
    case VK_HOME: to = 0; break;
    case VK_END: to = len; break;
    case 'A':
      if (!ctrl || shift) return false;
      SelectAll();
      return true;
    case 'C':
    case 'X':
    case 'V':
      if (!ctrl || shift) return false;
      Perform(Key == 'C' ? WM_COPY : Key == 'X' ? WM_CUT : WM_PASTE, 0, 0);
      return true;
    case VK_INSERT:
      // Ctrl+Insert copies and Shift+Insert pastes; both keys together or neither mean nothing
      // here.
      if (ctrl == shift) return false;
      Perform(ctrl ? WM_COPY : WM_PASTE, 0, 0);
      return true;
    case VK_DELETE:
      if (!shift || ctrl) return false;
      Perform(WM_CUT, 0, 0);
      return true;
    default: return false;
  }
  if (shift) SelectTo(AnchorPos(), to);
  else SetSelStart(to);
  return true;
}

// Shared by Paint and PosAtX, so a press lands where the text is drawn. The caller must have set
// the font on C. With the edge, no margins, a width of 121 and a text of 30, it gives 3 on the
// left, or 121 - 2 - 1 - 30 = 88 right-aligned.
Integer TEdit::TextLeft(TCanvas* C, const std::u16string& T) {
  const Integer edge = FClientEdge ? kEditMargin : 0;
  const TRect r = ClientRect();
  return TextRightAligned() ? r.Right - edge - FRightMargin - kEditIndent - C->TextWidth(T)
                            : edge + FLeftMargin + kEditIndent;
}

// Finds the caret position nearest to X by measuring the text before each position, as Paint does.
// With the text at 3 and letters 7 wide, X = 8 is 5 from position 0 and 2 from position 1, so it
// gives 1. A tie goes to the earlier position, and an X beyond either end gives that end.
Integer TEdit::PosAtX(Integer X) {
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  const std::u16string t = Utf8ToUtf16(Text());
  const Integer left = TextLeft(c, t), len = static_cast<Integer>(t.size());
  Integer best = 0, bestDistance = std::abs(X - left);
  for (Integer pos = 1; pos <= len; ++pos) {
    if (pos < len && IsLowSurrogate(t[size_t(pos)])) continue;  // inside a pair
    const Integer d = std::abs(X - (left + c->TextWidth(Utf16ToUtf8(t.substr(0, size_t(pos))))));
    if (d < bestDistance) {
      best = pos;
      bestDistance = d;
    }
  }
  return best;
}

void TEdit::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) {
    // Known before the focus comes, so that entering does not select what the press places.
    FPressing = true;
    if (CanFocus() && !Focused()) SetFocus();
    const Integer pos = PosAtX(X);
    if (Shift.Contains(ssDouble)) {
      // The word at the press (the blanks there when it falls between words).
      const std::u16string t = Utf8ToUtf16(Text());
      const Integer len = static_cast<Integer>(t.size());
      if (len > 0) {
        // A press behind the text counts as one on the last character, so i is always a valid
        // index.
        Integer i = std::min(pos, len - 1);
        // A press at the end of a word means that word: position 2 in "ab cd" is the blank, so i
        // goes back to 1 and "ab" is selected. The test pos == i leaves out presses behind the
        // text, which keep the trailing blanks.
        if (IsBlank(t[size_t(i)]) && i > 0 && !IsBlank(t[size_t(i - 1)]) && pos == i) --i;
        const bool blank = IsBlank(t[size_t(i)]);
        Integer a = i, b = i + 1;
        while (a > 0 && IsBlank(t[size_t(a - 1)]) == blank) --a;
        while (b < len && IsBlank(t[size_t(b)]) == blank) ++b;
        SelectTo(a, b);
      }
      FPressing = false;  // a drag after a double click keeps the word
    } else if (Shift.Contains(ssShift)) {
      // The anchor is kept for the drag that may follow, so it goes on from the same fixed end.
      FPressAnchor = AnchorPos();
      SelectTo(FPressAnchor, pos);
    } else {
      FPressAnchor = pos;
      SetSelStart(pos);
    }
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TEdit::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (FPressing) {
    if (Shift.Contains(ssLeft)) SelectTo(FPressAnchor, PosAtX(X));
    else FPressing = false;  // the release went elsewhere
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

void TEdit::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) FPressing = false;
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TEdit::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FColor);
  c->FillRect(r);
  const Integer edge = FClientEdge ? kEditMargin : 0;
  if (FClientEdge) DrawSunkenEdge(c, r);

  c->Font()->Assign(*Font());
  if (!FEnabled) c->Font()->SetColor(clGrayText);
  const std::u16string t = Utf8ToUtf16(Text());
  // Measured on fixed letters, so the line keeps its place whatever the text is, also when it is
  // empty.
  const Integer h = c->TextHeight("Wg");
  // Centred, but not above the edge: a field 21 high with a 13 pixel line starts at 4.
  const Integer y = std::max<Integer>(edge, (r.Height() - h) / 2);
  const TRect inner{edge + FLeftMargin, edge, r.Right - edge - FRightMargin, r.Bottom - edge};
  const Integer x = TextLeft(c, t);
  auto xAt = [&](Integer pos) { return x + c->TextWidth(Utf16ToUtf8(t.substr(0, size_t(pos)))); };
  c->Brush()->SetStyle(bsClear);
  c->TextRect(inner, x, y, t);
  // The selection is inverted over the finished text, and only with the focus; an unfocused edit
  // keeps its selection without showing it.
  if (Focused() && FSelLength > 0) {
    TRect sel{xAt(FSelStart), y, xAt(FSelStart + FSelLength), y + h};
    // InvertRect would run over edge and margins when the text is wider than the field, so it is
    // clipped to the inner area and the clip removed afterwards.
    c->IntersectClipRect(inner.Left, inner.Top, inner.Right, inner.Bottom);
    c->InvertRect(sel);
    c->SelectClipRgn(nullptr);
  } else if (Focused()) {
    // With nothing selected the start is the caret position.
    const Integer cx = xAt(FSelStart);
    c->Pen()->SetColor(Font()->Color());
    c->MoveTo(cx, y);
    c->LineTo(cx, y + h);
  }
}

