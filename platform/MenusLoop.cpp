// The menu bar of a form, the pop-up windows and the menu loop that drives them.
#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <map>

#include "ControlsPrivate.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "MenusPrivate.h"
#include "WinApi.h"
#include "WinPrivate.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kMenusLoopLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

namespace zvmenu {

namespace {

// The canvas that measures items: a small bitmap's, with the menu font.
TCanvas* MeasureCanvas() {
  static TBitmap* bmp = [] {
    auto* b = new TBitmap(1, 1, pf32bit);
    return b;
  }();
  TCanvas* c = bmp->Canvas();
  GetMenuFont(*c->Font());
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(clMenu);
  return c;
}

TSize Measure(TMenuItem* It, bool Bar) {
  TCanvas* c = MeasureCanvas();
  Integer w = 0, h = MenuBarHeight;
  if (It->OnMeasureItem) {
    It->OnMeasureItem(It, c, w, h);
    return TSize{w, h};
  }
  // The plain look.
  if (It->IsLine() && !Bar) return TSize{0, 8};
  TRect r{0, 0, 0, 0};
  c->DrawText(It->Caption(), r, DT_CALCRECT | DT_SINGLELINE);
  if (Bar) return TSize{r.Width() + 12, MenuBarHeight};
  Integer sw = It->ShortCut() ? c->TextWidth(ShortCutToText(It->ShortCut())) + 16 : 0;
  return TSize{24 + r.Width() + sw + 24 + MenuPopupStrip, std::max<Integer>(r.Height() + 6, 20)};
}

TOwnerDrawState StateOf(const TMenuItem* It, bool Selected, bool Hot) {
  TOwnerDrawState s;
  if (Selected) s |= odSelected;
  if (Hot) s |= odHotLight;
  if (!It->Enabled()) s |= odDisabled | odGrayed;
  if (It->Checked()) s |= odChecked;
  if (It->Default()) s |= odDefault;
  return s;
}

void DrawPlain(TMenuItem* It, TCanvas* C, TRect R, TOwnerDrawState S, bool Bar) {
  bool sel = (S & odSelected) || (S & odHotLight);
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(sel ? clHighlight : clMenu);
  C->FillRect(R);
  if (!Bar) R.Right -= MenuPopupStrip;
  if (It->IsLine()) {
    Integer y = (R.Top + R.Bottom) / 2;
    C->Pen()->SetColor(clBtnShadow);
    C->MoveTo(R.Left + 2, y);
    C->LineTo(R.Right - 2, y);
    return;
  }
  C->Brush()->SetStyle(bsClear);
  C->Font()->SetColor(!It->Enabled() ? clGrayText : sel ? clHighlightText : clMenuText);
  TRect t = R;
  t.Left += Bar ? 6 : 24;
  if (!Bar && It->Checked()) C->TextOut(R.Left + 6, R.Top + 2, It->RadioItem() ? "o" : "v");
  C->DrawText(It->Caption(), t, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
  if (!Bar && It->ShortCut()) {
    TRect s = R;
    s.Right -= 8;
    C->DrawText(ShortCutToText(It->ShortCut()), s, DT_SINGLELINE | DT_VCENTER | DT_RIGHT);
  }
  if (!Bar && It->Count() > 0) C->TextOut(R.Right - 12, R.Top + 2, ">");
}

void DrawItem(TMenuItem* It, TCanvas* C, const TRect& R, TOwnerDrawState S, bool Bar) {
  C->SaveDC();
  GetMenuFont(*C->Font());
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(clMenu);
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetWidth(1);
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetColor(clMenuText);
  if (It->OnAdvancedDrawItem) It->OnAdvancedDrawItem(It, C, R, S);
  else if (It->OnDrawItem) It->OnDrawItem(It, C, R, bool(S & odSelected));
  else DrawPlain(It, C, R, S, Bar);
  C->RestoreDC(-1);
}

std::map<const TMainMenu*, TBarLayout>& Bars() {
  static std::map<const TMainMenu*, TBarLayout> m;
  return m;
}

// Which bar item the pointer is over while no menu is open.
struct THot {
  TCustomForm* Form = nullptr;
  Integer Index = -1;
} gHot;

bool gAltAlone = false;

}  // namespace

const TBarLayout& BarLayout(TMainMenu* Menu, Integer Width) {
  TBarLayout& b = Bars()[Menu];
  b.Items.clear();
  Integer x = 0, h = MenuBarHeight;
  std::vector<TSize> sizes;
  TMenuItem* root = Menu->Items();
  for (Integer i = 0; i < root->Count(); ++i) {
    TMenuItem* it = root->Items(i);
    if (!it->Visible()) continue;
    TSize s = Measure(it, true);
    h = std::max(h, s.cy);
    b.Items.push_back(TItemPlace{it, TRect{x, 0, x + std::max(0, s.cx), 0}});
    x += std::max(0, s.cx);
  }
  for (auto& p : b.Items) p.R.Bottom = h;
  (void)Width;
  b.Height = h;
  return b;
}

void ForgetBar(TMainMenu* Menu) { Bars().erase(Menu); }

// ---------------------------------------------------------------------------------------------
// Pop-up windows

class TPopupWindow : public TCustomControl {
 public:
  TPopupWindow(TMenuItem* Parent, Integer Level) : TCustomControl(nullptr), FParentItem(Parent), FLevel(Level) {
    FVisible = false;
    TCanvas* c = MeasureCanvas();
    (void)c;
    Integer y = 0, w = 0;
    for (Integer i = 0; i < Parent->Count(); ++i) {
      TMenuItem* it = Parent->Items(i);
      if (!it->Visible()) continue;
      TSize s = Measure(it, false);
      Places.push_back(TItemPlace{it, TRect{0, y, 0, y + std::max(0, s.cy)}});
      y += std::max(0, s.cy);
      w = std::max(w, s.cx);
    }
    for (auto& p : Places) p.R.Right = w;
    // The strip at the right of every measured width is not shown.
    FClientW = std::max(0, w - MenuPopupStrip);
    FClientH = y;
    SetColor(clMenu);
  }
  TMenuItem* ParentItem() const { return FParentItem; }
  Integer Level() const { return FLevel; }
  Integer Sel = -1;
  std::vector<TItemPlace> Places;

