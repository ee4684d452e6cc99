// The drop-down list of the combo box, and the box's side of it: opening, choosing, closing.
#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>

#include "ComboListWindow.h"
#include "Forms.h"
#include "ParentBackground.h"
#include "WinApi.h"
#include "WinPrivate.h"

namespace {
// A unit of the window layer: a program that links it starts a widget-capable application.
[[maybe_unused]] const bool kComboListLinksWindowLayer = zvwin::LinkWindowLayer();
}  // namespace

namespace zvcombo {
constexpr Integer kListBorder = 1;  // the list's one-pixel frame
constexpr Integer kWheelRows = 3;   // rows the open list scrolls per wheel notch
constexpr Word kKeyF4 = VK_F1 + 3;
constexpr Qt::WindowFlags kListFlags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus;

// While the list is open, the keys it uses reach the box even where its window binds them as
// shortcuts (a dialog's Escape that cancels it): the box claims them before the shortcuts run.
class TListKeyClaim : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* E) override {
    if (E->type() != QEvent::ShortcutOverride) return false;
    switch (static_cast<QKeyEvent*>(E)->key()) {
      case Qt::Key_Escape: case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_F4:
      case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_Left: case Qt::Key_Right:
      case Qt::Key_Home: case Qt::Key_End: case Qt::Key_PageUp: case Qt::Key_PageDown:
        E->accept();
        return true;
      default:
        return false;
    }
  }
};

// Whether On is the control Area or lies inside it (a box's field, the list's scroll bar).
bool Within(const QWidget* Area, const QWidget* On) { return Area && (On == Area || Area->isAncestorOf(On)); }

bool IsMouseButtonEvent(QEvent::Type T) {
  return T == QEvent::MouseButtonPress || T == QEvent::MouseButtonRelease || T == QEvent::MouseButtonDblClick ||
         T == QEvent::MouseMove;
}

// The rest of a click whose press only closed the list, made on the box: as a native box does,
// the box gets nothing of it, since it never had the press -- neither the moves made while the
// button is held nor the release. A double click made of it comes to the box as the plain press
// that it is for the box, which drops the list again.
class TBoxClickSwallow : public QObject {
 public:
  explicit TBoxClickSwallow(TComboBox* Combo) : FCombo(Combo) {}
  ~TBoxClickSwallow() override { Stop(); }
  void Start() {
    FHeld = true;
    if (auto* app = QCoreApplication::instance()) {
      app->removeEventFilter(this);
      app->installEventFilter(this);
    }
  }
  bool eventFilter(QObject* Obj, QEvent* E) override {
    const QEvent::Type t = E->type();
    if (!IsMouseButtonEvent(t) || FForwarding) return false;
    if (!Obj->isWidgetType()) return false;  // the window's copy comes on to its widget
    auto* me = static_cast<QMouseEvent*>(E);
    const bool press = t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick;
    // A press with no other button held starts a click of its own: the release of the one taken
    // here went elsewhere.
    if (FHeld && press && me->buttons() == me->button()) FHeld = false;
    const bool onBox = Within(zvwin::QWidgetOf(FCombo), static_cast<QWidget*>(Obj));
    if (FHeld) {
      if (!onBox) return false;
      if (t == QEvent::MouseMove && me->buttons() == Qt::NoButton) return false;
      if (t == QEvent::MouseButtonRelease && me->buttons() == Qt::NoButton) FHeld = false;
      return true;
    }
    if (!press) return false;
    Stop();
    if (t != QEvent::MouseButtonDblClick || !onBox) return false;
    QMouseEvent plain(QEvent::MouseButtonPress, me->position(), me->scenePosition(), me->globalPosition(), me->button(),
                      me->buttons(), me->modifiers(), me->pointingDevice());
    plain.setTimestamp(me->timestamp());
    FForwarding = true;
    QCoreApplication::sendEvent(Obj, &plain);
    FForwarding = false;
    return true;
  }

 private:
  void Stop() {
    FHeld = false;
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
  }
  TComboBox* const FCombo;
  bool FHeld = false;
  bool FForwarding = false;
};

