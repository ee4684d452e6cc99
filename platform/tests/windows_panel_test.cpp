// The class library's panel.
#include <gtest/gtest.h>

#include "ExtCtrls.h"
#include "Forms.h"
#include "Graphics.h"

namespace {
class TChild : public TCustomControl {
 public:
  using TCustomControl::TCustomControl;
};
}  // namespace

TEST(WindowsPanel, AlignsInsideBordersAndBevelsAndPaintsItsFace) {
  Application->Initialize();
  TForm form(nullptr);
  form.SetBorderStyle(bsNone);
  form.SetBounds(0, 0, 200, 100);
  auto* p = new TCustomPanel(&form);
  p->SetParent(&form);
  EXPECT_EQ(p->Width(), 185);
  EXPECT_EQ(p->Color(), clBtnFace);
  p->SetBounds(0, 0, 50, 40);
  p->SetBorderWidth(2);
  auto* c = new TChild(&form);
  c->SetParent(p);
  c->SetAlign(alClient);
  EXPECT_EQ(c->BoundsRect(), (TRect{3, 3, 47, 37}));  // border width 2 and one raised bevel
  // The lowered inner bevel takes one more pixel from each side, 2 + 1 + 1 = 4, so in the 50 by 40
  // panel the aligned child now ends at 46 and 36, with no call to realign it.
  p->SetBevelInner(bvLowered);
  EXPECT_EQ(c->BoundsRect(), (TRect{4, 4, 46, 36}));
  // Hidden so that the pixel read at (20, 20), inside the child's bounds, shows the panel's own
  // face.
  c->SetVisible(false);
  p->HandleNeeded();
  p->Repaint();
  TBitmap b(50, 40, pf24bit);
  p->PaintTo(b.Canvas(), 0, 0);
  EXPECT_EQ(b.GetPixelColor(0, 0), ColorToRGB(clBtnHighlight));
  EXPECT_EQ(b.GetPixelColor(49, 39), ColorToRGB(clBtnShadow));
  EXPECT_EQ(b.GetPixelColor(20, 20), ColorToRGB(clBtnFace));
}
