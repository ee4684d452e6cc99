// The DICOM reader and its pixel decoding over data sets built in code: preamble, VR forms,
// byte orders, sequences, captured attributes, frame location, every row of the results table,
// windows and value mappings, and the hostile inputs it must refuse cleanly.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>
#include <openjpeg.h>
#include <zlib.h>
#include "dicom_support.h"
#include "pil_support.h"
#include "zvjpeg.h"
#include "zvsettings.h"

namespace zvt_dicom_read_test {

using namespace dicomtest;

namespace {

// A file with Rows x Cols samples of Bits bits and the pixel data Pixels.
TBuilder Grey(Word Rows, Word Cols, Word Bits, const std::vector<Byte>& Pixels, const std::string& Syntax,
              const std::string& Photometric = "MONOCHROME2", Word Stored = 0, Word Signed = 0) {
  TBuilder b;
  b.Little = Syntax != "1.2.840.10008.1.2.2";
  b.Implicit = Syntax == "1.2.840.10008.1.2";
  b.Preamble().Syntax(Syntax);
  b.Image(Rows, Cols, 1, Bits, Photometric, Stored, Signed);
  b.El(0x7FE0, 0x0010, Bits > 8 ? "OW" : "OB", Pixels);
  return b;
}

std::vector<Byte> Words(std::initializer_list<Word> W, bool Little = true) { return LE16(W, Little); }

constexpr const char* kLE = "1.2.840.10008.1.2.1";
constexpr const char* kBE = "1.2.840.10008.1.2.2";
constexpr const char* kImplicit = "1.2.840.10008.1.2";
constexpr const char* kRLE = "1.2.840.10008.1.2.5";

// Encapsulated pixel data: the offset table (Offsets, possibly empty) and one fragment per frame.
TBuilder& Encapsulated(TBuilder& B, const std::vector<uint32_t>& Offsets,
                       const std::vector<std::vector<Byte>>& Frames) {
  B.El(0x7FE0, 0x0010, "OB", {}, 0xFFFFFFFF);
  std::vector<Byte> table;
  for (uint32_t o : Offsets) {
    Byte t[4];
    ZVStoreLE32(t, o);
    table.insert(table.end(), t, t + 4);
  }
  B.Tag(0xE000, uint32_t(table.size()));
  B.Put(table);
  for (const auto& f : Frames) {
    B.Tag(0xE000, uint32_t(f.size()));
    B.Put(f);
  }
  B.Tag(0xE0DD, 0);
  return B;
}

// An RLE fragment of the given segments (each PackBits data).
std::vector<Byte> RLEFragment(const std::vector<std::vector<Byte>>& Segments) {
  std::vector<Byte> f(64, 0);
  ZVStoreLE32(f.data(), uint32_t(Segments.size()));
  for (size_t i = 0; i < Segments.size(); ++i) {
    ZVStoreLE32(&f[4 + i * 4], uint32_t(f.size()));
    f.insert(f.end(), Segments[i].begin(), Segments[i].end());
  }
  return f;
}

}  // namespace

TEST(DicomRead, WithAndWithoutPreambleAndAcrossVRForms) {
  // The same image as a file with preamble, as a bare implicit data set (group 0002 too) and as
  // an explicit file in which one element is written implicitly.
  const std::vector<Byte> pixels = {10, 20, 30, 40, 50, 60};
  const TBuilder file = Grey(2, 3, 8, pixels, kLE);
  TBuilder bare;
  bare.Implicit = true;
  bare.U16(0x0002, true), bare.U16(0x0010, true), bare.U32(18, true);
  bare.Put(std::string("1.2.840.10008.1.2") + '\0');
  bare.Image(2, 3, 1, 8, "MONOCHROME2");
  bare.El(0x7FE0, 0x0010, "OB", pixels);
  TBuilder mixed;
  mixed.Preamble().Syntax(kLE);
  mixed.Image(2, 3, 1, 8, "MONOCHROME2");
  mixed.Implicit = true;
  mixed.Text(0x0008, 0x0060, "CS", "OT");  // two bytes that are no VR: implicit
  mixed.Implicit = false;
  mixed.El(0x7FE0, 0x0010, "OB", pixels);
  for (const TBuilder* b : std::vector<const TBuilder*>{&file, &bare, &mixed}) {
    TRead r;
    ReadBytes(b->B, r);
    ASSERT_FALSE(r.Aborted) << r.Error;
    EXPECT_EQ(r.Bitmap.PixelFormat(), zv8g);
    EXPECT_EQ(Samples(r.Bitmap), (std::vector<int64_t>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(r.Params.Width, 3);
    EXPECT_EQ(r.Params.DicomTagsOrNull()->GetElementTextOf(0x0028, 0x0010), "2");
  }
  TRead m;
  ReadBytes(mixed.B, m);
  EXPECT_EQ(m.Params.DicomTagsOrNull()->GetElementTextOf(0x0008, 0x0060), "OT");
}

TEST(DicomRead, BigEndianDataSetKeepsLittleEndianMetaGroup) {
  const TBuilder b = Grey(1, 3, 16, Words({1, 0x1234, 0xFFFF}, false), kBE);
  ASSERT_EQ(b.B[132], 0x02);  // the meta group's first tag, little-endian
  TRead r;
  ReadBytes(b.B, r);
  ASSERT_FALSE(r.Aborted) << r.Error;
  EXPECT_EQ(Samples(r.Bitmap), (std::vector<int64_t>{1, 0x1234, 0xFFFF}));
  // The list holds numbers little-endian whatever the file's order.
  EXPECT_EQ(r.Params.DicomTagsOrNull()->GetElementTextOf(0x0028, 0x0011), "3");
}

TEST(DicomRead, SequencesKeepFileOrderAndUnknownUndefinedTagsAreSequences) {
  TBuilder b;
  b.Preamble().Syntax(kLE);
  // (0008,1140) SQ, undefined length: an undefined item (elements out of order) and a defined one.
  b.El(0x0008, 0x1140, "SQ", {}, 0xFFFFFFFF);
  b.Tag(0xE000, 0xFFFFFFFF);
  b.Text(0x0008, 0x1155, "UI", "1.2");
  b.Text(0x0008, 0x1150, "UI", "1.3");
  b.Tag(0xE00D, 0);
  TBuilder item;
  item.Text(0x0010, 0x0010, "PN", "Doe");
  b.Tag(0xE000, uint32_t(item.B.size()));
  b.Put(item.B);
  b.Tag(0xE0DD, 0);
  // A private tag with an undefined length followed by an item, written implicitly.
  b.U16(0x0009, true), b.U16(0x1010, true), b.U32(0xFFFFFFFF, true);
  b.Tag(0xE000, 0xFFFFFFFF);
  b.Implicit = true;
  b.Text(0x0009, 0x1011, "LO", "x");
  b.Implicit = false;
  b.Tag(0xE00D, 0).Tag(0xE0DD, 0);
  b.Image(1, 1, 1, 8, "MONOCHROME2");
  b.El(0x7FE0, 0x0010, "OB", {7, 0});
  TRead r;
  ReadBytes(b.B, r);
  ASSERT_FALSE(r.Aborted) << r.Error;
  const TZVDicomTags* t = r.Params.DicomTagsOrNull();
  const auto* items = t->GetSequenceItemsOf(0x0008, 0x1140);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0]->GetElement(0)->Element, 0x1155);  // file order, not sorted
  EXPECT_EQ((*items)[1]->GetElementTextOf(0x0010, 0x0010), "Doe ");
  const TZVDicomElement* priv = t->GetElement(t->IndexOf(0x0009, 0x1010));
  ASSERT_NE(priv, nullptr);
  EXPECT_EQ(priv->VR, dvSQ);
  ASSERT_EQ(priv->Items.size(), 1u);
  EXPECT_EQ(priv->Items[0]->GetElementTextOf(0x0009, 0x1011), "x ");
  EXPECT_EQ(Samples(r.Bitmap), std::vector<int64_t>{7});
}

TEST(DicomRead, PixelDataKeptOnlyOnRequestAndNothingAfterItRead) {
  TBuilder b = Grey(1, 2, 8, {1, 2}, kLE);
  b.Text(0x7FE1, 0x0010, "LO", "after");
  for (bool keep : {false, true}) {
    GetGlobalSettings()->DicomKeepPixelData = keep;
    TRead r;
    ReadBytes(b.B, r);
    GetGlobalSettings()->DicomKeepPixelData = false;
    const TZVDicomTags* t = r.Params.DicomTagsOrNull();
    EXPECT_EQ(t->IndexOf(0x7FE1, 0x0010), -1);
    EXPECT_EQ(t->IndexOf(0x7FE0, 0x0010) >= 0, keep);
    EXPECT_EQ(Samples(r.Bitmap), (std::vector<int64_t>{1, 2}));
  }
}

TEST(DicomRead, CapturedAttributesAndNewerVRs) {
  TBuilder b;
  b.Preamble().Syntax(kLE);
  b.Text(0x0008, 0x0119, "UC", "long code value");  // newer VR: 4-byte length, kept as UN
  b.Image(1, 2, 1, 16, "MONOCHROME2", 12);
  b.Text(0x0028, 0x0008, "IS", " 10 ");
  b.Text(0x0028, 0x1050, "DS", " 40\\400");
  b.Text(0x0028, 0x1051, "DS", "80,5\\1");
  b.Text(0x0028, 0x1052, "DS", "-1024");
  b.Text(0x0028, 0x1053, "DS", "nonsense");
  b.El(0x7FE0, 0x0010, "OW", Words({1, 2}));
  TRead r;
  ReadBytes(b.B, r, zvdrKeepValues, 0, true);
  ASSERT_FALSE(r.Aborted) << r.Error;
  EXPECT_EQ(r.Params.ImageCount, 10);
  EXPECT_EQ(r.Params.BitsPerSample, 12);
  EXPECT_EQ(r.Params.SamplesPerPixel, 1);
  EXPECT_EQ(r.Params.Width, 2);
  EXPECT_DOUBLE_EQ(r.Params.DICOM_WindowCenter, 40);
  EXPECT_DOUBLE_EQ(r.Params.DICOM_WindowWidth, 80.5);
  EXPECT_DOUBLE_EQ(r.Params.DICOM_RescaleIntercept, -1024);
  EXPECT_DOUBLE_EQ(r.Params.DICOM_RescaleSlope, 1);
  const TZVDicomTags* t = r.Params.DicomTagsOrNull();
  EXPECT_EQ(t->GetElement(t->IndexOf(0x0008, 0x0119))->VR, dvUN);
  EXPECT_EQ(t->GetElementTextOf(0x0028, 0x0004), "MONOCHROME2 ");
  // The frame count of a stream: its own read in params-only mode; a missing file gives 0.
  TMemoryStream s;
  s.WriteBuffer(b.B.data(), Int64(b.B.size()));
  s.SetPosition(5);
  EXPECT_EQ(GetDICOMStreamFrameCount(&s), 1);  // from byte 5 on it is no file with ten frames
  s.SetPosition(0);
  EXPECT_EQ(GetDICOMStreamFrameCount(&s), 10);
  EXPECT_EQ(s.Position(), 0);
  EXPECT_EQ(GetDICOMFileFrameCount("/nonexistent/file.dcm"), 0);
}

TEST(DicomPixels, ResultsTableRows) {
  struct Case {
    const char* Name;
    TBuilder File;
    TZVPixelFormat Format;
    std::vector<int64_t> Samples;
  };
  // 1-bit: one bit stream, first pixel in the lowest bit, rows not padded (width 5).
  TBuilder bilevel = Grey(2, 5, 1, {0b10100011, 0b00000010}, kLE);
  TBuilder palette = Grey(1, 3, 8, {0, 1, 2}, kLE, "PALETTE COLOR");
  {
    // Tables written before the pixel data; the blue one is short: its missing entries are black.
    TBuilder p;
    p.Preamble().Syntax(kLE).Image(1, 3, 1, 8, "PALETTE COLOR");
    p.El(0x0028, 0x1201, "OW", Words({0xFFFF, 0, 257 * 10}));
    p.El(0x0028, 0x1202, "OW", Words({0, 0xFFFF, 257 * 20}));
    p.El(0x0028, 0x1203, "OW", Words({0}));
    p.El(0x7FE0, 0x0010, "OB", {0, 1, 2, 0});
    palette = p;
  }
  TBuilder rgbPlanar;
  rgbPlanar.Preamble().Syntax(kLE).Image(1, 2, 3, 8, "RGB");
  rgbPlanar.US(0x0028, 0x0006, 1);
  rgbPlanar.El(0x7FE0, 0x0010, "OB", {1, 2, 3, 4, 5, 6});
  TBuilder rgb;
  rgb.Preamble().Syntax(kLE).Image(1, 2, 3, 8, "RGB");
  rgb.El(0x7FE0, 0x0010, "OB", {1, 2, 3, 4, 5, 6});
  TBuilder ybr;
  ybr.Preamble().Syntax(kLE).Image(1, 2, 3, 8, "YBR_FULL");
  ybr.El(0x7FE0, 0x0010, "OB", {128, 128, 128, 76, 85, 255});
  TBuilder ybr422;  // two pixels sharing their chroma: Y, Y, Cb, Cr
  ybr422.Preamble().Syntax(kLE).Image(1, 2, 3, 8, "YBR_FULL_422");
  ybr422.El(0x7FE0, 0x0010, "OB", {76, 128, 85, 255});
  TBuilder float32 = Grey(1, 2, 32, {1, 0, 0, 0, 0, 0, 1, 0}, kLE);
  const Case cases[] = {
      {"1 bit", bilevel, zv1g, {1, 1, 0, 0, 0, 1, 0, 1, 0, 1}},
      {"8 bit", Grey(1, 3, 8, {0, 7, 255, 0}, kLE), zv8g, {0, 7, 255}},
      {"16 bit implicit", Grey(1, 2, 16, Words({300, 65535}), kImplicit), zv16g, {300, 65535}},
      {"palette", palette, zv24RGB, {255, 0, 0, 0, 255, 0, 10, 20, 0}},
      {"32 bit", float32, zv32f, {1, 65536}},
      {"RGB planar 1", rgbPlanar, zv24RGB, {1, 3, 5, 2, 4, 6}},
      {"RGB planar 0", rgb, zv24RGB, {1, 2, 3, 4, 5, 6}},
      {"YBR_FULL", ybr, zv24RGB, {128, 128, 128, 254, 0, 0}},
      {"YBR_FULL_422", ybr422, zv24RGB, {254, 0, 0, 255, 52, 51}},
  };
  for (const Case& c : cases) {
    TRead r;
    ReadBytes(c.File.B, r);
    ASSERT_FALSE(r.Aborted) << c.Name << ": " << r.Error;
    EXPECT_EQ(r.Bitmap.PixelFormat(), c.Format) << c.Name;
    EXPECT_EQ(Samples(r.Bitmap), c.Samples) << c.Name;
  }
}

// Palette tables read by their descriptors (entries, first value mapped, bits per entry). A table of
// 8-bit entries holds them packed two to a word, as pydicom writes the standard's palettes
// (tests/data/dicom-palette, made with pydicom: red, green, blue and white, then ramps; dcmtk and
// pydicom show it so), or one to a word; values outside a table take its first or last entry. They
// read in false colours before: each word as one 16-bit entry, the second half of the table black.
TEST(DicomPixels, PaletteTablesFollowTheirDescriptors) {
  {
    TRead r;
    ReadBytes(pilcheck::Slurp(std::string(ZV_TEST_DATA_DIR) + "/dicom-palette/palette-8-bit-entries.dcm"), r);
    ASSERT_FALSE(r.Aborted) << r.Error;
    std::vector<int64_t> want;
    for (Integer k = 0; k < 32 * 16; ++k) {
      const Integer i = k % 256;
      if (i < 4) want.insert(want.end(), {i == 0 || i == 3 ? 255 : 0, i == 1 || i == 3 ? 255 : 0, i >= 2 ? 255 : 0});
      else want.insert(want.end(), {i, 255 - i, i * 37 % 256});
    }
    EXPECT_EQ(Samples(r.Bitmap), want);
  }
  const auto descriptor = [](Word Entries, Word First, Word Bits) { return Words({Entries, First, Bits}); };
  struct Case {
    const char* Name;
    Word BitsAllocated;
    std::vector<Byte> Descriptor, Red, Green, Blue, Pixels;
    std::vector<int64_t> Samples;
  };
  const Case cases[] = {
      {"8-bit entries one to a word", 8, descriptor(3, 0, 8), Words({10, 20, 30}), Words({40, 50, 60}),
       Words({70, 80, 90}), {2, 0, 1, 0}, {30, 60, 90, 10, 40, 70, 20, 50, 80}},
      {"16-bit entries from value 100, clamped", 8, descriptor(2, 100, 16), Words({257 * 1, 257 * 2}),
       Words({257 * 3, 257 * 4}), Words({257 * 5, 257 * 6}), {99, 100, 101, 200}, {1, 3, 5, 1, 3, 5, 2, 4, 6, 2, 4, 6}},
      {"16-bit indexes, 8-bit entries packed", 16, descriptor(4, 0, 8), {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12},
       Words({3, 0, 7}), {4, 8, 12, 1, 5, 9, 4, 8, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Integer pixels = Integer(c.Samples.size() / 3);
    TBuilder b;
    b.Preamble().Syntax(kLE).Image(1, Word(pixels), 1, c.BitsAllocated, "PALETTE COLOR");
    for (Word e = 0x1101; e <= 0x1103; ++e) b.El(0x0028, e, "US", c.Descriptor);
    b.El(0x0028, 0x1201, "OW", c.Red).El(0x0028, 0x1202, "OW", c.Green).El(0x0028, 0x1203, "OW", c.Blue);
    std::vector<Byte> data = c.Pixels;
    data.resize(size_t(pixels) * (c.BitsAllocated / 8) + (pixels * (c.BitsAllocated / 8)) % 2, 0);
    b.El(0x7FE0, 0x0010, c.BitsAllocated > 8 ? "OW" : "OB", data);
    TRead r;
    ReadBytes(b.B, r);
    ASSERT_FALSE(r.Aborted) << r.Error;
    EXPECT_EQ(Samples(r.Bitmap), c.Samples);
  }
}

// Colour samples are shown as stored whatever DICOM_Range asks: only grey pictures are windowed.
TEST(DicomPixels, ColourIsNotWindowed) {
  TBuilder rgb;
  rgb.Preamble().Syntax(kLE).Image(1, 2, 3, 8, "RGB");
  rgb.El(0x7FE0, 0x0010, "OB", {10, 20, 30, 40, 50, 60});
  TBuilder planar;
  planar.Preamble().Syntax(kLE).Image(1, 2, 3, 8, "RGB");
  planar.US(0x0028, 0x0006, 1);
  planar.El(0x7FE0, 0x0010, "OB", {10, 40, 20, 50, 30, 60});
  TBuilder rle;
  rle.Preamble().Syntax(kRLE).Image(1, 2, 3, 8, "RGB");
  Encapsulated(rle, {}, {RLEFragment({{1, 10, 40}, {1, 20, 50}, {1, 30, 60}})});
  TBuilder ybr;
  ybr.Preamble().Syntax(kLE).Image(1, 2, 3, 8, "YBR_FULL");
  ybr.El(0x7FE0, 0x0010, "OB", {128, 128, 128, 76, 85, 255});
  struct Case {
    const char* Name;
    const TBuilder& File;
    std::vector<int64_t> Samples;
  };
  const Case cases[] = {
      {"RGB", rgb, {10, 20, 30, 40, 50, 60}},
      {"RGB planar", planar, {10, 20, 30, 40, 50, 60}},
      {"RGB RLE", rle, {10, 20, 30, 40, 50, 60}},
      {"YBR_FULL", ybr, {128, 128, 128, 254, 0, 0}},
  };
  for (const Case& c : cases)
    for (Byte range : {zvdrWindow, zvdrSetBlackWhite}) {
      TRead r;
      ReadBytes(c.File.B, r, range);
      ASSERT_FALSE(r.Aborted) << c.Name << ": " << r.Error;
      EXPECT_EQ(Samples(r.Bitmap), c.Samples) << c.Name << ", range " << int(range);
    }
}

// A big-endian data set packs 8-bit samples of an OW value into words: each pair of bytes comes
// swapped (dcmtk writes RGB so); OB values hold the bytes in order.
TEST(DicomPixels, BigEndianOWBytesOfEightBitSamples) {
  const auto file = [](Word Samples, Word Planar, const char* VR, std::vector<Byte> Pixels, Word Cols,
                       Word Bits = 8) {
    TBuilder b;
    b.Little = false;
    b.Preamble().Syntax(kBE).Image(1, Cols, Samples, Bits, Samples == 3 ? "RGB" : "MONOCHROME2");
    if (Samples == 3) b.US(0x0028, 0x0006, Planar);
    if (std::string(VR) == "OW")
      for (size_t i = 0; i + 1 < Pixels.size(); i += 2) std::swap(Pixels[i], Pixels[i + 1]);
    b.El(0x7FE0, 0x0010, VR, Pixels);
    return b;
  };
  struct Case {
    const char* Name;
    TBuilder File;
    std::vector<int64_t> Samples;
  };
  const Case cases[] = {
      {"RGB OW", file(3, 0, "OW", {1, 2, 3, 4, 5, 6}, 2), {1, 2, 3, 4, 5, 6}},
      {"RGB planar OW", file(3, 1, "OW", {1, 4, 2, 5, 3, 6}, 2), {1, 2, 3, 4, 5, 6}},
      {"RGB OB", file(3, 0, "OB", {1, 2, 3, 4, 5, 6}, 2), {1, 2, 3, 4, 5, 6}},
      {"RGB odd OW", file(3, 0, "OW", {1, 2, 3, 0}, 1), {1, 2, 3}},
      {"grey OW", file(1, 0, "OW", {7, 8, 9, 0}, 3), {7, 8, 9}},
      {"1 bit OW", file(1, 0, "OW", {0b101, 0b1}, 9, 1), {1, 0, 1, 0, 0, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    TRead r;
    ReadBytes(c.File.B, r);
    ASSERT_FALSE(r.Aborted) << c.Name << ": " << r.Error;
    EXPECT_EQ(Samples(r.Bitmap), c.Samples) << c.Name;
  }
}

namespace {

// Raw deflate (no zlib header) of Bytes, as the deflated transfer syntax stores its data set.
std::vector<Byte> RawDeflate(const std::vector<Byte>& Bytes) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<Byte> out(deflateBound(&z, uLong(Bytes.size())));
  z.next_in = const_cast<Bytef*>(Bytes.data());
  z.avail_in = uInt(Bytes.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

}  // namespace

// Deflated explicit VR little endian: the data set after the file meta group is inflated and read;
// a deflate stream that does not inflate fails, saying so.
TEST(DicomRead, DeflatedDataSet) {
  TBuilder meta;
  meta.Preamble().Syntax("1.2.840.10008.1.2.1.99");
  TBuilder set;
  set.Image(2, 3, 1, 8, "MONOCHROME2").Text(0x0010, 0x0010, "PN", "Doe");
  set.El(0x7FE0, 0x0010, "OB", {1, 2, 3, 4, 5, 6});
  std::vector<Byte> file = meta.B;
  const std::vector<Byte> packed = RawDeflate(set.B);
  file.insert(file.end(), packed.begin(), packed.end());
  TRead r;
  ReadBytes(file, r);
  ASSERT_FALSE(r.Aborted) << r.Error;
  EXPECT_EQ(Samples(r.Bitmap), (std::vector<int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(r.Params.DicomTagsOrNull()->GetElementTextOf(0x0010, 0x0010), "Doe ");
  EXPECT_EQ(r.Params.DicomTagsOrNull()->GetElementTextOf(0x0002, 0x0010), "1.2.840.10008.1.2.1.99");
  // The same data set stored as it is, and a damaged stream.
  std::vector<Byte> plain = meta.B, damaged = meta.B;
  plain.insert(plain.end(), set.B.begin(), set.B.end());
  damaged.insert(damaged.end(), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  for (const auto& bytes : {plain, damaged}) {
    TRead f;
    ReadBytes(bytes, f);
    EXPECT_TRUE(f.Aborted);
    EXPECT_NE(f.Error.find("deflated data set"), std::string::npos) << f.Error;
  }
}

namespace {

// Raw deflate of Head followed by Zeros zero bytes, fed in pieces (nothing of the size of the
// inflated data is held).
std::vector<Byte> RawDeflateWithZeros(const std::vector<Byte>& Head, size_t Zeros) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::vector<Byte> out, buffer(size_t(1) << 16);
  const std::vector<Byte> zeros(size_t(1) << 20, 0);
  const auto feed = [&](const Byte* P, size_t N, int Flush) {
    z.next_in = const_cast<Bytef*>(P);
    z.avail_in = uInt(N);
    int rc = Z_OK;
    do {
      z.next_out = buffer.data();
      z.avail_out = uInt(buffer.size());
      rc = deflate(&z, Flush);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - z.avail_out));
    } while (z.avail_out == 0 || (Flush == Z_FINISH && rc != Z_STREAM_END));
  };
  feed(Head.data(), Head.size(), Z_NO_FLUSH);
  for (size_t left = Zeros; left > 0;) {
    const size_t n = std::min(left, zeros.size());
    feed(zeros.data(), n, Z_NO_FLUSH);
    left -= n;
  }
  feed(nullptr, 0, Z_FINISH);
  deflateEnd(&z);
  return out;
}

// A file of the deflated syntax whose data set is Set followed by Zeros zero bytes.
std::vector<Byte> DeflatedFile(const TBuilder& Set, size_t Zeros) {
  TBuilder meta;
  meta.Preamble().Syntax("1.2.840.10008.1.2.1.99");
  std::vector<Byte> file = meta.B;
  const std::vector<Byte> packed = RawDeflateWithZeros(Set.B, Zeros);
  file.insert(file.end(), packed.begin(), packed.end());
  return file;
}

}  // namespace

// A deflated data set is inflated piece by piece, only as far as the data set can use: the
// elements up to the pixel data, then the frames up to the one read. A header claiming a picture
// past the library's limit is refused once its elements are inflated, not after inflating
// gigabytes of zeros; its parameters alone (and its frame count) need nothing of the pixels.
TEST(DicomRead, DeflatedDataSetInflatesOnlyWhatItCanUse) {
  TBuilder huge;
  huge.Image(60000, 60000, 1, 8, "MONOCHROME2");
  huge.El(0x7FE0, 0x0010, "OB", {}, Int64(60000) * 60000);
  const std::vector<Byte> bomb = DeflatedFile(huge, size_t(64) << 20);
  ASSERT_LT(bomb.size(), size_t(128) << 10);
  TRead r;
  ReadBytes(bomb, r);
  EXPECT_TRUE(r.Aborted);
  EXPECT_EQ(r.Error,
            "DICOM deflated data set: 60000 x 60000 is 3600000000 pixels, more than the library's limit of 268435456");
  TRead params;
  ReadBytes(bomb, params, zvdrKeepValues, 0, true);
  EXPECT_FALSE(params.Aborted) << params.Error;
  EXPECT_EQ(params.Params.Width, 60000);
  EXPECT_EQ(params.Params.Height, 60000);
  TMemoryStream s;
  s.WriteBuffer(bomb.data(), Int64(bomb.size()));
  s.SetPosition(0);
  EXPECT_EQ(GetDICOMStreamFrameCount(&s), 1);
  // Three frames followed by zeros the reader never needs: each frame still reads.
  TBuilder frames;
  frames.Image(2, 2, 1, 8, "MONOCHROME2").Text(0x0028, 0x0008, "IS", "3");
  frames.El(0x7FE0, 0x0010, "OB", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  const std::vector<Byte> file = DeflatedFile(frames, size_t(8) << 20);
  for (Integer index = 0; index < 3; ++index) {
    TRead f;
    ReadBytes(file, f, zvdrKeepValues, index);
    ASSERT_FALSE(f.Aborted) << f.Error;
    EXPECT_EQ(Samples(f.Bitmap), (std::vector<int64_t>{index * 4 + 1, index * 4 + 2, index * 4 + 3, index * 4 + 4}));
  }
}

// Zeros read as elements (eight bytes each, all of one tag, once a run that took quadratic time
// to sort in): a data set of more than the element limit is refused.
TEST(DicomRead, ElementsPastTheLimitAreRefused) {
  TBuilder meta;
  meta.Preamble().Syntax(kLE);
  std::vector<Byte> file = meta.B;
  file.resize(file.size() + (size_t(1) << 23) + 64, 0);
  TRead r;
  ReadBytes(file, r);
  EXPECT_TRUE(r.Aborted);
  EXPECT_EQ(r.Error, "DICOM elements: the data set holds more than 1048576 elements");
}

TEST(DicomPixels, FramesByOffsetByItemsAndNatively) {
  // Three native frames of one 16-bit sample: ImageIndex 5 is limited to frame 2.
  TBuilder n;
  n.Preamble().Syntax(kLE).Image(1, 1, 1, 16, "MONOCHROME2").Text(0x0028, 0x0008, "IS", "3");
  n.El(0x7FE0, 0x0010, "OW", Words({11, 22, 33}));
  TRead r;
  ReadBytes(n.B, r, zvdrKeepValues, 5);
  EXPECT_EQ(Samples(r.Bitmap), std::vector<int64_t>{33});
  EXPECT_EQ(r.Params.ImageIndex, 2);
  // RLE frames found through the offset table, and by walking items when the table is empty.
  const std::vector<std::vector<Byte>> frames = {RLEFragment({{0, 5}}), RLEFragment({{0, 6}}), RLEFragment({{0, 7}})};
  for (bool table : {true, false}) {
    TBuilder e;
    e.Preamble().Syntax(kRLE).Image(1, 1, 1, 8, "MONOCHROME2").Text(0x0028, 0x0008, "IS", "3");
    std::vector<uint32_t> offsets;
    if (table) offsets = {0, uint32_t(8 + frames[0].size()), uint32_t(16 + frames[0].size() + frames[1].size())};
    Encapsulated(e, offsets, frames);
    TRead f;
    ReadBytes(e.B, f, zvdrKeepValues, 2);
    ASSERT_FALSE(f.Aborted) << f.Error;
    EXPECT_EQ(Samples(f.Bitmap), std::vector<int64_t>{7}) << (table ? "offset table" : "items");
  }
  // A table shorter than the frame count: the frame without an entry is an error, not a read past it.
  TBuilder shortTable;
  shortTable.Preamble().Syntax(kRLE).Image(1, 1, 1, 8, "MONOCHROME2").Text(0x0028, 0x0008, "IS", "3");
  Encapsulated(shortTable, {0}, frames);
  TRead s;
  ReadBytes(shortTable.B, s, zvdrKeepValues, 2);
  EXPECT_TRUE(s.Aborted);
  EXPECT_NE(s.Error.find("no entry"), std::string::npos) << s.Error;
}

TEST(DicomPixels, RLESegments) {
  // 16-bit grey: high bytes in segment 0, low bytes in segment 1; 8-bit RGB in three segments.
  TBuilder g;
  g.Preamble().Syntax(kRLE).Image(1, 3, 1, 16, "MONOCHROME2");
  Encapsulated(g, {}, {RLEFragment({{Byte(-2), 0x12}, {2, 1, 2, 3}})});
  TRead r;
  ReadBytes(g.B, r);
  ASSERT_FALSE(r.Aborted) << r.Error;
  EXPECT_EQ(Samples(r.Bitmap), (std::vector<int64_t>{0x1201, 0x1202, 0x1203}));
  TBuilder c;
  c.Preamble().Syntax(kRLE).Image(1, 2, 3, 8, "RGB");
  Encapsulated(c, {}, {RLEFragment({{Byte(-1), 9}, {1, 1, 2}, {Byte(-128), 1, 3, 4}})});
  TRead cr;
  ReadBytes(c.B, cr);
  ASSERT_FALSE(cr.Aborted) << cr.Error;
  EXPECT_EQ(Samples(cr.Bitmap), (std::vector<int64_t>{9, 1, 3, 9, 2, 4}));
}

TEST(DicomPixels, WindowSourcesAndMappings) {
  // 12-bit signed: 0x800 is -2048, 0x7FF is 2047; the window from the data spans them.
  {
    TRead r;
    ReadBytes(Grey(1, 3, 16, Words({0x800, 0x7FF, 0}), kLE, "MONOCHROME2", 12, 1).B, r, zvdrWindow);
    EXPECT_EQ(Samples(r.Bitmap), (std::vector<int64_t>{0, 65535, 32775}));  // a -2048, b 2047
  }
  // MONOCHROME1 reverses the grey levels over the full range.
  {
    TRead r;
    ReadBytes(Grey(1, 2, 16, Words({0, 1000}), kLE, "MONOCHROME1").B, r, zvdrWindow);
    EXPECT_EQ(Samples(r.Bitmap), (std::vector<int64_t>{65535, 0}));
  }
  // The VOI LUT sequence's window wins over the file's own; smallest and largest come before the
  // data. Window (c 100, w 101): a = 49, b = 149.
  const auto voi = [](bool Sequence, bool Range) {
    TBuilder b;
    b.Preamble().Syntax(kLE).Image(1, 3, 1, 16, "MONOCHROME2");
    if (Range) b.US(0x0028, 0x0106, 0).US(0x0028, 0x0107, 200);
    if (Sequence) {
      TBuilder item;
      item.Text(0x0028, 0x1050, "DS", "100").Text(0x0028, 0x1051, "DS", "101");
      b.El(0x0028, 0x3110, "SQ", {}, 0xFFFFFFFF);
      b.Tag(0xE000, uint32_t(item.B.size()));
      b.Put(item.B);
      b.Tag(0xE0DD, 0);
    }
    b.El(0x7FE0, 0x0010, "OW", Words({0, 99, 149}));
    return b;
  };
  struct Case {
    bool Sequence, Range;
    std::vector<int64_t> Expected;
  };
  const Case cases[] = {
      {true, true, {0, Trunc((99.0 - 49) / 100 * 65535), 65535}},
      {false, true, {0, Trunc(99.0 / 199 * 65535), Trunc(149.0 / 199 * 65535)}},  // c 100, w 200: a 0, b 199
      {false, false, {0, Trunc(99.0 / 149 * 65535), 65535}},
  };
  for (const Case& c : cases) {
    TRead r;
    ReadBytes(voi(c.Sequence, c.Range).B, r, zvdrWindow);
    EXPECT_EQ(Samples(r.Bitmap), c.Expected) << c.Sequence << c.Range;
  }
}

// Kept values of signed samples are sign-extended from their stored bits (bits above them, which
// may hold anything, are dropped); unsigned ones stay as stored.
TEST(DicomPixels, SignedKeptValuesAreSignExtended) {
  TBuilder rle;
  rle.Preamble().Syntax(kRLE).Image(1, 2, 1, 16, "MONOCHROME2", 12, 1);
  Encapsulated(rle, {}, {RLEFragment({{1, 0x08, 0x07}, {1, 0x00, 0xFF}})});
  struct Case {
    const char* Name;
    std::vector<Byte> File;
    std::vector<int64_t> Samples;  // as 16-bit words
  };
  const Case cases[] = {
      {"12 of 16 signed", Grey(1, 4, 16, Words({0x800, 0x7FF, 0xFFF, 0xF001}), kLE, "MONOCHROME2", 12, 1).B,
       {0xF800, 0x7FF, 0xFFFF, 1}},
      {"12 of 16 unsigned", Grey(1, 2, 16, Words({0x800, 0xFFF}), kLE, "MONOCHROME2", 12, 0).B, {0x800, 0xFFF}},
      {"16 of 16 signed", Grey(1, 2, 16, Words({0x8000, 0x7FFF}), kLE, "MONOCHROME2", 16, 1).B, {0x8000, 0x7FFF}},
      {"12 of 16 signed RLE", rle.B, {0xF800, 0x7FF}},
  };
  for (const Case& c : cases) {
    TRead r;
    ReadBytes(c.File, r, zvdrKeepValues);
    ASSERT_FALSE(r.Aborted) << c.Name << ": " << r.Error;
    EXPECT_EQ(Samples(r.Bitmap), c.Samples) << c.Name;
  }
}

namespace {

struct TVectorOut {
  std::vector<Byte> Data;
  size_t Pos = 0;
};

// A lossless one-component JPEG 2000 code stream of Samples (one row) with the given precision and
// sign, made by OpenJPEG itself.
std::vector<Byte> J2KCodeStream(const std::vector<Integer>& Samples, OPJ_UINT32 Prec, bool Signed) {
  opj_image_cmptparm_t parm = {};
  parm.dx = parm.dy = 1, parm.w = OPJ_UINT32(Samples.size()), parm.h = 1, parm.prec = Prec, parm.sgnd = Signed;
  opj_image_t* image = opj_image_create(1, &parm, OPJ_CLRSPC_GRAY);
  image->x1 = parm.w, image->y1 = 1;
  for (size_t i = 0; i < Samples.size(); ++i) image->comps[0].data[i] = Samples[i];
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.numresolution = 1;
  TVectorOut out;
  opj_codec_t* codec = opj_create_compress(OPJ_CODEC_J2K);
  opj_stream_t* s = opj_stream_create(1 << 16, OPJ_FALSE);
  opj_stream_set_write_function(s, [](void* B, OPJ_SIZE_T N, void* U) -> OPJ_SIZE_T {
    auto* o = static_cast<TVectorOut*>(U);
    if (o->Data.size() < o->Pos + N) o->Data.resize(o->Pos + N);
    std::memcpy(o->Data.data() + o->Pos, B, N);
    o->Pos += N;
    return N;
  });
  opj_stream_set_skip_function(s, [](OPJ_OFF_T N, void* U) -> OPJ_OFF_T {
    static_cast<TVectorOut*>(U)->Pos += size_t(N);
    return N;
  });
  opj_stream_set_seek_function(s, [](OPJ_OFF_T At, void* U) -> OPJ_BOOL {
    static_cast<TVectorOut*>(U)->Pos = size_t(At);
    return OPJ_TRUE;
  });
  opj_stream_set_user_data(s, &out, nullptr);
  const bool ok = opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, s) && opj_encode(codec, s) &&
                  opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  if (out.Data.size() % 2) out.Data.push_back(0);
  return out.Data;
}

}  // namespace

// A JPEG 2000 frame under a signed data set: a signed code stream gives its values; an unsigned
// one (its encoder dropped the sign) holds the two's complement bits, read as the peers read
// them; an unsigned data set keeps unsigned values.
TEST(DicomPixels, JPEG2000SignOfTheCodeStream) {
  const std::vector<Integer> values = {-2048, -1, 0, 2047};
  std::vector<Integer> bits;
  for (Integer v : values) bits.push_back(v & 0xFFF);
  struct Case {
    const char* Name;
    std::vector<Byte> Stream;
    Word DataSetSigned;
    std::vector<int64_t> Samples;  // kept, as 16-bit words
  };
  const Case cases[] = {
      {"signed in signed", J2KCodeStream(values, 12, true), 1, {0xF800, 0xFFFF, 0, 0x7FF}},
      {"unsigned in signed", J2KCodeStream(bits, 12, false), 1, {0xF800, 0xFFFF, 0, 0x7FF}},
      {"unsigned in unsigned", J2KCodeStream(bits, 12, false), 0, {0x800, 0xFFF, 0, 0x7FF}},
  };
  for (const Case& c : cases) {
    TBuilder b;
    b.Preamble().Syntax("1.2.840.10008.1.2.4.90").Image(1, 4, 1, 16, "MONOCHROME2", 12, c.DataSetSigned);
    Encapsulated(b, {}, {c.Stream});
    TRead r;
    ReadBytes(b.B, r, zvdrKeepValues);
    ASSERT_FALSE(r.Aborted) << c.Name << ": " << r.Error;
    EXPECT_EQ(Samples(r.Bitmap), c.Samples) << c.Name;
  }
}

namespace {

// A JPEG stream of Image with JPEG_ColorSpace Space, its markers edited: Edit gets each segment
// up to the scan header (marker and body) and returns what replaces it (nothing drops it).
std::vector<Byte> EditedJPEG(const TZVBitmap& Image, Byte Space,
                             const std::function<std::vector<Byte>(Byte, const std::vector<Byte>&)>& Edit) {
  TIOParams p;
  p.JPEG_ColorSpace = Space;
  p.JPEG_Quality = 95;
  TMemoryStream ms;
  TZVProgressRecord pr;
  WriteJPEGStream(&ms, Image, &p, pr);
  const Byte* d = static_cast<const Byte*>(ms.Memory());
  const std::vector<Byte> in(d, d + ms.Size());
  std::vector<Byte> out(in.begin(), in.begin() + 2);
  size_t i = 2;
  bool scan = false;
  while (i + 4 <= in.size() && !scan) {
    scan = in[i + 1] == 0xDA;
    const size_t len = size_t(in[i + 2]) << 8 | in[i + 3];
    const std::vector<Byte> e = Edit(in[i + 1], std::vector<Byte>(in.begin() + long(i + 4), in.begin() + long(i + 2 + len)));
    i += 2 + len;
    if (e.empty()) continue;
    out.push_back(0xFF);
    out.push_back(e[0]);
    out.push_back(Byte((e.size() + 1) >> 8));
    out.push_back(Byte(e.size() + 1));
    out.insert(out.end(), e.begin() + 1, e.end());
  }
  out.insert(out.end(), in.begin() + long(i), in.end());
  if (out.size() % 2) out.push_back(0);
  return out;
}

// Segment edits: component ids 1, 2, 3 (which libjpeg takes for YCbCr) in the frame and scan headers.
std::vector<Byte> IdsOneTwoThree(Byte Marker, std::vector<Byte> Body) {
  if (Marker == 0xC0)
    for (size_t k = 0; k < Body[5]; ++k) Body[6 + k * 3] = Byte(k + 1);
  if (Marker == 0xDA)
    for (size_t k = 0; k < Body[0]; ++k) Body[1 + k * 2] = Byte(k + 1);
  Body.insert(Body.begin(), Marker);
  return Body;
}

}  // namespace

// Colour JPEG frames hold what the photometric interpretation says: RGB components come through
// untransformed whatever JFIF or the component ids suggest, unless an Adobe marker asks for the
// YCbCr transform; YBR frames are transformed.
TEST(DicomPixels, JPEGColourFollowsThePhotometricInterpretation) {
  // One flat colour far from grey: read with the wrong transform, it comes back far off.
  TZVBitmap image(32, 16, zv24RGB);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 32; ++x) static_cast<TRGB*>(image.Scanline(y))[x] = TRGB{30, 200, 220};
  const auto keep = [](Byte M, std::vector<Byte> B) {
    B.insert(B.begin(), M);
    return B;
  };
  const auto noAdobe = [](Byte M, std::vector<Byte> B) {
    if (M == 0xEE) return std::vector<Byte>();
    return IdsOneTwoThree(M, std::move(B));
  };
  const auto shortAdobe = [](Byte M, std::vector<Byte> B) {
    if (M == 0xEE) B.resize(7);  // "Adobe" and the version, no transform
    return IdsOneTwoThree(M, std::move(B));
  };
  const auto jfif = [](Byte M, std::vector<Byte> B) {
    if (M == 0xEE) return std::vector<Byte>{0xE0, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    return IdsOneTwoThree(M, std::move(B));
  };
  struct Case {
    const char* Name;
    std::vector<Byte> Frame;
    const char* Photometric;
  };
  const Case cases[] = {
      {"RGB, Adobe transform 0", EditedJPEG(image, 0, keep), "RGB"},
      {"RGB, no marker, ids 1 2 3", EditedJPEG(image, 0, noAdobe), "RGB"},
      {"RGB, Adobe without transform", EditedJPEG(image, 0, shortAdobe), "RGB"},
      {"RGB, JFIF", EditedJPEG(image, 0, jfif), "RGB"},
      {"YBR_FULL_422, YCbCr", EditedJPEG(image, 2, keep), "YBR_FULL_422"},
  };
  for (const Case& c : cases) {
    TBuilder b;
    b.Preamble().Syntax("1.2.840.10008.1.2.4.50").Image(16, 32, 3, 8, c.Photometric);
    Encapsulated(b, {}, {c.Frame});
    TRead r;
    ReadBytes(b.B, r, zvdrWindow);
    ASSERT_FALSE(r.Aborted) << c.Name << ": " << r.Error;
    const std::vector<int64_t> ours = Samples(r.Bitmap), theirs = Samples(image);
    ASSERT_EQ(ours.size(), theirs.size());
    int64_t worst = 0;
    for (size_t i = 0; i < ours.size(); ++i) worst = std::max<int64_t>(worst, std::llabs(ours[i] - theirs[i]));
    EXPECT_LE(worst, 4) << c.Name;
  }
}

TEST(DicomPixels, SetBlackWhiteClampsAndSetsTheDisplayRange) {
  // Signed 16-bit with slope 1: u moves by half the range; the value offset and display range follow.
  TBuilder b = Grey(1, 2, 16, Words({0xFFFF, 5}), kLE, "MONOCHROME2", 16, 1);
  TRead r;
  ReadBytes(b.B, r, zvdrSetBlackWhite);
  EXPECT_EQ(Samples(r.Bitmap), (std::vector<int64_t>{32767, 32773}));
  EXPECT_DOUBLE_EQ(r.Params.DICOM_ValueOffset, 32768);
  // A slope that would take a sample past 255 is held at 255, never wrapped.
  TBuilder s;
  s.Preamble().Syntax(kLE).Image(1, 2, 1, 8, "MONOCHROME2").Text(0x0028, 0x1053, "DS", "3");
  s.El(0x7FE0, 0x0010, "OB", {1, 200});
  TRead t;
  ReadBytes(s.B, t, zvdrSetBlackWhite);
  EXPECT_EQ(Samples(t.Bitmap), (std::vector<int64_t>{3, 255}));
  // Window from the data: low 3, width 598, centre 302; display range 302 - 299 .. 299 + 302.
  EXPECT_DOUBLE_EQ(t.Bitmap.DisplayRangeMin, 3);
  EXPECT_DOUBLE_EQ(t.Bitmap.DisplayRangeMax, 601);
}

TEST(DicomPixels, Packed12BitSamplesStartAtTheValue) {
  TBuilder b;
  b.Preamble().Syntax(kLE).Image(1, 2, 1, 12, "MONOCHROME2");
  b.El(0x7FE0, 0x0010, "OB", {0x23, 0x61, 0x45, 0});  // 0x123, 0x456
  TRead r;
  ReadBytes(b.B, r);
  ASSERT_FALSE(r.Aborted) << r.Error;
  EXPECT_EQ(Samples(r.Bitmap), (std::vector<int64_t>{0x123, 0x456}));
}

TEST(DicomPixels, ProgressByRowAndByPlane) {
  TBuilder planar;
  planar.Preamble().Syntax(kLE).Image(4, 1, 3, 8, "RGB");
  planar.US(0x0028, 0x0006, 1);
  planar.El(0x7FE0, 0x0010, "OB", std::vector<Byte>(12, 9));
  TRead r;
  ReadBytes(planar.B, r);
  ASSERT_FALSE(r.Progress.empty());
  EXPECT_EQ(r.Progress.front(), 8);  // one row of a plane: a twelfth
  EXPECT_EQ(r.Progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(r.Progress.begin(), r.Progress.end()));
}

TEST(DicomPixels, FailuresSetTheAbortFlagWithAMessage) {
  TBuilder rgb16;
  rgb16.Preamble().Syntax(kLE).Image(1, 1, 3, 16, "RGB");
  rgb16.El(0x7FE0, 0x0010, "OW", Words({1, 2, 3}));
  TBuilder jpegLS;
  jpegLS.Preamble().Syntax("1.2.840.10008.1.2.4.80").Image(1, 1, 1, 8, "MONOCHROME2");
  Encapsulated(jpegLS, {}, {{1, 2, 3, 4}});
  TBuilder mpeg;
  mpeg.Preamble().Syntax("1.2.840.10008.1.2.4.100").Image(1, 1, 1, 8, "MONOCHROME2");
  Encapsulated(mpeg, {}, {{1, 2}});
  TBuilder truncated = Grey(4, 4, 8, std::vector<Byte>(16, 1), kLE);
  truncated.B.resize(truncated.B.size() - 3);
  TBuilder shortRLE;
  shortRLE.Preamble().Syntax(kRLE).Image(1, 1, 1, 8, "MONOCHROME2");
  Encapsulated(shortRLE, {}, {{1, 2, 3, 4}});
  TBuilder noFrameItem;
  noFrameItem.Preamble().Syntax(kRLE).Image(1, 1, 1, 8, "MONOCHROME2");
  noFrameItem.El(0x7FE0, 0x0010, "OB", {}, 0xFFFFFFFF).Tag(0xE000, 0).Tag(0xE0DD, 0);
  struct Case {
    const char* Name;
    std::vector<Byte> Bytes;
    const char* Says;
  };
  const Case cases[] = {
      {"3 x 16-bit RGB", rgb16.B, "3 samples of 16 bits (16 allocated), photometric interpretation \"RGB\""},
      {"JPEG-LS", jpegLS.B, "1.2.840.10008.1.2.4.80"},
      {"MPEG", mpeg.B, "MPEG"},
      {"truncated native", truncated.B, "needed"},
      {"short RLE fragment", shortRLE.B, "shorter than its header"},
      {"no frame item", noFrameItem.B, "has no item"},
  };
  for (const Case& c : cases) {
    TRead r;
    ReadBytes(c.Bytes, r);
    EXPECT_TRUE(r.Aborted) << c.Name;
    EXPECT_NE(r.Error.find(c.Says), std::string::npos) << c.Name << ": " << r.Error;
  }
  // A data set without pixel data, or a stream that is no DICOM, is no picture: it fails, saying so;
  // its parameters alone still read.
  for (const std::vector<Byte>& bytes : {TBuilder().Preamble().Syntax(kLE).B, std::vector<Byte>(300, 'x')}) {
    TRead r;
    ReadBytes(bytes, r);
    EXPECT_TRUE(r.Aborted);
    EXPECT_NE(r.Error.find("no pixel data"), std::string::npos) << r.Error;
    EXPECT_TRUE(r.Bitmap.IsEmpty());
    TRead p;
    ReadBytes(bytes, p, zvdrKeepValues, 0, true);
    EXPECT_FALSE(p.Aborted) << p.Error;
  }
}

TEST(DicomRead, HostileNestingAndPaletteSizes) {
  // Sequences nested far deeper than the limit, each with defined lengths: the read ends the
  // deep ones and still finds the pixel data after them.
  std::vector<Byte> inner;
  for (Integer i = 0; i < 200; ++i) {
    TBuilder level;
    level.El(0x0008, 0x1140, "SQ", {}, uint32_t(inner.size() + 8));
    level.Tag(0xE000, uint32_t(inner.size()));
    level.Put(inner);
    inner = level.B;
  }
  TBuilder b;
  b.Preamble().Syntax(kLE).Image(1, 1, 1, 8, "PALETTE COLOR");
  b.US(0x0028, 0x0100, 32);  // 2^32 palette entries asked for: at most 65,536 taken
  b.El(0x0028, 0x1201, "OW", Words({0xFFFF}));
  b.Put(inner);
  b.El(0x7FE0, 0x0010, "OB", {0, 0});
  TRead r;
  ReadBytes(b.B, r);
  EXPECT_TRUE(r.Aborted);  // 8 bits stored in 32 allocated: no layout of the table
  EXPECT_NE(r.Params.DicomTagsOrNull()->IndexOf(0x0008, 0x1140), -1);
}

TEST(DicomDictionary, TellingRowsAndOrder) {
  struct Row {
    Word G, E;
    Byte VR;
  };
  const Row rows[] = {{0x0002, 0x0010, dvUI},     {0x0008, 0x0060, dvCS}, {0x0010, 0x0010, dvPN},
                      {0x0028, 0x0004, dvCS},     {0x0028, 0x0008, dvIS}, {0x0028, 0x0010, dvUS},
                      {0x0028, 0x0106, dvUSorSS}, {0x0028, 0x1050, dvDS}, {0x0028, 0x1201, dvOW},
                      {0x0028, 0x3110, dvSQ},     {0x7FE0, 0x0010, dvOW}, {0xFFFE, 0xE000, dvUnknown},
                      {0x0000, 0x0000, dvUL},     {0x0008, 0x0119, dvUN}};  // UC, newer than the VR codes
  for (const Row& r : rows) {
    const TZVDicomDictEntry* e = FindDICOMDictionaryEntry(r.G, r.E);
    ASSERT_NE(e, nullptr) << std::hex << r.G << "," << r.E;
    EXPECT_EQ(e->VR & 0xFF, r.VR) << std::hex << r.G << "," << r.E;
  }
  EXPECT_EQ(FindDICOMDictionaryEntry(0x0009, 0x0010), nullptr);
  EXPECT_EQ(kDicomDictionarySize, 4904u);
  for (size_t i = 1; i < kDicomDictionarySize; ++i) {
    const auto& a = kDicomDictionary[i - 1];
    const auto& b = kDicomDictionary[i];
    ASSERT_TRUE(a.Group < b.Group || (a.Group == b.Group && a.Element < b.Element)) << i;
  }
  // The start-up gives the tag list's setters this dictionary.
  TZVDicomTags t;
  t.SetNumber(0x0028, 0x0010, true, 5);
  EXPECT_EQ(t.GetElement(0)->VR, dvUS);
}

}  // namespace zvt_dicom_read_test
