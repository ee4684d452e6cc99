#include <gtest/gtest.h>
#include <cstring>
#include "zvioparams.h"
#include "zvexif.h"
#include "zvxBitmaps.h"

namespace zvt_exif_thumbnail_copy_test {

TEST(ExifThumbnailCopy, AssignGivesAnIndependentCopyWithPaletteAndAlpha) {
  TIOParams src;
  src.EXIF_Bitmap = std::make_unique<TZVBitmap>(3, 2, zv8p);
  TZVBitmap* t = src.EXIF_Bitmap.get();
  t->SetPaletteEntry(5, MakeRGB(10, 20, 30));
  t->SetPaletteUsed(16);
  std::memset(t->GetScanline(1), 5, 3);
  TZVBitmap* a = t->GetAlphaChannel();
  static_cast<Byte*>(a->GetScanline(0))[2] = 40;
  a->Full = false;

  TIOParams dst;
  dst.Assign(&src);
  TZVBitmap* c = dst.EXIF_Bitmap.get();
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c, t);
  ASSERT_EQ(c->GetPixelFormat(), zv8p);
  EXPECT_EQ(c->GetWidth(), 3);
  EXPECT_EQ(static_cast<Byte*>(c->GetScanline(1))[2], 5);
  TRGB e;
  c->GetPaletteEntry(5, e);
  EXPECT_EQ(e, MakeRGB(10, 20, 30));
  EXPECT_EQ(c->GetPaletteUsed(), 16);
  ASSERT_TRUE(c->HasAlphaChannel());
  EXPECT_EQ(static_cast<Byte*>(c->GetAlphaChannel()->GetScanline(0))[2], 40);
  EXPECT_FALSE(c->GetAlphaChannel()->Full);
  // The copy is its own: changing it leaves the source alone.
  std::memset(c->GetScanline(1), 0, 3);
  EXPECT_EQ(static_cast<Byte*>(t->GetScanline(1))[0], 5);

  // An empty thumbnail copies as an empty one.
  TIOParams empty;
  empty.EXIF_Bitmap = std::make_unique<TZVBitmap>();
  dst.Assign(&empty);
  ASSERT_NE(dst.EXIF_Bitmap, nullptr);
  EXPECT_TRUE(dst.EXIF_Bitmap->IsEmpty());
}

}  // namespace zvt_exif_thumbnail_copy_test
