// The page control, track bar, up-down control, memo, group box, bitmap button and link label.
#include "FormControls.h"

#include <algorithm>
#include <cstdlib>

#include "Canvas.h"
#include "CompilerWarnings.h"
#include "FrameControls.h"
#include "Graphics.h"
#include "StrUtils.h"
#include "WinApi.h"

namespace {
// Sets every pen property the line depends on, so callers need not care what an earlier drawing
// step left behind. As with GDI lines, the end point itself is not drawn.
void FormCtlLine(TCanvas* c, TColor Color, Integer X1, Integer Y1, Integer X2, Integer Y2) {
  c->Pen()->SetStyle(psSolid);
  c->Pen()->SetWidth(1);
  c->Pen()->SetColor(Color);
  c->MoveTo(X1, Y1);
  c->LineTo(X2, Y2);
}

// FillRect paints with the brush, which stays solid and in this colour afterwards; several Paint
// methods rely on that for the FrameRect that follows.
void FormCtlFill(TCanvas* c, const TRect& R, TColor Color) {
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Color);
  c->FillRect(R);
}

// A raised 3-D frame (highlight top-left, shadows bottom-right).
void FormCtlRaised(TCanvas* c, const TRect& r) {
  // The shadow lines come last and overwrite the corner pixels they share with the highlight. The
  // last line runs to r.Left - 1 because its end pixel is left out, so the pixel at r.Left is
  // still painted.
  FormCtlLine(c, clBtnHighlight, r.Left, r.Bottom - 1, r.Left, r.Top);
  FormCtlLine(c, clBtnHighlight, r.Left, r.Top, r.Right - 1, r.Top);
  FormCtlLine(c, cl3DDkShadow, r.Right - 1, r.Top, r.Right - 1, r.Bottom - 1);
  FormCtlLine(c, cl3DDkShadow, r.Right - 1, r.Bottom - 1, r.Left - 1, r.Bottom - 1);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// TTabSheet

TTabSheet::TTabSheet(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = csAcceptsControls | csParentBackground;
  FParentColor = false;
  FColor = clBtnFace;
  // A sheet starts hidden; TPageControl::SetActivePage is what shows it.
  FVisible = false;
}

// Leaving the page control here keeps its page list from holding a pointer to a destroyed sheet.
TTabSheet::~TTabSheet() { SetPageControl(nullptr); }

// Moves the sheet between page controls, or detaches it with nullptr. FPageControl must be set
// before InsertPage runs, because SetActivePage refuses a page whose FPageControl is not the
// control itself, and a first page would then never become active.
void TTabSheet::SetPageControl(TPageControl* Value) {
  if (Value == FPageControl) return;
  if (FPageControl) FPageControl->RemovePage(this);
  FPageControl = Value;
  if (Value) Value->InsertPage(this);
}

// Hiding the tab of the active page leaves the page control without an active page, through
// PagesChanged; no neighbour is chosen in its place. Showing a tab again does not activate its
// page either.
void TTabSheet::SetTabVisible(bool Value) {
  if (Value == FTabVisible) return;
  FTabVisible = Value;
  if (FPageControl) FPageControl->PagesChanged();
}

// Position among all the pages, hidden tabs included, or -1 without a page control. TabIndex
// counts visible tabs instead: with pages A, B and C where B's tab is hidden, C has PageIndex 2
// and TabIndex 1.
Integer TTabSheet::PageIndex() const {
  if (!FPageControl) return -1;
  for (Integer i = 0; i < FPageControl->PageCount(); ++i)
    if (FPageControl->Pages(i) == this) return i;
  return -1;
}

// This numbering must match the counter in TPageControl::Paint, since FHotTab is compared with it
// there.
Integer TTabSheet::TabIndex() const {
  if (!FPageControl || !FTabVisible) return -1;
  Integer n = 0;
  for (Integer i = 0; i < FPageControl->PageCount(); ++i) {
    if (FPageControl->Pages(i) == this) return n;
    if (FPageControl->Pages(i)->TabVisible()) ++n;
  }
  return -1;
}

void TTabSheet::Paint() { FormCtlFill(Canvas(), ClientRect(), FColor); }

// ---------------------------------------------------------------------------------------------
// TPageControl

TPageControl::TPageControl(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = csAcceptsControls | csDoubleClicks | csOpaque;
  FWidth = 289;
  FHeight = 193;
  FTabStop = true;
  FParentColor = false;
  FColor = clBtnFace;
}

// Pages may outlive the control. Clearing their back pointer stops their destructors from calling
// RemovePage on an object that is gone.
TPageControl::~TPageControl() {
  for (TTabSheet* p : FPages) p->FPageControl = nullptr;
}

// Pages are kept in order of insertion. The page is hidden before the activation test, as the
// other order would hide the page SetActivePage has just shown. A page with a hidden tab is added
// but cannot become the active one.
void TPageControl::InsertPage(TTabSheet* Page) {
  FPages.push_back(Page);
  Page->SetParent(this);
  Page->SetVisible(false);
  if (!FActivePage && Page->TabVisible()) SetActivePage(Page);
  PagesChanged();
}

// Removing the active page leaves none active and fires neither OnChanging nor OnChange. A page
// that is not in the list is ignored.
void TPageControl::RemovePage(TTabSheet* Page) {
  auto it = std::find(FPages.begin(), FPages.end(), Page);
  if (it == FPages.end()) return;
  const bool wasActive = Page == FActivePage;
  FPages.erase(it);
  if (wasActive) {
    FActivePage = nullptr;
    Page->SetVisible(false);
  }
  PagesChanged();
}

// Brings the control back in step after pages or tab visibility change. The hot tab is reset
// because its index counts visible tabs and may now mean another one.
void TPageControl::PagesChanged() {
  // The active page loses its place when its tab goes.
  if (FActivePage && !FActivePage->TabVisible()) {
    FActivePage->SetVisible(false);
    FActivePage = nullptr;
  }
  FHotTab = -1;
  Realign();
  Invalidate();
}

// Switches pages without any event; SelectPage is the route that asks and reports. A page of
// another control, or one whose tab is hidden, counts as nullptr, which leaves no page showing.
void TPageControl::SetActivePage(TTabSheet* Value) {
  if (Value && (Value->FPageControl != this || !Value->TabVisible())) Value = nullptr;
  if (Value == FActivePage) return;
  TTabSheet* old = FActivePage;
  FActivePage = Value;
  if (Value) {
    // The new page gets its size and is shown in front before the old one is hidden, so the body
    // is not left empty in between.
    TRect r = GetClientRect();
    Value->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    Value->SetVisible(true);
    Value->BringToFront();
  }
  if (old) old->SetVisible(false);
  Invalidate();
}

Integer TPageControl::ActivePageIndex() const { return FActivePage ? FActivePage->PageIndex() : -1; }

// An index outside the list deactivates the current page rather than being clamped.
void TPageControl::SetActivePageIndex(Integer Value) {
  SetActivePage(Value >= 0 && Value < PageCount() ? FPages[size_t(Value)] : nullptr);
}

void TPageControl::SetHotTrack(bool Value) {
  FHotTrack = Value;
  if (!Value) SetHotTab(-1);
}

void TPageControl::SetHotTab(Integer Value) {
  if (Value == FHotTab) return;
  FHotTab = Value;
  Invalidate();
}

// The area for pages: below the tabs and 4 pixels inside the frame. For a control of 289 x 193
// with a tab height of 20 it is 4, 24, 285, 189. The max calls keep width and height from going
// negative in a tiny control. Code that needs the whole control must call
// TCustomControl::GetClientRect, as Paint does.
TRect TPageControl::GetClientRect() const {
  TRect r = TCustomControl::GetClientRect();
  return TRect{r.Left + 4, r.Top + FTabHeight + 4, std::max(r.Left + 4, r.Right - 4),
               std::max(r.Top + FTabHeight + 4, r.Bottom - 4)};
}

// Tabs have no stored positions; each call adds up the widths of the visible tabs before Page.
// Captions 40 and 30 pixels wide give tabs at 2 to 54 and 54 to 96. The result is empty for
// nullptr, a foreign page or a hidden tab.
TRect TPageControl::TabRect(TTabSheet* Page) {
  if (!Page || Page->FPageControl != this || !Page->TabVisible()) return TRect{};
  TCanvas* c = Canvas();
  // Text is measured with the canvas's font, so the control's own font has to be put there first.
  c->Font()->Assign(*Font());
  Integer x = 2;
  for (TTabSheet* p : FPages) {
    if (!p->TabVisible()) continue;
    const Integer w = c->TextWidth(p->Caption()) + 12;
    if (p == Page) return TRect{x, 2, x + w, 2 + FTabHeight};
    x += w;
  }
  return TRect{};
}

// Right and bottom edges are exclusive, so neighbouring tabs never claim the same pixel. Hidden
// tabs have an empty rectangle and are passed over.
TTabSheet* TPageControl::PageAt(Integer X, Integer Y) {
  for (TTabSheet* p : FPages) {
    TRect r = TabRect(p);
    if (r.Width() > 0 && X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom) return p;
  }
  return nullptr;
}

// Searches at most one full round, so when no other tab is visible the last step comes back to
// Current itself. Without a Current page, the forward search begins at the first page and the
// backward one at the last.
TTabSheet* TPageControl::FindNextPage(TTabSheet* Current, bool GoForward) {
  const Integer n = PageCount();
  if (n == 0) return nullptr;
  Integer start = Current ? Current->PageIndex() : (GoForward ? -1 : 0);
  for (Integer k = 1; k <= n; ++k) {
    // The remainder can be negative in C++, hence the added n. Going back from page 0 of 3: -1 % 3
    // is -1, plus 3 is 2, the last page.
    Integer i = ((start + (GoForward ? k : -k)) % n + n) % n;
    if (FPages[size_t(i)]->TabVisible()) return FPages[size_t(i)];
  }
  return nullptr;
}

// The path for user actions: OnChanging may veto, and OnChange follows only after a real switch.
// It accepts nullptr, so the result of FindNextPage can be passed straight in.
bool TPageControl::SelectPage(TTabSheet* Page) {
  if (!Page || Page == FActivePage || Page->FPageControl != this || !Page->TabVisible()) return false;
  bool allow = true;
  if (OnChanging) OnChanging(this, allow);
  if (!allow) return false;
  SetActivePage(Page);
  if (OnChange) OnChange(this);
  return true;
}

void TPageControl::AlignControls(TControl* AControl, TRect& Rect) {
  TRect r = GetClientRect();
  // Hidden pages are sized too, so their contents are already laid out when they are activated.
  for (TTabSheet* p : FPages) p->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  TCustomControl::AlignControls(AControl, Rect);
}

void TPageControl::Paint() {
  TCanvas* c = Canvas();
  TRect all = TCustomControl::GetClientRect();
  FormCtlFill(c, all, FColor);
  // The tabs reach one row into the body's top edge, since TabRect ends at 2 + FTabHeight and the
  // body starts at FTabHeight + 1.
  TRect body{0, FTabHeight + 1, all.Right, all.Bottom};
  FormCtlRaised(c, body);
  c->Font()->Assign(*Font());
  Integer tab = 0;
  for (TTabSheet* p : FPages) {
    if (!p->TabVisible()) continue;
    TRect r = TabRect(p);
    const bool active = p == FActivePage;
    // The active tab is drawn larger, and its extra row at the bottom wipes out the body's
    // highlight line, so that tab and page look joined. Only the drawing grows; PageAt still tests
    // the plain rectangle.
    if (active) r = TRect{r.Left - 2, r.Top - 2, r.Right + 2, r.Bottom + 1};
    FormCtlFill(c, r, FColor);
    FormCtlLine(c, clBtnHighlight, r.Left, r.Bottom, r.Left, r.Top);
    FormCtlLine(c, clBtnHighlight, r.Left, r.Top, r.Right - 1, r.Top);
    FormCtlLine(c, cl3DDkShadow, r.Right - 1, r.Top, r.Right - 1, r.Bottom);
    c->Brush()->SetStyle(bsClear);
    c->Font()->SetColor(!FEnabled ? clGrayText : (FHotTrack && tab == FHotTab ? clHotLight : clBtnText));
    const TSize ext = c->TextExtent(p->Caption());
    c->TextOut(r.Left + (r.Width() - ext.cx) / 2, r.Top + (r.Height() - ext.cy) / 2, p->Caption());
    if (active && Focused()) {
      c->Brush()->SetStyle(bsSolid);
      c->DrawFocusRect(TRect{r.Left + 3, r.Top + 3, r.Right - 3, r.Bottom - 2});
    }
    // Counts visible tabs only, as the hidden ones were skipped above.
    ++tab;
  }
}

void TPageControl::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft)
    if (TTabSheet* p = PageAt(X, Y)) {
      // The focus is taken before the page changes, so a focused control on the old page loses it
      // while that page is still showing.
      if (CanFocus()) SetFocus();
      SelectPage(p);
    }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TPageControl::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  if (FHotTrack) {
    TTabSheet* p = PageAt(X, Y);
    SetHotTab(p ? p->TabIndex() : -1);
  }
  TCustomControl::MouseMove(Shift, X, Y);
}

