// The same operations give the same pixels in every storage kind.
#include <gtest/gtest.h>

#include <functional>
#include <vector>
#include "Graphics.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace zvt_bitmap_kinds_test {

namespace {

enum class Kind { Block, Segments, File, CallerMemory, PlatformBitmap };
const char* Name(Kind k) {
  switch (k) {
    case Kind::Block: return "block";
    case Kind::Segments: return "segments";
    case Kind::File: return "file";
    case Kind::CallerMemory: return "caller memory";
    default: return "platform bitmap";
  }
}

// Creates a W x H zv24RGB container in the storage kind; Buffer holds caller memory.
std::unique_ptr<TZVBitmap> Make(Kind K, Integer W, Integer H, std::vector<Byte>& Buffer) {
  // Both limits are global and steer which storage Allocate picks. They are put back before
  // returning, so later resizes and alpha planes are allocated under the normal limits.
  auto* s = GetGlobalSettings();
  const Int64 savedMin = s->MinFileSize;
  const Int64 savedLargest = ZVLargestMemoryBlock;
  if (K == Kind::File) s->MinFileSize = 0;
  // A 9 x 6 image has rows of 27 bytes padded to 28, 168 in all, which cannot fit in one block of
  // 64.
  if (K == Kind::Segments) ZVLargestMemoryBlock = 64;
  auto b = std::make_unique<TZVBitmap>();
  switch (K) {
    case Kind::CallerMemory:
      // The container works directly in this vector, so the vector must outlive it and keep its
      // size. The tests declare the buffer before the container, which destroys them in the right
      // order.
      Buffer.assign(static_cast<size_t>(ZVRowLength64(W, 24, 32) * H), 0);
      b->AttachMemory(Buffer.data(), W, H, zv24RGB, true, 1);
      break;
    case Kind::PlatformBitmap:
      // The canvas is requested while the container is still empty, so that the allocation after
      // it lands in a platform bitmap.
      b->GetCanvas();
      b->Allocate(W, H, zv24RGB);
      break;
    default: b->Allocate(W, H, zv24RGB); break;
  }
  s->MinFileSize = savedMin;
  ZVLargestMemoryBlock = savedLargest;
  return b;
}

// Read through a const container, as writers read.
std::vector<TRGB> Pixels(const TZVBitmap& B) {
  // Row by row, so pixel (x, y) sits at y * Width + x; the comparison below recovers the column
  // from that index.
  std::vector<TRGB> out;
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x) out.push_back(B.GetPixelAsRGB(x, y));
  return out;
}

std::vector<Byte> Alphas(const TZVBitmap& B) {
  std::vector<Byte> out;
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x) out.push_back(B.GetAlpha(x, y));
  return out;
}

