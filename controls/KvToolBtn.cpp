/*
 * Implements a flat or raised tool button that draws itself, can stay down as one of a group, and
 * can open a drop-down menu. Mouse and keyboard input changes FState, FDown and FHover, and Paint
 * turns these into the face, the picture and the caption. Buttons of a group have no common
 * object: they keep in step by a message broadcast through their parent. A press that opens a menu
 * is parked in FPending and completed by MouseUp when the menu closes, since the menu can outlive
 * the call that opened it. FClickAllowed and FLastDropDown then keep that same press from clicking
 * the button or opening the menu again.
 */
#include "KvToolBtn.h"

#include "KvGrafx.h"
#include "KvButton.h"
#include "Menus.h"
#include "core/MonotonicClock.h"
#include "Messages.h"
#include "WinApi.h"
#include "zvscopeexit.h"

namespace {

// The 8 x 8 checkerboard of a held-down classic button: Second where x and y have equal parity.
void FillDownPattern(TCanvas* C, const TRect& R, TColor First, TColor Second) {
  // System colours such as clBtnFace are turned into RGB once, ahead of the loop. The parity test
  // uses the canvas coordinates rather than offsets within R, so the pattern does not shift when
  // the edge takes a pixel off the rectangle.
  TColor a = ColorToRGB(First), b = ColorToRGB(Second);
  for (Integer y = R.Top; y < R.Bottom; ++y)
    for (Integer x = R.Left; x < R.Right; ++x) C->SetPixels(x, y, ((x & 1) == (y & 1)) ? b : a);
}

}  // namespace

TKvToolButton::TKvToolButton(TComponent* AOwner) : TGraphicControl(AOwner) {
  FControlStyle = csCaptureMouse;
  SetWidth(25);
  SetHeight(25);
  // Must come after the two size calls: SetWidth and SetHeight clear this flag outside loading, as
  // they do for a size chosen by the user of the button.
  FUseSize = true;
  FColor = clBtnFace;
  FParentColor = false;
  FDragMode = dmManual;
  FImageLink = std::make_unique<TChangeLink>();
  FImageLink->OnChange = [this](TObject* s) { ImagesChanged(s); };
  FActionLink = std::make_unique<TKvToolButtonActionLink>(
      this, [this](TBasicAction* a, bool CheckDefaults) { ActionChange(a, CheckDefaults); });
}

// --- Action ----------------------------------------------------------------------------------

TKvToolButtonActionLink::TKvToolButtonActionLink(TKvToolButton* Client, TActionChange ActionChange)
    : TKvControlActionLink(Client, std::move(ActionChange)), FButton(Client) {}

// A property counts as linked as long as the button still shows the value of the action. Once the
// button has been given a different value by hand, the action no longer overwrites it.
bool TKvToolButtonActionLink::IsCheckedLinked(bool ActionChecked) const {
  return CustomAction() && ActionChecked == FButton->Down();
}

bool TKvToolButtonActionLink::IsImageIndexLinked(Integer ActionImageIndex) const {
  return CustomAction() && ActionImageIndex == FButton->ImageIndex();
}

void TKvToolButtonActionLink::CheckedChanged(bool Old, bool Value) {
  if (IsCheckedLinked(Old)) FButton->SetDown(Value);
}

void TKvToolButtonActionLink::ImageIndexChanged(Integer Old, Integer Value) {
  // The button is compared with the old value, because after a real change it would not match the
  // new one. Example: the action goes from image 3 to 5; a button showing 3 follows to 5, while
  // one set to 7 keeps it.
  if (IsImageIndexLinked(Old)) FButton->SetImageIndex(Value);
}

void TKvToolButton::SetAction(TBasicAction* Value) {
  if (Value == Action()) return;
  // While the form is loading, the link is told to respect values that the button already has, so
  // stored settings are not replaced by those of the action.
  FActionLink->Link(Value, Loading());
  Invalidate();
}

void TKvToolButton::ActionChange(TBasicAction* Sender, bool CheckDefaults) {
  KvControlActionChange(this, Sender, CheckDefaults);
  if (auto* a = dynamic_cast<TCustomAction*>(Sender)) {
    // With CheckDefaults set, a value is taken over only where the button still has its default,
    // that is not down and image index -1. SetDown applies its own rules as well, so a button
    // outside a group stays up even if the action is checked.
    if (!CheckDefaults || !FDown) SetDown(a->Checked());
    if (!CheckDefaults || FImageIndex == -1) SetImageIndex(a->ImageIndex());
  }
}

