// A windowed button whose look comes from one bitmap per state, drawn with one colour
// transparent over an optional border, with an optional caption beside the bitmap; it takes the
// focus, acts on Space and Enter, forms toggle groups among its siblings and can close a modal
// form with its ModalResult.
#pragma once
#include <memory>
#include "Buttons.h"
#include "Controls.h"
#include "Forms.h"
#include "Graphics.h"

// bsAutoDetect is treated as bsNew; bsWin31 gives the wider bevel.
enum TButtonStyle : uint8_t { bsAutoDetect, bsWin31, bsNew };
enum TButtonBorder : uint8_t { bbNone, bbSingle, bbButton };
// How bitmap and button fit together: bszNeither draws the image at its own size beside the
// caption, bszButtonToBitmap sizes the button to Up, bszStretchToButton stretches the image over
// the area and bszTileToButton repeats it there.
enum TBtnSize : uint8_t { bszNeither, bszButtonToBitmap, bszStretchToButton, bszTileToButton };

// The private message of the bitmap buttons' toggle groups.
constexpr UINT CM_KVBMPBUTTONPRESSED = 0x2420;

// The six state bitmaps and their transparent colour. The bitmaps exist, empty or not, for the
// whole life of the set, so the getters never return null and an unset state is found with
// HasImage. A change through a setter or in a bitmap itself ends in the one OnChange.
class TKvButtonBitmaps : public TPersistent {
 public:
  TKvButtonBitmaps();
  ~TKvButtonBitmaps() override;
  TBitmap* Up() const { return FBitmaps[0].get(); }
  TBitmap* UpAndFocused() const { return FBitmaps[1].get(); }
  TBitmap* Disabled() const { return FBitmaps[2].get(); }
  TBitmap* Down() const { return FBitmaps[3].get(); }
  TBitmap* StayDown() const { return FBitmaps[4].get(); }
  TBitmap* Hot() const { return FBitmaps[5].get(); }
  virtual void SetUp(const TBitmap* Value) { Set(0, Value); }
  virtual void SetUpAndFocused(const TBitmap* Value) { Set(1, Value); }
  virtual void SetDisabled(const TBitmap* Value) { Set(2, Value); }
  virtual void SetDown(const TBitmap* Value) { Set(3, Value); }
  virtual void SetStayDown(const TBitmap* Value) { Set(4, Value); }
  virtual void SetHot(const TBitmap* Value) { Set(5, Value); }
  TColor TransparentColor() const { return FTransparentColor; }
  virtual void SetTransparentColor(TColor Value);
  static bool HasImage(const TBitmap* B) { return B && !B->Empty(); }

  // Its sender is the set, not the bitmap that changed.
  TNotifyEvent OnChange;

 private:
  void Set(int Index, const TBitmap* Value);
  void Changed(TObject*) {
    if (OnChange) OnChange(this);
  }
  // The order is fixed by the index numbers in the getters and setters above.
  std::unique_ptr<TBitmap> FBitmaps[6];
  TColor FTransparentColor = clOlive;
};

// Down is the lasting toggle state, while FState is the look that Paint uses. SetDown and the
// group message change both together; a press changes FState alone until it is finished.
class TKvBmpButton : public TCustomControl {
 public:
  explicit TKvBmpButton(TComponent* AOwner);
  ~TKvBmpButton() override;

  TKvButtonBitmaps* Bitmaps() const { return FBitmaps.get(); }
  bool AllowAllUp() const { return FAllowAllUp; }
  virtual void SetAllowAllUp(bool Value);
  TButtonBorder ButtonBorder() const { return FButtonBorder; }
  virtual void SetButtonBorder(TButtonBorder Value);
  TBtnSize ButtonSize() const { return FButtonSize; }
  virtual void SetButtonSize(TBtnSize Value);
  TButtonStyle ButtonStyle() const { return FButtonStyle; }
  virtual void SetButtonStyle(TButtonStyle Value);
  Integer CaptionDownOffset() const { return FCaptionDownOffset; }
  virtual void SetCaptionDownOffset(Integer Value);
  bool Down() const { return FDown; }
  virtual void SetDown(bool Value);
  Integer GroupIndex() const { return FGroupIndex; }
  virtual void SetGroupIndex(Integer Value);
  TButtonLayout Layout() const { return FLayout; }
  virtual void SetLayout(TButtonLayout Value);
  Integer Margin() const { return FMargin; }
  virtual void SetMargin(Integer Value);
  TModalResult ModalResult() const { return FModalResult; }
  // The value is read only when the button is clicked, so no repaint is needed.
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  bool ShowDownPattern() const { return FShowDownPattern; }
  virtual void SetShowDownPattern(bool Value);
  bool ShowFocus() const { return FShowFocus; }
  virtual void SetShowFocus(bool Value);
  Integer Spacing() const { return FSpacing; }
  virtual void SetSpacing(Integer Value);

  // dsDown is a press in progress, dsStayDown a toggled button. Paint enters and leaves
  // dsDisabled, so the state can lag behind Enabled until the next painting.
  enum TDrawState : uint8_t { dsUp, dsDisabled, dsDown, dsStayDown };
  TDrawState DrawState() const { return FState; }
  // The image and caption rectangles within Area for an image of the given size (nullptr: none).
  void CalcLayout(const TRect& Area, const TBitmap* Image, TRect& ImageRect, TRect& TextRect);
  // The disabled image made from Up (the caller owns it).
  std::unique_ptr<TBitmap> CreateEmbossedImage() const;

  void Click() override;
  void WndProc(TMessage& Message) override;

  TNotifyEvent OnMouseEnter, OnMouseLeave;

 protected:
  void Paint() override;
  void Loaded() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyUp(Word& Key, TShiftState Shift) override;

 private:
  bool NewStyle() const { return FButtonStyle == bsNew || FButtonStyle == bsAutoDetect; }
  Integer BevelWidth() const { return NewStyle() ? 1 : 2; }
  void FitSize();
  void BitmapsChanged(TObject*);
  void NotifyGroup();
  void FinishPress(bool Inside);

  // Owned by the button, to which its OnChange holds a pointer.
  std::unique_ptr<TKvButtonBitmaps> FBitmaps;
  bool FAllowAllUp = false;
  TButtonBorder FButtonBorder = bbNone;
  TBtnSize FButtonSize = bszButtonToBitmap;
  TButtonStyle FButtonStyle = bsAutoDetect;
  Integer FCaptionDownOffset = 1;
  bool FDown = false;
  Integer FGroupIndex = 0;
  TButtonLayout FLayout = blGlyphLeft;
  // As for FSpacing, -1 means that CalcLayout works the value out.
  Integer FMargin = -1;
  TModalResult FModalResult = 0;
  bool FShowDownPattern = true, FShowFocus = true;
  Integer FSpacing = 4;
  TDrawState FState = dsUp;
  // FPressed lasts from a press to its release, even while the mouse is outside, unless Paint
  // finds the button disabled. FFocused and FHover follow the focus and mouse messages and serve
  // Paint.
  bool FPressed = false, FFocused = false, FHover = false;
};
