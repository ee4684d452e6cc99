/*
 * Exercises a list that keeps many bitmaps in one shared storage, either a file or memory. The
 * tests add patterned bitmaps, borrow them back with AcquireBitmap, compare them with their
 * sources and return them with ReleaseBitmap, whose second argument says whether changes are
 * written back. Around that round trip they pin down the byte layout of an entry, the reuse of
 * freed space, the limit on mapped views, the stream format and the refusal of damaged streams.
 * The last test lets two threads work on one list at the same time.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvvirtlist.h"
#include "zvxBitmaps.h"

namespace zvt_virtlist_test {

namespace {

// A bitmap whose pixels tell its rows and a seed apart.
std::unique_ptr<TZVBitmap> MakePattern(Integer W, Integer H, TZVPixelFormat F, Integer Seed, bool Alpha = false) {
  auto b = std::make_unique<TZVBitmap>(W, H, F);
  for (Integer y = 0; y < H; ++y) {
    auto* row = static_cast<Byte*>(b->Scanline(y));
    // The cast keeps the low 8 bits of the sum: seed 9, row 2, byte 5 gives 279 + 14 + 5 = 298,
    // stored as 42. Neighbouring rows differ by 7, so a swapped or shifted row shows up in a
    // comparison.
    for (Int64 i = 0; i < b->RowLen(); ++i) row[i] = static_cast<Byte>(Seed * 31 + y * 7 + i);
  }
  if (F == zv8p)
    for (Integer i = 0; i < 256; ++i) b->SetPaletteEntry(i, TRGB{Byte(i), Byte(255 - i), Byte(Seed)});
  // The plane gets small, varying values, for example 3 to 11 for a 6 x 4 image with seed 3, so it
  // can't pass for the fully opaque plane that the list stores no alpha data for.
  if (Alpha) {
    TZVBitmap* a = b->GetAlphaChannel();
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x) a->SetPixel8(x, y, static_cast<Byte>(x + y + Seed));
  }
  return b;
}

// Compares size, format, pixels, palette and alpha in that order. The early return on differing
// sizes or formats keeps the later loops inside both images.
bool SameImage(TZVBitmap* A, TZVBitmap* B) {
  if (A->Width() != B->Width() || A->Height() != B->Height() || A->PixelFormat() != B->PixelFormat()) return false;
  // Bytes of a row that hold pixels, rounded up: 17 pixels of 1 bit give (17 + 7) / 8 = 3. Padding
  // behind them is left out, as two equal images may differ there.
  const Int64 used = (Int64(A->Width()) * A->BitCount() + 7) / 8;
  for (Integer y = 0; y < A->Height(); ++y)
    if (std::memcmp(A->constScanLine(y), B->constScanLine(y), size_t(used)) != 0) return false;
  if (A->PixelFormat() == zv8p)
    for (Integer i = 0; i < 256; ++i)
      if (!(A->Palette()[size_t(i)] == B->Palette()[size_t(i)])) return false;
  if (A->HasAlphaChannel() != B->HasAlphaChannel()) return false;
  if (A->HasAlphaChannel())
    for (Integer y = 0; y < A->Height(); ++y)
      for (Integer x = 0; x < A->Width(); ++x)
        if (A->GetAlpha(x, y) != B->GetAlpha(x, y)) return false;
  return true;
}

}  // namespace

TEST(VirtualImageList, EntriesKeepTheirImagesInEveryStorage) {
  // Both storages must behave alike, and within each, both ways of adding: AddImage and
  // AddImageByWriting.
  for (bool useFile : {true, false}) {
    TZVVirtualImageList list("ILIST", useFile);
    auto rgb = MakePattern(13, 7, zv24RGB, 1);
    auto pal = MakePattern(9, 5, zv8p, 2);
    auto alpha = MakePattern(6, 4, zv24RGB, 3, true);
    auto mono = MakePattern(17, 3, zv1g, 4);
    TZVVirtualImageEntry* e1 = list.AddImage(rgb.get());
    TZVVirtualImageEntry* e2 = list.AddImageByWriting(pal.get());
    TZVVirtualImageEntry* e3 = list.AddImage(alpha.get());
    TZVVirtualImageEntry* e4 = list.AddImageByWriting(mono.get());
    ASSERT_TRUE(e1 && e2 && e3 && e4);
    EXPECT_EQ(e2->Size, TZVVirtualImageList::EntrySizeFor(9, 5, 8, zv8p, false));
    // Rows are padded to 4 bytes, so 9 pixels of 8 bits take 12; five rows and a palette of 256
    // three-byte colours make 60 + 768 = 828.
    EXPECT_EQ(e2->Size, 12 * 5 + 768);
    // Six 24-bit pixels take 18 bytes, padded to 20, and their alpha row takes 6, padded to 8.
    // With one extra byte for an entry that has alpha, the size is 80 + 32 + 1 = 113.
    EXPECT_EQ(e3->Size, 20 * 4 + 8 * 4 + 1);
    TZVVirtualImageEntry* entries[] = {e1, e2, e3, e4};
    TZVBitmap* sources[] = {rgb.get(), pal.get(), alpha.get(), mono.get()};
    for (int i = 0; i < 4; ++i) {
      TZVBitmap* lent = list.AcquireBitmap(entries[i]);
      ASSERT_NE(lent, nullptr);
      EXPECT_TRUE(SameImage(lent, sources[i])) << "entry " << i << " file " << useFile;
      list.ReleaseBitmap(lent, false);
    }
    // The entry's own bytes: bottom row first.
    bool topFirst = true;
    // topFirst goes in as true, so the check for false below proves that the call sets it.
    const auto* px = static_cast<const Byte*>(list.GetPixelData(e1, topFirst));
    ASSERT_NE(px, nullptr);
    EXPECT_FALSE(topFirst);
    // Row 6 is the last of the 7 rows and so comes first in storage. 39 is 13 pixels times 3
    // bytes, without the padding byte.
    EXPECT_EQ(std::memcmp(px, rgb->constScanLine(6), 39), 0);
    const auto* palBytes = static_cast<const Byte*>(list.GetPaletteData(e2));
    ASSERT_NE(palBytes, nullptr);
    EXPECT_EQ(palBytes[3 * 10 + 2], 2);  // red of entry 10 = seed
    EXPECT_NE(list.GetAlphaData(e3, topFirst), nullptr);
    EXPECT_EQ(list.GetAlphaData(e1, topFirst), nullptr);
  }
}

TEST(VirtualImageList, AlphaAllOpaqueHasNoAlphaDataAndNoAlphaComesBackWithout) {
  TZVVirtualImageList list("ILIST", false);
  auto opaque = MakePattern(4, 4, zv24RGB, 1);
  opaque->GetAlphaChannel();  // a new plane is all 255
  ASSERT_TRUE(opaque->GetAlphaChannel()->Full);
  auto plain = MakePattern(4, 4, zv24RGB, 2);
  TZVVirtualImageEntry* eo = list.AddImage(opaque.get());
  TZVVirtualImageEntry* ep = list.AddImage(plain.get());
  bool topFirst = false;
  // The plane exists but is opaque throughout, so the entry is expected to carry no alpha data,
  // just like an image without a plane.
  EXPECT_EQ(list.GetAlphaData(eo, topFirst), nullptr);
  TZVBitmap* lent = list.AcquireBitmap(ep);
  lent->GetAlphaChannel();  // lending again must drop a plane the entry has not
  list.ReleaseBitmap(lent, false);
  lent = list.AcquireBitmap(ep);
  EXPECT_FALSE(lent->HasAlphaChannel());
  list.ReleaseBitmap(lent, false);
}

// Two loans of one entry share a bitmap, and the entry counts as lent until both are returned.
// Writing back a bitmap of another size and format must move the entry without harming its
// neighbour.
TEST(VirtualImageList, LendingCountsReferencesAndWriteBackReplacesAChangedLayout) {
  TZVVirtualImageList list("ILIST", true);
  auto a = MakePattern(8, 8, zv24RGB, 1);
  auto b = MakePattern(8, 8, zv24RGB, 2);
  TZVVirtualImageEntry* ea = list.AddImage(a.get());
  TZVVirtualImageEntry* eb = list.AddImage(b.get());
  TZVBitmap* l1 = list.AcquireBitmap(ea);
  TZVBitmap* l2 = list.AcquireBitmap(ea);
  EXPECT_EQ(l1, l2);
  EXPECT_TRUE(ea->Lent);
  list.ReleaseBitmap(l1, false);
  EXPECT_TRUE(ea->Lent);
  EXPECT_EQ(list.GetImageWidth(ea), 8);
  // A bigger image of another format goes to new space; the entry after it is untouched.
  auto big = MakePattern(20, 10, zv8p, 5, true);
  // Changes the list's own lent bitmap, not a copy. Until the release the entry's stored fields
  // still describe the old 8 x 8 image.
  l2->Assign(big.get());
  EXPECT_EQ(list.GetImageWidth(ea), 20);  // from the lent bitmap
  // Has to be read before the release, which is what moves the entry.
  const Int64 oldOffset = ea->Offset;
  list.ReleaseBitmap(l2, true);
  EXPECT_FALSE(ea->Lent);
  EXPECT_NE(ea->Offset, oldOffset);
  EXPECT_EQ(ea->Width, 20);
  EXPECT_EQ(ea->PixelFormat, zv8p);
  EXPECT_TRUE(ea->HasAlpha);
  TZVBitmap* back = list.AcquireBitmap(ea);
  EXPECT_TRUE(SameImage(back, big.get()));
  list.ReleaseBitmap(back, false);
  TZVBitmap* other = list.AcquireBitmap(eb);
  EXPECT_TRUE(SameImage(other, b.get()));
  list.ReleaseBitmap(other, false);
  // A bitmap that was not lent is ignored.
  list.ReleaseBitmap(a.get(), true);
  EXPECT_TRUE(SameImage(list.AcquireBitmap(eb), b.get()));
  // Ends the loan by entry instead of by bitmap, as the pointer from the line above was not kept.
  list.ReleaseEntryBitmap(eb, false);
  EXPECT_FALSE(eb->Lent);
}

TEST(VirtualImageList, PlacingGrowsByStepsAndReusesMergedFreeBlocks) {
  TZVVirtualImageList list("ILIST", true);
  EXPECT_EQ(list.GrowStep(), 0x40000);
  auto big = MakePattern(400, 300, zv24RGB, 1);  // 360,000 bytes, more than a grow step
  list.AddImage(big.get());
  // The step starts at 0x40000 = 262,144 and rises to the size of an image that exceeds it: 1200
  // bytes a row times 300 rows.
  EXPECT_EQ(list.GrowStep(), 360000);
  EXPECT_GE(list.StorageSize(), list.UsedEnd());
  auto next = MakePattern(400, 300, zv24RGB, 2);
  list.AddImage(next.get());
  EXPECT_EQ(list.GrowStep(), 360000);  // not larger than the step: unchanged

  TZVVirtualImageList small("ILIST", false);
  auto p1 = MakePattern(10, 10, zv24RGB, 1);  // 320 bytes
  auto p2 = MakePattern(10, 10, zv24RGB, 2);
  auto p3 = MakePattern(10, 10, zv24RGB, 3);
  TZVVirtualImageEntry* e1 = small.AddImage(p1.get());
  TZVVirtualImageEntry* e2 = small.AddImage(p2.get());
  small.AddImage(p3.get());
  // Taken with all three images in place; the later check against it shows that the storage did
  // not grow for the fourth.
  const Int64 end = small.UsedEnd();
  small.DeleteImage(e1);
  small.DeleteImage(e2);
  auto both = MakePattern(20, 10, zv24RGB, 4);  // 640 bytes = the two freed entries
  // Rows of 60 bytes need no padding, so the image takes 600 bytes. Neither freed block of 320
  // could hold that; landing at offset 0 means the two neighbours were joined into one of 640.
  TZVVirtualImageEntry* e4 = small.AddImage(both.get());
  EXPECT_EQ(e4->Offset, 0);
  EXPECT_EQ(small.UsedEnd(), end);
  EXPECT_TRUE(SameImage(small.AcquireBitmap(e4), both.get()));
  small.ReleaseEntryBitmap(e4, false);
  // The last deletion starts the storage again.
  small.DeleteImage(small.GetEntry(0));
  // Index 0 again, because the remaining entry moved up after the first deletion.
  small.DeleteImage(small.GetEntry(0));
  EXPECT_EQ(small.Count(), 0);
  EXPECT_EQ(small.UsedEnd(), 0);
  EXPECT_EQ(small.GetEntry(-1), nullptr);
  EXPECT_EQ(small.GetEntry(5), nullptr);
  // e4 was deleted above, so the list must no longer find it.
  EXPECT_EQ(small.IndexOfEntry(e4), -1);
}

TEST(VirtualImageList, AtMostLimitPlusOneViewsLeastRecentlyUsedFirst) {
  TZVVirtualImageList list("ILIST", true);
  list.MappingLimit = 3;
  std::vector<TZVVirtualImageEntry*> entries;
  std::vector<std::unique_ptr<TZVBitmap>> images;
  for (int i = 0; i < 8; ++i) {
    images.push_back(MakePattern(5, 5, zv24RGB, i));
    entries.push_back(list.AddImageByWriting(images.back().get()));
  }
  // Adding by writing leaves no view behind, so the counts below come from GetPixelData alone.
  EXPECT_EQ(list.MappedCount(), 0);
  bool f;
  for (int i = 0; i < 8; ++i) {
    list.GetPixelData(entries[size_t(i)], f);
    // With a limit of 3, a fourth view may exist: the limit plus the one just asked for.
    EXPECT_LE(list.MappedCount(), 4);
  }
  EXPECT_EQ(list.MappedCount(), 4);
  // Entries 4..7 are mapped; touching 4 makes 5 the oldest, which the next mapping drops.
  list.GetPixelData(entries[4], f);
  // The order from oldest to newest is now 5, 6, 7, 4. Mapping entry 0 needs a place, so 5 loses
  // its view while 4 keeps it.
  list.GetPixelData(entries[0], f);
  EXPECT_EQ(entries[5]->View, nullptr);
  EXPECT_NE(entries[4]->View, nullptr);
  // Entries that lost their view must be mapped again on demand with their pixels intact.
  for (int i = 0; i < 8; ++i) {
    TZVBitmap* b = list.AcquireBitmap(entries[size_t(i)]);
    EXPECT_TRUE(SameImage(b, images[size_t(i)].get()));
    list.ReleaseBitmap(b, false);
  }
}

TEST(VirtualImageList, StreamPacksTheEntries) {
  TZVVirtualImageList list("ILIST", true);
  auto a = MakePattern(7, 3, zv24RGB, 1);
  auto b = MakePattern(9, 4, zv8p, 2, true);
  auto c = MakePattern(5, 5, zv16g, 3);
  TZVVirtualImageEntry* ea = list.AddImage(a.get());
  list.AddImage(b.get());
  list.AddImage(c.get());
  list.SetEntryNameHash(ea, u"first.png");
  list.SetOriginalWidth(ea, 700);
  list.DeleteImage(ea);  // leaves a hole at the front
  TMemoryStream s;
  list.SaveToStream(&s);
  // The header takes 4 + 16 + 1 + 4 = 25 bytes, followed by one 56-byte record per entry and the
  // image bytes. The hole left by the deleted entry adds nothing.
  EXPECT_EQ(s.Size(), 4 + 16 + 1 + 4 + 2 * 56 + list.GetEntry(0)->Size + list.GetEntry(1)->Size);

  TZVVirtualImageList copy("ILIST", false);
  s.SetPosition(0);
  ASSERT_TRUE(copy.LoadFromStream(&s));
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy.GetEntry(0)->Offset, 0);
  // Offsets are assigned anew on loading, so the second entry starts right where the first ends.
  EXPECT_EQ(copy.GetEntry(1)->Offset, copy.GetEntry(0)->Size);
  EXPECT_EQ(copy.UsedEnd(), copy.GetEntry(0)->Size + copy.GetEntry(1)->Size);
  EXPECT_TRUE(SameImage(copy.AcquireBitmap(copy.GetEntry(0)), b.get()));
  EXPECT_TRUE(SameImage(copy.AcquireBitmap(copy.GetEntry(1)), c.get()));

  // A count of 0 keeps the entries; another magic returns false.
  TMemoryStream empty;
  TZVVirtualImageList none("X", false);
  none.SaveToStream(&empty);
  empty.SetPosition(0);
  EXPECT_TRUE(copy.LoadFromStream(&empty));
  EXPECT_EQ(copy.Count(), 2);
  TMemoryStream foreign;
  // The length field says 16, and the 15 letters with the literal's closing zero fill it. The name
  // therefore has a valid length but the wrong content.
  foreign.WriteBuffer("\x10\0\0\0NOTAVIRTUALLIST", 20);
  foreign.SetPosition(0);
  EXPECT_FALSE(copy.LoadFromStream(&foreign));
  EXPECT_EQ(copy.Count(), 2);
}

TEST(VirtualImageList, DamagedStreamsRaiseAndChangeNothing) {
  TZVVirtualImageList src("ILIST", false);
  auto a = MakePattern(6, 6, zv24RGB, 1);
  src.AddImage(a.get());
  TMemoryStream good;
  src.SaveToStream(&good);
  std::vector<Byte> bytes(size_t(good.Size()));
  good.SetPosition(0);
  good.ReadBuffer(bytes.data(), good.Size());
  // Offsets used below: the entry count is at 21, and within the record the size is at 8, the
  // width at 36, the bits at 44 and the pixel format at 48.
  constexpr size_t rec = 25;  // the first record
  struct Case {
    const char* Name;
    void (*Damage)(std::vector<Byte>&);
  } cases[] = {
      {"size smaller than the image needs", [](std::vector<Byte>& b) { ZVStoreLE64(&b[rec + 8], 10); }},
      {"size larger than the image needs", [](std::vector<Byte>& b) { ZVStoreLE64(&b[rec + 8], 1u << 30); }},
      {"count the stream cannot hold", [](std::vector<Byte>& b) { ZVStoreLE32(&b[21], 100000); }},
      {"bad pixel format", [](std::vector<Byte>& b) { b[rec + 48] = 77; }},
      {"bits not of the format", [](std::vector<Byte>& b) { ZVStoreLE32(&b[rec + 44], 8); }},
      {"huge width", [](std::vector<Byte>& b) { ZVStoreLE32(&b[rec + 36], 0x7FFFFFFF); }},
      {"truncated bytes", [](std::vector<Byte>& b) { b.resize(b.size() - 5); }},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so it fails for its own reason and not for an earlier one.
    std::vector<Byte> bad = bytes;
    c.Damage(bad);
    TZVVirtualImageList target("ILIST", true);
    auto keep = MakePattern(3, 3, zv24RGB, 9);
    // The target already holds an image, so a load that cleared or extended the list before
    // failing would be noticed.
    target.AddImage(keep.get());
    TMemoryStream s;
    s.WriteBuffer(bad.data(), Int64(bad.size()));
    s.SetPosition(0);
    EXPECT_THROW(target.LoadFromStream(&s), EZVException) << c.Name;
    ASSERT_EQ(target.Count(), 1) << c.Name;
    EXPECT_TRUE(SameImage(target.AcquireBitmap(target.GetEntry(0)), keep.get())) << c.Name;
  }
}

// A loader thread adds while the user-interface thread lends, writes back, saves and deletes.
TEST(VirtualImageList, LoaderAndUserInterfaceThreadsShareTheList) {
  TZVVirtualImageList list("ICACHE", true);
  list.MappingLimit = 4;
  std::atomic<bool> done{false};
  // Declared after the list and the flag, so if the test leaves early the thread is joined before
  // either is destroyed.
  std::jthread loader([&] {
    for (int i = 0; i < 150; ++i) {
      auto b = MakePattern(16 + i % 5, 12, i % 2 ? zv24RGB : zv8p, i, i % 3 == 0);
      TZVVirtualImageEntry* e = i % 2 ? list.AddImage(b.get()) : list.AddImageByWriting(b.get());
      EXPECT_NE(e, nullptr);
    }
    done = true;
  });
  int rounds = 0;
  // Runs at least 20 rounds even if the loader finishes first, so the saving and deleting branches
  // are reached.
  while (!done || rounds < 20) {
    ++rounds;
    const Integer n = list.Count();
    if (n > 0) {
      // The index stays valid although the count was read earlier: the loader just adds, and
      // deletions happen on this thread.
      TZVVirtualImageEntry* e = list.GetEntry(rounds % n);
      if (TZVBitmap* b = list.AcquireBitmap(e)) {
        static_cast<Byte*>(b->Scanline(0))[0] ^= 0xFF;
        // Even rounds write the flipped byte back; odd rounds discard the loan's changes.
        list.ReleaseBitmap(b, rounds % 2 == 0);
      }
      bool f;
      list.GetPixelData(list.GetEntry(0), f);
    }
    if (rounds % 10 == 0) {
      TMemoryStream s;
      list.SaveToStream(&s);
    }
    // Deleting stops at three entries, which is why the list can't be empty at the end.
    if (rounds % 7 == 0 && list.Count() > 3) list.DeleteImage(list.GetEntry(1));
    if (rounds > 100000) break;
  }
  loader.join();
  EXPECT_GT(list.Count(), 0);
  for (Integer i = 0; i < list.Count(); ++i) {
    TZVBitmap* b = list.AcquireBitmap(list.GetEntry(i));
    ASSERT_NE(b, nullptr);
    // Widths vary and some pixels were flipped on purpose, so the height, 12 for every image
    // added, is what can still be checked.
    EXPECT_EQ(b->Height(), 12);
    list.ReleaseBitmap(b, false);
  }
}

}  // namespace zvt_virtlist_test
