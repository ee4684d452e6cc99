/*
 * Builds a numeric edit whose value lives only in its text: reading the value parses the text, and
 * setting it clamps, formats and writes the text back. Button clicks, arrow and page keys and the
 * wheel all end in the same two step methods, which ask for permission, write the new value and
 * then report the step. Typed characters and pasted text pass filters that admit unfinished
 * numbers, and leaving the field turns whatever remains into a proper value. The button pair lays
 * out its two buttons itself, while the edit positions the pair and reserves a text margin for it.
 */
#include "KvSpnEdt.h"

#include <algorithm>
#include <cmath>

#include "Beep.h"
#include "Clipboard.h"
#include "FormatSettings.h"
#include "Messages.h"
#include "StrUtils.h"
#include "WinApi.h"

// --- Spin buttons ----------------------------------------------------------------------------

TKvSpinButtons::TKvSpinButtons(TComponent* AOwner) : TWinControl(AOwner) {
  FControlStyle = FControlStyle & ~(csAcceptsControls | csSetCaption);
  FUpRight = CreateSpinButton();
  FDownLeft = CreateSpinButton();
  // The handler is looked up at click time, so OnUpRightClick may be assigned or replaced long
  // after construction.
  FUpRight->OnClick = [this](TObject*) {
    if (OnUpRightClick) OnUpRightClick(this);
  };
  FDownLeft->OnClick = [this](TObject*) {
    if (OnDownLeftClick) OnDownLeftClick(this);
  };
  RestoreArrows();
  SetBounds(0, 0, 16, 25);
}

TKvControlButton* TKvSpinButtons::CreateSpinButton() {
  auto* b = new TKvControlButton(this);
  b->SetParent(this);
  b->SetRepeatClicks(true);
  b->SetNumGlyphs(2);
  b->OnMouseDown = [this](TObject* s, TMouseButton btn, TShiftState sh, Integer x, Integer y) {
    ButtonPressed(s, btn, sh, x, y);
  };
  return b;
}

// Only the glyphs follow FDirection; where the buttons sit depends on FOrientation in
// ArrangeButtons.
void TKvSpinButtons::RestoreArrows() {
  FUpRight->SetStyle(FDirection == sdUpDown ? cbsUp : cbsRight);
  FDownLeft->SetStyle(FDirection == sdUpDown ? cbsDown : cbsLeft);
}

void TKvSpinButtons::SetDirection(TSpinDirection Value) {
  if (Value == FDirection) return;
  FDirection = Value;
  RestoreArrows();
}

void TKvSpinButtons::SetOrientation(TOrientation Value) {
  if (Value == FOrientation) return;
  FOrientation = Value;
  // The pair holds its total width, so turning it doubles or halves that: 17 wide when vertical
  // becomes 34 when horizontal. During loading the width is left as it is.
  if (!ComponentState().Contains(csLoading))
    SetBounds(Left(), Top(), Value == orVertical ? Width() / 2 : Width() * 2, Height());
}

void TKvSpinButtons::SetFlat(bool Value) {
  FUpRight->SetFlat(Value);
  FDownLeft->SetFlat(Value);
}
void TKvSpinButtons::SetButtonsColor(TColor Value) {
  FUpRight->SetColor(Value);
  FDownLeft->SetColor(Value);
}
void TKvSpinButtons::SetButtonsEnabled(bool Value) {
  FUpRight->SetEnabled(Value);
  FDownLeft->SetEnabled(Value);
}
void TKvSpinButtons::SetDelay(Word Value) {
  FUpRight->SetDelay(Value);
  FDownLeft->SetDelay(Value);
}
void TKvSpinButtons::SetInitialDelay(Word Value) {
  FUpRight->SetInitialDelay(Value);
  FDownLeft->SetInitialDelay(Value);
}

