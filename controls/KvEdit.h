// The single-line edit of the skinned controls: the masked edit plus a custom frame painted over
// the window's border (with a hot style while focused or under the mouse), a background colour
// that follows the state (normal, focused, disabled, read-only) and a frame-controller link.
#pragma once
#include <functional>
#include <string>
#include "ExtCtrls.h"
#include "KvCommon.h"
#include "KvFrameController.h"
#include "Mask.h"

using TLeftRight = TAlignment;  // taLeftJustify or taRightJustify
// This is the look of the drop-down button. Whether a drop-down is running is a separate flag,
// FDroppedDown, so neither can be derived from the other.
enum TKvDropButtonState : uint8_t { dbsUp, dbsDown };
// Lets the owner replace a mask-validation failure: a non-empty message is raised.
using TKvMaskErrorEvent = std::function<void(TObject* Sender, std::string& Message)>;

// Settings reach the edit by two roads: from the owner through the setters, and from a linked
// TKvFrameController, which writes the same settings by property name. A setting published under a
// name other than the one UpdateControlFrame uses, such as "FrameHotColor", is skipped by the
// controller without an error.
class TKvCustomEdit : public TCustomMaskEdit {
 public:
  explicit TKvCustomEdit(TComponent* AOwner);
  ~TKvCustomEdit() override;

