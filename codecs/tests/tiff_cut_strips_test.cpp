// TIFF pages cut short by the end of the file. A strip or tile whose bytes run past it stops the page
// with a reason naming the block and the bytes missing, and keeps the rows decoded before the cut,
// in every compression; a strip that still gave every row does not; so does a block of which no byte
// is in the file. A tag whose values lie past the end fails the page that needs it, naming the tag;
// one the page does not need is read as absent.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "tiff_test_support.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvlastreason.h"
#include "zvmask.h"
#include "zvpixels.h"
#include "zvpng.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"

namespace zvt_tiff_cut_strips_test {

namespace {

using Bytes = std::vector<Byte>;

struct TRead {
  TZVBitmap Bitmap;
  TIOParams Params;
  bool Aborted = false;
  std::string Failure;
};

void ReadTiff(const Bytes& File, TRead& R) {
  TMemoryStream m;
  m.WriteBuffer(File.data(), Int64(File.size()));
  m.SetPosition(0);
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  std::unique_ptr<TZVMask> mask;
  Integer pages = 0;
  ZVClearReason();
  ReadTIFFStream(&R.Bitmap, &m, pages, &R.Params, progress, mask);
  R.Aborted = abort;
  R.Failure = ZVTakeReason();
}

Bytes Slurp(const std::string& Path) {
  TMemoryStream m;
  m.LoadFromFile(Path);
  const Byte* p = static_cast<const Byte*>(m.Memory());
  return Bytes(p, p + m.Size());
}

// The first row at or after From, below To, where the two pictures differ by more than Tolerance
// in a channel; -1 when none does.
Integer FirstDifferentRow(const TZVBitmap& A, const TZVBitmap& B, Integer From, Integer To, Integer Tolerance = 0) {
  for (Integer y = From; y < To; ++y)
    for (Integer x = 0; x < A.Width(); ++x) {
      const TRGB a = A.GetPixelAsRGB(x, y), b = B.GetPixelAsRGB(x, y);
      if (std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) > Tolerance) return y;
    }
  return -1;
}

UInt64 Get(const Bytes& B, size_t At, Integer Size) {
  UInt64 v = 0;
  for (Integer k = Size; k-- > 0;) v = v << 8 | B[At + size_t(k)];
  return v;
}

// Where the first directory's entry Tag keeps its values, their size and count (little-endian
// classic files only).
bool FindValues(const Bytes& F, Word Tag, size_t& At, Integer& Size, size_t& Count) {
  const size_t dir = size_t(Get(F, 4, 4));
  const size_t n = size_t(Get(F, dir, 2));
  for (size_t i = 0; i < n; ++i) {
    const size_t e = dir + 2 + 12 * i;
    if (Get(F, e, 2) != Tag) continue;
    Size = Get(F, e + 2, 2) == 3 ? 2 : 4;
    Count = size_t(Get(F, e + 4, 4));
    At = Count * size_t(Size) <= 4 ? e + 8 : size_t(Get(F, e + 8, 4));
    return true;
  }
  return false;
}

// The file with its last strip (or tile: tags 324 and 325) moved to the end of the file and cut to
// its first Keep bytes; its byte count still names the whole block. Everything else stays where it
// was.
Bytes CutLastStrip(Bytes F, Int64 Keep, Int64& Missing, Word OffsetsTag = 273, Word CountsTag = 279) {
  size_t offAt = 0, countAt = 0, n = 0, m = 0;
  Integer offSize = 0, countSize = 0;
  EXPECT_TRUE(FindValues(F, OffsetsTag, offAt, offSize, n) && FindValues(F, CountsTag, countAt, countSize, m) &&
              n == m && n > 0);
  offAt += (n - 1) * size_t(offSize);
  countAt += (n - 1) * size_t(countSize);
  const size_t from = size_t(Get(F, offAt, offSize)), count = size_t(Get(F, countAt, countSize));
  const size_t keep = size_t(std::clamp<Int64>(Keep, 0, Int64(count)));
  Missing = Int64(count - keep);
  if (F.size() % 2) F.push_back(0);
  const UInt64 to = F.size();
  F.insert(F.end(), F.begin() + Int64(from), F.begin() + Int64(from + keep));
  for (Integer k = 0; k < offSize; ++k) F[offAt + size_t(k)] = Byte(to >> (8 * k));
  return F;
}

// Where the first directory's entry Tag lies (little-endian classic files only); 0 when absent.
size_t EntryOf(const Bytes& F, Word Tag) {
  const size_t dir = size_t(Get(F, 4, 4));
  for (size_t i = 0; i < size_t(Get(F, dir, 2)); ++i)
    if (Get(F, dir + 2 + 12 * i, 2) == Tag) return dir + 2 + 12 * i;
  return 0;
}

// A 32 x 32 grey page in four uncompressed tiles of 16 x 16, each pixel its own value.
Bytes FourTiles() {
  tifftest::TDir d;
  d.Long(256, {32}).Long(257, {32}).Short(258, {8}).Short(262, {1}).Short(277, {1});
  d.Long(322, {16}).Long(323, {16});
  d.Tiles = true;
  for (Integer t = 0; t < 4; ++t) {
    Bytes tile(256);
    for (size_t k = 0; k < tile.size(); ++k) tile[k] = Byte(60 * t + k % 16 + 3 * (k / 16));
    d.Strips.push_back(tile);
  }
  return tifftest::BuildTiff({d});
}

// A file stream's manner over bytes in memory: its size is asked with seeks, which are counted.
class TSeekCountingStream : public TStream {
 public:
  explicit TSeekCountingStream(const Bytes& B) : FBytes(B) {}
  Int64 Read(void* Buffer, Int64 Count) override {
    const Int64 n = std::clamp<Int64>(Int64(FBytes.size()) - FPos, 0, Count);
    if (n > 0) std::memcpy(Buffer, FBytes.data() + FPos, size_t(n));
    FPos += n;
    return n;
  }
  Int64 Write(const void*, Int64) override { return 0; }
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override {
    ++Seeks;
    FPos = Origin == soBeginning ? Offset : Origin == soCurrent ? FPos + Offset : Int64(FBytes.size()) + Offset;
    return FPos;
  }
  Integer Seeks = 0;

