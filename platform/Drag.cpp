// Dragging inside the application: one drag at a time, driven by the source control's mouse
// messages (it holds the capture while the button is down). A drag whose source has data for
// other programs goes on as the desktop's drag once it leaves the program's windows, and other
// programs' drags reach the control under the pointer.
#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QDrag>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "ControlsPrivate.h"
#include "Forms.h"

using namespace zvctl;

namespace {

// How long the source waits, after the release, for the receiver to say what it did with a move.
constexpr int kDropAnswerMs = 3000;

struct TDragRun {
  TControl* Source = nullptr;
  bool Active = false;     // past the threshold
  TPoint Start;            // screen
  Integer Threshold = 4;
  TControl* Target = nullptr;
  bool Accepted = false;
  TPoint Last;             // screen
  TCursor SavedCursor = crDefault;
};

TDragRun gDrag;
// The source of a drag that left the program, while the desktop runs it (cleared if it goes).
TControl* gOutsideSource = nullptr;
TPoint gLastMouse;  // screen position of the last mouse message a control saw

// The visible, enabled control under a screen point inside Root's window tree.
TControl* ControlAtScreen(TWinControl* Root, TPoint Screen) {
  if (!Root || !Root->Visible()) return nullptr;
  TPoint p = Root->ScreenToClient(Screen);
  TRect c = Root->ClientRect();
  if (p.X < c.Left || p.X >= c.Right || p.Y < c.Top || p.Y >= c.Bottom) return nullptr;
  TControl* child = Root->ControlAtPos(p, false, true);
  if (auto* w = dynamic_cast<TWinControl*>(child)) {
    TControl* inner = ControlAtScreen(w, Screen);
    return inner ? inner : w;
  }
  return child ? child : Root;
}

TControl* DragTargetAt(TPoint Screen) {
  TControl* top = gDrag.Source;
  while (top->Parent()) top = top->Parent();
  if (TControl* t = ControlAtScreen(dynamic_cast<TWinControl*>(top), Screen)) return t;
  return FindDragTarget(Screen, false);
}

void SetDragCursor() {
  if (Screen) Screen->SetCursor(gDrag.Accepted ? gDrag.Source->DragCursor() : crNoDrop);
}

void DragTo(TPoint Screen) {
  gDrag.Last = Screen;
  TControl* t = DragTargetAt(Screen);
  TDragState state = dsDragMove;
  if (t != gDrag.Target) {
    if (TControl* old = gDrag.Target) {
      gDrag.Target = nullptr;
      bool a = false;
      TPoint p = old->ScreenToClient(Screen);
      old->DragOver(gDrag.Source, p.X, p.Y, dsDragLeave, a);
    }
    gDrag.Target = t;
    state = dsDragEnter;
  }
  gDrag.Accepted = false;
  if (t && gDrag.Source) {
    TPoint p = t->ScreenToClient(Screen);
    t->DragOver(gDrag.Source, p.X, p.Y, state, gDrag.Accepted);
  }
  if (gDrag.Source) SetDragCursor();
}

void Activate() {
  gDrag.Active = true;
  if (Screen) gDrag.SavedCursor = Screen->Cursor();
  gDrag.Source->SetMouseCapture(true);
}

// Ends the drag: drops on an accepting target when Drop, then tells the source.
void Finish(bool Drop) {
  TDragRun run = gDrag;
  gDrag = TDragRun{};
  if (!run.Source) return;
  if (run.Active) {
    if (Screen) Screen->SetCursor(run.SavedCursor);
    if (run.Source->MouseCapture()) run.Source->SetMouseCapture(false);
  }
  if (!run.Active) return;
  TControl* target = run.Target;
  if (target && !(Drop && run.Accepted)) {
    bool a = false;
    TPoint p = target->ScreenToClient(run.Last);
    target->DragOver(run.Source, p.X, p.Y, dsDragLeave, a);
    target = nullptr;
  }
  // The handlers below may free controls; the run was already cleared.
  if (target) {
    TPoint p = target->ScreenToClient(run.Last);
    target->DragDrop(run.Source, p.X, p.Y);
  }
  TPoint p = run.Source->ScreenToClient(run.Last);
  if (target) p = target->ScreenToClient(run.Last);
  TControlAccess::DoEndDrag(run.Source, target, p.X, p.Y);
}

// Under X11 the drag's own call returns at the release with what the receiver answered while
// the pointer hovered, not what it did with the drop: a receiver may accept while hovering and
// refuse the drop. Its XdndFinished message (version 5: bit 0 of the second long = accepted,
// the third = the action done) tells what it really did; only a move it confirmed lets the
// source remove the text.
class TXdndFinishedWatch : public QAbstractNativeEventFilter {
 public:
  explicit TXdndFinishedWatch(xcb_connection_t* C) : FFinished(Intern(C, "XdndFinished")), FMove(Intern(C, "XdndActionMove")) {}
  bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override {
    if (Type != "xcb_generic_event_t" || !FFinished || !Message) return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(Message);
    if ((ev->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* cm = reinterpret_cast<const xcb_client_message_event_t*>(ev);
    if (cm->type != FFinished || cm->format != 32) return false;
    FSeen = true;
    FMoved = (cm->data.data32[1] & 1) && FMove && cm->data.data32[2] == FMove;
    FLoop.quit();
    return false;  // the toolkit ends its side of the drag on it too
  }
  // Whether the receiver confirmed the move; waits for its answer at most Ms.
  bool Moved(int Ms) {
    if (!FSeen) {
      QTimer::singleShot(Ms, &FLoop, &QEventLoop::quit);
      FLoop.exec();
    }
    return FMoved;
  }

 private:
  static xcb_atom_t Intern(xcb_connection_t* C, const char* Name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(C, xcb_intern_atom(C, 0, uint16_t(std::strlen(Name)), Name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }
  xcb_atom_t FFinished;
  xcb_atom_t FMove;
  bool FSeen = false;
  bool FMoved = false;
  QEventLoop FLoop;
};

// The X connection when the program runs on X11, else null.
xcb_connection_t* XConnection() {
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

// The pointer is over none of the program's windows.
bool OutsideProgram(TPoint Screen) { return !QApplication::topLevelAt(QPoint(Screen.X, Screen.Y)); }

// The drag leaves the program: with the source's formats it goes on as the desktop's drag (the
// toolkit runs it to the drop), and the source hears whether the other program moved the data.
// False when the source has no data for other programs; the drag then stays ours.
bool DragOut() {
  TControl* source = gDrag.Source;
  bool move = false;
  const TDragFormats formats = DragOutData(source, move);
  // Only a real button held down can carry a desktop drag (replayed input cannot).
  if (formats.empty() || !(QGuiApplication::mouseButtons() & Qt::LeftButton)) return false;
  TWinControl* w = dynamic_cast<TWinControl*>(source);
  if (!w) w = source->Parent();
  QWidget* widget = w && w->WindowImpl() ? static_cast<QWidget*>(w->WindowImpl()->Widget) : nullptr;
  if (!widget) return false;
  auto* mime = new QMimeData;
  for (const auto& [type, bytes] : formats) {
    if (type == "text/plain")
      mime->setText(QString::fromUtf8(bytes.data(), qsizetype(bytes.size())));
    else
      mime->setData(QString::fromStdString(type), QByteArray(bytes.data(), qsizetype(bytes.size())));
  }
  // Our own drag ends here: the desktop's takes over the pointer.
  const TDragRun run = gDrag;
  gDrag = TDragRun{};
  if (Screen) Screen->SetCursor(run.SavedCursor);
  if (source->MouseCapture()) source->SetMouseCapture(false);
  // The release goes to the desktop's drag, never to the source.
  source->SetControlState(source->ControlState() & ~csClicked);
  gOutsideSource = source;
  // The toolkit owns the drag and frees it itself: under X11 exec returns at the release, while
  // the other program still has to fetch the data from the drag's formats after the drop.
  auto* drag = new QDrag(widget);
  drag->setMimeData(mime);
  std::unique_ptr<TXdndFinishedWatch> finished;
  if (xcb_connection_t* c = move ? XConnection() : nullptr) {
    finished = std::make_unique<TXdndFinishedWatch>(c);
    QCoreApplication::instance()->installNativeEventFilter(finished.get());
  }
  Qt::DropAction done = drag->exec(move ? Qt::CopyAction | Qt::MoveAction : Qt::CopyAction,
                                   move ? Qt::MoveAction : Qt::CopyAction);
  if (finished) {
    // No answer, a refusal, a copy or a receiver too old to say: the text stays with the source.
    if (done == Qt::MoveAction && !finished->Moved(kDropAnswerMs)) done = Qt::IgnoreAction;
    QCoreApplication::instance()->removeNativeEventFilter(finished.get());
  }
  source = gOutsideSource;  // null when the source went away during the drag
  gOutsideSource = nullptr;
  if (!source) return true;
  source->DragOutDone(done == Qt::MoveAction);
  const TPoint p = source->ScreenToClient(run.Last);
  TControlAccess::DoEndDrag(source, nullptr, p.X, p.Y);
  return true;
}

// The formats of another program's drag that a control may take: RTF and plain text.
TDragFormats FormatsOf(const QMimeData* Data) {
  TDragFormats f;
  if (!Data) return f;
  for (const char* type : {"text/rtf", "application/rtf"}) {
    if (!Data->hasFormat(type)) continue;
    const QByteArray b = Data->data(type);
    f.emplace_back("text/rtf", std::string(b.constData(), size_t(b.size())));
    break;
  }
  if (Data->hasText()) f.emplace_back("text/plain", Data->text().toStdString());
  return f;
}

std::vector<std::string> TypesOf(const TDragFormats& Formats) {
  std::vector<std::string> types;
  for (const auto& f : Formats) types.push_back(f.first);
  return types;
}

}  // namespace

TDragFormats DragOutData(TControl* Source, bool& Move) {
  TDragFormats formats;
  Move = false;
  if (Source && !Source->DragOutFormats(formats, Move)) formats.clear();
  return formats;
}

bool DropFromOutside(TControl* Target, const TDragFormats& Formats, TPoint Client) {
  if (!Target || Formats.empty() || !Target->AcceptsDropFormats(TypesOf(Formats))) return false;
  return Target->DropFormats(Formats, Client.X, Client.Y);
}

namespace zvctl {

bool OutsideDragOver(TWinControl* W, TPoint Client, const QMimeData* Data) {
  TControl* t = zvwin::MouseTarget(W, Client);
  return t && t->AcceptsDropFormats(TypesOf(FormatsOf(Data)));
}

bool OutsideDrop(TWinControl* W, TPoint Client, const QMimeData* Data) {
  TControl* t = zvwin::MouseTarget(W, Client);
  if (!t) return false;
  if (t != W) Client = t->ScreenToClient(W->ClientToScreen(Client));
  return DropFromOutside(t, FormatsOf(Data), Client);
}

bool DragMouseMessage(TControl* C, TMessage& M) {
  TPoint screen = C->ClientToScreen(TPoint{GetXLParam(M.LParam), GetYLParam(M.LParam)});
  gLastMouse = screen;
  if (!gDrag.Source || gDrag.Source != C) return false;
  switch (M.Msg) {
    case WM_MOUSEMOVE:
      if (!gDrag.Active) {
        if (std::abs(screen.X - gDrag.Start.X) < gDrag.Threshold && std::abs(screen.Y - gDrag.Start.Y) < gDrag.Threshold)
          return false;
        Activate();
      }
      DragTo(screen);
      if (gDrag.Source && !gDrag.Target && OutsideProgram(screen)) DragOut();
      return true;
    case WM_LBUTTONUP:
      if (!gDrag.Active) {
        // Released before the threshold: no drag, the control sees an ordinary release.
        gDrag = TDragRun{};
        return false;
      }
      gDrag.Last = screen;
      C->SetControlState(C->ControlState() & ~csClicked);
      Finish(true);
      return true;
    case WM_RBUTTONDOWN:
      if (!gDrag.Active) return false;
      Finish(false);
      return true;
    default:
      return gDrag.Active;
  }
}

void DragControlGone(TControl* C) {
  if (gOutsideSource == C) gOutsideSource = nullptr;
  if (gDrag.Target == C) gDrag.Target = nullptr;
  if (gDrag.Source == C) {
    if (gDrag.Active && Screen) Screen->SetCursor(gDrag.SavedCursor);
    gDrag = TDragRun{};
  }
}

}  // namespace zvctl

void TControl::BeginDrag(bool Immediate, Integer Threshold) {
  if (gDrag.Source == this) return;
  if (gDrag.Source) Finish(false);
  gDrag.Source = this;
  gDrag.Start = gLastMouse;
  gDrag.Last = gLastMouse;
  gDrag.Threshold = Threshold < 0 ? GetSystemMetrics(SM_CXDRAG) : Threshold;
  if (Immediate) {
    Activate();
    DragTo(gLastMouse);
  }
}

void TControl::EndDrag(bool Drop) {
  if (gDrag.Source == this) Finish(Drop);
}

bool TControl::Dragging() const { return gDrag.Source == this && gDrag.Active; }

void TControl::DragOver(TObject* Source, Integer X, Integer Y, TDragState State, bool& Accept) {
  Accept = false;
  if (OnDragOver) {
    Accept = true;
    OnDragOver(this, Source, X, Y, State, Accept);
  }
}

void TControl::DragDrop(TObject* Source, Integer X, Integer Y) {
  if (OnDragDrop) OnDragDrop(this, Source, X, Y);
}

bool TControl::DragOutFormats(TDragFormats&, bool&) { return false; }
void TControl::DragOutDone(bool) {}
bool TControl::AcceptsDropFormats(const std::vector<std::string>&) const { return false; }
bool TControl::DropFormats(const TDragFormats&, Integer, Integer) { return false; }

void TControl::DoEndDrag(TObject* Target, Integer X, Integer Y) {
  if (OnEndDrag) OnEndDrag(this, Target, X, Y);
}