  void ShowAt(TPoint P) {
    SetBounds(P.X, P.Y, FClientW + 2 * MenuPopupBorder, FClientH + 2 * MenuPopupBorder);
    HandleNeeded();
    QWidget* w = zvwin::QWidgetOf(this);
    w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    // While a modal window runs, the menu is its transient: the toolkit drops the pointer's input
    // to every other window of the program (and raises the modal window over it).
    zvwin::SetTransientFor(w, QApplication::activeModalWidget());
    FVisible = true;
    w->setGeometry(P.X, P.Y, Width(), Height());
    w->show();
    Invalidate();
  }
  // The item index at a screen point, -1 when none (or outside).
  Integer IndexAt(TPoint S) {
    TPoint c = ScreenToClient(S);
    if (c.X < 0 || c.X >= FClientW) return -1;
    for (size_t i = 0; i < Places.size(); ++i)
      if (c.Y >= Places[i].R.Top && c.Y < Places[i].R.Bottom) return Integer(i);
    return -1;
  }
  bool Contains(TPoint S) {
    TRect r{Left(), Top(), Left() + Width(), Top() + Height()};
    return S.X >= r.Left && S.X < r.Right && S.Y >= r.Top && S.Y < r.Bottom;
  }
  // Hidden but kept: its window may still be sent what it was given while it held the pointer.
  void Park() {
    FVisible = false;
    if (QWidget* q = zvwin::QWidgetOf(this)) q->hide();
  }
  void Select(Integer I) {
    if (I == Sel) return;
    Sel = I;
    Invalidate();
    Update();
  }

  void WndProc(TMessage& Message) override {
    switch (Message.Msg) {
      case WM_NCCALCSIZE: {
        auto* r = reinterpret_cast<TRect*>(Message.LParam);
        r->Left += MenuPopupBorder;
        r->Top += MenuPopupBorder;
        r->Right -= MenuPopupBorder;
        r->Bottom -= MenuPopupBorder;
        return;
      }
      case WM_NCPAINT: {
        TCanvas* c = WindowCanvas();
        TRect r{0, 0, Width(), Height()};
        c->Brush()->SetStyle(bsSolid);
        c->Brush()->SetColor(clBtnShadow);
        c->FrameRect(r);
        c->Brush()->SetColor(clMenu);
        for (Integer k = 1; k < MenuPopupBorder; ++k) c->FrameRect(TRect{k, k, r.Right - k, r.Bottom - k});
        return;
      }
      case WM_ERASEBKGND:
        Message.Result = 1;
        return;
      default:
        break;
    }
    TCustomControl::WndProc(Message);
  }

 protected:
  void CreateParams(TCreateParams& Params) override {
    TCustomControl::CreateParams(Params);
    Params.Style = WS_POPUP;
    Params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
  }
  void Paint() override {
    TCanvas* c = Canvas();
    for (size_t i = 0; i < Places.size(); ++i)
      DrawItem(Places[i].Item, c, Places[i].R, StateOf(Places[i].Item, Integer(i) == Sel, false), false);
  }