// Vertical puts FUpRight on top, horizontal puts it on the right. The second button takes what
// integer division leaves over: with W = 17 and H = 17 the upper one gets height 8, the lower one
// starts at 8 and gets 17 - 8 - 1 = 8. One pixel row at the bottom stays free in both layouts.
void TKvSpinButtons::ArrangeButtons(Integer W, Integer H) {
  if (ComponentState().Contains(csLoading) || !FUpRight) return;
  if (FOrientation == orVertical) {
    FUpRight->SetBounds(0, 0, W, H / 2);
    FDownLeft->SetBounds(0, H / 2, W, H - H / 2 - 1);
  } else {
    FUpRight->SetBounds(W / 2, 0, W - W / 2, H - 1);
    FDownLeft->SetBounds(0, 0, W / 2, H - 1);
  }
}

void TKvSpinButtons::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  // Uses the requested size, because Width() and Height() still hold the old one until the base
  // call below.
  ArrangeButtons(AWidth, AHeight);
  TWinControl::SetBounds(ALeft, ATop, AWidth, AHeight);
}

// A left press first gives the focus to the focus control; a press that cannot get it is
// cancelled (no click, no repeat).
void TKvSpinButtons::ButtonPressed(TObject* Sender, TMouseButton Button, TShiftState, Integer, Integer) {
  if (Button != mbLeft) return;
  // WM_CANCELMODE ends the button's press and releasing the capture keeps the later mouse-up from
  // reaching it. Sender is cast unchecked, so this handler may only be attached to
  // TKvControlButton objects.
  auto cancel = [&] {
    auto* b = static_cast<TKvControlButton*>(Sender);
    b->Perform(WM_CANCELMODE);
    b->SetMouseCapture(false);
  };
  if (FFocusControl && FFocusControl->CanFocus() && FFocusControl->TabStop() && !FFocusControl->Focused()) {
    FFocusControl->SetFocus();
    // Asks again after SetFocus, since the control losing the focus can refuse to give it up in
    // its exit handling.
    if (!FFocusControl->Focused()) cancel();
  }
  if (TabStop() && CanFocus() && !Focused()) {
    SetFocus();
    if (!Focused()) cancel();
  }
}

// The base runs first, so a key handler that changes Key decides what is seen here. Up and Down
// work the buttons in both orientations.
void TKvSpinButtons::KeyDown(Word& Key, TShiftState Shift) {
  TWinControl::KeyDown(Key, Shift);
  if (Key == VK_UP) FUpRight->Click();
  if (Key == VK_DOWN) FDownLeft->Click();
}

void TKvSpinButtons::WndProc(TMessage& Message) {
  if (Message.Msg == WM_GETDLGCODE) {
    // Claims the arrow keys; otherwise dialog navigation would use them to move the focus and
    // KeyDown would not get them.
    Message.Result = DLGC_WANTARROWS;
    return;
  }
  TWinControl::WndProc(Message);
  if (Message.Msg == WM_SIZE) ArrangeButtons(Width(), Height());
}

// --- Spin edit -------------------------------------------------------------------------------

TKvSpinEdit::TKvSpinEdit(TComponent* AOwner) : TKvCustomEdit(AOwner) {
  // Without this the component's name would be put into the text, which must hold a number.
  FControlStyle = FControlStyle & ~csSetCaption;
  SetWidth(47);
  SetAlignment(taRightJustify);
  FButtons = new TKvSpinButtons(this);
  FButtons->SetBounds(0, 0, 17, 17);
  // The edit is both owner and parent of the pair, and also its focus control, so pressing a
  // button moves the focus into the edit.
  FButtons->SetParent(this);
  FButtons->SetFocusControl(this);
  FButtons->OnUpRightClick = [this](TObject*) { StepUpByIncrement(); };
  FButtons->OnDownLeftClick = [this](TObject*) { StepDownByIncrement(); };
  SetValue(0);
  PlaceSpinButtons();
}

