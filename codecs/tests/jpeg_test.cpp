/*
 * Runs JPEG files through the library in memory and checks the pixels, parameters, abort flags and
 * markers that come out. Most cases start from a small picture encoded by the library's own
 * writer; many then change bytes or segments at known offsets and read the result back. Outcomes
 * arrive in several ways: the row count returned, the abort flag that the progress record points
 * to, warning fields in the parameters, a stored reason text, and exceptions for libjpeg errors.
 * The flag, the stored reason and the global settings outlast a single call, so tests that reuse
 * them reset them between steps. Helpers in unnamed namespaces build ICC chunks and EXIF blocks
 * byte by byte, so that expected positions can be worked out by hand.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "jpeg_support.h"
#include "zvcodecframe.h"
#include "zvexif.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvlastreason.h"
#include "zvmarkers.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvbinary.h"

namespace zvt_jpeg_test {

using namespace jpegtest;

namespace {
// Reports zero bytes taken for any write, while the rest still behaves as a memory stream. The
// writer thus meets a failed write that comes as a return value and not as an exception.
class TRefusingStream : public TMemoryStream {
 public:
  Int64 Write(const void*, Int64) override { return 0; }
};

// Encodes the smooth picture at quality 95. Callers use the bytes as raw material: they cut them,
// patch header fields or splice segments in, so the result is a fresh vector on each call.
std::vector<Byte> SmallJpeg(Integer W = 32, Integer H = 24) {
  TIOParams p;
  p.JPEG_Quality = 95;
  return WriteBytes(*Smooth(W, H), p);
}

// Fills S and rewinds it, so a reader starts at the first byte. The pointer returned is to the
// caller's own S, which must outlive its use; an empty vector writes nothing and leaves S as it
// was.
TMemoryStream* StreamOf(TMemoryStream& S, const std::vector<Byte>& Bytes) {
  if (!Bytes.empty()) S.WriteBuffer(Bytes.data(), static_cast<Int64>(Bytes.size()));
  S.SetPosition(0);
  return &S;
}
}  // namespace

// ---- frame ----

TEST(JpegFrame, StartIsFoundWithin150Bytes) {
  const std::vector<Byte> jpeg = SmallJpeg();
  // 149 and 150 stand on either side of the limit: a start at offset 149 is the last one found,
  // and one at offset 150 gives -1 and an aborted read.
  for (const size_t prefix : {size_t(0), size_t(149), size_t(150)}) {
    std::vector<Byte> f(prefix, 0x20);
    f.insert(f.end(), jpeg.begin(), jpeg.end());
    TMemoryStream s;
    StreamOf(s, f)->SetPosition(0);
    EXPECT_EQ(FindJPEGStart(&s), prefix < 150 ? Int64(prefix) : -1) << prefix;
    // The search must put the position back, since the caller goes on to read from the same
    // stream.
    EXPECT_EQ(s.Position(), 0);
    const TRead r = ReadBytes(f);
    EXPECT_EQ(r.Aborted, prefix >= 150) << prefix;
  }
}

TEST(JpegFrame, StreamLengthEndsAtTheEndMarker) {
  std::vector<Byte> f = SmallJpeg();
  const size_t size = f.size();
  ASSERT_EQ(f[size - 2], 0xFF);
  ASSERT_EQ(f[size - 1], 0xD9);
  // The added tail ends in a second FF D9. A search backwards from the end of the stream would
  // give size + 5, so the expected size shows that the first end marker counts.
  f.insert(f.end(), {1, 2, 3, 0xFF, 0xD9});
  TMemoryStream s;
  StreamOf(s, f)->SetPosition(0);
  EXPECT_EQ(JPEGStreamLength(&s), Integer(size));
  EXPECT_EQ(s.Position(), 0);
  // A segment length that does not count itself is an error.
  std::vector<Byte> bad{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 0xFF, 0xD9};
  TMemoryStream b;
  EXPECT_EQ(JPEGStreamLength(StreamOf(b, bad)), -1);
}

TEST(JpegFrame, MessageTextsFollowLibjpegCodes) {
  // The expected texts have a question mark where libjpeg's message would carry a value. Codes 73
  // and 74 give an empty text, whereas 124 and -1 give the general word.
  EXPECT_EQ(JPEGMessageText(0), "Bogus message code ?");
  EXPECT_EQ(JPEGMessageText(53), "Not a JPEG file: starts with ?");
  EXPECT_EQ(JPEGMessageText(67), "Application transferred too few scanlines");
  EXPECT_EQ(JPEGMessageText(73), "");
  EXPECT_EQ(JPEGMessageText(74), "");
  EXPECT_EQ(JPEGMessageText(120), "Premature end of JPEG file");
  EXPECT_EQ(JPEGMessageText(124), "Corrupted");
  EXPECT_EQ(JPEGMessageText(-1), "Corrupted");
}

TEST(JpegFrame, EmptyAndForeignStreamsSetTheAbortFlag) {
  EXPECT_TRUE(ReadBytes({}).Aborted);
  EXPECT_TRUE(ReadBytes({0xFF, 0xD8, 0xFF}).Aborted);  // a start with nothing after it
  // 400 bytes are more than the 150 in which a start is looked for, so the refusal comes from
  // finding no start and not from running out of data.
  std::vector<Byte> notJpeg(400, 0x41);
  EXPECT_TRUE(ReadBytes(notJpeg).Aborted);
}

TEST(JpegFrame, TruncatedDataDecodesWhatIsThereWithAWarning) {
  const std::vector<Byte> full = SmallJpeg(128, 128);
  // Two thirds of the file keeps the headers, so the size is known, and ends inside the
  // entropy-coded data.
  std::vector<Byte> cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(full.size() * 2 / 3));
  const TRead r = ReadBytes(cut);
  EXPECT_EQ(r.Bitmap->GetWidth(), 128);
  EXPECT_GT(r.Params->JPEG_WarningCount, 0);
  EXPECT_EQ(JPEGMessageText(r.Params->JPEG_WarningCode), "Corrupt JPEG data: premature end of data segment");
  // libjpeg still delivers every row (the missing data as grey): the read is complete.
  EXPECT_EQ(r.Rows, 128);
  EXPECT_FALSE(r.Aborted);
}

// ---- reader ----

// Rows the reader stops short of (a row limit, a cancel from the progress callback) are black in
// the picture it allocated, not what the memory held: here the caller's earlier picture of the
// same size, all 0x5A, whose memory the reader reuses.
TEST(JpegReader, RowsNotDecodedAreCleared) {
  // 16 pixels of three bytes make the 48 bytes per row that the check below scans.
  const std::vector<Byte> file = SmallJpeg(16, 32);
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "row limit");
    TZVBitmap b(16, 32, zv24RGB);
    for (Integer y = 0; y < 32; ++y) std::memset(b.Scanline(y), 0x5A, size_t(b.RowLen()));
    TIOParams p;
    TMemoryStream s;
    s.WriteBuffer(file.data(), Int64(file.size()));
    s.SetPosition(0);
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    if (cancel)
      pr.fOnProgress = [&](TObject*, Integer Percent) {
        // The exact row at which 25 percent is reported is the reader's affair, so the checks
        // below use the row count it returns and not a fixed number.
        if (Percent >= 25) abort = true;
      };
    // The cancel run passes -1 and not a limit, so that the callback is what ends it; the other
    // run stops at 8 of the 32 rows.
    const Integer rows = ReadJPEGStream(&s, nullptr, &b, &p, pr, {.MaxRows = cancel ? -1 : 8});
    // Drops any reason this read stored, so that it is not taken for the result of a later one.
    ZVClearReason();
    ASSERT_GT(rows, 0);
    ASSERT_LT(rows, 32);
    // Holds for the row limit too: there no callback is set, so the reader itself raises the flag
    // when rows are left over.
    EXPECT_TRUE(abort);
    for (Integer y = 0; y < 32; ++y) {
      const Byte* row = static_cast<const Byte*>(b.constScanLine(y));
      const bool black = std::all_of(row, row + 48, [](Byte v) { return v == 0; });
      // Works in both directions because no decoded row can be mistaken for a cleared one: the
      // smooth picture has red from 40, green above 50 and blue from 90 upwards.
      EXPECT_EQ(black, y >= rows) << y;
    }
  }
}


TEST(JpegReader, EveryColourSpaceReadsBack) {
  struct Case {
    Byte Space;
    Integer Samples;
    bool Native;
    TZVPixelFormat Format;
  };
  // Native matters for grey and four-sample files: with it they stay zv8g or zvCMYK, without it
  // they become zv24RGB. Three-sample files give zv24RGB either way. Samples describes the file
  // and not the bitmap, so grey read as 24-bit still reports 1.
  const Case cases[] = {
      {.Space = 0, .Samples = 3, .Native = false, .Format = zv24RGB},
      {.Space = 1, .Samples = 1, .Native = false, .Format = zv24RGB},
      {.Space = 1, .Samples = 1, .Native = true, .Format = zv8g},
      {.Space = 2, .Samples = 3, .Native = true, .Format = zv24RGB},
      {.Space = 3, .Samples = 4, .Native = false, .Format = zv24RGB},
      {.Space = 3, .Samples = 4, .Native = true, .Format = zvCMYK},
      {.Space = 4, .Samples = 4, .Native = false, .Format = zv24RGB},
      {.Space = 4, .Samples = 4, .Native = true, .Format = zvCMYK},
  };
  const auto image = Smooth(40, 30);
  for (const Case& c : cases) {
    TIOParams p;
    p.JPEG_ColorSpace = c.Space;
    p.JPEG_Quality = 95;
    const TRead r = ReadBytes(WriteBytes(*image, p), {.Native = c.Native});
    SCOPED_TRACE(int(c.Space));
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Params->JPEG_ColorSpace, c.Space);
    EXPECT_EQ(r.Params->SamplesPerPixel, c.Samples);
    EXPECT_EQ(r.Params->BitsPerSample, 8);
    ASSERT_EQ(r.Bitmap->GetPixelFormat(), c.Format);
    EXPECT_EQ(r.Bitmap->GetWidth(), 40);
    EXPECT_EQ(r.Bitmap->GetHeight(), 30);
    // CMYK goes through the press profile and back, which moves colours more.
    if (c.Format == zv24RGB && c.Space != 1) {
      EXPECT_LE(MaxDifference(*image, *r.Bitmap), c.Samples == 4 ? 48 : 24);
    }
  }
}

TEST(JpegReader, CmykSamplesComeBackInTheLibrarysStoredForm) {
  // A pure-colour image written as CMYK reads back (native) with the bytes the writer's
  // conversion made, and the 24-bit reading of it is the colour again.
  const auto redOwner = Solid(16, 16, MakeRGB(255, 0, 0));
  const TZVBitmap& red = *redOwner;
  TIOParams p;
  p.JPEG_ColorSpace = 3;
  p.JPEG_Quality = 100;
  const std::vector<Byte> file = WriteBytes(red, p);
  const TRead back = ReadBytes(file);
  // Takes a pixel from the middle of the one-coloured picture. The limits are wide because red
  // passes through the CMYK conversion twice, besides the JPEG loss.
  const TRGB px = reinterpret_cast<const TRGB*>(back.Bitmap->constScanLine(8))[8];
  EXPECT_GT(px.r, 200);
  EXPECT_LT(px.g, 60);
  EXPECT_LT(px.b, 60);
  // Without Adobe's marker the same samples are ink values: complemented, red reads as cyan.
  std::vector<Byte> plain;
  for (const TSegment& s : Segments(file))
    if (s.Code == 0xEE) {
      // The offsets were measured in file, so the segment is cut from a fresh copy of it. Length
      // includes the marker bytes, so the next segment closes up without a gap.
      plain = file;
      plain.erase(plain.begin() + static_cast<std::ptrdiff_t>(s.Offset),
                  plain.begin() + static_cast<std::ptrdiff_t>(s.Offset + s.Length));
    }
  ASSERT_FALSE(plain.empty()) << "libjpeg writes Adobe's marker for CMYK";
  const TRead ink = ReadBytes(plain);
  const TRGB cyan = reinterpret_cast<const TRGB*>(ink.Bitmap->constScanLine(8))[8];
  EXPECT_LT(cyan.r, 100);
  EXPECT_GT(cyan.b, cyan.r);
}

TEST(JpegReader, ScaledDecoding) {
  const std::vector<Byte> f = WriteBytes(*Smooth(1024, 768), *std::make_unique<TIOParams>());
  struct Case {
    Byte Scale;
    Integer WantW, WantH, Width, Height, Used;
  };
  // Scale 0 picks the largest reduction that still covers the wanted size. For 100 x 100, a
  // quarter gives 256 x 192, while an eighth gives 128 x 96 and 96 is too low, so 4 is used. A
  // wish of 2000 cannot be covered and 0 is no wish, so both stay at full size. Scales 1 to 4
  // divide by 1, 2, 4 and 8; 9 is out of range and counts as 1.
  const Case cases[] = {
      {.Scale = 0, .WantW = 100, .WantH = 100, .Width = 256, .Height = 192, .Used = 4},
      {.Scale = 0, .WantW = 2000, .WantH = 2000, .Width = 1024, .Height = 768, .Used = 1},
      {.Scale = 0, .WantW = 0, .WantH = 0, .Width = 1024, .Height = 768, .Used = 1},
      {.Scale = 1, .WantW = 0, .WantH = 0, .Width = 1024, .Height = 768, .Used = 1},
      {.Scale = 2, .WantW = 0, .WantH = 0, .Width = 512, .Height = 384, .Used = 2},
      {.Scale = 3, .WantW = 0, .WantH = 0, .Width = 256, .Height = 192, .Used = 4},
      {.Scale = 4, .WantW = 0, .WantH = 0, .Width = 128, .Height = 96, .Used = 8},
      {.Scale = 9, .WantW = 0, .WantH = 0, .Width = 1024, .Height = 768, .Used = 1},
  };
  for (const Case& c : cases) {
    // Combines scale and wanted width into one number, because three cases share scale 0: they
    // show as 100, 2000 and 0.
    SCOPED_TRACE(int(c.Scale) * 10000 + c.WantW);
    const TRead r = ReadBytes(f, {.Scale = c.Scale, .WantedWidth = c.WantW, .WantedHeight = c.WantH});
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Bitmap->GetWidth(), c.Width);
    EXPECT_EQ(r.Bitmap->GetHeight(), c.Height);
    EXPECT_EQ(r.Params->Width, c.Width);
    EXPECT_EQ(r.Params->JPEG_ScaleUsed, c.Used);
    EXPECT_EQ(r.Params->FileWidth, 1024);
    EXPECT_EQ(r.Params->FileHeight, 768);
  }
  // Reading the parameters alone ignores the scale: the size stays 1024 x 768 although an eighth
  // was asked for, and no pixels are allocated.
  const TRead params = ReadBytes(f, {.ParamsOnly = true, .Scale = 4});
  EXPECT_EQ(params.Params->Width, 1024);
  EXPECT_EQ(params.Params->Height, 768);
  EXPECT_TRUE(params.Bitmap->IsEmpty());
}

TEST(JpegReader, ResolutionFromDensityOrTheLibraryDefault) {
  const std::vector<Byte> base = SmallJpeg();
  // The patches below rely on this layout: SOI takes 2 bytes, marker and length 4, the identifier
  // starts at 6 and the version at 11. That puts the unit at 13, the X density at 14 and 15, and Y
  // at 16 and 17.
  ASSERT_EQ(std::memcmp(&base[6], "JFIF", 5), 0);
  struct Case {
    Byte Unit;
    Word X, Y;
    Integer DpiX, DpiY;
  };
  const Integer def = GetGlobalSettings()->DefaultDpiX;
  // Unit 1 counts dots per inch and unit 2 dots per centimetre, so 118 becomes 118 x 2.54 =
  // 299.72, cut to 299. The 72 by 150 case shows that the axes are kept apart.
  const Case cases[] = {
      {.Unit = 1, .X = 300, .Y = 300, .DpiX = 300, .DpiY = 300},
      {.Unit = 2, .X = 118, .Y = 118, .DpiX = 299, .DpiY = 299},  // Trunc(299.72)
      {.Unit = 1, .X = 72, .Y = 150, .DpiX = 72, .DpiY = 150},
      {.Unit = 0, .X = 1, .Y = 1, .DpiX = def, .DpiY = def},  // an aspect ratio: no density
  };
  for (const Case& c : cases) {
    std::vector<Byte> f = base;
    f[13] = c.Unit;
    // JPEG stores numbers high byte first: 300 is 0x012C and goes in as 01, 2C.
    f[14] = Byte(c.X >> 8);
    f[15] = Byte(c.X);
    f[16] = Byte(c.Y >> 8);
    f[17] = Byte(c.Y);
    const TRead r = ReadBytes(f, {.ParamsOnly = true});
    EXPECT_EQ(r.Params->DpiX, c.DpiX) << int(c.Unit);
    EXPECT_EQ(r.Params->DpiY, c.DpiY) << int(c.Unit);
  }
  // No JFIF header at all (an RGB file): the default, not 1 dot per inch.
  TIOParams rgb;
  rgb.JPEG_ColorSpace = 0;
  const TRead r = ReadBytes(WriteBytes(*Smooth(8, 8), rgb), {.ParamsOnly = true});
  EXPECT_EQ(r.Params->DpiX, def);
  EXPECT_EQ(r.Params->DpiY, GetGlobalSettings()->DefaultDpiY);
}

TEST(JpegReader, MarkersAreKeptInFileOrderWithoutTheJfifHeader) {
  const std::vector<Byte> base = SmallJpeg();
  // The length 6 is given because the text holds a zero byte, at which a plain C string would end.
  // The segment shares code 0xE0 with the JFIF header, so the reader has to tell them apart by
  // identifier.
  const std::vector<Byte> jfxx = Segment(0xE0, Text(std::string("JFXX\0\x13", 6)));
  const std::vector<Byte> app1 = Segment(0xE1, Text("hello"));
  const std::vector<Byte> com = Segment(0xFE, Text("a comment"));
  const auto seg = Segments(base);
  ASSERT_EQ(seg[0].Code, 0xE0);
  std::vector<Byte> jfif(base.begin() + 2, base.begin() + 2 + static_cast<std::ptrdiff_t>(seg[0].Length));
  // Length counts the marker, so 2 + Length is the first byte after the old JFIF header. Splice
  // leaves out everything between SOI and that point, so the copy in jfif replaces the header and
  // does not double it.
  const std::vector<Byte> f = Splice(base, {jfif, jfxx, app1, com}, 2 + seg[0].Length);
  const TRead r = ReadBytes(f, {.ParamsOnly = true});
  const TZVMarkerList& list = *r.Params->JPEG_MarkerList;
  ASSERT_EQ(list.GetCount(), 3);
  EXPECT_EQ(list.GetMarkerType(0), 0xE0);
  EXPECT_EQ(std::memcmp(list.GetMarkerData(0), "JFXX", 4), 0);
  EXPECT_EQ(list.GetMarkerType(1), 0xE1);
  EXPECT_EQ(list.GetMarkerLength(1), 5);
  EXPECT_EQ(list.GetMarkerType(2), 0xFE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.GetMarkerData(2)), 9), "a comment");
}

namespace {
// Builds an APP2 segment: 11 letters and a zero, then the chunk number and the count, one byte
// each. These 14 bytes precede the profile data.
std::vector<Byte> IccChunk(Integer Number, Integer Count, const std::vector<Byte>& Data) {
  std::vector<Byte> p = Text(std::string("ICC_PROFILE\0", 12));
  p.push_back(Byte(Number));
  p.push_back(Byte(Count));
  p.insert(p.end(), Data.begin(), Data.end());
  return Segment(0xE2, p);
}

// Puts the chunks straight after SOI, ahead of the JFIF header, and returns the profile the reader
// joined. A missing profile and one of size zero both come back as an empty vector.
std::vector<Byte> ProfileRead(const std::vector<std::vector<Byte>>& Chunks) {
  const std::vector<Byte> base = SmallJpeg();
  const TRead r = ReadBytes(Splice(base, Chunks, 2), {.ParamsOnly = true});
  const TZVICC* icc = r.Params->InputICCProfileOrNull();
  if (!icc || icc->RawSize() == 0) return {};
  return std::vector<Byte>(icc->RawData(), icc->RawData() + icc->RawSize());
}
}  // namespace

TEST(JpegReader, IccChunksAreJoinedByTheirNumbers) {
  // The pieces differ in value and length, so the joined bytes show which chunk landed where.
  const std::vector<Byte> a{1, 1}, b{2, 2, 2}, c{3}, d{4, 4};
  EXPECT_EQ(ProfileRead({IccChunk(2, 4, b), IccChunk(1, 4, a), IccChunk(4, 4, d), IccChunk(3, 4, c)}),
            (std::vector<Byte>{1, 1, 2, 2, 2, 3, 4, 4}));
  // Chunk number 0 and numbers past the count have no place in the profile: refused.
  EXPECT_EQ(ProfileRead({IccChunk(0, 2, a), IccChunk(3, 2, c), IccChunk(2, 2, b), IccChunk(1, 2, d)}),
            (std::vector<Byte>{4, 4, 2, 2, 2}));
  // Too short to be a chunk, and a segment length below 2: nothing read, nothing past it.
  EXPECT_EQ(ProfileRead({Segment(0xE2, Text("ICC_PROFILE"))}), std::vector<Byte>{});
  // The declared length of 1 is less than the two length bytes themselves, so there is no telling
  // where the next segment starts. The valid chunk behind it must therefore not be picked up
  // either.
  const std::vector<Byte> broken{0xFF, 0xE2, 0x00, 0x01};
  EXPECT_EQ(ProfileRead({broken, IccChunk(1, 1, a)}), std::vector<Byte>{});
}

TEST(JpegReader, RawComponentsGiveYCbCr) {
  const auto greyOwner = Solid(16, 16, MakeRGB(128, 128, 128));
  const TZVBitmap& grey = *greyOwner;
  TIOParams p;
  p.JPEG_Quality = 100;
  const TRead r = ReadBytes(WriteBytes(grey, p), {.Raw = true});
  // 12 bytes in is the fifth pixel of the row, at three bytes per pixel.
  const Byte* px = static_cast<const Byte*>(r.Bitmap->constScanLine(4)) + 12;
  EXPECT_NEAR(px[0], 128, 2);  // Y
  EXPECT_NEAR(px[1], 128, 2);  // Cb
  EXPECT_NEAR(px[2], 128, 2);  // Cr
  // Pure blue gives Y = 0.114 x 255 = 29, Cb = 128 + 0.5 x 255 = 255.5, held at 255, and Cr = 128
  // - 0.0813 x 255 = 107. Had the samples been turned into RGB, they would read near 0, 0, 255.
  const auto blueOwner = Solid(16, 16, MakeRGB(0, 0, 255));
  const TZVBitmap& blue = *blueOwner;
  const TRead b = ReadBytes(WriteBytes(blue, p), {.Raw = true});
  const Byte* q = static_cast<const Byte*>(b.Bitmap->constScanLine(4)) + 12;
  EXPECT_NEAR(q[0], 29, 3);   // Y of pure blue
  EXPECT_NEAR(q[1], 255, 3);  // Cb
  EXPECT_NEAR(q[2], 107, 3);  // Cr
}

TEST(JpegReader, TablesFromASeparateStream) {
  // TIFF keeps the tables apart: split one file into a tables stream and an abbreviated image.
  const std::vector<Byte> full = SmallJpeg(24, 16);
  // Both streams need their own SOI, since libjpeg reads the tables as a datastream in its own
  // right.
  std::vector<Byte> tables{0xFF, 0xD8}, image{0xFF, 0xD8};
  const auto segs = Segments(full);
  for (const TSegment& s : segs) {
    // Quantization tables (0xDB) and Huffman tables (0xC4) go to one stream and the other headers
    // to the image. SOS ends the loop uncopied, because it is added below together with the data
    // behind it.
    auto& into = (s.Code == 0xDB || s.Code == 0xC4) ? tables : image;
    if (s.Code == 0xDA) break;
    into.insert(into.end(), full.begin() + static_cast<std::ptrdiff_t>(s.Offset),
                full.begin() + static_cast<std::ptrdiff_t>(s.Offset + s.Length));
  }
  tables.insert(tables.end(), {0xFF, 0xD9});
  // Segments stops at SOS, so back() is that segment, and copying from its offset takes the scan
  // header, the coded data and the end marker in one piece.
  image.insert(image.end(), full.begin() + static_cast<std::ptrdiff_t>(segs.back().Offset), full.end());
  TMemoryStream ts, is;
  StreamOf(ts, tables);
  StreamOf(is, image);
  TZVBitmap bitmap;
  TIOParams params;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  const TZVJPEGReadOptions inner{.WithMetadata = false, .ApplyColorProfile = false, .ReadICCProfile = false};
  TZVJPEGReadOptions eightRows = inner;
  eightRows.MaxRows = 8;
  EXPECT_EQ(ReadJPEGStream(&is, &ts, &bitmap, &params, pr, eightRows), 8);
  EXPECT_TRUE(abort) << "fewer rows than the bitmap holds";
  const TRead whole = ReadBytes(full);
  // Row 7 is the last of the eight rows read; its 24 pixels must equal those of the undivided file
  // byte for byte.
  EXPECT_EQ(std::memcmp(bitmap.constScanLine(7), whole.Bitmap->constScanLine(7), 24 * 3), 0);
  // Without the tables the image cannot decode.
  TMemoryStream alone;
  // The limited read above left the flag set, so without this reset the last check would pass
  // whatever the reader did.
  abort = false;
  ReadJPEGStream(StreamOf(alone, image), nullptr, &bitmap, &params, pr, inner);
  EXPECT_TRUE(abort);
}

TEST(JpegReader, HostileHeadersAreRefusedBeforeAllocating) {
  // A frame of 65000 x 65000 in a few hundred bytes.
  std::vector<Byte> f = SmallJpeg(8, 8);
  for (const TSegment& s : Segments(f))
    if (s.Code == 0xC0) {
      // After marker (2), length (2) and precision (1) come the height at 5 and 6 and the width at
      // 7 and 8. 0xFDE8 is 65000, so at three bytes per pixel the picture would need about 12.7
      // GB.
      f[s.Offset + 5] = f[s.Offset + 7] = 0xFD;
      f[s.Offset + 6] = f[s.Offset + 8] = 0xE8;
    }
  const TRead r = ReadBytes(f);
  EXPECT_TRUE(r.Aborted);
  EXPECT_TRUE(r.Bitmap->IsEmpty());
  // The parameters alone still tell the size.
  const TRead p = ReadBytes(f, {.ParamsOnly = true});
  EXPECT_EQ(p.Params->Width, 65000);
}

// libjpeg names no colour space for 2 or 5 to 10 components and gives them as they are: five ran
// past each row of three-byte pixels (natively too). Such a frame is refused by name before any
// pixel is allocated.
TEST(JpegReader, FramesOfMoreComponentsThanAPixelHoldsAreRefused) {
  // A grey file has one component, and its scan names just that one, so the scan stays valid when
  // the frame declares more.
  TIOParams grey;
  grey.JPEG_ColorSpace = 1;
  const std::vector<Byte> f = WriteBytes(*Smooth(64, 8), grey);
  std::vector<Byte> five;
  for (const TSegment& s : Segments(f))
    if (s.Code == 0xC0) {
      // The frame's one component, then four more the scan does not use.
      std::vector<Byte> frame(f.begin() + std::ptrdiff_t(s.Offset) + 4, f.begin() + std::ptrdiff_t(s.Offset + s.Length));
      // frame starts after marker and length: precision at 0, height at 1, width at 3 and the
      // component count at 5.
      frame[5] = 5;
      // Each added component is three bytes: its id, sampling 1 x 1 and quantization table 0.
      for (Byte id = 2; id <= 5; ++id) frame.insert(frame.end(), {id, 0x11, 0});
      five.assign(f.begin(), f.begin() + std::ptrdiff_t(s.Offset));
      // Segment works out the length anew: the payload grew from 9 to 21 bytes, so the field says
      // 23.
      const std::vector<Byte> sof = Segment(0xC0, frame);
      five.insert(five.end(), sof.begin(), sof.end());
      five.insert(five.end(), f.begin() + std::ptrdiff_t(s.Offset + s.Length), f.end());
    }
  ASSERT_FALSE(five.empty());
  for (const bool native : {false, true}) {
    // Clears the stored reason so that the text checked below comes from this read.
    ZVClearReason();
    const TRead r = ReadBytes(five, {.Native = native});
    EXPECT_TRUE(r.Aborted) << native;
    EXPECT_TRUE(r.Bitmap->IsEmpty()) << native;
    EXPECT_NE(ZVTakeReason().find("5 components of no known colour space, at most 3"), std::string::npos) << native;
  }
}

// ---- writer ----

TEST(JpegWriter, SettingsReachTheFile) {
  const auto image = Smooth(64, 48);
  TIOParams p;
  p.JPEG_Progressive = true;
  // Zero means no resolution was given: the file gets the library default for X, while Y keeps its
  // 200.
  p.DpiX = 0;
  p.DpiY = 200;
  p.JPEG_ChromaSubsampling = 2;
  const std::vector<Byte> f = WriteBytes(*image, p);
  const TRead r = ReadBytes(f);
  EXPECT_TRUE(r.Params->JPEG_Progressive);
  EXPECT_EQ(r.Params->DpiX, GetGlobalSettings()->DefaultDpiX);
  EXPECT_EQ(r.Params->DpiY, 200);
  for (const TSegment& s : Segments(f))
    if (s.Code == 0xC2) {
      // In the frame segment the component count is at 9, the first component's id at 10 and its
      // sampling at 11, with horizontal in the high four bits and vertical in the low four.
      EXPECT_EQ(f[s.Offset + 11], 0x11) << "luminance sampled 1 x 1";
    }
  TIOParams low, high;
  low.JPEG_Quality = 10;
  high.JPEG_Quality = 100;
  EXPECT_LT(WriteBytes(*image, low).size(), WriteBytes(*image, high).size());
}

TEST(JpegWriter, AlphaIsFlattenedOnWhiteAndTheImageKeepsIt) {
  const auto owner = Solid(16, 16, MakeRGB(0, 0, 0));
  TZVBitmap& b = *owner;
  TZVBitmap* alpha = b.GetAlphaChannel();
  // The alpha channel has one byte per pixel, and 0 is fully transparent.
  for (Integer y = 0; y < 16; ++y) std::memset(alpha->GetScanline(y), 0, 16);
  // The bytes above were written directly into the rows, so the flag is set by hand to say that
  // the channel is not opaque throughout.
  alpha->Full = false;
  TIOParams p;
  p.JPEG_Quality = 100;
  const TRead r = ReadBytes(WriteBytes(b, p));
  const TRGB px = reinterpret_cast<const TRGB*>(r.Bitmap->constScanLine(8))[8];
  // Black under full transparency must come out as white: the sum has to exceed 735 of a possible
  // 765. Had the alpha been ignored, it would be near 0.
  EXPECT_GT(px.r + px.g + px.b, 3 * 245);
  ASSERT_TRUE(b.HasAlphaChannel());
  EXPECT_EQ(static_cast<const Byte*>(b.GetAlphaChannelOrNil()->constScanLine(3))[3], 0);
  EXPECT_EQ(reinterpret_cast<const TRGB*>(b.constScanLine(3))[3].r, 0);
}

TEST(JpegWriter, GreyImagesGoThroughAWorkingCopy) {
  TZVBitmap g(20, 10, zv8g);
  // The last column holds 19 x 12 = 228, so the ramp fits a byte without wrapping.
  for (Integer y = 0; y < 10; ++y)
    for (Integer x = 0; x < 20; ++x) static_cast<Byte*>(g.GetScanline(y))[x] = Byte(x * 12);
  TIOParams p;
  p.JPEG_ColorSpace = 1;
  p.JPEG_Quality = 100;
  const TRead r = ReadBytes(WriteBytes(g, p), {.Native = true});
  ASSERT_EQ(r.Bitmap->GetPixelFormat(), zv8g);
  for (Integer x = 0; x < 20; ++x) EXPECT_NEAR(static_cast<const Byte*>(r.Bitmap->constScanLine(5))[x], x * 12, 3);
  EXPECT_EQ(g.GetPixelFormat(), zv8g);
}

TEST(JpegWriter, MarkersOfTheListAndTheProfile) {
  TIOParams p;
  // The markers are added out of order on purpose, to show the writer sorting them. The APP2 entry
  // is an old one that must give way to the chunks made from the profile.
  p.JPEG_MarkerList->AddMarker(JPEG_COM, "note", 4);
  p.JPEG_MarkerList->AddMarker(JPEG_APP14, "Adobe\0\0\0\0\0\0\0", 12);
  p.JPEG_MarkerList->AddMarker(JPEG_APP1, "first", 5);
  p.JPEG_MarkerList->AddMarker(JPEG_APP2, "stale chunk", 11);
  // 70000 bytes do not fit one segment, whose length field ends at 65535, so the profile has to be
  // split: 32000 + 32000 + 6000.
  std::vector<Byte> profile(70000);
  for (size_t i = 0; i < profile.size(); ++i) profile[i] = Byte(i * 7);
  std::memcpy(profile.data() + 16, "RGB ", 4);  // a profile of the file's colours: embedded
  p.GetImageICCProfile()->LoadFromBuffer(profile.data(), Int64(profile.size()));
  const std::vector<Byte> f = WriteBytes(*Smooth(16, 16), p);
  std::vector<Integer> codes;
  std::vector<size_t> iccSizes;
  for (const TSegment& s : Segments(f)) {
    // Keeps application and comment markers and passes over tables, frame and scan.
    if (s.Code >= 0xE0 || s.Code == 0xFE) codes.push_back(s.Code);
    if (s.Code == 0xE2) {
      // Takes off marker and length (4) and the chunk header (14), which leaves the profile bytes.
      // It has to come before the number check below, which uses the size of iccSizes as the chunk
      // number counted from 1.
      iccSizes.push_back(s.Length - 4 - 14);
      EXPECT_EQ(f[s.Offset + 4 + 13], 3);
      EXPECT_EQ(f[s.Offset + 4 + 12], Byte(iccSizes.size()));
    }
  }
  // JFIF first (libjpeg's), then the sorted list, without the list's APP14.
  EXPECT_EQ(codes, (std::vector<Integer>{0xE0, 0xE1, 0xE2, 0xE2, 0xE2, 0xFE}));
  EXPECT_EQ(iccSizes, (std::vector<size_t>{32000, 32000, 6000}));
  const TRead r = ReadBytes(f, {.ParamsOnly = true});
  ASSERT_NE(r.Params->InputICCProfileOrNull(), nullptr);
  EXPECT_EQ(std::vector<Byte>(r.Params->InputICCProfileOrNull()->RawData(),
                              r.Params->InputICCProfileOrNull()->RawData() + 70000),
            profile);
}

TEST(JpegWriter, FailuresAreReported) {
  TIOParams p;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  TMemoryStream s;
  TZVBitmap empty;
  WriteJPEGStream(&s, empty, &p, pr);
  EXPECT_TRUE(abort);
  // The refusal comes before the first byte, so not even an SOI is left in the stream.
  EXPECT_EQ(s.Size(), 0);
  // A stream that takes nothing: the abort flag, no exception, no end marker.
  TRefusingStream refusing;
  abort = false;
  EXPECT_NO_THROW(WriteJPEGStream(&refusing, *Smooth(300, 300), &p, pr));
  EXPECT_TRUE(abort);
  // libjpeg's own errors come out as its message, after the clean-up.
  abort = false;
  TMemoryStream wide;
  try {
    WriteJPEGStream(&wide, *Smooth(70000, 1), &p, pr);
    // Reached just when the writer did not throw; without it a missing exception would go
    // unnoticed.
    ADD_FAILURE() << "a row wider than JPEG allows was written";
  } catch (const EZVJpegException& e) {
    EXPECT_EQ(std::string(e.what()), "Maximum supported image dimension is ? pixels");
  }
  EXPECT_TRUE(abort);
  // Cancelling from the progress callback stops the rows.
  abort = false;
  Integer calls = 0;
  pr.fOnProgress = [&](TObject*, Integer) {
    // Raises the flag in the third call. That the count is still 3 at the end shows that no
    // further progress was reported after the cancel.
    if (++calls == 3) abort = true;
  };
  TMemoryStream cancelled;
  WriteJPEGStream(&cancelled, *Smooth(64, 64), &p, pr);
  EXPECT_TRUE(abort);
  EXPECT_EQ(calls, 3);
}

// ---- metadata ----

namespace {
// A JPEG without JFIF header (RGB) whose only metadata is the APP1 Payload.
std::vector<Byte> WithApp1(const std::vector<Byte>& Payload, Integer W = 40, Integer H = 20) {
  TIOParams p;
  // Colour space 0 makes the writer leave out the JFIF header, so no density from there can hide
  // the EXIF resolution.
  p.JPEG_ColorSpace = 0;
  p.JPEG_MarkerList->AddMarker(JPEG_APP1, Payload.data(), Integer(Payload.size()));
  return WriteBytes(*Smooth(W, H), p);
}

// Marks P itself as holding EXIF data before building the block, so the caller's parameters are
// changed.
std::vector<Byte> ExifOf(TIOParams& P) {
  P.EXIF_HasEXIFData = true;
  return BuildExifBlock(&P, true);
}

// Grows the vector first and takes the address afterwards, because resizing may move the bytes.
void Put16(std::vector<Byte>& B, Integer V) {
  B.resize(B.size() + 2);
  ZVStoreLE16(B.data() + B.size() - 2, uint16_t(V));
}
void Put32(std::vector<Byte>& B, Integer V) {
  B.resize(B.size() + 4);
  ZVStoreLE32(B.data() + B.size() - 4, uint32_t(V));
}
// Writes a 12-byte directory entry: tag, type, a count of 1 and a four-byte value field. A short
// (type 3) fills the first two bytes of that field and is padded with zeros, as little-endian TIFF
// wants it.
void PutEntry(std::vector<Byte>& B, Integer Tag, Integer Type, Integer Value) {
  Put16(B, Tag);
  Put16(B, Type);
  Put32(B, 1);
  if (Type == 3) {
    Put16(B, Value);
    Put16(B, 0);
  } else {
    Put32(B, Value);
  }
}

// An EXIF block whose second directory holds Thumb as its JPEG thumbnail.
std::vector<Byte> ExifWithThumbnail(const std::vector<Byte>& Thumb, Integer W, Integer H) {
  // Offsets in the block count from the II bytes, that is, after the six bytes of the Exif
  // identifier.
  std::vector<Byte> b{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  Put32(b, 8);
  Put16(b, 1);
  PutEntry(b, 0x0112, 3, 1);
  // The second directory starts at 26: 8 for the header, 2 for the entry count, 12 for one entry
  // and 4 for this link.
  Put32(b, 26);
  Put16(b, 5);
  PutEntry(b, 256, 4, W);
  PutEntry(b, 257, 4, H);
  PutEntry(b, 259, 3, 6);
  // The thumbnail starts at 92: 26 + 2 + 5 x 12 + 4. Adding or removing an entry changes this
  // number and the 26 above if it is in the first directory.
  PutEntry(b, 513, 4, 92);
  PutEntry(b, 514, 4, Integer(Thumb.size()));
  Put32(b, 0);
  b.insert(b.end(), Thumb.begin(), Thumb.end());
  return b;
}
}  // namespace

TEST(JpegReader, ExifResolutionWhenTheFileHasNoDensity) {
  struct Case {
    Integer Unit;
    double X;
    Integer Dpi;
  };
  // Unit 3 is the centimetre: 28.35 x 2.54 = 72.009, which gives 72. Unit 2 is the inch and passes
  // the value through.
  for (const Case& c : {Case{2, 72, 72}, Case{3, 28.35, 72}, Case{2, 300, 300}}) {
    TIOParams e;
    e.SetExifXResolution(c.X);
    e.SetExifYResolution(c.X);
    // Not const, since the loop below finds the entry by its bytes 28 01 03 00 and overwrites the
    // value, which sits 8 bytes in, after tag, type and count.
    std::vector<Byte> exif = ExifOf(e);
    // The block's ResolutionUnit entry (tag 296, little-endian) takes the case's unit.
    for (size_t i = 6; i + 12 <= exif.size(); i += 2)
      if (exif[i] == 0x28 && exif[i + 1] == 0x01 && exif[i + 2] == 3 && exif[i + 3] == 0) exif[i + 8] = Byte(c.Unit);
    const TRead r = ReadBytes(WithApp1(exif), {.ParamsOnly = true});
    EXPECT_TRUE(r.Params->EXIF_HasEXIFData);
    EXPECT_EQ(r.Params->DpiX, c.Dpi) << c.X;
    EXPECT_EQ(r.Params->DpiY, c.Dpi) << c.X;
  }
  // A JFIF density wins over the EXIF resolution.
  TIOParams e;
  e.EXIF_ResolutionUnit = 2;
  e.SetExifXResolution(72);
  e.SetExifYResolution(72);
  TIOParams p;
  p.DpiX = p.DpiY = 200;
  const std::vector<Byte> exif = ExifOf(e);
  p.JPEG_MarkerList->AddMarker(JPEG_APP1, exif.data(), Integer(exif.size()));
  EXPECT_EQ(ReadBytes(WriteBytes(*Smooth(8, 8), p), {.ParamsOnly = true}).Params->DpiX, 200);
}

TEST(JpegReader, ExifOrientationTurnsTheImageWhenAsked) {
  TIOParams e;
  e.SetExifOrientation(6);
  const std::vector<Byte> file = WithApp1(ExifOf(e), 40, 20);
  const TRead stored = ReadBytes(file);
  EXPECT_EQ(stored.Bitmap->GetWidth(), 40);
  EXPECT_EQ(stored.Params->EXIF_Orientation, 6);
  // Read by hand, because ReadBytes makes its own parameters and has no option for turning the
  // image.
  TRead turned;
  turned.Params->JPEG_AutoOrientation = true;
  TMemoryStream s;
  s.WriteBuffer(file.data(), Int64(file.size()));
  s.SetPosition(0);
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  ReadJPEGStream(&s, nullptr, turned.Bitmap.get(), turned.Params.get(), pr, TZVJPEGReadOptions{});
  EXPECT_FALSE(abort);
  EXPECT_EQ(turned.Bitmap->GetWidth(), 20);
  EXPECT_EQ(turned.Bitmap->GetHeight(), 40);
  // The orientation goes back to 1 once the pixels are turned, or a viewer that honours it would
  // turn them again.
  EXPECT_EQ(turned.Params->EXIF_Orientation, 1);
}

TEST(JpegReader, XmpPacketFillsTheXmpText) {
  TIOParams x;
  x.SetXmpText("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  const TRead r = ReadBytes(WithApp1(BuildXmpApp1(&x)), {.ParamsOnly = true});
  EXPECT_EQ(r.Params->XMP_Text, "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
  // Without metadata asked for, only the markers are kept.
  const TRead plain = ReadBytes(WithApp1(BuildXmpApp1(&x)), {.ParamsOnly = true, .Metadata = false});
  EXPECT_TRUE(plain.Params->XMP_Text.empty());
  EXPECT_GE(plain.Params->JPEG_MarkerList->IndexOfType(JPEG_APP1), 0);
}

TEST(JpegReader, ExifThumbnailModeReadsTheThumbnailOrAReducedPicture) {
  const std::vector<Byte> thumb = WriteBytes(*Smooth(32, 24), *std::make_unique<TIOParams>());
  const std::vector<Byte> file = WithApp1(ExifWithThumbnail(thumb, 32, 24), 1600, 1200);
  // Sets the thumbnail mode in the parameters before the read, which ReadBytes offers no way to
  // do.
  auto readThumb = [](const std::vector<Byte>& F) {
    TRead r;
    r.Params->SetJpegGetExifThumbnail(true);
    TMemoryStream s;
    s.WriteBuffer(F.data(), Int64(F.size()));
    s.SetPosition(0);
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    r.Rows = ReadJPEGStream(&s, nullptr, r.Bitmap.get(), r.Params.get(), pr, TZVJPEGReadOptions{});
    r.Aborted = abort;
    return r;
  };
  const TRead t = readThumb(file);
  EXPECT_EQ(t.Bitmap->GetWidth(), 32);
  EXPECT_EQ(t.Bitmap->GetHeight(), 24);
  EXPECT_TRUE(t.Params->JPEG_GetExifThumbnail);
  // No thumbnail: the largest reduction that keeps both sides at 300 pixels or more.
  const TRead reduced = readThumb(WriteBytes(*Smooth(1600, 1200), *std::make_unique<TIOParams>()));
  EXPECT_FALSE(reduced.Aborted);
  // A quarter of 1600 x 1200 is 400 x 300, which just meets the limit; an eighth would be 200 x
  // 150.
  EXPECT_EQ(reduced.Bitmap->GetWidth(), 400);
  EXPECT_EQ(reduced.Bitmap->GetHeight(), 300);
  // The reduction the reader chose for itself must not stay behind in the parameters, or the next
  // read with them would be reduced as well.
  EXPECT_EQ(reduced.Params->JPEG_Scale, 1);
  EXPECT_TRUE(reduced.Params->JPEG_GetExifThumbnail);
}

TEST(JpegReader, EmbeddedProfileIsAppliedOrAttached) {
  TZVICC srgb;
  srgb.LoadSRGBProfile();
  ASSERT_GT(srgb.RawSize(), 0);
  TIOParams w;
  w.GetImageICCProfile()->Assign(&srgb);
  const std::vector<Byte> file = WriteBytes(*Smooth(16, 16), w);
  // Without colour management the profile travels with the image.
  const TRead attached = ReadBytes(file);
  ASSERT_NE(attached.Bitmap->ICCProfile(), nullptr);
  EXPECT_EQ(attached.Bitmap->ICCProfile()->RawSize(), srgb.RawSize());
  EXPECT_GE(attached.Params->JPEG_MarkerList->IndexOfType(JPEG_APP2), 0);
  // With it, the pixels are converted: the profile counts as applied, its chunks go, and writing
  // the image again does not embed it a second time.
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  // This setting is shared by the whole process. It is put back right after the read and ahead of
  // the assertions, because a failed ASSERT leaves the test at once.
  gs->ApplyColorProfileOnLoad = true;
  TRead applied = ReadBytes(file);
  gs->ApplyColorProfileOnLoad = false;
  ASSERT_FALSE(applied.Aborted);
  ASSERT_NE(applied.Params->InputICCProfileOrNull(), nullptr);
  EXPECT_TRUE(applied.Params->InputICCProfileOrNull()->TransformApplied());
  EXPECT_LT(applied.Params->JPEG_MarkerList->IndexOfType(JPEG_APP2), 0);
  EXPECT_LE(MaxDifference(*attached.Bitmap, *applied.Bitmap), 3);  // sRGB to sRGB
  // Writes with the parameters of the read, so the profile is still present there and its applied
  // state is what keeps it out of the file.
  const std::vector<Byte> again = WriteBytes(*applied.Bitmap, *applied.Params);
  for (const TSegment& s : Segments(again)) EXPECT_NE(s.Code, 0xE2);
}

}  // namespace zvt_jpeg_test