// The opposite direction of ActionChange: copies the state of the button into an action. Other
// targets go to the inherited method.
void TKvToolButton::AssignTo(TPersistent* Dest) const {
  if (auto* a = dynamic_cast<TCustomAction*>(Dest)) {
    KvControlAssignTo(this, a);
    a->SetChecked(FDown);
    a->SetImageIndex(FImageIndex);
    return;
  }
  TGraphicControl::AssignTo(Dest);
}

TKvToolButton::~TKvToolButton() {
  // The image list can live longer than the button and would otherwise keep a pointer to a
  // destroyed link. The close handler of an open menu captures this button, so it has to go for
  // the same reason.
  if (FImages) FImages->UnRegisterChanges(FImageLink.get());
  if (FDropDownMenu && FMenuShowing) FDropDownMenu->OnClose = nullptr;
}

#define KV_TB_SETTER(Name, Type, Field)       \
  void TKvToolButton::Set##Name(Type Value) { \
    if (Value == Field) return;               \
    Field = Value;                            \
    Invalidate();                             \
  }
KV_TB_SETTER(GradientColorStyle, TKvGradientColorStyle, FGradientColorStyle)
KV_TB_SETTER(SelectionColorStart, TColor, FSelStart)
KV_TB_SETTER(SelectionColorStop, TColor, FSelStop)
KV_TB_SETTER(SelectionFrameColor, TColor, FSelFrame)
KV_TB_SETTER(HotIndex, TImageIndex, FHotIndex)
KV_TB_SETTER(ImageIndex, TImageIndex, FImageIndex)
KV_TB_SETTER(DownIndex, TImageIndex, FDownIndex)
KV_TB_SETTER(DisabledIndex, TImageIndex, FDisabledIndex)
KV_TB_SETTER(Transparent, bool, FTransparent)
#undef KV_TB_SETTER

void TKvToolButton::SetFlat(bool Value) {
  if (Value == FFlat) return;
  // Assigned directly rather than by the macro above because the new look is painted at once with
  // Repaint instead of being queued.
  FFlat = Value;
  Repaint();
}

void TKvToolButton::SetVisualStyle(TKvVisualStyle Value) {
  // Cleared before the comparison, so that assigning the value the button already has still counts
  // as an explicit choice. SetShowCaption and SetLayout do the same with their flags.
  FUseVisualStyle = false;
  if (Value == FVisualStyle) return;
  FVisualStyle = Value;
  Invalidate();
}
void TKvToolButton::SetShowCaption(bool Value) {
  FUseShowCaption = false;
  if (Value == FShowCaption) return;
  FShowCaption = Value;
  Invalidate();
}
void TKvToolButton::SetLayout(TButtonLayout Value) {
  FUseLayout = false;
  if (Value == FLayout) return;
  FLayout = Value;
  // Called after the flag and the field are set, so that the toolbar settings are applied with the
  // new layout in place.
  ApplyToolbarSettings();
  Invalidate();
}

void TKvToolButton::SetWidth(Integer Value) {
  if (Value == Width()) return;
  TGraphicControl::SetWidth(Value);
  // A size read from the form does not count as set by hand, therefore the flag is kept during
  // loading.
  if (!Loading()) FUseSize = false;
  Invalidate();
}
void TKvToolButton::SetHeight(Integer Value) {
  if (Value == Height()) return;
  TGraphicControl::SetHeight(Value);
  if (!Loading()) FUseSize = false;
  Invalidate();
}

// While loading the stored size already holds the arrow part.
void TKvToolButton::SetToolStyle(TKvToolStyle Value) {
  if (Value == FToolStyle) return;
  FToolStyle = Value;
  FGroupIndex = 0;
  if (!Loading()) {
    bool keep = FUseSize;
    // Calls the inherited setter, since the one of this class would mark the width as chosen by
    // hand; the flag is also saved and put back around the call. Changing to tsDropDown and back
    // again gives the old width, as ArrowWidth is first added and then taken off.
    TGraphicControl::SetWidth(Width() + (Value == tsDropDown ? ArrowWidth : -ArrowWidth));
    FUseSize = keep;
  }
  Invalidate();
}

