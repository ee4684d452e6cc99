/*
 * Exercises buffered reading and writing over a memory stream, a counted stream provider that
 * answers with status codes, and the copying of 8-bit colour tables. The buffered wrappers share
 * the position of the stream below them, so inner blocks end them before that stream is inspected.
 * The provider turns short writes and exceptions into a status, a byte count and a kept error
 * text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include "Graphics.h"
#include "zvbufstream.h"
#include "zvxBitmaps.h"

namespace zvt_bitmap_bufstream_test {

namespace {

// Byte i holds i modulo 256, so a value tells its offset. The position is left at n, which is why
// the readers' tests set it first.
void FillStream(TMemoryStream& s, Integer n) {
  for (Integer i = 0; i < n; ++i) {
    Byte b = Byte(i);
    s.WriteBuffer(&b, 1);
  }
}

TEST(BufferedRead, RelativeOriginSeeksAndEnd) {
  TMemoryStream src;
  FillStream(src, 300);
  src.SetPosition(100);
  {
    TZVBufferedReadStream r(&src, true, 16);
    EXPECT_EQ(r.Position(), 0);
    EXPECT_EQ(r.Size(), 200);
    Byte b;
    ASSERT_EQ(r.Read(&b, 1), 1);
    EXPECT_EQ(b, 100);
    EXPECT_EQ(r.Seek(0, soBeginning), 0);
    Byte buf[40];
    ASSERT_EQ(r.Read(buf, 40), 40);  // across three buffer fills
    for (int i = 0; i < 40; ++i) EXPECT_EQ(buf[i], Byte(100 + i));
    // Four bytes before the end is source offset 296, so a request for 10 yields offsets 296 to
    // 299; the last value is 299 - 256 = 43.
    r.Seek(-4, soEnd);
    EXPECT_EQ(r.Read(buf, 10), 4);
    EXPECT_TRUE(r.AtEnd());
    EXPECT_EQ(buf[3], Byte(299));
    EXPECT_EQ(r.Read(buf, 1), 0);
  }
  EXPECT_EQ(src.Position(), 300);  // left where the reader stopped

  src.SetPosition(10);
  {
    TZVBufferedReadStream r(&src, false, 8);
    EXPECT_EQ(r.Seek(-5, soBeginning), 0);
    // From the end the sign of the offset does not matter: 5 and -5 both give 300 - 5 = 295.
    EXPECT_EQ(r.Seek(5, soEnd), 295);
    EXPECT_EQ(r.Seek(-5, soEnd), 295);
    EXPECT_EQ(r.Seek(1000, soBeginning), 300);
    EXPECT_TRUE(r.AtEnd());
    r.Seek(3, soBeginning);
    Byte three[3];
    // The reader fetches ahead in blocks of 8, yet the source must end at 3 + 3 = 6, the bytes
    // really consumed.
    r.Read(three, 3);
  }
  EXPECT_EQ(src.Position(), 6);
  TZVBufferedReadStream r(&src, false, 8);
  EXPECT_THROW(r.Write("x", 1), EZVException);
}

TEST(BufferedWrite, FlushesWhenFullAndOnDestruction) {
  TMemoryStream target;
  {
    TZVBufferedWriteStream w(&target, 2);
    // With room for two bytes, "ab" goes out at once and "c" waits for the destructor.
    w.Write("abc", 3);
    EXPECT_EQ(target.Size(), 2);
    Byte b;
    EXPECT_THROW(w.Read(&b, 1), EZVException);
  }
  EXPECT_EQ(target.Size(), 3);
  EXPECT_EQ(std::memcmp(target.Memory(), "abc", 3), 0);
  {
    TZVBufferedWriteStream w(&target, 64);
    w.Write("de", 2);
    EXPECT_EQ(w.Seek(0, soEnd), 5);  // a seek flushes first
  }
}

// A stream that accepts only a few bytes and raises on reads: a failing target.
class StubbornStream : public TMemoryStream {
 public:
  Int64 Write(const void* Buffer, Int64 Count) override {
    return TMemoryStream::Write(Buffer, std::min<Int64>(Count, 2));
  }
  Int64 Read(void*, Int64) override { throw EReadError(SReadError); }
};

TEST(StreamProvider, TransfersAndFailures) {
  TMemoryStream s;
  FillStream(s, 10);
  auto* p = new TZVVCLStreamProvider(&s);
  p->AddRef();
  Int64 v = 0;
  EXPECT_EQ(p->GetSize(v), ZV_S_OK);
  EXPECT_EQ(v, 10);
  // Origin 2 counts from the end: 10 - 3 = 7, leaving three bytes for the read of 8.
  EXPECT_EQ(p->Seek(-3, 2), ZV_S_OK);
  EXPECT_EQ(p->GetPosition(v), ZV_S_OK);
  EXPECT_EQ(v, 7);
  Byte buf[8];
  Int64 done = -1;
  EXPECT_EQ(p->Read(buf, 8, done), ZV_S_OK);  // ends early at the end: not a failure
  EXPECT_EQ(done, 3);
  Integer value = 0, flag = 0;
  // At the end the status is still ZV_S_OK; the value -1 is what marks that no byte came.
  EXPECT_EQ(p->GetByte(value), ZV_S_OK);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(p->IsEndOfStream(flag), ZV_S_OK);
  EXPECT_EQ(flag, -1);
  p->Seek(0, 0);
  p->GetByte(value);
  EXPECT_EQ(value, 0);
  p->IsEndOfStream(flag);
  EXPECT_EQ(flag, 0);
  p->Seek(5, 9);  // unknown origin: nothing
  p->GetPosition(v);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(p->Release(), 0);

  StubbornStream bad;
  auto* q = new TZVVCLStreamProvider(&bad);
  q->AddRef();
  EXPECT_NE(q->Write("abcdef", 6, done), ZV_S_OK);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(q->LastError(), "") << "a refused write raises nothing";
  EXPECT_NE(q->Read(buf, 4, done), ZV_S_OK);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(q->LastError(), SReadError) << "the stream's reason stays with the provider";
  q->GetByte(value);
  EXPECT_EQ(value, -1);
  q->Release();
}

TEST(BitmapColorTable, GreyRampAndPaletteCopy) {
  TBitmap b(2, 2, pf8bit);
  SetTBitmapGrayPalette(&b);
  EXPECT_TRUE(IsTBitmapGrayPalette(&b));
  TRGBQuad q{1, 2, 3, 0};
  // TRGBQuad stores blue, green, red, so {1, 2, 3} comes back as MakeRGB(3, 2, 1). One changed
  // entry ends the grey ramp, while entry 200 keeps its grey.
  b.SetDIBColorTable(5, 1, &q);
  EXPECT_FALSE(IsTBitmapGrayPalette(&b));
  TZVBitmap target(1, 1, zv8p);
  CopyTBitmapPaletteTo(&b, &target);
  TRGB e;
  target.GetPaletteEntry(5, e);
  EXPECT_EQ(e, MakeRGB(3, 2, 1));
  target.GetPaletteEntry(200, e);
  EXPECT_EQ(e, MakeRGB(200, 200, 200));
}

}  // namespace

}  // namespace zvt_bitmap_bufstream_test
