/*
 * Checks the raw byte form of a bitmap container, its change notifications, the replaceable load
 * and save hooks, and the drawing surface. Raw data is written to memory or to a stream, compared
 * byte by byte, read back into a container of another shape, and then damaged field by field to
 * see it refused. The hooks are global, so a test that installs one must remove it again.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "Canvas.h"
#include "Classes.h"
#include "Graphics.h"
#include "zvxBitmapHooks.h"
#include "zvxBitmaps.h"
#include "zvbinary.h"

namespace zvt_bitmap_raw_test {

namespace {

// GetRawStreamSize has to match exactly what WriteRawStream puts out, since the buffer is sized
// from it beforehand. The stream argument is null because the bytes go to memory.
std::vector<Byte> RawOf(TZVBitmap& B) {
  std::vector<Byte> out(size_t(B.GetRawStreamSize()));
  B.WriteRawStream(out.data(), nullptr, false);
  return out;
}

// Stores the value in little-endian order, as the raw form does; -1 becomes four bytes of 0xFF.
void PutI32(std::vector<Byte>& D, size_t At, Integer V) { ZVStoreLE32(D.data() + At, uint32_t(V)); }

TEST(RawStream, OneRedPixelHasOneExactByteSequence) {
  TZVBitmap b(1, 1, zv24RGB);
  // TRGB lists blue, green, red, so this is pure red and its 255 comes third in the row below.
  b.SetPixel24(0, 0, TRGB{0, 0, 255});
  const std::vector<Byte> expected = {
      'T', 'Z', 'V', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W',  // magic
      0, 0, 0, 0,                                                  // version
      0, 0, 0, 0,                                                  // palette length
      1, 0, 0, 0, 1, 0, 0, 0,                                      // width, height
      5, 0,                                                        // zv24RGB, Full
      0, 1, 0, 0,                                                  // palette used 256
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // display range
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,              // channel offsets
      0,                                                           // any offset
      0, 0, 0, 0,                                                  // contrast
      32, 0, 0, 0,                                                 // row alignment
      0, 0, 255, 0,                                                // the row, padding zero
      0};                                                          // no alpha plane
  // The header takes 75 bytes, the padded row 4 and the alpha flag 1.
  EXPECT_EQ(b.GetRawStreamSize(), 80);
  const std::vector<Byte> got = RawOf(b);
  ASSERT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], expected[i]) << "byte " << i;

  b.GetAlphaChannel()->SetPixel8(0, 0, 7);
  std::vector<Byte> withAlpha = RawOf(b);
  // The plane adds its own row of 4 bytes and its Full byte: 80 + 4 + 1 = 85.
  ASSERT_EQ(withAlpha.size(), 85u);
  EXPECT_EQ(withAlpha[79], 1);  // alpha flag
  EXPECT_EQ(withAlpha[80], 7);  // the plane's row (its padding is the plane's own)
  EXPECT_EQ(withAlpha[84], 0);  // the plane's Full

  // The stream form is the same bytes, also when it grows the stream ahead.
  TMemoryStream ms;
  b.WriteRawStream(nullptr, &ms, true);
  ASSERT_EQ(ms.Size(), 85);
  EXPECT_EQ(std::memcmp(ms.Memory(), withAlpha.data(), 85), 0);
}

TEST(RawStream, ReadsBackEverythingItWrote) {
  TZVBitmap src(3, 2, zv8p);
  // With alignment 8 a row of three pixels has no padding, unlike the alpha plane, whose rows are
  // still padded to 4 bytes.
  src.SetRowAlignment(8);
  for (Integer i = 0; i < 256; ++i) src.SetPaletteEntry(i, TRGB{Byte(i), Byte(255 - i), 9});
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x) src.SetPixel8(x, y, Byte(10 * y + x));
  src.GetAlphaChannel()->SetPixel8(2, 1, 100);
  src.DisplayRangeMin = 1.5;
  src.DisplayRangeMax = 200.25;
  src.SetChannelOffset(1, -7);
  src.Contrast = -4;
  src.SetPaletteUsed(17);
  const std::vector<Byte> raw = RawOf(src);
  // 75 header bytes and the alpha flag, 256 x 3 palette bytes, the pixel rows, the plane's rows
  // and its Full byte: 859 in all.
  EXPECT_EQ(raw.size(), 76u + 768 + 3 * 2 + 4 * 2 + 1);

  for (bool fromStream : {false, true}) {
    TZVBitmap dst(5, 5, zv24RGB);
    TMemoryStream ms;
    ms.WriteBuffer(raw.data(), Int64(raw.size()));
    // Writing left the position at the end, and reading starts from the current position.
    ms.SetPosition(0);
    ASSERT_TRUE(fromStream ? dst.ReadRawStream(nullptr, 0, &ms) : dst.ReadRawStream(raw.data(), Int64(raw.size()), nullptr));
    EXPECT_FALSE(dst.Modified);
    EXPECT_EQ(dst.PixelFormat(), zv8p);
    EXPECT_EQ(dst.RowAlignment(), 8);
    EXPECT_EQ(dst.GetPaletteUsed(), 17);
    EXPECT_EQ(dst.DisplayRangeMax, 200.25);
    EXPECT_EQ(dst.GetChannelOffset(1), -7);
    EXPECT_TRUE(dst.AnyChannelOffset);
    EXPECT_EQ(dst.Contrast, -4);
    // Writing the copy again must give identical bytes, which also covers what is not checked
    // singly, such as the palette, DisplayRangeMin and the alpha values.
    EXPECT_EQ(RawOf(dst), raw);
  }

  // A stream without alpha plane removes the target's.
  TZVBitmap plain(1, 1, zv24RGB);
  const std::vector<Byte> plainRaw = RawOf(plain);
  TZVBitmap target(2, 2, zv24RGB);
  target.GetAlphaChannel();
  ASSERT_TRUE(target.ReadRawStream(plainRaw.data(), Int64(plainRaw.size()), nullptr));
  EXPECT_FALSE(target.HasAlphaChannel());
}

TEST(RawStream, RefusesOtherMagicAndBadFieldsWithoutChangingTheTarget) {
  TZVBitmap one(1, 1, zv24RGB);
  const std::vector<Byte> good = RawOf(one);
  // One damaged field per case. Byte1 marks fields of a single byte, where a four-byte store would
  // spoil the neighbours too.
  struct Case {
    const char* Name;
    size_t At;
    Integer Value;
    bool Byte1;
  };
  // Offsets of a stream without palette.
  const Case cases[] = {
      {.Name = "palette count", .At = 16, .Value = 300, .Byte1 = false},
      {.Name = "negative width", .At = 20, .Value = -1, .Byte1 = false},
      {.Name = "huge height", .At = 24, .Value = 1 << 30, .Byte1 = false},
      {.Name = "rows past the end", .At = 24, .Value = 1000, .Byte1 = false},
      {.Name = "pixel format", .At = 28, .Value = 11, .Byte1 = true},
      {.Name = "palette used", .At = 30, .Value = -5, .Byte1 = false},
      {.Name = "alignment", .At = 71, .Value = 12, .Byte1 = false},
      {.Name = "zero alignment", .At = 71, .Value = 0, .Byte1 = false},
      {.Name = "alpha flag", .At = 79, .Value = 2, .Byte1 = true},
      {.Name = "alpha plane missing", .At = 79, .Value = 1, .Byte1 = true},
  };
  // The target differs in size and format from the data, so a partial load would show. The alpha
  // flag is the last byte, after the rows, so even an error found there must leave the target as
  // it was. The huge height needs 64-bit sizes: 2^30 rows of 4 bytes wrap to 0 in 32 bits.
  for (const Case& c : cases) {
    std::vector<Byte> bad = good;
    if (c.Byte1) bad[c.At] = Byte(c.Value);
    else PutI32(bad, c.At, c.Value);
    TZVBitmap target(2, 3, zv8g);
    EXPECT_THROW(target.ReadRawStream(bad.data(), Int64(bad.size()), nullptr), EZVException) << c.Name;
    EXPECT_EQ(target.Width(), 2) << c.Name;
    EXPECT_EQ(target.PixelFormat(), zv8g) << c.Name;
  }
  // Truncated anywhere: an error, never a read past the end.
  for (size_t len = 13; len < good.size(); len += 7) {
    // Lengths run 13, 20 and so on to 76. Each keeps the 12 magic bytes, so the data is recognised
    // and the shortage is an error, not a plain false.
    TZVBitmap target;
    EXPECT_THROW(target.ReadRawStream(good.data(), Int64(len), nullptr), EZVException) << len;
  }

  std::vector<Byte> other = good;
  other[0] = 'X';
  TZVBitmap target(2, 3, zv8g);
  target.Modified = true;
  // Foreign data is not an error: the answer is false and even Modified stays as it was.
  EXPECT_FALSE(target.ReadRawStream(other.data(), Int64(other.size()), nullptr));
  EXPECT_TRUE(target.Modified);
  std::vector<Byte> negative = good;
  // Offset 12 is the version. A negative one is also answered with false, but by then the magic
  // has matched and Modified has been cleared.
  PutI32(negative, 12, -1);
  EXPECT_FALSE(target.ReadRawStream(negative.data(), Int64(negative.size()), nullptr));
  EXPECT_FALSE(target.Modified);
  EXPECT_EQ(target.Width(), 2);
}

// Collects the calls in one string, so a single comparison checks their order as well as their
// arguments.
class TRecordingView : public IZVAttachedView {
 public:
  void SetPendingUpdateKind(Integer Kind) override { Log += "kind" + std::to_string(Kind) + " "; }
  void Update() override { Log += "update "; }
  void ImageChange(Integer Kind) override { Log += "change" + std::to_string(Kind); }
  std::string Log;
};

TEST(BitmapNotification, ModifiedViewAndFileTransferWithoutComponent) {
  TZVBitmap b(2, 2, zv24RGB);
  int calls = 0;
  b.OnChange = [&](TObject*) { ++calls; };
  // Clearing the flag is silent; OnChange runs when it is set.
  b.SetModified(false);
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(b.Modified);
  b.SetModified(true);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(b.Modified);

  TRecordingView view;
  b.AttachedView = &view;
  b.NotifyAttachedView();
  EXPECT_EQ(view.Log, "kind6 update change2");

  // Without an installed input/output component a transfer is refused clearly; an empty
  // container has become 24-bit first.
  ASSERT_EQ(GetBitmapIOHooks().LoadFromStream, nullptr);
  TZVBitmap empty;
  TMemoryStream ms;
  EXPECT_THROW(empty.LoadFromStream(&ms, 0, nullptr), EZVException);
  EXPECT_EQ(empty.PixelFormat(), zv24RGB);
  EXPECT_THROW(b.SaveToStream(&ms, 5, nullptr), EZVException);

  // Once a component is installed, loading goes through it and then tells the view.
  TZVBitmapIOHooks& io = GetBitmapIOHooks();
  // Uses the file type as the width, so a width of 3 afterwards proves that the argument reached
  // the hook.
  io.LoadFromStream = [](TZVBitmap* B, TStream*, Integer FileType, TIOParams*) {
    B->Allocate(FileType, 1, B->PixelFormat());
    return true;
  };
  view.Log.clear();
  EXPECT_TRUE(b.LoadFromStream(&ms, 3, nullptr));
  EXPECT_EQ(b.Width(), 3);
  EXPECT_EQ(view.Log, "kind6 update change2");
  // Without this the check for a null hook above would fail if the tests ran again in the same
  // process.
  io.LoadFromStream = nullptr;
}

TEST(BitmapSurfaces, DrawingCanvasIsKeptAndRectanglesFollowTheirColours) {
  TZVBitmap b(6, 6, zv24RGB);
  b.Fill(0xFFFFFF);
  TZVCanvas* c = b.GetGdiPlusCanvas();
  ASSERT_NE(c, nullptr);
  // Asking for the canvas moves the pixels into a platform bitmap; the white fill from before has
  // to survive that.
  EXPECT_EQ(b.Location(), zvTBitmap);
  EXPECT_EQ(b.GetGdiPlusCanvas(), c);

  // 0x1FFFFFFF stands for no colour. Given for both outline and fill, the call must leave all
  // pixels white.
  b.DrawRectangle(1, 1, 5, 5, 0x1FFFFFFF, 1, 255, 0x1FFFFFFF, 255);
  for (Integer y = 0; y < 6; ++y)
    for (Integer x = 0; x < 6; ++x) EXPECT_EQ(b.GetPixelAsRGB(x, y), (TRGB{255, 255, 255})) << x << "," << y;
  b.DrawRectangle(1, 1, 5, 5, 0x1FFFFFFF, 1, 255, 0x0000FF, 255);  // red fill, no outline
  EXPECT_EQ(b.GetPixelAsRGB(3, 3), (TRGB{0, 0, 255}));
  EXPECT_EQ(b.GetPixelAsRGB(0, 0), (TRGB{255, 255, 255}));
}

}  // namespace

}  // namespace zvt_bitmap_raw_test
