#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Classes.h"
#include "zvlazylib.h"
#include "zvsonames.h"
#include "zvzlib.h"

namespace zvt_utils_zlib_test {

namespace {

std::vector<Byte> Pattern(size_t n, uint32_t seed = 1) {
  std::vector<Byte> v(n);
  uint32_t x = seed;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    // Half noise, half runs: compresses somewhat, never to nothing.
    v[i] = (i / 64) % 2 ? static_cast<Byte>(x >> 24) : static_cast<Byte>(i / 64);
  }
  return v;
}

std::vector<Byte> Deflate(const std::vector<Byte>& data, int level = Z_DEFAULT_COMPRESSION) {
  uLongf n = compressBound(static_cast<uLong>(data.size()));
  std::vector<Byte> out(n);
  EXPECT_EQ(compress2(out.data(), &n, data.data(), static_cast<uLong>(data.size()), level), Z_OK);
  out.resize(n);
  return out;
}

// A zlib stream of 70000 bytes in two stored blocks whose second block header is damaged: the
// first 65535 bytes inflate, then zlib reports a data error.
std::vector<Byte> DamagedStoredStream(const std::vector<Byte>& data) {
  auto c = Deflate(data, 0);
  const size_t second = 2 + 5 + 65535;
  EXPECT_EQ(c[2], 0x00);       // first stored block, not final
  EXPECT_EQ(c[second], 0x01);  // final stored block
  c[second + 3] ^= 0xFF;       // its length check no longer matches
  return c;
}

std::vector<Byte> Bytes(TMemoryStream& m) {
  auto* p = static_cast<Byte*>(m.Memory());
  return std::vector<Byte>(p, p + m.Size());
}

}  // namespace

TEST(UtilsZStream, RoundTripLeavesSourceRightAfterCompressedData) {
  for (size_t n : {size_t(0), size_t(10), size_t(200000)}) {
    auto data = Pattern(n);
    TMemoryStream m;
    m.WriteBuffer("HEAD", 4);
    {
      TZCompressionStream z(&m, TCompressionLevel::clDefault, 15);
      z.WriteBuffer(data.data(), static_cast<Int64>(data.size()));
      EXPECT_EQ(z.Position(), static_cast<Int64>(n));
      z.Finish();
    }
    const Int64 end = m.Position();
    m.WriteBuffer("TAIL", 4);

    m.SetPosition(4);
    std::vector<Byte> back(n + 1);
    {
      TZDecompressionStream d(&m);
      EXPECT_EQ(d.Read(back.data(), static_cast<Int64>(n + 1)), static_cast<Int64>(n));
      back.resize(n);
      EXPECT_EQ(back, data);
      EXPECT_EQ(m.Position(), end);
    }
    char tail[4];
    m.ReadBuffer(tail, 4);
    EXPECT_EQ(std::string(tail, 4), "TAIL");
  }
}

TEST(UtilsZStream, DestructorCompletesUnfinishedStream) {
  TMemoryStream m;
  {
    TZCompressionStream z(&m);
    z.WriteBuffer("0123456789", 10);
  }
  std::vector<Byte> out(10);
  uLongf n = 10;
  auto c = Bytes(m);
  ASSERT_EQ(uncompress(out.data(), &n, c.data(), static_cast<uLong>(c.size())), Z_OK);
  EXPECT_EQ(std::string(out.begin(), out.end()), "0123456789");
}

TEST(UtilsZStream, LevelsMapToZlibLevels) {
  EXPECT_EQ(ZLibLevelOf(TCompressionLevel::clNone), 0);
  EXPECT_EQ(ZLibLevelOf(TCompressionLevel::clFastest), 1);
  EXPECT_EQ(ZLibLevelOf(TCompressionLevel::clDefault), -1);
  EXPECT_EQ(ZLibLevelOf(TCompressionLevel::clMax), 9);
  // Level index 2 produces exactly what zlib's default level produces.
  auto data = Pattern(50000);
  TMemoryStream m;
  {
    TZCompressionStream z(&m, TCompressionLevel::clDefault);
    z.WriteBuffer(data.data(), static_cast<Int64>(data.size()));
  }
  z_stream s{};
  ASSERT_EQ(deflateInit(&s, Z_DEFAULT_COMPRESSION), Z_OK);
  std::vector<Byte> ref(deflateBound(&s, static_cast<uLong>(data.size())));
  s.next_in = data.data();
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = ref.data();
  s.avail_out = static_cast<uInt>(ref.size());
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  ref.resize(s.total_out);
  deflateEnd(&s);
  EXPECT_EQ(Bytes(m), ref);
}

