/*
 * Keeps the state of a bitmap button and paints it. Mouse and key handlers move FState between up
 * and down and set FPressed; a finished press goes through FinishPress, which toggles Down in a
 * group and then calls Click. Paint picks the bitmap for FState, lays it out with CalcLayout and
 * draws into an off-screen bitmap that is copied once at the end. Buttons of one group talk
 * through a message broadcast by their parent, which WndProc handles.
 */
#include "KvBmpBtn.h"

#include "FrameControls.h"
#include "KvButton.h"
#include "KvGrafx.h"
#include "Messages.h"

namespace {

// The shared 8 x 8 down pattern: clBtnFace, white where x and y have equal parity.
Integer gLiveButtons = 0;
// Built when Paint first asks for it and freed with the last live button, so the pattern does not
// outlive the buttons.
std::unique_ptr<TBitmap> gDownPattern;

TBitmap* DownPattern() {
  if (!gDownPattern) {
    gDownPattern = std::make_unique<TBitmap>(8, 8, pf24bit);
    for (Integer y = 0; y < 8; ++y)
      for (Integer x = 0; x < 8; ++x) gDownPattern->SetPixelColor(x, y, (x % 2) == (y % 2) ? clWhite : ColorToRGB(clBtnFace));
  }
  return gDownPattern.get();
}

}  // namespace

// --- Bitmaps ---------------------------------------------------------------------------------

TKvButtonBitmaps::TKvButtonBitmaps() {
  for (auto& b : FBitmaps) {
    b = std::make_unique<TBitmap>();
    b->OnChange = [this](TObject* s) { Changed(s); };
  }
}

TKvButtonBitmaps::~TKvButtonBitmaps() = default;

void TKvButtonBitmaps::Set(int Index, const TBitmap* Value) {
  FBitmaps[Index]->Assign(Value);
  Changed(this);
}

void TKvButtonBitmaps::SetTransparentColor(TColor Value) {
  if (Value == FTransparentColor) return;
  FTransparentColor = Value;
  Changed(this);
}

// --- Button ----------------------------------------------------------------------------------

TKvBmpButton::TKvBmpButton(TComponent* AOwner) : TCustomControl(AOwner) {
  // csClickEvents is left out, so the class library raises no click on release; FinishPress calls
  // Click itself.
  FControlStyle = csCaptureMouse | csOpaque | csDoubleClicks;
  SetBounds(0, 0, 80, 30);
  FBitmaps = std::make_unique<TKvButtonBitmaps>();
  FBitmaps->OnChange = [this](TObject* s) { BitmapsChanged(s); };
  FColor = clBtnFace;
  FParentColor = false;
  SetParentFont(true);
  SetTabStop(true);
  ++gLiveButtons;
}

TKvBmpButton::~TKvBmpButton() {
  if (--gLiveButtons == 0) gDownPattern.reset();
}

// These values change only the picture, so their setters repaint without refitting the size; an
// equal value does nothing.
#define KV_BMP_SETTER(Name, Type, Field)     \
  void TKvBmpButton::Set##Name(Type Value) { \
    if (Value == Field) return;              \
    Field = Value;                           \
    Invalidate();                            \
  }
KV_BMP_SETTER(CaptionDownOffset, Integer, FCaptionDownOffset)
KV_BMP_SETTER(Layout, TButtonLayout, FLayout)
KV_BMP_SETTER(Spacing, Integer, FSpacing)
KV_BMP_SETTER(ShowDownPattern, bool, FShowDownPattern)
KV_BMP_SETTER(ShowFocus, bool, FShowFocus)
#undef KV_BMP_SETTER

void TKvBmpButton::SetMargin(Integer Value) {
  // A margin of -1 asks CalcLayout to find the value itself; anything lower is ignored.
  if (Value < -1 || Value == FMargin) return;
  FMargin = Value;
  Invalidate();
}

void TKvBmpButton::SetButtonBorder(TButtonBorder Value) {
  if (Value == FButtonBorder) return;
  FButtonBorder = Value;
  FitSize();
  Invalidate();
}
void TKvBmpButton::SetButtonSize(TBtnSize Value) {
  if (Value == FButtonSize) return;
  FButtonSize = Value;
  FitSize();
  Invalidate();
}
void TKvBmpButton::SetButtonStyle(TButtonStyle Value) {
  if (Value == FButtonStyle) return;
  FButtonStyle = Value;
  FitSize();
  Invalidate();
}

