// The view buttons: Previous and Next at the picture's left and right edges and a zoom button in
// the bottom-right corner, drawn over the picture during the view's paint.
#pragma once
#include "zvuserinteraction.h"
#include "zvviewbuttonevents.h"
#include "zvviewoptions.h"

class TZVButtonInteraction : public TZVUserInteraction {
 public:
  using TZVUserInteraction::TZVUserInteraction;
  bool MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  bool MouseMove(TShiftState Shift, Integer X, Integer Y, bool MouseCaptured) override;
  bool MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseLeave() override;
  void PaintCanvas(const TRect& Rect) override;
  void Reset() override;

  // The button under a client point, -1 for none. Buttons that are not drawn (a view too small
  // for them, the zoom button over a blank image) are not there to hit.
  Integer HitTest(Integer X, Integer Y);
  // Whether the zoom button zooms in now.
  bool ZoomInState();
  Integer HoveredButton() const { return FHovered; }

  TZVVButtons Buttons;
  TColor ButtonColor = 0xFFFFFF;
  Integer ButtonSize = 20;
  Integer ButtonMargin = 40;
  bool ShowOnHover = false;
  TZVVButtonClickEvent OnButtonClick;

 private:
  struct TPlace {
    Integer Left, Top, Right, Bottom, W, H;
  };
  TPlace Place();
  bool Drawn(const TPlace& P) const;

  Integer FHovered = -1;
};
