// Small vocabulary of the class library's common controls that the skinned controls share.
#pragma once
#include <cstdint>

enum TOrientation : uint8_t { orHorizontal, orVertical };
enum TCheckBoxState : uint8_t { cbUnchecked, cbChecked, cbGrayed };

#include "Controls.h"

// The class library's progress bar: a sunken field filled from the left in the highlight colour
// by Position within Min..Max. Position is kept within the range.
class TProgressBar : public TCustomControl {
 public:
  explicit TProgressBar(TComponent* AOwner);
  Integer Min() const { return FMin; }
  Integer Max() const { return FMax; }
  void SetRange(Integer AMin, Integer AMax);
  void SetMin(Integer Value) { SetRange(Value, FMax); }
  void SetMax(Integer Value) { SetRange(FMin, Value); }
  Integer Position() const { return FPosition; }
  void SetPosition(Integer Value);
  Integer Step() const { return FStep; }
  void SetStep(Integer Value) { FStep = Value; }
  void StepIt() { SetPosition(FPosition + FStep); }
  void StepBy(Integer Delta) { SetPosition(FPosition + Delta); }
  // The width of the filled part for the current position.
  Integer FilledWidth();

 protected:
  void Paint() override;

 private:
  Integer FMin = 0, FMax = 100, FPosition = 0, FStep = 10;
};

class TCustomImageList;
class TPopupMenu;
class TToolBar;

enum TToolButtonStyle : uint8_t { tbsButton, tbsCheck, tbsDropDown, tbsSeparator };

// A button of a tool bar showing an image of the bar's image list. A check button stays down
// after a click and comes up with the next; a Grouped check button is one of the neighbouring
// grouped check buttons of which at most one is down (a click on the down one leaves it down
// unless AllowAllUp). A drop-down button pops its DropdownMenu below itself from its arrow
// (the right 12 pixels) and fires OnClick from the rest.
class TToolButton : public TGraphicControl {
 public:
  explicit TToolButton(TComponent* AOwner);
  TToolButtonStyle Style() const { return FStyle; }
  void SetStyle(TToolButtonStyle Value);
  bool Grouped() const { return FGrouped; }
  void SetGrouped(bool Value) { FGrouped = Value; }
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value) { FAllowAllUp = Value; }
  bool Down() const { return FDown; }
  // Sets the state without an event; a grouped button going down releases its group.
  void SetDown(bool Value);
  Integer ImageIndex() const { return FImageIndex; }
  void SetImageIndex(Integer Value);
  TPopupMenu* DropdownMenu() const { return FDropdownMenu; }
  void SetDropdownMenu(TPopupMenu* Value) { FDropdownMenu = Value; }
  TToolBar* ToolBar() const;
  void Click() override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  void ReleaseGroup();
  TToolButtonStyle FStyle = tbsButton;
  bool FGrouped = false, FAllowAllUp = false, FDown = false, FPressed = false;
  Integer FImageIndex = -1;
  TPopupMenu* FDropdownMenu = nullptr;
};

// A row of tool buttons and other controls laid out left to right from Indent, in the order
// they were placed on it, hidden ones left out. Buttons take ButtonWidth x ButtonHeight
// (separators 8 wide); other controls keep their width. With AutoSize the bar is as wide as
// its row and as high as its buttons.
class TToolBar : public TCustomControl {
 public:
  explicit TToolBar(TComponent* AOwner);
  Integer ButtonWidth() const { return FButtonWidth; }
  Integer ButtonHeight() const { return FButtonHeight; }
  void SetButtonSize(Integer Width, Integer Height);
  Integer Indent() const { return FIndent; }
  void SetIndent(Integer Value);
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  bool AutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  bool Wrapable() const { return FWrapable; }
  void SetWrapable(bool Value) { FWrapable = Value; }
  // Lays the row out again (after a control was shown, hidden or added).
  void Arrange();

 protected:
  void AlignControls(TControl* AControl, TRect& Rect) override;
  void Paint() override;

 private:
  Integer FButtonWidth = 23, FButtonHeight = 22, FIndent = 0;
  TCustomImageList* FImages = nullptr;
  bool FAutoSize = false, FWrapable = true, FArranging = false;
};
