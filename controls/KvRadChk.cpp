/*
 * Implements check boxes and radio buttons that draw themselves off screen. Paint copies a cached
 * background into a work bitmap, lets the subclass draw its glyph through PaintGlyph, composes
 * that over the background, adds the caption and focus frame, and copies the result to the screen
 * once. The cache is rebuilt only when marked stale or when the size differs, so code that changes
 * what lies behind the control must call MarkStale. State changes end in SetChecked or SetState,
 * which repaint and then fire a click, unless clicks are disabled, as the action link does while
 * it copies the action's state.
 */
#include "KvRadChk.h"

#include "FrameControls.h"
#include "Messages.h"
#include "StrUtils.h"
#include "zvscopeexit.h"

namespace {

// Both colours go through ColorToRGB first, because a system colour such as clWindow would not
// match a stored pixel. Only exact matches are replaced; near shades stay. It visits every pixel,
// 169 for a glyph of 13 by 13.
void ReplaceColor(TBitmap* B, TColor From, TColor To) {
  TColor f = ColorToRGB(From), t = ColorToRGB(To);
  for (Integer y = 0; y < B->Height(); ++y)
    for (Integer x = 0; x < B->Width(); ++x)
      if (B->GetPixelColor(x, y) == f) B->SetPixelColor(x, y, t);
}

}  // namespace

// --- Glyph button ----------------------------------------------------------------------------

TKvCustomGlyphButton::TKvCustomGlyphButton(TComponent* AOwner) : TKvCustomButton(AOwner) {
  FControlStyle = FControlStyle | csSetCaption | csReplicatable;
  FCustomGlyphs = std::make_unique<TBitmap>();
  // Catches edits made directly on the strip bitmap, not only a strip set through SetCustomGlyphs.
  FCustomGlyphs->OnChange = [this](TObject* s) { StripChanged(s); };
  FBackgroundCache = std::make_unique<TBitmap>();
  SetAlignmentVertical(avTop);
  // Action, SetAction and Click use the link without a null check, so none of them may run before
  // this line.
  FActionLink = std::make_unique<TKvCheckedActionLink>(
      this, [this](TBasicAction* a, bool CheckDefaults) { ActionChange(a, CheckDefaults); });
}

TKvCheckedActionLink::TKvCheckedActionLink(TKvCustomGlyphButton* Client, TActionChange ActionChange)
    : TKvControlActionLink(Client, std::move(ActionChange)), FButton(Client) {}

// True only while the control shows the value passed in. With an old action value of false, an
// unchecked control is linked, and one that is already checked is not.
bool TKvCheckedActionLink::IsCheckedLinked(bool ActionChecked) const {
  return CustomAction() && ActionChecked == FButton->Checked();
}

// Copies the action's new state without a click, because a click could execute the action again.
// The former flag is put back instead of plain false, so an outer caller that had disabled clicks
// keeps them disabled. The scope guard also restores it if SetChecked throws.
void TKvCheckedActionLink::CheckedChanged(bool Old, bool Value) {
  if (!IsCheckedLinked(Old)) return;
  bool was = FButton->ClicksDisabled();
  FButton->SetClicksDisabled(true);
  const auto restore = ZVOnScopeExit([&] { FButton->SetClicksDisabled(was); });
  FButton->SetChecked(Value);
}

void TKvCustomGlyphButton::SetAction(TBasicAction* Value) {
  if (Value == Action()) return;
  // The second argument tells the link whether the control is still being loaded from its stream.
  FActionLink->Link(Value, ComponentState().Contains(csLoading));
  Invalidate();
}

void TKvCustomGlyphButton::ActionChange(TBasicAction* Sender, bool CheckDefaults) {
  KvControlActionChange(this, Sender, CheckDefaults);
  // With CheckDefaults set, a control that is already checked keeps its state, and only an
  // unchecked one takes the action's value. Without it the action always decides.
  if (auto* a = dynamic_cast<TCustomAction*>(Sender))
    if (!CheckDefaults || !Checked()) SetChecked(a->Checked());
}