// Rebuilds the text with '.' as separator before converting, so with ',' as separator "-5,25" is
// read from "-5.25". Spaces, exponents and group separators fail, as do an empty text, a lone sign
// and a lone separator, because at least one digit is required.
bool TKvSpinEdit::ParseNumber(const std::string& Text, Extended& Value) {
  const char sep = DecimalSeparator();
  std::string t;
  size_t i = 0;
  if (i < Text.size() && (Text[i] == '+' || Text[i] == '-')) t += Text[i++];
  bool digits = false, separator = false;
  for (; i < Text.size(); ++i) {
    char c = Text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
      t += c;
    } else if (c == sep && !separator) {
      separator = true;
      t += '.';
    } else {
      return false;
    }
  }
  if (!digits) return false;
  return TryStrToFloat(t, Value);
}

// The text rounds a tie to the even last digit (12.5 with no decimals shows 12); the platform's
// fixed format, which other callers keep, rounds it away from zero.
std::string TKvSpinEdit::FormatValue(Extended X) const {
  const Extended scale = std::pow(10.0L, Extended(FDecimals));
  const Extended scaled = X * scale;
  // Rounds at the scale of the last shown digit: with two decimals 0.125 becomes 12.5, then 12,
  // then 0.12. Infinite or NaN values and those of 2^63 and above skip the rounding and go to the
  // formatter unchanged.
  if (std::isfinite(scaled) && std::fabs(scaled) < 0x1p63L) X = std::nearbyint(scaled) / scale;
  std::string s = FloatToStrF(X, ffFixed, 18, FDecimals);
  const char sep = DecimalSeparator();
  if (sep != '.') std::replace(s.begin(), s.end(), '.', sep);
  return s;
}

Extended TKvSpinEdit::ClampToRange(Extended X) const {
  // Equal limits mean "no range" unless FCheckRange is set. With Min = Max = 0, 250 passes
  // unchanged when it is off and becomes 0 when it is on.
  if (FMin != FMax || FCheckRange) {
    if (X < FMin) return FMin;
    if (X > FMax) return FMax;
  }
  return X;
}

// Writing back the text of Min for an empty field is silent: a change handler that reads Value
// would otherwise re-enter itself.
Extended TKvSpinEdit::Value() {
  if (Text().empty()) {
    if (FAllowBlank) return FBlankValue;
    FSilentText = true;
    SetText(FormatValue(FMin));
    FSilentText = false;
  }
  Extended v;
  return ParseNumber(Text(), v) ? v : FMin;
}

// Each text change passes here on its way to the change handler, which makes this the one place
// where FSilentText has to be tested.
void TKvSpinEdit::Change() {
  if (!FSilentText) TKvCustomEdit::Change();
}

// Clamps, formats and writes the text without asking OnChanging; that question belongs to the step
// methods.
void TKvSpinEdit::SetValue(Extended X) {
  bool keepCaret = false;
  Integer caret = 0, before = 0;
  // The selection is read only once there is a parent, as it belongs to the window of the edit. An
  // existing selection is not restored.
  if (Parent()) {
    keepCaret = SelLength() == 0;
    caret = SelStart();
    before = Integer(Utf8ToUtf16(Text()).size());
  }
  SetText(FormatValue(ClampToRange(X)));
  if (keepCaret) {
    Integer after = Integer(Utf8ToUtf16(Text()).size());
    // Shifts the caret by one place when the length changes, so it stays beside the same digit:
    // going from "99" to "100" moves caret 2 to 3. Lengths are counted in UTF-16 units, as caret
    // positions are. The clamp covers larger length changes.
    Integer p = after == before ? caret : after > before ? caret + 1 : caret - 1;
    SetSelStart(std::clamp(p, 0, after));
  }
}

void TKvSpinEdit::SetMin(Extended X) {
  if (X == FMin) return;
  FMin = X;
  // Keeps Min <= Max by dragging the other limit along: with Max = 100, setting Min to 150 also
  // sets Max to 150. The value is then written again so that it obeys the new range.
  if (X > FMax) FMax = X;
  SetValue(Value());
  Invalidate();
}

