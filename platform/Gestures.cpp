// The gesture functions: a handle table of gesture records and the per-window configuration,
// and the recognition of the toolkit's touch and touchpad input into gesture records.
#include "Gestures.h"

#include <QCoreApplication>
#include <QEvent>
#include <QNativeGestureEvent>
#include <QTouchEvent>
#include <QPointingDevice>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>

#include "Controls.h"
#include "WinApi.h"
#include "WinPrivate.h"

namespace {

// A record stays in Records from its delivery until CloseGestureInfoHandle erases it; a
// configuration stays until it is replaced or ForgetGestureWindow drops it.
struct TGestureTables {
  std::map<HGESTUREINFO, GESTUREINFO> Records;
  std::map<HWND, std::vector<GESTURECONFIG>> Configs;
  HGESTUREINFO Next = 0x6E570000;
  // The window being told of a gesture, and whether it set its configuration meanwhile.
  HWND Notifying = 0;
  bool ConfiguredWhileNotified = false;
};

// Never destroyed: windows may go away during the program's own shut-down.
TGestureTables& GestureTables() {
  static auto* tables = new TGestureTables;
  return *tables;
}

// Whether a window's configuration lets a record through. Without a configuration the system's
// defaults apply: zoom, pan (with inertia) and the taps, but no rotation.
bool GestureWanted(HWND Window, const GESTUREINFO& Info) {
  const auto it = GestureTables().Configs.find(Window);
  if (Info.dwID == GID_BEGIN || Info.dwID == GID_END) return true;
  if (it == GestureTables().Configs.end()) return Info.dwID != GID_ROTATE;
  // The first entry for the kind decides. A configured window that does not list the kind still
  // gets the two taps, but no longer the default zoom and pan.
  for (const GESTURECONFIG& c : it->second) {
    if (c.dwID != Info.dwID) continue;
    if (Info.dwID == GID_PAN && (Info.dwFlags & GF_INERTIA)) return (c.dwWant & GC_PAN_WITH_INERTIA) != 0;
    return (c.dwWant & 1) != 0;
  }
  return Info.dwID == GID_TWOFINGERTAP || Info.dwID == GID_PRESSANDTAP;
}

// Hands one record to a window behind a fresh handle; a handle the window leaves open is closed
// as the default window procedure would. -1 when the window does not want the record.
LRESULT DeliverGestureRecord(TWinControl* Window, const GESTUREINFO& Info) {
  const HWND wnd = Window->Handle();
  if (!GestureWanted(wnd, Info)) return -1;
  TGestureTables& t = GestureTables();
  const HGESTUREINFO handle = ++t.Next;
  GESTUREINFO record = Info;
  record.cbSize = sizeof(GESTUREINFO);
  record.hwndTarget = wnd;
  // Stored before the message goes out, because the window's handler reads the record through
  // GetGestureInfo while Perform runs.
  t.Records[handle] = record;
  const LRESULT result = Window->Perform(WM_GESTURE, WPARAM(Info.dwID), handle);
  // After a zero result the handle stays open for the window's own code to close. Closing one that
  // the handler has already closed just erases nothing.
  if (result != 0) CloseGestureInfoHandle(handle);
  return result;
}

// Tells a window that a gesture begins; true when it configured its gestures meanwhile (only
// such a window takes touch input away from the mouse).
bool NotifyGestureWindow(TWinControl* Window) {
  TGestureTables& t = GestureTables();
  const HWND wnd = Window->Handle();
  // The handler may run code that notifies another window, so the outer notification's state is
  // kept and put back afterwards.
  const HWND outer = t.Notifying;
  const bool outerConfigured = t.ConfiguredWhileNotified;
  t.Notifying = wnd;
  t.ConfiguredWhileNotified = false;
  Window->Perform(WM_GESTURENOTIFY, 0, 0);
  // The handler may also have destroyed the window, in which case no session must start on it.
  const bool configured = t.ConfiguredWhileNotified && IsWindow(wnd);
  t.Notifying = outer;
  t.ConfiguredWhileNotified = outerConfigured;
  return configured;
}

// Without a configuration, or without a pan entry in it, this gives 0, unlike GestureWanted with
// its defaults: a one-finger pan has to be asked for explicitly.
DWord GesturePanWant(HWND Window) {
  const auto it = GestureTables().Configs.find(Window);
  if (it == GestureTables().Configs.end()) return 0;
  for (const GESTURECONFIG& c : it->second)
    if (c.dwID == GID_PAN) return c.dwWant;
  return 0;
}

// Asks before a session marks a kind as running, so that an unwanted zoom, for instance, does not
// keep a pan from starting.
bool GestureKindWanted(HWND Window, DWord Id) {
  GESTUREINFO probe;
  probe.dwID = Id;
  return GestureWanted(Window, probe);
}

// How far fingers go before a gesture is recognised: the first kind past its threshold decides;
// zoom and rotation may then run together, a pan runs alone.
constexpr double kGestureZoomStartPx = 8, kGesturePanStartPx = 8, kGestureRotateStartRad = 0.09;
// A touchpad reports scale steps and no finger distance, so this serves as the distance at the
// begin: a total scale of 1.25 is sent as 1250.
constexpr double kNativeZoomBaseDistance = 1000;

// Clamped before the narrowing, which would otherwise turn 40000 into -25536.
int16_t GestureCoordinate(double V) { return int16_t(std::clamp(std::lround(V), -32768L, 32767L)); }

// One touch sequence or touchpad gesture on a window.
struct TGestureSession {
  bool Active = false;
  Integer Fingers = 0;  // of the reference: 1 or 2, 0 none yet
  int IdA = -1, IdB = -1;
  bool Ended = false;   // the two-finger gesture ended; nothing more in this sequence
  // The reference state: thresholds are measured from it, and a kind's begin record carries it.
  double StartX = 0, StartY = 0, StartDistance = 0, StartAngle = 0;
  double X = 0, Y = 0, Distance = 0, LastAngle = 0, Turn = 0;  // Turn: radians, clockwise on the screen
  bool Zoom = false, Rotate = false, Pan = false;
  // Instance is shared by all records of a session; Sequence goes up by one per record, even for
  // one that the window's configuration then holds back.
  DWord Instance = 0, Sequence = 0;
  double NativeScale = 1;
};

std::map<HWND, TGestureSession>& GestureSessions() {
  static auto* sessions = new std::map<HWND, TGestureSession>;
  return *sessions;
}

DWord& GestureInstanceCounter() {
  static DWord counter = 0;
  return counter;
}

void SendSessionRecord(TWinControl* Window, TGestureSession& S, DWord Id, DWord Flags, double X, double Y,
                       uint64_t Arguments) {
  GESTUREINFO g;
  g.dwID = Id;
  g.dwFlags = Flags;
  g.ptsLocationX = GestureCoordinate(X);
  g.ptsLocationY = GestureCoordinate(Y);
  g.dwInstanceID = S.Instance;
  g.dwSequenceID = ++S.Sequence;
  g.ullArguments = Arguments;
  DeliverGestureRecord(Window, g);
}

uint64_t SessionDistanceArgument(double D) { return uint64_t(std::max(0L, std::lround(D))); }

// Sends the begin and then the current state of each running kind. A kind that starts now gets
// its begin with the reference state, so that its first update carries the whole change so far.
void SendSessionUpdates(TWinControl* Window, TGestureSession& S, bool ZoomStarts, bool RotateStarts, bool PanStarts) {
  // The caller has already set the running flags, so a starting kind gets its begin and at once an
  // update. Fingers 100 pixels apart at the reference and 110 now give a begin with 100 and an
  // update with 110.
  const HWND wnd = Window->Handle();
  if (ZoomStarts)
    SendSessionRecord(Window, S, GID_ZOOM, GF_BEGIN, S.StartX, S.StartY, SessionDistanceArgument(S.StartDistance));
  if (S.Zoom && IsWindow(wnd)) SendSessionRecord(Window, S, GID_ZOOM, 0, S.X, S.Y, SessionDistanceArgument(S.Distance));
  if (RotateStarts && IsWindow(wnd))
    SendSessionRecord(Window, S, GID_ROTATE, GF_BEGIN, S.StartX, S.StartY, GestureRotateArgument(-S.StartAngle));
  // Turn counts clockwise, so the sign is reversed to make counter-clockwise positive in the
  // record.
  if (S.Rotate && IsWindow(wnd)) SendSessionRecord(Window, S, GID_ROTATE, 0, S.X, S.Y, GestureRotateArgument(-S.Turn));
  if (PanStarts && IsWindow(wnd))
    SendSessionRecord(Window, S, GID_PAN, GF_BEGIN, S.StartX, S.StartY, SessionDistanceArgument(S.StartDistance));
  if (S.Pan && IsWindow(wnd)) SendSessionRecord(Window, S, GID_PAN, 0, S.X, S.Y, SessionDistanceArgument(S.Distance));
}

// Ends the running kinds with their last state (the end carries it, as an update would).
void EndSessionKinds(TWinControl* Window, TGestureSession& S) {
  const HWND wnd = Window->Handle();
  if (S.Zoom && IsWindow(wnd)) SendSessionRecord(Window, S, GID_ZOOM, GF_END, S.X, S.Y, SessionDistanceArgument(S.Distance));
  if (S.Rotate && IsWindow(wnd)) SendSessionRecord(Window, S, GID_ROTATE, GF_END, S.X, S.Y, GestureRotateArgument(-S.Turn));
  if (S.Pan && IsWindow(wnd)) SendSessionRecord(Window, S, GID_PAN, GF_END, S.X, S.Y, SessionDistanceArgument(S.Distance));
  // With the flags cleared, a second call sends nothing.
  S.Zoom = S.Rotate = S.Pan = false;
}

bool BeginGestureSession(TWinControl* Window, double X, double Y) {
  const HWND wnd = Window->Handle();
  // A session left over from an interrupted gesture is dropped without end records.
  GestureSessions().erase(wnd);
  // Must come before the session is created: a window that does not configure its gestures in
  // reply gets no session, and the caller returns false for the event.
  if (!NotifyGestureWindow(Window)) return false;
  TGestureSession& s = GestureSessions()[wnd];
  s.Active = true;
  s.Instance = ++GestureInstanceCounter();
  SendSessionRecord(Window, s, GID_BEGIN, GF_BEGIN, X, Y, 0);
  return true;
}

void FinishGestureSession(TWinControl* Window) {
  const HWND wnd = Window->Handle();
  auto it = GestureSessions().find(wnd);
  if (it == GestureSessions().end()) return;
  // Works on a copy with the entry already erased, so that a handler of the end records finds no
  // running session and can change the map without touching s.
  TGestureSession s = it->second;
  GestureSessions().erase(it);
  if (!s.Active) return;
  EndSessionKinds(Window, s);
  if (IsWindow(wnd)) SendSessionRecord(Window, s, GID_END, GF_END, s.X, s.Y, 0);
}

struct TTouchFinger {
  int Id;
  double X, Y;  // screen pixels
};

void GestureTouchMoved(TWinControl* Window, TGestureSession& S, std::vector<TTouchFinger> Fingers) {
  const HWND wnd = Window->Handle();
  // Touch points may arrive in any order. Sorting by Id keeps a and b the same two fingers;
  // swapped, they would turn the angle by half a circle. With three or more fingers the two lowest
  // ids count.
  std::sort(Fingers.begin(), Fingers.end(), [](const TTouchFinger& A, const TTouchFinger& B) { return A.Id < B.Id; });
  if (S.Ended) return;
  if (Fingers.size() >= 2) {
    const TTouchFinger& a = Fingers[0];
    const TTouchFinger& b = Fingers[1];
    const double d = std::hypot(b.X - a.X, b.Y - a.Y), angle = std::atan2(b.Y - a.Y, b.X - a.X);
    const double cx = (a.X + b.X) / 2, cy = (a.Y + b.Y) / 2;
    // Also taken when a second finger joins a one-finger pan: the pan ends and the two fingers get
    // a fresh reference. This event sends no begin or update; the next one is measured against it.
    if (S.Fingers != 2 || S.IdA != a.Id || S.IdB != b.Id) {
      // New fingers: what ran ends, and the gesture is measured from here.
      EndSessionKinds(Window, S);
      if (!IsWindow(wnd)) return;
      S.Fingers = 2;
      S.IdA = a.Id;
      S.IdB = b.Id;
      S.StartX = S.X = cx;
      S.StartY = S.Y = cy;
      S.StartDistance = S.Distance = d;
      S.StartAngle = S.LastAngle = angle;
      S.Turn = 0;
      return;
    }
    // The angle jumps where atan2 wraps. Going from 3.1 to -3.1 gives a step of -6.2, corrected to
    // about 0.083, so Turn adds up smoothly past half a circle.
    double step = angle - S.LastAngle;
    while (step > M_PI) step -= 2 * M_PI;
    while (step <= -M_PI) step += 2 * M_PI;
    S.Turn += step;
    S.LastAngle = angle;
    S.X = cx;
    S.Y = cy;
    S.Distance = d;
    bool zoomStarts = false, rotateStarts = false, panStarts = false;
    if (!S.Pan) {
      zoomStarts = !S.Zoom && std::abs(d - S.StartDistance) >= kGestureZoomStartPx && GestureKindWanted(wnd, GID_ZOOM);
      rotateStarts = !S.Rotate && std::abs(S.Turn) >= kGestureRotateStartRad && GestureKindWanted(wnd, GID_ROTATE);
      // Zoom and rotation take precedence: if the distance and the centre both move 9 pixels in
      // one event, zoom starts when it is wanted, and the pan starts when neither zoom nor
      // rotation does.
      panStarts = !S.Zoom && !S.Rotate && !zoomStarts && !rotateStarts &&
                  std::hypot(cx - S.StartX, cy - S.StartY) >= kGesturePanStartPx && GestureKindWanted(wnd, GID_PAN);
    }
    // Set before sending, since SendSessionUpdates goes by these flags.
    S.Zoom = S.Zoom || zoomStarts;
    S.Rotate = S.Rotate || rotateStarts;
    S.Pan = S.Pan || panStarts;
    SendSessionUpdates(Window, S, zoomStarts, rotateStarts, panStarts);
    return;
  }
  if (Fingers.empty()) return;
  if (S.Fingers == 2) {
    // Down to one finger: the two-finger gesture is over for this sequence.
    EndSessionKinds(Window, S);
    // From here on the sequence is ignored, even if a second finger comes back, until a new
    // TouchBegin makes a new session.
    S.Ended = true;
    return;
  }
  const TTouchFinger& f = Fingers[0];
  if (S.Fingers == 0) {
    S.Fingers = 1;
    S.IdA = f.Id;
    S.StartX = S.X = f.X;
    S.StartY = S.Y = f.Y;
    return;
  }
  S.X = f.X;
  S.Y = f.Y;
  bool panStarts = false;
  if (!S.Pan && std::hypot(S.X - S.StartX, S.Y - S.StartY) >= kGesturePanStartPx) {
    // One finger pans only in a direction the window asked for.
    const DWord want = GesturePanWant(wnd);
    // A move of 3 across and 8 down is about 8.5 pixels, past the threshold, and counts as
    // vertical. Equal distances count as vertical too.
    const bool vertical = std::abs(S.Y - S.StartY) >= std::abs(S.X - S.StartX);
    panStarts = (want & 1) && (want & (vertical ? GC_PAN_WITH_SINGLE_FINGER_VERTICALLY
                                                : GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY));
    // A refused direction closes the whole sequence: a later turn towards a wanted direction, or a
    // second finger, no longer starts anything.
    if (!panStarts) S.Ended = true;
  }
  S.Pan = S.Pan || panStarts;
  SendSessionUpdates(Window, S, false, false, panStarts);
}

bool GestureHandleTouch(TWinControl* Window, QTouchEvent* E) {
  const HWND wnd = Window->Handle();
  std::vector<TTouchFinger> fingers;
  // Lifted fingers are left out, so that lifting one of two shows up in GestureTouchMoved as a
  // single finger.
  for (const QEventPoint& p : E->points())
    if (p.state() != QEventPoint::State::Released)
      fingers.push_back(TTouchFinger{p.id(), p.globalPosition().x(), p.globalPosition().y()});
  if (E->type() == QEvent::TouchBegin) {
    if (E->points().isEmpty()) return false;
    const QPointF g = E->points().first().globalPosition();
    // After a successful begin the event goes on to GestureTouchMoved below, which takes the
    // reference from its fingers.
    if (!BeginGestureSession(Window, g.x(), g.y())) return false;
  }
  auto it = GestureSessions().find(wnd);
  if (it == GestureSessions().end() || !it->second.Active) return false;
  // At the end the points are all released and fingers is empty, so the positions are collected
  // again without that filter. This last move can still start a kind if it passes a threshold.
  if (E->type() == QEvent::TouchEnd) {
    // The lifted fingers' last positions are the gesture's end state.
    std::vector<TTouchFinger> last;
    for (const QEventPoint& p : E->points())
      last.push_back(TTouchFinger{p.id(), p.globalPosition().x(), p.globalPosition().y()});
    GestureTouchMoved(Window, it->second, last);
    if (IsWindow(wnd)) FinishGestureSession(Window);
    return true;
  }
  // A cancelled sequence sends the same end records as a finished one, with the last state known.
  if (E->type() == QEvent::TouchCancel) {
    FinishGestureSession(Window);
    return true;
  }
  GestureTouchMoved(Window, it->second, fingers);
  return true;
}

bool GestureHandleNative(TWinControl* Window, QNativeGestureEvent* E) {
  const HWND wnd = Window->Handle();
  const QPointF g = E->globalPosition();
  if (E->gestureType() == Qt::BeginNativeGesture) {
    if (!BeginGestureSession(Window, g.x(), g.y())) return false;
    // The touch path gets its reference from the first fingers; here it is the pointer position
    // and the fixed base distance, with the angle left at 0.
    TGestureSession& s = GestureSessions()[wnd];
    s.StartX = s.X = g.x();
    s.StartY = s.Y = g.y();
    s.StartDistance = s.Distance = kNativeZoomBaseDistance;
    return true;
  }
  auto it = GestureSessions().find(wnd);
  if (it == GestureSessions().end() || !it->second.Active) return false;
  TGestureSession& s = it->second;
  switch (E->gestureType()) {
    case Qt::EndNativeGesture:
      FinishGestureSession(Window);
      return true;
    case Qt::ZoomNativeGesture: {
      // The distance is the begin distance times the total scale.
      s.NativeScale *= 1 + E->value();
      s.Distance = kNativeZoomBaseDistance * s.NativeScale;
      s.X = g.x();
      s.Y = g.y();
      // No threshold applies here: the first zoom event starts the kind, unless a pan runs. Zoom
      // and rotation can run together, as with touch.
      const bool starts = !s.Zoom && !s.Pan && GestureKindWanted(wnd, GID_ZOOM);
      s.Zoom = s.Zoom || starts;
      SendSessionUpdates(Window, s, starts, false, false);
      return true;
    }
    case Qt::RotateNativeGesture: {
      // The step comes in degrees and Turn is in radians: 90 adds about 1.57.
      s.Turn += E->value() * M_PI / 180;
      s.X = g.x();
      s.Y = g.y();
      const bool starts = !s.Rotate && !s.Pan && GestureKindWanted(wnd, GID_ROTATE);
      s.Rotate = s.Rotate || starts;
      SendSessionUpdates(Window, s, false, starts, false);
      return true;
    }
    case Qt::PanNativeGesture: {
      // The position moves by the deltas, starting from where the pointer was at the begin.
      s.X += E->delta().x();
      s.Y += E->delta().y();
      const bool starts = !s.Pan && !s.Zoom && !s.Rotate && GestureKindWanted(wnd, GID_PAN);
      s.Pan = s.Pan || starts;
      SendSessionUpdates(Window, s, false, false, starts);
      return true;
    }
    // Other native gestures count as handled while a session is active.
    default:
      return true;
  }
}

// Made on first use and kept for the process, since the events refer to the device by pointer.
const QPointingDevice* InjectedTouchDevice() {
  static QPointingDevice* device =
      new QPointingDevice(QStringLiteral("injected touch screen"), 0x7A7654, QInputDevice::DeviceType::TouchScreen,
                          QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 10, 0);
  return device;
}

const QPointingDevice* InjectedTouchpadDevice() {
  static QPointingDevice* device =
      new QPointingDevice(QStringLiteral("injected touchpad"), 0x7A7655, QInputDevice::DeviceType::TouchPad,
                          QPointingDevice::PointerType::Finger, QInputDevice::Capability::Position, 5, 0);
  return device;
}

}  // namespace