TEST(UtilsZStream, WrongDirectionRaises) {
  TMemoryStream m;
  TZCompressionStream z(&m);
  char b[4];
  EXPECT_THROW(z.Read(b, 4), EZCompressionError);
  z.Finish();
  TMemoryStream src;
  auto c = Deflate(Pattern(10));
  src.WriteBuffer(c.data(), static_cast<Int64>(c.size()));
  src.SetPosition(0);
  TZDecompressionStream d(&src);
  try {
    d.Write("x", 1);
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_STREQ(e.what(), "Invalid ZStream operation!");
  }
}

TEST(UtilsZStream, DecompressionSeekRules) {
  auto data = Pattern(100000);
  auto c = Deflate(data);
  TMemoryStream src;
  src.WriteBuffer("PREFIX", 6);  // compressed data does not start at 0
  src.WriteBuffer(c.data(), static_cast<Int64>(c.size()));
  src.SetPosition(6);
  TZDecompressionStream d(&src);
  Byte b[10];
  d.ReadBuffer(b, 10);
  EXPECT_EQ(0, std::memcmp(b, data.data(), 10));

  EXPECT_THROW(d.SetPosition(5), EZDecompressionError);
  EXPECT_THROW(d.Seek(-1, soCurrent), EZDecompressionError);
  EXPECT_THROW(d.Seek(3, soEnd), EZDecompressionError);

  d.SetPosition(20);  // skips 10 bytes
  d.ReadBuffer(b, 10);
  EXPECT_EQ(0, std::memcmp(b, data.data() + 20, 10));

  d.SetPosition(0);  // back to where the compressed data began, not the stream's start
  d.ReadBuffer(b, 10);
  EXPECT_EQ(0, std::memcmp(b, data.data(), 10));

  EXPECT_EQ(d.Seek(0, soEnd), 100000);
  EXPECT_EQ(d.Read(b, 10), 0);
}

TEST(UtilsZStream, TruncatedSourceReadsShortAndReadBufferRaises) {
  auto data = Pattern(100000);
  auto c = Deflate(data);
  c.resize(c.size() / 2);
  TMemoryStream src;
  src.WriteBuffer(c.data(), static_cast<Int64>(c.size()));
  src.SetPosition(0);
  TZDecompressionStream d(&src);
  std::vector<Byte> out(data.size());
  Int64 got = d.Read(out.data(), static_cast<Int64>(out.size()));
  EXPECT_GT(got, 0);
  EXPECT_LT(got, static_cast<Int64>(data.size()));
  d.SetPosition(0);
  EXPECT_THROW(d.ReadBuffer(out.data(), static_cast<Int64>(out.size())), EReadError);
}

TEST(UtilsZStream, CorruptOrDictionaryStreamRaisesInsteadOfLooping) {
  auto c = DamagedStoredStream(Pattern(70000));
  TMemoryStream src;
  src.WriteBuffer(c.data(), static_cast<Int64>(c.size()));
  src.SetPosition(0);
  TZDecompressionStream d(&src);
  std::vector<Byte> out(70000);
  try {
    d.ReadBuffer(out.data(), 70000);
    FAIL();
  } catch (const EZDecompressionError& e) {
    EXPECT_STREQ(e.what(), "data error");
  }

  // A stream header that asks for a preset dictionary.
  const Byte dictHeader[] = {0x78, 0xBB, 0x00, 0x00, 0x00, 0x01, 0x03, 0x00};
  TMemoryStream s2;
  s2.WriteBuffer(dictHeader, sizeof(dictHeader));
  s2.SetPosition(0);
  TZDecompressionStream d2(&s2);
  EXPECT_THROW(d2.Read(out.data(), 10), EZDecompressionError);
}

TEST(UtilsZStream, ProgressCalledPerBuffer) {
  auto data = Pattern(300000);
  TMemoryStream m;
  int calls = 0;
  {
    TZCompressionStream z(&m, TCompressionLevel::clNone);
    z.OnProgress = [&](TObject* s) {
      EXPECT_EQ(s, &z);
      ++calls;
    };
    z.WriteBuffer(data.data(), static_cast<Int64>(data.size()));
  }
  EXPECT_GE(calls, 4);  // stored blocks: > 300000 / 65536 full buffers
}

