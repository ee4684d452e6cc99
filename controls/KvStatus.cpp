/*
 * Draws a status bar and its panes, and makes panes blink in step. Panes enter one shared list
 * when constructed and leave it when destroyed; the list lives from the first entry to the last
 * and owns the timer that flips a common phase. On each tick a pane is asked by message whether it
 * blinks, and only then told the phase. The bar either shows its child panes, whose widths it
 * scales as it is resized, or hides them and paints one caption of its own. At the bar's right
 * end, panes pass hit tests on to the bar so that its size grip stays usable.
 */
#include "KvStatus.h"

#include <algorithm>

#include "Forms.h"
#include "KvGrafx.h"
#include "Messages.h"
#include "WinApi.h"

// ---------------------------------------------------------------------------------------------
// The shared blink list.

class TKvBlinkingControlsList {
 public:
  // The timer gets no owner, so the unique_ptr alone frees it, together with the list.
  TKvBlinkingControlsList() : FTimer(std::make_unique<TTimer>(nullptr)) {
    FTimer->SetInterval(FIntervalOff);
    FTimer->OnTimer = [](TObject*) { KvBlinkTick(); };
    FTimer->SetEnabled(true);
  }
  std::vector<TControl*> Controls;
  // 1 shows the blink colour and 0 the normal one; KvBlinkTick toggles it.
  Byte Phase = 1;
  // Milliseconds each phase lasts: FIntervalOff for phase 0, FIntervalOn for phase 1.
  Word FIntervalOff = 500, FIntervalOn = 500;
  std::unique_ptr<TTimer> FTimer;
};

namespace {
// Null as long as no control is registered; whoever reads it has to allow for that.
std::unique_ptr<TKvBlinkingControlsList> gBlink;

void JoinBlinkList(TControl* C) {
  if (!gBlink) gBlink = std::make_unique<TKvBlinkingControlsList>();
  gBlink->Controls.push_back(C);
}

void LeaveBlinkList(TControl* C) {
  if (!gBlink) return;
  auto& v = gBlink->Controls;
  v.erase(std::remove(v.begin(), v.end(), C), v.end());
  // The last control to leave destroys the list and with it the timer. Changed intervals are lost
  // too: the next list starts at 500 again.
  if (v.empty()) gBlink.reset();
}
}  // namespace

// The pointer is valid only until the last control leaves, so it should be fetched anew and not
// stored.
TKvBlinkingControlsList* KvBlinkingControls() { return gBlink.get(); }
Byte KvBlinkPhase() { return gBlink ? gBlink->Phase : 0; }
Cardinal KvBlinkTimerInterval() { return gBlink ? gBlink->FTimer->Interval() : 0; }

// Also callable without the timer, to advance the phase by hand. Each flip sets the timer to the
// length of the phase that begins now, which is also when a changed interval takes effect.
void KvBlinkTick() {
  if (!gBlink) return;
  if (gBlink->Phase != 0) {
    gBlink->Phase = 0;
    gBlink->FTimer->SetInterval(gBlink->FIntervalOff);
  } else {
    gBlink->Phase = 1;
    gBlink->FTimer->SetInterval(gBlink->FIntervalOn);
  }
  // Taken before the loop, because repainting may run code that removes the last control and so
  // frees gBlink.
  Byte phase = gBlink->Phase;
  // Walks over a copy, since controls joining or leaving during a repaint would invalidate
  // iterators of the real list.
  for (TControl* c : std::vector<TControl*>(gBlink->Controls))
    if (c->Perform(KVM_ISBLINKING, 0, 0) == 1) c->Perform(KVM_BLINKPHASE, phase, 0);
}

// ---------------------------------------------------------------------------------------------
// TKvStatusBar

TKvStatusBar::TKvStatusBar(TComponent* AOwner) : TKvCustomPanel(AOwner) { ApplyAutoStyle(); }

// Applies the standard look: no frame, docked at the bottom, 19 high. It runs on construction and
// again after loading, as long as no border property has been changed.
void TKvStatusBar::ApplyAutoStyle() {
  // Calls the base setters by name, because the bar's own ones would clear FAutoStyle.
  TKvCustomPanel::SetBorderInner(fsNone);
  TKvCustomPanel::SetBorderOuter(fsNone);
  TKvCustomPanel::SetBorderSides(AllSides);
  SetAlign(alBottom);
  SetHeight(19);
  SetBorderWidth(0);
}