void TKvToolButton::SetGroupIndex(Integer Value) {
  if (Value == FGroupIndex) return;
  // A drop-down button cannot belong to a group, so its index is forced to 0 whatever was asked
  // for, and NotifyGroup then sends nothing.
  FGroupIndex = FToolStyle == tsDropDown ? 0 : Value;
  NotifyGroup();
}

void TKvToolButton::SetAllowAllUp(bool Value) {
  if (Value == FAllowAllUp) return;
  FAllowAllUp = Value;
  NotifyGroup();
}

void TKvToolButton::SetImages(TCustomImageList* Value) {
  // The old list is released first, even if the same one is assigned again; registration then
  // takes place anew. FreeNotification makes the list announce its end, which lets Notification
  // clear the pointer.
  if (FImages) FImages->UnRegisterChanges(FImageLink.get());
  FImages = Value;
  if (Value) {
    Value->RegisterChanges(FImageLink.get());
    Value->FreeNotification(this);
    FitImages();
  }
  Invalidate();
}

void TKvToolButton::FitImages() {
  if (!FImages) return;
  // Only grows the button and never shrinks it: a 25 x 25 button with 32 x 16 images becomes 32 x
  // 25. The inherited SetBounds is used so that this does not count as a size set by hand.
  TGraphicControl::SetBounds(Left(), Top(), std::max(Width(), FImages->Width()), std::max(Height(), FImages->Height()));
}

void TKvToolButton::ImagesChanged(TObject*) {
  FitImages();
  Invalidate();
}

void TKvToolButton::Notification(TComponent* AComponent, TOperation Operation) {
  TGraphicControl::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == FImages) FImages = nullptr;
  if (Operation == opRemove && AComponent == FDropDownMenu) {
    FDropDownMenu = nullptr;
    if (FMenuShowing) {  // freed while open: the press ends here
      FMenuShowing = false;
      FPending.reset();
      FState = tbsUp;
      Invalidate();
    }
  }
}

void TKvToolButton::SetDropDownMenu(TPopupMenu* Value) {
  if (Value == FDropDownMenu) return;
  if (FDropDownMenu && FMenuShowing) FDropDownMenu->OnClose = nullptr;
  FDropDownMenu = Value;
  if (Value) Value->FreeNotification(this);
}

void TKvToolButton::Loaded() {
  TGraphicControl::Loaded();
  ApplyToolbarSettings();
}

void TKvToolButton::Click() {
  // After a menu has closed, MouseUp and the keyboard can still arrive here; FClickAllowed stops
  // them from firing a click. Past that test, the action is executed directly only when the button
  // has no OnClick handler of its own.
  if (FToolStyle == tsDropDown && !FClickAllowed) return;
  if (!OnClick && Action()) {
    FActionLink->Execute();
    return;
  }
  TGraphicControl::Click();
}

// --- Groups ----------------------------------------------------------------------------------

void TKvToolButton::SetDown(bool Value) {
  if (FGroupIndex == 0) Value = false;
  if (Value == FDown) return;
  // Reached only when a down button is to be released, as equal values have already returned.
  // Without FAllowAllUp, one button of the group has to stay down, so the request is ignored. The
  // button comes up when another one of its group goes down, and that path, in WndProc, writes the
  // fields directly and skips this test.
  if (FDown && !FAllowAllUp) return;
  FDown = Value;
  if (Value) {
    // If the state is tbsDown, a mouse press is in progress and MouseUp repaints by itself after
    // this call.
    if (FState == tbsUp) Invalidate();
    FState = tbsStayDown;
    // FDown must be set before the broadcast, because the other buttons ask the sender whether it
    // is down before they come up.
    NotifyGroup();
  } else {
    FState = tbsUp;
    Repaint();
  }
}

void TKvToolButton::NotifyGroup() {
  if (FGroupIndex != 0 && Parent()) {
    // The message also reaches the sender, which recognises itself by the pointer in LParam and
    // ignores it.
    TMessage m{CM_BUTTONPRESSED, WPARAM(FGroupIndex), LPARAM(this), 0};
    Parent()->Broadcast(m);
  }
}