// Fits the button to Up plus the border on both sides. A 32 x 20 bitmap with bbButton gives b = 2
// in the new style, so 36 x 24, and b = 3 in the old one, so 38 x 26. Without an Up image the size
// stays as it is, and while loading nothing happens until Loaded calls this again.
void TKvBmpButton::FitSize() {
  if (ComponentState().Contains(csLoading) || FButtonSize == bszNeither) return;
  const TBitmap* up = FBitmaps->Up();
  if (!TKvButtonBitmaps::HasImage(up)) return;
  if (FButtonSize == bszButtonToBitmap) {
    Integer b = FButtonBorder == bbNone ? 0 : FButtonBorder == bbSingle ? 1 : (NewStyle() ? 2 : 3);
    SetBounds(Left(), Top(), up->Width() + 2 * b, up->Height() + 2 * b);
  }
  Invalidate();
}

void TKvBmpButton::BitmapsChanged(TObject*) {
  if (FButtonSize == bszButtonToBitmap)
    FitSize();
  else
    Invalidate();
}

void TKvBmpButton::Loaded() {
  TCustomControl::Loaded();
  FitSize();
}

void TKvBmpButton::Click() {
  // Set before the inherited click, so an OnClick handler can still replace the form's result. A
  // ModalResult of 0 is written as well.
  if (auto* form = dynamic_cast<TCustomForm*>(GetParentForm())) form->SetModalResult(FModalResult);
  TCustomControl::Click();
}

// --- Groups ----------------------------------------------------------------------------------

void TKvBmpButton::NotifyGroup() {
  // In a group this tells the siblings about Down and AllowAllUp; without one it only puts the
  // look back to up, which MouseUp relies on to end the pressed look.
  if (FGroupIndex != 0 && Parent()) {
    TMessage m{CM_KVBMPBUTTONPRESSED, WPARAM(FGroupIndex), LPARAM(this), 0};
    Parent()->Broadcast(m);
  } else if (FGroupIndex == 0) {
    FState = dsUp;
  }
}

void TKvBmpButton::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  // With AllowAllUp off, the down button of a group cannot be released from here: only a sibling
  // going down releases it, in WndProc, which writes FDown directly.
  if (FDown && !FAllowAllUp) return;
  FDown = Value;
  FState = Value ? dsStayDown : dsUp;
  Invalidate();
  // Comes after FDown is set because the siblings read it through sender->Down().
  if (Value) NotifyGroup();
}

void TKvBmpButton::SetGroupIndex(Integer Value) {
  if (Value == FGroupIndex) return;
  FGroupIndex = Value;
  // Sent with the new index: a button that joins while down releases the one already down there,
  // and the group takes over its AllowAllUp.
  NotifyGroup();
}

void TKvBmpButton::SetAllowAllUp(bool Value) {
  if (Value == FAllowAllUp) return;
  FAllowAllUp = Value;
  NotifyGroup();
}

// --- Painting --------------------------------------------------------------------------------

// Up's black pixels are the shape: white one pixel down and right, then clBtnShadow in place.
std::unique_ptr<TBitmap> TKvBmpButton::CreateEmbossedImage() const {
  const TBitmap* up = FBitmaps->Up();
  Integer w = up->Width(), h = up->Height();
  auto e = std::make_unique<TBitmap>(w, h, pf24bit);
  TCanvas* ec = e->Canvas();
  ec->Brush()->SetColor(clBtnFace);
  ec->FillRect(TRect{0, 0, w, h});
  TBitmap mono(w, h, pf1bit);
  mono.SetMonochrome(true);
  for (Integer y = 0; y < h; ++y)
    for (Integer x = 0; x < w; ++x) mono.SetPixelValue(x, y, (up->GetPixelColor(x, y) & 0xFFFFFF) == 0 ? 0 : 1);
  // In a copy from a monochrome bitmap, 0 bits take the text colour and 1 bits the background
  // colour. With black and white, MERGEPAINT turns the shape white and SRCAND turns it black,
  // leaving the rest alone. Black is then the base on which SRCPAINT puts clBtnShadow, with a
  // black background that changes nothing elsewhere.
  TColor oldText = ec->SetTextColor(clBlack), oldBk = ec->SetBkColor(clWhite);
  ec->BitBlt(1, 1, w, h, mono.Canvas(), 0, 0, MERGEPAINT);
  ec->BitBlt(0, 0, w, h, mono.Canvas(), 0, 0, SRCAND);
  ec->SetTextColor(clBtnShadow);
  ec->SetBkColor(clBlack);
  ec->BitBlt(0, 0, w, h, mono.Canvas(), 0, 0, SRCPAINT);
  ec->SetTextColor(oldText);
  ec->SetBkColor(oldBk);
  return e;
}

