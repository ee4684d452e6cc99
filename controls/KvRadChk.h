// Owner-drawn option controls: a small state glyph beside a caption, drawn from a custom strip,
// by the shared check and radio image painters in hot-track colours, or as the platform's
// classic frame control; transparent over the parent through a cached background.
#pragma once
#include <memory>
#include "ExtCtrls.h"
#include "Graphics.h"
#include "KvActions.h"
#include "KvButton.h"
#include "KvFrameController.h"
#include "KvGrafx.h"

// Declared ahead because the link points to the button while the button owns the link.
class TKvCustomGlyphButton;

// Links a check box or radio button to an action: the action's Checked sets the control's
// Checked, without a click, while the control still shows the action's old value.
class TKvCheckedActionLink : public TKvControlActionLink {
 public:
  // The client is given to the base class and also kept here with its exact type, which offers
  // Checked and the click switch.
  TKvCheckedActionLink(TKvCustomGlyphButton* Client, TActionChange ActionChange);
  TKvCustomGlyphButton* Client() const { return FButton; }
  bool IsCheckedLinked(bool ActionChecked) const;

 protected:
  void CheckedChanged(bool Old, bool Value) override;

 private:
  // Not owned. The button owns this link, so the pointer stays valid for the link's whole life.
  TKvCustomGlyphButton* FButton;
};

// Abstract base that handles layout, background, caption, colours and the action, while a subclass
// supplies the state, its glyph and what a toggle does. A subclass must also set FStateCount in
// its constructor, before a strip is loaded.
class TKvCustomGlyphButton : public TKvCustomButton, public IFrameControllerClient {
 public:
  explicit TKvCustomGlyphButton(TComponent* AOwner);
  ~TKvCustomGlyphButton() override;

  TAlignment Alignment() const { return FAlignment; }
  virtual void SetAlignment(TAlignment Value);
  TBitmap* CustomGlyphs() const { return FCustomGlyphs.get(); }
  virtual void SetCustomGlyphs(const TBitmap* Value);
  bool UseCustomGlyphs() const { return FUseCustomGlyphs; }
  virtual void SetUseCustomGlyphs(bool Value);
  TColor TransparentColor() const { return FTransparentColor; }
  virtual void SetTransparentColor(TColor Value);
  TColor WinMaskColor() const { return FWinMaskColor; }
  virtual void SetWinMaskColor(TColor Value);
  TColor FrameColor() const { return FFrameColor; }
  virtual void SetFrameColor(TColor Value);
  TColor FillColor() const { return FFillColor; }
  virtual void SetFillColor(TColor Value);
  TColor FocusColor() const { return FFocusColor; }
  virtual void SetFocusColor(TColor Value);
  TColor DisabledColor() const { return FDisabledColor; }
  virtual void SetDisabledColor(TColor Value);
  bool ReadOnly() const { return FReadOnly; }
  virtual void SetReadOnly(bool Value);
  TColor ReadOnlyColor() const { return FReadOnlyColor; }
  virtual void SetReadOnlyColor(TColor Value);
  bool ReadOnlyColorOnFocus() const { return FReadOnlyColorOnFocus; }
  // Repaints on every call, even for an equal value, unlike the setters defined in the source
  // file.
  void SetReadOnlyColorOnFocus(bool Value) { FReadOnlyColorOnFocus = Value; Invalidate(); }
  TKvButtonHotTrackStyle HotTrackStyle() const { return FHotTrackStyle; }
  void SetHotTrackStyle(TKvButtonHotTrackStyle Value) { FHotTrackStyle = Value; Invalidate(); }
  bool TabOnEnter() const { return FTabOnEnter; }
  // Needs no repaint; KeyPress reads it at the next key.
  void SetTabOnEnter(bool Value) { FTabOnEnter = Value; }
  TKvFrameController* FrameController() const { return FFrameController; }
  virtual void SetFrameController(TKvFrameController* Value);
  TKvFrameControllerNotifications FrameControllerNotifications() const { return FNotifications; }
  // Takes effect at the next UpdateFromFrameController; values already copied stay.
  void SetFrameControllerNotifications(TKvFrameControllerNotifications Value) { FNotifications = Value; }
  Integer StateCount() const { return FStateCount; }
  Integer GlyphWidth() const { return FGlyphWidth; }
  Integer GlyphHeight() const { return FGlyphHeight; }
  bool ClicksDisabled() const { return FClicksDisabled; }
  // A plain flag, not a counter, so nested users must save the old value and put it back, as
  // CheckedChanged does.
  void SetClicksDisabled(bool Value) { FClicksDisabled = Value; }
  // The base has no state of its own: it reports false and ignores a set. This lets the action
  // link work with any glyph button, while radio button and check box override both.
  virtual bool GetChecked() const { return false; }
  virtual void SetChecked(bool) {}
  bool Checked() const { return GetChecked(); }
  // The action the control runs on a click and takes its caption, state and Checked from.
  TBasicAction* Action() const { return FActionLink->Action(); }
  void SetAction(TBasicAction* Value);
  TKvCheckedActionLink* ActionLink() const { return FActionLink.get(); }
  void Click() override;
  void SetTransparent(bool Value) override;
  TRect GlyphRect();