TEST(UtilsInflateToNewBuffer, RoundTripAndDamage) {
  auto data = Pattern(70000);
  auto c = Deflate(data);
  struct Case {
    const char* name;
    Int64 estimate;
  } cases[] = {{.name = "unknown size", .estimate = 0}, {.name = "exact size", .estimate = 70000}};
  for (const auto& k : cases) {
    std::vector<Byte> out;
    Int64 n = -1;
    EXPECT_TRUE(InflateToNewBuffer(c.data(), static_cast<Int64>(c.size()), k.estimate, out, n)) << k.name;
    EXPECT_EQ(n, 70000) << k.name;
    EXPECT_EQ(out, data) << k.name;
  }

  auto bad = DamagedStoredStream(data);
  std::vector<Byte> out;
  Int64 n = -1;
  EXPECT_FALSE(InflateToNewBuffer(bad.data(), static_cast<Int64>(bad.size()), 0, out, n));
  // What came before the damage is kept and correct.
  EXPECT_EQ(n, 65535);
  EXPECT_EQ(n, static_cast<Int64>(out.size()));
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));

  auto truncated = std::vector<Byte>(c.begin(), c.begin() + static_cast<long>(c.size() / 2));
  EXPECT_FALSE(DecompressToNewBuffer(truncated.data(), static_cast<Int64>(truncated.size()), 70000, out, n));
  EXPECT_GT(n, 0);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

// Into the caller's buffer: a whole stream, one longer than the room (cut there, no failure),
// and a damaged one (what came before the damage kept).
TEST(UtilsInflateToNewBuffer, IntoTheCallersBuffer) {
  const auto data = Pattern(70000);
  const auto c = Deflate(data);
  std::vector<Byte> out(70000 + 16, 0xEE);
  Int64 n = -1;
  EXPECT_TRUE(InflateIntoBuffer(c.data(), Int64(c.size()), out.data(), Int64(out.size()), n));
  EXPECT_EQ(n, 70000);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  EXPECT_EQ(out[70000], 0xEE);  // nothing written past the stream
  EXPECT_TRUE(InflateIntoBuffer(c.data(), Int64(c.size()), out.data(), 1000, n));
  EXPECT_EQ(n, 1000);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1000, out.begin()));
  const auto bad = DamagedStoredStream(data);
  EXPECT_FALSE(InflateIntoBuffer(bad.data(), Int64(bad.size()), out.data(), Int64(out.size()), n));
  EXPECT_EQ(n, 65535);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 65535, out.begin()));
}

// A whole buffer deflated at every level is one zlib stream that zlib itself inflates back.
TEST(UtilsDeflateToStream, EveryLevelInflatesBackWithZlib) {
  const auto data = Pattern(200000);
  for (TCompressionLevel level : {TCompressionLevel::clNone, TCompressionLevel::clFastest,
                                  TCompressionLevel::clDefault, TCompressionLevel::clMax}) {
    for (size_t size : {size_t(0), size_t(1), data.size()}) {
      TMemoryStream m;
      const Byte lead = 0x5A;
      m.WriteBuffer(&lead, 1);  // written after what the stream held
      DeflateToStream(data.data(), Int64(size), level, &m);
      const auto all = Bytes(m);
      ASSERT_GT(all.size(), size_t(1));
      EXPECT_EQ(all[0], 0x5A);
      std::vector<Byte> back(size + 1);
      uLongf n = static_cast<uLongf>(back.size());
      EXPECT_EQ(uncompress(back.data(), &n, all.data() + 1, static_cast<uLong>(all.size() - 1)), Z_OK)
          << int(level) << " " << size;
      EXPECT_EQ(n, size);
      EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(size), back.begin()));
      if (level != TCompressionLevel::clNone && size == data.size()) { EXPECT_LT(all.size(), size * 3 / 4); }
    }
  }
}