TEST(BitmapKinds, SameResultsInEveryStorage) {
  // Block has to stay first: its results become the reference for the other kinds.
  const Kind kinds[] = {Kind::Block, Kind::Segments, Kind::File, Kind::CallerMemory, Kind::PlatformBitmap};
  struct Step { const char* name; std::function<void(TZVBitmap&)> run; bool resizes; };
  // The steps build on each other, each one working on the pixels and alpha the previous one left.
  // The resizing steps stand last because caller memory leaves the loop at the first of them.
  const Step steps[] = {
      {"fill", [](TZVBitmap& b) { b.Fill(clYellow); }, false},
      {"fill rect", [](TZVBitmap& b) { b.FillRect(2, 1, 6, 4, clRed); }, false},
      {"pixels", [](TZVBitmap& b) {
         // Row i % 6 wraps after six pixels, so the seventh goes to (6, 0) and all nine columns
         // are touched inside the 9 x 6 image.
         for (Integer i = 0; i < 9; ++i) b.SetPixel24(i, i % 6, MakeRGB(Byte(i * 20), 7, Byte(255 - i)));
       }, false},
      {"alpha", [](TZVBitmap& b) {
         b.SetAlpha(3, 3, 0);
         b.SetAlpha(4, 3, 128);
       }, false},
      {"flatten", [](TZVBitmap& b) { b.FlattenAlpha(clNavy); }, false},
      {"feather", [](TZVBitmap& b) { b.FeatherAlphaEdges(2); }, false},
      {"wider", [](TZVBitmap& b) { b.SetWidth(12); }, true},
      {"shorter", [](TZVBitmap& b) { b.SetHeight(4); }, true},
  };
  std::vector<std::vector<TRGB>> reference;
  std::vector<std::vector<Byte>> referenceAlpha;
  for (Kind k : kinds) {
    std::vector<Byte> buffer;
    auto b = Make(k, 9, 6, buffer);
    ASSERT_FALSE(b->IsEmpty()) << Name(k);
    size_t i = 0;
    for (const Step& s : steps) {
      if (s.resizes && k == Kind::CallerMemory) break;  // a caller's buffer does not grow
      s.run(*b);
      auto px = Pixels(*b);
      auto al = Alphas(*b);
      if (k == Kind::Block) {
        reference.push_back(px);
        referenceAlpha.push_back(al);
      } else {
        // Guards the indexing of the reference by step number i, which counts in the same order
        // for each kind.
        ASSERT_LT(i, reference.size());
        EXPECT_EQ(px.size(), reference[i].size()) << Name(k) << " after " << s.name;
        for (size_t j = 0; j < px.size() && j < reference[i].size(); ++j) {
          // After widening to 12, index 21 is column 9 of row 1 and is skipped, while index 24 is
          // column 0 of row 2 and is compared.
          if (Integer(j % size_t(b->Width())) >= 9) continue;  // new columns are undefined
          ASSERT_EQ(px[j], reference[i][j]) << Name(k) << " after " << s.name << " pixel " << j;
        }
        // After a resize the alpha values are left out of the comparison; the plane's size is
        // still checked below.
        if (std::string(s.name) != "wider" && std::string(s.name) != "shorter") {
          EXPECT_EQ(al, referenceAlpha[i]) << Name(k) << " after " << s.name;
        }
      }
      // GetAlphaChannel on a non-const container creates a missing plane, so from the first step
      // on there is one, and the later resizes have to carry it along.
      EXPECT_EQ(b->GetAlphaChannel()->Width(), b->Width()) << Name(k) << " after " << s.name;
      EXPECT_EQ(b->GetAlphaChannel()->Height(), b->Height()) << Name(k) << " after " << s.name;
      ++i;
    }
  }
}

TEST(BitmapKinds, ConstReadersSeeRowsAndCreateNothing) {
  for (Kind k : {Kind::Block, Kind::Segments, Kind::File, Kind::CallerMemory, Kind::PlatformBitmap}) {
    std::vector<Byte> buffer;
    auto b = Make(k, 5, 4, buffer);
    for (Integer y = 0; y < 4; ++y)
      for (Integer x = 0; x < 5; ++x) b->SetPixel24(x, y, MakeRGB(Byte(x), Byte(y), Byte(x * y)));
    const TZVBitmap& c = *b;
    {
      // The row pointers are fetched and used while the scope is alive; the single pixel reads
      // further down work without one.
      TZVReadScope scope(c);
      for (Integer y = 0; y < 4; ++y) {
        const auto* row = static_cast<const TRGB*>(c.constScanLine(y));
        ASSERT_NE(row, nullptr) << Name(k);
        EXPECT_EQ(row[4], MakeRGB(4, Byte(y), Byte(4 * y))) << Name(k) << " row " << y;
      }
    }
    EXPECT_EQ(c.GetPixelAsRGB(3, 2), MakeRGB(3, 2, 6)) << Name(k);
    // Without a plane a const read reports 255, fully opaque, where the non-const GetAlpha would
    // create the plane.
    EXPECT_EQ(c.GetAlpha(1, 1), 255) << Name(k);
    EXPECT_FALSE(c.HasAlphaChannel()) << Name(k);  // a reader makes no plane
    EXPECT_EQ(c.GetAlphaChannelOrNil(), nullptr) << Name(k);
  }
}

TEST(BitmapKinds, ConstGettersFollowAPlatformBitmapChangedDirectly) {
  TZVBitmap b(4, 4, zv24RGB);
  TBitmap* vcl = b.GetTBitmap();
  ASSERT_NE(vcl, nullptr);
  // Size and format change behind the container's back. The const getters must therefore ask the
  // platform bitmap again instead of answering with the 4 x 4, 24-bit values from construction.
  vcl->SetSize(7, 2);
  vcl->SetPixelFormat(pf8bit);
  const TZVBitmap& c = b;
  EXPECT_EQ(c.Width(), 7);
  EXPECT_EQ(c.Height(), 2);
  EXPECT_EQ(c.RowLen(), vcl->RowBytes());
  EXPECT_EQ(c.constScanLine(1), vcl->ScanLine(1));
}

}  // namespace

}  // namespace zvt_bitmap_kinds_test