// While the list is open, every press of the program's windows comes here before the window it was
// made on. One outside the list closes it and goes on to that window, as a press outside the menus
// does; one on the box only closes the list, which the box would open again, and the rest of its
// click is the box's no more than the press.
class TListPressWatch : public QObject {
 public:
  TListPressWatch(TComboListWindow* List, TComboBox* Combo) : FList(List), FCombo(Combo), FSwallow(Combo) {}
  bool eventFilter(QObject* Obj, QEvent* E) override {
    if (E->type() != QEvent::MouseButtonPress && E->type() != QEvent::MouseButtonDblClick) return false;
    if (!Obj->isWidgetType() || !FList->IsOpen()) return false;  // the window's copy comes on to its widget
    auto* on = static_cast<QWidget*>(Obj);
    if (Within(zvwin::QWidgetOf(FList), on)) return false;
    const bool onBox = Within(zvwin::QWidgetOf(FCombo), on);
    if (onBox) FSwallow.Start();
    zvwin::Guarded([&] { FCombo->SetDroppedDown(false); });
    return onBox;
  }

 private:
  TComboListWindow* FList;
  TComboBox* FCombo;
  TBoxClickSwallow FSwallow;
};
}  // namespace zvcombo

// ---------------------------------------------------------------------------------------------
// TComboListWindow

TComboListWindow::TComboListWindow(TComboBox* Combo)
    : TCustomControl(nullptr), FCombo(Combo), FKeyClaim(std::make_unique<zvcombo::TListKeyClaim>()),
      FPressWatch(std::make_unique<zvcombo::TListPressWatch>(this, Combo)) {
  // No double clicks: a quick second press on an item is a press like the first.
  FControlStyle = csOpaque;
  FVisible = false;
  FParentColor = false;
  FColor = Combo->Color();
}

TComboListWindow::~TComboListWindow() {
  if (auto* app = QCoreApplication::instance()) app->removeEventFilter(FPressWatch.get());
}

void TComboListWindow::CreateParams(TCreateParams& Params) {
  TCustomControl::CreateParams(Params);
  Params.Style = WS_POPUP;
  Params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_TOPMOST;
}

void TComboListWindow::Open() {
  HandleNeeded();
  QWidget* w = zvwin::QWidgetOf(this);
  // A window that never takes the focus or the activation: the keys stay with the box. It is a
  // transient of the box's window, so that a modal dialog holding the box does not block it (the
  // toolkit would drop its mouse input and raise the dialog over it); a transient, not a child,
  // so that the end of that window does not take the list's along.
  if (w->windowFlags() != zvcombo::kListFlags) w->setWindowFlags(zvcombo::kListFlags);
  w->setAttribute(Qt::WA_ShowWithoutActivating);
  QWidget* box = zvwin::QWidgetOf(FCombo);
  zvwin::SetTransientFor(w, box);
  SetColor(FCombo->Color());
  FTracking = false;
  FTop = 0;
  FHighlight = -1;
  Place();
  SetHighlight(FCombo->ItemIndex());
  FOpen = true;
  FVisible = true;
  if (box) box->installEventFilter(FKeyClaim.get());
  w->show();
  QCoreApplication::instance()->installEventFilter(FPressWatch.get());
  // The pointer's moves and releases come here while the list is open, wherever they are made.
  SetMouseCapture(true);
  Invalidate();
}

void TComboListWindow::Close() {
  if (!FOpen) return;
  FOpen = false;
  FTracking = false;
  FVisible = false;
  if (QWidget* box = zvwin::QWidgetOf(FCombo)) box->removeEventFilter(FKeyClaim.get());
  QCoreApplication::instance()->removeEventFilter(FPressWatch.get());
  if (QWidget* w = zvwin::QWidgetOf(this)) w->hide();
  SetMouseCapture(false);
}

// Below the box when its rows fit under it on the box's monitor, else on the side with more
// room; a side too small for every row takes as many as fit (at least one).
void TComboListWindow::Place() {
  const Integer count = FCombo->Items()->Count();
  const Integer h = std::max<Integer>(1, FCombo->ItemHeight());
  const Integer want = std::clamp<Integer>(count, 1, std::max<Integer>(1, FCombo->DropDownCount()));
  const TPoint top = FCombo->ClientToScreen(TPoint{0, 0});
  const Integer bottom = top.Y + FCombo->Height();
  const TRect area = Screen ? Screen->MonitorFromPoint(top).WorkareaRect : TRect{top.X, bottom, top.X, bottom + want * h};
  const Integer roomBelow = area.Bottom - bottom - 2 * zvcombo::kListBorder;
  const Integer roomAbove = top.Y - area.Top - 2 * zvcombo::kListBorder;
  const bool above = want * h > roomBelow && roomAbove > roomBelow;
  FRows = std::clamp<Integer>((above ? roomAbove : roomBelow) / h, 1, want);
  const Integer height = FRows * h + 2 * zvcombo::kListBorder;
  const Integer y = above ? top.Y - height : bottom;
  SetBounds(top.X, y, FCombo->Width(), height);
  if (QWidget* w = zvwin::QWidgetOf(this)) w->setGeometry(top.X, y, FCombo->Width(), height);
  SetTopIndex(FTop);
  UpdateScrollBar();
}