void TKvCustomGlyphButton::Click() {
  // The action is executed here only if there is no OnClick handler. With a handler, the inherited
  // Click takes over even when an action is set.
  if (!OnClick && Action()) {
    FActionLink->Execute();
    return;
  }
  TKvCustomButton::Click();
}

TKvCustomGlyphButton::~TKvCustomGlyphButton() {
  // Takes the control off the controller's list so that the controller does not call a destroyed
  // client. The pointer is null if the controller went first, see Notification.
  if (FFrameController) FFrameController->RemoveControl(this);
}

// Each generated setter ignores an equal value and otherwise asks for a repaint. None marks the
// background stale, because these values affect only the glyph and the caption's place, not what
// lies behind them.
#define KV_GLYPH_SETTER(Name, Type, Field)           \
  void TKvCustomGlyphButton::Set##Name(Type Value) { \
    if (Value == Field) return;                      \
    Field = Value;                                   \
    Invalidate();                                    \
  }
KV_GLYPH_SETTER(Alignment, TAlignment, FAlignment)
KV_GLYPH_SETTER(TransparentColor, TColor, FTransparentColor)
KV_GLYPH_SETTER(WinMaskColor, TColor, FWinMaskColor)
KV_GLYPH_SETTER(FrameColor, TColor, FFrameColor)
KV_GLYPH_SETTER(FillColor, TColor, FFillColor)
KV_GLYPH_SETTER(FocusColor, TColor, FFocusColor)
KV_GLYPH_SETTER(DisabledColor, TColor, FDisabledColor)
KV_GLYPH_SETTER(ReadOnly, bool, FReadOnly)
KV_GLYPH_SETTER(ReadOnlyColor, TColor, FReadOnlyColor)
#undef KV_GLYPH_SETTER

void TKvCustomGlyphButton::SetTransparent(bool Value) {
  // Marked before the inherited call, so that a repaint triggered inside it already rebuilds the
  // background for the new mode.
  MarkStale();
  TKvCustomButton::SetTransparent(Value);
}

void TKvCustomGlyphButton::SetCustomGlyphs(const TBitmap* Value) { FCustomGlyphs->Assign(Value); StripChanged(nullptr); }

// The strip decides the mode: a strip with content turns custom glyphs on and an empty one turns
// them off, whatever SetUseCustomGlyphs was given before.
void TKvCustomGlyphButton::StripChanged(TObject*) {
  SetUseCustomGlyphs(!FCustomGlyphs->Empty());
  MarkStale();
  Invalidate();
}

void TKvCustomGlyphButton::SetUseCustomGlyphs(bool Value) {
  if (Value == FUseCustomGlyphs) return;
  FUseCustomGlyphs = Value;
  if (Value) {
    // One cell per state, side by side: a radio strip 78 pixels wide with 6 states gives cells of
    // 13. The division drops a remainder, so 80 pixels also give 13 and the last two columns are
    // not used. A count below 1 is treated as 1 to avoid dividing by zero.
    FGlyphWidth = FCustomGlyphs->Width() / (FStateCount < 1 ? 1 : FStateCount);
    FGlyphHeight = FCustomGlyphs->Height();
  } else {
    FGlyphWidth = FGlyphHeight = 13;
  }
  Invalidate();
}

void TKvCustomGlyphButton::SetFrameController(TKvFrameController* Value) {
  TKvFrameController::Attach(this, FFrameController, Value);
}

void TKvCustomGlyphButton::Notification(TComponent* AComponent, TOperation Operation) {
  TKvCustomButton::Notification(AComponent, Operation);
  // Clears the pointer when the controller is freed, since the destructor and
  // UpdateFromFrameController would otherwise use a dead object.
  if (Operation == opRemove && AComponent == FFrameController) FFrameController = nullptr;
}

