// The icon cache: keys, order, capacity, the files that never hit, and the shadow change.
#include <gtest/gtest.h>
#include <string>
#include "hyzvdefs.h"
#include "zvmviewicons.h"
#include "zvxBitmaps.h"

namespace zvt_zvmviewicons_test {

namespace {

// A picture that lives until the end of the test (the cache copies it).
const TZVBitmap& Icon(TColor Color, Integer Width = 16) {
  // One bitmap shared by all calls: each call repaints what earlier returned references show, so
  // two results cannot be held side by side.
  static TZVBitmap b;
  b.AllocateFilled(Width, 16, Color, 255);
  return b;
}

}  // namespace

TEST(MViewIconCache, KeysByExtensionFolderAndKind) {
  EXPECT_EQ(TZVCachedIconList::MakeKey(zvmiCannotShow, "/a/report.pdf", false), ".PDF~I");
  EXPECT_EQ(TZVCachedIconList::MakeKey(zvmiWhileLoading, "/a/Photo.JpG", false), ".JPG~F");
  EXPECT_EQ(TZVCachedIconList::MakeKey(zvmiWhileLoading, "/a/dir", true), "~FOLDER~F");
  EXPECT_EQ(TZVCachedIconList::MakeKey(zvmiCannotShow, "/a/README", false), "");
}

TEST(MViewIconCache, FindsCopiesOrLendsAndMovesToTheFront) {
  TZVVSoftShadow shadow;
  // The cache keeps watching the shadow through this pointer, so the shadow is declared first and
  // outlives it.
  TZVCachedIconList cache(&shadow, 50);
  cache.SetEnabled(true);
  cache.Add(Icon(clRed), zvmiCannotShow, false, "a.pdf");
  cache.Add(Icon(clBlue), zvmiCannotShow, false, "b.txt");
  ASSERT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.KeyAt(0), ".TXT~I");

  // Another file of the same kind and extension hits; the key is compared without case.
  TZVBitmap dest;
  // With copying on, the caller supplies the bitmap and the pointer stays as it was. With copying
  // off, as for lent below, the pointer is set to the cache's own picture, which the caller must
  // not free.
  TZVBitmap* p = &dest;
  ASSERT_TRUE(cache.Find(zvmiCannotShow, "other.PDF", true, p, false));
  EXPECT_EQ(p, &dest);
  EXPECT_EQ(dest.GetWidth(), 16);
  EXPECT_EQ(cache.KeyAt(0), ".PDF~I");
  TZVBitmap* lent = nullptr;
  ASSERT_TRUE(cache.Find(zvmiCannotShow, "x.txt", false, lent, false));
  ASSERT_NE(lent, nullptr);
  EXPECT_EQ(lent->GetWidth(), 16);
  EXPECT_EQ(cache.KeyAt(0), ".TXT~I");
  EXPECT_FALSE(cache.Find(zvmiWhileLoading, "x.txt", false, lent, false));  // other kind

  // A key already present only moves to the front; its picture stays.
  cache.Add(Icon(clGreen, 32), zvmiCannotShow, false, "c.pdf");
  EXPECT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.KeyAt(0), ".PDF~I");
  ASSERT_TRUE(cache.Find(zvmiCannotShow, "c.pdf", false, lent, false));
  // Still 16, not the 32 of the green icon, so the first picture was kept.
  EXPECT_EQ(lent->GetWidth(), 16);
}

TEST(MViewIconCache, NeverForPerFileIconsFoldersOrWhenDisabled) {
  TZVVSoftShadow shadow;
  TZVCachedIconList cache(&shadow, 50);
  cache.SetEnabled(true);
  TZVBitmap* p = nullptr;
  for (const char* name : {"one.exe", "two.lnk", "three.ICO"}) {
    cache.Add(Icon(clRed), zvmiCannotShow, false, name);
    // A miss straight after Add, in either case of the extension: such files carry their own
    // icons, so one cannot stand for another.
    EXPECT_FALSE(cache.Find(zvmiCannotShow, name, false, p, false)) << name;
  }
  cache.Add(Icon(clRed), zvmiCannotShow, true, "/a/dir");
  EXPECT_EQ(cache.KeyAt(0), "~FOLDER~I");
  // The folder entry was stored, as its key at the front shows, yet a lookup never returns it.
  EXPECT_FALSE(cache.Find(zvmiCannotShow, "/a/dir", false, p, true));
  Integer count = cache.Count();
  cache.Add(Icon(clRed, 1), zvmiCannotShow, false, "thin.png");  // at most 1 pixel wide
  cache.Add(Icon(clRed), zvmiCannotShow, false, "noext");
  EXPECT_EQ(cache.Count(), count);
  cache.SetEnabled(false);
  cache.Add(Icon(clRed), zvmiCannotShow, false, "a.gif");
  EXPECT_EQ(cache.Count(), count);
}

TEST(MViewIconCache, FiftyFirstExtensionPushesOutTheOldest) {
  TZVVSoftShadow shadow;
  TZVCachedIconList cache(&shadow, 50);
  cache.SetEnabled(true);
  // Keys .E0 to .E50 make 51 entries for 50 places, so the last Add drops .E0.
  for (Integer i = 0; i < 51; ++i) cache.Add(Icon(clRed), zvmiWhileLoading, false, "f.e" + std::to_string(i));
  EXPECT_EQ(cache.Count(), 50);
  TZVBitmap* p = nullptr;
  EXPECT_FALSE(cache.Find(zvmiWhileLoading, "g.e0", false, p, false));
  EXPECT_TRUE(cache.Find(zvmiWhileLoading, "g.e1", false, p, false));
  // The hit moved .E1 from the last place to the front, so it is no longer the next to be dropped.
  EXPECT_EQ(cache.KeyAt(0), ".E1~F");
}

TEST(MViewIconCache, ShadowChangeEmptiesAtTheNextLookup) {
  TZVVSoftShadow shadow;
  TZVCachedIconList cache(&shadow, 50);
  cache.SetEnabled(true);
  TZVBitmap* p = nullptr;
  // The plus signs turn both lambdas into plain function pointers of one type, which the braced
  // list needs. The shadow stays enabled in the second round, so there only the radius differs.
  for (auto change : {+[](TZVVSoftShadow& s) { s.Enabled = true; }, +[](TZVVSoftShadow& s) { s.Radius = 5; }}) {
    cache.Add(Icon(clRed), zvmiWhileLoading, false, "a.png");
    change(shadow);
    // Changing the shadow does not touch the cache by itself; the next Find notices it and empties
    // the list.
    EXPECT_EQ(cache.Count(), 1);
    EXPECT_FALSE(cache.Find(zvmiWhileLoading, "a.png", false, p, false));
    EXPECT_EQ(cache.Count(), 0);
    cache.Add(Icon(clRed), zvmiWhileLoading, false, "a.png");
    // The lookup also took note of the new settings, otherwise this entry would be thrown away
    // again.
    EXPECT_TRUE(cache.Find(zvmiWhileLoading, "a.png", false, p, false));
    // The second round starts empty, so its first Add stores a picture instead of moving an old
    // entry.
    cache.Clear();
  }
}

}  // namespace zvt_zvmviewicons_test