// Ctrl+Tab goes forward and Ctrl+Shift+Tab back. The key is consumed even if there is no page to
// go to or OnChanging refuses.
void TPageControl::KeyDown(Word& Key, TShiftState Shift) {
  if (Key == VK_TAB && Shift.Contains(ssCtrl)) {
    SelectPage(FindNextPage(FActivePage, !Shift.Contains(ssShift)));
    Key = 0;
    return;
  }
  TCustomControl::KeyDown(Key, Shift);
}

void TPageControl::WndProc(TMessage& Message) {
  // No mouse move arrives once the pointer has left, so the hot tab would stay lit without this.
  if (Message.Msg == CM_MOUSELEAVE) SetHotTab(-1);
  if (Message.Msg == WM_GETDLGCODE) {
    Message.Result = DLGC_WANTARROWS;
    return;
  }
  TCustomControl::WndProc(Message);
}

// ---------------------------------------------------------------------------------------------
// TTrackBar

TTrackBar::TTrackBar(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 150;
  FHeight = 45;
  FTabStop = true;
  FParentColor = false;
  FColor = clBtnFace;
}

// An upper limit below the lower one is raised to it, which keeps FMin <= FMax as std::clamp in
// SetPosition demands. The explicit Invalidate is needed because SetPosition returns early when
// the position still fits, although the thumb and ticks have moved.
void TTrackBar::SetRange(Integer AMin, Integer AMax) {
  if (AMax < AMin) AMax = AMin;
  FMin = AMin;
  FMax = AMax;
  Invalidate();
  SetPosition(FPosition);
}

