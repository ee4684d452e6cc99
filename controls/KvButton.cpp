/*
 * Holds the accelerator test, a base for buttons and the push button built on it. The base tracks
 * the mouse, draws the styled caption and calls Toggle when a press ends inside. The push button's
 * Toggle changes Down in a group, then calls Click, which passes ModalResult to the form; Space
 * takes the same path, while Enter, Escape and the accelerator go straight to Click. FPressed,
 * FHot, FActive and FState decide what Paint draws, and a message broadcast by the parent releases
 * the other down button of a group.
 */
#include "KvButton.h"

#include <cctype>

#include "KvGrafx.h"
#include "Messages.h"
#include "StdCtrls.h"
#include "zvscopeexit.h"

// Only the first single & counts, and a doubled one is skipped as a literal. In "Save && E&xit"
// the pair is passed over and X is the key. A lone & at the very end, or an empty caption, gives
// false.
bool IsAccel(Word Key, const std::string& Caption) {
  for (size_t i = 0; i + 1 < Caption.size(); ++i) {
    if (Caption[i] != '&') continue;
    if (Caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::toupper(static_cast<unsigned char>(Caption[i + 1])) == std::toupper(int(Key));
  }
  return false;
}

TKvCustomButton::TKvCustomButton(TComponent* AOwner) : TCustomControl(AOwner) {
  // Without csClickEvents the class library raises no click on release; MouseUp calls Toggle
  // instead.
  FControlStyle = csCaptureMouse | csSetCaption | csDoubleClicks | csReplicatable | csReflector;
  SetBounds(0, 0, 115, 17);
  SetTabStop(true);
}

#define KV_FACE_SETTER(Name, Type, Field)       \
  void TKvCustomButton::Set##Name(Type Value) { \
    if (Value == Field) return;                 \
    Field = Value;                              \
    Invalidate();                               \
  }
KV_FACE_SETTER(AlignmentVertical, TAlignmentVertical, FAlignmentVertical)
KV_FACE_SETTER(HighlightColor, TColor, FHighlightColor)
KV_FACE_SETTER(HotTrack, bool, FHotTrack)
KV_FACE_SETTER(HotTrackColor, TColor, FHotTrackColor)
KV_FACE_SETTER(HotTrackColorType, TKvHotTrackColorType, FHotTrackColorType)
KV_FACE_SETTER(LightTextStyle, bool, FLightTextStyle)
KV_FACE_SETTER(TextStyle, TTextStyle, FTextStyle)
KV_FACE_SETTER(TextHighlightColor, TColor, FTextHighlightColor)
KV_FACE_SETTER(TextShadowColor, TColor, FTextShadowColor)
KV_FACE_SETTER(TextShadowDepth, Integer, FTextShadowDepth)
KV_FACE_SETTER(ThemeAware, bool, FThemeAware)
KV_FACE_SETTER(Transparent, bool, FTransparent)
#undef KV_FACE_SETTER