  TLeftRight Alignment() const { return FAlignment; }
  virtual void SetAlignment(TLeftRight Value);
  bool TabOnEnter() const { return FTabOnEnter; }
  void SetTabOnEnter(bool Value) { FTabOnEnter = Value; }
  TColor DisabledColor() const { return FDisabledColor; }
  virtual void SetDisabledColor(TColor Value);
  TColor FocusColor() const { return FFocusColor; }
  virtual void SetFocusColor(TColor Value);
  TColor ReadOnlyColor() const { return FReadOnlyColor; }
  virtual void SetReadOnlyColor(TColor Value);
  bool ReadOnlyColorOnFocus() const { return FReadOnlyColorOnFocus; }
  // Recolours at once, even for an unchanged value, because the flag can alter the colour of an
  // edit that has the focus right now.
  void SetReadOnlyColorOnFocus(bool Value) { FReadOnlyColorOnFocus = Value; ApplyStateColor(); }
  bool FrameVisible() const { return FFrameVisible; }
  virtual void SetFrameVisible(bool Value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  virtual void SetFrameStyle(TFrameStyle Value);
  TColor FrameColor() const { return FFrameColor; }
  virtual void SetFrameColor(TColor Value);
  bool FrameHotTrack() const { return FFrameHotTrack; }
  virtual void SetFrameHotTrack(bool Value);
  TFrameStyle FrameHotStyle() const { return FFrameHotStyle; }
  virtual void SetFrameHotStyle(TFrameStyle Value);
  TColor FrameHotColor() const { return FFrameHotColor; }
  virtual void SetFrameHotColor(TColor Value);
  TSides FrameSides() const { return FFrameSides; }
  virtual void SetFrameSides(TSides Value);
  TFramingPreference FramingPreference() const { return FFramingPreference; }
  virtual void SetFramingPreference(TFramingPreference Value);
  TKvFrameController* FrameController() const { return FFrameController; }
  virtual void SetFrameController(TKvFrameController* Value);
  TKvFrameControllerNotifications FrameControllerNotifications() const { return FNotifications; }
  // Stores the mask and nothing else. The controller reads it at the start of each push, so a
  // setting switched on here arrives with the next push and not immediately.
  void SetFrameControllerNotifications(TKvFrameControllerNotifications Value) { FNotifications = Value; }
  bool FlatButtons() const { return FFlatButtons; }
  virtual void SetFlatButtons(bool Value);
  // Redeclared over the edit's flag: a change recolours the field.
  bool ReadOnly() const { return TEdit::ReadOnly(); }
  // The flag itself stays in TEdit, where the getter above reads it, so there is no second copy to
  // keep in step.
  void SetReadOnly(bool Value);
  TColor NormalColor() const { return FNormalColor; }
  bool HasFocus() const { return FHasFocus; }
  // The drop-down button in the non-client strip at the right.
  bool DropButtonVisible() const { return FDropButtonVisible; }
  virtual void SetDropButtonVisible(bool Value);
  TKvDropButtonState DropButtonState() const { return FDropButtonState; }
  virtual void SetDropButtonState(TKvDropButtonState Value);
  TColor DropButtonFlatColor() const { return FDropButtonFlatColor; }
  void SetDropButtonFlatColor(TColor Value) { FDropButtonFlatColor = Value; }
  bool MouseOverDropButton() const { return FMouseOverDropButton; }
  bool DroppedDown() const { return FDroppedDown; }
  // Runs the whole drop-down inside OnDropDown, then OnCloseUp (only with the button visible).
  void DropDown();
  void ReleaseDropButton();
  bool MouseOver() const { return FMouseOver; }

  void WndProc(TMessage& Message) override;

  TNotifyEvent OnMouseEnter, OnMouseLeave;
  TNotifyEvent OnDropDown, OnCloseUp;
  TKvMaskErrorEvent OnMaskError;

 protected:
  virtual void ApplyStateColor();
  virtual void NoteFrameState(bool ViaMouse, bool Active);
  virtual void InvalidateFrame();
  // By default the text may use the whole client area. A descendant that places something of its
  // own inside that area overrides this to cut it out of R.
  virtual void GetTextArea(TRect& R) { R = ClientRect(); }
  virtual void ReadOnlyUpdated();
  virtual void PaintDropButton(const TRect& R);
  // An event without a handler is skipped. A descendant that overrides this to show its own list
  // has to call it as well if the owner's event is still to run.
  virtual void FireDropDown() { if (OnDropDown) OnDropDown(this); }
  virtual void FireCloseUp() { if (OnCloseUp) OnCloseUp(this); }
  void ValidateError() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  // Both conditions are needed. As fpXPThemes is the default preference, the answer depends on
  // KvThemesActive() alone until the preference is changed.
  bool ThemedFraming() const { return FFramingPreference == fpXPThemes && KvThemesActive(); }
  void RepaintNonClient();
  void CreateParams(TCreateParams& Params) override;
  void Loaded() override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void KeyPress(char16_t& Key) override;
  // True while the properties are being read from a stream, when related settings may not have
  // arrived yet.
  bool Loading() const { return ComponentState().Contains(csLoading); }

 private:
  void PaintFrame();
  void PaintDropButtonStrip();
  bool HitsDropButton(TPoint Screen);
  TColor StateColor() const;
  TLeftRight FAlignment = taLeftJustify;
  bool FTabOnEnter = false;
  // FNormalColor has a getter but no setter, unlike the other three colours.
  TColor FDisabledColor = clBtnFace, FFocusColor = clWindow, FReadOnlyColor = clInfoBk, FNormalColor = clWindow;
  bool FReadOnlyColorOnFocus = false;
  bool FFrameVisible = false;
  TFrameStyle FFrameStyle = fsFlat, FFrameHotStyle = fsFlatBold;
  TColor FFrameColor = clBtnShadow, FFrameHotColor = clBtnShadow;
  bool FFrameHotTrack = false;
  TSides FFrameSides = AllSides;
  TFramingPreference FFramingPreference = fpXPThemes;
  // Not owned. TKvFrameController::Attach takes a field of this kind by reference, and
  // Notification has to set it back to null when the controller is destroyed.
  TKvFrameController* FFrameController = nullptr;
  // The two parts make 0xFFFF, the same as fcnAll: 0x7FFF covers bits 0 to 14 and 0x8000 is bit
  // 15, fcpFramingPreference. A new edit thus accepts every setting.
  TKvFrameControllerNotifications FNotifications = 0x7FFF | 0x8000;
  // The controller's own default is true, so linking an edit to a fresh controller can switch this
  // on.
  bool FFlatButtons = false;
  bool FHasFocus = false, FMouseOver = false, FUpdatingColor = false;
  bool FDropButtonVisible = false, FMouseOverDropButton = false, FDroppedDown = false;
  TKvDropButtonState FDropButtonState = dbsUp;
  TColor FDropButtonFlatColor = clBtnFace;
};
