/*
 * Tests bounded binary reading from memory and from streams, together with the size checks that
 * come before large allocations. Readers and their children share one source, and with it one
 * position and one failure flag, so a read through a child moves the parent and a failure in
 * either stops both. Much of the data is a run of consecutive values, which lets an expected byte
 * be worked out from its position. The stream tests also check where the stream stands afterwards,
 * since its owner reads on from there.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>
#include <limits>
#include "Classes.h"
#include "SysUtils.h"
#include "zvbinary.h"
#include "zvreaderstream.h"
#include "largest_allocation.h"

namespace {
// All bytes differ, so a wrong order shows, and the top bit of the last one would expose a sign
// extension.
constexpr std::array<Byte, 8> kBytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
// The loads are usable at compile time.
static_assert(ZVLoadLE16(kBytes.data()) == 0x0201);
static_assert(ZVLoadBE32(kBytes.data()) == 0x01020304);
}  // namespace

TEST(ZVBinary, LoadsAndStoresInBothOrders) {
  const Byte* p = kBytes.data();
  struct {
    const char* name;
    uint64_t got, want;
  } cases[] = {
      {"LE16", ZVLoadLE16(p), 0x0201},
      {"LE32", ZVLoadLE32(p), 0x04030201},
      {"LE64", ZVLoadLE64(p), 0x8807060504030201ull},
      {"BE16", ZVLoadBE16(p), 0x0102},
      {"BE32", ZVLoadBE32(p), 0x01020304},
      {"BE64", ZVLoadBE64(p), 0x0102030405060788ull},
      {"16 big", ZVLoad16(p, true), 0x0102},
      {"32 little", ZVLoad32(p, false), 0x04030201},
      {"64 big", ZVLoad64(p, true), 0x0102030405060788ull},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;

  for (bool big : {false, true}) {
    Byte b[8] = {};
    ZVStore16(b, 0xA1B2, big);
    EXPECT_EQ(ZVLoad16(b, big), 0xA1B2);
    ZVStore32(b, 0xA1B2C3D4u, big);
    EXPECT_EQ(ZVLoad32(b, big), 0xA1B2C3D4u);
    ZVStore64(b, 0x0102A1B2C3D4E5F6ull, big);
    EXPECT_EQ(ZVLoad64(b, big), 0x0102A1B2C3D4E5F6ull);
    // A round trip would also pass if load and store shared the same mistake; the first byte pins
    // the real layout.
    EXPECT_EQ(b[0], big ? 0x01 : 0xF6) << big;
  }
}

TEST(ZVBinary, ReaderGivesTypedValuesAndFailsStickyPastItsEnd) {
  TZVBinaryReader r(kBytes.data(), kBytes.size());
  EXPECT_EQ(r.U16LE(), 0x0201);
  EXPECT_EQ(r.U16BE(), 0x0304);
  EXPECT_EQ(r.Remaining(), 4);
  EXPECT_EQ(r.U8(), 0x05);
  // Take fills the output with zeros on failure, so the caller gets 0 and not the three bytes that
  // were there.
  EXPECT_EQ(r.I32LE(), 0);  // three bytes left: fails and gives zero
  EXPECT_FALSE(r.Ok());
  // Three bytes are unread, but a failed reader reports none, which ends loops that run on
  // Remaining().
  EXPECT_EQ(r.Remaining(), 0);
  EXPECT_EQ(r.U8(), 0);  // sticky: nothing more is read
  EXPECT_FALSE(r.Ok());
}

TEST(ZVBinary, RequireRaisesNamingTheFieldThatRanShort) {
  TZVBinaryReader r(kBytes.data(), kBytes.size());
  r.U32LE();
  EXPECT_NO_THROW(r.Require("the header"));
  // Needs eight bytes and fails without raising; the failure stays recorded until Require turns it
  // into an exception.
  r.U64LE();  // four bytes left
  try {
    r.Require("the palette");
    ADD_FAILURE() << "no exception";
  } catch (const EReadError& e) {
    EXPECT_STREQ(e.what(), "the data ends inside the palette");
  }
  // A format with its own class raises that, with the same text.
  EXPECT_THROW(r.Require<EConvertError>("the palette"), EConvertError);
}

TEST(ZVBinary, HostileCountsAllocateNothingAndFail) {
  TZVBinaryReader r(kBytes.data(), kBytes.size());
  // The count is compared with the eight bytes remaining before the vector is sized.
  EXPECT_TRUE(r.TakeBytes(std::numeric_limits<Int64>::max()).empty());
  EXPECT_FALSE(r.Ok());
  TZVBinaryReader s(kBytes.data(), kBytes.size());
  EXPECT_FALSE(s.Skip(-1));
  EXPECT_FALSE(s.Ok());
  TZVBinaryReader t(kBytes.data(), kBytes.size());
  // A child that does not fit comes back as an empty range on the same source, already failed.
  EXPECT_FALSE(t.Child(9).Ok());
  EXPECT_FALSE(t.Ok());
}

// A chunk's reader stops at its own length even when its parent has more, and the parent goes on
// behind the chunk however much of it was read.
TEST(ZVBinary, ChildStopsAtItsLengthAndParentGoesOnBehindIt) {
  for (bool overStream : {false, true}) {
    TMemoryStream m;
    m.WriteBuffer(kBytes.data(), Int64(kBytes.size()));
    // The position is set before the reader is built, because the stream source takes its start
    // from it once. The requested buffer of 4 is raised to the minimum of 16.
    auto reader = [&] {
      m.SetPosition(0);
      return overStream ? TZVBinaryReader(&m, 4) : TZVBinaryReader(kBytes.data(), kBytes.size());
    };
    TZVBinaryReader r = reader();
    EXPECT_EQ(r.U8(), 0x01);
    TZVBinaryReader chunk = r.Child(3);
    EXPECT_EQ(chunk.Remaining(), 3);
    EXPECT_EQ(chunk.U16LE(), 0x0302);
    // The chunk covers positions 1 to 4 and two bytes are taken, so inner holds the single byte at
    // 3.
    TZVBinaryReader inner = chunk.Child(1);
    EXPECT_FALSE(inner.Child(2).Ok()) << "a grandchild cannot pass its parent's end";
    EXPECT_FALSE(r.Ok()) << "the failure is shared by the whole reader";

    TZVBinaryReader r2 = reader();
    EXPECT_EQ(r2.U8(), 0x01);
    TZVBinaryReader c2 = r2.Child(3);
    EXPECT_EQ(c2.U8(), 0x02);
    // Two bytes are left in the chunk while the parent has six, so it is the child's own end that
    // refuses the read.
    EXPECT_EQ(c2.U32LE(), 0u) << "four bytes do not fit in what is left of the chunk";
    EXPECT_FALSE(r2.Ok());
  }
}

TEST(ZVBinary, EndChildSkipsTheRestOfAChunk) {
  TMemoryStream m;
  m.WriteBuffer(kBytes.data(), Int64(kBytes.size()));
  m.SetPosition(2);
  TZVBinaryReader r(&m, 4);  // positions count from where the stream stood
  EXPECT_EQ(r.Remaining(), 6);
  TZVBinaryReader chunk = r.Child(4);
  EXPECT_EQ(chunk.U8(), 0x03);
  // One of the chunk's four bytes was read; EndChild seeks to its end at 4, which is byte 6 of the
  // stream.
  ASSERT_TRUE(r.EndChild(chunk));
  EXPECT_EQ(r.Position(), 4);
  EXPECT_EQ(r.U16BE(), 0x0788);
  EXPECT_TRUE(r.Ok());
  r.Finish();
  // The reader's position 6 plus the stream's start at 2.
  EXPECT_EQ(m.Position(), 8) << "the stream is handed back behind the last byte taken";
  EXPECT_FALSE(r.SeekTo(-1));
}

// The reads that may simply end (a text token, a truncated row): they stop at the reader's end,
// a child's included, and never fail it; over a stream they cross the buffer's refills.
TEST(ZVBinary, ShortReadsStopAtTheEndWithoutFailing) {
  std::array<Byte, 40> data{};
  for (size_t i = 0; i < data.size(); ++i) data[i] = Byte(i + 1);
  for (bool overStream : {false, true}) {
    SCOPED_TRACE(overStream ? "stream" : "span");
    TMemoryStream m;
    m.WriteBuffer(data.data(), Int64(data.size()));
    auto reader = [&] {
      // Skips the values 1 to 3, so position p holds p + 4 and 37 bytes remain.
      m.SetPosition(3);
      return overStream ? TZVBinaryReader(&m, 16) : TZVBinaryReader(data.data() + 3, data.size() - 3);
    };
    TZVBinaryReader r = reader();
    Byte b = 0;
    Int64 sum = 0, count = 0;
    while (r.Next(b)) sum += b, ++count;
    EXPECT_EQ(count, 37);
    // The sum of 1 to 40 without 1 + 2 + 3, which is 814.
    EXPECT_EQ(sum, 40 * 41 / 2 - 6);
    EXPECT_TRUE(r.Ok()) << "the end is no failure";
    EXPECT_EQ(r.TakeUpTo(&b, 1), 0);

    TZVBinaryReader t = reader();
    Byte out[40] = {};
    EXPECT_EQ(t.TakeUpTo(out, 20), 20);
    EXPECT_EQ(out[19], 23);
    // Goes from 20 back to 2. In the stream case the 16-byte window holds positions 16 to 32 by
    // now, so the source drops it and refills from the stream; the span only moves its pointer.
    ASSERT_TRUE(t.SeekTo(t.Position() - 18)) << "back into bytes already at hand";
    EXPECT_EQ(t.U8(), 6);
    // A null buffer discards the bytes but moves on, here from 3 to 13, which leaves 37 - 13 = 24.
    EXPECT_EQ(t.TakeUpTo(nullptr, 10), 10);
    EXPECT_EQ(t.TakeUpTo(out, 40), 24) << "fewer at the end";
    EXPECT_EQ(out[23], 40);
    EXPECT_TRUE(t.Ok());

    TZVBinaryReader p = reader();
    TZVBinaryReader chunk = p.Child(5);
    EXPECT_EQ(chunk.TakeUpTo(out, 3), 3);
    EXPECT_TRUE(chunk.Next(b) && b == 7);
    EXPECT_TRUE(chunk.Next(b) && b == 8);
    EXPECT_FALSE(chunk.Next(b)) << "a child's bytes end at its length";
    EXPECT_EQ(chunk.TakeUpTo(out, 4), 0);
    EXPECT_TRUE(p.Next(b) && b == 9) << "the parent goes on behind the child";
    if (overStream) {
      p.Finish();
      // Six bytes were taken from a start at 3. The buffer had read further ahead, and Finish
      // seeks back over that.
      EXPECT_EQ(m.Position(), 9) << "the stream is handed back behind the last byte taken";
    }
    p.Fail();
    EXPECT_FALSE(p.Next(b)) << "a failed reader gives nothing more";
    EXPECT_EQ(p.TakeUpTo(out, 4), 0);
  }
}

namespace {
// A stream that reads only forward and knows no size, as a decompression stream.
class TForwardOnly final : public TStream {
 public:
  explicit TForwardOnly(std::vector<Byte> Data) : FData(std::move(Data)) {}
  Int64 Read(void* Buffer, Int64 Count) override {
    // At the end this gives 0, which the sources take as the end of the data.
    const Int64 n = std::min<Int64>(Count, Int64(FData.size()) - FAt);
    std::memcpy(Buffer, FData.data() + FAt, size_t(n));
    FAt += n;
    return n;
  }
  Int64 Write(const void*, Int64) override { throw EWriteError("read-only"); }
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override {
    // Telling the position is allowed; a real move raises, which InPlace catches and answers by
    // treating the end as unknown.
    if (Origin == soCurrent && Offset == 0) return FAt;
    throw EReadError("forward only");
  }

 private:
  std::vector<Byte> FData;
  Int64 FAt = 0;
};
}  // namespace

TEST(ZVBinary, AForwardStreamIsReadUntilItsDataEnds) {
  std::vector<Byte> data(50);
  for (size_t i = 0; i < data.size(); ++i) data[i] = Byte(i);
  TForwardOnly f(data);
  TZVBinaryReader r = TZVBinaryReader::OverForwardStream(&f, 16);
  EXPECT_FALSE(r.EndKnown());
  EXPECT_EQ(r.U32LE(), 0x03020100u);
  // Moves from 4 to 14, so the next four bytes lie on both sides of the refill at 16.
  ASSERT_TRUE(r.Skip(10));
  EXPECT_EQ(r.U32BE(), 0x0E0F1011u) << "a value across the buffer's edge";
  // Position 16 is the first byte of the current window and so the furthest back this source can
  // go.
  ASSERT_TRUE(r.SeekTo(r.Position() - 2)) << "back into bytes at hand";
  EXPECT_EQ(r.U8(), 0x10);
  EXPECT_EQ(r.TakeBytes(20).size(), 20u);
  EXPECT_TRUE(r.Ok());
  // A count far beyond the data fails at its end without sizing storage for the count.
  EXPECT_TRUE(r.TakeBytes(Int64(1) << 40).empty());
  // TakeBytes grows its result in pieces of 64 KiB when the end is unknown, so the first piece
  // already meets the end of the data.
  EXPECT_FALSE(r.Ok());

  TForwardOnly g(data);
  TZVBinaryReader t = TZVBinaryReader::OverForwardStream(&g, 16);
  // Bytes 0 to 44 are read and thrown away, leaving the five values 45 to 49.
  ASSERT_TRUE(t.SeekTo(45)) << "forward by reading";
  Byte b = 0;
  Int64 n = 0;
  while (t.Next(b)) ++n;
  EXPECT_EQ(n, 5);
  EXPECT_EQ(b, 49);
  EXPECT_TRUE(t.Ok()) << "the end is no failure";
  // The refill that found the end kept the last window, which starts at 48.
  EXPECT_FALSE(t.SeekTo(2)) << "behind the buffer a forward stream cannot go";
}

TEST(ZVBinary, AReaderInPlaceLeavesTheStreamRightBehindWhatItTook) {
  std::vector<Byte> data(50);
  for (size_t i = 0; i < data.size(); ++i) data[i] = Byte(i);
  // A forward-only stream: nothing may be read ahead, as its owner goes on from there.
  TForwardOnly f(data);
  {
    TZVBinaryReader r = TZVBinaryReader::InPlace(&f);
    EXPECT_FALSE(r.EndKnown());
    EXPECT_EQ(r.U32LE(), 0x03020100u);
    EXPECT_EQ(r.TakeBytes(3).size(), 3u);
    // The stream already stands at the reader's position, so Finish makes no seek, which this
    // stream would refuse.
    r.Finish();
  }
  Byte next = 0;
  // Seven bytes were taken through the reader, so the owner's own read must give the eighth, of
  // value 7.
  ASSERT_EQ(f.Read(&next, 1), 1);
  EXPECT_EQ(next, 7);
  {
    TZVBinaryReader r = TZVBinaryReader::InPlace(&f);
    EXPECT_TRUE(r.TakeBytes(Int64(1) << 40).empty()) << "a count beyond the data fails at its end";
    EXPECT_FALSE(r.Ok());
  }

  // A stream that knows its size: a count beyond it fails before anything is read.
  TMemoryStream m;
  m.WriteBuffer(data.data(), Int64(data.size()));
  m.SetPosition(10);
  TZVBinaryReader r = TZVBinaryReader::InPlace(&m);
  EXPECT_TRUE(r.EndKnown());
  EXPECT_EQ(r.Remaining(), 40);
  // One more than the 40 bytes remaining, refused before the source is asked to read.
  EXPECT_FALSE(r.Skip(41));
  EXPECT_EQ(m.Position(), 10) << "nothing taken for a count the stream cannot hold";
  m.SetPosition(10);
  TZVBinaryReader t = TZVBinaryReader::InPlace(&m);
  EXPECT_EQ(t.U16LE(), 0x0B0Au);
  // No Finish was needed: each refill asks the stream for only what the current read still wants.
  EXPECT_EQ(m.Position(), 12);
  // The two bytes just read are still in the window, so this seek does not touch the stream. It
  // stands at 12 until Finish puts it at 10 + 1.
  ASSERT_TRUE(t.SeekTo(0));
  EXPECT_EQ(t.U8(), 10) << "back to the start";
  t.Finish();
  EXPECT_EQ(m.Position(), 11);
  // Not asked its end, the reader finds it by reading.
  TZVBinaryReader u = TZVBinaryReader::InPlace(&m, false);
  EXPECT_FALSE(u.EndKnown());
  // Exactly the bytes from 11 to 49. With the end unknown, the next read finds it by getting
  // nothing, and that is no failure.
  EXPECT_EQ(u.TakeBytes(39).size(), 39u);
  EXPECT_EQ(u.TakeUpTo(nullptr, 5), 0);
  EXPECT_TRUE(u.Ok());
}

TEST(ZVBinary, AStreamOverAReaderKeepsANestedParserInsideItsBytes) {
  std::array<Byte, 20> data{};
  for (size_t i = 0; i < data.size(); ++i) data[i] = Byte(i + 1);
  TZVBinaryReader r(data.data(), data.size());
  r.Skip(4);
  TZVBinaryReader chunk = r.Child(10);
  TZVReaderStream s(chunk);
  // The stream counts positions from the start of the shared source, not of the chunk, so it
  // begins at 4 and its size is 4 + 10.
  EXPECT_EQ(s.Position(), 4);
  EXPECT_EQ(s.Size(), 14);
  Byte out[20] = {};
  EXPECT_EQ(s.Read(out, 20), 10) << "no further than the chunk";
  EXPECT_EQ(out[9], 14);
  // Position 6 of the source holds the value 7, as the data starts at 1.
  s.SetPosition(6);
  s.ReadBuffer(out, 2);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(s.Seek(-1, soEnd), 13);
  // Position 14 is the end and would be accepted; 15 is beyond it.
  EXPECT_THROW(s.SetPosition(15), EReadError);
  EXPECT_THROW(s.WriteBuffer(out, 1), EWriteError);
  EXPECT_FALSE(r.Ok()) << "the bad seek fails the reader the stream stands on";
}

TEST(ZVBinary, SizePolicy) {
  // Each case breaks one rule and is valid for those checked before it: dimensions, bits, bytes
  // present, then the pixel limit. The last case therefore claims all its 400000000 bytes;
  // otherwise the missing data would be reported first.
  struct {
    const char* name;
    TZVImageSize size;
    const char* problem;  // part of the message, or null when believable
  } cases[] = {
      {"fine", {.Width = 100, .Height = 100, .BitsPerPixel = 24, .BytesNeeded = 30000, .BytesPresent = 30000}, nullptr},
      {"zero width", {.Width = 0, .Height = 1, .BitsPerPixel = 8}, "width 0"},
      {"too tall", {.Width = 1, .Height = kZVMaxImageDimension + 1, .BitsPerPixel = 8}, "height 16777217"},
      {"bits", {.Width = 1, .Height = 1, .BitsPerPixel = 65}, "65 bits"},
      {"short data", {.Width = 10, .Height = 10, .BitsPerPixel = 8, .BytesNeeded = 100, .BytesPresent = 99}, "99 bytes"},
      {"bomb",
       {.Width = 60000, .Height = 60000, .BitsPerPixel = 8, .BytesNeeded = 3600000000, .BytesPresent = 100,
        .MaxExpansion = kZVMaxInflateRatio},
       "not believable"},
      {"over the pixel limit",
       {.Width = 20000, .Height = 20000, .BitsPerPixel = 8, .BytesNeeded = 400000000, .BytesPresent = 400000000},
       "more than the library's limit"},
  };
  for (const auto& c : cases) {
    const std::string p = ZVImageSizeProblem(c.size);
    if (c.problem == nullptr)
      EXPECT_EQ(p, "") << c.name;
    else
      EXPECT_NE(p.find(c.problem), std::string::npos) << c.name << ": " << p;
  }
  // 16384 * 16384 is exactly 2^28 pixels and still allowed; one more column is refused.
  EXPECT_TRUE(ZVImageSizeWithinLimits(16384, 16384));
  EXPECT_FALSE(ZVImageSizeWithinLimits(16385, 16384));
  // Few pixels in total, but one side alone is over the dimension limit.
  EXPECT_FALSE(ZVImageSizeWithinLimits(kZVMaxImageDimension + 1, 1));
  EXPECT_FALSE(ZVImageSizeWithinLimits(0, 1));
}

TEST(ZVBinary, CheckedAllocationRefusesHostileCountsBeforeAllocating) {
  struct TCase {
    const char* name;
    Int64 count, max;
    const char* problem;  // nullptr: allocated
  };
  // Dividing the limit by the entry size gives the largest count allowed, so one more is the
  // smallest refused. INT64_MAX times 4 would overflow; the check divides instead of multiplying.
  const TCase cases[] = {
      {"fits", 1000, kZVAnyCount, nullptr},
      {"empty", 0, 0, nullptr},
      {"negative", -1, kZVAnyCount, "count -1 is invalid"},
      {"more than the data holds", 1001, 1000, "1001 entries, the data holds at most 1000"},
      {"over the buffer limit", kZVMaxBufferBytes / 4 + 1, kZVAnyCount, "more than the library's limit"},
      {"would overflow a size", INT64_MAX, kZVAnyCount, "more than the library's limit"},
  };
  for (const auto& c : cases) {
    // The 7 is a marker: success must replace it with nines, even by an empty table, and a refusal
    // must leave it.
    std::vector<uint32_t> v{7};
    TLargestAllocation probe;
    if (c.problem == nullptr) {
      AllocateChecked(v, c.count, "table", c.max, 9u);
      EXPECT_EQ(v, std::vector<uint32_t>(size_t(c.count), 9u)) << c.name;
      continue;
    }
    try {
      AllocateChecked(v, c.count, "table", c.max);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const EReadError& e) {
      const std::string why = e.what();
      // Finding the prefix at index 0 means the message starts with the name of what was being
      // allocated.
      EXPECT_EQ(why.rfind("table: ", 0), 0u) << c.name << ": " << why;
      EXPECT_NE(why.find(c.problem), std::string::npos) << c.name << ": " << why;
    }
    EXPECT_EQ(v, std::vector<uint32_t>{7}) << c.name << ": the buffer changed";
    // One MiB leaves room for building the message but not for a huge table.
    EXPECT_LT(probe.Bytes(), size_t(1) << 20) << c.name;
  }
}