// Image and caption are placed as one block along the layout's axis and centred across it. In a
// 100 x 30 area with a 20 x 16 image, a 40 x 13 caption, blGlyphLeft, margin -1 and spacing 4, m =
// 50 - 32 = 18, so the image starts at x 18, y 7 and the caption at x 42, y 9.
void TKvBmpButton::CalcLayout(const TRect& A, const TBitmap* Image, TRect& G, TRect& T) {
  TPoint S{A.Width(), A.Height()};
  TPoint I{0, 0};
  // In the other size modes the image covers the area, so it takes no room here and G becomes A.
  if (Image && TKvButtonBitmaps::HasImage(Image) && FButtonSize == bszNeither) I = TPoint{Image->Width(), Image->Height()};
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  T = TRect{};
  if (!Caption().empty()) {
    T = TRect{0, 0, S.X, 0};
    c->DrawText(Caption(), T, DT_CALCRECT);
  }
  TPoint C{T.Width(), T.Height()};
  TPoint ip, cp;
  bool horizontal = FLayout == blGlyphLeft || FLayout == blGlyphRight;
  if (horizontal) {
    ip.Y = S.Y / 2 - I.Y / 2;
    cp.Y = S.Y / 2 - C.Y / 2;
  } else {
    ip.X = S.X / 2 - I.X / 2;
    cp.X = S.X / 2 - C.X / 2;
  }
  Integer sp = FSpacing, m = FMargin;
  // With one of the two missing there is no gap, not even an automatic one, and with margin -1 the
  // other is centred alone.
  if (C.X == 0 || I.X == 0) sp = 0;
  Integer s = horizontal ? S.X : S.Y, i = horizontal ? I.X : I.Y, t = horizontal ? C.X : C.Y;
  if (m == -1) {
    if (sp == -1) {
      // Both automatic: the free room is split in three. In the example above (100 - 60) / 3 = 13
      // goes before the image and between the two, and the rest after the caption.
      m = (s - (i + t)) / 3;
      sp = m;
    } else {
      m = s / 2 - (i + sp + t) / 2;
    }
  } else if (sp == -1) {
    // Centres the caption in the room beyond the image: with margin 10 the image ends at 30 and sp
    // = 35 - 20 = 15, so the caption runs from 45 to 85.
    sp = (s - (m + i)) / 2 - t / 2;
  }
  switch (FLayout) {
    case blGlyphLeft:
      ip.X = m;
      cp.X = m + I.X + sp;
      break;
    case blGlyphRight:
      ip.X = S.X - m - I.X;
      cp.X = ip.X - sp - C.X;
      break;
    case blGlyphTop:
      ip.Y = m;
      cp.Y = m + I.Y + sp;
      break;
    case blGlyphBottom:
      ip.Y = S.Y - m - I.Y;
      cp.Y = ip.Y - sp - C.Y;
      break;
  }
  T = TRect{T.Left + A.Left + cp.X, T.Top + A.Top + cp.Y, T.Right + A.Left + cp.X, T.Bottom + A.Top + cp.Y};
  G = (I.X != 0 && I.Y != 0) ? TRect{A.Left + ip.X, A.Top + ip.Y, A.Left + ip.X + I.X, A.Top + ip.Y + I.Y} : A;
}