void TKvStatusBar::SetBorderInner(TFrameStyleEx Value) {
  if (Value == FBorderInner) return;
  // An explicit border ends the automatic style, so Loaded will not overwrite it. Assigning the
  // value already in force does not count as a change.
  FAutoStyle = false;
  TKvCustomPanel::SetBorderInner(Value);
}
void TKvStatusBar::SetBorderOuter(TFrameStyleEx Value) {
  if (Value == FBorderOuter) return;
  FAutoStyle = false;
  TKvCustomPanel::SetBorderOuter(Value);
}
void TKvStatusBar::SetBorderSides(TSides Value) {
  if (Value == FBorderSides) return;
  FAutoStyle = false;
  TKvCustomPanel::SetBorderSides(Value);
}

void TKvStatusBar::Loaded() {
  TKvCustomPanel::Loaded();
  if (FAutoStyle) ApplyAutoStyle();
}

void TKvStatusBar::SetShowSizeGrip(bool Value) {
  if (Value == FShowSizeGrip) return;
  FShowSizeGrip = Value;
  Invalidate();
}
void TKvStatusBar::SetSimpleCaption(const std::string& Value) {
  if (Value == FSimpleCaption) return;
  FSimpleCaption = Value;
  Invalidate();
}
void TKvStatusBar::SetSimpleFrameStyle(TFrameStyle Value) {
  if (Value == FSimpleFrameStyle) return;
  FSimpleFrameStyle = Value;
  Invalidate();
}

void TKvStatusBar::SetSimpleStatus(bool Value) {
  if (Value == FSimpleStatus) return;
  FSimpleStatus = Value;
  // Holds back the layout until all children are switched; otherwise each visibility change would
  // realign the bar.
  DisableAlign();
  for (Integer i = 0; i < ControlCount(); ++i) {
    TControl* c = Controls(i);
    // The designer shows even invisible controls, so there the panes need this style flag to
    // disappear in simple mode.
    if (ComponentState().Contains(csDesigning)) {
      TControlStyle s = c->ControlStyle();
      if (Value) s.Include(csNoDesignVisible);
      else s.Exclude(csNoDesignVisible);
      c->SetControlStyle(s);
    }
    // Every child gets the same visibility; no earlier state of single panes is recorded.
    c->SetVisible(!Value);
  }
  EnableAlign();
  Invalidate();
}

void TKvStatusBar::GetGradientPair(TColor& Start, TColor& Stop) {
  // The bar's gradient starts with the stop colour.
  if (FGradientColorStyle == gcsCustom) {
    Start = FGradientColorStop;
    Stop = FGradientColorStart;
  } else {
    // Needed only as an output argument; the caller of this method gets just the two gradient
    // colours.
    TColor line;
    GetBarGradientColors(FGradientColorStyle, Start, Stop, line);
  }
}

// Extends the base rectangle without themes: {0, 0, 200, 19} becomes {-1, 1, 201, 20}, or has top
// 2 in simple mode. With themes only simple mode changes it, to {1, 1, 199, 19}.
TRect TKvStatusBar::GetClientRect() const {
  TRect r = TKvCustomPanel::GetClientRect();
  if (!KvThemesAvailable()) {
    // Without theme services the client area reaches over the left, right and bottom edges.
    r.Bottom += 1;
    r.Top = FSimpleStatus ? 2 : 1;
    r.Left -= 1;
    r.Right += 1;
  } else if (FSimpleStatus) {
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom};
  }
  return r;
}

// The grip counts only if the parent form can be resized at the moment: it has a sizeable border
// and is not maximized. Painting, cursor and mouse handling all ask here, so they agree.
bool TKvStatusBar::GripActive() const {
  if (!FShowSizeGrip) return false;
  TCustomForm* f = ::GetParentForm(const_cast<TKvStatusBar*>(this));
  if (!f) return false;
  TFormBorderStyle b = f->BorderStyle();
  return (b == bsSizeable || b == bsSizeToolWin) && f->WindowState() != wsMaximized;
}

