#include "StdCtrls.h"

#include "Canvas.h"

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

void TButton::Click() {
  if (FModalResult != mrNone)
    if (TCustomForm* f = ::GetParentForm(this)) f->SetModalResult(FModalResult);
  TCustomControl::Click();
}

void TButton::SetDown(bool Value) {
  if (Value == FDown) return;
  FDown = Value;
  Repaint();
}

void TButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_DIALOGKEY:
      if (((Message.WParam == VK_RETURN && FDefault) || (Message.WParam == VK_ESCAPE && FCancel)) && FVisible &&
          FEnabled) {
        Click();
        Message.Result = 1;
        return;
      }
      break;
    case WM_GETDLGCODE:
      Message.Result = 0;
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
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
  SetMouseCapture(true);
  SetDown(true);
}

void TButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!MouseCapture()) return;
  FMouseInside = X >= 0 && Y >= 0 && X < FWidth && Y < FHeight;
  SetDown(FMouseInside);
}

void TButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && MouseCapture()) {
    SetMouseCapture(false);
    bool inside = X >= 0 && Y >= 0 && X < FWidth && Y < FHeight;
    SetDown(false);
    if (inside) Click();
  }
  TCustomControl::MouseUp(Button, Shift, X, Y);
}

void TButton::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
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
    r = TRect{r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1};
  }
  if (FDown) {
    c->Brush()->SetColor(clBtnShadow);
    c->FrameRect(r);
  } else {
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
  Integer shift = FDown ? 1 : 0;
  c->TextOut((FWidth - ext.cx) / 2 + shift, (FHeight - ext.cy) / 2 + shift, FText);
  if (Focused()) {
    c->Brush()->SetStyle(bsSolid);
    c->DrawFocusRect(TRect{4, 4, FWidth - 4, FHeight - 4});
  }
}
