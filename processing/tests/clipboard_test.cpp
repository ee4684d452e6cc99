/*
 * Exercises copy, cut and paste of images and layers through the system clipboard, then two row
 * converters that need no clipboard. Each fixture test starts from an emptied clipboard; blocks
 * are put there by Offer or by the processor itself and read back with Block. A processor works
 * either on a bare bitmap or on an attached view, which supplies the image, the selection mask and
 * the layers. TLayerView keeps its own count of selected layers, and its save and load methods
 * must agree on one stream layout.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "Clipboard.h"
#include "Graphics.h"
#include "proc_test_view.h"
#include "radudizproc.h"
#include "radudizproc_clipboard.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

namespace zvt_clipboard_test {

namespace {
const TRGB kRed = MakeRGB(250, 10, 10), kBlue = MakeRGB(10, 10, 250);

std::unique_ptr<TZVBitmap> Filled(Integer W, Integer H, const TRGB& C) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixel24(x, y, C);
  return b;
}

// Puts blocks on the clipboard in place of what it held.
void Offer(const std::vector<std::pair<UINT, std::vector<Byte>>>& Blocks) {
  // A failed ASSERT in a helper returns from the helper only, so the calling test goes on with
  // whatever the clipboard then holds.
  ASSERT_TRUE(OpenClipboard());
  // Emptying comes first, so that formats from an earlier offer do not stay beside the new ones;
  // an empty list therefore just clears the clipboard.
  EmptyClipboard();
  for (const auto& [f, b] : Blocks) SetClipboardData(f, b);
  CloseClipboard();
}

std::vector<Byte> Raw(TZVBitmap* B) {
  // The buffer gets its full size beforehand, because WriteRawStream receives a bare pointer and
  // no length.
  std::vector<Byte> r(size_t(B->GetRawStreamSize()));
  B->WriteRawStream(r.data(), nullptr, false);
  return r;
}

std::vector<Byte> Block(UINT Format) {
  std::vector<Byte> b;
  // EXPECT is used because ASSERT returns without a value and would not compile in a function that
  // returns a vector.
  EXPECT_TRUE(OpenClipboard());
  GetClipboardData(Format, b);
  CloseClipboard();
  return b;
}

// A view with selected layers that can be removed.
class TLayerView : public TProcTestView {
 public:
  using TProcTestView::TProcTestView;
  Integer SelectedLayerCount() override { return Selection; }
  void RemoveSelectedLayers(bool) override {
    // Drops layers from the end, so Selection must not exceed the layer count: with 3 layers and 2
    // selected, 1 remains. The count is cleared afterwards because those layers are gone.
    Layers.resize(Layers.size() - size_t(Selection));
    Selection = 0;
  }
  // The selected layers are the last ones.
  void SaveSelectedLayersFile(TStream* S) override {
    // A 4-byte count goes first, then one record per selected layer, bottom to top. The appending
    // branch of LoadLayersFile reads exactly this order.
    S->WriteBuffer(&Selection, 4);
    for (Integer i = LayerCount() - Selection; i < LayerCount(); ++i) SaveLayerRecord(i, S, false);
  }
  bool LoadLayersFile(TStream* S, bool Append) override {
    if (!Append) return TProcTestView::LoadLayersFile(S, false);
    Integer n;
    S->ReadBuffer(&n, 4);
    for (Integer i = 0; i < n; ++i) {
      // The empty layer is added before its record is read, so that LayerCount() - 1 is the index
      // of the layer being filled.
      Layers.emplace_back();
      LoadLayerRecord(LayerCount() - 1, S);
    }
    // The topmost layer becomes current; after appending, that is the last one read. A count of
    // zero adds nothing and is reported as false.
    SetCurrent(LayerCount() - 1);
    return n > 0;
  }
  bool CurrentLayerToBitmap(TZVBitmap* Dest) override {
    Dest->Assign(GetImageBitmap());
    return true;
  }
  Integer Selection = 0;
};
}  // namespace

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitImageProcessing();
    // An empty offer clears what the previous test left, so the checks that a format is absent
    // start from a known state.
    Offer({});
  }
};

TEST_F(ClipboardTest, CopyingATooNarrowImagePutsNothing) {
  auto b = Filled(1, 5, kRed);
  auto proc = TRadudizProc::CreateForBitmap(b.get());
  // The image is 1 pixel wide and 5 high, so width alone is the reason for the refusal. Both
  // formats are checked to show that no partial result is left behind.
  EXPECT_FALSE(proc->Copy(1));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_FALSE(IsClipboardFormatAvailable(RawClipboardFormat()));
}

TEST_F(ClipboardTest, SelectionCopyGivesTheBoxWithBackgroundCornersAndTheSelectedPixels) {
  TProcTestView view(20, 20);
  TZVBitmap* img = view.GetImageBitmap();
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 20; ++x) img->SetPixel24(x, y, kRed);
  // A disc of radius 5 around (10, 10).
  for (Integer y = 5; y <= 15; ++y)
    for (Integer x = 5; x <= 15; ++x)
      if ((x - 10) * (x - 10) + (y - 10) * (y - 10) <= 25) view.Mask.SetPixel(x, y, 1);
  view.Selected = true;
  TRadudizProc proc(nullptr);
  proc.SetAttachedRadudiz(&view);
  proc.SetBackground(0xFF0000);  // blue as a colour value
  ASSERT_TRUE(proc.Copy(0));
  // The disc spans 5 to 15 on both axes, so the box is 11 x 11. Its corner (5, 5) has squared
  // distance 25 + 25 = 50, above 25, and so lies outside the mask and takes the background.
  const std::vector<Byte> dib = Block(CF_DIB);
  TZVBitmap fromDib;
  ASSERT_EQ(CopyPackedDIBToBitmap(dib.data(), Int64(dib.size()), &fromDib), 24);
  ASSERT_EQ(fromDib.Width(), 11);
  ASSERT_EQ(fromDib.Height(), 11);
  TRGB c;
  fromDib.GetPixel24(0, 0, c);
  EXPECT_EQ(c, MakeRGB(0, 0, 255));
  fromDib.GetPixel24(5, 5, c);
  EXPECT_EQ(c, kRed);
  const std::vector<Byte> raw = Block(RawClipboardFormat());
  TZVBitmap fromRaw;
  ASSERT_TRUE(fromRaw.ReadRawStream(raw.data(), Int64(raw.size()), nullptr));
  EXPECT_EQ(fromRaw.Width(), 11);
  // Box pixel (5, 0) is image pixel (10, 5), the top of the disc: 0 + 25 = 25 still counts as
  // inside.
  fromRaw.GetPixel24(5, 0, c);
  EXPECT_EQ(c, kRed);
}

TEST_F(ClipboardTest, PasteTakesThePrivateImageBeforeTheDIB) {
  TZVBitmap grey(6, 4, zv8g);
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 6; ++x) grey.SetPixel8(x, y, Byte(x * 40 + y));
  auto other = Filled(3, 3, kBlue);
  // The DIB is listed first, yet the raw block must win, so the order of the offer does not
  // decide. The sizes, 3 x 3 against 6 x 4, tell which was taken.
  Offer({{CF_DIB, _CopyBitmaptoDIBEx(other.get(), 0, 0, 0, 0, 72, 72)}, {RawClipboardFormat(), Raw(&grey)}});
  auto b = Filled(2, 2, kRed);
  auto proc = TRadudizProc::CreateForBitmap(b.get());
  ASSERT_TRUE(proc->Paste(1, false, false, false));
  // The target started as a 2 x 2 24-bit image, so the paste replaces its pixel format as well as
  // its size. The last grey value is 5 * 40 + 3 = 203.
  EXPECT_EQ(b->PixelFormat(), zv8g);
  EXPECT_EQ(b->Width(), 6);
  EXPECT_EQ(b->GetPixel8(5, 3), 203);
  // Only the DIB: it is taken.
  Offer({{CF_DIB, _CopyBitmaptoDIBEx(other.get(), 0, 0, 0, 0, 72, 72)}});
  ASSERT_TRUE(proc->Paste(1, false, false, false));
  EXPECT_EQ(b->Width(), 3);
}

TEST_F(ClipboardTest, MalformedBlocksAreFailedPastesWithoutUndo) {
  TProcTestView view(8, 6);
  TRadudizProc proc(nullptr);
  proc.SetAttachedRadudiz(&view);
  // With automatic undo on, a paste that stored its undo entry before checking the block would
  // show up as a count above 0.
  proc.SetAutoUndo(true);
  auto good = Filled(4, 4, kBlue);
  std::vector<Byte> truncated = Raw(good.get());
  truncated.resize(truncated.size() / 2);
  std::vector<Byte> badDib = _CopyBitmaptoDIBEx(good.get(), 0, 0, 0, 0, 72, 72);
  // The width field at offset 4 is little-endian, so these bytes make it 0x7FFFFFFF.
  badDib[4] = 0xFF, badDib[5] = 0xFF, badDib[6] = 0xFF, badDib[7] = 0x7F;  // width past the block
  const std::vector<std::vector<std::pair<UINT, std::vector<Byte>>>> offers = {
      {{RawClipboardFormat(), truncated}},
      {{RawClipboardFormat(), std::vector<Byte>(std::begin("TZVBITMAPRAW"), std::end("TZVBITMAPRAW"))}},
      {{CF_DIB, badDib}},
      {{CF_DIB, std::vector<Byte>(7, 1)}},
      {},
  };
  for (const auto& offer : offers) {
    Offer(offer);
    EXPECT_FALSE(proc.Paste(1, false, false, false));
    // Mode 2 pastes into the selection, so one is made for it and removed again; the next offer's
    // mode 1 paste then starts without a selection.
    view.SelectRect(1, 1, 4, 4);
    EXPECT_FALSE(proc.Paste(2, false, false, false));
    view.Selected = false;
    EXPECT_EQ(proc.GetUndoCount(), 0);
    EXPECT_EQ(view.GetImageBitmap()->Width(), 8);
  }
}

TEST_F(ClipboardTest, PasteIntoSelectionFitsAndEnlarges) {
  auto small = Filled(50, 25, kBlue);
  for (bool enlarge : {false, true}) {
    Offer({{CF_DIB, _CopyBitmaptoDIBEx(small.get(), 0, 0, 0, 0, 72, 72)}});
    TProcTestView view(120, 120);
    TZVBitmap* img = view.GetImageBitmap();
    for (Integer y = 0; y < 120; ++y)
      for (Integer x = 0; x < 120; ++x) img->SetPixel24(x, y, kRed);
    // The corners are inclusive, so the selection is 100 x 100. The 50 x 25 image keeps its size
    // or, when enlarging, grows by min(100 / 50, 100 / 25) = 2 to 100 x 50, placed at the top-left
    // corner in both cases.
    view.SelectRect(10, 10, 109, 109);
    TRadudizProc proc(nullptr);
    proc.SetAttachedRadudiz(&view);
    ASSERT_TRUE(proc.Paste(2, false, true, enlarge));
    const Integer w = enlarge ? 100 : 50, h = enlarge ? 50 : 25;
    TRGB c;
    img->GetPixel24(10, 10, c);
    EXPECT_EQ(c, kBlue);
    img->GetPixel24(10 + w - 1, 10 + h - 1, c);
    EXPECT_EQ(c, kBlue);
    // The first column right of the pasted image and the first row below it must stay red: the
    // part of the selection that the image does not reach is not filled.
    img->GetPixel24(10 + w, 10, c);
    EXPECT_EQ(c, kRed);
    img->GetPixel24(10, 10 + h, c);
    EXPECT_EQ(c, kRed);
  }
}

TEST_F(ClipboardTest, CutWithoutSelectionOrLayersDoesNothingAndDeletingLayersLeavesTheClipboard) {
  TLayerView view(8, 6);
  view.AddLayer("a", true);
  view.AddLayer("b", true);
  TRadudizProc proc(nullptr);
  proc.SetAttachedRadudiz(&view);
  EXPECT_FALSE(proc.Cut(0, false, false));
  EXPECT_EQ(view.GetImageBitmap()->Width(), 8);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
  auto marker = Filled(3, 3, kBlue);
  Offer({{CF_DIB, _CopyBitmaptoDIBEx(marker.get(), 0, 0, 0, 0, 72, 72)}});
  // The view has 3 layers by now, the initial one and two added, so removing 2 leaves 1. The
  // marker DIB must still be on offer afterwards.
  view.Selection = 2;
  EXPECT_TRUE(proc.Cut(3, false, true));
  EXPECT_EQ(view.LayerCount(), 1);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  // Cutting the selection fills it with the background, after copying it.
  view.SelectRect(2, 2, 3, 3);
  proc.SetBackground(0x00FF00);
  ASSERT_TRUE(proc.Cut(0, false, false));
  TRGB c;
  view.GetImageBitmap()->GetPixel24(2, 2, c);
  EXPECT_EQ(c, MakeRGB(0, 255, 0));
  // A DIB header alone takes 40 bytes, so a larger block carries pixel data too.
  EXPECT_EQ(Block(CF_DIB).size() > 40, true);
}

TEST_F(ClipboardTest, LayersCopiedArePastedAboveTheOthersAndTheLastBecomesCurrent) {
  TLayerView view(8, 6);
  view.AddLayer("a", true);
  view.AddLayer("b", true);
  view.Selection = 2;
  TRadudizProc proc(nullptr);
  proc.SetAttachedRadudiz(&view);
  ASSERT_TRUE(proc.Copy(0));
  EXPECT_TRUE(IsClipboardFormatAvailable(LayerClipboardFormat()));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));  // the flat picture for other programs
  EXPECT_TRUE(proc.CanPaste(3, false));
  // Both a layer block and a DIB are on offer here, and mode 0 takes the layers: 3 existing plus 2
  // pasted make 5, the new ones at indexes 3 and 4.
  ASSERT_TRUE(proc.Paste(0, false, false, false));
  ASSERT_EQ(view.LayerCount(), 5);
  EXPECT_EQ(view.Layers[3].Name, "a");
  EXPECT_EQ(view.Layers[4].Name, "b");
  EXPECT_EQ(view.CurrentLayerIndex(), 4);
  // A layer block that does not hold what it says is a failed paste.
  std::vector<Byte> bad = Block(LayerClipboardFormat());
  // The block was read before Offer empties the clipboard. Cut to a third, it can no longer hold
  // both layers.
  bad.resize(bad.size() / 3);
  Offer({{LayerClipboardFormat(), bad}});
  EXPECT_FALSE(proc.Paste(3, false, false, false));
}

TEST(ClipboardRows, OneBitPlatformBitmapTo24Bit) {
  TBitmap one(9, 2, pf1bit);
  // Nine pixels need two bytes per row. The top bit of each byte is its leftmost pixel, so pixels
  // 0 and 8 are set, which are output bytes 0 and 24.
  static_cast<Byte*>(one.ScanLine(1))[0] = 0x80;
  static_cast<Byte*>(one.ScanLine(1))[1] = 0x80;
  TBitmap out;
  TZVProgressRecord progress;
  Convert1BitVclBitmapTo24Bit(&one, &out, progress);
  ASSERT_EQ(out.PixelFormat(), pf24bit);
  ASSERT_EQ(out.Width(), 9);
  const Byte* r = static_cast<const Byte*>(out.ScanLine(1));
  EXPECT_EQ(r[0], 255);
  EXPECT_EQ(r[3], 0);
  EXPECT_EQ(r[24], 255);
}

TEST(ClipboardRows, ConvertRowToRGB24) {
  TZVBitmap one(10, 1, zv1g);
  // 0x81 sets pixels 0 and 7 and 0x40 sets pixel 9, so output bytes 0, 21 and 27 are 255. The
  // buffer starts as 7s, so the zeros checked between them were really written.
  static_cast<Byte*>(one.GetScanline(0))[0] = 0x81;
  static_cast<Byte*>(one.GetScanline(0))[1] = 0x40;
  std::vector<Byte> buf(30, 7);
  ConvertRowToRGB24(&one, 0, buf.data(), false);
  EXPECT_EQ(buf[0], 255);
  EXPECT_EQ(buf[3], 0);
  EXPECT_EQ(buf[21], 255);
  EXPECT_EQ(buf[24], 0);
  EXPECT_EQ(buf[27], 255);
  TZVBitmap g(2, 1, zv16g);
  const Word v[2] = {0x1234, 1000};
  std::memcpy(g.GetScanline(0), v, 4);
  // With no display range set, the high byte of the 16-bit value is taken: 0x1234 gives 0x12.
  ConvertRowToRGB24(&g, 0, buf.data(), false);
  EXPECT_EQ(buf[0], 0x12);
  g.DisplayRangeMin = 0;
  g.DisplayRangeMax = 2000;
  ConvertRowToRGB24(&g, 0, buf.data(), false);
  EXPECT_EQ(buf[0], 255);  // 4660 limited to 2000
  // 1000 in the range 0 to 2000 is 1000 * 255 / 2000 = 127.5, cut to 127.
  EXPECT_EQ(buf[3], 127);
  TZVBitmap rgb(2, 1, zv24RGB);
  // A 24-bit row is not copied: the result points into the image itself, so callers must read
  // through the returned pointer and not assume their buffer was filled.
  EXPECT_EQ(ConvertRowToRGB24(&rgb, 0, buf.data(), false), rgb.GetScanline(0));
}

}  // namespace zvt_clipboard_test