// --- Painting --------------------------------------------------------------------------------

TSize TKvToolButton::GetImageSize() const {
  return FImages ? TSize{FImages->Width(), FImages->Height()} : TSize{0, 0};
}

void TKvToolButton::Paint() {
  // Enabled is brought into FState here, at paint time. Disabling also cancels a press in
  // progress; on enabling, the state is rebuilt from FDown, so a group button that was down comes
  // back down.
  if (!Enabled()) {
    FState = tbsDisabled;
    FDragging = false;
  } else if (FState == tbsDisabled) {
    FState = FDown && FGroupIndex != 0 ? tbsStayDown : tbsUp;
  }
  TRect r = ClientRect();
  // Narrows r to the inside of the edge it has drawn, so that the fill and the pattern below leave
  // the edge standing.
  DrawToolFace(r);
  TCanvas* c = Canvas();
  if (!FTransparent) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(Color());
    c->FillRect(r);
  }
  if (FVisualStyle != vsGradient && FState == tbsStayDown && (!FFlat || !FHover)) {
    if (FTransparent)
      FillDownPattern(c, r, clBtnFace, clBtnHighlight);
    else
      FillDownPattern(c, r, Color(), LightenColor(Color(), 20));
  }
  if (FToolStyle == tsDropDown) DrawDropDownPart();
  TRect g, t;
  CalcLayout(g, t);
  DrawImage(g);
  DrawCaption(t);
}

void TKvToolButton::DrawToolFace(TRect& R) {
  TCanvas* c = Canvas();
  bool pressed = FState == tbsDown || FState == tbsStayDown;
  if (!FlatLook()) {
    R = DrawStyledEdge(c, R, pressed ? fsLowered : fsButtonUp);
    return;
  }
  // A dropped-down button is not among the pressed states. In flat look its face therefore depends
  // on FHover, which WndProc keeps set while the menu is open.
  bool active = pressed || (FHover && FState != tbsDisabled) || Designing();
  if (!active) return;
  if (FVisualStyle != vsGradient) {
    R = DrawStyledEdge(c, R, pressed ? fsStatus : fsPopup);
    return;
  }
  TColor f, s, e;
  if (FGradientColorStyle == gcsCustom) {
    f = FSelFrame;
    s = FSelStart;
    e = FSelStop;
  } else {
    GetSelectionGradientColors(FGradientColorStyle, f, s, e);
  }
  if (Designing()) {
    // In the designer, just the corners of the frame are drawn, so that the button can be seen
    // without looking selected, and the gradient is left out for a button that is up.
    R = TRect{R.Left + 1, R.Top + 1, R.Right - 1, R.Bottom - 1};
    R = DrawOutlineCorners(c, R, f, 4);
  } else {
    R = DrawOutlineBox(c, R, f);
  }
  TColor first, second;
  // A pressed button swaps the two gradient colours, which makes it look sunk compared with the
  // hover state.
  if (FState == tbsDown || FState == tbsDroppedDown) {
    first = e;
    second = s;
  } else if (FState == tbsStayDown) {
    if (FHover) {
      first = FDown ? e : s;
      second = FDown ? s : e;
    } else {
      first = DarkenColor(e, 40);
      second = s;
    }
  } else {
    if (Designing()) return;
    first = s;
    second = e;
  }
  DrawGradient(c, R, gdHorizontalEnd, first, second, 1);
}