 private:
  TMenuItem* FParentItem;
  Integer FLevel;
  Integer FClientW = 0, FClientH = 0;
};

// ---------------------------------------------------------------------------------------------
// The loop

namespace {

// Whether the window may take input while a modal window runs: the modal window itself and the
// windows that belong to it or float for it.
bool Blocked(QWindow* W) {
  QWindow* modal = QGuiApplication::modalWindow();
  if (!modal) return false;
  for (QWindow* w = W; w; w = w->transientParent() ? w->transientParent() : w->parent())
    if (w == modal) return false;
  return true;
}

// The program's window under a screen point that may take input, or nullptr (another program's
// window, or one a modal window blocks). Activate: activated as a press on it does.
QWindow* WindowUnder(QPointF Global, bool Activate) {
  QWidget* under = QApplication::widgetAt(zvctl::PixelOf(Global));
  QWindow* win = under ? under->window()->windowHandle() : nullptr;
  if (!win || Blocked(win)) return nullptr;
  if (Activate && win != QGuiApplication::focusWindow() && !(win->flags() & Qt::WindowDoesNotAcceptFocus) &&
      win->type() != Qt::ToolTip && win->type() != Qt::Popup)
    win->requestActivate();
  return win;
}

// A mouse event, to the window it would have gone to had no pop-up held the pointer.
void Forward(const QMouseEvent& E, QWindow* To, QEvent::Type As) {
  const QPointF g = E.globalPosition();
  const QPointF local = g - QPointF(To->mapToGlobal(QPoint(0, 0)));
  QMouseEvent copy(As, local, local, g, E.button(), E.buttons(), E.modifiers());
  copy.setTimestamp(E.timestamp());
  QCoreApplication::sendEvent(To, &copy);
}

// After a press outside the menus ended them: the pop-up that held the pointer lets it go, but the
// display server sends it what was made before it learnt so (a quick click's release, the second
// click of a double click). Those events go on as if no pop-up had held the pointer: a press to
// the window under the pointer, the rest to the window that took the press. This ends at the
// first mouse event of another window, as the server sends nothing more to the pop-up after it.
class TStaleGrab : public QObject {
 public:
  // Press: the press (or double click) that ended the menus, which goes on from here.
  void Start(const QMouseEvent& Press) {
    QWidget* q = Loop().Parked ? zvwin::QWidgetOf(Loop().Parked) : nullptr;
    FHolder = q ? q->windowHandle() : nullptr;
    FTarget = WindowUnder(Press.globalPosition(), true);
    NotePress(Press);
    QCoreApplication::instance()->removeEventFilter(this);
    QCoreApplication::instance()->installEventFilter(this);
    if (Press.type() == QEvent::MouseButtonDblClick) {
      // The second click of a double click: its press, then the double click, as the toolkit
      // gives them.
      FPressButton = Qt::NoButton;
      Send(Press, FTarget, QEvent::MouseButtonPress, true);
    }
    Send(Press, FTarget, Press.type(), false);
    if (!FHolder) Done();
  }
  bool eventFilter(QObject* Obj, QEvent* E) override {
    const QEvent::Type t = E->type();
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseMove &&
        t != QEvent::MouseButtonDblClick)
      return false;
    // The press of a double click reaches no widget, as with the toolkit's own: the double click
    // that follows stands for it.
    if (FForwarding) return FDoublePress && t == QEvent::MouseButtonPress && Obj->isWidgetType();
    // The window's copy of the event: the toolkit passes it on to the window's widgets.
    if (!Obj->isWindowType()) return false;
    if (Obj != FHolder) {
      Done();
      return false;
    }
    auto* me = static_cast<QMouseEvent*>(E);
    if (t == QEvent::MouseButtonPress) {
      FTarget = WindowUnder(me->globalPosition(), true);
      // The toolkit marks the second press of a double click, and its double click follows; it
      // may not take the press that ended the menus for the first, and then this does.
      const bool marked = me->flags() & Qt::MouseEventCreatedDoubleClick;
      const bool dbl = marked || SecondOfDouble(*me);
      if (dbl) FPressButton = Qt::NoButton;
      else NotePress(*me);
      Send(*me, FTarget, t, dbl);
      if (dbl && !marked) Send(*me, FTarget, QEvent::MouseButtonDblClick, false);
      return true;
    }
    // A move with no button down goes where the pointer is; the rest where the press went.
    const bool hover = t == QEvent::MouseMove && me->buttons() == Qt::NoButton;
    Send(*me, hover ? WindowUnder(me->globalPosition(), false) : FTarget.data(), t, false);
    return true;
  }