void TComboListWindow::UpdateScrollBar() {
  TScrollInfo si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  si.nMin = 0;
  si.nMax = std::max<Integer>(0, FCombo->Items()->Count() - 1);
  si.nPage = UINT(FRows);
  si.nPos = FTop;
  SetScrollInfo(Handle(), SB_VERT, si, true);
}

void TComboListWindow::SetTopIndex(Integer Value) {
  Value = std::clamp<Integer>(Value, 0, std::max<Integer>(0, FCombo->Items()->Count() - FRows));
  if (Value == FTop) return;
  FTop = Value;
  if (HandleAllocated()) SetScrollPos(Handle(), SB_VERT, FTop, true);
  Invalidate();
}

void TComboListWindow::SetHighlight(Integer Index) {
  const Integer count = FCombo->Items()->Count();
  Index = count == 0 || Index < 0 ? -1 : std::min(Index, count - 1);
  if (Index >= 0) {
    if (Index < FTop) SetTopIndex(Index);
    else if (Index >= FTop + FRows) SetTopIndex(Index - FRows + 1);
  }
  if (Index == FHighlight) return;
  FHighlight = Index;
  Invalidate();
}

void TComboListWindow::ItemsChanged() {
  if (!FOpen) return;
  Place();
  SetHighlight(FHighlight);
  Invalidate();
}

Integer TComboListWindow::ItemAt(Integer X, Integer Y) {
  const TRect c = ClientRect();
  if (X < c.Left || X >= c.Right || Y < c.Top || Y >= c.Bottom) return -1;
  const Integer i = FTop + Y / std::max<Integer>(1, FCombo->ItemHeight());
  return i < FCombo->Items()->Count() ? i : -1;
}

void TComboListWindow::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_NCCALCSIZE: {
      auto* r = reinterpret_cast<TRect*>(Message.LParam);
      r->Left += zvcombo::kListBorder;
      r->Top += zvcombo::kListBorder;
      r->Right -= zvcombo::kListBorder;
      r->Bottom -= zvcombo::kListBorder;
      return;
    }
    case WM_NCPAINT: {
      TCanvas* c = WindowCanvas();
      c->Brush()->SetStyle(bsSolid);
      c->Brush()->SetColor(clWindowFrame);
      c->FrameRect(TRect{0, 0, Width(), Height()});
      return;
    }
    case WM_ERASEBKGND:
      Message.Result = 1;
      return;
    case WM_VSCROLL: {
      const Integer page = std::max<Integer>(1, FRows - 1);
      switch (Word(Message.WParam & 0xFFFF)) {
        case SB_LINEUP: SetTopIndex(FTop - 1); break;
        case SB_LINEDOWN: SetTopIndex(FTop + 1); break;
        case SB_PAGEUP: SetTopIndex(FTop - page); break;
        case SB_PAGEDOWN: SetTopIndex(FTop + page); break;
        case SB_TOP: SetTopIndex(0); break;
        case SB_BOTTOM: SetTopIndex(FCombo->Items()->Count()); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: SetTopIndex(Integer(Word((Message.WParam >> 16) & 0xFFFF))); break;
        default: break;
      }
      return;
    }
    case WM_CAPTURECHANGED:
      // Whoever takes the mouse away (a modal window starting, a drag) ends the list.
      if (FOpen && !MouseCapture()) FCombo->CloseList(false);
      return;
    default:
      break;
  }
  TCustomControl::WndProc(Message);
}

void TComboListWindow::MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseDown(Button, Shift, X, Y);
  // A press sent to this window but made outside it (by code) closes the list too.
  const TPoint s = ClientToScreen(TPoint{X, Y});
  if (s.X < Left() || s.Y < Top() || s.X >= Left() + Width() || s.Y >= Top() + Height()) {
    FCombo->CloseList(false);
    return;
  }
  if (Button != mbLeft) return;
  FTracking = true;
  const Integer i = ItemAt(X, Y);
  if (i >= 0) SetHighlight(i);
}

void TComboListWindow::MouseMove(TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseMove(Shift, X, Y);
  const Integer i = ItemAt(X, Y);
  if (i >= 0) SetHighlight(i);
}

void TComboListWindow::MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) {
  TCustomControl::MouseUp(Button, Shift, X, Y);
  if (Button != mbLeft || !FTracking) return;
  FTracking = false;
  const Integer i = ItemAt(X, Y);
  if (i < 0) return;  // released off the items: the list stays open
  FHighlight = i;
  FCombo->CloseList(true);
}

