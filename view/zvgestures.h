// The view's touch gesture options: which of pan, pinch zoom, layer rotation and layer move the
// view performs, within which bounds and with which snapping. TZVViewerGestures owns one of each.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>
#include "Classes.h"
#include "SysTypes.h"
#include "zvviewoptions.h"

class TZVGestureOptions {
 public:
  virtual ~TZVGestureOptions() = default;
  // Switching an option on switches off every option in Exclusive.
  void SetEnabled(bool Value);
  void AddExclusive(TZVGestureOptions* Other) { Exclusive.push_back(Other); }

  std::vector<TZVGestureOptions*> Exclusive;  // not owned
  bool Enabled = false;
  bool AllowInertia = false;
  double Multiplier = 1.0;
  bool SnapEnabled = false;
  double SnapDistance = 0.0;
};

class TZVGesturePanOptions : public TZVGestureOptions {
 public:
  // Allowed view positions: Left/Top the least ViewX/ViewY, Right/Bottom the greatest.
  TRect Bounds{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647};
  bool SingleFingerVertical = true;
  bool SingleFingerHorizontal = true;
};

class TZVGestureZoomOptions : public TZVGestureOptions {
 public:
  double MaxZoom = 8000.0;
  double MinZoom = 1.0;
};

class TZVGestureLayerRotateOptions : public TZVGestureOptions {
 public:
  double MaxAngle = 1.7e308;
  double MinAngle = -1.7e308;
};

class TZVGestureLayerMoveOptions : public TZVGestureOptions {
 public:
  // Allowed layer positions in bitmap pixels.
  TRect Bounds{-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647};
};

class TZVViewerGestures {
 public:
  TZVViewerGestures();
  TZVViewerGestures(const TZVViewerGestures&) = delete;
  TZVViewerGestures& operator=(const TZVViewerGestures&) = delete;
  bool AnyEnabled() const { return Pan.Enabled || Zoom.Enabled || LayerRotate.Enabled || LayerMove.Enabled; }

  TZVGesturePanOptions Pan;
  TZVGestureZoomOptions Zoom;
  TZVGestureLayerRotateOptions LayerRotate;
  TZVGestureLayerMoveOptions LayerMove;
};

enum TZVGestureFlag : uint8_t { zvgfBegin, zvgfInertia, zvgfEnd };
enum TZVGestureID : uint8_t {
  zvgiBegin, zvgiEnd, zvgiZoom, zvgiPan, zvgiRotate, zvgiTwoFingerTap, zvgiPressAndTap
};
using TZVGestureFlags = TZVOptionSet<TZVGestureFlag, uint8_t>;
// A point of two 16-bit coordinates (the gesture's screen location).
struct TSmallPoint {
  int16_t x = 0, y = 0;
};
using TZVRadudizGestureEvent =
    std::function<void(TObject* Sender, TZVGestureFlags Flags, TZVGestureID ID, TSmallPoint Location, Integer Value,
                       Integer InertiaX, Integer InertiaY, Integer PressAndTapDistance, bool& Handled)>;

struct GESTUREINFO;
// Hands a gesture record to an OnRadudizGesture handler: the flags, the id (1-based in the
// record) and the values packed in its 64-bit arguments. Nothing happens without a handler.
void ZVFireRadudizGesture(const TZVRadudizGestureEvent& Event, TObject* Sender, const GESTUREINFO& Info,
                          bool& Handled);
