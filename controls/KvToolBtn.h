// A windowless button for tool bars: one glyph from an image list and an optional caption in
// one of four layouts, drawn classic, flat or as a framed gradient, with hot tracking and
// toggle groups. A drop-down style keeps a 14-pixel arrow part at its right edge.
#pragma once
#include <memory>
#include <optional>
#include "Controls.h"
#include "ImgList.h"
#include "KvActions.h"
#include "KvBmpBtn.h"
#include "KvCommon.h"

class TPopupMenu;

enum TKvToolStyle : uint8_t { tsButton, tsDropDown };
enum TKvToolButtonState : uint8_t { tbsUp, tbsDisabled, tbsDown, tbsStayDown, tbsDroppedDown };
using TImageIndex = Integer;

class TKvToolButton;

// Links a tool button to an action: Checked follows into Down and ImageIndex into ImageIndex
// while the button still shows the action's old value.
class TKvToolButtonActionLink : public TKvControlActionLink {
 public:
  TKvToolButtonActionLink(TKvToolButton* Client, TActionChange ActionChange);
  bool IsCheckedLinked(bool ActionChecked) const;
  bool IsImageIndexLinked(Integer ActionImageIndex) const;

 protected:
  void CheckedChanged(bool Old, bool Value) override;
  void ImageIndexChanged(Integer Old, Integer Value) override;

 private:
  TKvToolButton* FButton;
};

class TKvToolButton : public TGraphicControl {
 public:
  static constexpr Integer ArrowWidth = 14;

  explicit TKvToolButton(TComponent* AOwner);
  ~TKvToolButton() override;