 private:
  void Send(const QMouseEvent& E, QWindow* To, QEvent::Type As, bool DoublePress) {
    if (!To || To == FHolder) return;
    FForwarding = true;
    FDoublePress = DoublePress;
    Forward(E, To, As);
    FForwarding = FDoublePress = false;
  }
  void NotePress(const QMouseEvent& P) {
    FPressButton = P.button();
    FPressTime = P.timestamp();
    FPressAt = P.globalPosition();
  }
  bool SecondOfDouble(const QMouseEvent& P) const {
    const QStyleHints* h = QGuiApplication::styleHints();
    const QPointF d = P.globalPosition() - FPressAt;
    return P.button() == FPressButton && P.timestamp() - FPressTime < quint64(h->mouseDoubleClickInterval()) &&
           std::abs(d.x()) <= h->mouseDoubleClickDistance() && std::abs(d.y()) <= h->mouseDoubleClickDistance();
  }
  void Done() {
    QCoreApplication::instance()->removeEventFilter(this);
    FHolder = nullptr;
    FTarget = nullptr;
    Loop().FreeParked();
  }
  QPointer<QWindow> FHolder, FTarget;
  bool FForwarding = false, FDoublePress = false;
  Qt::MouseButton FPressButton = Qt::NoButton;
  quint64 FPressTime = 0;
  QPointF FPressAt;
};

TStaleGrab& StaleGrab() {
  static auto* g = new TStaleGrab();
  return *g;
}

// While the loop runs, every mouse event of the application comes here first: menus work on
// screen positions, whichever window the pointer is over (the pop-up holding the pointer gets
// the events of other windows too).
class TMenuFilter : public QObject {
 public:
  bool eventFilter(QObject* Obj, QEvent* E) override {
    QEvent::Type t = E->type();
    if (t == QEvent::Show || t == QEvent::Hide) {
      // A modal window that opens ends the menus, so that its first click and key are its own;
      // so does hiding the window they show for.
      if (Obj->isWindowType() && EndsTheMenus(static_cast<QWindow*>(Obj), t)) Loop().EndSoon();
      return false;
    }
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseMove &&
        t != QEvent::MouseButtonDblClick)
      return false;
    if (!Obj->isWidgetType()) return false;  // the window's copy comes on to its widget
    auto* me = static_cast<QMouseEvent*>(E);
    const QPoint g = zvctl::PixelOf(me->globalPosition());
    TPoint sp{g.x(), g.y()};
    UINT msg = t == QEvent::MouseMove ? WM_MOUSEMOVE
               : t == QEvent::MouseButtonRelease ? (me->button() == Qt::LeftButton ? WM_LBUTTONUP : WM_RBUTTONUP)
               : (me->button() == Qt::LeftButton ? WM_LBUTTONDOWN : WM_RBUTTONDOWN);
    // While a pop-up holds the pointer, every press comes to it, wherever it is made.
    QWidget* holder = QWidget::mouseGrabber();
    auto* receiver = static_cast<QWidget*>(Obj);
    const bool held = holder && (receiver == holder || holder->isAncestorOf(receiver));
    bool taken = true;
    const bool closingPress = held && (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick);
    // The pop-ups the loop closes may be the receiver of this very event: their windows go later.
    ++zvctl::gWidgetEventDepth;
    Loop().KeepHolder = closingPress;
    zvwin::Guarded([&] { taken = Loop().Mouse(msg, sp); });
    Loop().KeepHolder = false;
    --zvctl::gWidgetEventDepth;
    if (taken || !held) {
      if (closingPress) Loop().FreeParked();
      // A press outside the menus ended them; it goes on to what it was made on.
      return taken;
    }
    // The pop-up that held the pointer is kept hidden: the display server may still send it the
    // rest of this click (see TStaleGrab).
    StaleGrab().Start(*me);
    return true;
  }

 private:
  // Whether a window shown or hidden ends the running menus (see eventFilter).
  static bool EndsTheMenus(QWindow* W, QEvent::Type T) {
    TMenuLoop& l = Loop();
    QWidget* form = l.Form ? zvwin::QWidgetOf(l.Form) : nullptr;
    QWidget* first = l.Popups.empty() ? nullptr : zvwin::QWidgetOf(l.Popups.front());
    QWindow* over = first && first->windowHandle() ? first->windowHandle()->transientParent() : nullptr;
    if (T == QEvent::Hide) return (form && form->windowHandle() == W) || (over && over == W);
    // The pop-ups of a modal window show over it, after it.
    return W->modality() != Qt::NonModal && W != over;
  }
};

TRect BarItemScreenRect(TCustomForm* F, const TItemPlace& P) {
  TRect r = P.R;
  QWidget* w = zvwin::QWidgetOf(F);
  if (!w) return r;
  QPoint o = w->mapToGlobal(QPoint(0, 0));
  r.Left += o.x();
  r.Right += o.x();
  r.Top += o.y();
  r.Bottom += o.y();
  return r;
}

Integer BarIndexAt(TCustomForm* F, TPoint S) {
  if (!F || !F->Menu() || !F->HandleAllocated()) return -1;
  TBarLayout& b = Bars()[F->Menu()];
  for (size_t i = 0; i < b.Items.size(); ++i) {
    TRect r = BarItemScreenRect(F, b.Items[i]);
    if (S.X >= r.Left && S.X < r.Right && S.Y >= r.Top && S.Y < r.Bottom) return Integer(i);
  }
  return -1;
}

bool Selectable(const TMenuItem* It) { return It->Visible() && !It->IsLine(); }

}  // namespace

