// The windowed base of the skinned buttons that take the focus: a caption in one of four text
// styles with a vertical alignment, hot tracking, a pressed display while the left button or
// Space is held, and an optional transparent background.
#pragma once
#include "Controls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "KvCommon.h"

enum TTextStyle : uint8_t { tsNormal, tsRaised, tsRecessed, tsShadow };
enum TKvHotTrackColorType : uint8_t { htctComplement, htctActual };

// Whether Key is the accelerator ('&' followed by the key, any case) of Caption.
bool IsAccel(Word Key, const std::string& Caption);

// Abstract because Toggle is pure. A descendant supplies Paint and plugs into the protected hooks:
// InvalidateFace and RepaintFace to refresh the picture, HotTrackArea for the region. The setters
// are virtual, so a descendant can add its own work to a change, as TKvButton does with
// SetHotTrack.
class TKvCustomButton : public TCustomControl {
 public:
  explicit TKvCustomButton(TComponent* AOwner);

  TAlignmentVertical AlignmentVertical() const { return FAlignmentVertical; }
  virtual void SetAlignmentVertical(TAlignmentVertical Value);
  TColor HighlightColor() const { return FHighlightColor; }
  virtual void SetHighlightColor(TColor Value);
  bool HotTrack() const { return FHotTrack; }
  virtual void SetHotTrack(bool Value);
  TColor HotTrackColor() const { return FHotTrackColor; }
  virtual void SetHotTrackColor(TColor Value);
  TKvHotTrackColorType HotTrackColorType() const { return FHotTrackColorType; }
  virtual void SetHotTrackColorType(TKvHotTrackColorType Value);
  bool LightTextStyle() const { return FLightTextStyle; }
  virtual void SetLightTextStyle(bool Value);
  TTextStyle TextStyle() const { return FTextStyle; }
  virtual void SetTextStyle(TTextStyle Value);
  TColor TextHighlightColor() const { return FTextHighlightColor; }
  virtual void SetTextHighlightColor(TColor Value);
  TColor TextShadowColor() const { return FTextShadowColor; }
  virtual void SetTextShadowColor(TColor Value);
  Integer TextShadowDepth() const { return FTextShadowDepth; }
  virtual void SetTextShadowDepth(Integer Value);
  bool ThemeAware() const { return FThemeAware; }
  virtual void SetThemeAware(bool Value);
  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  // Hot and PressedDisplay expose FHot and FPressed for reading only. Descendants can write the
  // protected fields directly, but that alone repaints nothing.
  bool Hot() const { return FHot; }
  bool PressedDisplay() const { return FPressed; }

  void WndProc(TMessage& Message) override;

  TNotifyEvent OnMouseEnter, OnMouseLeave;

 protected:
  // Does nothing here, so a descendant has to override it to get a repaint out of a call;
  // TKvButton turns it into Invalidate.
  virtual void InvalidateFace() {}
  // Repaint draws at once, while Invalidate queues a paint that can merge with later ones, so this
  // is the costlier of the two hooks.
  virtual void RepaintFace() { Repaint(); }
  // The whole client area unless a descendant overrides it with a smaller part.
  virtual TRect HotTrackArea() { return ClientRect(); }
  virtual void DrawStyledCaption(TCanvas* Canvas, TRect R, Cardinal Flags);
  virtual void Toggle() = 0;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  // Not virtual: a descendant can hide it, but calls made from this class still get false.
  bool UseRightToLeft() const { return false; }

  bool FHot = false, FPressed = false, FDragging = false;

 private:
  TAlignmentVertical FAlignmentVertical = avCenter;
  TColor FHighlightColor = clHighlight;
  bool FHotTrack = false;
  // TColor keeps red in the lowest byte, so 0x149BF0 is red 0xF0, green 0x9B and blue 0x14, an
  // orange.
  TColor FHotTrackColor = 0x149BF0;
  TKvHotTrackColorType FHotTrackColorType = htctActual;
  bool FLightTextStyle = false;
  TTextStyle FTextStyle = tsNormal;
  TColor FTextHighlightColor = clBtnHighlight, FTextShadowColor = clBtnShadow;
  Integer FTextShadowDepth = 2;
  bool FThemeAware = true, FTransparent = false;
};

// The push button: default and cancel button of a dialog, ModalResult, toggle groups with a
// down pattern, a hot-tracked look with gradients and a classic 3-D look, and a focus frame.
constexpr UINT CM_KVBUTTONPRESSED = 0x2421;

class TKvButton : public TKvCustomButton {
 public:
  explicit TKvButton(TComponent* AOwner);
  TAlignment Alignment() const { return FAlignment; }
  virtual void SetAlignment(TAlignment Value);
  bool AllowAllUp() const { return FAllowAllUp; }
  virtual void SetAllowAllUp(bool Value);
  bool Cancel() const { return FCancel; }
  // Like SetDropDownOnEnter and SetModalResult, this only stores the value: a change repaints
  // nothing and tells no other control.
  void SetCancel(bool Value) { FCancel = Value; }
  bool Default() const { return FDefault; }
  virtual void SetDefault(bool Value);
  bool Down() const { return FDown; }
  virtual void SetDown(bool Value);
  bool DropDownOnEnter() const { return FDropDownOnEnter; }
  void SetDropDownOnEnter(bool Value) { FDropDownOnEnter = Value; }
  TColor FrameColor() const { return FFrameColor; }
  virtual void SetFrameColor(TColor Value);
  Integer GroupIndex() const { return FGroupIndex; }
  virtual void SetGroupIndex(Integer Value);
  TModalResult ModalResult() const { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  bool ShowDownPattern() const { return FShowDownPattern; }
  virtual void SetShowDownPattern(bool Value);
  bool ShowFocusRect() const { return FShowFocusRect; }
  virtual void SetShowFocusRect(bool Value);
  void SetHotTrack(bool Value) override;
  bool Active() const { return FActive; }

  void Click() override;
  void WndProc(TMessage& Message) override;

 protected:
  virtual TRect CaptionArea();
  virtual void DrawCaption();
  void Paint() override;
  void CreateWnd() override;
  void InvalidateFace() override { Invalidate(); }
  void Toggle() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;

 private:
  // Zero, the initial value, means the button belongs to no group; any other number, a negative
  // one included, counts as a group.
  bool Grouped() const { return FGroupIndex != 0; }
  // Joins the lasting state with the momentary one: a button in bsUpState looks pressed while
  // FPressed is set, and one in bsStayDownState keeps the look after FPressed is cleared. FDown is
  // not consulted, so FState has to follow it for a down button to look down.
  bool PressedLook() const { return FState == bsDownState || FState == bsStayDownState || FPressed; }
  void NotifyGroup();
  // bsDisabledState gives no pressed look by itself, but FPressed still wins over it in
  // PressedLook, so the two fields have to be kept in step.
  enum : uint8_t { bsUpState, bsDisabledState, bsDownState, bsStayDownState } FState = bsUpState;
  TAlignment FAlignment = taCenter;
  bool FAllowAllUp = false, FCancel = false, FDefault = false, FDown = false, FDropDownOnEnter = true;
  TColor FFrameColor = cl3DDkShadow;
  Integer FGroupIndex = 0;
  TModalResult FModalResult = 0;
  bool FShowDownPattern = true, FShowFocusRect = true;
  bool FActive = false, FClicking = false, FKeyToggle = false;
};