 private:
  const Bytes& FBytes;
  Int64 FPos = 0;
};

}  // namespace

// A Group 4 page cut short by the end of the file (a real fax page, one strip): the load fails
// naming the strip and the bytes missing, and the rows the file holds whole read as the whole page
// has them.
TEST(TiffCutStrips, CutGroup4PageFailsAndKeepsTheRowsBeforeTheCut) {
  const std::string dir = std::string(ZV_TEST_DATA_DIR) + "/damaged/";
  TRead r;
  ReadTiff(Slurp(dir + "g4-page-cut-short.tif"), r);
  EXPECT_TRUE(r.Aborted);
  EXPECT_NE(r.Failure.find("strip 0 runs past the end of the file: 29585 of its 44063 bytes are missing"),
            std::string::npos)
      << r.Failure;
  TZVBitmap whole;
  {
    TMemoryStream m;
    m.LoadFromFile(dir + "g4-page-cut-short.whole.png");
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    TIOParams p;
    ReadPNGStream(&m, &whole, &p, false, progress);
    ASSERT_FALSE(abort);
  }
  ASSERT_EQ(r.Bitmap.Width(), whole.Width());
  ASSERT_EQ(r.Bitmap.Height(), whole.Height());
  EXPECT_EQ(FirstDifferentRow(r.Bitmap, whole, 0, 503), -1);
}

