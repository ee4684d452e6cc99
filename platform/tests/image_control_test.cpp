/*
 * Checks where an image control puts its bitmap by painting a whole form into an off-screen bitmap
 * and reading single pixels back. Each test initializes the application, builds a borderless form
 * holding one image, fills the bitmap through the picture, shows the form and then calls PaintTo.
 * Without a border, the control's bounds can be used directly as pixel positions in the shot.
 */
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
  // The picture covers columns 5 to 14, while the control reaches to 34. Column 16 is therefore
  // inside the control but beside the picture, where the form's face colour must show.
  EXPECT_EQ(shot.Canvas()->Pixels(16, 12) & 0xFFFFFF, ColorToRGB(clBtnFace));
}

TEST(ImageControl, StretchFillsTheControlAndCenterCentres) {
  Application->Initialize();
  auto form = std::make_unique<TForm>(nullptr);
  form->SetBorderStyle(bsNone);
  form->SetBounds(10, 10, 80, 50);
  auto* image = new TImage(form.get());
  image->SetParent(form.get());
  image->SetBounds(0, 0, 40, 20);
  TBitmap* b = image->Picture()->Bitmap();
  b->SetSize(4, 2);
  b->Canvas()->Brush()->SetColor(clRed);
  b->Canvas()->FillRect(TRect{0, 0, 2, 2});
  b->Canvas()->Brush()->SetColor(clBlue);
  b->Canvas()->FillRect(TRect{2, 0, 4, 2});
  form->Show();
  struct TCase {
    bool Stretch, Center;
    TPoint RedAt, BlueAt, FaceAt;
  };
  // Stretched, 4 x 2 grows tenfold to 40 x 20, so red ends at column 19 and blue starts at 20.
  // Centred, the left edge is (40 - 4) / 2 = 18 and the top (20 - 2) / 2 = 9, which leaves column
  // 17 bare.
  const TCase cases[] = {
      {.Stretch = true, .Center = false, .RedAt = {19, 19}, .BlueAt = {20, 0}, .FaceAt = {41, 10}},
      {.Stretch = false, .Center = true, .RedAt = {18, 9}, .BlueAt = {21, 10}, .FaceAt = {17, 9}},
      {.Stretch = false, .Center = false, .RedAt = {0, 0}, .BlueAt = {3, 1}, .FaceAt = {4, 0}},
  };
  for (const TCase& c : cases) {
    // One image serves all cases, so both properties are set each round; otherwise a setting would
    // carry over from the case before.
    image->SetStretch(c.Stretch);
    image->SetCenter(c.Center);
    TBitmap shot(form->Width(), form->Height(), pf32bit);
    form->PaintTo(shot.Canvas(), 0, 0);
    EXPECT_EQ(shot.Canvas()->Pixels(c.RedAt.X, c.RedAt.Y) & 0xFFFFFF, TColor(clRed)) << c.Stretch << c.Center;
    EXPECT_EQ(shot.Canvas()->Pixels(c.BlueAt.X, c.BlueAt.Y) & 0xFFFFFF, TColor(clBlue)) << c.Stretch << c.Center;
    EXPECT_EQ(shot.Canvas()->Pixels(c.FaceAt.X, c.FaceAt.Y) & 0xFFFFFF, ColorToRGB(clBtnFace)) << c.Stretch << c.Center;
  }
}