// Pieces deflated side by side join into one zlib stream that zlib and libdeflate inflate back,
// at every level, with one thread or several, across batches, written in uneven parts.
TEST(UtilsParallelDeflater, PiecesJoinIntoOneStream) {
  // 1000 bytes of noise, repeated: compresses well, in blocks of every kind.
  auto data = Pattern(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = i < 1000 ? Byte(Pattern(1, uint32_t(i) + 7)[0] * 131 + i) : data[i - 1000];
  for (Integer threads : {1, 3})
    for (TCompressionLevel level : {TCompressionLevel::clNone, TCompressionLevel::clFastest,
                                    TCompressionLevel::clDefault, TCompressionLevel::clMax})
      for (size_t size : {size_t(0), size_t(1), size_t(4999), data.size()}) {
        TMemoryStream m;
        const Byte lead = 0x5A;
        m.WriteBuffer(&lead, 1);
        {
          TZParallelDeflater z(&m, level, 5000, threads);
          for (size_t at = 0, part = 1; at < size; at += part, part = part * 3 % 7919 + 1)
            z.Write(data.data() + at, Int64(std::min(part, size - at)));
          z.Finish();
        }
        const auto all = Bytes(m);
        const std::string what = std::to_string(threads) + " " + std::to_string(int(level)) + " " + std::to_string(size);
        ASSERT_GT(all.size(), size_t(7)) << what;
        EXPECT_EQ(all[0], 0x5A);
        std::vector<Byte> back(size + 1);
        uLongf n = static_cast<uLongf>(back.size());
        EXPECT_EQ(uncompress(back.data(), &n, all.data() + 1, static_cast<uLong>(all.size() - 1)), Z_OK) << what;
        EXPECT_EQ(n, size) << what;
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(size), back.begin())) << what;
        Int64 produced = -1;
        std::fill(back.begin(), back.end(), Byte(0));
        EXPECT_TRUE(InflateIntoBuffer(all.data() + 1, Int64(all.size() - 1), back.data(), Int64(size), produced));
        EXPECT_EQ(produced, Int64(size)) << what;
        EXPECT_TRUE(std::equal(data.begin(), data.begin() + static_cast<long>(size), back.begin())) << what;
        if (level != TCompressionLevel::clNone && size == data.size()) {
          EXPECT_LT(all.size(), size / 8) << what;
        }
      }
}

// Each piece's last block is found by walking its codes: data whose rare bytes take codes of up to
// 15 bits, with runs and matches far and near, in pieces of several sizes, still joins into one
// stream that inflates back.
TEST(UtilsParallelDeflater, PiecesOfSkewedDataJoinIntoOneStream) {
  std::vector<Byte> data(300000);
  uint32_t noise = 2463534242u;
  for (size_t i = 0; i < data.size(); ++i) {
    noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
    const int rare = std::countr_zero(noise | 0x10000u);  // byte k about once in 2^k
    data[i] = (i / 4096) % 5 == 1 ? Byte(i / 300) : i > 40000 && noise % 7 == 0 ? data[i - 31000] : Byte(rare * 13);
  }
  for (TCompressionLevel level : {TCompressionLevel::clFastest, TCompressionLevel::clDefault, TCompressionLevel::clMax})
    for (Int64 piece : {Int64(3000), Int64(65536)}) {
      TMemoryStream m;
      {
        TZParallelDeflater z(&m, level, piece, 1);
        z.Write(data.data(), Int64(data.size()));
        z.Finish();
      }
      const auto all = Bytes(m);
      std::vector<Byte> back(data.size() + 1);
      uLongf n = static_cast<uLongf>(back.size());
      const std::string what = std::to_string(int(level)) + " " + std::to_string(piece);
      ASSERT_EQ(uncompress(back.data(), &n, all.data(), static_cast<uLong>(all.size())), Z_OK) << what;
      ASSERT_EQ(n, data.size()) << what;
      EXPECT_TRUE(std::equal(data.begin(), data.end(), back.begin())) << what;
    }
}

// Freed unfinished (a stopped write), it adds nothing more to what it wrote.
TEST(UtilsParallelDeflater, UnfinishedWritesNothingMore) {
  const auto data = Pattern(30000);
  TMemoryStream m;
  {
    TZParallelDeflater z(&m, TCompressionLevel::clDefault, 5000, 2);
    z.Write(data.data(), Int64(data.size()));
  }
  const Int64 batch = m.Size();
  EXPECT_GT(batch, 2);  // the header and the first batch of four pieces
  EXPECT_LT(batch, Int64(data.size()));
}