void TKvSpinEdit::SetMax(Extended X) {
  if (X == FMax) return;
  FMax = X;
  if (!(X >= FMin)) FMin = X;
  SetValue(Value());
  Invalidate();
}

void TKvSpinEdit::SetDecimals(Integer Value) {
  Byte d = Byte(std::clamp(Value, 0, 18));
  if (d == FDecimals) return;
  FDecimals = d;
  // Passes the value through its text, so digits dropped by a lower setting do not come back:
  // "1.25" turns into "1" at 0 decimals and into "1.00" at 2 again. The parameter hides the method
  // of the same name, hence this->.
  SetValue(this->Value());
}

void TKvSpinEdit::SetCheckRange(bool Value) {
  if (Value == FCheckRange) return;
  FCheckRange = Value;
  SetValue(this->Value());
}

void TKvSpinEdit::SetIntegersOnly(bool Value) {
  FIntegersOnly = Value;
  if (Value) {
    // Turning the mode off again does not bring back the earlier number of decimals.
    FDecimals = 0;
    SetValue(std::nearbyint(this->Value()));
  }
}

bool TKvSpinEdit::AllowValueChange(Extended NewValue) {
  bool allow = true;
  if (OnChanging) OnChanging(this, NewValue, allow);
  return allow;
}

void TKvSpinEdit::FireButtonClick(TSpinButtonType Button) {
  if (OnButtonClick) OnButtonClick(this, Button);
}

// Common path of the up button, Up, Page Up and the wheel. The handler is asked about the
// unclamped sum: at 100 with Max = 100 and Amount = 1 it sees 101, while SetValue writes 100.
// FireButtonClick comes after the write, so its handler reads the new value, and it also runs for
// keyboard and wheel steps.
void TKvSpinEdit::StepUp(Extended Amount) {
  if (ReadOnly()) {
    MessageBeep(0);
    return;
  }
  Extended n = Value() + Amount;
  if (AllowValueChange(n)) {
    SetValue(n);
    FireButtonClick(sbUp);
  }
}

// Mirror of StepUp, with the same order of question, write and report.
void TKvSpinEdit::StepDown(Extended Amount) {
  if (ReadOnly()) {
    MessageBeep(0);
    return;
  }
  Extended n = Value() - Amount;
  if (AllowValueChange(n)) {
    SetValue(n);
    FireButtonClick(sbDown);
  }
}

void TKvSpinEdit::SetButtonWidth(Integer Value) {
  Value = std::max(Value, 0);
  if (Value == FButtonWidth) return;
  FButtonWidth = Value;
  // The setting is the width of one button, so a horizontal pair needs twice as much.
  FButtons->SetWidth(FButtons->Orientation() == orVertical ? Value : 2 * Value);
  PlaceSpinButtons();
  Invalidate();
}

void TKvSpinEdit::SetOrientation(TOrientation Value) {
  FButtons->SetOrientation(Value);
  PlaceSpinButtons();
  Invalidate();
}

void TKvSpinEdit::SetFlatButtons(bool Value) {
  TKvCustomEdit::SetFlatButtons(Value);
  FButtons->SetFlat(Value);
  PlaceSpinButtons();
}

void TKvSpinEdit::SetFrameStyle(TFrameStyle Value) {
  TKvCustomEdit::SetFrameStyle(Value);
  PlaceSpinButtons();
}

void TKvSpinEdit::ReadOnlyUpdated() {
  TKvCustomEdit::ReadOnlyUpdated();
  FButtons->SetVisible(!ReadOnly());
  PlaceSpinButtons();
}