bool GetGestureInfo(HGESTUREINFO Handle, GESTUREINFO* Info) {
  // The caller must set cbSize first; on a mismatch, or an unknown handle, Info is left unchanged.
  if (!Info || Info->cbSize != sizeof(GESTUREINFO)) return false;
  const auto it = GestureTables().Records.find(Handle);
  if (it == GestureTables().Records.end()) return false;
  *Info = it->second;
  return true;
}

bool CloseGestureInfoHandle(HGESTUREINFO Handle) { return GestureTables().Records.erase(Handle) > 0; }

bool SetGestureConfig(HWND Window, DWord, UINT Count, const GESTURECONFIG* Configs, UINT Size) {
  if (Size != sizeof(GESTURECONFIG) || (Count > 0 && !Configs)) return false;
  TGestureTables& t = GestureTables();
  // Replaces the whole configuration instead of merging. A Count of 0 stores an empty one, which
  // is not the same as none: it turns off the default zoom and pan.
  t.Configs[Window] = std::vector<GESTURECONFIG>(Configs, Configs + Count);
  // Counts just for a call made during the notification. A window configured beforehand that does
  // not repeat it then gets no session from BeginGestureSession.
  if (Window == t.Notifying) t.ConfiguredWhileNotified = true;
  return true;
}