void TKvCustomButton::DrawStyledCaption(TCanvas* Canvas, TRect R, Cardinal Flags) {
  Canvas->Brush()->SetStyle(bsClear);
  Canvas->Font()->Assign(*Font());
  const std::string& caption = Caption();
  TRect t = R;
  Integer h = Canvas->DrawText(caption, t, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK | DT_VCENTER | DT_CENTER);
  // Moves the text block inside R by its measured height h. With R from 5 to 45 and h = 13, avTop
  // gives 5 to 18, avCenter (50 - 13) / 2 = 18 to 31, and avBottom 31 to 45.
  switch (FAlignmentVertical) {
    case avTop: R.Bottom = R.Top + h; break;
    case avCenter:
      R.Top = (R.Top + R.Bottom - h) / 2;
      R.Bottom = R.Top + h;
      break;
    case avBottom: R.Top = R.Bottom - h - 1; break;
  }
  t = R;
  if (UseRightToLeft()) Flags |= DT_RTLREADING;
  auto draw = [&](TRect r, TColor c) {
    Canvas->Font()->SetColor(c);
    Canvas->DrawText(caption, r, Flags);
  };
  auto moved = [](TRect r, Integer dx, Integer dy) { return TRect{r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy}; };
  TColor fontColor = Font()->Color();
  if (Enabled()) {
    if (FTextStyle == tsRaised || FTextStyle == tsRecessed) {
      TColor first = FTextStyle == tsRaised ? FTextHighlightColor : FTextShadowColor;
      TColor second = FTextStyle == tsRaised ? FTextShadowColor : FTextHighlightColor;
      // Two offset copies in the highlight and shadow colours lie under the text; tsRecessed swaps
      // them. LightTextStyle leaves out the shadow-coloured copy in both styles: the lower right
      // one for tsRaised, the upper left one for tsRecessed.
      if (!(FTextStyle == tsRaised && FLightTextStyle)) draw(moved(t, 1, 1), second);
      if (!(FTextStyle == tsRecessed && FLightTextStyle)) draw(moved(R, -1, -1), first);
    } else if (FTextStyle == tsShadow) {
      // Right-aligned text has no room for a shadow on its right. So the shadow moves only down
      // and the caption goes left by the depth below, which happens in the other text styles too.
      // With depth 2 they still lie 2 across and 2 down from each other.
      t = (Flags & DT_RIGHT) ? moved(t, 0, FTextShadowDepth) : moved(t, FTextShadowDepth, FTextShadowDepth);
      draw(t, FTextShadowColor);
    }
    if (Flags & DT_RIGHT) R = moved(R, -FTextShadowDepth, 0);
    draw(R, fontColor);
  } else {
    draw(moved(R, 1, 1), clBtnHighlight);
    draw(R, clBtnShadow);
  }
  Canvas->Font()->SetColor(fontColor);
  Canvas->Brush()->SetStyle(bsSolid);
}

void TKvCustomButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || !Enabled()) return;
  if (CanFocus() && !Focused()) SetFocus();
  // The press starts only if the focus was really obtained.
  if (Focused()) {
    FPressed = true;
    InvalidateFace();
    FDragging = true;
  }
}

void TKvCustomButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!FDragging) return;
  bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight();
  if (inside != FPressed) {
    FPressed = inside;
    InvalidateFace();
  }
}

void TKvCustomButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (!FDragging) return;
  // Both flags are cleared before Toggle, so a click handler finds the button released.
  FDragging = false;
  FPressed = false;
  if (X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight()) Toggle();
  InvalidateFace();
}

void TKvCustomButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER:
      if (ComponentState().Contains(csDesigning)) break;
      FHot = true;
      TCustomControl::WndProc(Message);
      if (OnMouseEnter) OnMouseEnter(this);
      if (FHotTrack) {
        TRect r = HotTrackArea();
        InvalidateRect(&r, false);
      }
      return;
    case CM_MOUSELEAVE:
      FHot = false;
      TCustomControl::WndProc(Message);
      if (OnMouseLeave) OnMouseLeave(this);
      if (FHotTrack) {
        TRect r = HotTrackArea();
        InvalidateRect(&r, false);
      }
      return;
    case CM_ENABLEDCHANGED:
      TCustomControl::WndProc(Message);
      Invalidate();
      return;
    case CM_TEXTCHANGED:
      TCustomControl::WndProc(Message);
      Repaint();
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TCustomControl::WndProc(Message);
      RepaintFace();
      return;
    case WM_ERASEBKGND:
      if (FTransparent) {
        // WParam carries a canvas here, not a device handle. The result of 1 says that the
        // background is done.
        PaintParentBackgroundDC(this, reinterpret_cast<TCanvas*>(Message.WParam), true);
        Message.Result = 1;
        return;
      }
      break;
    default: break;
  }
  TCustomControl::WndProc(Message);
}

// --- Push button -----------------------------------------------------------------------------

TKvButton::TKvButton(TComponent* AOwner) : TKvCustomButton(AOwner) {
  SetBounds(0, 0, 75, 25);
  FColor = clBtnFace;
  FParentColor = false;
  SetTabStop(true);
}

void TKvButton::CreateWnd() {
  TKvCustomButton::CreateWnd();
  FActive = FDefault;
}

#define KV_PB_SETTER(Name, Type, Field)   \
  void TKvButton::Set##Name(Type Value) { \
    if (Value == Field) return;           \
    Field = Value;                        \
    Invalidate();                         \
  }