// Each compression the reader takes, the end of its last strip cut off: the page stops naming that strip,
// and the strips before it read as the whole file has them. The whole file reads without a fault.
TEST(TiffCutStrips, EveryCompressionStopsAtTheCutStrip) {
  constexpr Integer kW = 40, kH = 32;
  TZVBitmap colour(kW, kH, zv24RGB);
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x)
      colour.SetPixel24(x, y, TRGB{Byte(40 + 4 * x), Byte(200 - 3 * y), Byte((x * y) % 251)});
  TZVBitmap bilevel(kW, kH, zv1g);
  for (Integer y = 0; y < kH; ++y)
    for (Integer x = 0; x < kW; ++x) bilevel.SetPixelFromRGB(x, y, ((x / 3 + y / 5) % 2) ? TRGB{255, 255, 255} : TRGB{0, 0, 0});
  // An old-style JPEG page: one strip holding a whole JPEG stream.
  auto oldStyle = [&] {
    TMemoryStream jpeg;
    TIOParams jp;
    TZVAbortFlag abort{false};
    TZVProgressRecord progress;
    progress.Aborting = &abort;
    WriteJPEGStream(&jpeg, colour, &jp, progress);
    const Byte* j = static_cast<const Byte*>(jpeg.Memory());
    tifftest::TDir d;
    d.Long(256, {kW}).Long(257, {kH}).Short(258, {8, 8, 8}).Short(259, {6}).Short(262, {6}).Short(277, {3});
    d.Long(278, {kH});
    d.Strips.push_back(Bytes(j, j + jpeg.Size()));
    return tifftest::BuildTiff({d});
  };
  struct TCase {
    const char* Name;
    Byte Compression;  // the writer's choice; 6: the old-style page above
    bool Bilevel;
    Integer Bps, Spp;
  };
  const TCase cases[] = {
      {"none", 0, false, 8, 3},          {"CCITT modified Huffman", 1, true, 1, 1},
      {"Group 3, 1D", 2, true, 1, 1},    {"Group 3, 2D", 3, true, 1, 1},
      {"Group 4", 4, true, 1, 1},        {"LZW", 5, false, 8, 3},
      {"old-style JPEG", 6, false, 8, 3}, {"JPEG", 7, false, 8, 3},
      {"PackBits", 8, false, 8, 1},      {"Deflate", 9, false, 8, 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes file;
    if (c.Compression == 6) {
      file = oldStyle();
    } else {
      TIOParams p;
      p.BitsPerSample = c.Bps, p.SamplesPerPixel = c.Spp, p.TIFF_Compression = c.Compression;
      p.TIFF_StripCount = 4;
      TMemoryStream s;
      TZVAbortFlag abort{false};
      TZVProgressRecord progress;
      progress.Aborting = &abort;
      WriteTIFFStream(&s, false, c.Bilevel ? &bilevel : &colour, progress, &p);
      ASSERT_FALSE(abort);
      const Byte* m = static_cast<const Byte*>(s.Memory());
      file.assign(m, m + s.Size());
    }
    TRead whole;
    ReadTiff(file, whole);
    ASSERT_FALSE(whole.Aborted) << whole.Failure;
    ASSERT_EQ(whole.Bitmap.Height(), kH);
    size_t at = 0, strips = 0;
    Integer size = 0;
    ASSERT_TRUE(FindValues(file, 273, at, size, strips));
    Int64 missing = 0;
    size_t countAt = 0, n = 0;
    ASSERT_TRUE(FindValues(file, 279, countAt, size, n));
    const Int64 count = Int64(Get(file, countAt + (n - 1) * size_t(size), size));
    // An eighth cut off: a JPEG stream keeps its headers and its first block row.
    const Bytes cut = CutLastStrip(file, count - count / 8, missing);
    TRead r;
    ReadTiff(cut, r);
    EXPECT_TRUE(r.Aborted);
    const std::string reason = "strip " + std::to_string(strips - 1) + " runs past the end of the file: " +
                               std::to_string(missing) + " of its " + std::to_string(count) + " bytes are missing";
    EXPECT_NE(r.Failure.find(reason), std::string::npos) << r.Failure;
    ASSERT_EQ(r.Bitmap.Height(), kH);
    // The whole strips before the cut one; with a single strip, its first row.
    const Integer rowsPerStrip = (kH + Integer(strips) - 1) / Integer(strips);
    const Integer kept = strips > 1 ? rowsPerStrip * Integer(strips - 1) : 1;
    // JPEG decoders may round the rows before a cut a level apart from the whole strip's.
    const bool jpeg = c.Compression == 6 || c.Compression == 7;
    EXPECT_EQ(FirstDifferentRow(r.Bitmap, whole.Bitmap, 0, kept, jpeg ? 2 : 0), -1);
  }
}

