/*
 * Checks PCX and DCX reading and writing from three sides: hand-built files are decoded, bitmaps
 * are encoded and compared byte for byte or read back, and files are exchanged with Pillow and
 * ImageMagick. The input builders never call the codec, so an error that its reader and writer
 * share can still show. Two wrappers run the codec over a byte vector and return the outcome, so
 * the bytes from a write can go straight into a read or into another write. The interop tests skip
 * themselves when the other program is not installed.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "codec_io_support.h"
#include "hyzvdefs.h"
#include "pil_support.h"
#include "zvioparams.h"
#include "zvpcx.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace zvt_pcx_test {

namespace {
using namespace codecio;

// A PCX header of our own making (independent of the codec's).
std::vector<Byte> Header(Integer Bits, Integer Planes, Integer W, Integer H, Integer Bpl, Integer Enc = 1,
                         Integer HRes = 72, Integer VRes = 72) {
  // Bytes that are not set below stay 0, which makes xmin and ymin 0 and leaves the header palette
  // black. The right and bottom edges are inclusive, hence W - 1 and H - 1. Bpl is stored
  // unchecked, so a test can pass a value too short for the width.
  std::vector<Byte> h(128, 0);
  h[0] = 10, h[1] = 5, h[2] = Byte(Enc), h[3] = Byte(Bits);
  PutLE(h, 8, DWord(W - 1), 2);
  PutLE(h, 10, DWord(H - 1), 2);
  PutLE(h, 12, DWord(HRes), 2);
  PutLE(h, 14, DWord(VRes), 2);
  h[65] = Byte(Planes);
  PutLE(h, 66, DWord(Bpl), 2);
  PutLE(h, 68, 1, 2);
  return h;
}

// Owns what one read produced. Params carries values both ways: the page index goes in, and the
// size, depth, resolution and page data come out.
struct TPcxRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  TRun Run;
};

// Index matters only for DCX. With ParamsOnly the bitmap is expected to stay empty while Params is
// filled.
TPcxRead ReadPcx(const std::vector<Byte>& File, bool Dcx = false, Integer Index = 0, bool ParamsOnly = false) {
  TPcxRead r;
  r.Params->DCX_ImageIndex = Index;
  r.Run = RunOn(File, [&](TStream* S, TZVProgressRecord& P) {
    if (Dcx) ReadDCXStream(S, r.Bitmap.get(), r.Params.get(), ParamsOnly, P);
    else ReadPCXStream(S, r.Bitmap.get(), r.Params.get(), ParamsOnly, P, 0);
  });
  return r;
}

// Into is what the stream holds before the write: empty for a new file, an existing DCX when a
// page is to be inserted. P is not const because the writer changes the sample counts in it when
// PCX has no layout for them.
TRun WritePcx(const TZVBitmap& B, TIOParams& P, const std::vector<Byte>& Into = {}, bool Dcx = false) {
  return RunOn(Into, [&](TStream* S, TZVProgressRecord& Pr) {
    if (Dcx) WriteDCXStream(S, B, &P, Pr);
    else WritePCXStream(S, B, &P, Pr);
  });
}

void Append(std::vector<Byte>& V, std::initializer_list<Byte> B) { V.insert(V.end(), B); }

TEST(PcxReader, EveryLayoutDecodes) {
  // 8 bits, 1 plane, 3 x 2: a run of 4 that crosses into the second row, then palette.
  std::vector<Byte> f8 = Header(8, 1, 3, 2, 4);
  // 0xC4 is 0xC0 + 4, a run of four 5s. With 4 bytes per line the first row is 1 2 0 and a 5 in
  // its padding byte; the second is 5 5 5 with 6 as padding. The final 7 belongs to no row.
  Append(f8, {1, 2, 0, 0xC4, 5, 6, 7});
  // The byte 12 announces the 768 palette bytes that end the file. Entry i is (i, 255 - i, i / 2),
  // so index 5 must come out as (5, 250, 2).
  f8.push_back(12);
  for (Integer i = 0; i < 256; ++i) Append(f8, {Byte(i), Byte(255 - i), Byte(i / 2)});
  TPcxRead r8 = ReadPcx(f8);
  ASSERT_FALSE(r8.Run.Aborted) << r8.Run.Error;
  ASSERT_EQ(r8.Bitmap->GetPixelFormat(), zv24RGB);
  EXPECT_EQ(Rgb(*r8.Bitmap, 0, 0), MakeRGB(1, 254, 0));
  EXPECT_EQ(Rgb(*r8.Bitmap, 2, 0), MakeRGB(0, 255, 0));
  EXPECT_EQ(Rgb(*r8.Bitmap, 0, 1), MakeRGB(5, 250, 2));  // the run's last three bytes
  EXPECT_EQ(Rgb(*r8.Bitmap, 2, 1), MakeRGB(5, 250, 2));
  EXPECT_EQ(r8.Params->ColorMapCount(), 256);
  EXPECT_EQ(r8.Params->BitsPerSample, 8);
  EXPECT_EQ(r8.Params->SamplesPerPixel, 1);

  // 24 bits: red, green and blue lines of one row; a run of 4 covering the blue line and the
  // next row's red line.
  std::vector<Byte> f24 = Header(8, 3, 2, 2, 2);
  // Decoded, the lines are 10 20, 30 40, 7 7 for the first row and 7 7, 50 60, 70 80 for the
  // second. Pixel (0, 1) takes the first byte of each line: 7, 50, 70.
  Append(f24, {10, 20, 30, 40, 0xC4, 7, 50, 60, 70, 80});
  TPcxRead r24 = ReadPcx(f24);
  ASSERT_FALSE(r24.Run.Aborted) << r24.Run.Error;
  EXPECT_EQ(Rgb(*r24.Bitmap, 0, 0), MakeRGB(10, 30, 7));
  EXPECT_EQ(Rgb(*r24.Bitmap, 1, 0), MakeRGB(20, 40, 7));
  EXPECT_EQ(Rgb(*r24.Bitmap, 0, 1), MakeRGB(7, 50, 70));
  EXPECT_EQ(Rgb(*r24.Bitmap, 1, 1), MakeRGB(7, 60, 80));

  // 4 bits, 1 plane, odd width, uncompressed, through the header palette.
  std::vector<Byte> f4 = Header(4, 1, 3, 1, 2, 0);
  // The 16 colours sit in the header from byte 16 on, three bytes each; only the reds are set
  // here, to 10 times the index.
  for (Integer i = 0; i < 16; ++i) f4[size_t(16 + 3 * i)] = Byte(i * 10);
  // The high nibble is the left pixel, so the indexes are 1, 15 and 2, and the last nibble is
  // padding. Index 15 gives red 150.
  Append(f4, {0x1F, 0x20});
  TPcxRead r4 = ReadPcx(f4);
  ASSERT_FALSE(r4.Run.Aborted) << r4.Run.Error;
  EXPECT_EQ(Rgb(*r4.Bitmap, 0, 0), MakeRGB(10, 0, 0));
  EXPECT_EQ(Rgb(*r4.Bitmap, 1, 0), MakeRGB(150, 0, 0));
  EXPECT_EQ(Rgb(*r4.Bitmap, 2, 0), MakeRGB(20, 0, 0));
  EXPECT_EQ(r4.Params->ColorMapCount(), 16);

  // 1 bit: bytes as they are, bit 1 white.
  std::vector<Byte> f1 = Header(1, 1, 10, 1, 2);
  // 0xC1 is a run of one that carries 0xA0, bits 1010 0000; 0x40 stands for itself. The two line
  // bytes therefore set pixels 0, 2 and 9.
  Append(f1, {0xC1, 0xA0, 0x40});
  TPcxRead r1 = ReadPcx(f1);
  ASSERT_EQ(r1.Bitmap->GetPixelFormat(), zv1g);
  EXPECT_TRUE(White(*r1.Bitmap, 0, 0));
  EXPECT_FALSE(White(*r1.Bitmap, 1, 0));
  EXPECT_TRUE(White(*r1.Bitmap, 2, 0));
  EXPECT_TRUE(White(*r1.Bitmap, 9, 0));

  // 4 planes of 1 bit: plane k gives bit k of the index.
  std::vector<Byte> f16 = Header(1, 4, 2, 1, 2, 0);
  for (Integer i = 0; i < 16; ++i) f16[size_t(17 + 3 * i)] = Byte(i * 16);  // green = 16 x index
  // Each plane has a line of two bytes. Pixel 0 is set in planes 0 and 2, giving 1 + 4 = 5; pixel
  // 1 in planes 1 and 2, giving 2 + 4 = 6; plane 3 is empty.
  Append(f16, {0x80, 0, 0x40, 0, 0xC0, 0, 0x00, 0});
  TPcxRead r16 = ReadPcx(f16);
  ASSERT_FALSE(r16.Run.Aborted) << r16.Run.Error;
  EXPECT_EQ(Rgb(*r16.Bitmap, 0, 0).g, 16 * 5);  // bits 0 and 2
  EXPECT_EQ(Rgb(*r16.Bitmap, 1, 0).g, 16 * 6);  // bits 1 and 2
  // The header says 1 bit in 4 planes, but the reader reports what the planes amount to: one 4-bit
  // palette index per pixel.
  EXPECT_EQ(r16.Params->BitsPerSample, 4);
  EXPECT_EQ(r16.Params->SamplesPerPixel, 1);
}

TEST(PcxReader, ResolutionAndParamsOnly) {
  GetGlobalSettings()->DefaultDpiX = 123, GetGlobalSettings()->DefaultDpiY = 124;
  // The horizontal resolution is a valid 300 and the vertical one is 0. Both defaults are expected
  // below, so one missing value discards the pair rather than mixing file and default.
  std::vector<Byte> f = Header(8, 3, 1, 1, 2, 0, 300, 0);
  f.resize(f.size() + 6, 9);
  TPcxRead r = ReadPcx(f);
  EXPECT_EQ(r.Params->DpiX, 123);
  EXPECT_EQ(r.Params->DpiY, 124);
  // The settings object is shared by the whole process; without this, 123 and 124 would stay in
  // force for the tests that follow.
  GetGlobalSettings()->DefaultDpiX = GetGlobalSettings()->DefaultDpiY = 300;
  // The file is a bare header with no pixel data, which is enough when only the parameters are
  // wanted.
  TPcxRead p = ReadPcx(Header(8, 3, 640, 480, 640, 1, 96, 96), false, 0, true);
  EXPECT_FALSE(p.Run.Aborted) << p.Run.Error;
  EXPECT_EQ(p.Params->Width, 640);
  EXPECT_EQ(p.Params->DpiY, 96);
  EXPECT_TRUE(p.Bitmap->IsEmpty());
}

TEST(PcxReader, BadHeadersAreRefusedBeforeAllocating) {
  struct Case {
    const char* Name;
    std::vector<Byte> File;
  };
  auto withXMin = Header(8, 3, 4, 4, 4);
  PutLE(withXMin, 4, 10, 2);  // xmin 10 past xmax 3
  auto notPcx = Header(8, 3, 2, 2, 2);
  notPcx[0] = 11;
  auto deep = Header(16, 1, 2, 2, 4);
  auto enc = Header(8, 3, 2, 2, 2, 2);
  // The 60000 x 60000 case claims about 10.8 billion bytes of pixels, more than 32 bits can count,
  // with no data behind the header. The 2-bit file has 12 bytes after its header, ample for its
  // one 2-byte line, so its layout is the reason to refuse it. The 300-byte file is shorter than
  // the 128 + 769 bytes that header and palette need.
  const Case cases[] = {
      {"xmax below xmin", withXMin},
      {"bytes per line short of the width", Header(8, 3, 10, 1, 4)},
      {"manufacturer", notPcx},
      {"16 bits", deep},
      {"encoding 2", enc},
      {"rows the data cannot hold", Header(8, 3, 60000, 60000, 60000)},
      {"2 bits in 1 plane", [] { auto f = Header(2, 1, 4, 1, 2); f.resize(140); return f; }()},
      {"8-bit without room for a palette", [] { auto f = Header(8, 1, 2, 1, 2); f.resize(300); return f; }()},
      {"short header", std::vector<Byte>(100, 10)},
  };
  for (const Case& c : cases) {
    TPcxRead r = ReadPcx(c.File);
    EXPECT_TRUE(r.Run.Aborted) << c.Name;
    EXPECT_FALSE(r.Run.Raised) << c.Name;  // reported by the abort flag, with its reason
    EXPECT_NE(r.Run.Error.find("PCX"), std::string::npos) << c.Name << ": " << r.Run.Error;
    EXPECT_TRUE(r.Bitmap->IsEmpty()) << c.Name;
  }
}

TEST(PcxRle, RunsLiteralsAndOddLines) {
  struct Case {
    std::vector<Byte> In;
    std::vector<Byte> Out;
  };
  // One byte more than the longest run, 63, which is written as 0xFF. The byte left over shows the
  // two ways to write a single value: 7 stands for itself, while 200 is at least 0xC0 and would be
  // taken for a run count, so it needs the prefix 0xC1.
  std::vector<Byte> run64(64, 7), runHigh(64, 200);
  const Case cases[] = {
      {run64, {0xFF, 7, 7}},                          // 63 and a literal
      {runHigh, {0xFF, 200, 0xC1, 200}},              // 63 and a single high byte as a run of 1
      {{0xC5}, {0xC1, 0xC5, 0}},                      // a single high byte; odd count padded
      {{1, 2, 2}, {1, 0xC2, 2, 0}},                   // odd count gets a 0 byte
      {{5, 6}, {5, 6}},
  };
  for (const Case& c : cases) {
    // The worst case is a line of unequal bytes from 0xC0 up, two output bytes for each, plus the
    // padding byte. The padding depends on the count of input bytes, not on the encoded length.
    std::vector<Byte> out(c.In.size() * 2 + 1);
    out.resize(size_t(EncodePCXRLE(c.In.data(), Integer(c.In.size()), 1, out.data())));
    EXPECT_EQ(out, c.Out);
  }
  // One plane of an interleaved row: stride 3.
  const Byte rgb[] = {1, 9, 9, 1, 9, 9, 2, 9, 9, 3, 9, 9};
  Byte out[10];
  // Only every third byte is read: 1, 1, 2, 3. The two 1s become a run, and four input bytes need
  // no padding.
  ASSERT_EQ(EncodePCXRLE(rgb, 4, 3, out), 3 + 1);
  EXPECT_EQ(std::vector<Byte>(out, out + 4), (std::vector<Byte>{0xC2, 1, 2, 3}));
}

TEST(PcxWriter, HeaderAndLinesAreByteExact) {
  // 3 pixels at 8 bits: bytes per line 4, each line ends with one added 0 byte.
  TZVBitmap b(3, 2, zv24RGB);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 3; ++x) static_cast<TRGB*>(b.Scanline(y))[x] = x == 1 ? MakeRGB(200, 0, 0) : Grey(10);
  TIOParams p;
  p.BitsPerSample = 8, p.SamplesPerPixel = 1, p.DpiX = 150, p.DpiY = 151;
  TRun w = WritePcx(b, p);
  ASSERT_FALSE(w.Aborted) << w.Error;
  const std::vector<Byte>& f = w.File;
  // No two neighbouring pixels are equal, so nothing shrinks: each line is three literal indexes
  // and the added 0. The palette takes 1 + 768 bytes.
  ASSERT_EQ(f.size(), 128u + 2 * 4 + 769);
  EXPECT_EQ(std::vector<Byte>(f.begin(), f.begin() + 16),
            (std::vector<Byte>{10, 5, 1, 8, 0, 0, 0, 0, 2, 0, 1, 0, 150, 0, 151, 0}));
  EXPECT_EQ(f[65], 1);
  EXPECT_EQ(f[66], 4);
  EXPECT_EQ(f[68], 1);
  // The order of the two colours in the palette is left open. The lines are checked only for equal
  // and unequal indexes, and the colours are then looked up through the indexes found in the file.
  for (size_t line = 0; line < 2; ++line) {
    const Byte* l = f.data() + 128 + 4 * line;
    EXPECT_EQ(l[0], l[2]);
    EXPECT_NE(l[0], l[1]);
    EXPECT_EQ(l[3], 0);
  }
  EXPECT_EQ(f[128 + 8], 12);
  const Byte* pal = f.data() + 128 + 8 + 1;
  EXPECT_EQ(pal[3 * f[128] + 0], 10);
  EXPECT_EQ(pal[3 * f[129] + 0], 200);
  EXPECT_EQ(pal[3 * f[129] + 1], 0);

  // 24 bits uncompressed: red, green, blue lines, palette information 0.
  auto c = Colour(2, 1);
  TIOParams p24;
  p24.PCX_Compression = 0;
  TRun w24 = WritePcx(*c, p24);
  // The width is even, so each of the three colour lines is exactly 2 bytes.
  ASSERT_EQ(w24.File.size(), 128u + 3 * 2);
  EXPECT_EQ(w24.File[2], 0);
  EXPECT_EQ(w24.File[65], 3);
  EXPECT_EQ(w24.File[68], 0);
  EXPECT_EQ(std::vector<Byte>(w24.File.begin() + 128, w24.File.end()),
            (std::vector<Byte>{Rgb(*c, 0, 0).r, Rgb(*c, 1, 0).r, Rgb(*c, 0, 0).g, Rgb(*c, 1, 0).g, Rgb(*c, 0, 0).b,
                               Rgb(*c, 1, 0).b}));
}

TEST(PcxWriter, EveryDepthRoundTrips) {
  auto colour = Colour(9, 4);
  struct Case {
    Integer Bits, Samples;
    bool Exact;
  };
  // The 9 x 4 picture has 36 pixels and so at most 36 colours, which a 256-entry palette holds
  // without loss. With 16 or 2 entries exact colours are not demanded, only the size and depth.
  // The odd width makes the added line byte part of every round trip.
  for (const Case& c : {Case{8, 3, true}, Case{8, 1, true}, Case{4, 1, false}, Case{1, 1, false}}) {
    for (Byte compression : {Byte(0), Byte(1)}) {
      TIOParams p;
      p.BitsPerSample = c.Bits, p.SamplesPerPixel = c.Samples, p.PCX_Compression = compression;
      TRun w = WritePcx(*colour, p);
      ASSERT_FALSE(w.Aborted) << w.Error;
      TPcxRead r = ReadPcx(w.File);
      ASSERT_FALSE(r.Run.Aborted) << r.Run.Error;
      ASSERT_EQ(r.Bitmap->GetWidth(), 9);
      if (c.Exact) {
        EXPECT_TRUE(SameRGB(*r.Bitmap, *colour)) << c.Bits << "x" << c.Samples;
      }
      EXPECT_EQ(r.Params->BitsPerSample * r.Params->SamplesPerPixel, c.Bits * c.Samples);
    }
  }
  // Two colours at 1 bit keep them, the darker as 0 bits.
  TZVBitmap two(10, 2, zv24RGB);
  // Row 1 alternates dark and light from x = 0, so pixel 0 must be read back as a 0 bit and pixel
  // 1 as a 1 bit.
  for (Integer x = 0; x < 10; ++x) static_cast<TRGB*>(two.Scanline(1))[x] = x % 2 ? MakeRGB(200, 30, 30) : MakeRGB(0, 0, 90);
  for (Integer x = 0; x < 10; ++x) static_cast<TRGB*>(two.Scanline(0))[x] = MakeRGB(0, 0, 90);
  TIOParams p1;
  p1.BitsPerSample = 1, p1.SamplesPerPixel = 1;
  TRun w1 = WritePcx(two, p1);
  // The first two entries of the header palette, the darker colour first.
  EXPECT_EQ(std::vector<Byte>(w1.File.begin() + 16, w1.File.begin() + 22), (std::vector<Byte>{0, 0, 90, 200, 30, 30}));
  TPcxRead r1 = ReadPcx(w1.File);
  EXPECT_FALSE(White(*r1.Bitmap, 0, 1));
  EXPECT_TRUE(White(*r1.Bitmap, 1, 1));
  // A 16-colour image at 4 bits keeps its colours exactly.
  TZVBitmap sixteen(16, 1, zv24RGB);
  for (Integer x = 0; x < 16; ++x) static_cast<TRGB*>(sixteen.Scanline(0))[x] = MakeRGB(Byte(x * 16), Byte(255 - x), 3);
  TIOParams p4;
  p4.BitsPerSample = 4, p4.SamplesPerPixel = 1;
  // The bitmap belongs to a temporary TPcxRead, which lives until the end of the full expression,
  // long enough for the comparison.
  EXPECT_TRUE(SameRGB(*ReadPcx(WritePcx(sixteen, p4).File).Bitmap, sixteen));
}

TEST(PcxWriter, CountsWithoutALayoutAreConvertedOrRefused) {
  auto colour = Colour(4, 3);
  struct Case {
    Integer Bits, Samples, WrittenBits, WrittenSamples;
  };
  // 16-bit samples go down to 8 and a fourth sample is dropped. A single 2-bit sample becomes an
  // 8-bit index, while a single 16-bit sample is written as 24-bit colour.
  for (const Case& c : {Case{16, 3, 8, 3}, Case{8, 4, 8, 3}, Case{2, 1, 8, 1}, Case{16, 1, 8, 3}}) {
    TIOParams p;
    p.BitsPerSample = c.Bits, p.SamplesPerPixel = c.Samples;
    TRun w = WritePcx(*colour, p);
    ASSERT_FALSE(w.Aborted) << c.Bits << "x" << c.Samples;
    // The writer stores the layout it used back into the caller's parameters.
    EXPECT_EQ(p.BitsPerSample, c.WrittenBits);
    EXPECT_EQ(p.SamplesPerPixel, c.WrittenSamples);
    TPcxRead r = ReadPcx(w.File);
    ASSERT_FALSE(r.Run.Aborted);
    EXPECT_EQ(r.Params->BitsPerSample * r.Params->SamplesPerPixel, c.WrittenBits * c.WrittenSamples);
  }
  TIOParams zero;
  // Zero bits has no substitute. Unlike a bad file in the reader, this is raised as an exception,
  // and nothing reaches the stream.
  zero.BitsPerSample = 0;
  TRun bad = WritePcx(*colour, zero);
  EXPECT_TRUE(bad.Aborted);
  EXPECT_TRUE(bad.Raised);
  EXPECT_TRUE(bad.File.empty());
}

// A width of 1 with 2 bytes per line gives each colour a value and a padding byte, 134 bytes in
// all. Red tells the pages apart; green and blue are fixed at 1 and 2.
std::vector<Byte> OnePixelPcx(Byte Red) {
  std::vector<Byte> f = Header(8, 3, 1, 1, 2, 0);
  Append(f, {Red, 0, 1, 0, 2, 0});
  return f;
}

// A DCX of pages whose single pixel has red 0, 1, 2, ...
std::vector<Byte> Dcx(Integer Pages) {
  std::vector<Byte> f;
  AppendLE(f, 0x3ADE68B1, 4);
  const size_t table = f.size();
  // One entry more than there are pages; the last keeps its 0 and ends the table. For three pages
  // the table fills bytes 4 to 19.
  f.resize(f.size() + 4 * size_t(Pages + 1), 0);
  for (Integer i = 0; i < Pages; ++i) {
    // The offset counts from the start of the file and must be taken before the page is appended.
    // With three pages they start at 20, 154 and 288.
    PutLE(f, table + 4 * size_t(i), DWord(f.size()), 4);
    const auto page = OnePixelPcx(Byte(i));
    f.insert(f.end(), page.begin(), page.end());
  }
  return f;
}

// Reads the pages one by one and returns their reds in order, so a single comparison shows count,
// order and content. A page that fails gives -1, which no red byte can equal.
std::vector<Integer> PageReds(const std::vector<Byte>& File) {
  std::vector<Integer> reds;
  TMemoryStream s;
  s.Write(File.data(), Int64(File.size()));
  // Writing leaves the position at the end, so the stream is rewound before the pages are counted.
  s.SetPosition(0);
  const Integer n = GetDCXPageCount(&s);
  for (Integer i = 0; i < n; ++i) {
    TPcxRead r = ReadPcx(File, true, i);
    reds.push_back(r.Run.Aborted ? -1 : Rgb(*r.Bitmap, 0, 0).r);
  }
  return reds;
}

TEST(Dcx, PagesAreReadCountedAndInserted) {
  const auto three = Dcx(3);
  EXPECT_EQ(PageReds(three), (std::vector<Integer>{0, 1, 2}));
  // In reading, an index past the end selects the last page, and the index really used is reported
  // back. Writing is stricter and refuses such an index, as checked below.
  TPcxRead last = ReadPcx(three, true, 7);
  EXPECT_EQ(Rgb(*last.Bitmap, 0, 0).r, 2);
  EXPECT_EQ(last.Params->DCX_ImageIndex, 2);
  EXPECT_EQ(last.Params->ImageCount, 3);

  TZVBitmap page(1, 1, zv24RGB);
  static_cast<TRGB*>(page.Scanline(0))[0] = MakeRGB(99, 0, 0);
  TIOParams p;
  p.DCX_ImageIndex = 1;
  TRun inserted = WritePcx(page, p, three, true);
  ASSERT_FALSE(inserted.Aborted) << inserted.Error;
  EXPECT_EQ(PageReds(inserted.File), (std::vector<Integer>{0, 99, 1, 2}));
  // A table of four offsets and a 0, the pages in order.
  for (size_t i = 0; i < 4; ++i) EXPECT_NE(inserted.File[4 + 4 * i], 0);
  // Byte 20 is where the first page began in the old file. The longer table now ends there, so
  // every old page has to move and have its offset rewritten.
  EXPECT_EQ(std::vector<Byte>(inserted.File.begin() + 20, inserted.File.begin() + 24), std::vector<Byte>(4, 0));

  // An index outside the pages is refused by name, the file left as it was (no page silently lost).
  for (const Integer index : {9, 4, -1}) {
    p.DCX_ImageIndex = index;
    TRun refused = WritePcx(page, p, three, true);
    EXPECT_TRUE(refused.Aborted) << index;
    EXPECT_NE(refused.Error.find("page index " + std::to_string(index) + " lies outside 0 to 3"), std::string::npos)
        << refused.Error;
    EXPECT_EQ(refused.File, three) << index;
  }
  p.DCX_ImageIndex = 3;
  EXPECT_EQ(PageReds(WritePcx(page, p, three, true).File), (std::vector<Integer>{0, 1, 2, 99}));

  p.DCX_ImageIndex = 0;
  // An empty stream with index 0 starts a new DCX of one page.
  TRun fresh = WritePcx(page, p, {}, true);
  EXPECT_EQ(PageReds(fresh.File), (std::vector<Integer>{99}));
}

TEST(Dcx, TablesWithoutPagesAndBadInputAreRefused) {
  std::vector<Byte> empty;
  AppendLE(empty, 0x3ADE68B1, 4);
  // A signature followed at once by the closing 0: a well-formed DCX that has no pages.
  AppendLE(empty, 0, 4);
  TMemoryStream s;
  s.Write(empty.data(), Int64(empty.size()));
  s.SetPosition(0);
  EXPECT_EQ(GetDCXPageCount(&s), 0);
  EXPECT_TRUE(IsDCXStream(&s));
  // Neither call may leave the position moved, so a caller can probe the format and then read from
  // the same place.
  EXPECT_EQ(s.Position(), 0);
  TPcxRead r = ReadPcx(empty, true);
  EXPECT_TRUE(r.Run.Aborted);
  EXPECT_TRUE(r.Bitmap->IsEmpty());

  auto pastEnd = Dcx(2);
  // Byte 8 holds the offset of page 1, while page 0 is the one asked for. A bad entry thus refuses
  // the file even when the requested page has a good offset.
  PutLE(pastEnd, 8, 100000, 4);
  EXPECT_TRUE(ReadPcx(pastEnd, true).Run.Aborted);

  // Extending something that is no DCX writes nothing; neither does a page that fails.
  TZVBitmap page(1, 1, zv24RGB);
  TIOParams p;
  const std::vector<Byte> junk(50, 3);
  TRun notDcx = WritePcx(page, p, junk, true);
  EXPECT_TRUE(notDcx.Aborted);
  EXPECT_EQ(notDcx.File, junk);
  // Zero bits makes the encoding of the page fail. The old DCX must come through byte for byte, so
  // a failed page may leave no trace in the stream.
  p.BitsPerSample = 0;
  const auto three = Dcx(3);
  TRun failed = WritePcx(page, p, three, true);
  EXPECT_TRUE(failed.Aborted);
  EXPECT_EQ(failed.File, three);
}

TEST(PcxInterop, PillowOpensOurFilesAndWeOpenPillows) {
  using namespace pilcheck;
  if (!HasPil()) GTEST_SKIP() << "Python PIL (python3-pil) is not installed";
  auto colour = Colour(7, 5);
  const std::string ours = Temp("ours.pcx"), theirs = Temp("theirs.pcx"), raw = Temp("pixels.rgb");
  struct Case {
    Integer Bits, Samples;
  };
  // 4 bits is not in this list; that depth is compared with ImageMagick in the next test.
  for (const Case& c : {Case{8, 3}, Case{8, 1}, Case{1, 1}}) {
    TIOParams p;
    p.BitsPerSample = c.Bits, p.SamplesPerPixel = c.Samples;
    TRun w = WritePcx(*colour, p);
    Dump(w.File, ours);
    // Our own reading of the file is the reference for both comparisons, not the source picture,
    // because the 1-bit file cannot keep its colours.
    TPcxRead mine = ReadPcx(w.File);
    // Pillow reads our file (its pixels as RGB must be ours), then writes its own PCX.
    ASSERT_TRUE(RunPil("im = Image.open(sys.argv[1]); im.load(); assert im.size == (7, 5)\n"
                       "open(sys.argv[3], 'wb').write(im.convert('RGB').tobytes())\n"
                       "im.save(sys.argv[2])",
                       {ours, theirs, raw}))
        << c.Bits << "x" << c.Samples;
    EXPECT_TRUE(SamePixels(*mine.Bitmap, Slurp(raw))) << c.Bits << "x" << c.Samples;
    TPcxRead pil = ReadPcx(Slurp(theirs));
    ASSERT_FALSE(pil.Run.Aborted) << pil.Run.Error;
    EXPECT_TRUE(SameRGB(*pil.Bitmap, *mine.Bitmap)) << c.Bits << "x" << c.Samples;
  }
  // Pillow reads every page of our DCX.
  TZVBitmap page(3, 2, zv24RGB);
  TIOParams p;
  TRun dcx = WritePcx(*colour, p, {}, true);
  // Index 1 equals the current page count, so the page is appended. Its size differs from that of
  // the first, which lets Pillow's check tell the two apart.
  p.DCX_ImageIndex = 1;
  dcx = WritePcx(page, p, dcx.File, true);
  Dump(dcx.File, ours);
  EXPECT_TRUE(RunPil("im = Image.open(sys.argv[1]); assert im.format == 'DCX', im.format\n"
                     "assert im.n_frames == 2, im.n_frames\n"
                     "assert im.size == (7, 5); im.seek(1); assert im.size == (3, 2), im.size; im.load()",
                     {ours}));
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  std::remove(raw.c_str());
}

TEST(PcxInterop, ImageMagickReadsOurSixteenColoursAndWeReadItsFiles) {
  if (MagickConvert().empty()) GTEST_SKIP() << "ImageMagick (imagemagick) is not installed";
  const std::string ours = pilcheck::Temp("ours16.pcx"), theirs = pilcheck::Temp("im.pcx"),
                    raw = pilcheck::Temp("im.rgb");
  auto colour = Colour(7, 5);
  TIOParams p;
  p.BitsPerSample = 4, p.SamplesPerPixel = 1;
  TRun w = WritePcx(*colour, p);
  Dump(w.File, ours);
  // Both sides decode the same file, so the loss in going down to 16 colours does not matter, only
  // whether the two readers agree.
  EXPECT_TRUE(SamePixels(*ReadPcx(w.File).Bitmap, MagickRGB(ours, raw)));
  // ImageMagick's own files: true colour, 256 colours, 16 colours, two colours.
  for (const char* options : {"", "-colors 200 -type Palette", "-colors 16 -type Palette", "-monochrome"}) {
    ASSERT_TRUE(RunMagick(std::string(options) + " '" + ours + "' -compress RLE 'pcx:" + theirs + "'")) << options;
    TPcxRead r = ReadPcx(pilcheck::Slurp(theirs));
    ASSERT_FALSE(r.Run.Aborted) << options << ": " << r.Run.Error;
    EXPECT_TRUE(SamePixels(*r.Bitmap, MagickRGB(theirs, raw))) << options;
  }
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
}

TEST(PcxInterop, WeReadEveryPageOfAnImageMagickDcx) {
  if (MagickConvert().empty()) GTEST_SKIP() << "ImageMagick (imagemagick) is not installed";
  const std::string dcx = pilcheck::Temp("im.dcx"), raw = pilcheck::Temp("dcx.rgb");
  // The two pages have different sizes, 7 x 5 and 3 x 4, so a mix-up of pages cannot pass
  // unnoticed.
  ASSERT_TRUE(RunMagick("-size 7x5 gradient:red-blue -size 3x4 plasma:fractal -seed 3 '" + dcx + "'"));
  const std::vector<Byte> file = pilcheck::Slurp(dcx);
  TMemoryStream s;
  s.Write(file.data(), Int64(file.size()));
  s.SetPosition(0);
  ASSERT_EQ(GetDCXPageCount(&s), 2);
  for (Integer page = 0; page < 2; ++page) {
    TPcxRead r = ReadPcx(file, true, page);
    ASSERT_FALSE(r.Run.Aborted) << r.Run.Error;
    EXPECT_TRUE(SamePixels(*r.Bitmap, MagickRGB(dcx, raw, page))) << "page " << page;
  }
  std::remove(dcx.c_str());
}

}  // namespace

}  // namespace zvt_pcx_test
