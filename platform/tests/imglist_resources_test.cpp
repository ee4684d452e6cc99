// The image list and the resources by name.
#include <gtest/gtest.h>

#include "Forms.h"
#include "ImgList.h"
#include "GraphicResources.h"

namespace {
std::unique_ptr<TBitmap> Strip() {
  // Two 2 x 2 images side by side: red with a lime (transparent) corner, and black.
  auto b = std::make_unique<TBitmap>(4, 2, pf24bit);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 4; ++x) b->SetPixelColor(x, y, x < 2 ? clRed : clBlack);
  b->SetPixelColor(0, 0, clLime);
  return b;
}
}  // namespace

TEST(ImageList, AddsStripsDrawsEnabledOrGreyedAndTellsItsLinks) {
  TImageList list(nullptr);
  list.SetSize(2, 2);
  int changes = 0;
  {
    // The inner block ends the link's life before the list's, so that the Clear below would reach
    // a dead link if the list still held it.
    TChangeLink link;
    link.OnChange = [&](TObject*) { ++changes; };
    list.RegisterChanges(&link);
    auto s = Strip();
    // The list's 2 x 2 size cuts the 4-wide strip into two images. The result is the index of the
    // first, and the link is told once for the strip, not once per image.
    EXPECT_EQ(list.AddMasked(s.get(), clLime), 0);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(changes, 1);
  }
  list.Clear();  // the freed link is no longer told
  EXPECT_EQ(changes, 1);
  auto s = Strip();
  list.AddMasked(s.get(), clLime);
  // Nothing paints this bitmap first, so the white found at (1, 1) is its starting colour, left
  // alone by the transparent corner.
  TBitmap out(4, 4, pf24bit);
  list.Draw(out.Canvas(), 1, 1, 0);
  EXPECT_EQ(out.GetPixelColor(1, 1), clWhite);  // transparent
  EXPECT_EQ(out.GetPixelColor(2, 1), clRed);
  TBitmap grey(4, 4, pf24bit);
  // Disabled drawing turns the black image into a shadow with a highlight behind it, shifted by
  // one pixel. The image covers 0 to 1 each way, so (2, 2) can only belong to the shifted
  // highlight.
  list.Draw(grey.Canvas(), 0, 0, 1, false);
  EXPECT_EQ(grey.GetPixelColor(0, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(grey.GetPixelColor(2, 2), ColorToRGB(clBtnHighlight));
  list.Draw(grey.Canvas(), 0, 0, 7);  // out of range: nothing
  EXPECT_THROW(list.Delete(5), EListError);
  EXPECT_THROW(list.SetSize(0, 2), EInvalidOperation);
  TBitmap mask(2, 2);
  mask.SetMonochrome(true);
  // Only the top row is cleared; the bottom row keeps its starting bits, which the last check
  // finds transparent.
  mask.SetPixelValue(0, 0, 0);
  mask.SetPixelValue(1, 0, 0);
  EXPECT_EQ(list.Add(s.get(), &mask), 2);  // 1 bits of the mask are transparent
  EXPECT_FALSE(list.IsTransparentPixel(2, 0, 0));
  EXPECT_TRUE(list.IsTransparentPixel(2, 0, 1));
}

TEST(Resources, BitmapsByNameWithRemappingAndCursors) {
  TBitmap b(2, 1, pf24bit);
  b.SetPixelColor(0, 0, 0xC0C0C0);
  b.SetPixelColor(1, 0, clRed);
  // Names are matched without regard to case: registered in mixed case, the glyph is found in
  // capitals and in small letters.
  RegisterBitmapResource("TestGlyph", b);
  EXPECT_TRUE(BitmapResourceExists("TESTGLYPH"));
  auto plain = LoadBitmapResource("testglyph");
  EXPECT_EQ(plain->GetPixelColor(0, 0), 0xC0C0C0);
  // With no map given, the grey 0xC0C0C0 becomes the button face colour and other colours stay; a
  // map passed in names its own replacements.
  auto mapped = LoadMappedBitmapResource("TestGlyph");
  EXPECT_EQ(mapped->GetPixelColor(0, 0), ColorToRGBValue(clBtnFace));
  EXPECT_EQ(mapped->GetPixelColor(1, 0), clRed);
  std::vector<TColorMapEntry> map{{clRed, clBlue}};
  EXPECT_EQ(LoadMappedBitmapResource("TestGlyph", &map)->GetPixelColor(1, 0), clBlue);
  EXPECT_THROW(LoadBitmapResource("Missing"), EResNotFound);
  Application->Initialize();
  // An unknown cursor gives 0, unlike an unknown bitmap, which throws.
  EXPECT_EQ(LoadCursorResource("NoCursor"), 0);
  TBitmap img(8, 8, pf32bit);
  RegisterCursorResource("TestCursor", img, nullptr, 1, 1);
  HCURSOR c = LoadCursorResource("TestCursor");
  EXPECT_NE(c, 0);
  // A second load returns the same handle, again whatever the case of the name.
  EXPECT_EQ(LoadCursorResource("TESTCURSOR"), c);
}