void TKvBmpButton::Paint() {
  Integer W = Width(), H = Height();
  if (W <= 0 || H <= 0) return;
  // Enabled becomes a draw state only here, since CM_ENABLEDCHANGED just invalidates. In the
  // designer a disabled button keeps its normal look.
  if (!Enabled() && !ComponentState().Contains(csDesigning)) {
    FState = dsDisabled;
    FPressed = false;
  } else if (FState == dsDisabled) {
    FState = dsUp;
  }
  TBitmap b(W, H, pf24bit);
  TCanvas* bc = b.Canvas();
  TRect r{0, 0, W, H};
  bc->Brush()->SetColor(Color());
  switch (FButtonBorder) {
    case bbNone: PaintParentBackground(this, bc, false); break;
    case bbSingle:
      bc->FillRect(r);
      bc->Brush()->SetColor(clBlack);
      bc->FrameRect(r);
      r = TRect{1, 1, W - 1, H - 1};
      break;
    case bbButton: {
      TRect f = DrawButtonFace(bc, TRect{0, 0, W, H}, BevelWidth(), !NewStyle(),
                               FState == dsDown || FState == dsStayDown, FFocused && FShowFocus);
      r = TRect{f.Left + 1, f.Top + 1, f.Right - 1, f.Bottom - 1};
      break;
    }
  }
  if (FState == dsStayDown && FButtonBorder != bbNone) {
    Integer w = BevelWidth(), n = NewStyle() ? 1 : 0;
    bc->Brush()->SetStyle(bsSolid);
    if (FShowDownPattern)
      bc->Brush()->SetBitmap(DownPattern());
    else
      bc->Brush()->SetColor(Color());
    bc->FillRect(TRect{r.Left - w, r.Top - w, r.Right - 1 - n + w, r.Bottom - 1 - n + w});
    bc->Brush()->SetBitmap(nullptr);
  }
  TKvButtonBitmaps* bm = FBitmaps.get();
  auto has = [](const TBitmap* x) { return TKvButtonBitmaps::HasImage(x); };
  TBitmap* image = nullptr;
  std::unique_ptr<TBitmap> embossed;
  // Up is the base of the set: without it no image is drawn, except Disabled in the disabled
  // state. So each fallback to Up below, and the embossed image, has a bitmap to work with.
  if (has(bm->Up()) || (has(bm->Disabled()) && FState == dsDisabled)) {
    switch (FState) {
      case dsUp:
        image = FHover && has(bm->Hot())                                 ? bm->Hot()
                : FFocused && FShowFocus && has(bm->UpAndFocused()) ? bm->UpAndFocused()
                                                                    : bm->Up();
        break;
      case dsDisabled:
        if (has(bm->Disabled())) {
          image = bm->Disabled();
        } else {
          embossed = CreateEmbossedImage();
          image = embossed.get();
        }
        break;
      case dsDown: image = has(bm->Down()) ? bm->Down() : bm->Up(); break;
      case dsStayDown:
        image = has(bm->StayDown()) ? bm->StayDown() : has(bm->Down()) ? bm->Down() : bm->Up();
        break;
    }
  }
  TRect g, t;
  CalcLayout(r, image, g, t);
  if (image) {
    TColor tc = bm->TransparentColor();
    TRect whole{0, 0, image->Width(), image->Height()};
    switch (FButtonSize) {
      case bszNeither: DrawMaskedBitmap(bc, image, g, whole, tc); break;
      case bszButtonToBitmap: StretchTransparentBitmap(bc, image, g, whole, tc); break;
      case bszStretchToButton: DrawWholeMaskedBitmap(bc, image, g, tc); break;
      case bszTileToButton: TileMaskedBitmap(bc, image, g, tc); break;
    }
  }
  if (!Caption().empty()) {
    bc->Brush()->SetStyle(bsClear);
    bc->Font()->Assign(*Font());
    const Cardinal flags = DT_SINGLELINE | DT_VCENTER | DT_CENTER;
    auto moved = [](TRect x, Integer d) { return TRect{x.Left + d, x.Top + d, x.Right + d, x.Bottom + d}; };
    if (FState == dsDisabled) {
      TRect m = moved(t, 1);
      bc->Font()->SetColor(clWhite);
      bc->DrawText(Caption(), m, flags);
      bc->Font()->SetColor(TColor(0x808080));
      bc->DrawText(Caption(), t, flags);
    } else {
      if (FState == dsDown || FState == dsStayDown) t = moved(t, FCaptionDownOffset);
      bc->DrawText(Caption(), t, flags);
    }
    if (FFocused && FShowFocus) {
      bc->Brush()->SetStyle(bsSolid);
      bc->Brush()->SetColor(clBtnFace);
      bc->DrawFocusRect(TRect{t.Left - 2, t.Top - 2, t.Right + 2, t.Bottom + 2});
    }
  }
  Canvas()->BitBlt(0, 0, W, H, bc, 0, 0, SRCCOPY);
}