void TKvToolButton::CalcLayout(TRect& GlyphRect, TRect& TextRect) {
  TRect a = ClientRect();
  if (FToolStyle == tsDropDown) a.Right -= ArrowWidth;
  a = TRect{a.Left + 2, a.Top + 2, a.Right - 2, a.Bottom - 2};
  TSize gs = GetImageSize();
  Integer gw = gs.cx, gh = gs.cy;
  TCanvas* c = Canvas();
  // The canvas has to carry the font of the button before the text is measured, otherwise the
  // rectangle would fit some other font.
  c->Font()->Assign(*Font());
  if (FShowCaption && !Caption().empty()) {
    TRect t = a;
    // Takes the room of the glyph off first, so that the caption wraps within what is left.
    // DT_CALCRECT then replaces t with the measured rectangle, of which only width and height are
    // used.
    switch (FLayout) {
      case blGlyphLeft: t.Left += gw; break;
      case blGlyphRight: t.Right -= gw; break;
      case blGlyphTop: t.Top += gh; break;
      case blGlyphBottom: t.Bottom -= gh; break;
    }
    c->DrawText(Caption(), t, DT_CALCRECT | DT_EXPANDTABS | DT_WORDBREAK | DT_VCENTER | DT_CENTER);
    Integer tw = t.Width(), th = t.Height(), aw = a.Width(), ah = a.Height();
    Integer gx = 0, gy = 0, cx = 0, cy = 0;
    switch (FLayout) {
      case blGlyphLeft:
        // Glyph, a gap of 4 and the text are centred as one block. Example: a 100 x 25 button with
        // a 16 x 16 glyph and 40 x 13 text has the inner area 2..98 by 2..23. The block is 60
        // wide, so gx = 2 + 36 / 2 = 20 and cx = 20 + 16 + 4 = 40, while gy = 4 and cy = 6. With
        // blGlyphRight the same sizes give cx = 20 and gx = 64.
        gx = a.Left + (aw - (gw + 4 + tw)) / 2;
        gy = a.Top + (ah - gh) / 2;
        cx = gx + gw + 4;
        cy = a.Top + (ah - th) / 2;
        break;
      case blGlyphRight:
        gx = a.Right - gw - (aw - (gw + 4 + tw)) / 2;
        gy = a.Top + (ah - gh) / 2;
        cx = gx - tw - 4;
        cy = a.Top + (ah - th) / 2;
        break;
      case blGlyphTop:
        gx = a.Left + (aw - gw) / 2;
        gy = a.Top + (ah - (gh + 4 + th)) / 2;
        cx = a.Left + (aw - tw) / 2;
        cy = gy + gh + 4;
        break;
      case blGlyphBottom:
        gx = a.Left + (aw - gw) / 2;
        gy = a.Bottom - gh - (ah - (gh + 4 + th)) / 2;
        cx = a.Left + (aw - tw) / 2;
        cy = gy - th - 4;
        break;
    }
    GlyphRect = TRect{gx, gy, gx + gw, gy + gh};
    TextRect = TRect{cx, cy, cx + tw, cy + th};
  } else {
    GlyphRect = CenteredBounds(a, gw, gh);
    TextRect = TRect{};
  }
  bool noHandler = !HasHandler();
  if (FState == tbsDown || FState == tbsStayDown || (FState == tbsDroppedDown && noHandler)) {
    // The classic styles move glyph and text by one pixel when pressed; the gradient style shows
    // the press by its colours alone.
    Integer dx = FVisualStyle == vsGradient ? 0 : 1, dy = dx;
    GlyphRect = TRect{GlyphRect.Left + dx, GlyphRect.Top + dy, GlyphRect.Right + dx, GlyphRect.Bottom + dy};
    TextRect = TRect{TextRect.Left + dx, TextRect.Top + dy, TextRect.Right + dx, TextRect.Bottom + dy};
  }
}

void TKvToolButton::DrawImage(const TRect& G) {
  // Without a normal image nothing is drawn, even if a hot, down or disabled index is set.
  if (!FImages || FImageIndex == -1) return;
  TCanvas* c = Canvas();
  bool downish = FState == tbsDown || FState == tbsStayDown || (FState == tbsDroppedDown && !HasHandler());
  auto draw = [&](Integer i, bool enabled) {
    if (i >= 0 && i < FImages->Count()) FImages->Draw(c, G.Left, G.Top, i, enabled);
  };
  // The down picture wins while the button is pressed. A separate disabled picture is drawn as it
  // is; without one, the normal picture goes to the image list with enabled false, and the list
  // makes the disabled look.
  if (downish && FDownIndex != -1) {
    draw(FDownIndex, true);
  } else if (FDisabledIndex != -1) {
    if (Enabled())
      draw(FHotIndex != -1 && FHover ? FHotIndex : FImageIndex, true);
    else
      draw(FDisabledIndex, true);
  } else {
    draw(FHotIndex != -1 && FHover && Enabled() ? FHotIndex : FImageIndex, Enabled());
  }
}