void TKvStatusBar::DrawSimpleFrame(TRect R) {
  if (FVisualStyle != vsClassic) return;
  TCanvas* c = Canvas();
  if (FSimpleFrameStyle == fsFlat) {
    // The four lines leave out the corner pixels, which rounds the frame. LineTo does not draw its
    // end point: in a rectangle 100 wide the top line covers x = 1 to 98.
    TColor f = ShadeColor(FFlatColor, FFlatColorAdjustment);
    c->Pen()->SetColor(f);
    c->MoveTo(R.Left + 1, R.Top);
    c->LineTo(R.Right - 1, R.Top);
    c->MoveTo(R.Left + 1, R.Bottom - 1);
    c->LineTo(R.Right - 1, R.Bottom - 1);
    c->MoveTo(R.Left, R.Top + 1);
    c->LineTo(R.Left, R.Bottom - 1);
    c->MoveTo(R.Right - 1, R.Top + 1);
    c->LineTo(R.Right - 1, R.Bottom - 1);
  } else {
    DrawStyledEdge(c, R, FSimpleFrameStyle);
  }
}

void TKvStatusBar::Paint() {
  TKvCustomPanel::Paint();
  if (!FSimpleStatus) return;
  TCanvas* c = Canvas();
  TRect r = GetClientRect();
  r.Bottom -= 1;
  DrawSimpleFrame(r);
  r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  c->SetFont(*Font());
  c->Brush()->SetStyle(bsClear);
  // Measures a fixed text with a capital and a descender, so the baseline does not move with the
  // caption's letters.
  Integer th = c->TextHeight(std::string("Pp"));
  c->TextRect(r, r.Left + 2, r.Top + (r.Height() - th) / 2, FSimpleCaption);
  // The canvas is shared with later painting, which expects a solid brush.
  c->Brush()->SetStyle(bsSolid);
}

void TKvStatusBar::DrawSizeGrip() {
  if (!GripActive()) return;
  TCanvas* c = Canvas();
  TRect r = GetClientRect();
  r.Bottom -= 1;
  TColor light = clBtnHighlight, dark = clBtnShadow;
  if (FVisualStyle == vsGradient) {
    TColor stop, line;
    // The custom style has no entry in the table of bar colours, so the system style stands in for
    // it. The gradient's second colour serves as the light one.
    GetBarGradientColors(FGradientColorStyle == gcsCustom ? gcsSystem : FGradientColorStyle, stop, light, line);
    dark = line;
  }
  // Six dots in a triangle, 4 pixels apart: three in the rightmost column, then two, then one.
  const TPoint corners[6] = {{r.Right - 5, r.Bottom - 12}, {r.Right - 5, r.Bottom - 8}, {r.Right - 5, r.Bottom - 4},
                             {r.Right - 9, r.Bottom - 8},  {r.Right - 9, r.Bottom - 4}, {r.Right - 13, r.Bottom - 4}};
  c->Brush()->SetStyle(bsSolid);
  // The light squares come first and the dark ones are drawn over them, one pixel up and left.
  // With r.Right = 200, the rightmost light squares start at x = 195 and the dark ones at 194.
  for (int pass = 0; pass < 2; ++pass) {
    c->Brush()->SetColor(pass == 0 ? light : dark);
    for (TPoint p : corners) {
      Integer x = p.X - pass, y = p.Y - pass;
      c->FillRect(TRect{x, y, x + 2, y + 2});
    }
  }
}

void TKvStatusBar::Resize() {
  // The first call only records the width, since there is no earlier one to compare with.
  if (FFirstResize) {
    FFirstResize = false;
    FLastWidth = FWidth;
  } else if (ControlCount() > 0) {
    Integer delta = FWidth - FLastWidth;
    // A bar recorded at width 0 has no shares to keep.
    if (delta != 0 && FAutoScalePanes && FLastWidth != 0) {
      DisableAlign();
      for (Integer i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        // Each pane keeps its share of the bar: when the bar grows from 200 to 300, a pane 50 wide
        // has ratio 0.25 and gains 25. Panes are rounded separately, so their sum can differ by
        // some pixels from the exact result.
        float ratio = float(c->Width()) / float(FLastWidth);
        c->SetWidth(c->Width() + Integer(Round(float(delta) * ratio)));
      }
      EnableAlign();
    }
    // Recorded even when scaling is off, so that turning it on later starts from the present
    // width.
    FLastWidth = FWidth;
  } else {
    FLastWidth = FWidth;
  }
  TKvCustomPanel::Resize();
}