bool UnregisterTouchWindow(HWND) { return true; }

// An empty result stands both for no configuration and for an empty one.
std::vector<GESTURECONFIG> GestureConfigOf(HWND Window) {
  const auto it = GestureTables().Configs.find(Window);
  return it == GestureTables().Configs.end() ? std::vector<GESTURECONFIG>() : it->second;
}

Integer OpenGestureInfoHandles() { return Integer(GestureTables().Records.size()); }

LRESULT InjectGesture(TWinControl* Window, const GESTUREINFO& Info) {
  if (!Window) return -1;
  // Sent directly, not through NotifyGestureWindow, so the record is delivered whether or not the
  // window configures itself in reply. No session is involved, but the configuration still filters
  // the record.
  if (Info.dwFlags & GF_BEGIN) Window->Perform(WM_GESTURENOTIFY, 0, 0);
  return DeliverGestureRecord(Window, Info);
}

uint64_t GestureRotateArgument(double Radians) {
  // The constants of the decoding side, so that a turn reads back as it was sent.
  const double r = std::clamp(Radians, -6.2831853, 6.2831853);
  // Maps -2 pi to 2 pi onto 0 to 65535: no turn gives 32768 and a quarter turn 40959. Anything
  // beyond a full turn stays at the end of the range.
  return uint64_t(std::clamp(std::lround((r + 6.2831853) / (4 * 3.14159265) * 65535), 0L, 65535L));
}