void TKvToolButton::DrawCaption(const TRect& T) {
  if (!FShowCaption) return;
  TCanvas* c = Canvas();
  c->Brush()->SetStyle(bsClear);
  c->Font()->Assign(*Font());
  if (FVisualStyle != vsGradient && FState == tbsDown) c->Font()->SetColor(clHighlightText);
  if (!Enabled()) c->Font()->SetColor(clBtnShadow);
  TRect r = T;
  // Wrapping and tab flags must match those in CalcLayout, or the lines would break differently
  // from the rectangle measured there. The clear brush keeps the text from painting a box over the
  // face.
  c->DrawText(Caption(), r, DT_CENTER | DT_VCENTER | DT_WORDBREAK | DT_EXPANDTABS);
  c->Brush()->SetStyle(bsSolid);
}

void TKvToolButton::DrawDropDownPart() {
  TCanvas* c = Canvas();
  Integer x = Width() - ArrowWidth;
  bool split = Split();
  TColor frame, start, stop;
  GetSelectionGradientColors(FGradientColorStyle, frame, start, stop);
  if (FState == tbsDroppedDown) {
    TRect p = ClientRect();
    if (split) p.Left = p.Right - (FVisualStyle == vsGradient ? 15 : ArrowWidth);
    if (FVisualStyle == vsGradient) {
      TRect in = DrawOutlineBox(c, p, frame);
      DrawGradient(c, in, gdHorizontalEnd, stop, start, 1);
    } else {
      DrawStyledEdge(c, p, fsStatus);
    }
  } else if (Enabled() && ((FlatLook() && FHover) || !FlatLook()) && split) {
    if (FVisualStyle != vsGradient && FState == tbsDown) ++x;
    c->Pen()->SetStyle(psSolid);
    c->Pen()->SetWidth(1);
    if (FVisualStyle == vsGradient) {
      c->Pen()->SetColor(frame);
      c->MoveTo(x - 1, 0);
      c->LineTo(x - 1, Height());
    } else {
      // A highlight line next to a shadow line looks like a groove. While the button is pressed
      // only the shadow line is drawn, moved one pixel along with the content.
      if (FState != tbsDown) {
        c->Pen()->SetColor(clBtnHighlight);
        c->MoveTo(x, 0);
        c->LineTo(x, Height());
      }
      c->Pen()->SetColor(clBtnShadow);
      c->MoveTo(x - 1, 0);
      c->LineTo(x - 1, Height());
    }
  }
  // The arrow points down and is centred 8 pixels from the right edge. For a 40 x 25 button the
  // tip is at (32, 14) and the other two corners are at (30, 12) and (34, 12).
  TPoint apex{Width() - 8, Height() / 2 + 2};
  if (FVisualStyle != vsGradient && (FState == tbsDown || FState == tbsDroppedDown)) apex = TPoint{apex.X + 1, apex.Y + 1};
  TColor col = Enabled() ? clWindowText : clBtnShadow;
  c->Pen()->SetColor(col);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(col);
  TPoint tri[3] = {apex, TPoint{apex.X - 2, apex.Y - 2}, TPoint{apex.X + 2, apex.Y - 2}};
  c->Polygon(tri, 3);
}

// --- Mouse -----------------------------------------------------------------------------------

// --- Drop-down menu --------------------------------------------------------------------------