void TKvStatusBar::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TRect g = GripArea();
  if (Button == mbLeft && GripActive() && !ComponentState().Contains(csDesigning) && X >= g.Left && X < g.Right &&
      Y >= g.Top && Y < g.Bottom) {
    // The press has captured the mouse for the bar; the capture must go before the form's sizing
    // loop can take the mouse over.
    SetMouseCapture(false);
    ReleaseCapture();
    // SC_SIZE + 8 starts sizing by the bottom right corner. The press ends here and does not reach
    // the base.
    if (TCustomForm* f = ::GetParentForm(this)) f->Perform(WM_SYSCOMMAND, SC_SIZE + 8, 0);
    return;
  }
  TKvCustomPanel::MouseDown(Button, Shift, X, Y);
}

void TKvStatusBar::WndProc(TMessage& Message) {
  if (Message.Msg == WM_SETCURSOR && GripActive() && !ComponentState().Contains(csDesigning)) {
    TPoint p;
    GetCursorPos(p);
    p = ScreenToClient(p);
    TRect g = GripArea();
    if (p.X >= g.Left && p.X < g.Right && p.Y >= g.Top && p.Y < g.Bottom) {
      ::SetCursor(Screen->Cursors(crSizeNWSE));
      // A nonzero result tells Windows that the cursor is set, so it is not replaced by the
      // default one.
      Message.Result = 1;
      return;
    }
  }
  TKvCustomPanel::WndProc(Message);
  // Drawn after the base has handled the whole paint, so the grip lies on top of panes painted
  // within it.
  if (Message.Msg == WM_PAINT) DrawSizeGrip();
}

// ---------------------------------------------------------------------------------------------
// TKvCustomStatusPane

TKvCustomStatusPane::TKvCustomStatusPane(TComponent* AOwner) : TGraphicControl(AOwner) {
  FWidth = 100;
  FHeight = 20;
  FColor = clWindow;
  FParentColor = true;
  FFillColor = FColor;
  FControlStyle.Exclude(csOpaque);
  FNormalColor = FCurrentColor = Font()->Color();
  // Each pane registers, blinking or not; KVM_ISBLINKING sorts them out at every tick.
  JoinBlinkList(this);
}

TKvCustomStatusPane::~TKvCustomStatusPane() {
  // Must happen before the object is gone, as the list holds plain pointers that the next tick
  // would use.
  LeaveBlinkList(this);
  if (FFrameController) FFrameController->RemoveControl(this);
}

// Generates setters that do nothing for an unchanged value and otherwise store it and run After.
// Two actions are written as one parenthesized comma expression, so the preprocessor sees a single
// argument.
#define KV_PANE_SETTER(Name, Type, Field, After) \
  void TKvCustomStatusPane::Set##Name(Type Value) { \
    if (Value == Field) return;                   \
    Field = Value;                                \
    After;                                        \
  }
KV_PANE_SETTER(Alignment, TAlignment, FAlignment, Invalidate())
KV_PANE_SETTER(DefaultWidth, Integer, FDefaultWidth, (Invalidate(), AdjustWidthToCaption()))
KV_PANE_SETTER(BlinkColor, TColor, FBlinkColor, Invalidate())
KV_PANE_SETTER(BorderWidth, Integer, FBorderWidth, Invalidate())
KV_PANE_SETTER(CaptionOffset, Integer, FCaptionOffset, (Invalidate(), AdjustWidthToCaption()))
KV_PANE_SETTER(FlatColor, TColor, FFlatColor, Invalidate())
KV_PANE_SETTER(FlatColorAdjustment, Integer, FFlatColorAdjustment, Invalidate())
KV_PANE_SETTER(FrameStyle, TFrameStyle, FFrameStyle, Invalidate())
#undef KV_PANE_SETTER

void TKvCustomStatusPane::SetAutoSize(bool Value) {
  if (Value == FAutoSize) return;
  FAutoSize = Value;
  Invalidate();
  AdjustWidthToCaption();
}

