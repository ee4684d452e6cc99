// A small windowless push button for use inside other controls: a glyph from a strip or an
// arrow, flat or raised, that can repeat its click on a timer while it is held.
#pragma once
#include <memory>
#include "Controls.h"
#include "Graphics.h"
#include "KvCommon.h"

enum TKvControlButtonStyle : uint8_t { cbsNone, cbsLeft, cbsUp, cbsRight, cbsDown, cbsDropDown };
using TNumGlyphs = Integer;  // 1..4

class TTimer;

class TKvControlButton : public TGraphicControl {
 public:
  explicit TKvControlButton(TComponent* AOwner);
  ~TKvControlButton() override;

  Word Delay() const { return FDelay; }
  void SetDelay(Word Value) { FDelay = Value; }
  Word InitialDelay() const { return FInitialDelay; }
  void SetInitialDelay(Word Value) { FInitialDelay = Value; }
  bool Flat() const { return FFlat; }
  virtual void SetFlat(bool Value);
  TBitmap* Glyph() const { return FGlyph.get(); }
  virtual void SetGlyph(const TBitmap* Value);
  TNumGlyphs NumGlyphs() const { return FNumGlyphs; }
  virtual void SetNumGlyphs(TNumGlyphs Value);
  bool RepeatClicks() const { return FRepeatClicks; }
  void SetRepeatClicks(bool Value) { FRepeatClicks = Value; }
  TKvControlButtonStyle Style() const { return FStyle; }
  virtual void SetStyle(TKvControlButtonStyle Value);
  bool Down() const { return FDown; }
  // The repeat timer (nullptr until the first press with repeat clicks).
  TTimer* RepeatTimer() const { return FTimer; }
  TSize GetGlyphSize() const;

  void Click() override;
  void WndProc(TMessage& Message) override;

  TNotifyEvent OnMouseEnter, OnMouseLeave;

 protected:
  void Paint() override;
  virtual void DrawGlyphFace(TRect& R);
  virtual void DrawArrowButton(TRect& R);
  virtual void DrawDropDownButton(TRect& R);
  virtual void DrawGlyph(const TRect& R);
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  bool Active() const;
  void GlyphChanged(TObject*);
  void TimerTick(TObject*);
  void SyncHover();

  Word FDelay = 100, FInitialDelay = 400;
  bool FFlat = false;
  std::unique_ptr<TBitmap> FGlyph;
  TNumGlyphs FNumGlyphs = 1;
  bool FRepeatClicks = false;
  TKvControlButtonStyle FStyle = cbsNone;
  bool FDown = false, FDragging = false, FHover = false;
  TTimer* FTimer = nullptr;
};