void TKvToolButton::ShowDropDownMenu() {
  if (!FDropDownMenu) return;
  // Set before OnDropDown runs, so that if the handler frees the menu, Notification sees an open
  // menu and ends the press.
  FMenuShowing = true;
  const auto onFailure = ZVOnFailure([&] {
    FMenuShowing = false;
    FPending.reset();
    if (FDropDownMenu) FDropDownMenu->OnClose = nullptr;
  });
  if (OnDropDown) OnDropDown(FDropDownMenu);
  if (!FDropDownMenu) {  // the handler freed it
    FMenuShowing = false;
    return;
  }
  TPoint p = ClientToScreen(TPoint{0, Height()});
  // The popup does not report its width beforehand, so it is estimated from the longest caption in
  // the menu font plus a fixed 56.
  TBitmap measure;
  TFont f;
  GetMenuFont(f);
  measure.Canvas()->SetFont(f);
  Integer widest = 0;
  TMenuItem* items = FDropDownMenu->Items();
  for (Integer i = 0; i < items->Count(); ++i)
    widest = std::max(widest, measure.Canvas()->TextWidth(items->Items(i)->Caption()));
  Integer m = widest + 56;
  std::optional<TMonitor> mon = MonitorAtPoint(p);
  Integer limit = mon ? MonitorWorkArea(*mon).Right : Parent() ? WorkAreaWidthOfWindow(Parent()->Handle()) : p.X + m;
  // Aligns the menu with the right edge of the button when it would pass the work area. Example:
  // button 40 wide at x = 1800, estimate 156, limit 1920: 1956 is too far, so x becomes 1800 - 116
  // = 1684 and the menu ends at 1840, like the button. With neither a monitor nor a parent the
  // limit equals the estimate and nothing moves.
  if (limit < p.X + m) p.X -= m - Width();
  FDropDownMenu->SetPopupComponent(this);
  // The menu stays open after Popup returns; its closing finishes the press.
  FDropDownMenu->OnClose = [this](TObject*) { MenuClosed(); };
  FDropDownMenu->Popup(p.X, p.Y);
  // If no menu is active after Popup, there is nothing to wait for. MenuClosed ignores a second
  // call, so it does not matter if the close handler has already run.
  if (!MenuActive()) MenuClosed();
}

void TKvToolButton::MenuClosed() {
  if (!FMenuShowing) return;
  FMenuShowing = false;
  if (FDropDownMenu) FDropDownMenu->OnClose = nullptr;
  if (!FPending) {  // dropped down by its accelerator
    FState = tbsUp;
    Repaint();
    return;
  }
  FClickAllowed = false;
  FLastDropDown = GetTickCount64();
  // Copied and cleared before MouseUp, so that the release is delivered once even if something
  // called from there starts a new press.
  TPendingRelease r = *FPending;
  FPending.reset();
  MouseUp(r.Button, r.Shift, r.X, r.Y);
}

// --- Mouse -----------------------------------------------------------------------------------

void TKvToolButton::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseDown(Button, Shift, X, Y);
  if (FToolStyle == tsDropDown && FDropDownMenu && Shift == TShiftState(ssLeft) &&
      (X >= Width() - ArrowWidth || !Split())) {
    if (FDropDownMenu->Items()->Count() == 0) return;
    uint64_t now = GetTickCount64();
    // Clicking the button to close its open menu delivers that click here as a new press, which
    // would open the menu again. A press less than 100 ms after the close is taken for that one:
    // closed at 5000, a press at 5060 opens nothing, one at 5100 does. The time is then reset, so
    // the next press is free to open the menu.
    if (FLastDropDown != 0 && now < FLastDropDown + 100) {
      // This press is the one that closed the menu.
      FClickAllowed = true;
      FLastDropDown = 0;
      SetCaptureControl(nullptr);
    } else {
      FState = tbsDroppedDown;
      Repaint();
      FPending = TPendingRelease{Button, Shift, X, Y};
      ShowDropDownMenu();
      if (FMenuShowing) return;  // finished when the menu closes
      // Empty when MenuClosed has already passed the release to MouseUp, or when the menu was
      // freed and Notification ended the press. If it is still set, the OnDropDown handler took
      // the menu away without freeing it, and the press is finished below.
      if (!FPending) return;
      FPending.reset();
      FClickAllowed = false;
      FLastDropDown = GetTickCount64();
    }
    MouseUp(Button, Shift, X, Y);
    return;
  }
  if (Button != mbLeft || !Enabled()) return;
  if (FToolStyle == tsDropDown && !FClickAllowed) {
    // After a menu has closed with the cursor still over the button, this press only allows clicks
    // again and does not start one itself.
    FClickAllowed = true;
    return;
  }
  if (!FDown || FState == tbsStayDown) {
    if (!(FToolStyle == tsDropDown && FDown)) {
      FState = tbsDown;
      Invalidate();
    }
  }
  FDragging = true;
}

void TKvToolButton::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseMove(Shift, X, Y);
  if (FDragging) {
    bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight();
    // A button that is down keeps its look while the mouse is dragged; one that is up follows the
    // pointer in and out.
    TKvToolButtonState s = FDown ? tbsStayDown : inside ? tbsDown : tbsUp;
    if (s != FState) {
      FState = s;
      Invalidate();
    }
  } else if (!FHover) {
    SyncHover();
  }
}