void TKvCustomStatusPane::SetBlinking(bool Value) {
  if (Value == FBlinking) return;
  FBlinking = Value;
  if (!Value) {
    // Returns to the normal colour at once, as no further phase message will be accepted.
    // Switching on changes no colour until the next tick.
    FCurrentColor = FNormalColor;
    Repaint();
  } else {
    Invalidate();
  }
}

Word TKvCustomStatusPane::BlinkIntervalOff() const { return gBlink ? gBlink->FIntervalOff : 500; }
Word TKvCustomStatusPane::BlinkIntervalOn() const { return gBlink ? gBlink->FIntervalOn : 500; }
void TKvCustomStatusPane::SetBlinkIntervalOff(Word Value) {
  // Sets the interval for all panes, not just this one. The running phase keeps its length; the
  // next tick that enters phase 0 uses the new value.
  if (gBlink) gBlink->FIntervalOff = Value;
}
void TKvCustomStatusPane::SetBlinkIntervalOn(Word Value) {
  if (gBlink) gBlink->FIntervalOn = Value;
}

void TKvCustomStatusPane::SetCaption(const std::string& Value) { SetText(Value); }

void TKvCustomStatusPane::SetFillColor(TColor Value) {
  // Cleared before the comparison, so even setting the present colour detaches the fill from the
  // pane's own colour.
  FParentFillColor = false;
  if (Value == FFillColor) return;
  FFillColor = Value;
  Invalidate();
}

void TKvCustomStatusPane::SetParentFillColor(bool Value) {
  if (Value == FParentFillColor) return;
  FParentFillColor = Value;
  if (FParent && !ComponentState().Contains(csReading)) Perform(CM_PARENTCOLORCHANGED, 0, 0);
  // Copied after the message above, which may have changed FColor.
  if (Value) FFillColor = FColor;
  Invalidate();
}

void TKvCustomStatusPane::SetTransparent(bool Value) {
  if (Value == FTransparent) return;
  FTransparent = Value;
  // An opaque control promises to cover its whole area; a transparent one must not, or its
  // background would not be painted.
  if (Value) FControlStyle.Exclude(csOpaque);
  else FControlStyle.Include(csOpaque);
  Invalidate();
}

void TKvCustomStatusPane::SetFrameController(TKvFrameController* Value) {
  TKvFrameController::Attach(this, FFrameController, Value);
}

void TKvCustomStatusPane::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  // The controller is being destroyed, so the pointer must not outlive it.
  if (Operation == opRemove && AComponent == FFrameController) FFrameController = nullptr;
}

// Copies only the properties selected in FFrameControllerNotifications, through the ordinary
// setters with their side effects: SetFillColor, for one, ends ParentFillColor. A controller whose
// frame is not visible changes nothing.
void TKvCustomStatusPane::UpdateFromFrameController() {
  TKvFrameController* fc = FFrameController;
  if (!fc || !fc->FrameVisible()) return;
  auto has = [this](TKvFrameControllerProperty p) { return HasNotification(FFrameControllerNotifications, p); };
  if (has(fcpFrameStyle)) SetFrameStyle(fc->FrameStyle());
  if (has(fcpFrameColor)) {
    SetFlatColor(fc->FrameColor());
    SetFlatColorAdjustment(0);
  }
  if (has(fcpColor)) SetFillColor(fc->Color());
  if (has(fcpParentColor)) SetParentColor(fc->ParentColor());
  Invalidate();
}

void TKvCustomStatusPane::SetBlinkPhase(Byte Phase) {
  FBlinkPhase = Phase;
  FCurrentColor = Phase != 0 ? FBlinkColor : FNormalColor;
  // Repaints at once instead of invalidating, so that all blinking panes change within the same
  // tick.
  Repaint();
}

bool TKvCustomStatusPane::ExecuteAction(TBasicAction* Action) {
  // With FAutoHint a hint action ends up as the caption and is reported as handled, without being
  // executed. Other actions run normally, and null gives false.
  if (FAutoHint)
    if (auto* h = dynamic_cast<THintAction*>(Action)) {
      SetCaption(h->Hint());
      return true;
    }
  return Action && Action->Execute();
}

