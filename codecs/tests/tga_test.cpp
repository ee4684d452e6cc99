/*
 * Exercises the Targa reader and writer on files held in memory. Header and Append build a file
 * byte by byte, and ReadTga turns it into a bitmap, parameters, an optional mask and the outcome
 * of the run. WriteTga goes the other way: its bytes are compared at fixed offsets or handed back
 * to ReadTga for a round trip. The Pillow checks pass temporary files to a Python process and are
 * skipped where PIL is missing.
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
#include "zvexif.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvtga.h"
#include "zvxBitmaps.h"

namespace zvt_tga_test {

namespace {
using namespace codecio;

// A Targa header of our own making.
std::vector<Byte> Header(Byte Type, Byte Depth, Integer W, Integer H, Byte Descriptor = 0x20, Byte MapType = 0,
                         Integer MapFirst = 0, Integer MapLength = 0, Byte EntryBits = 0, Byte IdLength = 0) {
  // The eight bytes from 3 to 7 and 12 to 17 are set below, multi-byte fields low byte first;
  // bytes 8 to 11, the picture's origin, stay 0.
  std::vector<Byte> h(18, 0);
  h[0] = IdLength, h[1] = MapType, h[2] = Type;
  PutLE(h, 3, DWord(MapFirst), 2);
  PutLE(h, 5, DWord(MapLength), 2);
  h[7] = EntryBits;
  PutLE(h, 12, DWord(W), 2);
  PutLE(h, 14, DWord(H), 2);
  h[16] = Depth, h[17] = Descriptor;
  return h;
}

// What one read leaves behind. Bitmap and Params exist before the read because the reader takes
// plain pointers to them; Mask starts null and is passed by reference, so a null Mask afterwards
// means that the file gave no usable alpha.
struct TTgaRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  std::unique_ptr<TZVMask> Mask;
  TRun Run;
};

// The outcome lands in Run rather than in an assertion here, so a test can expect a refusal as
// well as a success.
TTgaRead ReadTga(const std::vector<Byte>& File, bool ParamsOnly = false) {
  TTgaRead r;
  r.Run = RunOn(File, [&](TStream* S, TZVProgressRecord& P) {
    ReadTGAStream(S, r.Bitmap.get(), r.Params.get(), false, r.Mask, ParamsOnly, P);
  });
  return r;
}

// Starts from an empty file and returns the written bytes in the run's File. P is not const: the
// writer may change the parameters to match what it really wrote, as the 1-bit case in the writer
// tests shows.
TRun WriteTga(const TZVBitmap& B, TIOParams& P, TZVMask* Mask = nullptr) {
  return RunOn({}, [&](TStream* S, TZVProgressRecord& Pr) { WriteTGAStream(S, B, &P, Mask, Pr); });
}

void Append(std::vector<Byte>& V, std::initializer_list<Byte> B) { V.insert(V.end(), B); }

TEST(TgaReader, RowOrderMirroringAndRunsAcrossRows) {
  // Bottom-up (descriptor 0): the first stored row is the bottom one; 0x20 puts it on top.
  for (Byte d : {Byte(0), Byte(0x20), Byte(0x10)}) {
    // Bit 0x20 of the descriptor means top row first, bit 0x10 means right to left. With 0x10
    // alone the first stored pixel therefore belongs at the bottom right, (1, 1).
    std::vector<Byte> f = Header(2, 24, 2, 2, d);
    Append(f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    TTgaRead r = ReadTga(f);
    ASSERT_FALSE(r.Run.Aborted) << r.Run.Error;
    const Integer firstRow = d & 0x20 ? 0 : 1;
    const Integer firstX = d & 0x10 ? 1 : 0;
    // A braced TRGB lists blue first, the order of the bytes in the file, so {1, 2, 3} matches the
    // stored bytes directly; MakeRGB takes red first.
    EXPECT_EQ(Rgb(*r.Bitmap, firstX, firstRow), (TRGB{1, 2, 3})) << int(d);
    EXPECT_EQ(Rgb(*r.Bitmap, 1 - firstX, firstRow), (TRGB{4, 5, 6})) << int(d);
    EXPECT_EQ(Rgb(*r.Bitmap, firstX, 1 - firstRow), (TRGB{7, 8, 9})) << int(d);
  }
  // A run of 6 starting 2 pixels before a row's end fills those and 4 of the next row; a raw
  // packet goes on across the row end too.
  std::vector<Byte> rle = Header(10, 24, 4, 3, 0x20);
  // A packet's low seven bits hold its pixel count less one, and the top bit marks a run. So 0x01
  // is 2 raw pixels, 0x85 a run of 6 and 0x03 is 4 raw pixels: 2 + 6 + 4 = 12, the whole 4 x 3
  // picture.
  Append(rle, {0x01, 1, 1, 1, 2, 2, 2, 0x85, 9, 8, 7, 0x03, 10, 10, 10, 11, 11, 11, 12, 12, 12, 13, 13, 13});
  TTgaRead r = ReadTga(rle);
  ASSERT_FALSE(r.Run.Aborted) << r.Run.Error;
  EXPECT_EQ(Rgb(*r.Bitmap, 1, 0), (TRGB{2, 2, 2}));
  for (Integer x : {2, 3}) EXPECT_EQ(Rgb(*r.Bitmap, x, 0), (TRGB{9, 8, 7}));
  for (Integer x = 0; x < 4; ++x) EXPECT_EQ(Rgb(*r.Bitmap, x, 1), (TRGB{9, 8, 7}));
  EXPECT_EQ(Rgb(*r.Bitmap, 3, 2), (TRGB{13, 13, 13}));
  EXPECT_TRUE(r.Params->TGA_Compressed);
}

TEST(TgaReader, DepthsAndColourMaps) {
  // 16 bits: the top bit ignored, five bits a channel.
  std::vector<Byte> f16 = Header(2, 16, 2, 1);
  // Low byte first, these are 0x7FFF and 0x801F. The first has 31 in all three channels, and 31 *
  // 8 = 248, with the low three bits left at 0. The second has only the blue bits set besides the
  // ignored top bit.
  Append(f16, {0xFF, 0x7F, 0x1F, 0x80});
  TTgaRead r16 = ReadTga(f16);
  EXPECT_EQ(Rgb(*r16.Bitmap, 0, 0), (TRGB{248, 248, 248}));
  EXPECT_EQ(Rgb(*r16.Bitmap, 1, 0), (TRGB{248, 0, 0}));
  EXPECT_EQ(r16.Params->BitsPerSample, 5);

  // Colour maps of 15, 16, 24 and 32-bit entries from first entry 2; pixels index the palette.
  struct Map {
    Byte Bits;
    std::vector<Byte> Entry;  // the colour red 248, green 0, blue 8 (and alpha 7)
  };
  for (const Map& m : {Map{15, {0x01, 0x7C}}, Map{16, {0x01, 0x7C}}, Map{24, {8, 0, 248}}, Map{32, {8, 0, 248, 7}}}) {
    // The map holds a single entry, for index 2. Pixel 2 takes it, while pixel 0 lies before the
    // first entry and so shows the palette's default colour.
    std::vector<Byte> f = Header(1, 8, 2, 1, 0x20, 1, 2, 1, m.Bits);
    f.insert(f.end(), m.Entry.begin(), m.Entry.end());
    Append(f, {2, 0});
    TTgaRead r = ReadTga(f);
    ASSERT_FALSE(r.Run.Aborted) << int(m.Bits) << ": " << r.Run.Error;
    EXPECT_EQ(Rgb(*r.Bitmap, 0, 0), MakeRGB(248, 0, 8)) << int(m.Bits);
    EXPECT_EQ(Rgb(*r.Bitmap, 1, 0), MakeRGB(28, 28, 60)) << int(m.Bits);  // the default cube's entry 0
    // The count is the number of entries stored in the file, not the first index plus that number,
    // which would give 3.
    EXPECT_EQ(r.Params->ColorMapCount(), 1);
    EXPECT_EQ(r.Mask != nullptr, m.Bits == 32);
    if (r.Mask) {
      EXPECT_EQ(r.Mask->GetPixel(0, 0), 7);
    }
  }

  // A map longer than 256 entries keeps 256 and is passed over whole.
  std::vector<Byte> big = Header(1, 8, 1, 1, 0x20, 1, 0, 300, 24);
  // Byte(i) wraps, so entry 256 begins with 0 again. The map takes 300 * 3 = 900 bytes; a reader
  // that stopped after 256 entries would take that 0 for the pixel and show black instead of entry
  // 255.
  for (Integer i = 0; i < 300; ++i) Append(big, {Byte(i), 0, 0});
  big.push_back(255);
  TTgaRead rb = ReadTga(big);
  ASSERT_FALSE(rb.Run.Aborted) << rb.Run.Error;
  EXPECT_EQ(Rgb(*rb.Bitmap, 0, 0), (TRGB{255, 0, 0}));
  EXPECT_EQ(rb.Params->ColorMapCount(), 256);

  // Entries of a size that gives no colour (here 160 bits) are passed over by their length.
  std::vector<Byte> wide = Header(1, 8, 1, 1, 0x20, 1, 0, 2, 160);
  // Two entries of 160 / 8 = 20 bytes each. The filler 0xAB differs from the pixel's index 1, so
  // skipping too few bytes would show another palette colour.
  wide.resize(wide.size() + 40, 0xAB);
  wide.push_back(1);
  TTgaRead rw = ReadTga(wide);
  ASSERT_FALSE(rw.Run.Aborted) << rw.Run.Error;
  EXPECT_EQ(Rgb(*rw.Bitmap, 0, 0), MakeRGB(28, 28, 124));  // the default cube's entry 1

  // Grey (type 3 and run-length 11), bilevel, 4-bit indexes.
  std::vector<Byte> grey = Header(11, 8, 3, 1);
  Append(grey, {0x82, 77});
  EXPECT_EQ(Rgb(*ReadTga(grey).Bitmap, 2, 0), Grey(77));
  EXPECT_TRUE(ReadTga(grey).Params->TGA_GrayLevel);
  std::vector<Byte> bits = Header(3, 1, 10, 1);
  // The leftmost pixel is the highest bit, and ten pixels need two bytes. 0xA0 makes pixels 0 and
  // 2 white; 0x40 makes pixel 9 white, since pixel 8 is that byte's top bit.
  Append(bits, {0xA0, 0x40});
  TTgaRead rbits = ReadTga(bits);
  ASSERT_EQ(rbits.Bitmap->GetPixelFormat(), zv1g);
  EXPECT_TRUE(White(*rbits.Bitmap, 0, 0));
  EXPECT_FALSE(White(*rbits.Bitmap, 1, 0));
  EXPECT_TRUE(White(*rbits.Bitmap, 9, 0));
  std::vector<Byte> nibbles = Header(1, 4, 3, 1, 0x20, 1, 0, 16, 24);
  for (Integer i = 0; i < 16; ++i) Append(nibbles, {Byte(i), Byte(i), Byte(i)});
  // The high nibble comes first: indexes 3, 15 and 5. The last low nibble only pads the row of
  // three pixels to a whole byte.
  Append(nibbles, {0x3F, 0x50});
  TTgaRead r4 = ReadTga(nibbles);
  ASSERT_FALSE(r4.Run.Aborted) << r4.Run.Error;
  EXPECT_EQ(Rgb(*r4.Bitmap, 0, 0), Grey(3));
  EXPECT_EQ(Rgb(*r4.Bitmap, 1, 0), Grey(15));
  EXPECT_EQ(Rgb(*r4.Bitmap, 2, 0), Grey(5));
}

TEST(TgaReader, AlphaAndTheExtensionArea) {
  // Every alpha 0: no mask; one alpha of 1 keeps the whole mask.
  for (Byte a : {Byte(0), Byte(1)}) {
    // Descriptor 0x28 combines top row first (0x20) with eight alpha bits per pixel (8).
    std::vector<Byte> f = Header(2, 32, 2, 1, 0x28);
    Append(f, {1, 2, 3, 0, 4, 5, 6, a});
    TTgaRead r = ReadTga(f);
    ASSERT_FALSE(r.Run.Aborted);
    ASSERT_EQ(r.Mask != nullptr, a == 1);
    if (r.Mask) {
      EXPECT_EQ(r.Mask->GetPixel(1, 0), 1);
    }
  }
  // No footer: defaults.
  std::vector<Byte> plain = Header(2, 24, 1, 1);
  Append(plain, {1, 2, 3});
  TTgaRead d = ReadTga(plain);
  EXPECT_EQ(d.Params->TGA_Author, "");
  EXPECT_DOUBLE_EQ(d.Params->TGA_Gamma, 2.2);
  EXPECT_DOUBLE_EQ(d.Params->TGA_AspectRatio, 1.0);
  EXPECT_EQ(d.Params->TGA_Background, (TRGB{}));
  EXPECT_DOUBLE_EQ(d.Params->TGA_Date, CurrentDate());

  // Written and read back: author, job name, date, key colour, ratio, gamma, descriptor.
  TIOParams p;
  p.TGA_Author = "Ann";
  p.TGA_ImageName = "Job";
  p.TGA_Descriptor = "abc";
  TDateTime date = 0;
  TryEncodeDateTime(2024, 2, 29, 13, 14, 15, date);
  p.TGA_Date = date;
  p.TGA_Background = MakeRGB(10, 20, 30);
  p.TGA_AspectRatio = 0.5;
  p.TGA_Gamma = 2.2;
  TRun w = WriteTga(*Colour(3, 2), p);
  ASSERT_FALSE(w.Aborted) << w.Error;
  // The descriptor text goes into the image ID field right after the 18-byte header, and its
  // closing zero counts: 3 + 1 = 4.
  EXPECT_EQ(w.File[0], 4);
  EXPECT_EQ(std::vector<Byte>(w.File.begin() + 18, w.File.begin() + 22), (std::vector<Byte>{'a', 'b', 'c', 0}));
  // The 495-byte extension area sits directly before the 26-byte footer, so it is found by
  // counting back from the end of the file.
  const size_t ext = w.File.size() - 26 - 495;
  // Gamma is stored as a fraction of two 16-bit numbers: 22000 / 10000 = 2.2.
  EXPECT_EQ(w.File[ext + 478] | w.File[ext + 479] << 8, 22000);
  EXPECT_EQ(w.File[ext + 480] | w.File[ext + 481] << 8, 10000);
  // The signature's 17 characters are followed by a zero byte, which the range leaves out.
  EXPECT_EQ(std::string(w.File.end() - 18, w.File.end() - 1), "TRUEVISION-XFILE.");
  TTgaRead r = ReadTga(w.File);
  EXPECT_EQ(r.Params->TGA_Author, "Ann");
  EXPECT_EQ(r.Params->TGA_ImageName, "Job");
  EXPECT_EQ(r.Params->TGA_Descriptor, "abc");
  EXPECT_DOUBLE_EQ(r.Params->TGA_Date, p.TGA_Date);
  EXPECT_EQ(r.Params->TGA_Background, MakeRGB(10, 20, 30));
  EXPECT_DOUBLE_EQ(r.Params->TGA_AspectRatio, 0.5);
  EXPECT_DOUBLE_EQ(r.Params->TGA_Gamma, 2.2);
  EXPECT_TRUE(SameRGB(*r.Bitmap, *Colour(3, 2)));
}

// Layouts other writers produce: 16-bit grey is grey and alpha (not 5-5-5 colour), stored or
// run-length coded; Pillow, where installed, reads the same file the same way.
TEST(TgaReader, Conformance) {
  struct Case {
    const char* Name;
    std::vector<Byte> File;
  };
  std::vector<Byte> raw = Header(3, 16, 3, 1, 0x28);
  Append(raw, {10, 255, 128, 64, 250, 0});
  std::vector<Byte> rle = Header(11, 16, 3, 1, 0x28);
  // One raw pixel (10, 255), then a run of two (128, 64). The third pixel differs from that of the
  // raw file, so the shared checks below look at pixels 0 and 1 only.
  Append(rle, {0x00, 10, 255, 0x81, 128, 64});
  for (const Case& c : {Case{"grey with alpha", raw}, Case{"run-length grey with alpha", rle}}) {
    SCOPED_TRACE(c.Name);
    TTgaRead r = ReadTga(c.File);
    ASSERT_FALSE(r.Run.Aborted) << r.Run.Error;
    EXPECT_EQ(r.Params->BitsPerSample, 8);
    EXPECT_EQ(r.Params->SamplesPerPixel, 2);
    EXPECT_EQ(Rgb(*r.Bitmap, 0, 0), Grey(10));
    EXPECT_EQ(Rgb(*r.Bitmap, 1, 0), Grey(128));
    ASSERT_NE(r.Mask, nullptr);
    EXPECT_EQ(r.Mask->GetPixel(0, 0), 255);
    EXPECT_EQ(r.Mask->GetPixel(1, 0), 64);
  }
  using namespace pilcheck;
  // The skip comes after the loop, so the reader's own checks run even without Pillow.
  if (!HasPil()) GTEST_SKIP() << "Python PIL (python3-pil) is not installed";
  const std::string file = Temp("grey-alpha.tga"), out = Temp("grey-alpha.la");
  Dump(raw, file);
  ASSERT_TRUE(RunPil("im = Image.open(sys.argv[1]); assert im.mode == 'LA', im.mode\n"
                     "open(sys.argv[2], 'wb').write(im.tobytes())",
                     {file, out}));
  // Mode LA gives grey and alpha interleaved from the top row down, which is exactly how the raw
  // file stores its pixels.
  EXPECT_EQ(Slurp(out), (std::vector<Byte>{10, 255, 128, 64, 250, 0}));
  std::remove(file.c_str());
  std::remove(out.c_str());
}

TEST(TgaReader, BadHeadersAndShortDataAreRefused) {
  struct Case {
    const char* Name;
    std::vector<Byte> File;
  };
  // The cut files promise more than they hold: a map of 200 * 3 = 600 bytes with 42 present, and
  // rows of 30000 bytes with 282 present. The last case claims 65535 x 65535 pixels but has a
  // single run packet of 128, so the size in the header must not be taken at its word.
  const Case cases[] = {
      {"image type 4", Header(4, 24, 2, 2)},
      {"depth 12", Header(2, 12, 2, 2)},
      {"short header", std::vector<Byte>(10, 2)},
      {"map past the end", [] { auto f = Header(1, 8, 2, 2, 0x20, 1, 0, 200, 24); f.resize(60); return f; }()},
      {"rows past the end", [] { auto f = Header(2, 24, 100, 100); f.resize(300); return f; }()},
      {"a bomb of packets", [] { auto f = Header(10, 32, 65535, 65535); Append(f, {0xFF, 1, 2, 3, 4}); return f; }()},
  };
  for (const Case& c : cases) {
    TTgaRead r = ReadTga(c.File);
    EXPECT_TRUE(r.Run.Aborted) << c.Name;
    EXPECT_FALSE(r.Run.Raised) << c.Name;  // reported by the abort flag, with its reason
    EXPECT_FALSE(r.Run.Error.empty()) << c.Name;
    // A refused file must not leave a partly filled picture behind.
    EXPECT_TRUE(r.Bitmap->IsEmpty()) << c.Name;
  }
}

TEST(TgaWriter, LayoutsAndPacketsAreByteExact) {
  // Black and white at 1 bit: type 3, never compressed, black as 0 bits.
  TZVBitmap two(9, 1, zv24RGB);
  for (Integer x = 0; x < 9; ++x) static_cast<TRGB*>(two.Scanline(0))[x] = x == 0 ? MakeRGB(255, 255, 255) : MakeRGB(0, 0, 0);
  TIOParams p1;
  p1.BitsPerSample = 1, p1.SamplesPerPixel = 1;
  TRun w1 = WriteTga(two, p1);
  EXPECT_EQ(w1.File[2], 3);
  EXPECT_EQ(w1.File[16], 1);
  // Compression is on unless turned off, as the type 9 file below shows; the writer clears the
  // flag here because this layout is stored uncompressed.
  EXPECT_FALSE(p1.TGA_Compressed);
  // Pixel data starts at 19: the 18-byte header plus the lone zero of an empty descriptor. Nine
  // pixels take two bytes, and only the first pixel is white, hence 0x80 and 0x00.
  EXPECT_EQ(std::vector<Byte>(w1.File.begin() + 19, w1.File.begin() + 21), (std::vector<Byte>{0x80, 0x00}));
  // Two other colours keep them: 8-bit indexes into a map of two entries.
  for (Integer x = 0; x < 9; ++x) static_cast<TRGB*>(two.Scanline(0))[x] = x == 0 ? MakeRGB(250, 0, 0) : MakeRGB(0, 0, 60);
  TIOParams p2;
  p2.BitsPerSample = 1, p2.SamplesPerPixel = 1;
  TRun w2 = WriteTga(two, p2);
  EXPECT_EQ(w2.File[1], 1);
  EXPECT_EQ(w2.File[16], 8);
  EXPECT_EQ(w2.File[5] | w2.File[6] << 8, 2);

  // 200 different indexes: a raw packet of 127, then one of 73 that reaches the row's end.
  TZVBitmap row(200, 1, zv24RGB);
  // Red equals x, so no two of the 200 pixels are alike and no run can form.
  for (Integer x = 0; x < 200; ++x) static_cast<TRGB*>(row.Scanline(0))[x] = MakeRGB(Byte(x), Byte(x / 2), 7);
  TIOParams p8;
  p8.BitsPerSample = 8, p8.SamplesPerPixel = 1;
  TRun w8 = WriteTga(row, p8);
  const std::vector<Byte>& f = w8.File;
  // In order: ID length 1, map present, type 9 (run-length coded indexes), first entry 0, 256
  // entries (0, 1 low byte first) of 24 bits.
  EXPECT_EQ(std::vector<Byte>(f.begin(), f.begin() + 8), (std::vector<Byte>{1, 1, 9, 0, 0, 0, 1, 24}));
  const size_t pixels = 18 + 1 + 256 * 3;
  EXPECT_EQ(f[pixels], 126);
  // The first packet takes its header byte and 127 indexes, so the next header lies 128 bytes on;
  // 72 stands for 73 pixels, and 127 + 73 = 200.
  EXPECT_EQ(f[pixels + 128], 72);
  // After the pixel start come two packet headers, 200 indexes, the extension area and the footer,
  // and nothing else.
  EXPECT_EQ(f.size(), pixels + 2 + 200 + 495 + 26);

  // Runs of equal pixels, and a run that fills a whole row of 128 or more.
  TZVBitmap flat(130, 1, zv24RGB);
  flat.Fill(0);
  TIOParams p24;
  TRun w24 = WriteTga(flat, p24);
  // 130 equal pixels exceed the 128 a packet can hold: 0xFF is a run of 128 and 0x81 a run of the
  // remaining 2, each followed by one black pixel.
  EXPECT_EQ(std::vector<Byte>(w24.File.begin() + 19, w24.File.begin() + 27),
            (std::vector<Byte>{0xFF, 0, 0, 0, 0x81, 0, 0, 0}));

  // Grey: no map fields; sixteen colours: 8-bit indexes into a 16-entry map.
  TIOParams grey;
  grey.BitsPerSample = 8, grey.SamplesPerPixel = 1, grey.TGA_GrayLevel = true, grey.TGA_Compressed = false;
  TRun wg = WriteTga(*Colour(3, 2), grey);
  EXPECT_EQ(std::vector<Byte>(wg.File.begin(), wg.File.begin() + 8), (std::vector<Byte>{1, 0, 3, 0, 0, 0, 0, 0}));
  TIOParams p4;
  p4.BitsPerSample = 4, p4.SamplesPerPixel = 1;
  TRun w4 = WriteTga(*Colour(3, 2), p4);
  EXPECT_EQ(w4.File[16], 8);
  EXPECT_EQ(w4.File[5], 16);
  // The picture has only 3 * 2 = 6 pixels, so a 16-entry map can hold all its colours and the
  // round trip must be exact.
  EXPECT_TRUE(SameRGB(*ReadTga(w4.File).Bitmap, *Colour(3, 2)));
}

TEST(TgaWriter, EveryLayoutRoundTripsAndOtherFormatsAreConverted) {
  // With 35 pixels there are at most 35 colours, so even the 8-bit indexed layouts must return the
  // picture unchanged.
  auto colour = Colour(7, 5);
  struct Case {
    Integer Bits, Samples;
    bool Compressed;
  };
  for (const Case& c : {Case{8, 3, true}, Case{8, 3, false}, Case{8, 1, true}, Case{8, 1, false}}) {
    TIOParams p;
    p.BitsPerSample = c.Bits, p.SamplesPerPixel = c.Samples, p.TGA_Compressed = c.Compressed;
    TRun w = WriteTga(*colour, p);
    ASSERT_FALSE(w.Aborted) << w.Error;
    TTgaRead r = ReadTga(w.File);
    ASSERT_FALSE(r.Run.Aborted) << r.Run.Error;
    EXPECT_TRUE(SameRGB(*r.Bitmap, *colour)) << c.Bits << "x" << c.Samples << " " << c.Compressed;
  }
  // 32 bits with a mask.
  TZVMask mask;
  mask.Allocate(7, 5, 8);
  mask.Fill(255);
  mask.SetPixel(3, 2, 40);
  TIOParams p32;
  // The parameters do not ask for alpha; passing a mask is what makes the writer choose 32 bits
  // and descriptor 0x28.
  TRun w32 = WriteTga(*colour, p32, &mask);
  EXPECT_EQ(w32.File[16], 32);
  EXPECT_EQ(w32.File[17], 0x28);
  TTgaRead r32 = ReadTga(w32.File);
  ASSERT_NE(r32.Mask, nullptr);
  EXPECT_EQ(r32.Mask->GetPixel(3, 2), 40);
  EXPECT_EQ(r32.Mask->GetPixel(0, 0), 255);
  EXPECT_TRUE(SameRGB(*r32.Bitmap, *colour));
  // A grey source is written (converted in a copy), never left without output.
  TZVBitmap g(4, 2, zv8g);
  g.Fill(90);
  TIOParams pg;
  TRun wg = WriteTga(g, pg);
  ASSERT_FALSE(wg.Aborted);
  // The caller's bitmap keeps its own pixel format.
  EXPECT_EQ(g.GetPixelFormat(), zv8g);
  EXPECT_EQ(Rgb(*ReadTga(wg.File).Bitmap, 3, 1), Grey(90));
}

TEST(TgaInterop, PillowOpensOurFilesAndWeOpenPillows) {
  using namespace pilcheck;
  if (!HasPil()) GTEST_SKIP() << "Python PIL (python3-pil) is not installed";
  const std::string ours = Temp("ours.tga"), theirs = Temp("theirs.tga"), raw = Temp("tga.rgb"), alpha = Temp("tga.a");
  auto colour = Colour(7, 5);
  TZVMask mask;
  mask.Allocate(7, 5, 8);
  mask.Fill(200);
  struct Case {
    Integer Bits, Samples;
    bool Compressed, Alpha, Grey;
  };
  for (const Case& c : {Case{8, 3, true, false, false}, Case{8, 3, false, false, false}, Case{8, 3, false, true, false},
                        Case{8, 1, true, false, false}, Case{8, 1, false, false, true}, Case{1, 1, false, false, false}}) {
    TIOParams p;
    p.BitsPerSample = c.Bits, p.SamplesPerPixel = c.Samples, p.TGA_Compressed = c.Compressed, p.TGA_GrayLevel = c.Grey;
    TRun w = WriteTga(*colour, p, c.Alpha ? &mask : nullptr);
    Dump(w.File, ours);
    // Pillow's result is compared with our own reading of the file, not with the source picture,
    // because the grey and 1-bit layouts do not keep its colours.
    TTgaRead mine = ReadTga(w.File);
    // Pillow decodes our file; then saves it as a Targa of its own (run-length coded or not).
    ASSERT_TRUE(RunPil("im = Image.open(sys.argv[1]); im.load(); assert im.size == (7, 5)\n"
                       "open(sys.argv[3], 'wb').write(im.convert('RGB').tobytes())\n"
                       "if im.mode == 'RGBA': open(sys.argv[4], 'wb').write(im.getchannel('A').tobytes())\n"
                       "im.save(sys.argv[2], compression=('tga_rle' if sys.argv[5] == '1' else None))",
                       {ours, theirs, raw, alpha, c.Compressed ? "1" : "0"}))
        << c.Bits << "x" << c.Samples;
    EXPECT_TRUE(SamePixels(*mine.Bitmap, Slurp(raw))) << c.Bits << "x" << c.Samples;
    // The script writes the alpha file only for an RGBA picture, so it is read only in the case
    // that passed a mask: 7 * 5 = 35 bytes of 200.
    if (c.Alpha) {
      EXPECT_EQ(Slurp(alpha), std::vector<Byte>(35, 200));
    }
    // The return trip: the file Pillow saved must give the same picture as ours, and a mask only
    // where alpha was written.
    TTgaRead pil = ReadTga(Slurp(theirs));
    ASSERT_FALSE(pil.Run.Aborted) << pil.Run.Error;
    EXPECT_TRUE(SameRGB(*pil.Bitmap, *mine.Bitmap)) << c.Bits << "x" << c.Samples;
    EXPECT_EQ(pil.Mask != nullptr, c.Alpha);
  }
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  std::remove(raw.c_str());
  std::remove(alpha.c_str());
}

}  // namespace

}  // namespace zvt_tga_test
