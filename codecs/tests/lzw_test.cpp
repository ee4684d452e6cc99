/*
 * Checks the GIF and TIFF LZW coders by encoding generated pixels into a memory stream, decoding
 * the bytes again and comparing. The GIF calls handle a whole picture at once, while the TIFF
 * calls go row by row and carry their state in a pointer that starts null and is closed by a last
 * call with null data. Damaged input is tested for what it leaves behind: the stream position for
 * GIF, a null row or zero rows for TIFF. Further tests cover how the procedures are chosen from
 * parameters and global settings, and an exchange of strips with Pillow in both directions.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <random>
#include <vector>
#include "Classes.h"
#include "pil_support.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvsettings.h"

namespace zvt_lzw_test {

namespace {
// Copies the whole stream from its start, whatever its position, so the bytes outlive the stream.
std::vector<Byte> StreamBytes(TMemoryStream& S) {
  const Byte* p = static_cast<const Byte*>(S.Memory());
  return std::vector<Byte>(p, p + S.Size());
}

// Keeps the low Bits bits of each random number, so that every index fits the code size given to
// the encoder.
std::vector<Byte> RandomIndexes(size_t Count, int Bits, unsigned Seed) {
  std::mt19937 rng(Seed);
  std::vector<Byte> v(Count);
  for (auto& b : v) b = Byte(rng() & ((1u << Bits) - 1));
  return v;
}

// Rows like a scanned picture: smooth runs with some noise.
std::vector<Byte> PictureRows(Integer Width, Integer Height) {
  // Values step by 7 every 5 columns and every 3 rows and wrap at 256; pixel 12 of row 7 is (2 +
  // 2) * 7 = 28 before noise. About one pixel in eight gets up to 15 added.
  std::vector<Byte> v(size_t(Width) * Height);
  std::mt19937 rng(7);
  for (Integer y = 0; y < Height; ++y)
    for (Integer x = 0; x < Width; ++x)
      v[size_t(y) * Width + x] = Byte((x / 5 + y / 3) * 7 + ((rng() % 8 == 0) ? rng() % 16 : 0));
  return v;
}

// Mirrors the bits of a byte, so 0xC4 becomes 0x23; used to make strips of the other fill order.
Byte Reverse(Byte B) {
  Byte r = 0;
  for (int i = 0; i < 8; ++i)
    if (B & (1 << i)) r |= Byte(0x80 >> i);
  return r;
}

std::vector<Byte> TiffEncode(const std::vector<Byte>& Data, Integer RowBytes) {
  TMemoryStream s;
  TZVTIFFLZWEncoder* state = nullptr;
  // One state serves all rows, so the strip is a single run of codes that may cross row ends. The
  // size of Data must be a multiple of RowBytes, because each call reads a full row.
  for (size_t at = 0; at < Data.size(); at += RowBytes) CompressTIFFLZW(Data.data() + at, RowBytes, &s, state);
  CompressTIFFLZW(nullptr, 0, &s, state);
  EXPECT_EQ(state, nullptr);
  return StreamBytes(s);
}

// Decodes Rows rows from an exactly sized copy of Strip (reads past it are caught).
std::vector<Byte> TiffDecode(const std::vector<Byte>& Strip, Integer RowBytes, Integer Rows, Integer FillOrder) {
  auto exact = std::make_unique<Byte[]>(Strip.size() + 1);
  std::memcpy(exact.get(), Strip.data(), Strip.size());
  std::vector<Byte> out;
  TZVTIFFLZWDecoder* state = nullptr;
  for (Integer r = 0; r < Rows; ++r) {
    const Byte* row = DecompressTIFFLZW(exact.get(), Int64(Strip.size()), RowBytes, state, FillOrder);
    // A failure ends the loop early and shows up as a result shorter than Rows * RowBytes. Good
    // rows are copied out before the next call, so nothing depends on how long the pointer stays
    // valid.
    if (row == nullptr) break;
    out.insert(out.end(), row, row + RowBytes);
  }
  // The closing call is made after a failure too, and has to reset the pointer to null.
  EXPECT_EQ(DecompressTIFFLZW(nullptr, 0, RowBytes, state, FillOrder), nullptr);
  EXPECT_EQ(state, nullptr);
  return out;
}
}  // namespace

TEST(GifLzw, RoundTripsRandomAndPictureDataPlainAndInterlaced) {
  struct Case {
    Integer Width, Height, Bits;
    bool Interlaced, Random;
  };
  // The heights matter for interlacing: 13 and 61 rows split unevenly over the four passes, and a
  // single row leaves three of them empty. The random 300 by 200 picture has enough pixels to fill
  // the table of 4096 codes.
  for (const Case c : {Case{.Width = 300, .Height = 200, .Bits = 8, .Interlaced = false, .Random = true},
                       Case{.Width = 97, .Height = 61, .Bits = 8, .Interlaced = true, .Random = true},
                       Case{.Width = 64, .Height = 13, .Bits = 1, .Interlaced = true, .Random = true},
                       Case{.Width = 33, .Height = 9, .Bits = 4, .Interlaced = false, .Random = true},
                       Case{.Width = 5, .Height = 1, .Bits = 3, .Interlaced = true, .Random = true},
                       Case{.Width = 400, .Height = 300, .Bits = 8, .Interlaced = true, .Random = false}}) {
    SCOPED_TRACE(testing::Message() << c.Width << "x" << c.Height << " bits " << c.Bits);
    const std::vector<Byte> pixels =
        c.Random ? RandomIndexes(size_t(c.Width) * c.Height, c.Bits, c.Width) : PictureRows(c.Width, c.Height);
    TMemoryStream s;
    // Height comes before width, here and in DecompressGIFLZW.
    CompressGIFLZW(&s, c.Height, c.Width, c.Bits, pixels.data(), c.Interlaced);
    s.Write("X", 1);  // what follows the image data must stay unread
    const std::vector<Byte> bytes = StreamBytes(s);
    // GIF has no code size below 2, so one-bit pictures are written with 2.
    EXPECT_EQ(bytes[0], std::max(c.Bits, 2));
    EXPECT_EQ(bytes[bytes.size() - 2], 0);  // terminating block
    s.SetPosition(0);
    std::vector<Byte> decoded(pixels.size(), 0xEE);
    DecompressGIFLZW(&s, c.Height, c.Width, decoded.data(), c.Interlaced);
    // The decoder has to consume the terminating block and stop just before the X.
    EXPECT_EQ(s.Position(), s.Size() - 1);
    EXPECT_EQ(decoded, pixels);
  }
}

TEST(GifLzw, BadDataLeavesTheStreamWhereItWas) {
  // Codes would start at 14 bits, beyond the 12 that GIF allows.
  const Byte codeSizeThirteen[] = {13, 2, 0xFF, 0xFF, 0};
  // Code size 2: clear, 0, then code 7 while the next free code is 6.
  const Byte codeTooLarge[] = {2, 2, 0xC4, 0x01, 0};
  for (const auto& data : {std::vector<Byte>(std::begin(codeSizeThirteen), std::end(codeSizeThirteen)),
                           std::vector<Byte>(std::begin(codeTooLarge), std::end(codeTooLarge))}) {
    // For the second case, the two code bytes read low bit first as 0x01C4, whose three-bit groups
    // are 4 (clear), 0 and 7.
    TMemoryStream s;
    // Two bytes in front show that the position returns to where decoding began and not to 0.
    s.Write("ab", 2);
    s.Write(data.data(), Int64(data.size()));
    s.SetPosition(2);
    Byte out[16] = {};
    DecompressGIFLZW(&s, 4, 4, out, false);
    EXPECT_EQ(s.Position(), 2);
  }
}

TEST(TiffLzw, StripsRoundTripAtBothFillOrdersAndStartWithClearEndWithEnd) {
  struct Case {
    Integer RowBytes, Rows;
    bool Random;
  };
  for (const Case c : {Case{.RowBytes = 500, .Rows = 40, .Random = true},
                       Case{.RowBytes = 1200, .Rows = 30, .Random = false},
                       Case{.RowBytes = 3, .Rows = 1, .Random = false},
                       Case{.RowBytes = 7000, .Rows = 3, .Random = false}}) {
    SCOPED_TRACE(c.RowBytes);
    const std::vector<Byte> data = c.Random ? RandomIndexes(size_t(c.RowBytes) * c.Rows, 8, 3)
                                            : PictureRows(c.RowBytes, c.Rows);
    const std::vector<Byte> strip = TiffEncode(data, c.RowBytes);
    ASSERT_GE(strip.size(), 3u);
    EXPECT_EQ(strip[0], 0x80);  // 256 in 9 bits
    // The top bit of this byte is the last bit of the clear code; the other seven are the upper
    // seven bits of the first 9-bit literal. For 0x41, or 001000001, they are 0010000, which is
    // 0x41 >> 2.
    EXPECT_EQ(strip[1] & 0x7F, data[0] >> 2);
    EXPECT_EQ(TiffDecode(strip, c.RowBytes, c.Rows, 1), data);
    std::vector<Byte> reversed(strip);
    // Fill order 2 stores the same codes with the bits of each byte mirrored.
    for (auto& b : reversed) b = Reverse(b);
    EXPECT_EQ(TiffDecode(reversed, c.RowBytes, c.Rows, 2), data);
    // Written as one row, read in the strip's rows: the same bytes.
    EXPECT_EQ(TiffDecode(TiffEncode(data, Integer(data.size())), c.RowBytes, c.Rows, 1), data);
  }
}

TEST(TiffLzw, IdenticalBytesUseTheCodeBeingDefined) {
  // After the literal 65 comes 258, which stands for two such bytes and is received before the
  // decoder has defined it. Each further code is one byte longer, so about 100 codes of 9 bits
  // cover the 5000 bytes, well under the limit below.
  const std::vector<Byte> data(5000, 0x41);
  const std::vector<Byte> strip = TiffEncode(data, 1000);
  EXPECT_LT(strip.size(), 200u);
  EXPECT_EQ(TiffDecode(strip, 1000, 5, 1), data);
}

TEST(TiffLzw, TruncatedStripNeverReadsPastItsLength) {
  const std::vector<Byte> data = PictureRows(800, 20);
  const std::vector<Byte> strip = TiffEncode(data, 800);
  // Running out of data is not an error: each row is still returned, with zeros where the codes
  // ended.
  const std::vector<Byte> half(strip.begin(), strip.begin() + strip.size() / 2);
  const std::vector<Byte> rows = TiffDecode(half, 800, 20, 1);
  ASSERT_EQ(rows.size(), data.size());  // rows past the data come back zero
  EXPECT_TRUE(std::equal(rows.begin(), rows.begin() + 800, data.begin()));
  EXPECT_EQ(rows.back(), 0);
  // A clear code followed by a code not yet defined is an error.
  const std::vector<Byte> bad = {0x80, 0x40, 0xFF, 0xFF};  // 256, then 258+
  TZVTIFFLZWDecoder* state = nullptr;
  // The nine bits after the clear code are 100000011, or 259, while the first free code is 258.
  EXPECT_EQ(DecompressTIFFLZW(bad.data(), Int64(bad.size()), 4, state, 1), nullptr);
  DecompressTIFFLZW(nullptr, 0, 4, state, 1);
  // The next strip on this thread starts afresh (the ended strip's state is kept for reuse).
  EXPECT_EQ(TiffDecode(strip, 800, 20, 1), data);
}

TEST(LzwHooks, ParametersWinOverTheGlobalProceduresWhichStartUpInstalls) {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  EXPECT_EQ(GIFLZWDecompressOf(nullptr), &DecompressGIFLZW);
  EXPECT_EQ(GIFLZWCompressOf(nullptr), &CompressGIFLZW);
  EXPECT_EQ(TIFFLZWDecompressOf(nullptr), &DecompressTIFFLZW);
  EXPECT_EQ(TIFFLZWCompressOf(nullptr), &CompressTIFFLZW);
  TIOParams params;
  TZVGIFLZWDecompressProc other = [](TStream*, Integer, Integer, Byte*, bool) {};
  // The parameter field has a general hook type, so the procedure is cast on the way in and has to
  // come back with its own signature.
  params.GIF_LZWDecompress = reinterpret_cast<TZVCodecHook>(other);
  EXPECT_EQ(GIFLZWDecompressOf(&params), other);
  const TZVCodecHook saved = gs->GIFLZWCompress;
  // With both the parameter and the global hook null there is nothing left to fall back on, and
  // the lookup gives null.
  gs->GIFLZWCompress = nullptr;
  params.GIF_LZWCompress = nullptr;
  EXPECT_EQ(GIFLZWCompressOf(&params), nullptr);
  // The settings are shared with the other tests in the process. The check above is an EXPECT,
  // which does not leave the test, so this line runs even when it fails.
  gs->GIFLZWCompress = saved;
}

namespace {
void PutLE(std::vector<Byte>& B, uint32_t V, int Bytes) {
  // Low byte first, and only the lowest Bytes bytes: 300 in two bytes is 2C 01.
  for (int i = 0; i < Bytes; ++i) B.push_back(Byte(V >> (8 * i)));
}

// A little-endian grey TIFF of one LZW strip.
std::vector<Byte> OneStripTiff(Integer Width, Integer Height, const std::vector<Byte>& Strip) {
  std::vector<Byte> f = {'I', 'I', 42, 0};
  PutLE(f, 8, 4);
  // Entries stand in ascending tag order, as TIFF requires. A zero here is a placeholder that the
  // loop replaces.
  const uint16_t tags[][2] = {{256, 0}, {257, 0}, {258, 8}, {259, 5}, {262, 1}, {273, 0}, {277, 1}, {278, 0}, {279, 0}};
  // The strip follows the 8-byte header, the entry count, nine entries of 12 bytes and the
  // next-directory offset, so it starts at byte 122. A tenth tag would change the 9 here and in
  // the count.
  const uint32_t dataAt = 8 + 2 + 9 * 12 + 4;
  PutLE(f, 9, 2);
  for (const auto& t : tags) {
    uint32_t v = t[1];
    if (t[0] == 256) v = uint32_t(Width);
    if (t[0] == 257 || t[0] == 278) v = uint32_t(Height);
    if (t[0] == 273) v = dataAt;
    if (t[0] == 279) v = uint32_t(Strip.size());
    PutLE(f, t[0], 2);
    PutLE(f, 4, 2);  // LONG
    PutLE(f, 1, 4);
    PutLE(f, v, 4);
  }
  // A zero offset marks this directory as the last.
  PutLE(f, 0, 4);
  f.insert(f.end(), Strip.begin(), Strip.end());
  return f;
}
}  // namespace

TEST(TiffLzw, StripsOpenInLibtiffThroughPillowAndTheirsOpenHere) {
  if (!pilcheck::HasPil()) GTEST_SKIP() << "python3-pil is not installed";
  const Integer w = 300, h = 60;
  const std::vector<Byte> data = PictureRows(w, h);
  const std::string raw = pilcheck::Temp("lzw.raw"), ours = pilcheck::Temp("ours.tif"),
                    theirs = pilcheck::Temp("theirs.tif"), strip = pilcheck::Temp("strip.bin");
  const std::vector<Byte> file = OneStripTiff(w, h, TiffEncode(data, w));
  // The temporary stream closes at the end of the statement, so the file is complete before Python
  // opens it.
  std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
  // Pillow must read our file as the raw pixels, then saves them with its own LZW and cuts out the
  // strip. The script insists on one strip because TiffDecode handles only one.
  ASSERT_TRUE(pilcheck::RunPil(
      "a = Image.open(sys.argv[1]); a.load()\n"
      "assert a.tobytes() == open(sys.argv[2], 'rb').read()\n"
      "Image.frombytes('L', a.size, a.tobytes()).save(sys.argv[3], compression='tiff_lzw')\n"
      "t = Image.open(sys.argv[3]); assert len(t.tag_v2[273]) == 1\n"
      "d = open(sys.argv[3], 'rb').read()\n"
      "open(sys.argv[4], 'wb').write(d[t.tag_v2[273][0]:t.tag_v2[273][0] + t.tag_v2[279][0]])",
      {ours, raw, theirs, strip}));
  EXPECT_EQ(TiffDecode(pilcheck::Slurp(strip), w, h, 1), data);
  for (const auto& p : {raw, ours, theirs, strip}) std::remove(p.c_str());
}

}  // namespace zvt_lzw_test