// A limit that passes the other one pushes it along: with 0 to 10, SetMin(20) gives 20 to 20.
void TTrackBar::SetMin(Integer Value) { SetRange(Value, std::max(Value, FMax)); }
void TTrackBar::SetMax(Integer Value) { SetRange(std::min(Value, FMin), Value); }

// Calls from code and user input both end here, so OnChange fires for either, but only when the
// clamped value differs from the current one.
void TTrackBar::SetPosition(Integer Value) {
  Value = std::clamp(Value, FMin, FMax);
  if (Value == FPosition) return;
  FPosition = Value;
  Invalidate();
  if (OnChange) OnChange(this);
}

void TTrackBar::SetFrequency(Integer Value) {
  FFrequency = Value;
  Invalidate();
}

void TTrackBar::SetThumbLength(Integer Value) {
  FThumbLength = std::max(1, Value);
  Invalidate();
}

void TTrackBar::SetOrientation(TOrientation Value) {
  FOrientation = Value;
  Invalidate();
}

void TTrackBar::SetTickStyle(TTickStyle Value) {
  FTickStyle = Value;
  Invalidate();
}

// Both ends always get a tick, even when the frequency does not divide the range: 0 to 10 with
// frequency 3 gives 0, 3, 6, 9 and 10. A frequency of zero or less leaves just the ends, and a
// range of one value gives a single tick.
std::vector<Integer> TTrackBar::TickValues() const {
  std::vector<Integer> v;
  if (FTickStyle != tsAuto) return v;
  v.push_back(FMin);
  if (FFrequency > 0)
    for (Int64 t = Int64(FMin) + FFrequency; t < FMax; t += FFrequency) v.push_back(Integer(t));
  if (FMax != FMin) v.push_back(FMax);
  return v;
}

// The channel keeps half a thumb width free at each end.
Integer TTrackBar::ChannelStart() const { return 13; }

// Never below 1, because PixelToValue divides by it. A horizontal bar 150 wide has a channel of
// 150 - 26 = 124 pixels.
Integer TTrackBar::ChannelLength() const {
  const Integer len = (FOrientation == orHorizontal ? FWidth : FHeight) - 2 * ChannelStart();
  return std::max(1, len);
}

// The empty range is handled first to avoid dividing by zero, and the product is formed in 64
// bits. With a channel of 124 and a range of 0 to 10, value 5 lies at 13 + 124 * 5 / 10 = 75.
Integer TTrackBar::ValueToPixel(Integer Value) const {
  if (FMax == FMin) return ChannelStart();
  return ChannelStart() + Integer(Int64(ChannelLength()) * (Int64(Value) - FMin) / (Int64(FMax) - FMin));
}

// Inverse of ValueToPixel, rounding to the nearest value by adding half the channel before the
// division. In the same bar, pixel 82 gives (69 * 10 + 62) / 124 = 6 and pixel 81 still gives 5.
// Pixels beyond the channel count as its ends, so a drag outside the control stops at the limits.
Integer TTrackBar::PixelToValue(Integer Pixel) const {
  const Int64 span = Int64(FMax) - FMin;
  const Int64 off = std::clamp<Int64>(Pixel - ChannelStart(), 0, ChannelLength());
  return Integer(FMin + (off * span + ChannelLength() / 2) / ChannelLength());
}

void TTrackBar::Paint() {
  TCanvas* c = Canvas();
  FormCtlFill(c, ClientRect(), FColor);
  const bool horz = FOrientation == orHorizontal;
  const Integer across = 8 + FThumbLength / 2;  // the channel's centre line
  const Integer a = ChannelStart(), b = ChannelStart() + ChannelLength();
  TRect ch = horz ? TRect{a - 2, across - 2, b + 2, across + 2} : TRect{across - 2, a - 2, across + 2, b + 2};
  c->Brush()->SetColor(clBtnShadow);
  c->FrameRect(ch);
  for (Integer t : TickValues()) {
    const Integer p = ValueToPixel(t);
    // Ticks start 2 pixels past the end of the thumb, so the thumb never covers them.
    const Integer e = 8 + FThumbLength + 2;
    if (horz) FormCtlLine(c, clBtnText, p, e, p, e + 3);
    else FormCtlLine(c, clBtnText, e, p, e + 3, p);
  }
  const Integer p = ValueToPixel(FPosition);
  // The thumb is 11 pixels wide with p in the middle, from p - 5 to p + 5; the right edge is
  // exclusive. It is drawn after the channel so that it lies on top.
  TRect th = horz ? TRect{p - 5, 8, p + 6, 8 + FThumbLength} : TRect{8, p - 5, 8 + FThumbLength, p + 6};
  FormCtlFill(c, th, FEnabled ? clBtnFace : clBtnShadow);
  FormCtlRaised(c, th);
  if (Focused()) {
    c->Brush()->SetStyle(bsSolid);
    c->DrawFocusRect(ClientRect());
  }
}