// --- Mouse and keys --------------------------------------------------------------------------

void TKvBmpButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  if (Enabled() && !FFocused && Showing() && CanFocus()) SetFocus();
  // Taking the focus can fail or be undone by a handler; then no press begins.
  if (Button != mbLeft || !Enabled() || !Focused()) return;
  if (!FDown) {
    FState = dsDown;
    Repaint();
  }
  FPressed = true;
}

void TKvBmpButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  if (!FPressed) return;
  bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight();
  TDrawState s = FDown ? dsStayDown : inside ? dsDown : dsUp;
  if (s != FState) {
    FState = s;
    Repaint();
  }
}

void TKvBmpButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (!FPressed) return;
  FPressed = false;
  bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight();
  NotifyGroup();
  FinishPress(inside);
}

// In a group a completed press toggles Down (which SetDown may refuse) and clicks anyway.
void TKvBmpButton::FinishPress(bool Inside) {
  if (FGroupIndex == 0) {
    Repaint();
  } else if (Inside) {
    // Changes the state before Click below, so an OnClick handler reads the new Down.
    SetDown(!FDown);
  } else if (FDown) {
    FState = dsStayDown;
    Repaint();
  }
  if (Inside) Click();
}

void TKvBmpButton::KeyDown(Word& Key, TShiftState Shift) {
  TCustomControl::KeyDown(Key, Shift);
  if (Key == VK_SPACE && Enabled()) {
    if (!FDown) {
      FState = dsDown;
      Repaint();
    }
    FPressed = true;
  } else if (Key == VK_RETURN) {
    // Enter clicks on the key press at once, without the down look or a toggle of Down.
    Click();
  }
}

// Any key release finishes a Space press, as the platform's own bitmap buttons do.
void TKvBmpButton::KeyUp(Word& Key, TShiftState Shift) {
  TCustomControl::KeyUp(Key, Shift);
  if (!FPressed) return;
  FPressed = false;
  FState = dsUp;
  FinishPress(true);
}

void TKvBmpButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_KVBMPBUTTONPRESSED: {
      // The pointer is good only because Broadcast delivers the message at once; this message must
      // not be posted.
      auto* sender = reinterpret_cast<TKvBmpButton*>(Message.LParam);
      if (Integer(Message.WParam) == FGroupIndex && sender != this) {
        if (sender->Down() && FDown) {
          FDown = false;
          FState = dsUp;
          Invalidate();
        }
        // Written directly, since SetAllowAllUp would broadcast again.
        FAllowAllUp = sender->AllowAllUp();
      }
      return;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      TCustomControl::WndProc(Message);
      FFocused = Message.Msg == WM_SETFOCUS;
      Invalidate();
      return;
    case WM_SIZE:
      TCustomControl::WndProc(Message);
      // In bszButtonToBitmap mode this undoes a resize from outside and goes back to the bitmap's
      // size.
      FitSize();
      return;
    case WM_LBUTTONDBLCLK:
      // Without click events in its style the class library raises no double click: the
      // button raises it itself, and only while Down.
      TCustomControl::WndProc(Message);
      if (FDown && OnDblClick) OnDblClick(this);
      return;
    case CM_DIALOGCHAR:
      if (IsAccel(Word(Message.WParam), Caption()) && Enabled()) {
        Click();
        Message.Result = 1;
        return;
      }
      break;
    case CM_MOUSEENTER:
      if (ComponentState().Contains(csDesigning)) break;
      FHover = true;
      TCustomControl::WndProc(Message);
      if (OnMouseEnter) OnMouseEnter(this);
      // Only the Hot bitmap looks different under the mouse.
      if (TKvButtonBitmaps::HasImage(FBitmaps->Hot())) Invalidate();
      return;
    case CM_MOUSELEAVE:
      FHover = false;
      TCustomControl::WndProc(Message);
      if (OnMouseLeave) OnMouseLeave(this);
      if (TKvButtonBitmaps::HasImage(FBitmaps->Hot())) Invalidate();
      return;
    case CM_ENABLEDCHANGED:
    case CM_FONTCHANGED:
    case CM_TEXTCHANGED:
    case CM_SYSCOLORCHANGE:
      TCustomControl::WndProc(Message);
      Invalidate();
      return;
    default: break;
  }
  TCustomControl::WndProc(Message);
}
