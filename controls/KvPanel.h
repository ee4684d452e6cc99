// The container controls: a panel that draws its own border (outer style, border-width rings,
// inner style, on any sides), fills its face flat or with a gradient, draws a grid and its
// caption; and a captioned group box with six looks. Both can follow a frame controller.
// Docking is not part of this platform, so panels have no dock manager.
#pragma once
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include "ExtCtrls.h"
#include "KvCommon.h"
#include "KvFrameController.h"

// One byte wide because of the uint8_t base, with gsDots as 0, so reordering the names changes any
// value kept as a number.
enum TKvGridStyle : uint8_t { gsDots, gsDottedLines, gsSolidLines };
enum TKvGroupBoxStyle : uint8_t { gsStandard, gsTopLine, gsFlat, gsBanner, gsUnderline, gsCustom };

// The setters are virtual, so a descendant can react to a single property without repeating the
// rest. Reading goes through plain inline getters on the protected fields, which descendants may
// also write directly, bypassing the setter.
class TKvCustomPanel : public TCustomPanel, public IFrameControllerClient {
 public:
  explicit TKvCustomPanel(TComponent* AOwner);
  ~TKvCustomPanel() override;

  TFrameStyleEx BorderOuter() const { return FBorderOuter; }
  virtual void SetBorderOuter(TFrameStyleEx Value);
  TFrameStyleEx BorderInner() const { return FBorderInner; }
  virtual void SetBorderInner(TFrameStyleEx Value);
  TSides BorderSides() const { return FBorderSides; }
  virtual void SetBorderSides(TSides Value);
  TColor BorderColor() const { return FBorderColor; }
  virtual void SetBorderColor(TColor Value);
  TColor BorderHighlight() const { return FBorderHighlight; }
  virtual void SetBorderHighlight(TColor Value);
  TColor BorderShadow() const { return FBorderShadow; }
  virtual void SetBorderShadow(TColor Value);
  TColor FlatColor() const { return FFlatColor; }
  virtual void SetFlatColor(TColor Value);
  Integer FlatColorAdjustment() const { return FFlatColorAdjustment; }
  virtual void SetFlatColorAdjustment(Integer Value);
  TKvVisualStyle VisualStyle() const { return FVisualStyle; }
  virtual void SetVisualStyle(TKvVisualStyle Value);
  TKvGradientColorStyle GradientColorStyle() const { return FGradientColorStyle; }
  virtual void SetGradientColorStyle(TKvGradientColorStyle Value);
  TColor GradientColorStart() const { return FGradientColorStart; }
  virtual void SetGradientColorStart(TColor Value);
  TColor GradientColorStop() const { return FGradientColorStop; }
  virtual void SetGradientColorStop(TColor Value);
  TGradientDirection GradientDirection() const { return FGradientDirection; }
  virtual void SetGradientDirection(TGradientDirection Value);
  TAlignmentVertical AlignmentVertical() const { return FAlignmentVertical; }
  virtual void SetAlignmentVertical(TAlignmentVertical Value);
  Integer TextMargin() const { return FTextMargin; }
  virtual void SetTextMargin(Integer Value);
  bool WordWrap() const { return FWordWrap; }
  virtual void SetWordWrap(bool Value);
  bool ShowGrid() const { return FShowGrid; }
  virtual void SetShowGrid(bool Value);
  TColor GridColor() const { return FGridColor; }
  virtual void SetGridColor(TColor Value);
  TKvGridStyle GridStyle() const { return FGridStyle; }
  virtual void SetGridStyle(TKvGridStyle Value);
  Word GridXSize() const { return FGridXSize; }
  virtual void SetGridXSize(Word Value);
  Word GridYSize() const { return FGridYSize; }
  virtual void SetGridYSize(Word Value);
  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  TKvFrameController* FrameController() const { return FFrameController; }
  virtual void SetFrameController(TKvFrameController* Value);
  TKvFrameControllerNotifications FrameControllerNotifications() const { return FFrameControllerNotifications; }
  // Only stores the mask. The call itself neither repaints nor fetches anything from the
  // controller, so colours already taken over stay as they are.
  void SetFrameControllerNotifications(TKvFrameControllerNotifications Value) { FFrameControllerNotifications = Value; }