KV_PB_SETTER(Alignment, TAlignment, FAlignment)
KV_PB_SETTER(FrameColor, TColor, FFrameColor)
KV_PB_SETTER(ShowDownPattern, bool, FShowDownPattern)
KV_PB_SETTER(ShowFocusRect, bool, FShowFocusRect)
#undef KV_PB_SETTER

void TKvButton::SetHotTrack(bool Value) {
  TKvCustomButton::SetHotTrack(Value);
  // The hot-track frame leaves its corner pixels unpainted; Transparent lets the parent's
  // background show there. This overwrites a Transparent value set before.
  SetTransparent(Value);
  Invalidate();
}

void TKvButton::SetDefault(bool Value) {
  FDefault = Value;
  // The form's focus message makes the buttons work out FActive again. Before the handle exists
  // this is left to CreateWnd, which starts from FDefault.
  if (HandleAllocated())
    if (auto* form = dynamic_cast<TCustomForm*>(GetParentForm()))
      form->Perform(CM_FOCUSCHANGED, 0, LPARAM(form->ActiveControl()));
}

void TKvButton::NotifyGroup() {
  if (FGroupIndex != 0 && Parent()) {
    TMessage m{CM_KVBUTTONPRESSED, WPARAM(FGroupIndex), LPARAM(this), 0};
    Parent()->Broadcast(m);
  }
}

void TKvButton::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  // With AllowAllUp off, a down button is released only by a sibling's message in WndProc.
  if (FDown && !FAllowAllUp && Grouped()) return;
  FDown = Value;
  FState = Value ? bsStayDownState : bsUpState;
  Invalidate();
  if (Value) NotifyGroup();
}

void TKvButton::SetGroupIndex(Integer Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  NotifyGroup();
}

void TKvButton::SetAllowAllUp(bool Value) {
  if (Value == FAllowAllUp) return;
  FAllowAllUp = Value;
  NotifyGroup();
}

void TKvButton::Toggle() {
  // Down changes before Click, so the handler reads the new state.
  if (Grouped())
    SetDown(!FDown);
  else
    InvalidateFace();
  // While the handler runs, Paint keeps the default frame on an ungrouped button without hot
  // tracking. The guard resets the flag even when Click throws.
  FClicking = true;
  const auto restore = ZVOnScopeExit([&] { FClicking = false; });
  Click();
}

void TKvButton::Click() {
  if (auto* form = dynamic_cast<TCustomForm*>(GetParentForm())) form->SetModalResult(FModalResult);
  TKvCustomButton::Click();
}

TRect TKvButton::CaptionArea() {
  TRect r = ClientRect();
  r = TRect{r.Left + 5, r.Top + 5, r.Right - 5, r.Bottom - 5};
  // The caption moves with the pressed edge, one pixel right and down: in a 75 x 25 client area
  // from 5, 5 to 6, 6. With hot tracking it stays still.
  if (!HotTrack() && ((!Grouped() && FPressed) || (Grouped() && PressedLook())))
    r = TRect{r.Left + 1, r.Top + 1, r.Right + 1, r.Bottom + 1};
  return r;
}

void TKvButton::DrawCaption() {
  Cardinal flags = FAlignment == taLeftJustify ? DT_LEFT : FAlignment == taRightJustify ? DT_RIGHT : DT_CENTER;
  DrawStyledCaption(Canvas(), CaptionArea(), flags | DT_EXPANDTABS | DT_WORDBREAK);
}