// Does nothing without a controller or while its frame is hidden. Hot tracking is switched on
// because the hot-track branch of PaintGlyph is what draws with most of these colours. The fields
// are mostly written directly, so that one Invalidate at the end serves them all.
void TKvCustomGlyphButton::UpdateFromFrameController() {
  TKvFrameController* c = FFrameController;
  if (!c || !c->FrameVisible()) return;
  SetHotTrack(true);
  auto has = [&](TKvFrameControllerProperty p) { return HasNotification(FNotifications, p); };
  if (has(fcpColor)) FFillColor = c->Color();
  if (has(fcpFrameColor)) FFrameColor = c->FrameColor();
  if (has(fcpFocusColor)) FFocusColor = c->FocusColor();
  if (has(fcpDisabledColor)) FDisabledColor = c->DisabledColor();
  if (has(fcpReadOnlyColor)) FReadOnlyColor = c->ReadOnlyColor();
  if (has(fcpReadOnlyColorOnFocus)) FReadOnlyColorOnFocus = c->ReadOnlyColorOnFocus();
  if (has(fcpFrameHotTrack)) FHotTrackStyle = c->FrameHotTrack() ? htsFrame : htsInterior;
  // Reads the style that the previous line may just have set, so the two must stay in this order.
  // If the hot-track notification is masked out, the control's own style decides.
  if (has(fcpFrameHotColor) && FHotTrackStyle == htsFrame) SetHotTrackColor(c->FrameHotColor());
  Invalidate();
}

// The glyph sits at the left edge when exactly one of right-to-left reading and taRightJustify
// holds. Left to right with taRightJustify gives x = 0; with taLeftJustify and a width of 100 it
// gives 100 - 13 = 87. For a height of 24, top, centre and bottom give y = 2, 5 and 9.
TRect TKvCustomGlyphButton::GlyphRect() {
  bool rtl = UseRightToLeft();
  Integer x = (rtl == (FAlignment == taRightJustify)) ? Width() - FGlyphWidth : 0;
  Integer y = AlignmentVertical() == avTop      ? 2
              : AlignmentVertical() == avCenter ? (Height() - FGlyphHeight) / 2
                                                : Height() - FGlyphHeight - 2;
  return TRect{x, y, x + FGlyphWidth, y + FGlyphHeight};
}

// Index counts from 0: index 3 with a width of 13 copies columns 39 up to, but not including, 52.
void TKvCustomGlyphButton::CutGlyph(Integer Index, TBitmap* B, TBitmap* Strip, Integer W, Integer H) {
  B->SetSize(W, H);
  B->Canvas()->CopyRect(TRect{0, 0, W, H}, Strip->Canvas(), TRect{Index * W, 0, (Index + 1) * W, H});
}

void TKvCustomGlyphButton::HotColors(TColor& Light, TColor& Dark) const {
  if (HotTrackColorType() == htctActual) {
    Dark = HotTrackColor();
    Light = MixColors(clWhite, HotTrackColor(), 190);
  } else {
    // Here the light colour must be computed first, since the dark one is derived from it.
    Light = OppositeHueColor(HotTrackColor(), 180);
    Dark = DarkenColor(Light, 30);
  }
}

// The order of the tests sets the priority: a disabled control is never shown as pressed, and a
// pressed one under the mouse reports pressed, not hot.
Integer TKvCustomGlyphButton::ButtonState() const {
  if (!Enabled()) return kbsDisabled;
  if (FPressed) return kbsPressed;
  if (FHot) return kbsHot;
  return kbsNormal;
}