TMenuLoop& Loop() {
  static TMenuLoop l;
  return l;
}

bool TMenuLoop::Involves(const TMenuItem* Item) const {
  if (!Active || !Item) return false;
  for (TPopupWindow* p : Popups) {
    if (p->ParentItem() == Item) return true;
    for (auto& pl : p->Places)
      if (pl.Item == Item) return true;
  }
  if (Bar && Form) {
    auto it = Bars().find(Bar);
    if (it != Bars().end())
      for (auto& pl : it->second.Items)
        if (pl.Item == Item) return true;
  }
  return Bar && Item == Bar->Items();
}

void TMenuLoop::Repaint() {
  for (TPopupWindow* p : Popups) p->Invalidate();
}

static void RepaintBar(TCustomForm* F) {
  if (!F || !F->HandleAllocated()) return;
  F->WindowImpl()->NCValid = false;
  if (F->WindowImpl()->Widget) F->WindowImpl()->Widget->update();
}

void TMenuLoop::StartBar(TCustomForm* F, Integer Index, bool Open) {
  if (Active) End();
  Active = true;
  ++Serial;
  Form = F;
  Bar = F->Menu();
  PopupMenu = nullptr;
  BarSel = Index;
  gHot = THot{};
  auto* f = new TMenuFilter();
  QCoreApplication::instance()->installEventFilter(f);
  Filter = f;
  if (Open) OpenBarItem(Index);
  else RepaintBar(Form);
}

void TMenuLoop::StartPopup(TPopupMenu* Menu, TPoint ScreenPos) {
  if (Active) End();
  if (!Menu || Menu->Items()->Count() == 0) return;
  Active = true;
  ++Serial;
  Form = nullptr;
  Bar = nullptr;
  PopupMenu = Menu;
  BarSel = -1;
  auto* f = new TMenuFilter();
  QCoreApplication::instance()->installEventFilter(f);
  Filter = f;
  OpenSub(Menu->Items(), ScreenPos, 1);
}

void TMenuLoop::OpenBarItem(Integer Index) {
  CloseFrom(0);
  BarSel = Index;
  TBarLayout& b = Bars()[Bar];
  if (Index < 0 || Index >= Integer(b.Items.size())) return;
  TMenuItem* it = b.Items[size_t(Index)].Item;
  RepaintBar(Form);
  // The item's click comes first: it may change what its drop-down shows.
  if (it->Count() > 0) {
    if (it->Enabled() && it->OnClick) it->OnClick(it);
    if (!Active || Bars()[Bar].Items.size() <= size_t(Index)) return;
    TRect r = BarItemScreenRect(Form, Bars()[Bar].Items[size_t(Index)]);
    OpenSub(it, TPoint{r.Left, r.Bottom}, 1);
  }
  RepaintBar(Form);
  if (Form) Form->Update();
}

void TMenuLoop::OpenSub(TMenuItem* Parent, TPoint P, Integer Level) {
  if (Parent->Count() == 0) return;
  auto* w = new TPopupWindow(Parent, Level);
  Popups.push_back(w);
  w->ShowAt(P);
  // The first pop-up holds the pointer, so that a click anywhere reaches the loop (the
  // headless platform has no pointer to hold).
  if (Popups.size() == 1 && QGuiApplication::platformName() != QLatin1String("offscreen"))
    if (QWidget* q = zvwin::QWidgetOf(w)) q->grabMouse();
  w->Update();
}

void TMenuLoop::CloseFrom(size_t Level) {
  while (Popups.size() > Level) {
    TPopupWindow* w = Popups.back();
    Popups.pop_back();
    if (Popups.empty() && QGuiApplication::platformName() != QLatin1String("offscreen"))
      if (QWidget* q = zvwin::QWidgetOf(w)) q->releaseMouse();
    if (Popups.empty() && KeepHolder) {
      FreeParked();
      w->Park();
      Parked = w;
      continue;
    }
    delete w;
  }
}

void TMenuLoop::FreeParked() {
  TPopupWindow* p = Parked;
  Parked = nullptr;
  if (!p) return;
  // Its window may be the receiver of the event being handled: the window goes later.
  ++zvctl::gWidgetEventDepth;
  delete p;
  --zvctl::gWidgetEventDepth;
}

void TMenuLoop::EndSoon() {
  if (!Active) return;
  const unsigned serial = Serial;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [serial] {
        TMenuLoop& l = Loop();
        if (l.Active && l.Serial == serial) zvwin::Guarded([&] { l.End(); });
      },
      Qt::QueuedConnection);
}