// Tiles follow the strips' rule: the tiles and rows before the cut are kept, and the page fails
// naming the tile. A real Deflate page of one 256 x 256 tile over 100 x 40 pixels, cut in that tile,
// and a page of four uncompressed tiles whose last one loses its second half.
TEST(TiffCutStrips, CutTileFailsAndKeepsWhatWasDecoded) {
  TRead deflate;
  ReadTiff(Slurp(std::string(ZV_TEST_DATA_DIR) + "/damaged/tiles-deflate-cut-short.tiff"), deflate);
  EXPECT_TRUE(deflate.Aborted);
  EXPECT_NE(deflate.Failure.find("tile 0 runs past the end of the file: 12123 of its 23952 bytes are missing"),
            std::string::npos)
      << deflate.Failure;
  ASSERT_EQ(deflate.Bitmap.Width(), 100);
  ASSERT_EQ(deflate.Bitmap.Height(), 40);
  // The rows inflated from the bytes the file holds are there.
  for (Integer y = 0; y < 20; ++y) {
    bool painted = false;
    for (Integer x = 0; x < 100 && !painted; ++x) {
      const TRGB c = deflate.Bitmap.GetPixelAsRGB(x, y);
      painted = c.r || c.g || c.b;
    }
    EXPECT_TRUE(painted) << "row " << y;
  }

  const Bytes file = FourTiles();
  TRead whole;
  ReadTiff(file, whole);
  ASSERT_FALSE(whole.Aborted) << whole.Failure;
  Int64 missing = 0;
  TRead cut;
  ReadTiff(CutLastStrip(file, 128, missing, 324, 325), cut);
  EXPECT_TRUE(cut.Aborted);
  EXPECT_NE(cut.Failure.find("tile 3 runs past the end of the file: 128 of its 256 bytes are missing"),
            std::string::npos)
      << cut.Failure;
  ASSERT_EQ(cut.Bitmap.Height(), 32);
  // Tiles 0 to 2 whole, and the first 8 rows of tile 3 (columns 16-31 of rows 16-23).
  EXPECT_EQ(FirstDifferentRow(cut.Bitmap, whole.Bitmap, 0, 24), -1);
}

