#include <gtest/gtest.h>

#include <memory>

#include "Canvas.h"
#include "Forms.h"
#include "ImageControl.h"

TEST(ImageControl, PaintsItsPictureAtItsCorner) {
  Application->Initialize();
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetBounds(10, 10, 60, 40);
  auto* image = new TImage(form.get());
  image->SetParent(form.get());
  image->SetBounds(5, 5, 30, 20);
  TBitmap* b = image->Picture()->Bitmap();
  b->SetSize(10, 8);
  b->Canvas()->Brush()->SetColor(clRed);
  b->Canvas()->FillRect(TRect{0, 0, 10, 8});
  form->Show();
  TBitmap shot(form->Width(), form->Height(), pf32bit);
  form->PaintTo(shot.Canvas(), 0, 0);
  EXPECT_EQ(shot.Canvas()->Pixels(5, 5) & 0xFFFFFF, TColor(clRed));
  EXPECT_EQ(shot.Canvas()->Pixels(14, 12) & 0xFFFFFF, TColor(clRed));
  EXPECT_EQ(shot.Canvas()->Pixels(16, 12) & 0xFFFFFF, ColorToRGB(clBtnFace));
}