  bool AllowAllUp() const { return FAllowAllUp; }
  virtual void SetAllowAllUp(bool Value);
  TImageIndex DisabledIndex() const { return FDisabledIndex; }
  virtual void SetDisabledIndex(TImageIndex Value);
  TImageIndex DownIndex() const { return FDownIndex; }
  virtual void SetDownIndex(TImageIndex Value);
  TImageIndex HotIndex() const { return FHotIndex; }
  virtual void SetHotIndex(TImageIndex Value);
  TImageIndex ImageIndex() const { return FImageIndex; }
  virtual void SetImageIndex(TImageIndex Value);
  bool Down() const { return FDown; }
  virtual void SetDown(bool Value);
  bool Flat() const { return FFlat; }
  virtual void SetFlat(bool Value);
  TKvGradientColorStyle GradientColorStyle() const { return FGradientColorStyle; }
  virtual void SetGradientColorStyle(TKvGradientColorStyle Value);
  Integer GroupIndex() const { return FGroupIndex; }
  virtual void SetGroupIndex(Integer Value);
  TCustomImageList* Images() const { return FImages; }
  virtual void SetImages(TCustomImageList* Value);
  TButtonLayout Layout() const { return FLayout; }
  virtual void SetLayout(TButtonLayout Value);
  TColor SelectionColorStart() const { return FSelStart; }
  virtual void SetSelectionColorStart(TColor Value);
  TColor SelectionColorStop() const { return FSelStop; }
  virtual void SetSelectionColorStop(TColor Value);
  TColor SelectionFrameColor() const { return FSelFrame; }
  virtual void SetSelectionFrameColor(TColor Value);
  bool ShowCaption() const { return FShowCaption; }
  virtual void SetShowCaption(bool Value);
  TPopupMenu* DropDownMenu() const { return FDropDownMenu; }
  virtual void SetDropDownMenu(TPopupMenu* Value);
  TKvToolStyle ToolStyle() const { return FToolStyle; }
  virtual void SetToolStyle(TKvToolStyle Value);
  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);
  TKvVisualStyle VisualStyle() const { return FVisualStyle; }
  virtual void SetVisualStyle(TKvVisualStyle Value);
  bool UseToolbarButtonLayout() const { return FUseLayout; }
  void SetUseToolbarButtonLayout(bool Value) { FUseLayout = Value; Invalidate(); }
  bool UseToolbarButtonSize() const { return FUseSize; }
  void SetUseToolbarButtonSize(bool Value) { FUseSize = Value; Invalidate(); }
  bool UseToolbarShowCaption() const { return FUseShowCaption; }
  void SetUseToolbarShowCaption(bool Value) { FUseShowCaption = Value; Invalidate(); }
  bool UseToolbarVisualStyle() const { return FUseVisualStyle; }
  void SetUseToolbarVisualStyle(bool Value) { FUseVisualStyle = Value; Invalidate(); }
  // The size setters clear UseToolbarButtonSize (not while loading).
  void SetWidth(Integer Value);
  void SetHeight(Integer Value);

  TKvToolButtonState State() const { return FState; }
  bool Hover() const { return FHover; }
  virtual void CalcLayout(TRect& GlyphRect, TRect& TextRect);
  virtual TSize GetImageSize() const;
  // The action the button runs and takes its caption, state, Down and image from.
  TBasicAction* Action() const { return FActionLink->Action(); }
  void SetAction(TBasicAction* Value);
  TKvToolButtonActionLink* ActionLink() const { return FActionLink.get(); }
  void Click() override;
  void WndProc(TMessage& Message) override;

  TNotifyEvent OnMouseEnter, OnMouseLeave;
  // Fired before the drop-down menu shows; the sender is the menu.
  TNotifyEvent OnDropDown;

 protected:
  virtual void ApplyToolbarSettings() {}
  virtual void DrawToolFace(TRect& R);
  virtual void DrawImage(const TRect& GlyphRect);
  virtual void DrawDropDownPart();
  virtual void DrawCaption(const TRect& TextRect);
  // Shows the drop-down menu below the button; the menu-showing flag stays set until it closes.
  virtual void ShowDropDownMenu();
  void Paint() override;
  virtual void ActionChange(TBasicAction* Sender, bool CheckDefaults);
  void AssignTo(TPersistent* Dest) const override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  bool FlatLook() const { return FVisualStyle != vsClassic || FFlat; }
  bool HasHandler() const { return bool(OnClick) || Action() != nullptr; }
  bool Split() const { return FToolStyle == tsDropDown && HasHandler(); }
  bool Designing() const { return ComponentState().Contains(csDesigning); }
  bool Loading() const { return ComponentState().Contains(csLoading); }
  void NotifyGroup();
  void SyncHover();
  void ImagesChanged(TObject*);
  void FitImages();
  void MenuClosed();

  bool FAllowAllUp = false;
  TImageIndex FDisabledIndex = -1, FDownIndex = -1, FHotIndex = -1, FImageIndex = -1;
  bool FDown = false, FFlat = true;
  TKvGradientColorStyle FGradientColorStyle = gcsSystem;
  Integer FGroupIndex = 0;
  TCustomImageList* FImages = nullptr;
  std::unique_ptr<TChangeLink> FImageLink;
  TButtonLayout FLayout = blGlyphLeft;
  TColor FSelStart = clBtnFace, FSelStop = clBtnShadow, FSelFrame = cl3DDkShadow;
  bool FShowCaption = false;
  TKvToolStyle FToolStyle = tsButton;
  bool FTransparent = true;
  TKvVisualStyle FVisualStyle = vsWinXP;
  bool FUseLayout = true, FUseSize = true, FUseShowCaption = true, FUseVisualStyle = true;
  TKvToolButtonState FState = tbsUp;
  bool FDragging = false, FHover = false, FClickAllowed = true;
  TPopupMenu* FDropDownMenu = nullptr;
  bool FMenuShowing = false;
  uint64_t FLastDropDown = 0;  // tick count of the last drop-down, 0 = none
  // The press that opened the menu, finished as a release once the menu closes.
  struct TPendingRelease { TMouseButton Button; TShiftState Shift; Integer X, Y; };
  std::optional<TPendingRelease> FPending;
  std::unique_ptr<TKvToolButtonActionLink> FActionLink;
};