// A strip or tile of which no byte is in the file is a block cut short: the page stops naming it, and
// the rows before it stay. A real Deflate page cut where its strip 16 starts, and made pages: a file
// cut at the first byte of its last strip or tile, a strip or tile whose offset points past the end.
TEST(TiffCutStrips, BlocksStartingAtOrPastTheEndFailAndKeepTheRowsBefore) {
  const Bytes deflate = Slurp(std::string(ZV_TEST_DATA_DIR) + "/damaged/strips-deflate-past-end.tiff");
  // The same page listing its first 16 strips only (those the file holds): rows 0-255 as the file
  // has them.
  Bytes first16 = deflate;
  for (const Word tag : {Word(273), Word(279)}) {
    const size_t e = EntryOf(first16, tag);
    ASSERT_NE(e, 0u);
    first16[e + 4] = 16, first16[e + 5] = first16[e + 6] = first16[e + 7] = 0;
  }
  // Four PackBits strips of 8 rows, each row of 16 pixels one value.
  tifftest::TDir packBits;
  packBits.Long(256, {16}).Long(257, {32}).Short(258, {8}).Short(259, {32773}).Short(262, {1}).Short(277, {1});
  packBits.Long(278, {8});
  for (Integer s = 0; s < 4; ++s) {
    Bytes strip;
    for (Integer y = 0; y < 8; ++y) strip.insert(strip.end(), {Byte(256 - 15), Byte(7 * (8 * s + y))});
    packBits.Strips.push_back(strip);
  }
  const Bytes strips = tifftest::BuildTiff({packBits}), tiles = FourTiles();
  // Block Index's offset (tag OffsetsTag) set past the end of the file.
  auto offsetPastEnd = [](Bytes F, Word OffsetsTag, size_t Index) {
    size_t at = 0, n = 0;
    Integer size = 0;
    EXPECT_TRUE(FindValues(F, OffsetsTag, at, size, n) && Index < n);
    const UInt64 to = F.size() + 1000;
    for (Integer k = 0; k < size; ++k) F[at + Index * size_t(size) + size_t(k)] = Byte(to >> (8 * k));
    return F;
  };
  Int64 missing = 0;
  struct TCase {
    const char* What;
    Bytes File, Whole;
    std::string Reason;
    Integer KeptRows;  // the rows that read as Whole has them
  } cases[] = {
      {"Deflate strips, cut where strip 16 starts", deflate, first16,
       "strip 16 starts at offset 6381, at or past the end of the file (6381 bytes): none of its", 256},
      {"PackBits strips, cut at the last strip's first byte", CutLastStrip(strips, 0, missing), strips,
       "strip 3 starts at offset", 24},
      {"PackBits strips, an offset past the end", offsetPastEnd(strips, 273, 2), strips,
       "strip 2 starts at offset " + std::to_string(strips.size() + 1000), 16},
      {"tiles, cut at the last tile's first byte", CutLastStrip(tiles, 0, missing, 324, 325), tiles,
       "tile 3 starts at offset", 16},
      {"tiles, an offset past the end", offsetPastEnd(tiles, 324, 1), tiles, "tile 1 starts at offset", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRead whole;
    ReadTiff(c.Whole, whole);
    ASSERT_FALSE(whole.Aborted) << whole.Failure;
    TRead r;
    ReadTiff(c.File, r);
    EXPECT_TRUE(r.Aborted);
    EXPECT_NE(r.Failure.find(c.Reason), std::string::npos) << r.Failure;
    EXPECT_NE(r.Failure.find("bytes are there"), std::string::npos) << r.Failure;
    ASSERT_EQ(r.Bitmap.Height(), whole.Bitmap.Height());
    EXPECT_EQ(FirstDifferentRow(r.Bitmap, whole.Bitmap, 0, c.KeptRows), -1);
  }
}

// A directory array whose values lie past the end of the file fails the page that needs it, with a
// reason naming the tag: old-style JPEG strip offsets, the colour map of a palette page (the page
// would read black), tile byte counts, the sample format. A page that does not need the tag reads
// as before.
TEST(TiffCutStrips, ArraysPastTheEndFailThePageThatNeedsThem) {
  const std::string dir = std::string(ZV_TEST_DATA_DIR) + "/damaged/";
  // The tag's values moved to 4 bytes before the end of the file.
  auto pastEnd = [](Bytes F, Word Tag) {
    const size_t e = EntryOf(F, Tag);
    EXPECT_NE(e, 0u);
    const UInt64 to = F.size() - 4;
    for (Integer k = 0; k < 4; ++k) F[e + 8 + size_t(k)] = Byte(to >> (8 * k));
    return F;
  };
  tifftest::TDir rgb;
  rgb.Long(256, {4}).Long(257, {2}).Short(258, {8, 8, 8}).Short(262, {2}).Short(277, {3});
  rgb.Short(320, std::vector<UInt64>(3 * 256, 7));
  rgb.Strips = {Bytes(24, 200)};
  struct TCase {
    const char* What;
    Bytes File;
    const char* Tag;  // nullptr: the page reads
  } cases[] = {
      {"old-style JPEG, strip offsets", Slurp(dir + "ojpeg-strip-offsets-cut.tiff"), "StripOffsets (tag 273)"},
      {"palette page, colour map", Slurp(dir + "palette-colormap-cut.tif"), "ColorMap (tag 320)"},
      {"tiles, byte counts", pastEnd(FourTiles(), 325), "TileByteCounts (tag 325)"},
      {"RGB page, colour map", pastEnd(tifftest::BuildTiff({rgb}), 320), nullptr},
      {"RGB page, sample format", pastEnd(tifftest::BuildTiff({tifftest::TDir(rgb).Short(339, {1, 1, 1})}), 339),
       "SampleFormat (tag 339)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    TRead r;
    ReadTiff(c.File, r);
    if (!c.Tag) {
      EXPECT_FALSE(r.Aborted) << r.Failure;
      EXPECT_EQ(r.Bitmap.GetPixelAsRGB(3, 1).g, 200);
      continue;
    }
    EXPECT_TRUE(r.Aborted);
    EXPECT_NE(r.Failure.find(std::string(c.Tag) + ": its values lie past the end of the file"), std::string::npos)
        << r.Failure;
  }
}

// A tag the page does not need whose values run past the end of the file is read as absent and its
// default holds, never with values made up for the missing bytes: an old-style JPEG page whose
// ReferenceBlackWhite lacks its last byte reads as the same page without the tag (libtiff ignores
// the tag with a warning, Pillow reads the page without it).
TEST(TiffCutStrips, ATagThePageDoesNotNeedPastTheEndIsReadAsAbsent) {
  const Bytes cut = Slurp(std::string(ZV_TEST_DATA_DIR) + "/damaged/ojpeg-refblackwhite-cut.tiff");
  ASSERT_EQ(cut[0], 'M');  // big-endian
  auto be = [&](size_t At, Integer Size) {
    UInt64 v = 0;
    for (Integer k = 0; k < Size; ++k) v = v << 8 | cut[At + size_t(k)];
    return v;
  };
  Bytes without = cut;
  const size_t dir = size_t(be(4, 4));
  size_t e = 0;
  for (size_t i = 0; i < size_t(be(dir, 2)) && !e; ++i)
    if (be(dir + 2 + 12 * i, 2) == 532) e = dir + 2 + 12 * i;
  ASSERT_NE(e, 0u);
  without[e] = 0xFD, without[e + 1] = 0xE8;  // tag 65000, which no reader knows
  TRead r, w;
  ReadTiff(cut, r);
  ReadTiff(without, w);
  ASSERT_FALSE(w.Aborted) << w.Failure;
  EXPECT_FALSE(r.Aborted) << r.Failure;
  for (const double v : r.Params.EXIF_ReferenceBlackWhite) EXPECT_EQ(v, -1);
  ASSERT_EQ(r.Bitmap.Width(), w.Bitmap.Width());
  ASSERT_EQ(r.Bitmap.Height(), w.Bitmap.Height());
  EXPECT_EQ(FirstDifferentRow(r.Bitmap, w.Bitmap, 0, w.Bitmap.Height()), -1);
}

// An old-style JPEG strip that lacks only its last byte still gives every row (libtiff, Pillow and
// ImageMagick read it whole): it reads as the same bytes do under a byte count that ends with the
// file.
TEST(TiffCutStrips, OldStyleJPEGStripCutAfterItsLastRowReadsWhole) {
  const Bytes file = Slurp(std::string(ZV_TEST_DATA_DIR) + "/damaged/ojpeg-last-byte-cut.tif");
  TRead cut;
  ReadTiff(file, cut);
  EXPECT_FALSE(cut.Aborted) << cut.Failure;
  size_t offAt = 0, countAt = 0, n = 0;
  Integer size = 0;
  ASSERT_TRUE(FindValues(file, 273, offAt, size, n) && FindValues(file, 279, countAt, size, n) && n == 1);
  Bytes fitting = file;
  const UInt64 count = fitting.size() - Get(file, offAt, 4);
  for (Integer k = 0; k < 4; ++k) fitting[countAt + size_t(k)] = Byte(count >> (8 * k));
  TRead whole;
  ReadTiff(fitting, whole);
  ASSERT_FALSE(whole.Aborted) << whole.Failure;
  ASSERT_EQ(cut.Bitmap.Width(), 4160);
  ASSERT_EQ(cut.Bitmap.Height(), 870);
  EXPECT_EQ(FirstDifferentRow(cut.Bitmap, whole.Bitmap, 0, 870), -1);
}

// Checking every strip against the end of the file asks nothing of the stream per strip: a page
// of 400 one-row PackBits strips, read from a stream that answers its size with seeks, costs a
// handful of seeks, not several per strip.
TEST(TiffCutStrips, TheCutCheckCostsNoSeekPerStrip) {
  tifftest::TDir d;
  d.Long(256, {16}).Long(257, {400}).Short(258, {8}).Short(259, {32773}).Short(262, {1}).Short(277, {1});
  d.Long(278, {1});
  for (Integer y = 0; y < 400; ++y) d.Strips.push_back(Bytes{Byte(256 - 15), Byte(y)});  // 16 times y
  const Bytes file = tifftest::BuildTiff({d});
  TSeekCountingStream stream(file);
  TZVBitmap bitmap;
  TIOParams params;
  TZVAbortFlag abort{false};
  TZVProgressRecord progress;
  progress.Aborting = &abort;
  std::unique_ptr<TZVMask> mask;
  Integer pages = 0;
  ReadTIFFStream(&bitmap, &stream, pages, &params, progress, mask);
  ASSERT_FALSE(abort) << ZVTakeReason();
  EXPECT_EQ(bitmap.GetPixelAsRGB(5, 399).g, 399 % 256);
  EXPECT_LT(stream.Seeks, 100);
}

}  // namespace zvt_tiff_cut_strips_test