void TKvButton::Paint() {
  TCanvas* c = Canvas();
  // Brings FState in line with Enabled; once enabled again, a button that is still down in its
  // group returns to its down look.
  if (!Enabled()) {
    FState = bsDisabledState;
  } else if (FState == bsDisabledState) {
    FState = FDown && Grouped() ? bsStayDownState : bsUpState;
  }
  TRect client = ClientRect();
  Integer in = HotTrack() ? 3 : 4;
  TRect fr{client.Left + in, client.Top + in, client.Right - in, client.Bottom - in};
  if (Grouped() && PressedLook()) fr = TRect{fr.Left + 1, fr.Top + 1, fr.Right + 1, fr.Bottom + 1};
  TRect r = client;
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  // LineTo leaves out its end point, so the end coordinates below are one past the last pixel.
  auto line = [&](Integer x1, Integer y1, Integer x2, Integer y2, TColor col) {
    c->Pen()->SetColor(col);
    c->MoveTo(x1, y1);
    c->LineTo(x2, y2);
  };
  TColor disabledRing = Color() == clBtnFace ? LightenColor(clBtnShadow, 30) : DarkenColor(Color(), 80);
  // Draws a ring with open corners and shrinks r to what lies inside it.
  auto innerRing = [&](TColor col) {
    line(r.Left, r.Top + 1, r.Left, r.Bottom - 1, col);
    line(r.Left + 1, r.Top, r.Right - 1, r.Top, col);
    line(r.Right - 1, r.Top + 1, r.Right - 1, r.Bottom - 1, col);
    line(r.Left + 1, r.Bottom - 1, r.Right - 1, r.Bottom - 1, col);
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  };
  bool skipFace = false;
  // Works inward by shrinking r: the sunken outer ring, the frame colour, then the face. For a 75
  // x 25 client area r becomes 1, 1, 74, 24 and then 2, 2, 73, 23; unless pressed, the face fills
  // y 2 to 20 and two darker lines take y 21 and 22.
  if (HotTrack() && Enabled()) {
    TColor dark = DarkenColor(clBtnFace, 20), light = LightenColor(clBtnFace, 20);
    line(r.Left, r.Top + 2, r.Left, r.Bottom - 2, dark);
    line(r.Left + 2, r.Top, r.Right - 2, r.Top, dark);
    line(r.Right - 1, r.Top + 2, r.Right - 1, r.Bottom - 2, light);
    line(r.Left + 2, r.Bottom - 1, r.Right - 2, r.Bottom - 1, light);
    c->SetPixels(r.Left + 1, r.Top + 1, dark);
    c->SetPixels(r.Right - 2, r.Top + 1, dark);
    c->SetPixels(r.Left + 1, r.Bottom - 2, dark);
    c->SetPixels(r.Right - 2, r.Bottom - 2, light);
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    innerRing(FFrameColor);
    c->Brush()->SetStyle(bsSolid);
    if (PressedLook()) {
      c->Brush()->SetColor(DarkenColor(Color(), 10));
      c->FillRect(r);
      skipFace = true;
    } else {
      line(r.Left, r.Bottom - 2, r.Right, r.Bottom - 2, DarkenColor(Color(), 20));
      line(r.Left, r.Bottom - 1, r.Right, r.Bottom - 1, DarkenColor(Color(), 30));
      TRect face{r.Left, r.Top, r.Right, r.Bottom - 2};
      if (TrueColorDisplay) {
        DrawGradient(c, face, gdHorizontalEnd, LightenColor(Color(), 30), DarkenColor(Color(), 10), 1);
      } else {
        c->Brush()->SetColor(Color());
        c->FillRect(face);
      }
      // The hot ring takes precedence over the ring of the default or focused button, since both
      // use the same place.
      if (FHot) {
        TColor start, stop;
        if (HotTrackColorType() == htctActual) {
          start = MixColors(clWhite, HotTrackColor(), 190);
          stop = HotTrackColor();
        } else {
          start = OppositeHueColor(HotTrackColor(), 180);
          stop = DarkenColor(start, 30);
        }
        DrawGradientRing(c, r, gdHorizontalEnd, start, stop);
      } else if (!Grouped() && (FActive || Focused()) && !FPressed) {
        TColor fore = ColorsLookAlike(HighlightColor(), clBtnFace) ? DarkenColor(HighlightColor(), 30) : HighlightColor();
        TColor back = LightenColor(Color(), 30);
        DrawGradientRing(c, r, gdHorizontalEnd, MixColors(fore, back, 60), MixColors(fore, back, 160));
      }
    }
  } else if (HotTrack()) {
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
    innerRing(disabledRing);
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(r);
  } else {
    // The edge functions return the area left inside, so the bevel below is drawn within the
    // default frame.
    if (!Grouped() && (((FActive || Focused()) && !FPressed) || FClicking))
      r = DrawEdgeSides(c, r, clWindowFrame, clWindowFrame, AllSides);
    if (Color() == clBtnFace) {
      r = Grouped() ? DrawStyledEdge(c, r, PressedLook() ? fsLowered : fsButtonUp) : DrawButtonEdge(c, r, FPressed);
    } else {
      r = Grouped() ? (PressedLook() ? DrawColorStyledEdge(c, r, Color(), fsLowered) : DrawColorButtonEdge(c, r, Color(), false))
                    : DrawColorButtonEdge(c, r, Color(), FPressed);
    }
  }
  (void)skipFace;
  if (Grouped() && FState == bsStayDownState && FShowDownPattern) {
    TColor face = ColorToRGB(Color());
    // On a face of 0xC0C0C0 the usual dots would vanish, so darker ones are used.
    TColor dot = face == 0xC0C0C0 ? TColor(0x808080) : TColor(0xC0C0C0);
    for (Integer y = r.Top; y < r.Bottom; ++y)
      for (Integer x = r.Left; x < r.Right; ++x) c->SetPixels(x, y, ((x & 1) == (y & 1)) ? dot : face);
  }
  c->Font()->Assign(*Font());
  c->Brush()->SetColor(Color());
  DrawCaption();
  if (Focused() && FShowFocusRect) DrawDottedFocusFrame(c, fr);
}