void TMenuLoop::End() {
  if (!Active) return;
  CloseFrom(0);
  Active = false;
  if (Filter) {
    auto* f = static_cast<TMenuFilter*>(Filter);
    QCoreApplication::instance()->removeEventFilter(f);
    f->deleteLater();
    Filter = nullptr;
  }
  TCustomForm* f = Form;
  TPopupMenu* closed = PopupMenu;
  Form = nullptr;
  Bar = nullptr;
  PopupMenu = nullptr;
  BarSel = -1;
  RepaintBar(f);
  if (closed && closed->OnClose) closed->OnClose(closed);
}

void TMenuLoop::Choose(TMenuItem* Item) {
  End();
  if (Item && Item->Enabled()) Item->Click();
}

bool TMenuLoop::Mouse(UINT Msg, TPoint S) {
  // The innermost pop-up under the pointer.
  for (size_t k = Popups.size(); k-- > 0;) {
    TPopupWindow* p = Popups[k];
    if (!p->Contains(S)) continue;
    Integer i = p->IndexAt(S);
    TMenuItem* it = i >= 0 ? p->Places[size_t(i)].Item : nullptr;
    if (Msg == WM_MOUSEMOVE) {
      if (i != p->Sel) {
        CloseFrom(k + 1);
        p->Select(it && Selectable(it) ? i : -1);
        if (it && Selectable(it) && it->Enabled() && it->Count() > 0) {
          TRect r;
          GetMenuItemRect(it, r);
          OpenSub(it, TPoint{r.Right, r.Top - MenuPopupBorder}, p->Level() + 1);
        }
      }
    } else if (Msg == WM_LBUTTONUP || Msg == WM_RBUTTONUP) {
      if (it && Selectable(it) && it->Enabled() && it->Count() == 0) Choose(it);
    }
    return true;
  }
  Integer b = Bar ? BarIndexAt(Form, S) : -1;
  if (b >= 0) {
    if (Msg == WM_MOUSEMOVE) {
      // Hovering along the open bar switches the drop-downs.
      if (b != BarSel && !Popups.empty()) OpenBarItem(b);
    } else if (Msg == WM_LBUTTONDOWN) {
      const std::vector<TItemPlace>& items = Bars()[Bar].Items;
      TMenuItem* it = size_t(b) < items.size() ? items[size_t(b)].Item : nullptr;
      // An item with no drop-down acts on the press, as it does with no menu open.
      if (it && it->Count() == 0 && it->Enabled()) Choose(it);
      else if (b == BarSel && !Popups.empty()) End();
      else OpenBarItem(b);
    }
    return true;
  }
  if (Msg == WM_LBUTTONDOWN || Msg == WM_RBUTTONDOWN) {
    // A press outside the menus ends them and is not taken: it reaches what it was made on.
    End();
    return false;
  }
  if (Msg == WM_MOUSEMOVE && !Popups.empty()) {
    TPopupWindow* p = Popups.back();
    if (p->Sel >= 0 && p->Places[size_t(p->Sel)].Item->Count() == 0) p->Select(-1);
  }
  return true;
}

static Integer NextSelectable(const std::vector<TItemPlace>& Places, Integer From, Integer Dir) {
  Integer n = Integer(Places.size());
  if (n == 0) return -1;
  Integer i = From;
  for (Integer step = 0; step < n; ++step) {
    i = i < 0 ? (Dir > 0 ? 0 : n - 1) : (i + Dir + n) % n;
    if (Selectable(Places[size_t(i)].Item)) return i;
  }
  return -1;
}

