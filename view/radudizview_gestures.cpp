// Touch gestures on the view: a pan scrolls the view or moves the current layer, a pinch zooms
// about the fingers, a two-finger rotation turns the current layer. Every update is computed
// from the state its gesture's begin message recorded; the options say what is done.
#include <algorithm>
#include <cmath>
#include <limits>
#include "Gestures.h"
#include "radudizview.h"
#include "zvgeometry.h"

namespace {

// Turns touch gesture messages into changes of the view or of the current layer. WMGestureNotify
// asks the platform for the gesture kinds whose options are enabled; the messages then reach
// WMGesture, which offers them to the owner's event first and acts itself if they come back
// unhandled. A begin message fills the GestureStart fields, and later messages compute an absolute
// result from them, so rounding does not add up over a long gesture. Message.Result carries the
// outcome: 0 for consumed, 1 for passing on to TZVView::WndProc.
constexpr DWord kGestureConfigSize = sizeof(GESTURECONFIG);

// Inertia messages continue a gesture after the fingers have lifted, so they need AllowInertia on
// top of Enabled.
bool GestureOptionApplies(const TZVGestureOptions& O, const GESTUREINFO& Info) {
  return O.Enabled && (!(Info.dwFlags & GF_INERTIA) || O.AllowInertia);
}

// Doubles to integers without overflow: beyond the range the nearest end.
Integer GestureSaturate(double V) {
  // A NaN is unequal to itself. It must be caught here because both range tests below are false
  // for it, and converting it to an integer is undefined.
  if (!(V == V)) return 0;
  if (V >= 2147483647.0) return std::numeric_limits<Integer>::max();
  if (V <= -2147483648.0) return std::numeric_limits<Integer>::min();
  // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
  return Integer(std::trunc(V));
}

double GestureSnapRotation(const TZVGestureLayerRotateOptions& O, double A) {
  if (!O.SnapEnabled) return A;
  for (Integer i = 0; i <= 8; ++i) {
    // The targets take the sign of the angle. With a SnapDistance of 5, an angle of 43 is 2 away
    // from 45 and becomes 45, while 52 is 7 away and stays.
    const double target = A >= 0 ? i * 45.0 : -(i * 45.0);
    if (std::abs(target - WrapAngle360(A)) <= O.SnapDistance) A = target;
  }
  return A;
}

}  // namespace

// Enabling switches off the options listed in Exclusive. They are called with false, which skips
// the loop, so two options that list each other do not recurse without end.
void TZVGestureOptions::SetEnabled(bool Value) {
  Enabled = Value;
  if (Value)
    for (TZVGestureOptions* o : Exclusive) o->SetEnabled(false);
}

TZVViewerGestures::TZVViewerGestures() {
  Pan.Enabled = true;
  Pan.AllowInertia = true;
  Zoom.Enabled = true;
  Zoom.AllowInertia = true;
  Zoom.SnapEnabled = true;
  Zoom.SnapDistance = 5.0;
  LayerRotate.SnapEnabled = true;
  LayerRotate.SnapDistance = 5.0;
  LayerMove.SnapEnabled = true;
  LayerMove.SnapDistance = 5.0;
  // The exclusion is entered on both sides because SetEnabled walks just its own option's list.
  Pan.AddExclusive(&LayerMove);
  LayerMove.AddExclusive(&Pan);
}

void TRadudizView::WMGestureNotify(TMessage& Message) {
  TZVView::WndProc(Message);
  // The platform's gesture functions are always linked in: no late lookup to ask.
  if (!FGestures->AnyEnabled()) return;
  const HWND wnd = Handle();
  // A window registered for touch receives raw touch messages instead of gestures, so the
  // registration goes before gestures are configured.
  UnregisterTouchWindow(wnd);
  std::vector<GESTURECONFIG> configs;
  const TZVViewerGestures& g = *FGestures;
  // Scrolling the view and moving a layer both come from the pan gesture, so either option is
  // enough to request it.
  if (g.Pan.Enabled || g.LayerMove.Enabled) {
    GESTURECONFIG c;
    c.dwID = GID_PAN;
    c.dwWant = GC_PAN | GC_PAN_WITH_INERTIA;
    if (g.Pan.SingleFingerVertical) c.dwWant |= GC_PAN_WITH_SINGLE_FINGER_VERTICALLY;
    if (g.Pan.SingleFingerHorizontal) c.dwWant |= GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY;
    c.dwBlock = GC_PAN_WITH_GUTTER;
    configs.push_back(c);
  }
  if (g.Zoom.Enabled) configs.push_back(GESTURECONFIG{GID_ZOOM, GC_ZOOM, 0});
  if (g.LayerRotate.Enabled) configs.push_back(GESTURECONFIG{GID_ROTATE, GC_ROTATE, 0});
  SetGestureConfig(wnd, 0, UINT(configs.size()), configs.data(), kGestureConfigSize);
}

void ZVFireRadudizGesture(const TZVRadudizGestureEvent& Event, TObject* Sender, const GESTUREINFO& Info,
                          bool& Handled) {
  if (!Event) return;
  TZVGestureFlags flags;
  if (Info.dwFlags & GF_BEGIN) flags.Include(zvgfBegin);
  if (Info.dwFlags & GF_INERTIA) flags.Include(zvgfInertia);
  if (Info.dwFlags & GF_END) flags.Include(zvgfEnd);
  // The handler gets the 64-bit argument in pieces: the low half, the low and high words of the
  // upper half, then the upper half whole. An upper half of 0x00020001 arrives as 1, 2 and 131073.
  const uint32_t high = uint32_t(Info.ullArguments >> 32);
  Event(Sender, flags, TZVGestureID(Info.dwID - 1), TSmallPoint{Info.ptsLocationX, Info.ptsLocationY},
        Integer(uint32_t(Info.ullArguments)), Integer(high & 65535), Integer(high >> 16), Integer(high), Handled);
}

