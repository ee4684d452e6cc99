// The class library's panel: a window with a bevelled border, a face colour and a caption, which
// holds other controls.
#pragma once
#include "Controls.h"

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum TBevelCut : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

// Built in code a panel is 185 x 41, raised, button-face coloured, its caption centred. Its
// children are aligned inside the border width and the bevels; descendants change that inset in
// AdjustClientRect.
class TCustomPanel : public TCustomControl {
 public:
  explicit TCustomPanel(TComponent* AOwner);

  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TBevelCut BevelInner() const { return FBevelInner; }
  void SetBevelInner(TBevelCut Value);
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut Value);
  Integer BevelWidth() const { return FBevelWidth; }
  void SetBevelWidth(Integer Value);
  // Whether a resize repaints the whole panel.
  bool FullRepaint() const { return FFullRepaint; }
  void SetFullRepaint(bool Value) { FFullRepaint = Value; }
  bool Locked() const { return FLocked; }
  void SetLocked(bool Value) { FLocked = Value; }

 protected:
  void AlignControls(TControl* AControl, TRect& Rect) override;
  // The rectangle the children are aligned in (already inside the border width).
  virtual void AdjustClientRect(TRect& Rect);
  void Paint() override;

  TAlignment FAlignment = taCenter;
  TBevelCut FBevelInner = bvNone;
  TBevelCut FBevelOuter = bvRaised;
  Integer FBevelWidth = 1;
  bool FFullRepaint = true;
  bool FLocked = false;
};

// The panel as programs place it.
class TPanel : public TCustomPanel {
 public:
  using TCustomPanel::TCustomPanel;
};

// A windowless surface its owner paints in OnPaint through Canvas (105 x 105 when built).
class TPaintBox : public TGraphicControl {
 public:
  explicit TPaintBox(TComponent* AOwner);
  TNotifyEvent OnPaint;

 protected:
  void Paint() override;
};