Integer TKvCustomStatusPane::GetAutoWidth() {
  if (FText.empty()) return FDefaultWidth;
  // A one-pixel bitmap supplies a canvas for measuring, so this works even when the pane has no
  // window to draw on.
  TBitmap screen(1, 1);
  TCanvas* c = screen.Canvas();
  c->SetFont(*Font());
  TRect r{0, 0, 0, 0};
  c->DrawText(FText, r, DT_CALCRECT | DT_EXPANDTABS | DT_NOPREFIX);
  // A text 40 wide with border 1 and offset 2 gives 40 + 2 + 2 + 6 = 50.
  return r.Width() + 2 * FBorderWidth + FCaptionOffset + 6;
}

void TKvCustomStatusPane::AdjustWidthToCaption() {
  // Skipped while properties are still being read; Loaded catches up once font, caption and
  // borders are all known.
  if (!FAutoSize || ComponentState().Contains(csReading) || ComponentState().Contains(csLoading)) return;
  SetWidth(GetAutoWidth());
}

TRect TKvCustomStatusPane::GetPaneTextRect() {
  // Frame thickness per side: 0 for none, 1 for the thin styles, 2 for the rest. With FBorderWidth
  // = 1 and a thick frame the text area is inset by 3.
  Integer frame = FFrameStyle == fsNone ? 0 : (FFrameStyle == fsFlat || FFrameStyle == fsStatus || FFrameStyle == fsPopup) ? 1 : 2;
  Integer n = FBorderWidth + frame;
  TRect r = ClientRect();
  return TRect{r.Left + n, r.Top + n, r.Right - n, r.Bottom - n};
}

void TKvCustomStatusPane::Paint() {
  PaintPaneFrame();
  PaintPaneCaption(FText);
}

void TKvCustomStatusPane::PaintPaneFrame() {
  TCanvas* c = Canvas();
  TRect r{0, 0, FWidth, FHeight};
  if (!FTransparent) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(FColor);
    c->FillRect(r);
  }
  r = TRect{r.Left + FBorderWidth, r.Top + FBorderWidth, r.Right - FBorderWidth, r.Bottom - FBorderWidth};
  // In a gradient bar, panes have no frame and are parted by one line at the left edge. A pane at
  // the bar's left border gets none: with border width 0, Left = 0 draws nothing and Left = 100
  // draws the line.
  if (auto* bar = dynamic_cast<TKvStatusBar*>(FParent); bar && bar->VisualStyle() == vsGradient) {
    if (bar->BorderWidth() >= FLeft) return;  // the first pane
    TColor stop, start, line;
    GetBarGradientColors(bar->GradientColorStyle(), stop, start, line);
    c->Pen()->SetColor(line);
    c->MoveTo(r.Left, r.Top + 1);
    c->LineTo(r.Left, r.Bottom - 1);
    return;
  }
  if (FFrameStyle == fsFlat) {
    TColor f = ShadeColor(FFlatColor, FFlatColorAdjustment);
    c->Pen()->SetColor(f);
    c->MoveTo(r.Left + 1, r.Top);
    c->LineTo(r.Right - 1, r.Top);
    c->MoveTo(r.Left + 1, r.Bottom - 1);
    c->LineTo(r.Right - 1, r.Bottom - 1);
    c->MoveTo(r.Left, r.Top + 1);
    c->LineTo(r.Left, r.Bottom - 1);
    c->MoveTo(r.Right - 1, r.Top + 1);
    c->LineTo(r.Right - 1, r.Bottom - 1);
  } else {
    DrawStyledEdge(c, r, FFrameStyle);
  }
}