void TKvSpinEdit::PlaceSpinButtons() {
  // The constructor sets the width before it creates the pair, so a placement triggered that early
  // finds no buttons. Placement missed while loading is made up for in Loaded.
  if (Loading() || !FButtons) return;
  Integer lh = FontLineHeight(*Font());
  if (lh > Height()) {
    // An edit lower than one text line is made taller first; the resulting WM_SIZE calls this
    // method again to place the buttons.
    SetHeight(lh);
    return;
  }
  Integer w = FButtons->Width(), W = Width(), H = Height();
  // The buttons live in the client area, which the window's border insets.
  TRect nc = NonClientInsets();
  // Right and Bottom carry width and height here, as SetBounds expects them, not edges. Without
  // frame or 3D look, W = 47 and w = 17 give Left = 29, which leaves one free pixel on the right.
  TRect r;
  if (FrameVisible() || Ctl3D())
    r = KvThemesActive() ? TRect{W - w - 3, -1, w, H - 1} : TRect{W - w - 4, 0, w, H - 3};
  else
    r = TRect{W - w - 1, 1, w, H - 3};
  (void)nc;
  FButtons->SetBounds(r.Left, r.Top, r.Right, r.Bottom);
  UpdateTextMargins();
}

void TKvSpinEdit::UpdateTextMargins() {
  // A read-only edit hides its buttons, so the text may use the full width.
  if (ReadOnly()) {
    Perform(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, 0);
    return;
  }
  if (Loading()) return;
  Integer w = FButtons->Width();
  // The low word is the left margin and the high word the right one. A pair 17 wide gives a right
  // margin of 19, so text keeps 2 pixels away from the buttons; GetTextArea must subtract the same
  // amount.
  Perform(EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MakeLParam(0, Word(w + 2)));
}

void TKvSpinEdit::GetTextArea(TRect& R) {
  R = ClientRect();
  if (!ReadOnly()) R.Right -= FButtons->Width() + 2;
}

void TKvSpinEdit::NoteFrameState(bool ViaMouse, bool Active) {
  TKvCustomEdit::NoteFrameState(ViaMouse, Active);
  if (!FlatButtons()) return;
  bool hot = Active || Focused();
  // Flat buttons show their own colour only while the edit is active or focused, and otherwise
  // blend into its background.
  FButtons->SetButtonsColor(hot ? FFlatButtonColor : Color());
}

void TKvSpinEdit::Loaded() {
  TKvCustomEdit::Loaded();
  PlaceSpinButtons();
}

// Whether a text could be the start of a number: a sign only in front, digits, and one
// separator when decimals are allowed.
bool TKvSpinEdit::AcceptsText(const std::u16string& T) const {
  const char16_t sep = char16_t(DecimalSeparator());
  bool separator = false;
  for (size_t i = 0; i < T.size(); ++i) {
    char16_t c = T[i];
    if (c >= u'0' && c <= u'9') continue;
    if ((c == u'+' || c == u'-') && i == 0) continue;
    if (c == sep && !FIntegersOnly && !separator) {
      separator = true;
      continue;
    }
    return false;
  }
  return true;
}

bool TKvSpinEdit::AcceptsChar(char16_t Key) {
  const char16_t sep = char16_t(DecimalSeparator());
  bool inSet = Key == u'+' || Key == u'-' || (Key >= u'0' && Key <= u'9') || (!FIntegersOnly && Key == sep);
  // Tab moves the focus and is never text of a number: it reaches this filter only when no
  // form took it as a dialog key.
  bool accepted = inSet || (Key < 32 && Key != 13 && Key != u'\t');
  std::u16string t = Utf8ToUtf16(Text());
  if (accepted && !FIntegersOnly && Key == sep) {
    std::u16string sel = t.substr(size_t(SelStart()), size_t(SelLength()));
    bool has = t.find(sep) != std::u16string::npos;
    // A second separator is accepted only when the selection it replaces contains the first one.
    accepted = SelLength() == 0 ? !has : (!has || sel.find(sep) != std::u16string::npos);
  }
  if (accepted && (Key == u'+' || Key == u'-')) {
    bool signs = t.find_first_of(u"+-") != std::u16string::npos;
    // A sign needs the caret at the start of a text without signs, or a selection covering the
    // whole text: "-5" fully selected can be overwritten by "-".
    accepted = (SelStart() == 0 && !signs) || (SelLength() == Integer(t.size()) && !t.empty());
  }
  // With key editing off, Backspace and printable characters are refused, yet control codes such
  // as Ctrl+C (3) still pass.
  if (accepted && !FAllowKeyEdit && (Key == 8 || Key >= 32)) accepted = false;
  return accepted;
}