// A press anywhere moves the thumb there at once and begins a drag.
void TTrackBar::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft) {
    if (CanFocus() && !Focused()) SetFocus();
    FDragging = true;
    SetPosition(PixelToValue(FOrientation == orHorizontal ? X : Y));
  }
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TTrackBar::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  // The drag ends at the first move without the left button, so a release that this control never
  // saw cannot leave it dragging.
  if (FDragging && Shift.Contains(ssLeft)) SetPosition(PixelToValue(FOrientation == orHorizontal ? X : Y));
  else FDragging = false;
  TCustomControl::MouseMove(Shift, X, Y);
}

// Overshooting steps are clamped by SetPosition. Handled keys are set to 0 so that nobody else
// acts on them; the others go to the base class and return before that.
void TTrackBar::KeyDown(Word& Key, TShiftState Shift) {
  switch (Key) {
    case VK_LEFT:
    case VK_UP: SetPosition(FPosition - FLineSize); break;
    case VK_RIGHT:
    case VK_DOWN: SetPosition(FPosition + FLineSize); break;
    case VK_PRIOR: SetPosition(FPosition - FPageSize); break;
    case VK_NEXT: SetPosition(FPosition + FPageSize); break;
    case VK_HOME: SetPosition(FMin); break;
    case VK_END: SetPosition(FMax); break;
    default: TCustomControl::KeyDown(Key, Shift); return;
  }
  Key = 0;
}

// ---------------------------------------------------------------------------------------------
// TUpDown

TUpDown::TUpDown(TComponent* AOwner) : TCustomControl(AOwner) {
  FWidth = 17;
  FHeight = 21;
  FParentColor = false;
  FColor = clBtnFace;
}

// The associated edit's WindowProc holds a lambda that captures this object, so it has to be put
// back before the object goes.
TUpDown::~TUpDown() { SetAssociate(nullptr); }

// The position moves, and the edit is rewritten, only when it is below the new minimum; SetMax
// does the same for the upper side.
void TUpDown::SetMin(Integer Value) {
  FMin = Value;
  if (FPosition < FMin) SetPosition(FMin);
}

void TUpDown::SetMax(Integer Value) {
  FMax = Value;
  if (FPosition > FMax) SetPosition(FMax);
}

void TUpDown::SetThousands(bool Value) {
  FThousands = Value;
  WriteAssociate();
}

// Takes over what the user typed. All commas are dropped, so "1,250" reads as 1250; text that is
// empty or not wholly a number, such as "12a", leaves the position alone. A value out of range is
// clamped in FPosition, but the edit's text stays as typed until the next WriteAssociate.
void TUpDown::ReadAssociate() {
  if (!FAssociate) return;
  std::string t = FAssociate->Text();
  t.erase(std::remove(t.begin(), t.end(), ','), t.end());
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (t.empty() || !end || *end) return;
  // The limits may be given in either order, so they are sorted before clamping.
  FPosition = Integer(std::clamp<long>(v, std::min(FMin, FMax), std::max(FMin, FMax)));
}

void TUpDown::WriteAssociate() {
  if (!FAssociate) return;
  std::string s = std::to_string(FPosition);
  if (FThousands) {
    // The minus sign is no digit and must not be followed by a comma: "-123456" becomes
    // "-123,456", not "-,123,456".
    const size_t digits0 = s[0] == '-' ? 1 : 0;
    ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
    for (Integer i = Integer(s.size()) - 3; i > Integer(digits0); i -= 3) s.insert(size_t(i), ",");
    ZV_GCC_WARNING_ON
  }
  // Text that already matches is not set again, which spares the edit a needless change message.
  if (FAssociate->Text() != s) FAssociate->SetText(s);
}

// Not const, because typed text has to be read into FPosition first.
Integer TUpDown::Position() {
  ReadAssociate();
  return FPosition;
}

// Writes the edit even when the position stays the same, so text that is out of range or
// unreadable is replaced by the real value.
void TUpDown::SetPosition(Integer Value) {
  FPosition = std::clamp(Value, std::min(FMin, FMax), std::max(FMin, FMax));
  WriteAssociate();
  Invalidate();
}

// Starts from the typed value. OnChanging is told before the change but cannot stop it; OnClick
// follows when the position and the edit are up to date.
void TUpDown::Step(TUDBtnType Button) {
  ReadAssociate();
  // The sum is formed in 64 bits, so a step near the Integer limits is still compared correctly.
  Int64 v = Int64(FPosition) + (Button == btNext ? FIncrement : -FIncrement);
  const Integer lo = std::min(FMin, FMax), hi = std::max(FMin, FMax);
  // Wrapping goes to the opposite limit and drops the remainder: in 0 to 100, a step of 5 up from
  // 98 gives 0 with FWrap and 100 without.
  if (v > hi) v = FWrap ? lo : hi;
  if (v < lo) v = FWrap ? hi : lo;
  if (OnChanging) OnChanging(this);
  SetPosition(Integer(v));
  if (OnClick) OnClick(this, Button);
}

// Sharing the edit's parent makes its coordinates usable as they are. Without an edit or a parent
// nothing happens.
void TUpDown::PlaceBesideAssociate() {
  if (!FAssociate || !FAssociate->Parent()) return;
  SetParent(FAssociate->Parent());
  SetBounds(FAssociate->Left() + FAssociate->Width(), FAssociate->Top(), FWidth, FAssociate->Height());
}

// The up and down arrows step the value and never reach the edit; every other message goes on to
// the procedure saved in SetAssociate.
void TUpDown::AssociateWndProc(TMessage& Message) {
  if (Message.Msg == WM_KEYDOWN && (Message.WParam == VK_UP || Message.WParam == VK_DOWN)) {
    Step(Message.WParam == VK_UP ? btNext : btPrev);
    return;
  }
  FAssociateWndProc(Message);
}

// Links the control to an edit by replacing its window procedure, undoing the previous link first.
// The old procedure must be saved before it is replaced, or AssociateWndProc would have nothing to
// pass messages to. Linking overwrites the edit's text with the current position.
void TUpDown::SetAssociate(TEdit* Value) {
  if (Value == FAssociate) return;
  if (FAssociate) {
    FAssociate->WindowProc = FAssociateWndProc;
    FAssociate->RemoveFreeNotification(this);
  }
  FAssociate = Value;
  if (!Value) return;
  // Asks to be told when the edit is destroyed, so that Notification can drop the pointer.
  Value->FreeNotification(this);
  FAssociateWndProc = Value->WindowProc;
  Value->WindowProc = [this](TMessage& m) { AssociateWndProc(m); };
  PlaceBesideAssociate();
  WriteAssociate();
}

void TUpDown::Notification(TComponent* AComponent, TOperation Operation) {
  TCustomControl::Notification(AComponent, Operation);
  // The edit is going away, so its WindowProc is not restored; only the pointer is cleared, and
  // later calls treat the control as unlinked.
  if (Operation == opRemove && AComponent == FAssociate) FAssociate = nullptr;
}

