/*
 * Drives TZVBitmap through its storage life: where the pixels go (one memory block, segments or a
 * file), when that choice is made, and what survives resizing, relayout, push and pop, moving and
 * failed allocations. The choice depends on process-wide settings and memory facts, so tests that
 * force it first create a MachineScope, then change the globals, and only then build the bitmap,
 * which takes its threshold at construction. Contents are checked by writing a position-dependent
 * pattern through scanlines and reading it back, or by single pixels. Later tests cover
 * caller-owned memory, callback-fed rows, change notification and size limits.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <type_traits>
#include <vector>
#include "zvbinary.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace zvt_bitmap_storage_test {

namespace {

// Stands in for a machine with the given memory facts and settings; restores them after.
struct MachineScope {
  // Only saves; the test makes its own changes afterwards. Declare it before the bitmaps that rely
  // on those changes, so they are destroyed while the changed settings still hold.
  MachineScope() {
    auto* s = GetGlobalSettings();
    SavedMinFile = s->MinFileSize;
    SavedFallBack = s->FallBackToFileStorage;
    SavedSegments = s->AllowSegmentedMemory;
    SavedTotal = ZVTotalPhysicalMemory;
    SavedAvail = ZVAvailablePhysicalMemory;
    SavedLargest = ZVLargestMemoryBlock;
  }
  // Runs also when a failed ASSERT returns early from the test, so the altered globals cannot leak
  // into the next one.
  ~MachineScope() {
    auto* s = GetGlobalSettings();
    s->MinFileSize = SavedMinFile;
    s->FallBackToFileStorage = SavedFallBack;
    s->AllowSegmentedMemory = SavedSegments;
    ZVTotalPhysicalMemory = SavedTotal;
    ZVAvailablePhysicalMemory = SavedAvail;
    ZVLargestMemoryBlock = SavedLargest;
  }
  Int64 SavedMinFile;
  bool SavedFallBack, SavedSegments;
  // These two facts are function pointers, replaced by the small functions below, while the
  // largest block is a plain number that is simply overwritten.
  Int64 (*SavedTotal)();
  Int64 (*SavedAvail)();
  Int64 SavedLargest;
};

Int64 Avail64KB() { return 65536; }
// Zero means the amount of memory could not be found out, which selects the fixed default
// threshold.
Int64 Unknown() { return 0; }
Int64 Total11GB() { return 11000000000LL; }

// Neighbouring columns, rows and channels get different values, so a shifted row or swapped
// channel shows up. The sum wraps at 256: column 36, row 22, channel 0 gives 252 + 286 = 538,
// stored as 26.
Byte Pattern(Integer x, Integer y, Integer i) { return static_cast<Byte>(x * 7 + y * 13 + i * 29); }

// Writes just the three bytes of each pixel and leaves the row padding alone. A failed ASSERT
// leaves this helper only; the calling test carries on.
void WritePattern(TZVBitmap& b) {
  for (Integer y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<Byte*>(b.GetScanline(y));
    ASSERT_NE(row, nullptr);
    for (Integer x = 0; x < b.Width(); ++x)
      for (Integer i = 0; i < 3; ++i) row[x * 3 + i] = Pattern(x, y, i);
  }
  // Lets go of the row still held, so that a later comparison has to fetch it from the storage
  // again.
  b.ReleaseMappedViews();
}

// Fetches each row anew and uses it before asking for the next, since with file storage a row
// pointer is good only until another row is fetched.
void ExpectPattern(TZVBitmap& b) {
  for (Integer y = 0; y < b.Height(); ++y) {
    auto* row = static_cast<Byte*>(b.GetScanline(y));
    ASSERT_NE(row, nullptr);
    for (Integer x = 0; x < b.Width(); ++x)
      for (Integer i = 0; i < 3; ++i) ASSERT_EQ(row[x * 3 + i], Pattern(x, y, i)) << x << "," << y;
  }
}

enum class Kind { Block, Segments, File };

// The same image is forced into each kind of storage. A row is 37 x 3 = 111 bytes, padded to 112,
// and 23 rows make 2576 bytes: over the file threshold of 1000 in one case and over the largest
// block of 1000 in another. The block case changes nothing and relies on the defaults.
TEST(BitmapStorage, EveryStorageKindKeepsRows) {
  struct Case { Kind kind; const char* name; };
  for (Case c : {Case{Kind::Block, "block"}, Case{Kind::Segments, "segments"}, Case{Kind::File, "file"}}) {
    MachineScope m;
    auto* s = GetGlobalSettings();
    if (c.kind == Kind::File) s->MinFileSize = 1000;
    if (c.kind == Kind::Segments) ZVLargestMemoryBlock = 1000;
    TZVBitmap b;
    ASSERT_TRUE(b.Allocate(37, 23, zv24RGB)) << c.name;
    EXPECT_EQ(b.RowLen(), 112);
    EXPECT_EQ(b.Location(), c.kind == Kind::File ? zvFile : zvMemory) << c.name;
    EXPECT_EQ(b.SegmentCount(), c.kind == Kind::Segments ? 4 : 0) << c.name;
    EXPECT_EQ(b.HasFileStorage(), c.kind == Kind::File) << c.name;
    WritePattern(b);
    ExpectPattern(b);
    TRGB p = b.GetPixelAsRGB(36, 22);
    EXPECT_EQ(p.b, Pattern(36, 22, 0)) << c.name;
  }
}

TEST(BitmapStorage, FileStorageWhenMemoryIsShortAndFailureWithoutFallBack) {
  MachineScope m;
  // Free memory is now 65536 bytes, while 200 rows of 600 bytes need 120000.
  ZVAvailablePhysicalMemory = Avail64KB;
  TZVBitmap b;
  ASSERT_GT(b.FileStorageThreshold, 100000);
  ASSERT_TRUE(b.Allocate(200, 200, zv24RGB));  // 120 KB: more than the machine has free
  EXPECT_EQ(b.Location(), zvFile);
  EXPECT_TRUE(b.HasFileStorage());
  // Decided again at every allocation: a small image comes back to memory.
  ASSERT_TRUE(b.Allocate(20, 20, zv24RGB));
  EXPECT_EQ(b.Location(), zvMemory);
  EXPECT_FALSE(b.HasFileStorage());

  // With the file way out closed, the same request fails, and the failure also empties the 20 x 20
  // image held until then.
  GetGlobalSettings()->FallBackToFileStorage = false;
  EXPECT_FALSE(b.Allocate(200, 200, zv24RGB));
  EXPECT_TRUE(b.IsEmpty());
  EXPECT_EQ(b.Width(), 0);
}

// Each check builds a fresh temporary, because the threshold is taken over when a bitmap is
// constructed; changing the setting later would not reach an existing one.
TEST(BitmapStorage, ThresholdFromSettingsOrMemory) {
  MachineScope m;
  auto* s = GetGlobalSettings();
  s->MinFileSize = 12345;
  EXPECT_EQ(TZVBitmap().FileStorageThreshold, 12345);
  // A negative setting leaves the decision to the physical memory. Zero is different: it is a real
  // threshold that sends even tiny images to a file.
  s->MinFileSize = -1;
  ZVTotalPhysicalMemory = Total11GB;
  EXPECT_EQ(TZVBitmap().FileStorageThreshold, 10000000000LL);
  ZVTotalPhysicalMemory = Unknown;
  // 32 MiB, used when the total is unknown.
  EXPECT_EQ(TZVBitmap().FileStorageThreshold, 33554432);
}

// A refused Allocate returns false and reports a size of 0 x 0, whether the sides are too large,
// zero or negative, or the format is missing.
TEST(BitmapStorage, OversizedRequestsFailCleanly) {
  struct Case { Integer w, h; TZVPixelFormat f; };
  for (Case c : {Case{INT_MAX, INT_MAX, zvRGB48}, Case{0, 10, zv8g}, Case{10, -1, zv8g}, Case{10, 10, zvNone}}) {
    TZVBitmap b;
    EXPECT_FALSE(b.Allocate(c.w, c.h, c.f)) << c.w << "x" << c.h;
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(b.Width(), 0);
    EXPECT_EQ(b.Height(), 0);
    EXPECT_EQ(b.PixelFormat(), c.f);  // the requested format is kept
  }
  // Row lengths past 2 GiB are computed in 64 bits.
  EXPECT_EQ(ZVRowLength64(INT_MAX, 48, 32), 12884901884LL);
  // Arguments are width, bits per pixel and alignment in bits. 24 bits at alignment 8 stay 3
  // bytes; 10 bits at alignment 16 round up to 16 bits, 2 bytes.
  EXPECT_EQ(ZVRowLength64(1, 24, 8), 3);
  EXPECT_EQ(ZVRowLength64(10, 1, 16), 2);
}

TEST(BitmapStorage, FileRowsAreWrittenBackByAccessBits) {
  MachineScope m;
  GetGlobalSettings()->MinFileSize = 0;
  TZVBitmap b(4, 3, zv8g);
  ASSERT_EQ(b.Location(), zvFile);
  auto* r0 = static_cast<Byte*>(b.GetScanline(0));
  std::memset(r0, 11, 4);
  auto* r1 = static_cast<Byte*>(b.GetScanline(1));  // releases row 0, written back
  std::memset(r1, 22, 4);
  b.Access = 1;  // read only: the next change is not kept
  auto* again = static_cast<Byte*>(b.GetScanline(0));
  EXPECT_EQ(again[3], 11);
  std::memset(again, 99, 4);
  // Moving to another row lets row 0 go, and the 99s with it, so the next fetch finds the 11 from
  // before.
  b.GetScanline(1);
  EXPECT_EQ(static_cast<Byte*>(b.GetScanline(0))[0], 11);
  b.Access = 3;

  // Locked rows stay valid side by side, unlike rows from GetScanline, where fetching one releases
  // the other. Each lock is paired with an unlock before the values are read back.
  auto* l0 = static_cast<Byte*>(b.LockScanline(0));
  auto* l2 = static_cast<Byte*>(b.LockScanline(2));
  ASSERT_NE(l0, l2);
  std::memset(l0, 5, 4);
  std::memset(l2, 6, 4);
  b.UnlockScanline(7);  // not locked: nothing happens
  b.UnlockScanline(0);
  b.UnlockScanline(2);
  EXPECT_EQ(b.GetPixel8(0, 0), 5);
  EXPECT_EQ(b.GetPixel8(3, 2), 6);
  // Row 1 was changed while writing was allowed but released after Access had dropped to 1; its 22
  // is kept all the same.
  EXPECT_EQ(b.GetPixel8(0, 1), 22);
}

// SetLocation is a request that the threshold can overrule. The small image takes 10 x 32 = 320
// bytes, below 10000; the big one 100 x 300 = 30000, above it.
TEST(BitmapStorage, SetLocationFollowsTheThreshold) {
  MachineScope m;
  GetGlobalSettings()->MinFileSize = 10000;
  TZVBitmap small(10, 10, zv24RGB);
  ASSERT_EQ(small.Location(), zvMemory);
  small.SetLocation(zvFile);
  EXPECT_EQ(small.Location(), zvMemory);  // a few hundred bytes stay in memory

  TZVBitmap big(100, 100, zv24RGB);
  ASSERT_EQ(big.Location(), zvFile);
  WritePattern(big);
  // The bitmap's own threshold has to be raised before the move to memory, and lowered again
  // before the move back to a file.
  big.FileStorageThreshold = 1 << 30;
  big.SetLocation(zvMemory);
  EXPECT_EQ(big.Location(), zvMemory);
  ExpectPattern(big);
  big.FileStorageThreshold = 0;
  big.SetLocation(zvFile);
  EXPECT_EQ(big.Location(), zvFile);
  ExpectPattern(big);
}

// Asking for the size and format already present succeeds without clearing the pixels.
TEST(BitmapStorage, AllocateKeepsContentUnlessForced) {
  TZVBitmap b(3, 3, zv8g);
  b.Fill(77);
  EXPECT_FALSE(b.MustReallocate());
  EXPECT_TRUE(b.Allocate(3, 3, zv8g));
  EXPECT_EQ(b.GetPixel8(2, 2), 77);
  b.SetRowAlignment(32);  // unchanged: still no forced reallocation
  EXPECT_FALSE(b.MustReallocate());
}

TEST(BitmapStorage, SizeSettersKeepContentAndAlphaFollows) {
  TZVBitmap b(4, 100, zv8g);
  for (Integer y = 0; y < 100; ++y) b.SetPixel8(0, y, static_cast<Byte>(y));
  b.SetAlpha(1, 40, 10);
  b.SetHeight(50);
  EXPECT_EQ(b.Height(), 50);
  EXPECT_EQ(b.GetPixel8(0, 49), 49);
  EXPECT_EQ(b.GetAlphaChannel()->Height(), 50);
  EXPECT_EQ(b.GetAlpha(1, 40), 10);
  // Rows grow from 4 to 12 bytes (9 padded to a multiple of 4), so every kept row has to be copied
  // to a new place, in the image and its alpha plane alike.
  b.SetWidth(9);
  EXPECT_EQ(b.Width(), 9);
  EXPECT_EQ(b.RowLen(), 12);
  EXPECT_EQ(b.GetPixel8(0, 30), 30);
  EXPECT_EQ(b.GetAlphaChannel()->Width(), 9);
  EXPECT_EQ(b.GetAlpha(1, 40), 10);

  TZVBitmap none;
  none.SetWidth(5);  // no format: only stored
  EXPECT_EQ(none.Width(), 5);
  none.MakeEmpty();
  EXPECT_TRUE(none.IsEmpty());
}

TEST(BitmapStorage, RowAlignmentRelayoutsMemoryOnly) {
  TZVBitmap b(1, 2, zv24RGB);
  b.SetPixel24(0, 1, MakeRGB(1, 2, 3));
  ASSERT_EQ(b.RowLen(), 4);
  // Alignment is in bits: one 3-byte pixel fills 4 bytes at 32 and 3 at 8. The rows then lie
  // closer together, and the pixel in the second row must move along.
  b.SetRowAlignment(8);
  EXPECT_EQ(b.RowLen(), 3);
  TRGB p;
  b.GetPixel24(0, 1, p);
  EXPECT_EQ(p, MakeRGB(1, 2, 3));

  MachineScope m;
  GetGlobalSettings()->MinFileSize = 0;
  TZVBitmap f(1, 2, zv24RGB);
  ASSERT_EQ(f.Location(), zvFile);
  // With file storage the request leaves the layout and the reported alignment as they were and
  // only marks the bitmap for reallocation.
  f.SetRowAlignment(8);
  EXPECT_EQ(f.RowLen(), 4);
  EXPECT_EQ(f.RowAlignment(), 32);
  EXPECT_TRUE(f.MustReallocate());
}

TEST(BitmapStorage, PushAndPopRestoreImageAndAlpha) {
  TZVBitmap b(5, 4, zv24RGB);
  b.Fill(clRed);
  b.SetAlpha(2, 2, 9);
  b.PushState();
  EXPECT_EQ(b.StateCount(), 1);
  EXPECT_EQ(b.GetAlpha(2, 2), 9);  // the copy is identical
  // Replaces size, format and alpha of the working copy; the pushed state must be untouched by it.
  b.Allocate(2, 2, zv8g);
  b.PopState();
  b.PopState();  // empty stack: nothing
  EXPECT_EQ(b.Width(), 5);
  EXPECT_EQ(b.PixelFormat(), zv24RGB);
  EXPECT_EQ(b.GetPixelAsRGB(4, 3), MakeRGB(255, 0, 0));
  EXPECT_EQ(b.GetAlpha(2, 2), 9);
  // Setting one alpha value created the plane, with all other pixels opaque.
  EXPECT_EQ(b.GetAlpha(0, 0), 255);
}

// Who owns the pixels, and what a copy does.
TEST(BitmapStorage, OwnershipOfCallerMemoryAndCopies) {
  static_assert(!std::is_copy_constructible_v<TZVBitmap> && !std::is_copy_assignable_v<TZVBitmap>);
  std::vector<Byte> buffer(2 * 4, 0);  // 2 x 2 zv8g, rows of 4 bytes
  buffer[0] = 10;                       // first byte of the buffer
  buffer[4] = 20;                       // second row in memory
  {
    TZVBitmap b(3, 3, zv8g);
    b.SetAlpha(0, 0, 1);  // a plane of another size is dropped on attaching
    b.AttachMemory(buffer.data(), 2, 2, zv8g, false, 1);
    EXPECT_TRUE(b.MemoryNotOwned());
    EXPECT_FALSE(b.HasAlphaChannel());
    EXPECT_EQ(b.GetPixel8(0, 0), 10);  // RowOrder 1: row 0 is the first in the buffer
    EXPECT_EQ(b.GetPixel8(0, 1), 20);

    TZVBitmap moved;
    b.MoveDataTo(&moved);  // the storage moves, still the caller's
    EXPECT_TRUE(moved.MemoryNotOwned());
    EXPECT_TRUE(b.IsEmpty());
    moved.SetPixel8(1, 0, 33);
    EXPECT_EQ(buffer[1], 33);

    // The caller's buffer goes on the stack and the copy becomes current, which is why the 44
    // below never reaches the buffer.
    moved.PushState();  // a deep copy into storage the container owns
    EXPECT_FALSE(moved.MemoryNotOwned());
    moved.SetPixel8(1, 0, 44);
    EXPECT_EQ(buffer[1], 33);
    moved.PopState();  // the caller's buffer is the storage again
    EXPECT_TRUE(moved.MemoryNotOwned());
  }
  EXPECT_EQ(buffer[1], 33);  // freeing the containers left the buffer alone

  TZVBitmap bottomUp;
  bottomUp.AttachMemory(buffer.data(), 2, 2, zv8g, true, 0);
  EXPECT_EQ(bottomUp.GetPixel8(0, 1), 10);  // RowOrder 0: bottom-up like a DIB
}

TEST(BitmapStorage, VirtualContainerRowsComeFromTheCallback) {
  TZVBitmap v;
  v.OnGetPixel = [](TObject*, Integer X, Integer Y, void* Pixel) { *static_cast<Byte*>(Pixel) = Byte(X + 10 * Y); };
  EXPECT_TRUE(v.IsVirtual());
  ASSERT_TRUE(v.Allocate(5, 3, zv8g));
  EXPECT_FALSE(v.HasFileStorage());
  auto* row = static_cast<Byte*>(v.GetScanline(2));
  EXPECT_EQ(row[4], 24);
  // 13 = 3 + 10 x 1, so the last two arguments are column and row.
  EXPECT_EQ(*static_cast<Byte*>(v.GetPixelAddress(1, 3, 1)), 13);
  EXPECT_EQ(v.GetPixel8(2, 2), 22);
  TZVBitmap empty;
  EXPECT_EQ(empty.GetScanline(0), nullptr);
}

TEST(BitmapStorage, ChangeNotification) {
  TZVBitmap b;
  int calls = 0;
  b.OnChange = [&](TObject* s) {
    EXPECT_EQ(s, &b);
    ++calls;
  };
  b.Allocate(2, 2, zv8g);
  b.Fill(1);
  // One call for the allocation and one for the fill.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(b.Modified);
  TZVBitmap sized(2, 2, zv8g);
  // Sizing through the constructor does not count as a modification, unlike the Allocate call
  // above.
  EXPECT_FALSE(sized.Modified);
}

}  // namespace

// Sizes from outside data are refused before any pixel is allocated; the bitmap keeps what it had.
TEST(BitmapCheckedAllocation, RefusesSizesOutsideTheLimitsBeforeAllocating) {
  struct {
    Integer w, h;
  } refused[] = {{0, 10}, {10, -1}, {Integer(kZVMaxImageDimension) + 1, 1}, {20000, 20000}, {INT_MAX, INT_MAX}};
  for (const auto& c : refused) {
    TZVBitmap b(4, 3, zv24RGB);
    // Unlike Allocate, which empties the bitmap when it fails, this one throws and leaves the 4 x
    // 3 image in place.
    EXPECT_THROW(b.AllocateChecked(c.w, c.h, zv24RGB), EZVException) << c.w << " x " << c.h;
    EXPECT_EQ(b.GetWidth(), 4) << "nothing was freed or allocated";
    EXPECT_EQ(b.GetHeight(), 3);
  }
  TZVBitmap b;
  // A side of 16384 is still within the limits.
  b.AllocateChecked(16384, 1, zv8g);
  EXPECT_EQ(b.GetWidth(), 16384);
  EXPECT_FALSE(b.IsEmpty());
}

}  // namespace zvt_bitmap_storage_test
