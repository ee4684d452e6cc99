// The class library's speed button: a windowless button with a glyph, flat or raised, which can
// stay down as a member of a group.
#pragma once
#include <memory>
#include "Controls.h"
#include "Graphics.h"

// Where a button's glyph stands beside its caption (the bitmap button and the skinned buttons).
enum TButtonLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

// Built in code 23 x 22. A click (press and release inside) with GroupIndex 0 only fires
// OnClick. With a GroupIndex the button stays down: the others of its group in the same parent
// go up; a click on a down button brings it up only when AllowAllUp. Setting Down from code
// follows the same group rule and fires no event. A flat button shows its edge only while the
// mouse is over it or it is down. The glyph's bottom-left pixel is its transparent colour.
class TSpeedButton : public TGraphicControl {
 public:
  explicit TSpeedButton(TComponent* AOwner);
  ~TSpeedButton() override;
  bool Flat() const { return FFlat; }
  void SetFlat(bool Value);
  Integer GroupIndex() const { return FGroupIndex; }
  void SetGroupIndex(Integer Value);
  bool AllowAllUp() const { return FAllowAllUp; }
  void SetAllowAllUp(bool Value);
  bool Down() const { return FDown; }
  void SetDown(bool Value);
  TBitmap* Glyph() const { return FGlyph.get(); }
  void SetGlyph(const TBitmap* Value);
  void Click() override;
  void WndProc(TMessage& Message) override;

 protected:
  void Paint() override;
  void MouseDown(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;
  void MouseMove(TShiftState Shift, Integer X, Integer Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, Integer X, Integer Y) override;

 private:
  void UpdateExclusive();
  bool FFlat = false;
  Integer FGroupIndex = 0;
  bool FAllowAllUp = false;
  bool FDown = false;
  bool FPressing = false;  // the left button went down on it and is still held
  bool FPressedInside = false;
  bool FMouseInside = false;
  std::unique_ptr<TBitmap> FGlyph;
};