void TKvSpinEdit::KeyPress(char16_t& Key) {
  TKvCustomEdit::KeyPress(Key);
  // A key the base has already set to 0 is done with and causes no beep.
  if (Key != 0 && !AcceptsChar(Key)) {
    Key = 0;
    MessageBeep(0);
  }
}

void TKvSpinEdit::KeyDown(Word& Key, TShiftState Shift) {
  TKvCustomEdit::KeyDown(Key, Shift);
  // Delete arrives as a key and not as a character, so AcceptsChar does not see it and it is
  // blocked here.
  if (Key == VK_DELETE && !FAllowKeyEdit) {
    Key = 0;
    MessageBeep(0);
    return;
  }
  switch (Key) {
    case VK_PRIOR: StepUp(FPageSize); break;
    case VK_NEXT: StepDown(FPageSize); break;
    case VK_UP: StepUp(FIncrement); break;
    case VK_DOWN: StepDown(FIncrement); break;
    default: return;
  }
  // Marks the key as used, so Up and Down do not also move the caret.
  Key = 0;
}

// Takes one step per message and looks only at the sign: a delta of 240 steps once, like 120. Ctrl
// selects the page size.
bool TKvSpinEdit::DoMouseWheel(TShiftState Shift, Integer WheelDelta, TPoint MousePos) {
  TKvCustomEdit::DoMouseWheel(Shift, WheelDelta, MousePos);
  Extended step = Shift.Contains(ssCtrl) ? FPageSize : FIncrement;
  if (WheelDelta > 0) StepUp(step);
  if (WheelDelta < 0) StepDown(step);
  return true;
}

void TKvSpinEdit::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_CUT:
      if (FAllowKeyEdit && !ReadOnly()) TKvCustomEdit::WndProc(Message);
      return;
    case WM_PASTE: {
      if (!FAllowKeyEdit || ReadOnly()) return;
      // The pasted text passes the same filter as typing: the field must still read as the
      // start of a number afterwards.
      std::u16string t = Utf8ToUtf16(Text());
      // Builds the text as it would read after the paste, replacing the selection, and tests that
      // as a whole. Range limits are not tested here; leaving the field applies them.
      t.replace(size_t(SelStart()), size_t(SelLength()), Utf8ToUtf16(GetClipboardText()));
      if (!AcceptsText(t)) {
        MessageBeep(0);
        return;
      }
      TKvCustomEdit::WndProc(Message);
      return;
    }
    // Leaving the field settles its text: "500" with Max = 100 becomes "100", and "-" becomes the
    // text of Min. An empty field stays empty only when FAllowBlank is set.
    case CM_EXIT: {
      TKvCustomEdit::WndProc(Message);
      UpdateTextMargins();
      if (FAllowBlank && Text().empty()) return;
      Extended v;
      SetValue(ParseNumber(Text(), v) ? v : FMin);
      return;
    }
    case CM_ENTER:
      TKvCustomEdit::WndProc(Message);
      UpdateTextMargins();
      return;
    case CM_ENABLEDCHANGED:
      TKvCustomEdit::WndProc(Message);
      FButtons->SetButtonsEnabled(Enabled());
      if (FlatButtons()) FButtons->SetButtonsColor(Color());
      UpdateTextMargins();
      return;
    case CM_COLORCHANGED:
      TKvCustomEdit::WndProc(Message);
      FButtons->SetButtonsColor(Color());
      return;
    case WM_SIZE:
      TKvCustomEdit::WndProc(Message);
      PlaceSpinButtons();
      return;
    default: break;
  }
  TKvCustomEdit::WndProc(Message);
}