  void UpdateFromFrameController() override;
  void WndProc(TMessage& Message) override;

 protected:
  // Gets a bitmap of exactly the glyph's size and should cover all of it, using the key colour
  // where the background is to show through.
  virtual void PaintGlyph(TBitmap* Bitmap) = 0;
  virtual void ActionChange(TBasicAction* Sender, bool CheckDefaults);
  // Called only for a transparent control, after the glyph has been laid over the background.
  virtual void RefineGlyph(TBitmap*) {}
  virtual void DrawGlyphAt(TCanvas* Canvas);
  void CutGlyph(Integer Index, TBitmap* B, TBitmap* Strip, Integer W, Integer H);
  void Paint() override;
  // Repaint draws at once instead of waiting for the next paint message, so the new state is
  // visible before a click handler that runs afterwards.
  void InvalidateFace() override { Repaint(); }
  void RepaintFace() override { Repaint(); }
  // Reports the glyph alone, without the caption.
  TRect HotTrackArea() override { return GlyphRect(); }
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyPress(char16_t& Key) override;
  void Notification(TComponent* AComponent, TOperation Operation) override;
  void HotColors(TColor& Light, TColor& Dark) const;
  Integer ButtonState() const;
  // State changes raise their click through here, so the switch silences them. A direct call of
  // Click is not held back.
  void FireClick() {
    if (!FClicksDisabled) Click();
  }
  // Sets the flag only; the cache is refilled in the next Paint, so call Invalidate as well if the
  // picture must change now.
  void MarkStale() { FBackgroundStale = true; }

  // The divisor for cutting a strip into cells. Radio button and check box replace it with 6 and
  // 9.
  Integer FStateCount = 2;
  bool FReadOnly = false;
  // True from before the inherited MouseDown until after the inherited MouseUp.
  bool FPressedByMouse = false;
  TColor FFrameColor = clBtnShadow, FFillColor = clWindow;

 private:
  void StripChanged(TObject*);
  TAlignment FAlignment = taRightJustify;
  std::unique_ptr<TBitmap> FCustomGlyphs, FBackgroundCache;
  bool FUseCustomGlyphs = false;
  // The first is the key colour that marks see-through glyph pixels; the second is turned into the
  // window colour, and only with custom glyphs.
  TColor FTransparentColor = 0x008080, FWinMaskColor = 0x00FF00;
  TColor FFocusColor = clWindow, FDisabledColor = clBtnFace, FReadOnlyColor = clInfoBk;
  bool FReadOnlyColorOnFocus = false;
  TKvButtonHotTrackStyle FHotTrackStyle = htsInterior;
  bool FTabOnEnter = false;
  TKvFrameController* FFrameController = nullptr;
  TKvFrameControllerNotifications FNotifications = 0xFFFF;
  // The same size that SetUseCustomGlyphs restores when a strip is removed.
  Integer FGlyphWidth = 13, FGlyphHeight = 13;
  bool FClicksDisabled = false;
  // Starts true so that the first Paint fills the cache.
  bool FBackgroundStale = true;
  // Declared last and so destroyed first, while the fields its callback reaches through the button
  // still exist.
  std::unique_ptr<TKvCheckedActionLink> FActionLink;
};

class TKvRadioButton : public TKvCustomGlyphButton {
 public:
  explicit TKvRadioButton(TComponent* AOwner);
  bool GetChecked() const override { return FChecked; }
  void SetChecked(bool Value) override;
  // Unlike the base version, this also passes the flag on to the sibling radio buttons.
  void SetReadOnly(bool Value) override;
  void WndProc(TMessage& Message) override;

 protected:
  void PaintGlyph(TBitmap* Bitmap) override;
  void RefineGlyph(TBitmap* Bitmap) override;
  void Toggle() override;

 private:
  bool FChecked = false;
};

class TKvCustomCheckBox : public TKvCustomGlyphButton {
 public:
  explicit TKvCustomCheckBox(TComponent* AOwner);
  TCheckBoxState State() const { return FState; }
  virtual void SetState(TCheckBoxState Value);
  bool AllowGrayed() const { return FAllowGrayed; }
  // Leaves the current state alone, so a grayed box stays grayed; only Toggle reads the flag.
  void SetAllowGrayed(bool Value) { FAllowGrayed = Value; }
  bool GetChecked() const override { return FState == cbChecked; }
  // A grayed box counts as not checked, yet setting false on it still moves it to unchecked and
  // fires a click, because SetState compares the full state.
  void SetChecked(bool Value) override { SetState(Value ? cbChecked : cbUnchecked); }
  void WndProc(TMessage& Message) override;

 protected:
  void PaintGlyph(TBitmap* Bitmap) override;
  void Toggle() override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;
  void DoExit() override;

 private:
  TCheckBoxState FState = cbUnchecked;
  bool FAllowGrayed = false;
  // True between pressing Space and its release, unless Escape cancels it.
  bool FKeyToggle = false;
};

class TKvCheckBox : public TKvCustomCheckBox {
 public:
  using TKvCustomCheckBox::TKvCustomCheckBox;
};