// Canvas must already hold the background, because the transparent branch copies it from there and
// lays the glyph over it, leaving out the key colour. The opaque branch turns the key colour into
// the control's own colour instead. A glyph without size, as from a strip narrower than its state
// count, draws nothing.
void TKvCustomGlyphButton::DrawGlyphAt(TCanvas* Canvas) {
  TRect g = GlyphRect();
  Integer w = g.Width(), h = g.Height();
  if (w <= 0 || h <= 0) return;
  TBitmap image(w, h, pf24bit);
  PaintGlyph(&image);
  TBitmap comp(w, h, pf24bit);
  if (Transparent()) {
    comp.Canvas()->CopyRect(TRect{0, 0, w, h}, Canvas, g);
    StretchTransparentBitmap(comp.Canvas(), &image, TRect{0, 0, w, h}, TRect{0, 0, w, h},
                             KvThemesActive() ? clBtnFace : FTransparentColor);
  } else {
    comp.Canvas()->CopyRect(TRect{0, 0, w, h}, image.Canvas(), TRect{0, 0, w, h});
    ReplaceColor(&comp, FTransparentColor, Color());
  }
  // Done after the key colour has been dealt with. Earlier, a window colour equal to the key
  // colour would turn transparent.
  if (FUseCustomGlyphs) ReplaceColor(&comp, FWinMaskColor, clWindow);
  if (Transparent()) RefineGlyph(&comp);
  Canvas->Draw(g.Left, g.Top, &comp);
}

// The cache holds what lies under the control: the parent's picture from the parent-background
// service when transparent (not the screen, which may still show this control's old face).
void TKvCustomGlyphButton::Paint() {
  Integer W = Width(), H = Height();
  if (W <= 0 || H <= 0) return;
  // The solid fill comes first, so places the parent does not paint still show the control's
  // colour.
  if (FBackgroundStale || FBackgroundCache->Width() != W || FBackgroundCache->Height() != H) {
    FBackgroundCache->SetPixelFormat(pf24bit);
    FBackgroundCache->SetSize(W, H);
    TCanvas* cc = FBackgroundCache->Canvas();
    cc->Brush()->SetStyle(bsSolid);
    cc->Brush()->SetColor(Color());
    cc->FillRect(TRect{0, 0, W, H});
    if (Transparent()) PaintParentBackground(this, cc, false);
    FBackgroundStale = false;
  }
  // A separate copy keeps the glyph and caption out of the cache, so a mere change of glyph state
  // can reuse it. The single copy at the end avoids flicker.
  TBitmap work(W, H, pf24bit);
  TCanvas* wc = work.Canvas();
  wc->CopyRect(TRect{0, 0, W, H}, FBackgroundCache->Canvas(), TRect{0, 0, W, H});
  wc->Font()->Assign(*Font());
  wc->Brush()->SetColor(Color());
  DrawGlyphAt(wc);
  TRect r{1, 1, W - 1, H - 1};
  bool rtl = UseRightToLeft();
  // The same test as in GlyphRect, so the caption always takes the other side, with a gap. At a
  // width of 100 and a glyph of 13, a left glyph gives a caption from 18 to 99, and a right glyph
  // one from 1 to 82.
  if (rtl == (FAlignment == taRightJustify))
    r.Right -= FGlyphWidth + 4;
  else
    r.Left += FGlyphWidth + 4;
  DrawStyledCaption(wc, r, DT_WORDBREAK | DT_EXPANDTABS | (rtl ? DT_RIGHT : 0));
  if (Focused() && !Caption().empty()) {
    TRect f{r.Left - 1, r.Top - 1, r.Right + 1, r.Bottom + 1};
    wc->Font()->Assign(*Font());
    Integer tw = wc->TextWidth(Trim(StripAccelerators(Caption()))) + 3;
    // Narrows the frame to a short caption: starting from 17 to 100, a text of 40 pixels gives tw
    // = 43 and a right edge of 60. Wider text keeps the full width. Accelerator marks are stripped
    // before measuring, as they take no space on screen.
    if (f.Width() > tw) f.Right = f.Left + tw;
    DrawDottedFocusFrame(wc, f);
  }
  Canvas()->BitBlt(0, 0, W, H, wc, 0, 0, SRCCOPY);
}

void TKvCustomGlyphButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  // Set before the inherited call, because focus may arrive during it and the radio button's
  // WM_SETFOCUS code must then know that the mouse caused it.
  FPressedByMouse = true;
  TKvCustomButton::MouseDown(Button, Shift, X, Y);
}

void TKvCustomGlyphButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TKvCustomButton::MouseUp(Button, Shift, X, Y);
  FPressedByMouse = false;
}

void TKvCustomGlyphButton::KeyPress(char16_t& Key) {
  // Turns Enter into Tab. Zeroing Key swallows the character, and the Tab is posted, so it is
  // handled only after this message is finished.
  if (FTabOnEnter && Key == u'\r') {
    Key = 0;
    PostMessage(Handle(), WM_KEYDOWN, VK_TAB, 0);
    return;
  }
  TKvCustomButton::KeyPress(Key);
}

// The inherited handling runs first, then the background is marked stale. A change of enabled
// state or parent colour also requests the repaint itself.
void TKvCustomGlyphButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_ERASEBKGND:
      TKvCustomButton::WndProc(Message);
      MarkStale();
      return;
    case WM_SIZE:
      TKvCustomButton::WndProc(Message);
      MarkStale();
      return;
    case CM_ENABLEDCHANGED:
    case CM_PARENTCOLORCHANGED:
      TKvCustomButton::WndProc(Message);
      MarkStale();
      Invalidate();
      return;
    default: break;
  }
  TKvCustomButton::WndProc(Message);
}

// --- Radio button ----------------------------------------------------------------------------

TKvRadioButton::TKvRadioButton(TComponent* AOwner) : TKvCustomGlyphButton(AOwner) {
  // Six matches the strip indexes 0 to 5 in PaintGlyph. An unchecked button is no tab stop;
  // SetChecked moves the stop along with the check, so Tab lands on the chosen button.
  FStateCount = 6;
  SetTabStop(false);
}

// The group is all TKvRadioButton controls directly under the same parent. Siblings are cleared
// through this same method, but with false they return before the loop, so there is no endless
// recursion and no click from them. The click comes last, so its handler sees the group already
// settled. Setting false from code can leave the group without a choice.
void TKvRadioButton::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  SetTabStop(Value);
  InvalidateFace();
  if (!Value) return;
  if (TWinControl* p = Parent())
    for (Integer i = 0; i < p->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TKvRadioButton*>(p->Controls(i)); r && r != this) r->SetChecked(false);
  FireClick();
}

// The siblings take the flag directly: each is told once, and none tells the others again.
void TKvRadioButton::SetReadOnly(bool Value) {
  if (Value == FReadOnly) return;
  FReadOnly = Value;
  InvalidateFace();
  if (TWinControl* p = Parent())
    for (Integer i = 0; i < p->ControlCount(); ++i)
      if (auto* r = dynamic_cast<TKvRadioButton*>(p->Controls(i)); r && r != this && r->FReadOnly != Value) {
        r->FReadOnly = Value;
        r->InvalidateFace();
      }
}

// Works in one direction only: a checked button stays checked. Read-only is tested here and not in
// SetChecked, so code can still change the state.
void TKvRadioButton::Toggle() {
  if (!FChecked && !FReadOnly) SetChecked(true);
}

