// Touch gestures for windows, after the system's gesture functions: a window is told of each
// gesture by WM_GESTURENOTIFY, then receives WM_GESTURE messages whose LParam is a handle to a
// GESTUREINFO-like record (flags begin/inertia/end, id 1..7, location in screen pixels, 64-bit
// arguments). SetGestureConfig keeps per window which gestures it wants; a gesture not wanted is
// not delivered. The default window procedure closes a handle the window leaves unhandled.
// The toolkit's touch input becomes such records for a window that configures gestures when it
// is notified: two fingers give zoom (their distance), rotation (their turn since they touched)
// or pan (their centre), one finger a pan when the window wants single-finger panning; touchpad
// gestures give zoom, rotation and pan alike. The toolkit has no inertia phase, so none is sent.
// InjectGesture drives a window without a touch device, InjectTouch and InjectNativeGesture with
// the toolkit's own events.
#pragma once
#include <cstdint>
#include <vector>
#include "Messages.h"

class TWinControl;

using HGESTUREINFO = LPARAM;

struct GESTURECONFIG {
  DWord dwID = 0, dwWant = 0, dwBlock = 0;
};

struct GESTUREINFO {
  UINT cbSize = sizeof(GESTUREINFO);
  DWord dwFlags = 0;
  DWord dwID = 0;
  HWND hwndTarget = 0;
  int16_t ptsLocationX = 0, ptsLocationY = 0;  // screen pixels
  DWord dwInstanceID = 0, dwSequenceID = 0;
  uint64_t ullArguments = 0;
  UINT cbExtraArgs = 0;
};

constexpr DWord GID_BEGIN = 1, GID_END = 2, GID_ZOOM = 3, GID_PAN = 4, GID_ROTATE = 5, GID_TWOFINGERTAP = 6,
                GID_PRESSANDTAP = 7;
constexpr DWord GF_BEGIN = 1, GF_INERTIA = 2, GF_END = 4;
constexpr DWord GC_ZOOM = 1, GC_PAN = 1, GC_PAN_WITH_SINGLE_FINGER_VERTICALLY = 2,
                GC_PAN_WITH_SINGLE_FINGER_HORIZONTALLY = 4, GC_PAN_WITH_GUTTER = 8, GC_PAN_WITH_INERTIA = 16,
                GC_ROTATE = 1;

// Copies the record behind a handle (Info->cbSize must be sizeof(GESTUREINFO)); false for a
// closed or unknown handle.
bool GetGestureInfo(HGESTUREINFO Handle, GESTUREINFO* Info);
bool CloseGestureInfoHandle(HGESTUREINFO Handle);
// Stores the window's configuration (Size must be sizeof(GESTURECONFIG)).
bool SetGestureConfig(HWND Window, DWord Reserved, UINT Count, const GESTURECONFIG* Configs, UINT Size);
// The window takes gestures instead of raw touch input (nothing else to do here).
bool UnregisterTouchWindow(HWND Window);
// The configuration last set for a window (empty: none set).
std::vector<GESTURECONFIG> GestureConfigOf(HWND Window);
// Handles not closed yet.
Integer OpenGestureInfoHandles();
// Delivers one gesture record to a window as the system does: WM_GESTURENOTIFY first when the
// record begins a gesture, then, when the window's configuration wants it, WM_GESTURE; a handle
// the window leaves open is closed by the default handling. Returns the WM_GESTURE result, or -1
// when the gesture was not delivered.
LRESULT InjectGesture(TWinControl* Window, const GESTUREINFO& Info);

// The rotation argument of a turn in radians, counter-clockwise on the screen positive (as a
// layer's Rotate), limited to two turns either way.
uint64_t GestureRotateArgument(double Radians);

// Test input through the toolkit: one touch event with the fingers at client positions of the
// window (finger i keeps id i; fingers beyond the previous event's count are new ones, missing
// ones lifted; End lifts all). Returns whether the window took the touch.
enum class TTouchPhase { Begin, Update, End, Cancel };
bool InjectTouch(TWinControl* Window, TTouchPhase Phase, const std::vector<TPoint>& ClientPoints);
// A touchpad gesture event at a client position: Value is the scale change (zoom, 0.1 = 10 %
// larger) or the turn in degrees clockwise (rotate); Delta the pan offset.
enum class TNativeGesture { Begin, End, Zoom, Rotate, Pan };
bool InjectNativeGesture(TWinControl* Window, TNativeGesture Kind, TPoint Client, double Value,
                         TPoint Delta = TPoint{0, 0});