void TUpDown::Paint() {
  TCanvas* c = Canvas();
  // MouseDown splits the control at the same FHeight / 2, so the drawn halves and the clickable
  // ones agree.
  const Integer h = FHeight / 2;
  DrawButtonFace(c, TRect{0, 0, FWidth, h}, false);
  DrawButtonFace(c, TRect{0, h, FWidth, FHeight}, false);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(FEnabled ? clBtnText : clGrayText);
  c->Pen()->SetColor(FEnabled ? clBtnText : clGrayText);
  const Integer cx = FWidth / 2;
  // The arrows are centred in their halves. At 17 x 21, h is 10 and cx is 8, so the upper one has
  // its base from 5 to 11 on row 6 and its tip on row 3.
  const TPoint up[3] = {{cx - 3, h / 2 + 1}, {cx + 3, h / 2 + 1}, {cx, h / 2 - 2}};
  const TPoint down[3] = {{cx - 3, h + h / 2 - 1}, {cx + 3, h + h / 2 - 1}, {cx, h + h / 2 + 2}};
  c->Polygon(up, 3);
  c->Polygon(down, 3);
}

void TUpDown::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && FEnabled) Step(Y < FHeight / 2 ? btNext : btPrev);
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

// ---------------------------------------------------------------------------------------------
// TMemo

TMemo::TMemo(TComponent* AOwner) : TCustomControl(AOwner), FLines(std::make_unique<TStringList>()) {
  FWidth = 185;
  FHeight = 89;
  FTabStop = true;
  FParentColor = false;
  FColor = clWindow;
  // Any change to the lines, also one made directly by a caller, runs LinesChanged, unless
  // FEditing says the memo is in the middle of its own edit.
  FLines->OnChange = [this](TObject*) { LinesChanged(); };
}

// Unhooked first, so that tearing down the list cannot call back into a memo that is partly
// destroyed.
TMemo::~TMemo() { FLines->OnChange = nullptr; }

// Puts CR LF between lines and none after the last, so a memo with no lines and one with a single
// empty line both give an empty text.
std::string TMemo::GetText() const {
  std::string s;
  for (Integer i = 0; i < FLines->Count(); ++i) {
    if (i) s += "\r\n";
    s += FLines->Strings(i);
  }
  return s;
}

// Accepts CR LF, lone LF and lone CR as line breaks. A break at the very end adds no empty line:
// "a\r\nb\n" gives the lines a and b. Value may be FText itself, which LinesChanged rewrites at
// the end; by then everything has been copied to v.
void TMemo::SetTextValue(const std::string& Value) {
  std::string v;
  v.reserve(Value.size());
  for (size_t i = 0; i < Value.size(); ++i)
    if (Value[i] != '\r') v += Value[i];
    else if (i + 1 >= Value.size() || Value[i + 1] != '\n') v += '\n';
  // Keeps the list's own notifications quiet while it is rebuilt, so OnChange fires once for the
  // whole text and not for each line.
  FEditing = true;
  FLines->Clear();
  size_t start = 0;
  if (!v.empty())
    for (;;) {
      size_t nl = v.find('\n', start);
      FLines->Add(v.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
      if (nl == std::string::npos) break;
      start = nl + 1;
      if (start >= v.size()) break;
    }
  FEditing = false;
  FCaret = TPoint{0, 0};
  LinesChanged();
}

void TMemo::SetWordWrap(bool Value) {
  FWordWrap = Value;
  Invalidate();
}

// X counts UTF-16 units, not the bytes of the stored UTF-8. Y is clamped first because the limit
// for X depends on the line. An empty memo holds the caret at 0, 0.
void TMemo::SetCaretPos(TPoint Value) {
  const Integer n = FLines->Count();
  Value.Y = std::clamp(Value.Y, 0, std::max(0, n - 1));
  const Integer len = n ? Integer(Utf8ToUtf16(FLines->Strings(Value.Y)).size()) : 0;
  Value.X = std::clamp(Value.X, 0, len);
  FCaret = Value;
  Invalidate();
}

void TMemo::LinesChanged() {
  if (FEditing) return;
  // The Text of the control follows the lines, without a change message of its own.
  FText = GetText();
  // Lines may have been removed or shortened, so the caret is clamped again before OnChange
  // handlers can see it.
  SetCaretPos(FCaret);
  Change();
}

void TMemo::Change() {
  Invalidate();
  if (OnChange) OnChange(this);
}

// Handles two cases: exactly one line feed splits the line at the caret, anything else goes into
// the line as it is. With the caret at 2 in "abcd", a line feed leaves "ab" and "cd" with the
// caret at the start of the second.
void TMemo::InsertText(const std::u16string& Text) {
  if (FReadOnly) return;
  // An empty memo has no line to edit, so one is added first, silently.
  if (FLines->Count() == 0) {
    FEditing = true;
    FLines->Add("");
    FEditing = false;
  }
  std::u16string line = Utf8ToUtf16(FLines->Strings(FCaret.Y));
  const size_t at = size_t(std::min<Integer>(FCaret.X, Integer(line.size())));
  FEditing = true;
  if (Text == u"\n") {
    FLines->SetStrings(FCaret.Y, Utf16ToUtf8(line.substr(0, at)));
    FLines->Insert(FCaret.Y + 1, Utf16ToUtf8(line.substr(at)));
    FCaret = TPoint{0, FCaret.Y + 1};
  } else {
    line.insert(at, Text);
    FLines->SetStrings(FCaret.Y, Utf16ToUtf8(line));
    FCaret.X = Integer(at + Text.size());
  }
  FEditing = false;
  LinesChanged();
}

void TMemo::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_GETDLGCODE:
      // With FWantReturns the memo asks for all keys, so Enter reaches it and does not press a
      // dialog's default button.
      Message.Result = DLGC_WANTCHARS | DLGC_WANTARROWS | (FWantReturns ? DLGC_WANTALLKEYS : 0);
      return;
    case CM_TEXTCHANGED:
      // Text set from code replaces the lines.
      if (!FEditing && FText != GetText()) SetTextValue(FText);
      return;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The caret is painted by Paint and only with the focus, so it has to be drawn or removed
      // here.
      Invalidate();
      break;
    case WM_CHAR: {
      const char16_t ch = char16_t(Message.WParam);
      if (FReadOnly) return;
      if (ch == u'\r') {
        if (FWantReturns) InsertText(u"\n");
        return;
      }
      if (ch == u'\b') {
        // Backspace removes the unit before the caret, or at the start of a line joins it to the
        // line above. With "ab" over "cd" and the caret before the c, the result is "abcd" with
        // the caret at 2, the seam.
        if (FCaret.X > 0) {
          std::u16string line = Utf8ToUtf16(FLines->Strings(FCaret.Y));
          line.erase(size_t(FCaret.X - 1), 1);
          FEditing = true;
          FLines->SetStrings(FCaret.Y, Utf16ToUtf8(line));
          FEditing = false;
          --FCaret.X;
          LinesChanged();
        } else if (FCaret.Y > 0) {
          const std::string prev = FLines->Strings(FCaret.Y - 1);
          const std::string cur = FLines->Strings(FCaret.Y);
          // Joining takes two changes to the list; the flag hides the state in between, where the
          // text of the lower line exists twice.
          FEditing = true;
          FLines->SetStrings(FCaret.Y - 1, prev + cur);
          FLines->Delete(FCaret.Y);
          FEditing = false;
          // The caret moves before LinesChanged, which would otherwise clamp it against a line
          // that may be gone.
          FCaret = TPoint{Integer(Utf8ToUtf16(prev).size()), FCaret.Y - 1};
          LinesChanged();
        }
        return;
      }
      // Other control characters, such as those Ctrl with a letter produces, are swallowed; a tab
      // is kept as text.
      if (ch < 0x20 && ch != u'\t') return;
      InsertText(std::u16string(1, ch));
      return;
    }
    default: break;
  }
  TCustomControl::WndProc(Message);
}