void TKvRadioButton::PaintGlyph(TBitmap* B) {
  Integer w = B->Width(), h = B->Height();
  if (UseCustomGlyphs()) {
    // Cells in order: unchecked, checked, pressed unchecked, pressed checked, disabled unchecked,
    // disabled checked.
    Integer i = Enabled() ? (FChecked ? (FPressed ? 3 : 1) : (FPressed ? 2 : 0)) : (FChecked ? 5 : 4);
    CutGlyph(i, B, CustomGlyphs(), w, h);
    return;
  }
  TCanvas* c = B->Canvas();
  if (HotTrack()) {
    TColor light, dark;
    HotColors(light, dark);
    DrawRadioImage(c, TRect{0, 0, w, h}, FChecked, ButtonState(), Focused(), HotTrackStyle(), FFrameColor,
                   HighlightColor(), FFillColor, FocusColor(), DisabledColor(), light, dark, Color(), Transparent(),
                   0x008080, FReadOnly, ReadOnlyColorOnFocus(), ReadOnlyColor());
    return;
  }
  // DFCS_TRANSPARENT leaves the area around the circle unpainted, so it is filled with the key
  // colour first for DrawGlyphAt to remove.
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(TransparentColor());
  c->FillRect(TRect{0, 0, w, h});
  UINT state = DFCS_BUTTONRADIO | DFCS_TRANSPARENT;
  if (FChecked) state |= DFCS_CHECKED;
  if (FPressed) state |= DFCS_PUSHED;
  if (!Enabled()) state |= DFCS_INACTIVE;
  DrawFrameControl(c, TRect{0, 0, w, h}, DFC_BUTTON, state);
}

// Softens the circle's edge by mixing the frame colour into 24 fixed pixels, 16 with weight 128
// and 8 with weight 40. B already contains the background, so the edge blends into what lies
// behind. The coordinates run from 0 to 12, made for a glyph of 13 by 13; on a smaller one, points
// outside are skipped.
void TKvRadioButton::RefineGlyph(TBitmap* B) {
  static const Integer half[16][2] = {{4, 0},  {8, 0},  {2, 1},  {10, 1}, {1, 2},  {11, 2}, {0, 4},  {12, 4},
                                      {0, 8},  {12, 8}, {1, 10}, {11, 10}, {2, 11}, {10, 11}, {4, 12}, {8, 12}};
  static const Integer faint[8][2] = {{3, 0}, {9, 0}, {0, 3}, {12, 3}, {0, 9}, {12, 9}, {3, 12}, {9, 12}};
  auto blend = [&](Integer x, Integer y, Byte weight) {
    if (x >= B->Width() || y >= B->Height()) return;
    B->SetPixelColor(x, y, MixColors(FFrameColor, B->GetPixelColor(x, y), weight));
  };
  for (auto& p : half) blend(p[0], p[1], 128);
  for (auto& p : faint) blend(p[0], p[1], 40);
}

void TKvRadioButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_SETFOCUS:
      TKvCustomGlyphButton::WndProc(Message);
      // Focus that comes from the keyboard or from code also selects the button. With the mouse,
      // selection is left to the click itself.
      if (!FPressedByMouse && !FReadOnly) SetChecked(true);
      return;
    case CM_DIALOGCHAR:
      // Only moves the focus; the selection then follows from WM_SETFOCUS. Result 1 reports the
      // key as handled.
      if (IsAccel(Word(Message.WParam), Caption()) && CanFocus()) {
        SetFocus();
        Message.Result = 1;
        return;
      }
      break;
    case CM_DIALOGKEY:
      if (Message.WParam == VK_DOWN && KeyDataToShiftState(Message.LParam).Empty() && CanFocus()) {
        FireClick();
        Message.Result = 1;
        return;
      }
      break;
    default: break;
  }
  TKvCustomGlyphButton::WndProc(Message);
}

// --- Check box -------------------------------------------------------------------------------

TKvCustomCheckBox::TKvCustomCheckBox(TComponent* AOwner) : TKvCustomGlyphButton(AOwner) { FStateCount = 9; }

// Every real change fires a click, also one made by code, so a caller that wants silence must
// disable clicks first. cbGrayed is accepted here even if AllowGrayed is off.
void TKvCustomCheckBox::SetState(TCheckBoxState Value) {
  if (Value == FState) return;
  FState = Value;
  InvalidateFace();
  FireClick();
}