void TRadudizView::FireGestureEvent(const GESTUREINFO& Info, bool& Handled) {
  ZVFireRadudizGesture(OnRadudizGesture, this, Info, Handled);
}

void TRadudizView::WMGesture(TMessage& Message) {
  Message.Result = 1;
  GESTUREINFO info;
  if (FGestures->AnyEnabled() && GetGestureInfo(HGESTUREINFO(Message.LParam), &info)) {
    bool handled = false;
    FireGestureEvent(info, handled);
    if (handled) {
      Message.Result = 0;
    } else {
      const TZVViewerGestures& g = *FGestures;
      const bool begin = (info.dwFlags & GF_BEGIN) != 0;
      const uint32_t argument = uint32_t(info.ullArguments);
      const TPoint location{info.ptsLocationX, info.ptsLocationY};
      TZVLayer* layer = CurrentLayer();
      if (info.dwID == GID_ZOOM) {
        if (begin) {
          GestureStartDistance = Integer(argument);
          GestureStartZoom = ZoomX();
        } else if (GestureOptionApplies(g.Zoom, info) && GestureStartDistance > 0) {
          // An update without a begin that gave a distance is left to the default handling.
          const double raw = double(argument) / GestureStartDistance * GestureStartZoom;
          // The multiplier scales the change, not the zoom. Starting at 100 percent with a
          // distance of 200, a distance of 300 gives raw 150; a multiplier of 0.5 turns the gain
          // of 50 into 25, so z is 125.
          double z = GestureStartZoom + (raw - GestureStartZoom) * g.Zoom.Multiplier;
          z = std::min(g.Zoom.MaxZoom, std::max(g.Zoom.MinZoom, z));
          if (g.Zoom.SnapEnabled && std::abs(z - 100) <= g.Zoom.SnapDistance) z = 100;
          // Gesture positions are screen coordinates, so they are converted to the view's own
          // before they serve as the zoom centre.
          const TPoint c = ScreenToClient(location);
          ZoomAt(c.X, c.Y, false, z);
          Message.Result = 0;
        }
      } else if (info.dwID == GID_PAN) {
        if (begin) {
          GestureStartX = location.X;
          GestureStartY = location.Y;
          GestureStartViewX = ViewX();
          GestureStartViewY = ViewY();
          GestureStartLayerX = layer ? layer->PosX() : 0;
          GestureStartLayerY = layer ? layer->PosY() : 0;
        } else if (GestureOptionApplies(g.Pan, info)) {
          // The offset is multiplied, not the position, and clamped before it is converted.
          const TRect& b = g.Pan.Bounds;
          // The view moves against the finger: going from 300 to 250 with a multiplier of 1 adds
          // 50 to the starting ViewX.
          double vx = GestureStartViewX + double(GestureStartX - location.X) * g.Pan.Multiplier;
          double vy = GestureStartViewY + double(GestureStartY - location.Y) * g.Pan.Multiplier;
          vx = std::min<double>(b.Right, std::max<double>(b.Left, vx));
          vy = std::min<double>(b.Bottom, std::max<double>(b.Top, vy));
          SetViewX(GestureSaturate(vx));
          SetViewY(GestureSaturate(vy));
          Message.Result = 0;
        } else if (GestureOptionApplies(g.LayerMove, info) && layer) {
          const TZVGestureLayerMoveOptions& o = g.LayerMove;
          auto axis = [&](Integer Start, Integer StartLoc, Integer Loc, double Zoom, Integer Lo, Integer Hi) {
            // Dividing by the zoom turns screen pixels into layer units: at 200 percent a finger
            // going from 100 to 150 gives -50 / 2, negated to +25, before the multiplier. Int64
            // keeps the subtraction from overflowing.
            const double change = -std::trunc(double(Int64(StartLoc) - Loc) / (Zoom / 100)) * o.Multiplier;
            double p = std::min<double>(Hi, std::max<double>(Lo, Start + change));
            // Snapping works per axis, so a layer can stick to 0 in X while it still moves in Y.
            if (o.SnapEnabled && std::abs(p) <= o.SnapDistance) p = 0;
            return GestureSaturate(p);
          };
          layer->SetPosX(axis(GestureStartLayerX, GestureStartX, location.X, ZoomX(), o.Bounds.Left, o.Bounds.Right));
          layer->SetPosY(axis(GestureStartLayerY, GestureStartY, location.Y, ZoomY(), o.Bounds.Top, o.Bounds.Bottom));
          Update();
          Message.Result = 0;
        }
      } else if (info.dwID == GID_ROTATE) {
        if (begin) {
          GestureStartAngle = layer ? layer->Rotate() : 0;
        } else if (GestureOptionApplies(g.LayerRotate, info) && layer) {
          const TZVGestureLayerRotateOptions& o = g.LayerRotate;
          // The argument maps 0 to 65535 onto minus to plus two pi radians, so the middle of the
          // range means no turn; 49151 comes out at about 180 degrees.
          const double change = (double(argument) / 65535 * 4 * 3.14159265 - 6.2831853) * 180 / M_PI;
          double a = GestureStartAngle + change * o.Multiplier;
          a = std::min(o.MaxAngle, std::max(o.MinAngle, a));
          a = GestureSnapRotation(o, a);
          layer->SetRotate(a);
          Update();
          Message.Result = 0;
        }
      }
    }
  }
  if (Message.Result == 0) {
    // Consuming the message makes this code responsible for closing the gesture handle. On the
    // other path the handle is still open when the base class receives the message.
    CloseGestureInfoHandle(HGESTUREINFO(Message.LParam));
    return;
  }
  TZVView::WndProc(Message);
}
