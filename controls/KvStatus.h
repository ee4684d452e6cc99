// The status bar (a panel docked at the bottom of a form, with a size grip and a simple mode) and
// its status panes (windowless one-line texts with a frame, optional fill, width that follows
// the caption, and blinking in step with every other pane on one shared timer).
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "ActnList.h"
#include "KvPanel.h"

// The blink messages: whether a control blinks (answer 1), and the new phase in WParam.
constexpr UINT KVM_ISBLINKING = 46056, KVM_BLINKPHASE = 46057;

class TKvStatusBar : public TKvCustomPanel {
 public:
  explicit TKvStatusBar(TComponent* AOwner);

  bool AutoScalePanes() const { return FAutoScalePanes; }
  void SetAutoScalePanes(bool Value) { FAutoScalePanes = Value; }
  bool AutoStyle() const { return FAutoStyle; }
  void SetAutoStyle(bool Value) { FAutoStyle = Value; }
  bool ShowSizeGrip() const { return FShowSizeGrip; }
  virtual void SetShowSizeGrip(bool Value);
  const std::string& SimpleCaption() const { return FSimpleCaption; }
  virtual void SetSimpleCaption(const std::string& Value);
  bool SimpleStatus() const { return FSimpleStatus; }
  virtual void SetSimpleStatus(bool Value);
  TFrameStyle SimpleFrameStyle() const { return FSimpleFrameStyle; }
  virtual void SetSimpleFrameStyle(TFrameStyle Value);

  void SetBorderInner(TFrameStyleEx Value) override;
  void SetBorderOuter(TFrameStyleEx Value) override;
  void SetBorderSides(TSides Value) override;
  void GetGradientPair(TColor& Start, TColor& Stop) override;
  TRect GetClientRect() const override;
  void WndProc(TMessage& Message) override;

  // Whether the grip works: shown, and the parent form sizeable and not maximized.
  bool GripActive() const;
  // The grip area (Width - 13, 0, Width, Height).
  TRect GripArea() const { return TRect{FWidth - 13, 0, FWidth, FHeight}; }

 protected:
  virtual void DrawSimpleFrame(TRect Rect);
  virtual void ApplyAutoStyle();
  void Paint() override;
  void Loaded() override;
  void Resize() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  void DrawSizeGrip();
  bool FAutoScalePanes = false, FAutoStyle = true, FShowSizeGrip = true, FSimpleStatus = false;
  std::string FSimpleCaption;
  TFrameStyle FSimpleFrameStyle = fsFlat;
  Integer FLastWidth = 0;
  bool FFirstResize = true;
};

class TKvCustomStatusPane : public TGraphicControl, public IFrameControllerClient {
 public:
  explicit TKvCustomStatusPane(TComponent* AOwner);
  ~TKvCustomStatusPane() override;

  TAlignment Alignment() const { return FAlignment; }
  virtual void SetAlignment(TAlignment Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  Integer DefaultWidth() const { return FDefaultWidth; }
  virtual void SetDefaultWidth(Integer Value);
  bool AutoHint() const { return FAutoHint; }
  void SetAutoHint(bool Value) { FAutoHint = Value; }
  bool Blinking() const { return FBlinking; }
  virtual void SetBlinking(bool Value);
  TColor BlinkColor() const { return FBlinkColor; }
  virtual void SetBlinkColor(TColor Value);
  // Shared by all panes; they take effect from the next tick.
  virtual Word BlinkIntervalOff() const;
  virtual void SetBlinkIntervalOff(Word Value);
  virtual Word BlinkIntervalOn() const;
  virtual void SetBlinkIntervalOn(Word Value);
  Integer BorderWidth() const { return FBorderWidth; }
  virtual void SetBorderWidth(Integer Value);
  virtual void SetCaption(const std::string& Value);
  Integer CaptionOffset() const { return FCaptionOffset; }
  virtual void SetCaptionOffset(Integer Value);
  TColor FillColor() const { return FFillColor; }
  virtual void SetFillColor(TColor Value);
  bool ParentFillColor() const { return FParentFillColor; }
  virtual void SetParentFillColor(bool Value);
  TColor FlatColor() const { return FFlatColor; }
  virtual void SetFlatColor(TColor Value);
  Integer FlatColorAdjustment() const { return FFlatColorAdjustment; }
  virtual void SetFlatColorAdjustment(Integer Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  virtual void SetFrameStyle(TFrameStyle Value);
  TKvFrameController* FrameController() const { return FFrameController; }
  virtual void SetFrameController(TKvFrameController* Value);
  TKvFrameControllerNotifications FrameControllerNotifications() const { return FFrameControllerNotifications; }
  void SetFrameControllerNotifications(TKvFrameControllerNotifications Value) { FFrameControllerNotifications = Value; }
  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  // The colour the text is drawn in now (the font's, or the blink colour in the blink phase).
  TColor CurrentTextColor() const { return FCurrentColor; }

  virtual Integer GetAutoWidth();
  virtual TRect GetPaneTextRect();
  virtual void SetBlinkPhase(Byte Phase);
  virtual bool ReachesGripEnd(const TRect& Rect);
  void UpdateFromFrameController() override;
  // With AutoHint a hint action shows its hint as the caption and counts as handled.
  virtual bool ExecuteAction(TBasicAction* Action);
  void WndProc(TMessage& Message) override;

  TNotifyEvent OnMouseEnter, OnMouseLeave;

 protected:
  virtual void PaintPaneCaption(const std::string& Text);
  virtual void PaintPaneFrame();
  void AdjustWidthToCaption();
  void Paint() override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = false, FAutoHint = false, FBlinking = false, FParentFillColor = true, FTransparent = true;
  Integer FDefaultWidth = 40, FBorderWidth = 1, FCaptionOffset = 2, FFlatColorAdjustment = 30;
  TColor FBlinkColor = clHighlight, FFillColor = clWindow, FFlatColor = clBtnShadow;
  TFrameStyle FFrameStyle = fsFlat;
  TKvFrameController* FFrameController = nullptr;
  TKvFrameControllerNotifications FFrameControllerNotifications = fcnAll;
  TColor FNormalColor = clWindowText, FCurrentColor = clWindowText;
  Byte FBlinkPhase = 0;
};

class TKvStatusPane : public TKvCustomStatusPane {
 public:
  using TKvCustomStatusPane::TKvCustomStatusPane;
};

// The one list of blinking controls of the process and its timer; nullptr while no pane exists.
class TKvBlinkingControlsList;
TKvBlinkingControlsList* KvBlinkingControls();
// For tests and the list's own timer: one tick (flips the phase, sets the next interval and tells
// every blinking control).
void KvBlinkTick();
Byte KvBlinkPhase();
Cardinal KvBlinkTimerInterval();