void TKvCustomStatusPane::PaintPaneCaption(const std::string& Text) {
  TCanvas* c = Canvas();
  c->SetFont(*Font());
  c->Font()->SetColor(FCurrentColor);
  TRect K = GetPaneTextRect();
  Integer w = c->TextWidth(Text);
  Integer x;
  // With a text area from 0 to 100, a text 40 wide and offset 2, x is 100 - 2 - 1 - 40 = 57
  // right-justified, 30 centred and 3 on the left. Centring ignores the offset.
  switch (FAlignment) {
    case taRightJustify: x = K.Right - FCaptionOffset - 1 - w; break;
    case taCenter: x = K.Left + (K.Right - K.Left) / 2 - w / 2; break;
    default: x = K.Left + FCaptionOffset + 1; break;
  }
  Integer y = K.Top + (K.Bottom - K.Top - c->TextHeight(std::string("Pp"))) / 2;
  if (FTransparent) {
    c->Brush()->SetStyle(bsClear);
  } else {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(FFillColor);
  }
  // A disabled caption looks engraved: a light copy one pixel down and right, then the shadow text
  // over it. The brush is cleared in between, or the second TextRect would fill over the first.
  if (!FEnabled) {
    c->Font()->SetColor(clBtnHighlight);
    c->TextRect(K, x + 1, y + 1, Text);
    c->Font()->SetColor(clBtnShadow);
    c->Brush()->SetStyle(bsClear);
  }
  c->TextRect(K, x, y, Text);
  c->Brush()->SetStyle(bsSolid);
}

// Compares right edges in screen coordinates, because pane and bar each have their own origin. It
// is false for a parent that is not a status bar or shows no grip.
bool TKvCustomStatusPane::ReachesGripEnd(const TRect& Rect) {
  auto* bar = dynamic_cast<TKvStatusBar*>(FParent);
  if (!bar || !bar->ShowSizeGrip()) return false;
  TPoint right = ClientToScreen(TPoint{Rect.Right, 0});
  TPoint barRight = bar->ClientToScreen(TPoint{bar->ClientRect().Right, 0});
  return right.X >= barRight.X;
}

void TKvCustomStatusPane::Loaded() {
  TGraphicControl::Loaded();
  // A colour of its own would not show on a transparent pane, so one without the parent's colour
  // becomes opaque.
  if (!FParentColor) SetTransparent(false);
  // The font change messages skipped these colours during loading, so they are taken over here.
  FNormalColor = FCurrentColor = Font()->Color();
  AdjustWidthToCaption();
}

void TKvCustomStatusPane::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case KVM_ISBLINKING:
      Message.Result = FBlinking ? 1 : 0;
      return;
    case KVM_BLINKPHASE:
      // Checked again, as the message can also arrive from elsewhere than the tick.
      if (FBlinking) SetBlinkPhase(Byte(Message.WParam));
      return;
    case CM_TEXTCHANGED:
      Invalidate();
      AdjustWidthToCaption();
      return;
    case CM_COLORCHANGED:
      TGraphicControl::WndProc(Message);
      // Runs after the base, so that it copies the new colour and not the old one.
      if (FParentFillColor) FFillColor = FColor;
      Invalidate();
      return;
    case CM_PARENTCOLORCHANGED:
      TGraphicControl::WndProc(Message);
      if (FParentFillColor) FFillColor = FColor;
      Invalidate();
      return;
    case CM_FONTCHANGED:
      TGraphicControl::WndProc(Message);
      if (!ComponentState().Contains(csLoading)) {
        FNormalColor = Font()->Color();
        // A blinking pane keeps the colour of its present phase; the next phase 0 picks up the new
        // normal colour.
        if (!FBlinking) FCurrentColor = FNormalColor;
        AdjustWidthToCaption();
      }
      return;
    case CM_MOUSEENTER:
      if (OnMouseEnter && !ComponentState().Contains(csDesigning)) OnMouseEnter(this);
      break;
    case CM_MOUSELEAVE:
      if (OnMouseLeave) OnMouseLeave(this);
      break;
    case WM_NCHITTEST: {
      // Near the bar's grip the pane answers as the bar does.
      auto* bar = dynamic_cast<TKvStatusBar*>(FParent);
      if (bar && ReachesGripEnd(ClientRect())) {
        // The message carries screen coordinates; they are read as signed values, since monitors
        // left of or above the main one have negative ones.
        TPoint p{GetXLParam(Message.LParam), GetYLParam(Message.LParam)};
        TPoint barRight = bar->ClientToScreen(TPoint{bar->ClientRect().Right, 0});
        // Covers the last 12 pixels before the bar's right edge: with that edge at 800, x from 788
        // to 799 goes to the bar.
        if (p.X >= barRight.X - 12 && p.X < barRight.X) {
          Message.Result = bar->Perform(WM_NCHITTEST, Message.WParam, Message.LParam);
          return;
        }
      }
      break;
    }
    default:
      break;
  }
  TGraphicControl::WndProc(Message);
}