TEST(UtilsInflateToNewBuffer, OutputIsCappedAgainstDeflateBombs) {
  std::vector<Byte> zeros(8 << 20, 0);  // 8 MiB of zeros deflates to a few KiB
  auto c = Deflate(zeros, 9);
  ASSERT_LT(c.size(), size_t(16384));
  std::vector<Byte> out;
  Int64 n = 0;
  EXPECT_TRUE(InflateToNewBuffer(c.data(), static_cast<Int64>(c.size()), 4096, out, n));
  EXPECT_EQ(n, 4096);
  EXPECT_EQ(out.size(), size_t(4096));
  // With no estimate the limit follows the input size, still far below 8 MiB for a tiny input.
  std::vector<Byte> tiny(c.begin(), c.begin() + 100);
  InflateToNewBuffer(tiny.data(), 100, 0, out, n);
  EXPECT_LE(n, 1032 * 100 + 1024);
  // An explicit limit wins over the estimate.
  EXPECT_TRUE(InflateToNewBuffer(c.data(), static_cast<Int64>(c.size()), 4096, out, n, 10000));
  EXPECT_EQ(n, 10000);
}

TEST(UtilsInflateToNewBuffer, ErrorTextsAndChecks) {
  EXPECT_STREQ(ZLibErrorText(-3), "data error");
  EXPECT_STREQ(ZLibErrorText(2), "need dictionary");
  EXPECT_EQ(CheckDecompressionResult(2), 2);
  try {
    CheckCompressionResult(-4);
    FAIL();
  } catch (const EZCompressionError& e) {
    EXPECT_STREQ(e.what(), "insufficient memory");
  }
}

// zlib and libdeflate are opened on first use. Without libdeflate whole buffers still inflate
// (through zlib); what only libdeflate does, and every zlib stream without zlib, fails with the
// library named; nothing crashes, and all works again once the libraries are back.
TEST(UtilsZLibraries, MissingLibrariesAreNamed) {
  const std::vector<Byte> data = Pattern(100000);
  const std::vector<Byte> packed = Deflate(data);
  auto expectNamed = [](const std::function<void()>& Fn, const char* Library) {
    try {
      Fn();
      ADD_FAILURE() << "no error without " << Library;
    } catch (const ELibraryNotAvailable& e) {
      EXPECT_EQ(std::string(e.what()).rfind(std::string(Library) + " is not available", 0), 0u) << e.what();
    }
  };

  ZVRedirectLazyLibrary(ZV_SONAME_DEFLATE, "libzv-missing-for-test.so.0");
  std::vector<Byte> out;
  Int64 n = 0;
  EXPECT_TRUE(InflateToNewBuffer(packed.data(), Int64(packed.size()), Int64(data.size()), out, n));
  EXPECT_EQ(out, data);
  TZInflatedBlock block;
  Int64 used = 0;
  EXPECT_FALSE(InflateStreamWhole(packed.data(), Int64(packed.size()), block, used));  // the caller streams
  TMemoryStream sink;
  expectNamed([&] { DeflateToStream(data.data(), Int64(data.size()), TCompressionLevel::clDefault, &sink); },
              "libdeflate");
  expectNamed([&] { TZParallelDeflater d(&sink, TCompressionLevel::clDefault); }, "libdeflate");
  ZVRedirectLazyLibrary(ZV_SONAME_DEFLATE, "");

  ZVRedirectLazyLibrary(ZV_SONAME_Z, "libzv-missing-for-test.so.0");
  expectNamed([&] { TZCompressionStream c(&sink); }, "zlib");
  TMemoryStream source;
  source.WriteBuffer(packed.data(), Int64(packed.size()));
  source.SetPosition(0);
  expectNamed([&] {
    TZDecompressionStream d(&source);
    Byte b[16];
    d.Read(b, sizeof b);
  }, "zlib");
  ZVRedirectLazyLibrary(ZV_SONAME_Z, "");

  EXPECT_TRUE(InflateStreamWhole(packed.data(), Int64(packed.size()), block, used));
  EXPECT_EQ(block.Size(), Int64(data.size()));
  TMemoryStream again;
  DeflateToStream(data.data(), Int64(data.size()), TCompressionLevel::clDefault, &again);
  EXPECT_GT(again.Size(), 0);
}

}  // namespace zvt_utils_zlib_test