// Caret moves rely on SetCaretPos to clamp them, so Left at column 0 stays there and does not go
// to the line above.
void TMemo::KeyDown(Word& Key, TShiftState Shift) {
  switch (Key) {
    case VK_LEFT: SetCaretPos(TPoint{FCaret.X - 1, FCaret.Y}); break;
    case VK_RIGHT: SetCaretPos(TPoint{FCaret.X + 1, FCaret.Y}); break;
    case VK_UP: SetCaretPos(TPoint{FCaret.X, FCaret.Y - 1}); break;
    case VK_DOWN: SetCaretPos(TPoint{FCaret.X, FCaret.Y + 1}); break;
    case VK_HOME: SetCaretPos(TPoint{0, FCaret.Y}); break;
    // A column far beyond any line, which SetCaretPos cuts down to the line's length.
    case VK_END: SetCaretPos(TPoint{1 << 30, FCaret.Y}); break;
    case VK_DELETE: {
      if (FReadOnly || FLines->Count() == 0) break;
      std::u16string line = Utf8ToUtf16(FLines->Strings(FCaret.Y));
      FEditing = true;
      // Within the line Delete removes the unit at the caret; at its end the next line is joined
      // on. The caret keeps its place in both cases.
      if (FCaret.X < Integer(line.size())) {
        line.erase(size_t(FCaret.X), 1);
        FLines->SetStrings(FCaret.Y, Utf16ToUtf8(line));
      } else if (FCaret.Y + 1 < FLines->Count()) {
        FLines->SetStrings(FCaret.Y, FLines->Strings(FCaret.Y) + FLines->Strings(FCaret.Y + 1));
        FLines->Delete(FCaret.Y + 1);
      }
      FEditing = false;
      LinesChanged();
      break;
    }
    default: TCustomControl::KeyDown(Key, Shift); return;
  }
  Key = 0;
}

void TMemo::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  if (Button == mbLeft && CanFocus() && !Focused()) SetFocus();
  TCustomControl::MouseDown(Button, Shift, X, Y);
}

void TMemo::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  FormCtlFill(c, r, FEnabled ? FColor : clBtnFace);
  FormCtlLine(c, clBtnShadow, 0, r.Bottom - 1, 0, 0);
  FormCtlLine(c, clBtnShadow, 0, 0, r.Right, 0);
  FormCtlLine(c, clBtnHighlight, r.Right - 1, 1, r.Right - 1, r.Bottom - 1);
  FormCtlLine(c, clBtnHighlight, r.Right - 1, r.Bottom - 1, 0, r.Bottom - 1);
  c->Font()->Assign(*Font());
  if (!FEnabled) c->Font()->SetColor(clGrayText);
  c->Brush()->SetStyle(bsClear);
  const Integer lh = std::max(1, c->TextHeight("Wg"));
  for (Integer i = 0; i < FLines->Count(); ++i) {
    const Integer y = 3 + i * lh;
    // Lines are drawn from the first one down, and those starting below the bottom edge are left
    // out.
    if (y > r.Bottom) break;
    c->TextRect(TRect{3, y, r.Right - 3, y + lh}, 3, y, FLines->Strings(i));
  }
  if (Focused()) {
    // Converted to UTF-16 because FCaret.X counts those units; cutting the UTF-8 text there would
    // measure the wrong part after a non-ASCII character.
    std::u16string line = FLines->Count() ? Utf8ToUtf16(FLines->Strings(FCaret.Y)) : u"";
    const Integer x = 3 + c->TextWidth(line.substr(0, size_t(FCaret.X)));
    FormCtlLine(c, clWindowText, x, 3 + FCaret.Y * lh, x, 3 + (FCaret.Y + 1) * lh);
  }
}

// ---------------------------------------------------------------------------------------------
// TGroupBox

TGroupBox::TGroupBox(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = csAcceptsControls | csSetCaption | csDoubleClicks | csParentBackground;
  FWidth = 185;
  FHeight = 105;
  FParentColor = false;
  FColor = clBtnFace;
}

void TGroupBox::WndProc(TMessage& Message) {
  TCustomControl::WndProc(Message);
  if (Message.Msg == CM_TEXTCHANGED || Message.Msg == CM_FONTCHANGED) {
    // The room AlignControls keeps for the caption depends on the font, so the children are placed
    // again.
    Realign();
    Invalidate();
  }
}

// A negative font height is the character height in pixels; for other values 13 is used. A height
// of -11 moves the top down by 11 + 2 = 13 pixels, and the other sides are inset by 2.
void TGroupBox::AlignControls(TControl* AControl, TRect& Rect) {
  // Aligned children sit inside the frame, below the caption.
  Rect = TRect{Rect.Left + 2, Rect.Top + std::max(2, Font()->Height() < 0 ? -Font()->Height() : 13) + 2,
               Rect.Right - 2, Rect.Bottom - 2};
  TCustomControl::AlignControls(AControl, Rect);
}