bool TComboListWindow::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  if (TCustomControl::DoMouseWheelDown(Shift, MousePos)) return true;
  SetTopIndex(FTop + zvcombo::kWheelRows);
  return true;
}

bool TComboListWindow::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  if (TCustomControl::DoMouseWheelUp(Shift, MousePos)) return true;
  SetTopIndex(FTop - zvcombo::kWheelRows);
  return true;
}

void TComboListWindow::Paint() {
  TCanvas* c = Canvas();
  const TRect client = ClientRect();
  const Integer h = std::max<Integer>(1, FCombo->ItemHeight());
  const Integer count = FCombo->Items()->Count();
  Integer y = 0;
  {
    // The box paints its items here as in its own field: its Canvas is this window's meanwhile.
    TPaintRedirection redirect(FCombo, c, nullptr);
    for (Integer i = FTop; i < count && y < client.Bottom; ++i, y += h) {
      TOwnerDrawState state;
      if (i == FHighlight) state |= odSelected | odFocused;
      if (!FCombo->Enabled()) state |= odDisabled;
      c->SaveDC();
      FCombo->PaintItem(i, TRect{0, y, client.Right, y + h}, state);
      c->RestoreDC(-1);
    }
  }
  if (y < client.Bottom) {
    c->Brush()->SetStyle(bsSolid);
    c->Brush()->SetColor(FCombo->Color());
    c->FillRect(TRect{0, y, client.Right, client.Bottom});
  }
}

// ---------------------------------------------------------------------------------------------
// The box's side

bool TComboBox::DroppedDown() const { return FList && FList->IsOpen(); }

void TComboBox::SetDroppedDown(bool Value) {
  if (Value) OpenList();
  else CloseList(false);
}

HWND TComboBox::ListHandle() const { return FList ? FList->HandleValue() : 0; }

void TComboBox::OpenList() {
  if (DroppedDown() || FStyle == csSimple || !Showing() || !Enabled()) return;
  if (!FList) FList = std::make_unique<TComboListWindow>(this);
  FList->Open();
  Invalidate();
}

void TComboBox::CloseList(bool Choose) {
  if (!DroppedDown()) return;
  const Integer chosen = FList->Highlight();
  FList->Close();
  Invalidate();
  if (Choose && chosen >= 0) SelectByUser(chosen);
}

bool TComboBox::ListKey(Word Key, TShiftState Shift) {
  const bool alt = Shift.Contains(ssAlt);
  const bool plainF4 = Key == zvcombo::kKeyF4 && !Shift.Contains(ssAlt) && !Shift.Contains(ssCtrl) &&
                       !Shift.Contains(ssShift);
  const bool toggle = plainF4 || (alt && (Key == VK_DOWN || Key == VK_UP));
  if (!DroppedDown()) {
    if (!toggle || FStyle == csSimple) return false;
    OpenList();
    return true;
  }
  const Integer cur = FList->Highlight();
  const Integer page = std::max<Integer>(1, FList->Rows() - 1);
  if (toggle || Key == VK_RETURN) {
    CloseList(true);
    return true;
  }
  switch (Key) {
    case VK_ESCAPE: CloseList(false); break;
    case VK_UP: case VK_LEFT: FList->SetHighlight(cur < 0 ? 0 : cur - 1); break;
    case VK_DOWN: case VK_RIGHT: FList->SetHighlight(cur + 1); break;
    case VK_HOME: FList->SetHighlight(0); break;
    case VK_END: FList->SetHighlight(FItems->Count() - 1); break;
    case VK_PRIOR: FList->SetHighlight(cur < 0 ? 0 : cur - page); break;
    case VK_NEXT: FList->SetHighlight(cur + page); break;
    default: return false;
  }
  return true;
}

bool TComboBox::Wheel(Integer Delta) {
  if (DroppedDown()) {
    FList->SetTopIndex(FList->TopIndex() + Delta * zvcombo::kWheelRows);
    return true;
  }
  if (FStyle == csSimple || !Enabled()) return false;
  SelectByUser(FItemIndex < 0 ? 0 : FItemIndex + Delta);
  return true;
}

bool TComboBox::DoMouseWheelDown(TShiftState Shift, TPoint MousePos) {
  return TCustomControl::DoMouseWheelDown(Shift, MousePos) || Wheel(1);
}

bool TComboBox::DoMouseWheelUp(TShiftState Shift, TPoint MousePos) {
  return TCustomControl::DoMouseWheelUp(Shift, MousePos) || Wheel(-1);
}