void TKvButton::KeyDown(Word& Key, TShiftState Shift) {
  // Alt+Space is left to the system menu. The key only presses here; KeyUp does the toggle and the
  // click.
  if (Key == VK_SPACE && !Shift.Contains(ssAlt)) {
    FKeyToggle = true;
    FPressed = true;
    InvalidateFace();
  }
  TKvCustomButton::KeyDown(Key, Shift);
}

void TKvButton::KeyUp(Word& Key, TShiftState Shift) {
  if (Key == VK_SPACE) {
    FPressed = false;
    // A Space that went down elsewhere, or before the focus was lost, has no FKeyToggle and does
    // not click.
    if (FKeyToggle) {
      FKeyToggle = false;
      Toggle();
    }
    InvalidateFace();
  }
  TKvCustomButton::KeyUp(Key, Shift);
}

void TKvButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_FOCUSCHANGED: {
      auto* sender = reinterpret_cast<TControl*>(Message.LParam);
      // While a button has the focus only that button is active; otherwise the one with FDefault
      // is. This keeps Enter and the default frame with the focused button.
      bool active = (dynamic_cast<TKvButton*>(sender) || dynamic_cast<TButton*>(sender)) ? sender == this : FDefault;
      if (active != FActive) {
        FActive = active;
        Repaint();
      }
      break;
    }
    case CM_DIALOGKEY: {
      TShiftState s = KeyDataToShiftState(Message.LParam);
      bool plain = !s.Contains(ssShift) && !s.Contains(ssCtrl) && !s.Contains(ssAlt);
      // Enter goes to the active button and Escape to the one with FCancel. Both skip Toggle, so
      // Down does not change.
      if (plain && CanFocus() &&
          ((Message.WParam == VK_RETURN && FActive) || (Message.WParam == VK_ESCAPE && FCancel))) {
        Click();
        Message.Result = 1;
        return;
      }
      break;
    }
    case CM_DIALOGCHAR:
      if (IsAccel(Word(Message.WParam), Caption()) && CanFocus()) {
        Click();
        Message.Result = 1;
        return;
      }
      break;
    case CM_KVBUTTONPRESSED: {
      auto* sender = reinterpret_cast<TKvButton*>(Message.LParam);
      // The sender pointer is good only during the broadcast. Down is cleared and AllowAllUp
      // copied directly, as the setters could refuse the release or send a new message.
      if (Integer(Message.WParam) == FGroupIndex && sender != this) {
        if (sender->Down() && FDown) {
          FDown = false;
          FState = bsUpState;
          Invalidate();
        }
        FAllowAllUp = sender->AllowAllUp();
      }
      return;
    }
    case WM_KILLFOCUS:
      FKeyToggle = false;
      FPressed = false;
      InvalidateFace();
      break;
    default: break;
  }
  TKvCustomButton::WndProc(Message);
}