void TGroupBox::Paint() {
  TCanvas* c = Canvas();
  TRect r = ClientRect();
  FormCtlFill(c, r, FColor);
  c->Font()->Assign(*Font());
  // An empty caption is measured as "0", so the frame's top edge stays at the same height with or
  // without text.
  const TSize ext = c->TextExtent(FText.empty() ? std::string("0") : FText);
  const Integer top = ext.cy / 2;
  c->Brush()->SetColor(clBtnShadow);
  c->FrameRect(TRect{0, top, r.Right - 1, r.Bottom - 1});
  c->Brush()->SetColor(clBtnHighlight);
  // The same frame in the highlight colour, one pixel down and right of the shadow one, gives the
  // etched look.
  c->FrameRect(TRect{1, top + 1, r.Right, r.Bottom});
  if (!FText.empty()) {
    c->Brush()->SetStyle(bsSolid);
    // The caption's background is painted in the box's colour, which interrupts the frame line
    // behind the text.
    c->Brush()->SetColor(FColor);
    if (!FEnabled) c->Font()->SetColor(clGrayText);
    c->TextOut(8, 0, FText);
  }
}

// ---------------------------------------------------------------------------------------------
// TBitBtn

namespace {
// The glyphs of the kinds, drawn in code: an 18 x 18 picture on a olive transparent background.
constexpr TColor kBitBtnClear = 0x008080;

void DrawBitBtnKindGlyph(TBitmap* b, TBitBtnKind Kind) {
  b->SetSize(18, 18);
  TCanvas* c = b->Canvas();
  FormCtlFill(c, TRect{0, 0, 18, 18}, kBitBtnClear);
  c->Pen()->SetWidth(2);
  // A TColor holds blue in its high byte and red in its low one, so 0x0000C0 is a red and 0x800000
  // a blue.
  auto stroke = [c](TColor col, std::initializer_list<TPoint> pts) {
    c->Pen()->SetColor(col);
    c->Pen()->SetStyle(psSolid);
    c->Polyline(std::vector<TPoint>(pts));
  };
  switch (Kind) {
    case bkOK:
    case bkYes:
    case bkAll: stroke(0x008000, {{3, 9}, {7, 13}, {15, 4}}); break;
    case bkCancel:
    case bkNo:
    case bkAbort:
      stroke(0x0000C0, {{4, 4}, {14, 14}});
      stroke(0x0000C0, {{14, 4}, {4, 14}});
      break;
    case bkClose: stroke(0x800000, {{4, 3}, {4, 15}, {14, 15}, {14, 3}, {4, 3}}); break;
    case bkRetry:
    case bkIgnore: stroke(0x008000, {{4, 13}, {4, 5}, {13, 5}, {10, 2}}); break;
    case bkHelp: stroke(0x800000, {{5, 6}, {7, 3}, {12, 3}, {13, 6}, {9, 9}, {9, 12}}); break;
    default: break;
  }
  b->SetTransparent(true);
}
}  // namespace

TBitBtn::TBitBtn(TComponent* AOwner) : TButton(AOwner), FGlyph(std::make_unique<TBitmap>()) {}

TBitBtn::~TBitBtn() = default;

// Choosing a kind overwrites caption, modal result, default and cancel state and glyph, so a
// caller's own settings must come afterwards. bkCustom changes none of them and leaves what an
// earlier kind set.
void TBitBtn::SetKind(TBitBtnKind Value) {
  FKind = Value;
  if (Value == bkCustom) return;
  // Both tables are indexed by the kind's value, so their order has to follow the enumeration, and
  // a new kind needs an entry in each.
  static const char* const kCaptions[] = {"", "OK", "Cancel", "&Help", "&Yes", "&No", "&Close", "Abort", "&Retry", "&Ignore", "&All"};
  static const TModalResult kResults[] = {mrNone, mrOk, mrCancel, mrNone, mrYes, mrNo, mrNone, mrAbort, mrRetry, mrIgnore, mrAll};
  SetCaption(kCaptions[Value]);
  SetModalResult(kResults[Value]);
  SetDefault(Value == bkOK || Value == bkYes);
  SetCancel(Value == bkCancel || Value == bkNo);
  DrawBitBtnKindGlyph(FGlyph.get(), Value);
  FNumGlyphs = 1;
  Invalidate();
}

// nullptr or an empty bitmap removes the glyph, and Paint then leaves everything to TButton.
void TBitBtn::SetGlyph(const TBitmap* Value) {
  if (Value && !Value->Empty()) {
    FGlyph->Assign(Value);
  } else {
    FGlyph = std::make_unique<TBitmap>();
  }
  // A glyph of its own makes a custom button of a kind.
  Invalidate();
}

void TBitBtn::SetNumGlyphs(Integer Value) {
  // At least 1, because GlyphRect divides the bitmap's width by it.
  FNumGlyphs = std::clamp(Value, 1, 4);
  Invalidate();
}

void TBitBtn::SetLayout(TButtonLayout Value) {
  FLayout = Value;
  Invalidate();
}

void TBitBtn::SetSpacing(Integer Value) {
  FSpacing = Value;
  Invalidate();
}

// Centres glyph, gap and caption as one group. On a button 75 wide with an 18-pixel glyph, spacing
// 4 and a 20-pixel caption, the group takes 42 and starts at 16; with the glyph on the right it
// starts at 16 + 24 = 40. Without a caption the gap is dropped too.
TRect TBitBtn::GlyphRect() {
  if (FGlyph->Empty()) return TRect{};
  const Integer gw = FGlyph->Width() / FNumGlyphs, gh = FGlyph->Height();
  TCanvas* c = Canvas();
  c->Font()->Assign(*Font());
  const TSize t = FText.empty() ? TSize{0, 0} : c->TextExtent(FText);
  const Integer gap = FText.empty() ? 0 : FSpacing;
  const bool horz = FLayout == blGlyphLeft || FLayout == blGlyphRight;
  Integer x, y;
  if (horz) {
    const Integer total = gw + gap + t.cx;
    x = (FWidth - total) / 2 + (FLayout == blGlyphRight ? t.cx + gap : 0);
    y = (FHeight - gh) / 2;
  } else {
    const Integer total = gh + gap + t.cy;
    x = (FWidth - gw) / 2;
    y = (FHeight - total) / 2 + (FLayout == blGlyphBottom ? t.cy + gap : 0);
  }
  return TRect{x, y, x + gw, y + gh};
}