bool TMenuLoop::Key(Word K, TShiftState Shift) {
  TBarLayout* b = Bar ? &Bars()[Bar] : nullptr;
  Integer nb = b ? Integer(b->Items.size()) : 0;
  TPopupWindow* p = Popups.empty() ? nullptr : Popups.back();
  auto openBar = [&](Integer i) {
    OpenBarItem(i);
    if (!Popups.empty()) Popups.back()->Select(NextSelectable(Popups.back()->Places, -1, 1));
  };
  switch (K) {
    case VK_ESCAPE:
      if (Popups.size() > 1 || (p && !Bar)) {
        CloseFrom(Popups.size() - 1);
        if (Popups.empty()) End();
      } else if (p) {
        CloseFrom(0);
        RepaintBar(Form);
      } else {
        End();
      }
      return true;
    case VK_MENU:
    case VK_F10:
      End();
      return true;
    case VK_UP:
    case VK_DOWN:
      if (p) p->Select(NextSelectable(p->Places, p->Sel, K == VK_DOWN ? 1 : -1));
      else if (b && BarSel >= 0) openBar(BarSel);
      return true;
    case VK_LEFT:
      if (Popups.size() > 1) CloseFrom(Popups.size() - 1);
      else if (b && nb > 0) {
        bool open = !Popups.empty();
        Integer i = (BarSel - 1 + nb) % nb;
        if (open) openBar(i);
        else {
          BarSel = i;
          RepaintBar(Form);
        }
      }
      return true;
    case VK_RIGHT:
      if (p && p->Sel >= 0 && p->Places[size_t(p->Sel)].Item->Count() > 0 &&
          p->Places[size_t(p->Sel)].Item->Enabled()) {
        TMenuItem* it = p->Places[size_t(p->Sel)].Item;
        TRect r;
        GetMenuItemRect(it, r);
        OpenSub(it, TPoint{r.Right, r.Top - MenuPopupBorder}, p->Level() + 1);
        Popups.back()->Select(NextSelectable(Popups.back()->Places, -1, 1));
      } else if (b && nb > 0) {
        bool open = !Popups.empty();
        Integer i = (BarSel + 1) % nb;
        if (open) openBar(i);
        else {
          BarSel = i;
          RepaintBar(Form);
        }
      }
      return true;
    case VK_RETURN:
    case VK_SPACE:
      if (p && p->Sel >= 0) {
        TMenuItem* it = p->Places[size_t(p->Sel)].Item;
        if (it->Count() > 0) return Key(VK_RIGHT, Shift);
        if (it->Enabled()) Choose(it);
      } else if (!p && b && BarSel >= 0) {
        if (b->Items[size_t(BarSel)].Item->Count() > 0) openBar(BarSel);
        else Choose(b->Items[size_t(BarSel)].Item);
      }
      return true;
    default:
      break;
  }
  // An accelerator letter: in the innermost pop-up, else on the bar.
  if ((K >= 'A' && K <= 'Z') || (K >= '0' && K <= '9')) {
    if (p) {
      for (size_t i = 0; i < p->Places.size(); ++i) {
        TMenuItem* it = p->Places[i].Item;
        if (Selectable(it) && it->Accelerator() == char16_t(K)) {
          p->Select(Integer(i));
          if (it->Count() > 0) return Key(VK_RIGHT, Shift);
          if (it->Enabled()) Choose(it);
          return true;
        }
      }
    } else if (b) {
      for (Integer i = 0; i < nb; ++i)
        if (b->Items[size_t(i)].Item->Accelerator() == char16_t(K)) {
          if (b->Items[size_t(i)].Item->Count() > 0) openBar(i);
          else Choose(b->Items[size_t(i)].Item);
          return true;
        }
    }
  }
  return true;  // nothing else reaches the windows while a menu is open
}

// ---------------------------------------------------------------------------------------------
// Hooks of the form and the key handling

bool FormMessage(TCustomForm* F, TMessage& M) {
  TMainMenu* menu = F->Menu();
  switch (M.Msg) {
    case WM_NCCALCSIZE: {
      F->TCustomControl::WndProc(M);
      auto* r = reinterpret_cast<TRect*>(M.LParam);
      const TBarLayout& b = BarLayout(menu, r->Width());
      r->Top = std::min(r->Bottom, r->Top + b.Height);
      return true;
    }
    case WM_NCPAINT: {
      F->TCustomControl::WndProc(M);
      TWinControl::Impl* i = F->WindowImpl();
      if (!i->Widget) return true;
      TCanvas* c = F->WindowCanvas();
      const TBarLayout& b = BarLayout(menu, i->Widget->width());
      c->SaveDC();
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clMenu);
      c->FillRect(TRect{0, 0, i->Widget->width(), b.Height});
      c->RestoreDC(-1);
      TMenuLoop& l = Loop();
      for (size_t k = 0; k < b.Items.size(); ++k) {
        bool active = l.Active && l.Form == F && l.BarSel == Integer(k);
        bool hot = !l.Active && gHot.Form == F && gHot.Index == Integer(k);
        DrawItem(b.Items[k].Item, c, b.Items[k].R, StateOf(b.Items[k].Item, active, hot), true);
      }
      return true;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (Loop().Active) return false;
      TPoint c{GetXLParam(M.LParam), GetYLParam(M.LParam)};
      TPoint s = F->ClientToScreen(c);
      Integer idx = BarIndexAt(F, s);
      bool inBar = c.Y < 0;
      if (M.Msg == WM_MOUSEMOVE) {
        Integer hot = inBar ? idx : -1;
        if (gHot.Form != F || gHot.Index != hot) {
          TCustomForm* old = gHot.Form;
          gHot = THot{hot >= 0 ? F : nullptr, hot};
          RepaintBar(F);
          if (old && old != F) RepaintBar(old);
        }
        return inBar;
      }
      if (!inBar) return false;
      if (idx >= 0) {
        TMenuItem* it = Bars()[menu].Items[size_t(idx)].Item;
        if (it->Count() == 0) {
          if (it->Enabled()) it->Click();
        } else {
          Loop().StartBar(F, idx, true);
        }
      }
      return true;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return GetYLParam(M.LParam) < 0;
    default:
      return false;
  }
}

