// The owner-drawn slider: a framed track, tick marks, a selection band and a thumb drawn from
// bitmaps (built-in images recoloured to the system colours, or a custom three-part strip).
// A cached image of the track and ticks lets a moving thumb repaint only its own area.
#pragma once
#include <functional>
#include <memory>
#include "ComCtrls.h"
#include "Controls.h"
#include "Graphics.h"
#include "KvButton.h"
#include "KvCommon.h"

// Declares a slider control that keeps a position within a range, an optional selection band and
// the look of its track, ticks and thumb. Most settings pair an inline getter with a virtual
// setter, so a descendant can react to a change. Input comes in through WndProc and the mouse and
// key overrides, and painting is divided into protected virtual steps that a descendant can
// replace one by one. Thumb images, both rectangles and the background image are held as members
// between paints, with FBackgroundStale telling whether that background still counts. Dragging,
// paging and hovering each have a flag of their own.
enum TThumbStyle : uint8_t { tsBox, tsCustom, tsMixer, tsPointer, tsFlat, tsXPPointer, tsXPBox };
enum TPointerType : uint8_t { ptStandard, ptWin95 };

// A forward declaration is enough because the class holds only a pointer to the timer; code that
// uses the timer needs its full header.
class TTimer;
// Needed ahead of the class because TDrawTickEvent below already names a pointer to it.
class TKvTrackBar;
using TPositionChangingEvent = std::function<void(TObject* Sender, Integer NewPos, bool& AllowChange)>;
using TDrawTickEvent = std::function<void(TKvTrackBar* TrackBar, TCanvas* Canvas, TPoint Location, Integer Index)>;

// Registers the built-in thumb images and the two cursors (once); the track bar calls it itself.
void RegisterKvTrackBarResources();

class TKvTrackBar : public TCustomControl {
 public:
  // The class library's track bar has a tick style of its own (tsNone, tsAuto, tsManual) under
  // the same name: this one stays in the class, where both can be seen together.
  enum TTickStyle : uint8_t { tkStandard, tkOwnerDraw };
  static constexpr Integer EndMargin = 4;

  explicit TKvTrackBar(TComponent* AOwner);
  ~TKvTrackBar() override;

  Integer Min() const { return FMin; }
  virtual void SetMin(Integer Value);
  Integer Max() const { return FMax; }
  virtual void SetMax(Integer Value);
  Integer Position() const { return FPosition; }
  virtual void SetPosition(Integer Value);
  Word PageSize() const { return FPageSize; }
  // Only stores the value, without a repaint; the new size is there for the next read.
  void SetPageSize(Word Value) { FPageSize = Value; }
  TOrientation Orientation() const { return FOrientation; }
  virtual void SetOrientation(TOrientation Value);
  TThumbStyle ThumbStyle() const { return FThumbStyle; }
  virtual void SetThumbStyle(TThumbStyle Value);
  TPointerType PointerType() const { return FPointerType; }
  virtual void SetPointerType(TPointerType Value);
  // The control keeps ownership through FCustomThumb, so a caller must not delete the result; it
  // is null when no bitmap is held.
  TBitmap* CustomThumb() const { return FCustomThumb.get(); }
  virtual void SetCustomThumb(const TBitmap* Value);
  bool ShowTicks() const { return FShowTicks; }
  virtual void SetShowTicks(bool Value);
  TTickStyle TickStyle() const { return FTickStyle; }
  virtual void SetTickStyle(TTickStyle Value);
  Integer TickStep() const { return FTickStep; }
  virtual void SetTickStep(Integer Value);
  TColor TickColor() const { return FTickColor; }
  virtual void SetTickColor(TColor Value);
  TColor TrackColor() const { return FTrackColor; }
  virtual void SetTrackColor(TColor Value);
  Word TrackOffset() const { return FTrackOffset; }
  // Word is unsigned and 16 bits wide, so a negative offset cannot be stored: -1 would arrive as
  // 65535.
  virtual void SetTrackOffset(Word Value);
  Word TrackWidth() const { return FTrackWidth; }
  virtual void SetTrackWidth(Word Value);
  TFrameStyle TrackFrame() const { return FTrackFrame; }
  virtual void SetTrackFrame(TFrameStyle Value);
  TColor TrackFrameColor() const { return FTrackFrameColor; }
  virtual void SetTrackFrameColor(TColor Value);
  Integer SelStart() const { return FSelStart; }
  virtual void SetSelStart(Integer Value);
  Integer SelEnd() const { return FSelEnd; }
  virtual void SetSelEnd(Integer Value);
  TColor SelColor() const { return FSelColor; }
  virtual void SetSelColor(TColor Value);
  TColor HighlightColor() const { return FHighlightColor; }
  virtual void SetHighlightColor(TColor Value);
  TColor HotTrackColor() const { return FHotTrackColor; }
  virtual void SetHotTrackColor(TColor Value);
  TKvHotTrackColorType HotTrackColorType() const { return FHotTrackColorType; }
  virtual void SetHotTrackColorType(TKvHotTrackColorType Value);
  bool ShowFocusRect() const { return FShowFocusRect; }
  // The comparison keeps a repeated assignment of the same value from causing a repaint.
  void SetShowFocusRect(bool Value) { if (Value != FShowFocusRect) { FShowFocusRect = Value; Invalidate(); } }
  bool TabOnEnter() const { return FTabOnEnter; }
  void SetTabOnEnter(bool Value) { FTabOnEnter = Value; }
  bool Transparent() const { return FTransparent; }
  virtual void SetTransparent(bool Value);

