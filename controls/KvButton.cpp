#include "KvButton.h"

#include <cctype>

#include "KvGrafx.h"
#include "Messages.h"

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
      if (!(FTextStyle == tsRaised && FLightTextStyle)) draw(moved(t, 1, 1), second);
      if (!(FTextStyle == tsRecessed && FLightTextStyle)) draw(moved(R, -1, -1), first);
    } else if (FTextStyle == tsShadow) {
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
        PaintParentBackgroundDC(this, reinterpret_cast<TCanvas*>(Message.WParam), true);
        Message.Result = 1;
        return;
      }
      break;
    default: break;
  }
  TCustomControl::WndProc(Message);
}