namespace zvwin {

bool GestureInput(TWinControl* Window, QEvent* Event) {
  if (!Window) return false;
  switch (Event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
      return GestureHandleTouch(Window, static_cast<QTouchEvent*>(Event));
    case QEvent::NativeGesture:
      return GestureHandleNative(Window, static_cast<QNativeGestureEvent*>(Event));
    default:
      return false;
  }
}

// Sends no end records. Without this, a later window with the same handle value would take over
// the old configuration and session.
void ForgetGestureWindow(HWND Window) {
  GestureSessions().erase(Window);
  GestureTables().Configs.erase(Window);
}

}  // namespace zvwin

namespace {

QWidget* GestureTargetWidget(TWinControl* Window, TPoint Client, QPointF& Local, QPointF& Global) {
  Window->HandleNeeded();
  QWidget* w = zvwin::QWidgetOf(Window);
  if (!w) return nullptr;
  TPoint origin = Window->ClientToScreen(TPoint{0, 0});
  // The half pixel aims at the middle of the pixel, away from the edge shared with its neighbour.
  Global = QPointF(origin.X + Client.X + 0.5, origin.Y + Client.Y + 0.5);
  Local = w->mapFromGlobal(Global);
  return w;
}

}  // namespace

bool InjectTouch(TWinControl* Window, TTouchPhase Phase, const std::vector<TPoint>& ClientPoints) {
  if (!Window) return false;
  // The finger count of the previous call, needed to tell new, moved and lifted fingers apart.
  static std::map<HWND, size_t> lastCount;
  Window->HandleNeeded();
  const HWND wnd = Window->Handle();
  QWidget* w = zvwin::QWidgetOf(Window);
  if (!w) return false;
  const size_t before = Phase == TTouchPhase::Begin ? 0 : lastCount[wnd];
  const TPoint origin = Window->ClientToScreen(TPoint{0, 0});
  QList<QEventPoint> points;
  // Covers fingers that were down before but are missing now. With two before and one point given,
  // point 0 is updated and point 1 is released at the last position given.
  const size_t n = std::max(before, ClientPoints.size());
  for (size_t i = 0; i < n; ++i) {
    // With an empty list the fingers are released at the client origin, which becomes the
    // gesture's end state; pass the last positions with End to keep them.
    const TPoint c = i < ClientPoints.size() ? ClientPoints[i] : ClientPoints.empty() ? TPoint{0, 0} : ClientPoints.back();
    QEventPoint::State state = QEventPoint::State::Updated;
    if (Phase == TTouchPhase::End || Phase == TTouchPhase::Cancel || i >= ClientPoints.size())
      state = QEventPoint::State::Released;
    else if (i >= before)
      state = QEventPoint::State::Pressed;
    const QPointF global(origin.X + c.X + 0.5, origin.Y + c.Y + 0.5);
    // The index serves as the finger's id, so a finger must keep its place in ClientPoints from
    // call to call.
    points.append(QEventPoint(int(i), state, global, global));
  }
  QEvent::Type type = QEvent::TouchUpdate;
  if (Phase == TTouchPhase::Begin) type = QEvent::TouchBegin;
  else if (Phase == TTouchPhase::End) type = QEvent::TouchEnd;
  else if (Phase == TTouchPhase::Cancel) type = QEvent::TouchCancel;
  QTouchEvent e(type, InjectedTouchDevice(), Qt::NoModifier, points);
  // Cleared first, so that the return value tells whether the receiving side took the event.
  e.setAccepted(false);
  QCoreApplication::sendEvent(w, &e);
  lastCount[wnd] = (Phase == TTouchPhase::End || Phase == TTouchPhase::Cancel) ? 0 : ClientPoints.size();
  return e.isAccepted();
}

bool InjectNativeGesture(TWinControl* Window, TNativeGesture Kind, TPoint Client, double Value, TPoint Delta) {
  if (!Window) return false;
  QPointF local, global;
  QWidget* w = GestureTargetWidget(Window, Client, local, global);
  if (!w) return false;
  Qt::NativeGestureType type = Qt::BeginNativeGesture;
  switch (Kind) {
    case TNativeGesture::Begin: type = Qt::BeginNativeGesture; break;
    case TNativeGesture::End: type = Qt::EndNativeGesture; break;
    case TNativeGesture::Zoom: type = Qt::ZoomNativeGesture; break;
    case TNativeGesture::Rotate: type = Qt::RotateNativeGesture; break;
    case TNativeGesture::Pan: type = Qt::PanNativeGesture; break;
  }
  // Value is one step, not a total: for zoom the change in scale (0.1 for 10 percent), for
  // rotation degrees.
  QNativeGestureEvent e(type, InjectedTouchpadDevice(), 2, local, local, global, Value, QPointF(Delta.X, Delta.Y));
  e.setAccepted(false);
  QCoreApplication::sendEvent(w, &e);
  return e.isAccepted();
}