  // Geometry as last computed (client coordinates) and the thumb's measures.
  TRect TrackRect() const { return FTrackRect; }
  TRect ThumbRect() const { return FThumbRect; }
  // Being const, it returns a freshly worked out rectangle without storing it; TrackRect() keeps
  // giving the old one until FTrackRect itself is assigned. CalcThumbRect and ThumbRect() are
  // related in the same way.
  TRect CalcTrackRect() const;
  TRect CalcThumbRect() const;
  Integer ThumbLength() const { return FThumbLength; }
  Integer ThumbBreadth() const { return FThumbBreadth; }
  // The four image getters lend out pointers that the control still owns. One stays valid only
  // while its unique_ptr holds that same bitmap, so do not keep it across a call that may replace
  // the images.
  const TBitmap* ThumbImage() const { return FThumbImage.get(); }
  const TBitmap* ThumbHotImage() const { return FThumbHotImage.get(); }
  const TBitmap* ThumbMask() const { return FThumbMask.get(); }
  const TBitmap* ThumbDisabledImage() const { return FThumbDisabledImage.get(); }
  bool ThumbHot() const { return FThumbHot; }
  bool Dragging() const { return FDragging; }
  bool Paging() const { return FPaging; }

  void WndProc(TMessage& Message) override;

  TNotifyEvent OnChange, OnMouseEnter, OnMouseLeave;
  // AllowChange is a reference so that the handler can write its answer back. Calling an empty
  // std::function throws, so test that a handler is set before calling it.
  TPositionChangingEvent OnChanging;
  TDrawTickEvent OnDrawTick;

 protected:
  // The drawing steps take the canvas as a parameter, so the same code can draw on the control or
  // on an off-screen bitmap.
  virtual void DrawTrack(TCanvas* Canvas);
  virtual void DrawSelection(TCanvas* Canvas);
  virtual void DrawTicks(TCanvas* Canvas);
  virtual void DrawThumb(TCanvas* Canvas);
  // A descendant can refuse a value here without using the event; this version accepts every
  // value, and the cast to void only silences the unused parameter warning.
  virtual bool AcceptsPosition(Integer NewPos) { (void)NewPos; return true; }
  virtual void FireChange();
  virtual bool FireChanging(Integer NewPos);
  virtual void FireDrawTick(TCanvas* Canvas, TPoint Location, Integer Index);

  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void KeyDown(Word& Key, TShiftState Shift) override;
  void KeyPress(char16_t& Key) override;

 private:
  bool SelSet(Integer Value, bool Assigned) const;
  void LoadThumbImages();
  void ThumbsChanged();
  // Sets the flag and nothing more: it neither rebuilds the image nor asks for a repaint, so a
  // caller that wants the change on screen must also invalidate.
  void MarkStale() { FBackgroundStale = true; }
  void RebuildBackground();
  void PageTimerTick(TObject*);
  void EndPaging();
  Integer Travel() const;
  TColor HotDark() const;
  TColor HotLight() const;
  TColor HotFrame() const;

  Integer FMin = 0, FMax = 10, FPosition = 0;
  Word FPageSize = 1;
  TOrientation FOrientation = orHorizontal;
  TThumbStyle FThumbStyle = tsPointer;
  TPointerType FPointerType = ptStandard;
  std::unique_ptr<TBitmap> FCustomThumb;
  bool FShowTicks = true;
  TTickStyle FTickStyle = tkStandard;
  Integer FTickStep = 1;
  TColor FTickColor = clBtnShadow, FTrackColor = cl3DLight;
  Word FTrackOffset = 20, FTrackWidth = 8;
  TFrameStyle FTrackFrame = fsStatus;
  TColor FTrackFrameColor = clBtnShadow;
  Integer FSelStart = 0, FSelEnd = 0;
  // 0 is a valid end of the band in the default range 0 to 10, so the value alone cannot tell an
  // untouched end from one set to 0. These flags keep the two cases apart.
  bool FSelStartAssigned = false, FSelEndAssigned = false;
  // TColor keeps blue in the high byte and red in the low one, so 0x149BF0 means red F0, green 9B,
  // blue 14, an orange.
  TColor FSelColor = 0x008080, FHighlightColor = clHighlight, FHotTrackColor = 0x149BF0;
  TKvHotTrackColorType FHotTrackColorType = htctActual;
  bool FShowFocusRect = true, FTabOnEnter = false, FTransparent = false;

  std::unique_ptr<TBitmap> FThumbImage, FThumbHotImage, FThumbMask, FThumbDisabledImage, FBackgroundCache;
  Integer FThumbLength = 0, FThumbBreadth = 0, FHalfThumb = 0;
  TRect FThumbRect, FTrackRect;
  // Starts true because FBackgroundCache is still null at that point, and a missing image must not
  // be taken for a current one.
  bool FBackgroundStale = true, FThumbHot = false;
  bool FDragging = false;
  TPoint FGrabOffset;
  // A plain pointer, unlike the bitmaps above, and null at first, so it must be tested or assigned
  // before use.
  TTimer* FPageTimer = nullptr;
  bool FPaging = false, FPageUpward = false;
  TPoint FPagePoint;
  TPoint FLastMouse;
  // The point (0, 0) is a real client position, so FLastMouse needs this flag to say whether it
  // holds anything yet.
  bool FHasLastMouse = false;
};