// A read-only box never changes by the user, whatever the way (mouse, Space or accelerator).
void TKvCustomCheckBox::Toggle() {
  if (FReadOnly) return;
  // With AllowGrayed the cycle is unchecked, grayed, checked, unchecked; without it the grayed
  // step is left out. A box that is already grayed goes to checked either way.
  switch (FState) {
    case cbUnchecked: SetState(FAllowGrayed ? cbGrayed : cbChecked); break;
    case cbChecked: SetState(cbUnchecked); break;
    case cbGrayed: SetState(cbChecked); break;
  }
}

void TKvCustomCheckBox::PaintGlyph(TBitmap* B) {
  Integer w = B->Width(), h = B->Height();
  if (UseCustomGlyphs()) {
    // Relies on the enum order unchecked 0, checked 1, grayed 2: checked and pressed is 1 + 3 = 4,
    // disabled and grayed is 6 + 2 = 8.
    Integer i = Enabled() ? Integer(FState) + (FPressed ? 3 : 0) : 6 + Integer(FState);
    CutGlyph(i, B, CustomGlyphs(), w, h);
    return;
  }
  TCanvas* c = B->Canvas();
  if (HotTrack()) {
    TColor light, dark;
    HotColors(light, dark);
    DrawCheckImage(c, TRect{0, 0, w, h}, FState, ButtonState(), Focused(), HotTrackStyle(), FFrameColor,
                   HighlightColor(), FFillColor, FocusColor(), DisabledColor(), light, dark, FReadOnly,
                   ReadOnlyColorOnFocus(), ReadOnlyColor());
    return;
  }
  UINT state = DFCS_BUTTONCHECK;
  if (FState == cbChecked) state |= DFCS_CHECKED;
  // DFCS_BUTTONCHECK is zero, so adding the three-state type here does not clash with it.
  if (FState == cbGrayed) state |= DFCS_CHECKED | DFCS_BUTTON3STATE;
  if (FPressed) state |= DFCS_PUSHED;
  if (!Enabled()) state |= DFCS_INACTIVE;
  DrawFrameControl(c, TRect{0, 0, w, h}, DFC_BUTTON, state);
}

void TKvCustomCheckBox::KeyDown(Word& Key, TShiftState Shift) {
  TKvCustomGlyphButton::KeyDown(Key, Shift);
  if (FReadOnly) return;
  // Space only shows the box pressed and notes the pending toggle, which happens on release.
  // Escape before the release cancels it.
  if (Key == VK_SPACE) {
    FKeyToggle = true;
    FPressed = true;
    InvalidateFace();
  } else if (Key == VK_ESCAPE) {
    FKeyToggle = false;
    FPressed = false;
    InvalidateFace();
  }
}

void TKvCustomCheckBox::KeyUp(Word& Key, TShiftState Shift) {
  TKvCustomGlyphButton::KeyUp(Key, Shift);
  if (FReadOnly || Key != VK_SPACE) return;
  FPressed = false;
  // The pressed look is dropped first, so the repaint inside Toggle shows the released box. The
  // flag ensures that a Space release whose press this box did not see changes nothing.
  if (FKeyToggle) Toggle();
  FKeyToggle = false;
  InvalidateFace();
}

void TKvCustomCheckBox::DoExit() {
  TKvCustomGlyphButton::DoExit();
  // The release of a held key goes to the newly focused control, so the pressed look has to end
  // here.
  FPressed = false;
  InvalidateFace();
}

void TKvCustomCheckBox::WndProc(TMessage& Message) {
  if (Message.Msg == CM_DIALOGCHAR && IsAccel(Word(Message.WParam), Caption()) && CanFocus()) {
    SetFocus();
    // The focus change can be refused, and then the box must not toggle. The key counts as handled
    // in both cases.
    if (Focused()) {
      Toggle();
      InvalidateFace();
    }
    Message.Result = 1;
    return;
  }
  TKvCustomGlyphButton::WndProc(Message);
}