void TBitBtn::Paint() {
  if (FGlyph->Empty()) {
    TButton::Paint();
    return;
  }
  // The face and frame of the button, its caption drawn again beside the glyph below.
  const std::string caption = FText;
  // FText is emptied directly, not through SetCaption, so no change message is sent from within
  // painting.
  FText.clear();
  TButton::Paint();
  // Must be restored before GlyphRect, which measures FText to place the glyph.
  FText = caption;
  TCanvas* c = Canvas();
  const Integer shift = IsDown() ? 1 : 0;
  TRect g = GlyphRect();
  const Integer gw = g.Width();
  // One picture of the strip is copied out, so that it alone can be drawn with its background
  // transparent.
  TBitmap part(gw, g.Height(), pf24bit);
  // A strip of two or more pictures has the disabled look second; with a single one a disabled
  // button shows the normal picture.
  const Integer index = !FEnabled && FNumGlyphs > 1 ? 1 : 0;
  part.Canvas()->CopyRect(TRect{0, 0, gw, g.Height()}, FGlyph->Canvas(),
                          TRect{index * gw, 0, index * gw + gw, g.Height()});
  part.SetTransparent(true);
  c->Draw(g.Left + shift, g.Top + shift, &part);
  c->Font()->Assign(*Font());
  if (!FEnabled) c->Font()->SetColor(clGrayText);
  c->Brush()->SetStyle(bsClear);
  const TSize t = c->TextExtent(caption);
  Integer tx, ty;
  // Places the caption on the other side of the gap from the glyph, matching the arithmetic in
  // GlyphRect. In the example there, a glyph on the left ends at 34 and the text starts at 38.
  switch (FLayout) {
    case blGlyphLeft: tx = g.Right + FSpacing; ty = (FHeight - t.cy) / 2; break;
    case blGlyphRight: tx = g.Left - FSpacing - t.cx; ty = (FHeight - t.cy) / 2; break;
    case blGlyphTop: tx = (FWidth - t.cx) / 2; ty = g.Bottom + FSpacing; break;
    default: tx = (FWidth - t.cx) / 2; ty = g.Top - FSpacing - t.cy; break;
  }
  if (!caption.empty()) c->TextOut(tx + shift, ty + shift, caption);
}

// ---------------------------------------------------------------------------------------------
// TLinkLabel

TLinkLabel::TLinkLabel(TComponent* AOwner) : TCustomControl(AOwner) {
  FControlStyle = csSetCaption | csOpaque;
  FWidth = 53;
  FHeight = 17;
  FTabStop = true;
  FParentColor = true;
}

// Splits the caption into plain and link runs and stores each one's position, which Paint and
// LinkAt then use. It has to run again whenever text or font changes. Markup other than a complete
// link is kept as visible text.
void TLinkLabel::Parse() {
  FRuns.clear();
  const std::string& s = FText;
  size_t i = 0;
  std::string plain;
  auto flush = [&] {
    if (!plain.empty()) FRuns.push_back(TRun{plain, "", false});
    plain.clear();
  };
  while (i < s.size()) {
    // The character after the a is checked so that longer tag names starting with a are not taken
    // for links.
    if (s.compare(i, 2, "<a") == 0 && (i + 2 < s.size()) && (s[i + 2] == '>' || s[i + 2] == ' ')) {
      const size_t close = s.find('>', i);
      const size_t end = close == std::string::npos ? std::string::npos : s.find("</a>", close);
      // Without both the closing bracket and the end tag, the characters fall through to the plain
      // text below.
      if (end != std::string::npos) {
        // Text collected so far becomes its own run first, which keeps the runs in reading order.
        flush();
        std::string attrs = s.substr(i + 2, close - i - 2), href;
        const size_t h = attrs.find("href=\"");
        if (h != std::string::npos) {
          const size_t q = attrs.find('"', h + 6);
          if (q != std::string::npos) href = attrs.substr(h + 6, q - h - 6);
        }
        std::string text = s.substr(close + 1, end - close - 1);
        // A link without a usable href reports its own text as the target.
        FRuns.push_back(TRun{text, href.empty() ? text : href, true});
        i = end + 4;
        continue;
      }
    }
    plain += s[i++];
  }
  flush();
  // Measuring on a small bitmap keeps this independent of the label's own canvas, so it works
  // before the label has a window.
  TBitmap scratch(1, 1, pf24bit);
  TCanvas* c = scratch.Canvas();
  c->Font()->Assign(*Font());
  Integer x = 0, h = c->TextHeight("Wg");
  for (TRun& r : FRuns) {
    r.X = x;
    r.Width = c->TextWidth(r.Text);
    x += r.Width;
  }
  // A width of at least 1 is kept when there is no text; the height always comes from the font.
  if (FAutoSize) SetBounds(FLeft, FTop, std::max(1, x), h);
}

std::string TLinkLabel::DisplayText() const {
  std::string s;
  for (const TRun& r : FRuns) s += r.Text;
  return s;
}

// Returns the link's number, counting from 0 and leaving out plain runs, or -1. *Link is written
// only on a hit, and Link may be nullptr.
Integer TLinkLabel::LinkAt(Integer X, Integer Y, std::string* Link) {
  if (Y < 0 || Y >= FHeight) return -1;
  Integer n = 0;
  for (const TRun& r : FRuns) {
    if (!r.IsLink) continue;
    if (X >= r.X && X < r.X + r.Width) {
      if (Link) *Link = r.Href;
      return n;
    }
    ++n;
  }
  return -1;
}

void TLinkLabel::SetAutoSize(bool Value) {
  FAutoSize = Value;
  // Applies the size at once when turned on; turning it off keeps the current bounds.
  Parse();
}

void TLinkLabel::WndProc(TMessage& Message) {
  TCustomControl::WndProc(Message);
  if (Message.Msg == CM_TEXTCHANGED || Message.Msg == CM_FONTCHANGED) {
    Parse();
    Invalidate();
  }
}

void TLinkLabel::Paint() {
  TCanvas* c = Canvas();
  FormCtlFill(c, ClientRect(), FColor);
  c->Brush()->SetStyle(bsClear);
  for (const TRun& r : FRuns) {
    // Assigned anew for each run, as otherwise the colour and underline of a link would carry over
    // to the plain text after it.
    c->Font()->Assign(*Font());
    if (!FEnabled) c->Font()->SetColor(clGrayText);
    else if (r.IsLink) c->Font()->SetColor(clHotLight);
    if (r.IsLink) {
      TFontStyles st = c->Font()->Style();
      st.Include(fsUnderline);
      c->Font()->SetStyle(st);
    }
    c->TextOut(r.X, 0, r.Text);
  }
}

// A release on a link fires OnLinkClick alone; elsewhere inside the label it counts as an ordinary
// click. A release outside, after the pointer was dragged away, does nothing.
void TLinkLabel::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !FEnabled) return;
  std::string link;
  if (LinkAt(X, Y, &link) >= 0) {
    if (OnLinkClick) OnLinkClick(this, link, sltURL);
  } else if (X >= 0 && Y >= 0 && X < FWidth && Y < FHeight) {
    if (TControl::OnClick) TControl::OnClick(this);
  }
}
