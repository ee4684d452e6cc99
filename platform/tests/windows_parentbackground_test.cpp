// A control paints what its parent shows under it: the parent's erase, its own painting and the
// windowless children below the control, never the control itself or windowed children.
#include <gtest/gtest.h>

#include "Canvas.h"
#include "Controls.h"
#include "Forms.h"
#include "Graphics.h"
#include "ParentBackground.h"

namespace {

class TBlock : public TGraphicControl {
 public:
  TBlock(TComponent* AOwner, TColor C) : TGraphicControl(AOwner), Fill(C) {}
  TColor Fill;
 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(Fill);
    Canvas()->FillRect(ClientRect());
  }
};

// A parent that paints a stripe of its own over its erased background.
class TStriped : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
 protected:
  void Paint() override {
    Canvas()->Brush()->SetColor(clYellow);
    Canvas()->FillRect(TRect{0, 0, 100, 2});
  }
};

}  // namespace

TEST(WindowsParentBackground, PaintsTheParentAndTheWindowlessChildrenBelow) {
  TForm form(nullptr);
  auto* parent = new TStriped(&form);
  parent->SetParent(&form);
  parent->SetBounds(0, 0, 40, 20);
  parent->SetColor(clBlue);
  auto* below = new TBlock(&form, clRed);
  below->SetParent(parent);
  below->SetBounds(0, 4, 8, 8);
  auto* asker = new TBlock(&form, clLime);
  asker->SetParent(parent);
  asker->SetBounds(4, 1, 10, 10);
  auto* above = new TBlock(&form, clFuchsia);
  above->SetParent(parent);
  above->SetBounds(10, 0, 10, 10);
  auto* windowed = new TStriped(&form);
  windowed->SetParent(parent);
  windowed->SetBounds(0, 5, 30, 3);
  parent->HandleNeeded();

  TBitmap out(10, 10, pf24bit);
  PaintParentBackgroundInto(asker, out.Canvas());
  EXPECT_EQ(out.GetPixelColor(0, 0), clYellow);  // the parent's own stripe (its row 1)
  EXPECT_EQ(out.GetPixelColor(0, 3), clRed);     // the child below
  EXPECT_EQ(out.GetPixelColor(3, 5), clRed);
  EXPECT_EQ(out.GetPixelColor(4, 3), clBlue);    // not the asker itself
  EXPECT_EQ(out.GetPixelColor(8, 5), clBlue);    // neither the child above nor a windowed child
  EXPECT_EQ(out.GetPixelColor(9, 9), clBlue);    // the erased background
  // The canvas keeps its mapping and clip.
  EXPECT_EQ(out.Canvas()->ViewportOrg(), (TPoint{0, 0}));
  EXPECT_FALSE(out.Canvas()->HasClipRegion());
  // Without a parent nothing is painted.
  TBlock loose(nullptr, clLime);
  TBitmap none(2, 2, pf24bit);
  PaintParentBackgroundInto(&loose, none.Canvas());
  EXPECT_EQ(none.GetPixelColor(0, 0), clWhite);
}