  // The entry point of IFrameControllerClient. The group box overrides it again, so a call through
  // the interface reaches the most derived version.
  void UpdateFromFrameController() override;
  void SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) override;
  void WndProc(TMessage& Message) override;

  // Public fields that hold one handler each. Assigning one replaces the earlier handler and does
  // not repaint.
  TNotifyEvent OnMouseEnter, OnMouseLeave, OnPaint;

  virtual TPoint GetCursorClientPos();
  // Changes the caller's rectangle in place, so pass a copy if the outer bounds are still needed
  // afterwards.
  virtual void AdjustRectForBorders(TRect& Rect, bool IncludeBorderWidth);
  // The whole control in its own coordinates, with right and bottom exclusive: a panel of 200 by
  // 100 gives {0, 0, 200, 100}. Virtual, so a descendant can narrow the area.
  virtual TRect GetPaintRect() { return TRect{0, 0, FWidth, FHeight}; }
  virtual void GetGradientPair(TColor& Start, TColor& Stop);

 protected:
  // The rectangle comes by value, so an override can shrink it for margins without disturbing its
  // caller.
  virtual void PaintCaptionText(TRect Rect);
  virtual void PaintGridPattern(const TRect& Rect);
  void Paint() override;
  // Decides where aligned children are placed, so it has to agree with the borders that Paint
  // draws. Otherwise children cover the frame or leave a gap.
  void AdjustClientRect(TRect& Rect) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  // The parent's colour (the panel's own without a parent).
  TColor ParentColorValue() const;

  // These defaults are written straight into the fields, so no setter, and with it no repaint,
  // runs for them during construction.
  TFrameStyleEx FBorderOuter = fsRaised, FBorderInner = fsNone;
  TSides FBorderSides = AllSides;
  TColor FBorderColor = clBtnFace, FBorderHighlight = clBtnHighlight, FBorderShadow = clBtnShadow;
  TColor FFlatColor = clBtnShadow;
  Integer FFlatColorAdjustment = 30;
  TKvVisualStyle FVisualStyle = vsWinXP;
  TKvGradientColorStyle FGradientColorStyle = gcsSystem;
  TColor FGradientColorStart = clWhite, FGradientColorStop = clBtnFace;
  TGradientDirection FGradientDirection = gdHorizontalEnd;
  TAlignmentVertical FAlignmentVertical = avCenter;
  Integer FTextMargin = 0;
  bool FWordWrap = true;
  bool FShowGrid = false;
  TColor FGridColor = clBtnShadow;
  TKvGridStyle FGridStyle = gsDots;
  // Word is unsigned with 16 bits, so the range is 0 to 65535. A negative Integer passed to the
  // setters wraps, for example -1 becomes 65535.
  Word FGridXSize = 8, FGridYSize = 8;
  bool FTransparent = false;
  // A plain pointer that does not own the controller. Null means that the panel uses its own
  // settings.
  TKvFrameController* FFrameController = nullptr;
  TKvFrameControllerNotifications FFrameControllerNotifications = fcnAll;

 private:
  // Private and not virtual, so the group box below can neither call nor replace these two.
  void EnabledChanged();
  void BordersChanged();
  // Each child with "1" or "0": its enabled state when the panel was disabled.
  std::vector<std::pair<TControl*, std::string>> FChildStates;
};

// Adds only the inherited constructor, so a change in behaviour belongs in the base class.
class TKvPanel : public TKvCustomPanel {
 public:
  using TKvCustomPanel::TKvCustomPanel;
};

// Replaces painting, the client area, the controller update and message handling, while the
// border, gradient and grid properties come unchanged from the panel.
class TKvCustomGroupBox : public TKvCustomPanel {
 public:
  explicit TKvCustomGroupBox(TComponent* AOwner);
  TKvGroupBoxStyle GroupStyle() const { return FGroupStyle; }
  virtual void SetGroupStyle(TKvGroupBoxStyle Value);
  void UpdateFromFrameController() override;
  void WndProc(TMessage& Message) override;
  // The caption rectangle of the current style (empty without a caption or for gsCustom).
  TRect CaptionRect();

 protected:
  void Paint() override;
  void AdjustClientRect(TRect& Rect) override;

 private:
  // The default is gsFlat, not the enum's zero value gsStandard.
  TKvGroupBoxStyle FGroupStyle = gsFlat;
};

class TKvGroupBox : public TKvCustomGroupBox {
 public:
  using TKvCustomGroupBox::TKvCustomGroupBox;
};