bool FormKeyDown(TWinControl* Form, Word Key, TShiftState Shift) {
  TMenuLoop& l = Loop();
  if (l.Active) {
    gAltAlone = false;
    return l.Key(Key, Shift);
  }
  auto* f = dynamic_cast<TCustomForm*>(Form);
  TMainMenu* menu = f ? f->Menu() : nullptr;
  if (Key == VK_MENU) {
    gAltAlone = menu != nullptr;
    return false;
  }
  gAltAlone = false;
  if (!menu) return false;
  if (Key == VK_F10 && !(Shift & (ssShift | ssCtrl | ssAlt))) {
    if (!BarLayout(menu, 0).Items.empty()) l.StartBar(f, 0, false);
    return true;
  }
  if (menu->IsShortCut(ShortCut(Key, Shift))) return true;
  if ((Shift & ssAlt) && !(Shift & ssCtrl) && ((Key >= 'A' && Key <= 'Z') || (Key >= '0' && Key <= '9'))) {
    const TBarLayout& b = BarLayout(menu, 0);
    for (size_t i = 0; i < b.Items.size(); ++i)
      if (b.Items[i].Item->Accelerator() == char16_t(Key) && b.Items[i].Item->Enabled()) {
        TMenuItem* it = b.Items[i].Item;
        if (it->Count() == 0) {
          it->Click();
        } else {
          l.StartBar(f, Integer(i), true);
          if (!l.Popups.empty()) l.Key(VK_DOWN, TShiftState{});
        }
        return true;
      }
  }
  return false;
}

bool FormKeyUp(TWinControl* Form, Word Key, TShiftState) {
  if (Key != VK_MENU || !gAltAlone) return Loop().Active;
  gAltAlone = false;
  auto* f = dynamic_cast<TCustomForm*>(Form);
  if (!f || !f->Menu()) return false;
  if (Loop().Active) Loop().End();
  else if (!BarLayout(f->Menu(), 0).Items.empty()) Loop().StartBar(f, 0, false);
  return true;
}

bool FormChar(TWinControl*) { return Loop().Active; }

void FormDestroying(TCustomForm* Form) {
  if (Loop().Form == Form) Loop().End();
  if (gHot.Form == Form) gHot = THot{};
}

}  // namespace zvmenu

// ---------------------------------------------------------------------------------------------

bool GetMenuItemRect(const TMenuItem* Item, TRect& R) {
  zvmenu::TMenuLoop& l = zvmenu::Loop();
  for (zvmenu::TPopupWindow* p : l.Popups)
    for (auto& pl : p->Places)
      if (pl.Item == Item) {
        TPoint o = p->ClientToScreen(TPoint{0, 0});
        R = TRect{pl.R.Left + o.X, pl.R.Top + o.Y, pl.R.Right + o.X, pl.R.Bottom + o.Y};
        return true;
      }
  auto* menu = dynamic_cast<TMainMenu*>(Item ? Item->GetParentComponent() : nullptr);
  if (menu && menu->Form() && menu->Form()->HandleAllocated()) {
    auto& bars = zvmenu::Bars();
    auto it = bars.find(menu);
    if (it == bars.end()) return false;
    for (auto& pl : it->second.Items)
      if (pl.Item == Item) {
        R = zvmenu::BarItemScreenRect(menu->Form(), pl);
        return true;
      }
  }
  return false;
}

TWinControl* PopupWindowOf(const TMenuItem* Item) {
  for (zvmenu::TPopupWindow* p : zvmenu::Loop().Popups)
    for (auto& pl : p->Places)
      if (pl.Item == Item) return p;
  return nullptr;
}

TCanvas* PopupWindowCanvas(const TMenuItem* Item) {
  TWinControl* w = PopupWindowOf(Item);
  if (!w) return nullptr;
  TCanvas* c = w->WindowCanvas();
  return c;
}

bool MenuActive() { return zvmenu::Loop().Active; }

std::vector<TMenuItem*> OpenMenuItems() {
  std::vector<TMenuItem*> r;
  for (zvmenu::TPopupWindow* p : zvmenu::Loop().Popups) r.push_back(p->ParentItem());
  return r;
}

TMenuItem* SelectedMenuItem() {
  zvmenu::TMenuLoop& l = zvmenu::Loop();
  if (!l.Popups.empty()) {
    zvmenu::TPopupWindow* p = l.Popups.back();
    return p->Sel >= 0 ? p->Places[size_t(p->Sel)].Item : nullptr;
  }
  if (l.Bar && l.BarSel >= 0) {
    auto& b = zvmenu::Bars()[l.Bar];
    if (l.BarSel < Integer(b.Items.size())) return b.Items[size_t(l.BarSel)].Item;
  }
  return nullptr;
}

void CloseMenus() { zvmenu::Loop().End(); }