void TKvToolButton::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TGraphicControl::MouseUp(Button, Shift, X, Y);
  if (FDragging) {
    FDragging = false;
    bool inside = X >= 0 && X < ClientWidth() && Y >= 0 && Y < ClientHeight();
    if (FGroupIndex == 0) {
      FState = tbsUp;
      FHover = false;
      if (inside) Repaint();
    } else if (inside) {
      bool was = FDown;
      SetDown(!FDown);
      // SetDown refused the change, which happens for the down button of a group that must keep
      // one down. Clearing inside suppresses the click as well.
      if (FDown == was) inside = false;  // a down button of a group: no click
      if (FDown) {
        FState = tbsStayDown;
        Repaint();
      }
    } else {
      if (FDown) FState = tbsStayDown;
      Repaint();
    }
    if (inside) Click();
    SyncHover();
  }
  if (FToolStyle == tsDropDown) {
    TPoint p;
    GetCursorPos(p);
    p = ScreenToClient(p);
    // Uses the real cursor position and not X and Y, which may be those of the original press,
    // replayed by MenuClosed. With the cursor elsewhere, the next press is a fresh one and may
    // click.
    if (!(p.X >= 0 && p.X < ClientWidth() && p.Y >= 0 && p.Y < ClientHeight())) FClickAllowed = true;
    FState = tbsUp;
    Repaint();
    SyncHover();
  }
}

void TKvToolButton::SyncHover() {
  if (!FlatLook() || !Enabled()) return;
  TPoint p;
  GetCursorPos(p);
  // Asks which control lies under the cursor, so a button covered by another control does not
  // count as hovered. The result is sent through the mouse messages, so that the events and the
  // repaint happen as for a real move.
  if (FindDragTarget(p, true) == this) {
    FHover = false;
    Perform(CM_MOUSEENTER, 0, 0);
  } else {
    FHover = true;
    Perform(CM_MOUSELEAVE, 0, 0);
  }
}

void TKvToolButton::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case CM_MOUSEENTER:
      if (Designing()) break;
      FHover = true;
      TGraphicControl::WndProc(Message);
      if (OnMouseEnter) OnMouseEnter(this);
      if (FlatLook()) Repaint();
      return;
    case CM_MOUSELEAVE:
      // The mouse leaves the button as it moves into the menu. Keeping the hover flag lets a flat
      // button hold its face until the menu closes.
      if (!FMenuShowing) FHover = false;
      TGraphicControl::WndProc(Message);
      if (OnMouseLeave) OnMouseLeave(this);
      if (FlatLook()) Repaint();
      return;
    case CM_TEXTCHANGED:
      TGraphicControl::WndProc(Message);
      ApplyToolbarSettings();
      Invalidate();
      return;
    case CM_BUTTONPRESSED: {
      auto* sender = reinterpret_cast<TKvToolButton*>(Message.LParam);
      if (Integer(Message.WParam) == FGroupIndex && sender != this && dynamic_cast<TKvToolButton*>(sender)) {
        if (sender->Down() && FDown) {
          // Written directly, because SetDown would refuse to release the down button when the
          // group does not allow all up.
          FDown = false;
          FState = tbsUp;
          Invalidate();
        }
        // Keeps the setting equal throughout the group. The field is assigned instead of calling
        // the setter, which would make each button broadcast in turn.
        FAllowAllUp = sender->AllowAllUp();
      }
      return;
    }
    case CM_DIALOGCHAR:
      if (IsAccel(Word(Message.WParam), Caption()) && Enabled() && Visible() && Parent() && Parent()->Showing()) {
        if (FToolStyle == tsDropDown && !Split()) {
          // Opens the menu without filling FPending, which is how MenuClosed knows that there is
          // no mouse release to deliver.
          FState = tbsDroppedDown;
          Repaint();
          ShowDropDownMenu();
        } else {
          Click();
        }
        // A nonzero result marks the accelerator as used, so the search for a matching control
        // ends here.
        Message.Result = 1;
        return;
      }
      break;
    default: break;
  }
  TGraphicControl::WndProc(Message);
}
