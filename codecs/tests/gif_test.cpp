/*
 * Checks the GIF reader and writer against files built byte by byte in memory, and against Pillow,
 * ImageMagick and giftext where those are installed. BuildGif turns GifFrame descriptions into
 * file bytes, ReadGif runs them through ReadGIFStream and gathers what came out in a GifRead, and
 * WriteGif does the same for WriteGIFStream, so writer tests usually feed the written bytes back
 * to ReadGif. The damage tests cut or patch built files at computed offsets, which hold only while
 * BuildGif keeps its layout: a 13-byte header, the global table, then the frames. Tests that need
 * an outside program or a real file go through a temporary path, which they remove at their end.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvcodecframe.h"
#include "codec_io_support.h"
#include "pil_support.h"
#include "zvgif.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"
#include "zvbinary.h"

namespace zvt_gif_test {

namespace {
using namespace pilcheck;

// One frame as BuildGif should write it. The defaults describe a plain 4 x 3 frame on the global
// table without a control block. Disposal, Transparent, TransparentIndex and Delay reach the file
// only when Control is set.
struct GifFrame {
  Integer Left = 0, Top = 0, Width = 4, Height = 3;
  std::vector<TRGB> Local;  // empty: the global table
  bool Interlaced = false;
  bool Control = false;
  Byte Disposal = 0;
  bool Transparent = false;
  Byte TransparentIndex = 0;
  Integer Delay = 0;
  // Row by row from the top, for an interlaced frame too, because the compressor is told about the
  // interlace and gets the rows in picture order. It receives a bare pointer, so a short vector
  // would be read past its end.
  std::vector<Byte> Indexes;  // Width x Height
};

// Appends the low 16 bits of V, low byte first as GIF stores numbers: 40 becomes 0x28 0x00.
void Put16(std::vector<Byte>& B, Integer V) {
  B.resize(B.size() + 2);
  ZVStoreLE16(B.data() + B.size() - 2, uint16_t(V));
}
// Writes three bytes an entry and adds no padding, so the table's length must already be one the
// size field can state: a power of two from 2 to 256.
void PutTable(std::vector<Byte>& B, const std::vector<TRGB>& T) {
  for (const TRGB& c : T) B.insert(B.end(), {c.r, c.g, c.b});
}
// The GIF size field n stands for 2 << n entries, so this finds the smallest n that is large
// enough: 2 entries give 0, 4 give 1, 256 give 7.
Byte SizeBits(size_t Entries) {
  Byte n = 0;
  while ((2u << n) < Entries) ++n;
  return n;
}

// Lays the file out in the order the format demands: header, global table, then for each frame an
// optional control block, the descriptor, the local table and the LZW data. Without the trailer
// the result can be extended with more frames or serve as a file that ends early.
std::vector<Byte> BuildGif(Integer ScreenW, Integer ScreenH, const std::vector<TRGB>& Global,
                           const std::vector<GifFrame>& Frames, bool Trailer = true) {
  std::vector<Byte> f = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(f, ScreenW);
  Put16(f, ScreenH);
  // Bit 7 announces a global table and the low three bits give its size, so four entries make
  // 0x81. An empty table leaves the whole byte 0, and the first frame then follows the header
  // directly.
  f.push_back(Global.empty() ? 0 : Byte(0x80 | SizeBits(Global.size())));
  // Background index 1 and no pixel aspect ratio; these two bytes complete the 13-byte header that
  // the tests' offsets count from.
  f.insert(f.end(), {1, 0});
  PutTable(f, Global);
  for (const GifFrame& fr : Frames) {
    if (fr.Control) {
      // The control block takes 8 bytes in all and applies to the image that follows it, so it has
      // to come before the descriptor. Disposal sits above bit 1 and transparency in bit 0:
      // disposal 2 with transparency gives 2 << 2 | 1 = 9.
      f.insert(f.end(), {0x21, 0xF9, 4, Byte(fr.Disposal << 2 | (fr.Transparent ? 1 : 0))});
      Put16(f, fr.Delay);
      f.insert(f.end(), {fr.TransparentIndex, 0});
    }
    f.push_back(0x2C);
    for (Integer v : {fr.Left, fr.Top, fr.Width, fr.Height}) Put16(f, v);
    // The local table's flag and size share this byte with the interlace bit: an interlaced frame
    // with a two-entry local table gets 0x80 | 0 | 0x40 = 0xC0.
    f.push_back(Byte((fr.Local.empty() ? 0 : 0x80 | SizeBits(fr.Local.size())) | (fr.Interlaced ? 0x40 : 0)));
    PutTable(f, fr.Local);
    TMemoryStream s;
    // Height comes before Width here. The compressor's output starts with the minimum code size
    // byte, which is why the tests find that byte right after the descriptor and any local table.
    // Code size 8 lets a frame carry indexes beyond its table, as the refusal tests need.
    CompressGIFLZW(&s, fr.Height, fr.Width, 8, fr.Indexes.data(), fr.Interlaced);
    const Byte* p = static_cast<const Byte*>(s.Memory());
    f.insert(f.end(), p, p + s.Size());
  }
  if (Trailer) f.push_back(0x3B);
  return f;
}

// Everything one read produces. It owns the bitmap, the parameters and the mask, so a test can
// inspect them after the stream is gone. Mask stays null when the reader makes none, and Frames
// starts at -1 so that a count the reader did not set stands out.
struct GifRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  std::unique_ptr<TIOParams> Params = std::make_unique<TIOParams>();
  std::unique_ptr<TZVMask> Mask;
  Integer Frames = -1;
  bool Aborted = false;
  std::string Failure;  // the reason the reader kept
};

// Reads frame Index of File. Native asks for the file's own pixel format, so the bitmap may hold
// raw indexes instead of colours. A null FrameIndex leaves the reader to find the index itself,
// while a given one that is not usable makes it walk the blocks.
GifRead ReadGif(const std::vector<Byte>& File, Integer Index, bool Native = false, bool ParamsOnly = false,
                const TGIFFrameIndex* FrameIndex = nullptr) {
  GifRead r;
  r.Params->GIF_ImageIndex = Index;
  r.Params->NativePixelFormat = Native;
  TMemoryStream s;
  s.Write(File.data(), Int64(File.size()));
  // Writing left the position at the end, and the reader starts at the current position.
  s.SetPosition(0);
  // The reader reports a refusal through this flag, so it must outlive the call that holds its
  // address in pr.
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  // Dropping any reason kept from an earlier read makes sure that Failure belongs to this one.
  ZVClearReason();
  ReadGIFStream(&s, r.Bitmap.get(), r.Frames, false, r.Mask, ParamsOnly, pr, r.Params.get(), FrameIndex);
  r.Aborted = abort;
  r.Failure = ZVTakeReason();
  return r;
}

// Writes B with P and returns a copy of the bytes, since the stream's memory goes away with the
// stream. An abort fails the calling test but does not stop it; the test of refused positions
// calls WriteGIFStream itself for that reason.
std::vector<Byte> WriteGif(const TZVBitmap& B, TIOParams& P) {
  TMemoryStream s;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  WriteGIFStream(&s, B, &P, pr);
  EXPECT_FALSE(abort);
  const Byte* p = static_cast<const Byte*>(s.Memory());
  return std::vector<Byte>(p, p + s.Size());
}

const std::vector<Byte> kCommentStart = {0x21, 0xFE};

// Reads the row as packed TRGB without checking format or range, so it suits 24-bit bitmaps only.
// Bitmaps read with Native set are examined through their index bytes or GetPixelAsRGB instead.
TRGB Pixel(const TZVBitmap& B, Integer X, Integer Y) { return static_cast<const TRGB*>(B.constScanLine(Y))[X]; }

const TRGB kRed = MakeRGB(255, 0, 0), kGreen = MakeRGB(0, 200, 0), kBlue = MakeRGB(0, 0, 255),
           kGrey = MakeRGB(90, 90, 90);

// Three frames: plain on the global table; interlaced with a local table, transparency and
// disposal 2; a small frame at an offset.
std::vector<Byte> ThreeFrames(bool Trailer = true) {
  // The last index is 1, so the bottom right pixel is green and shows that the data was decoded to
  // its end.
  GifFrame a{.Local = {}, .Indexes = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1}};
  // Nine rows give each of the four interlace passes some work: rows 0 and 8, row 4, rows 2 and 6,
  // then the odd rows. A pass put in the wrong place would show in the checkerboard, because
  // neighbouring rows differ.
  GifFrame b{.Width = 3, .Height = 9, .Local = {kGrey, kBlue}, .Interlaced = true, .Control = true,
             .Disposal = 2, .Transparent = true, .TransparentIndex = 1, .Delay = 40, .Indexes = {}};
  for (Integer y = 0; y < 9; ++y)
    for (Integer x = 0; x < 3; ++x) b.Indexes.push_back(Byte((x + y) % 2));
  // Has no control block, so a reader that carried over frame 1's delay of 40 or its transparency
  // would be caught here.
  GifFrame c{.Left = 2, .Top = 1, .Width = 2, .Height = 2, .Local = {}, .Indexes = {3, 3, 3, 3}};
  return BuildGif(8, 9, {kRed, kGreen, kBlue, kGrey}, {a, b, c}, Trailer);
}
}  // namespace

// Reads each frame of the same file by itself, so what one frame sets must not depend on another
// having been read first.
TEST(GifReader, AnyFrameWithItsTableTransparencyInterlaceAndDisposal) {
  const GifRead a = ReadGif(ThreeFrames(), 0);
  ASSERT_FALSE(a.Aborted);
  EXPECT_EQ(a.Frames, 3);
  EXPECT_EQ(a.Params->GIF_ImageCount, 3);
  EXPECT_EQ(Pixel(*a.Bitmap, 1, 0), kGreen);
  EXPECT_EQ(Pixel(*a.Bitmap, 3, 2), kGreen);
  EXPECT_EQ(a.Mask, nullptr);

  const GifRead b = ReadGif(ThreeFrames(), 1);
  ASSERT_FALSE(b.Aborted);
  EXPECT_EQ(b.Params->Width, 3);
  EXPECT_EQ(b.Params->Height, 9);
  EXPECT_TRUE(b.Params->GIF_Interlaced);
  EXPECT_EQ(b.Params->GIF_Action, 2);
  EXPECT_EQ(b.Params->GIF_DelayTime, 40);
  EXPECT_TRUE(b.Params->GIF_FlagTranspColor);
  EXPECT_EQ(b.Params->GIF_TranspColor, kBlue);
  EXPECT_EQ(b.Params->ColorMapCount(), 2);
  for (Integer y = 0; y < 9; ++y)
    for (Integer x = 0; x < 3; ++x) {
      const bool odd = (x + y) % 2 == 1;
      EXPECT_EQ(Pixel(*b.Bitmap, x, y), odd ? kBlue : kGrey);
      ASSERT_NE(b.Mask, nullptr);
      // The mask holds 0 where the pixel is transparent and 255 where it is opaque. Index 1, the
      // odd squares, is frame 1's transparent entry.
      EXPECT_EQ(b.Mask->GetPixel(x, y), odd ? 0 : 255);
    }

  // Native format keeps the palette, so the bitmap's bytes are the file's indexes and the value 3
  // can be checked directly.
  const GifRead c = ReadGif(ThreeFrames(), 2, true);
  EXPECT_EQ(c.Bitmap->GetPixelFormat(), zv8p);
  EXPECT_EQ(c.Params->GIF_XPos, 2);
  EXPECT_EQ(c.Params->GIF_YPos, 1);
  EXPECT_EQ(c.Params->GIF_DelayTime, 0);  // no control block of its own
  EXPECT_EQ(static_cast<const Byte*>(c.Bitmap->constScanLine(1))[1], 3);

  // Asking for a frame past the end still counts the frames, here up to the end of a file without
  // a trailer, and leaves the bitmap empty.
  const GifRead past = ReadGif(ThreeFrames(false), 5);
  EXPECT_EQ(past.Frames, 3);
  EXPECT_EQ(past.Bitmap->GetWidth(), 0);
}

TEST(GifReader, TwoColourTablesAndBlackAndWhite) {
  // Nine pixels a row spill one pixel into a second byte, which checks the bit order and the row
  // padding as well as the colours.
  GifFrame f{.Width = 9, .Height = 2, .Local = {}, .Indexes = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  const GifRead bw = ReadGif(BuildGif(9, 2, {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)}, {f}), 0);
  ASSERT_EQ(bw.Bitmap->GetPixelFormat(), zv1g);
  // Indexes 1,0,1,0,1,0,1,0 packed with the leftmost pixel in the high bit make 0xAA. The ninth
  // pixel of the second row is the 1 in the top bit of the next byte, 0x80.
  EXPECT_EQ(static_cast<const Byte*>(bw.Bitmap->constScanLine(0))[0], 0xAA);
  EXPECT_EQ(static_cast<const Byte*>(bw.Bitmap->constScanLine(1))[1], 0x80);
  // With white first, index 0 means white, the reverse of a one-bit grey bitmap where a set bit is
  // white. The reader therefore gives 24-bit colour, and index 1 at the first pixel has to come
  // out black.
  const GifRead wb = ReadGif(BuildGif(9, 2, {MakeRGB(255, 255, 255), MakeRGB(0, 0, 0)}, {f}), 0);
  ASSERT_EQ(wb.Bitmap->GetPixelFormat(), zv24RGB);
  EXPECT_EQ(Pixel(*wb.Bitmap, 0, 0), MakeRGB(0, 0, 0));
}

// Refused files stop at the reader's boundary: the abort flag set, the reason kept, nothing raised.
TEST(GifReader, HostileFramesAndIndexesAreRefused) {
  // A frame claiming 65535 x 65535 pixels from a few bytes of data.
  GifFrame huge{.Width = 4, .Height = 1, .Local = {}, .Indexes = {0, 0, 0, 0}};
  // The file is built with a true size of 4 x 1, because the compressor needs four real indexes,
  // and only then are the size fields overwritten.
  std::vector<Byte> hugeFile = BuildGif(4, 1, {kRed, kGreen}, {huge});
  // 13 header bytes, 6 for the two-entry table, 1 for the image separator and 4 for left and top,
  // which makes 24. Width and height are the four bytes from there, and all of them set to 0xFF
  // claim 65535 each way.
  const size_t at = 13 + 6 + 1 + 4;  // frame width inside the descriptor
  hugeFile[at] = hugeFile[at + 1] = hugeFile[at + 2] = hugeFile[at + 3] = 0xFF;
  const struct {
    const char* Name;
    std::vector<Byte> File;
    const char* Reason;
  } refused[] = {
      {"an index past the two-entry table",
       BuildGif(2, 1, {kRed, kGreen}, {GifFrame{.Width = 2, .Height = 1, .Local = {}, .Indexes = {0, 3}}}),
       "pixel index 3 past the 2-entry colour table"},
      {"a frame without any size",
       BuildGif(2, 1, {kRed, kGreen}, {GifFrame{.Width = 0, .Height = 0, .Local = {}, .Indexes = {}}}), "GIF"},
      {"65535 x 65535 pixels from a few bytes", hugeFile, "GIF size check"},
      {"not a GIF file", std::vector<Byte>(20, 'x'), "no GIF signature"},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.Name);
    GifRead r;
    // The reader must turn its own errors into the abort flag and a kept reason, so an exception
    // that gets out is a failure even when the file is rightly refused.
    EXPECT_NO_THROW(r = ReadGif(c.File, 0));
    EXPECT_TRUE(r.Aborted);
    EXPECT_NE(r.Failure.find(c.Reason), std::string::npos) << r.Failure;
  }
  // An index past the table in the last row: refused before the image is made, in every layout,
  // so no row is left unwritten.
  for (bool native : {false, true}) {
    // Index 3 opens the last of three rows, after two good rows. A reader that checked row by row
    // while filling the bitmap would already have made an image, and the empty bitmap below rules
    // that out.
    GifFrame late{.Width = 2, .Height = 3, .Local = {}, .Indexes = {0, 1, 1, 0, 3, 0}};
    const GifRead r = ReadGif(BuildGif(2, 3, {kRed, kGreen}, {late}), 0, native);
    EXPECT_TRUE(r.Aborted);
    EXPECT_NE(r.Failure.find("pixel index 3"), std::string::npos) << r.Failure;
    EXPECT_TRUE(r.Bitmap->IsEmpty()) << native;
  }
  // A file that ends after its header.
  EXPECT_TRUE(ReadGif(BuildGif(2, 1, {kRed, kGreen}, {}, false), 0).Aborted);
  // A frame beyond the screen widens the screen.
  GifFrame beyond{.Left = 5, .Top = 7, .Width = 2, .Height = 1, .Local = {}, .Indexes = {0, 1}};
  // The frame reaches 5 + 2 = 7 across and 7 + 1 = 8 down on a 4 x 4 screen, so the reported
  // screen grows to 7 x 8.
  const GifRead w = ReadGif(BuildGif(4, 4, {kRed, kGreen}, {beyond}), 0);
  EXPECT_EQ(w.Params->GIF_WinWidth, 7);
  EXPECT_EQ(w.Params->GIF_WinHeight, 8);
}

namespace {
// Codes of Width bits packed least significant bit first into one sub-block, after the minimum
// code size byte, with the terminating block.
std::vector<Byte> PackedCodes(Byte MinCodeSize, int Width, const std::vector<int>& Codes) {
  // Width stays fixed for the whole run, so the codes must be few enough that a decoder would not
  // yet have widened them. The packed bytes must also fit one sub-block, whose length byte ends at
  // 255.
  std::vector<Byte> bytes;
  uint64_t acc = 0;
  int bits = 0;
  for (int c : Codes) {
    // New codes go above the bits still waiting. Codes 4, 5, 1, 1 of three bits give 0x6C once
    // nine bits are in, and the four bits left over give 0x02.
    acc |= uint64_t(c) << bits;
    bits += Width;
    while (bits >= 8) {
      bytes.push_back(Byte(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  // The last partial byte is padded with zero bits above the code; without it the final code would
  // be cut off.
  if (bits > 0) bytes.push_back(Byte(acc));
  std::vector<Byte> data = {MinCodeSize, Byte(bytes.size())};
  data.insert(data.end(), bytes.begin(), bytes.end());
  data.push_back(0);
  return data;
}
}  // namespace

// Each damaged file stops the reading with a reason that names what is wrong, walking every block
// or through the frame index alike; what other readers read is read here too.
TEST(GifReader, DamagedFilesSayWhatIsWrong) {
  const GifFrame frame{.Local = {}, .Indexes = {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1}};
  const std::vector<Byte> good = BuildGif(4, 3, {kRed, kGreen, kBlue, kGrey}, {frame});
  // 13 header bytes and a four-entry table of 12 put the descriptor at 25, and its 10 bytes put
  // the code size at 35. The ASSERT below stops the test if BuildGif's layout has moved, since the
  // cuts would then fall in the wrong places.
  constexpr size_t kDescriptor = 13 + 12, kCodeSize = kDescriptor + 10;
  ASSERT_EQ(good[kDescriptor], 0x2C);
  // Keeps the first N bytes, so cut(kDescriptor + 5) ends halfway through the ten-byte descriptor.
  auto cut = [&](size_t N) { return std::vector<Byte>(good.begin(), good.begin() + long(N)); };
  // Keeps the header, table and descriptor of the good file and replaces the image data, so Data
  // must begin with the minimum code size and end with the empty sub-block.
  auto withData = [&](const std::vector<Byte>& Data) {
    std::vector<Byte> f = cut(kCodeSize);
    f.insert(f.end(), Data.begin(), Data.end());
    f.push_back(0x3B);
    return f;
  };
  std::vector<Byte> codeSize0 = good, codeSize13 = good;
  codeSize0[kCodeSize] = 0;
  codeSize13[kCodeSize] = 13;
  const struct {
    const char* Name;
    std::vector<Byte> File;
    const char* Reason;
  } cases[] = {
      {"cut inside the header", cut(10), "GIF header: the file ends inside the header (10 of 13 bytes)"},
      {"cut inside the colour table", cut(20), "GIF global colour table: the file ends inside the colour table"},
      {"nothing after the colour table", cut(kDescriptor), "GIF header: the file ends after the header"},
      {"cut inside the image descriptor", cut(kDescriptor + 5),
       "GIF image descriptor: the file ends inside the descriptor of frame 0"},
      {"cut before the code size", cut(kCodeSize), "the file ends before the LZW minimum code size (frame 0)"},
      {"code size 0", codeSize0, "LZW minimum code size 0 is outside 1..12 (frame 0)"},
      {"code size 13", codeSize13, "LZW minimum code size 13 is outside 1..12"},
      // Code size 2: clear, 0, then 7 while the next free code is 6.
      {"a code past the table", withData({2, 2, 0xC4, 0x01, 0}),
       "the LZW data is broken: code 7 past the next free code 6"},
      {"an end code right after a clear code", withData(PackedCodes(2, 3, {4, 5, 1, 1})),
       "an end code right after a clear code"},
  };
  const TGIFFrameIndex walk{.Origin = 0, .Size = 0, .Starts = {}, .Ends = {}, .Comments = {}};  // not usable
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each case runs twice, once with the reader's own index and once with one that forces the
    // walk. Both routes must stop with the same reason.
    for (const TGIFFrameIndex* index : {static_cast<const TGIFFrameIndex*>(nullptr), &walk}) {
      TGIFFrameIndex sized = walk;
      // The size is the only field that depends on the case; the copy keeps walk itself unchanged
      // for the next one.
      sized.Size = Int64(c.File.size());
      const GifRead r = ReadGif(c.File, 0, false, false, index ? &sized : nullptr);
      EXPECT_TRUE(r.Aborted);
      EXPECT_NE(r.Failure.find(c.Reason), std::string::npos) << r.Failure;
    }
  }
  // The frame asked for lies before the cut: it is read, and the frames end at the cut.
  std::vector<Byte> two = BuildGif(4, 3, {kRed, kGreen, kBlue, kGrey}, {frame, frame}, false);
  // good.size() - 1 is the length without the trailer, which is where frame 1's descriptor begins,
  // so five more bytes end the file in the middle of it.
  two.resize(good.size() - 1 + 5);  // inside frame 1's descriptor
  const GifRead first = ReadGif(two, 0);
  EXPECT_FALSE(first.Aborted) << first.Failure;
  // The frame whose descriptor is cut is not counted, and the damage behind frame 0 does not stop
  // the read of frame 0.
  EXPECT_EQ(first.Frames, 1);
  EXPECT_EQ(Pixel(*first.Bitmap, 1, 0), kGreen);

  // Minimum code sizes 11 and 12 (12 and 13-bit codes from the start), as some encoders write
  // them and other readers read them.
  for (const Byte size : {11, 12}) {
    SCOPED_TRACE(int(size));
    // The clear code is 1 << size and the end code one above it: 2048 and 2049 for size 11, 4096
    // and 4097 for size 12. Each index is sent as its own literal code, so the stream does not
    // depend on any table entry built on the way.
    std::vector<int> codes = {1 << size};
    for (Byte i : frame.Indexes) codes.push_back(i);
    codes.push_back((1 << size) + 1);
    const GifRead wide = ReadGif(withData(PackedCodes(size, size + 1, codes)), 0);
    ASSERT_FALSE(wide.Aborted) << wide.Failure;
    EXPECT_EQ(Pixel(*wide.Bitmap, 0, 0), kRed);
    EXPECT_EQ(Pixel(*wide.Bitmap, 3, 0), kGrey);
    EXPECT_EQ(Pixel(*wide.Bitmap, 3, 2), kGreen);
  }
}

TEST(GifReader, WithoutAnLzwDecoderTheReadingStops) {
  // The decoder hook lives in settings shared with the other tests, so it is saved here and put
  // back straight after the read, before any check.
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  const TZVCodecHook saved = gs->GIFLZWDecompress;
  gs->GIFLZWDecompress = nullptr;
  const GifRead r = ReadGif(ThreeFrames(), 0);
  gs->GIFLZWDecompress = saved;
  EXPECT_TRUE(r.Aborted);
  EXPECT_NE(r.Failure.find("no LZW decoder is installed"), std::string::npos) << r.Failure;
}

// A file without any colour table, global or local, reads its indexes as grey levels.
TEST(GifReader, WithoutAnyColourTableIndexesAreGrey) {
  // The compressor was given code size 8, so 200 can be stored although the file has no table to
  // look it up in.
  GifFrame f{.Width = 3, .Height = 1, .Local = {}, .Indexes = {0, 7, 200}};
  const GifRead r = ReadGif(BuildGif(3, 1, {}, {f}), 0);
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(Pixel(*r.Bitmap, 0, 0), MakeRGB(0, 0, 0));
  EXPECT_EQ(Pixel(*r.Bitmap, 1, 0), MakeRGB(7, 7, 7));
  EXPECT_EQ(Pixel(*r.Bitmap, 2, 0), MakeRGB(200, 200, 200));
  // The parameters report the full grey ramp of 256 entries, not just the three levels used. The
  // native read gets the same ramp as its palette, so index 200 shows as grey 200.
  EXPECT_EQ(r.Params->ColorMapCount(), 256);
  const GifRead native = ReadGif(BuildGif(3, 1, {}, {f}), 0, true);
  ASSERT_EQ(native.Bitmap->GetPixelFormat(), zv8p);
  EXPECT_EQ(native.Bitmap->GetPixelAsRGB(2, 0), MakeRGB(200, 200, 200));
}

namespace {
// Comments before, between and after the frames.
std::vector<Byte> Commented() {
  // The trailer is taken off and written again after the "end" comment, so the file still closes
  // properly. The "first" comment goes in at offset 25, between the four-entry global table and
  // frame 0.
  std::vector<Byte> f = ThreeFrames();
  f.pop_back();
  f.insert(f.end(), {0x21, 0xFE, 3, 'e', 'n', 'd', 0, 0x3B});
  f.insert(f.begin() + 13 + 12, {0x21, 0xFE, 5, 'f', 'i', 'r', 's', 't', 0});
  return f;
}

// Frame Index of File as the frame index reads it, or (Walk) walking every block: frames, abort
// flag, parameters and pixels, or the error.
std::string Describe(const std::vector<Byte>& File, Integer Index, bool Walk) {
  // Flattens one read into a string so that both routes can be compared with a single EXPECT_EQ,
  // and a mismatch shows the differing values. Of the mask only its presence is recorded.
  TMemoryStream s;
  s.Write(File.data(), Int64(File.size()));
  s.SetPosition(0);
  TZVBitmap b;
  TIOParams p;
  p.GIF_ImageIndex = Index;
  std::unique_ptr<TZVMask> mask;
  Integer frames = -1;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  // not usable: every block is walked
  TGIFFrameIndex walk{.Origin = 0, .Size = Int64(File.size()), .Starts = {}, .Ends = {}, .Comments = {}};
  try {
    ReadGIFStream(&s, &b, frames, false, mask, false, pr, &p, Walk ? &walk : nullptr);
  } catch (const EZVException& e) {
    // An exception becomes the result too, so two routes that fail must fail with the same words.
    return e.what();
  }
  std::string d = std::to_string(frames) + (abort ? " stopped " : " ") + std::to_string(p.GIF_ImageCount) + " " +
                  std::to_string(b.GetWidth()) + "x" + std::to_string(b.GetHeight()) + " at " +
                  std::to_string(p.GIF_XPos) + "," + std::to_string(p.GIF_YPos) + " delay " +
                  std::to_string(p.GIF_DelayTime) + " action " + std::to_string(p.GIF_Action) + " mask " +
                  std::to_string(mask != nullptr) + " comments";
  for (Integer i = 0; i < p.GIF_Comments.Count(); ++i) d += " " + p.GIF_Comments.Strings(i);
  for (Integer y = 0; y < b.GetHeight(); ++y)
    for (Integer x = 0; x < b.GetWidth(); ++x) {
      const TRGB c = b.GetPixelAsRGB(x, y);
      d += " " + std::to_string(c.r) + "/" + std::to_string(c.g) + "/" + std::to_string(c.b);
    }
  return d;
}
}  // namespace

// Through the frame index only the chosen frame's blocks are read; frames, parameters, comments,
// pixels and failures are those of walking every block, for whole, cut and damaged files.
TEST(GifReader, TheFrameIndexReadsWhatWalkingEveryBlockReads) {
  // Three bytes off the end of a file without a trailer take the closing empty sub-block and the
  // last of frame 2's data.
  std::vector<Byte> cutInData = ThreeFrames(false);
  cutInData.resize(cutInData.size() - 3);
  std::vector<Byte> badData = ThreeFrames();
  badData[13 + 12 + 10] = 1;  // frame 0's LZW code size
  std::vector<Byte> oddControl = ThreeFrames();
  // A control block normally declares 4 data bytes. This one declares 3 and is well formed
  // otherwise, and it stands after the last frame, just before the trailer.
  oddControl.insert(oddControl.end() - 1, {0x21, 0xF9, 3, 0, 0, 0, 0});
  std::vector<Byte> cutTable = ThreeFrames();
  const Byte control[] = {0x21, 0xF9};
  // Frame 0 has no control block, so the first one found marks the start of frame 1. From there
  // come 8 bytes of control block, 10 of descriptor and 3 of the 6 bytes of the local table.
  const size_t frame1 = size_t(std::search(cutTable.begin(), cutTable.end(), control, control + 2) - cutTable.begin());
  cutTable.resize(frame1 + 8 + 10 + 3);  // inside frame 1's local table
  const struct {
    const char* Name;
    std::vector<Byte> File;
  } files[] = {{"three frames", ThreeFrames()}, {"no trailer", ThreeFrames(false)}, {"comments", Commented()},
               {"cut inside the last frame's data", cutInData}, {"first frame's data damaged", badData},
               {"a control block of size 3", oddControl}, {"cut inside a local table", cutTable}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.Name);
    // Covers the three real frames as well as -1 and indexes past the end, where both routes must
    // still agree on the count and the other values.
    for (Integer k : {-1, 0, 1, 2, 3, 5}) {
      SCOPED_TRACE(k);
      EXPECT_EQ(Describe(f.File, k, false), Describe(f.File, k, true));
    }
  }
  // Frame 1 lies between the two comments, yet both are reported: comments belong to the file and
  // not to the chosen frame.
  EXPECT_NE(Describe(Commented(), 1, false).find("comments first end"), std::string::npos);
}

// The index of a file is found once and kept while the file is unchanged; a changed file is
// indexed again.
TEST(GifReader, TheFrameIndexOfAFileIsKeptWhileTheFileIsUnchanged) {
  const std::string path = Temp("indexed.gif");
  auto write = [&](const std::vector<Byte>& F) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // file is opened for reading.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(F.data()), std::streamsize(F.size()));
  };
  write(ThreeFrames());
  std::shared_ptr<const TGIFFrameIndex> first, again, changed;
  {
    TFileStream a(path, fmOpenRead);
    first = GIFFrameIndexOf(&a, 0);
    // Finding the index must leave the stream where it was, or a read that follows would start in
    // the wrong place.
    EXPECT_EQ(a.Position(), 0);
  }
  {
    TFileStream b(path, fmOpenRead);
    again = GIFFrameIndexOf(&b, 0);
  }
  // The pointers are compared, not the contents: the second stream on the same path must get the
  // very object found through the first.
  EXPECT_EQ(first, again);
  EXPECT_EQ(first->Count(), 3);
  EXPECT_TRUE(first->Usable);
  write(BuildGif(8, 9, {kRed, kGreen, kBlue, kGrey}, {GifFrame{.Local = {}, .Indexes = std::vector<Byte>(12, 1)}}));
  {
    TFileStream c(path, fmOpenRead);
    changed = GIFFrameIndexOf(&c, 0);
  }
  // first still holds the old index, so its memory cannot be reused and a new index is sure to
  // have a different address.
  EXPECT_NE(changed, first);
  EXPECT_EQ(changed->Count(), 1);
  std::remove(path.c_str());
}

TEST(GifWriter, RoundTripsColoursParametersAndComments) {
  TZVBitmap b;
  b.Allocate(13, 7, zv24RGB);
  for (Integer y = 0; y < 7; ++y)
    for (Integer x = 0; x < 13; ++x)
      reinterpret_cast<TRGB*>(b.GetScanline(y))[x] = std::vector<TRGB>{kRed, kGreen, kBlue, kGrey}[(x * y + x) % 4];
  for (const bool interlaced : {false, true}) {
    TIOParams p;
    p.BitsPerSample = 8;
    p.GIF_Interlaced = interlaced;
    p.GIF_DelayTime = 25;
    p.GIF_Action = 1;
    p.GIF_XPos = 3;
    p.GIF_Comments.Add("first");
    p.GIF_Comments.Add("");
    p.GIF_Comments.Add(std::string(255, 'a'));
    // A GIF sub-block holds at most 255 bytes, so 255 characters just fit in one and 300 do not.
    // The lengths stand on both sides of that limit.
    p.GIF_Comments.Add(std::string(300, 'b'));
    const std::vector<Byte> file = WriteGif(b, p);
    const GifRead r = ReadGif(file, 0);
    ASSERT_FALSE(r.Aborted);
    EXPECT_EQ(r.Frames, 1);
    for (Integer y = 0; y < 7; ++y)
      for (Integer x = 0; x < 13; ++x) EXPECT_EQ(Pixel(*r.Bitmap, x, y), Pixel(b, x, y));
    EXPECT_EQ(r.Params->GIF_Interlaced, interlaced);
    EXPECT_EQ(r.Params->GIF_DelayTime, 25);
    EXPECT_EQ(r.Params->GIF_Action, 1);
    EXPECT_EQ(r.Params->GIF_XPos, 3);
    ASSERT_EQ(r.Params->GIF_Comments.Count(), 4);  // the long line in two blocks, the empty one left out
    EXPECT_EQ(r.Params->GIF_Comments.Strings(1), std::string(255, 'a'));
    EXPECT_EQ(r.Params->GIF_Comments.Strings(2) + r.Params->GIF_Comments.Strings(3), std::string(300, 'b'));
  }
  // No text, no comment block: the picture's data ends, then the trailer.
  for (const bool emptyLine : {false, true}) {
    TIOParams none;
    if (emptyLine) none.GIF_Comments.Add("");
    const std::vector<Byte> file = WriteGif(b, none);
    // An empty comment block would also end the file in 0x00 0x3B, so the check of the last two
    // bytes cannot find one by itself; this search does.
    EXPECT_EQ(std::search(file.begin(), file.end(), kCommentStart.begin(), kCommentStart.end()), file.end());
    EXPECT_EQ(std::vector<Byte>(file.end() - 2, file.end()), (std::vector<Byte>{0x00, 0x3B}));
  }
}

TEST(GifWriter, AlphaTakesTheLastEntryAndOneBitKeepsItsWhitePixels) {
  TZVBitmap c;
  c.Allocate(20, 20, zv24RGB);
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = 0; x < 20; ++x)
      reinterpret_cast<TRGB*>(c.GetScanline(y))[x] = MakeRGB(Byte(x * 12), Byte(y * 12), Byte(x * y));
  static_cast<Byte*>(c.GetAlphaChannel()->GetScanline(0))[0] = 0;
  TIOParams p;
  p.BitsPerSample = 8;
  const GifRead r = ReadGif(WriteGif(c, p), 0, true);
  EXPECT_TRUE(r.Params->GIF_FlagTranspColor);
  ASSERT_NE(r.Mask, nullptr);
  EXPECT_EQ(static_cast<const Byte*>(r.Bitmap->constScanLine(0))[0], 255);
  EXPECT_EQ(r.Mask->GetPixel(0, 0), 0);
  EXPECT_EQ(r.Mask->GetPixel(1, 0), 255);
  // In row 0 the loop starts at x = 1 to pass over the transparent pixel. The remaining pixels
  // must stay below 255, since an opaque pixel on that entry would disappear.
  for (Integer y = 0; y < 20; ++y)
    for (Integer x = (y == 0); x < 20; ++x) EXPECT_LT(static_cast<const Byte*>(r.Bitmap->constScanLine(y))[x], 255);

  TZVBitmap bw;
  bw.Allocate(10, 2, zv1g);
  static_cast<Byte*>(bw.GetScanline(0))[0] = 0xF0;  // four white pixels, then black
  // The alpha channel has one byte a pixel even over a one-bit bitmap, so the last pixel of row 1
  // is byte 9 and not a bit.
  static_cast<Byte*>(bw.GetAlphaChannel()->GetScanline(1))[9] = 0;
  TIOParams q;
  q.BitsPerSample = 1;
  const GifRead m = ReadGif(WriteGif(bw, q), 0);
  ASSERT_NE(m.Mask, nullptr);
  EXPECT_EQ(m.Mask->GetPixel(0, 0), 255);  // white stays opaque
  EXPECT_EQ(m.Mask->GetPixel(9, 1), 0);
  EXPECT_EQ(Pixel(*m.Bitmap, 0, 0), MakeRGB(255, 255, 255));
  EXPECT_EQ(Pixel(*m.Bitmap, 5, 0), MakeRGB(0, 0, 0));
}

// A 24-bit black-and-white picture keeps black and white at one bit with transparency: the
// two-colour path, not a grey ramp, makes its palette. The transparent pixel may be a third colour.
TEST(GifWriter, OneBitBlackAndWhiteWithATransparentPixelKeepsItsColours) {
  const TRGB black = MakeRGB(0, 0, 0), white = MakeRGB(255, 255, 255);
  // With white hidden the transparent pixel shares its colour with opaque ones, and with red it
  // adds a third colour. In both cases the opaque pixels must come back as pure black and white.
  for (const TRGB hidden : {white, kRed}) {
    SCOPED_TRACE(Integer(hidden.r) * 1000 + hidden.g);
    TZVBitmap c;
    c.Allocate(6, 3, zv24RGB);
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 6; ++x) reinterpret_cast<TRGB*>(c.GetScanline(y))[x] = (x + y) % 2 ? black : white;
    reinterpret_cast<TRGB*>(c.GetScanline(1))[3] = hidden;
    static_cast<Byte*>(c.GetAlphaChannel()->GetScanline(1))[3] = 0;
    TIOParams p;
    p.BitsPerSample = 1;
    const std::vector<Byte> file = WriteGif(c, p);
    ASSERT_GE(file.size(), 13u + 12u);
    // The size field 1 means 2 << 1 = 4 entries, 12 bytes after the 13 of the header, which is the
    // length asserted above.
    EXPECT_EQ(file[10] & 7, 1);  // four entries: black, white, one unused, the transparent one
    // The first two entries must be black and white, but their order is left to the writer.
    const std::vector<Byte> two(file.begin() + 13, file.begin() + 19);
    EXPECT_TRUE(two == std::vector<Byte>({0, 0, 0, 255, 255, 255}) || two == std::vector<Byte>({255, 255, 255, 0, 0, 0}))
        << int(two[0]) << " " << int(two[3]);
    const GifRead r = ReadGif(file, 0);
    ASSERT_FALSE(r.Aborted);
    ASSERT_NE(r.Mask, nullptr);
    for (Integer y = 0; y < 3; ++y)
      for (Integer x = 0; x < 6; ++x) {
        const bool transparent = x == 3 && y == 1;
        EXPECT_EQ(r.Mask->GetPixel(x, y), transparent ? 0 : 255) << x << "," << y;
        if (!transparent) {
          EXPECT_EQ(Pixel(*r.Bitmap, x, y), Pixel(c, x, y)) << x << "," << y;
        }
      }
    if (!HasPil()) continue;
    const std::string path = Temp("bw-alpha.gif");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    EXPECT_TRUE(RunPil(
        "a = Image.open(sys.argv[1]).convert('RGBA')\n"
        "for y in range(3):\n"
        "  for x in range(6):\n"
        "    want = (0, 0, 0, 255) if (x + y) % 2 else (255, 255, 255, 255)\n"
        "    got = a.getpixel((x, y))\n"
        "    if (x, y) == (3, 1): assert got[3] == 0, got\n"
        "    else: assert got == want, (x, y, got)",
        {path}));
    std::remove(path.c_str());
  }
}

// Without transparent pixels the application's transparent colour is written: the flag and the
// entry of that colour (the nearest one, as for the background), at one bit and at eight.
TEST(GifWriter, AnApplicationsTransparentColourMakesThatColourTransparent) {
  TZVBitmap b;
  b.Allocate(6, 4, zv24RGB);
  // Blue falls on every third diagonal, so the picture has two colours and even one bit keeps them
  // exactly. The flag can then be judged without any colour error in the way.
  for (Integer y = 0; y < 4; ++y)
    for (Integer x = 0; x < 6; ++x) reinterpret_cast<TRGB*>(b.GetScanline(y))[x] = (x + y) % 3 ? kRed : kBlue;
  for (const Integer bits : {1, 8})
    for (const bool flag : {true, false}) {
      SCOPED_TRACE(std::to_string(bits) + (flag ? " bits, flag set" : " bits, flag clear"));
      TIOParams p;
      p.BitsPerSample = bits;
      p.GIF_FlagTranspColor = flag;
      p.GIF_TranspColor = kBlue;
      const GifRead r = ReadGif(WriteGif(b, p), 0);
      ASSERT_FALSE(r.Aborted);
      EXPECT_EQ(r.Params->GIF_FlagTranspColor, flag);
      // With the flag clear there must be no mask although GIF_TranspColor is still set to blue.
      // This is an ASSERT because the loop below dereferences the mask when the flag is set.
      ASSERT_EQ(r.Mask != nullptr, flag);
      for (Integer y = 0; y < 4; ++y)
        for (Integer x = 0; x < 6; ++x) {
          EXPECT_EQ(Pixel(*r.Bitmap, x, y), Pixel(b, x, y)) << x << "," << y;
          if (flag) {
            EXPECT_EQ(r.Mask->GetPixel(x, y), Pixel(b, x, y) == kBlue ? 0 : 255) << x << "," << y;
          }
        }
    }
}

// The flag read describes the frame's pixels: it stays, with its colour, while some pixel takes the
// transparent entry (also when no mask is asked for: the picture then keeps that colour, and a save
// with these params makes it transparent again), and is cleared when none does, though another
// entry of the same colour is used. Reading the parameters alone reports the file's flag.
TEST(GifReader, TheTransparencyFlagStaysOnlyWhileAPixelTakesTheTransparentEntry) {
  for (const bool used : {true, false})
    for (const bool noMask : {false, true}) {
      SCOPED_TRACE(std::string(used ? "used" : "unused") + (noMask ? ", no mask" : ", mask"));
      // Entries 0 and 2 are both red and only entry 2 is transparent. In the unused case the last
      // pixel takes index 0, the same colour through the other entry, so a reader that compared
      // colours instead of indexes would keep the flag wrongly.
      GifFrame f{.Width = 3, .Height = 2, .Local = {}, .Control = true, .Transparent = true, .TransparentIndex = 2,
                 .Indexes = {0, 1, 0, 1, 0, Byte(used ? 2 : 0)}};
      const std::vector<Byte> file = BuildGif(3, 2, {kRed, kBlue, kRed, kGreen}, {f});
      TMemoryStream s;
      s.Write(file.data(), Int64(file.size()));
      for (const bool paramsOnly : {false, true}) {
        // Both passes share one stream, and the first leaves its position somewhere past the
        // start.
        s.SetPosition(0);
        TZVBitmap bitmap;
        TIOParams p;
        std::unique_ptr<TZVMask> mask;
        Integer frames = 0;
        TZVAbortFlag abort{false};
        TZVProgressRecord pr;
        pr.Aborting = &abort;
        ReadGIFStream(&s, &bitmap, frames, noMask, mask, paramsOnly, pr, &p);
        ASSERT_FALSE(abort);
        // Reading only the parameters decodes no pixels, so it cannot tell whether the entry is
        // used and must report the flag as the file has it.
        EXPECT_EQ(p.GIF_FlagTranspColor, used || paramsOnly) << paramsOnly;
        EXPECT_EQ(p.GIF_TranspColor, kRed);
        EXPECT_EQ(mask != nullptr, used && !noMask && !paramsOnly);
      }
    }
}

TEST(GifFrames, CountedAndRemovedFromFiles) {
  const std::string path = Temp("frames.gif");
  GifFrame extra{
      .Left = 0, .Top = 0, .Width = 1, .Height = 1, .Local = {}, .Control = true, .Delay = 7, .Indexes = {2}};
  std::vector<Byte> file = BuildGif(8, 9, {kRed, kGreen, kBlue, kGrey}, {});
  {
    std::vector<Byte> three = ThreeFrames(false);
    // The fourth frame is built as a file of its own and then loses its first 19 bytes, the header
    // and the two-entry table. What is left is its control block, image and trailer, so its index
    // 2 now refers to the four-entry table of the first file.
    const std::vector<Byte> fourth = BuildGif(1, 1, {kRed, kGreen}, {extra});
    three.insert(three.end(), fourth.begin() + 13 + 6, fourth.end());
    file = three;
  }
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  // Frame -1 removes nothing: the call returns the number of frames and the bytes on disk stay as
  // they were.
  EXPECT_EQ(DeleteGIFFrameFromFile(path, -1, false), 4);
  EXPECT_EQ(Slurp(path), file);
  // Removing the middle frame moves the others down, so old frames 2 and 3 are looked for at 1 and
  // 2. A control block left behind would pass its delay of 40 on to the next frame.
  EXPECT_EQ(DeleteGIFFrameFromFile(path, 1, true), 3);
  const std::vector<Byte> left = Slurp(path);
  const GifRead r = ReadGif(left, 1);
  EXPECT_EQ(r.Frames, 3);
  EXPECT_EQ(r.Params->GIF_XPos, 2);  // the old third frame
  EXPECT_EQ(r.Params->GIF_DelayTime, 0);  // the removed frame's control block went with it
  EXPECT_EQ(ReadGif(left, 2).Params->GIF_DelayTime, 7);
  std::ofstream(path) << "not a gif at all";
  // A file that is not a GIF counts as 0 frames and keeps its 16 bytes, even with the last
  // argument true.
  EXPECT_EQ(DeleteGIFFrameFromFile(path, -1, true), 0);
  EXPECT_EQ(Slurp(path).size(), 16u);
  std::remove(path.c_str());
}

TEST(GifInterop, OursOpenInPillowAndTheirsOpenHere) {
  if (!HasPil()) GTEST_SKIP() << "python3-pil is not installed";
  TZVBitmap b;
  b.Allocate(40, 30, zv24RGB);
  for (Integer y = 0; y < 30; ++y)
    for (Integer x = 0; x < 40; ++x)
      reinterpret_cast<TRGB*>(b.GetScanline(y))[x] = MakeRGB(Byte((x / 5) * 30), Byte((y / 5) * 40), 77);
  TIOParams p;
  p.BitsPerSample = 8;
  p.GIF_Interlaced = true;
  const std::vector<Byte> ours = WriteGif(b, p);
  const std::string mine = Temp("ours.gif"), theirs = Temp("theirs.gif");
  std::ofstream(mine, std::ios::binary).write(reinterpret_cast<const char*>(ours.data()), std::streamsize(ours.size()));
  ASSERT_TRUE(RunPil(
      "a = Image.open(sys.argv[1]).convert('RGB')\n"
      "assert a.size == (40, 30)\n"
      "for y in range(30):\n"
      "  for x in range(40):\n"
      "    assert a.getpixel((x, y)) == ((x // 5) * 30, (y // 5) * 40, 77), (x, y)\n"
      "f = [Image.new('P', (6, 5), i) for i in (1, 2, 3)]\n"
      "for i in f: i.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255])\n"
      "f[0].save(sys.argv[2], save_all=True, append_images=f[1:], duration=50, loop=0)",
      {mine, theirs}));
  const std::vector<Byte> file = Slurp(theirs);
  const GifRead first = ReadGif(file, 0);
  EXPECT_EQ(first.Frames, 3);
  const GifRead last = ReadGif(file, 2);
  ASSERT_FALSE(last.Aborted);
  // The third Pillow frame is filled with index 3, blue in its palette. The corner pixel of the 6
  // x 5 picture shows that the whole frame was read.
  EXPECT_EQ(Pixel(*last.Bitmap, 5, 4), MakeRGB(0, 0, 255));
  std::remove(mine.c_str());
  std::remove(theirs.c_str());
}

// A frame an application places away from the top left lies on its screen: the screen reaches
// the frame's far edges, and Pillow and ImageMagick show the frame at its place. A place no GIF
// screen can hold is refused by name. Before, the screen was the frame's own size and the frame
// lay partly or wholly outside it.
TEST(GifInterop, AFrameWrittenAtAnOffsetLiesOnItsScreen) {
  TZVBitmap b;
  b.Allocate(4, 2, zv24RGB);
  for (Integer y = 0; y < 2; ++y)
    for (Integer x = 0; x < 4; ++x)
      reinterpret_cast<TRGB*>(b.GetScanline(y))[x] = std::vector<TRGB>{kRed, kGreen, kBlue, kGrey}[(x + y) % 4];
  TIOParams p;
  p.BitsPerSample = 8;
  p.GIF_XPos = 5;
  p.GIF_YPos = 3;
  const std::vector<Byte> file = WriteGif(b, p);
  ASSERT_GT(file.size(), 10u);
  // The screen must reach the frame's far edges: 5 + 4 = 9 across and 3 + 2 = 5 down. Width and
  // height are the two little-endian numbers right after the six-byte signature.
  EXPECT_EQ(ZVLoadLE16(file.data() + 6), 9);
  EXPECT_EQ(ZVLoadLE16(file.data() + 8), 5);
  const GifRead r = ReadGif(file, 0);
  ASSERT_FALSE(r.Aborted) << r.Failure;
  EXPECT_EQ(r.Params->GIF_XPos, 5);
  EXPECT_EQ(r.Params->GIF_YPos, 3);

  const std::string path = Temp("offset.gif"), rgb = Temp("offset.rgb");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  if (HasPil()) {
    ASSERT_TRUE(
        RunPil("a = Image.open(sys.argv[1]).convert('RGB')\n"
               "assert a.size == (9, 5), a.size\n"
               "open(sys.argv[2], 'wb').write(a.crop((5, 3, 9, 5)).tobytes())",
               {path, rgb}));
    EXPECT_TRUE(codecio::SamePixels(b, Slurp(rgb)));
  } else {
    std::printf("python3-pil is not installed: Pillow does not show the file\n");
  }
  if (!codecio::MagickConvert().empty()) {
    // ImageMagick keeps the frame as a page: its size, and its place on the page.
    const std::string info = Temp("offset.txt");
    ASSERT_TRUE(codecio::RunMagick("'" + path + "[0]' -format '%W %H %w %h %X %Y' info:'" + info + "'"));
    const std::vector<Byte> text = Slurp(info);
    // In order: the page size, the frame's own size and its offset on the page, so a frame moved
    // to the corner would show here even if its pixels were right.
    EXPECT_EQ(std::string(text.begin(), text.end()), "9 5 4 2 +5 +3");
    std::remove(info.c_str());
  } else {
    std::printf("ImageMagick is not installed: it does not show the file\n");
  }
  std::remove(path.c_str());
  std::remove(rgb.c_str());

  // The last two places go one past what 16 bits can state: 65532 + 4 and 65534 + 2 are both
  // 65536. The first two are negative, once in each direction.
  for (const TPoint place : {TPoint{-1, 0}, TPoint{0, -7}, TPoint{65532, 0}, TPoint{0, 65534}}) {
    SCOPED_TRACE(std::to_string(place.X) + ", " + std::to_string(place.Y));
    TIOParams q;
    q.GIF_XPos = place.X;
    q.GIF_YPos = place.Y;
    TMemoryStream s;
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    std::string error;
    try {
      // Unlike the reader, the writer raises its refusal as an exception and sets the abort flag
      // as well; both are checked.
      WriteGIFStream(&s, b, &q, pr);
    } catch (const EZVException& e) {
      error = e.what();
    }
    EXPECT_TRUE(abort);
    EXPECT_NE(error.find("a frame of 4 x 2 at (" + std::to_string(place.X) + ", " + std::to_string(place.Y) +
                         ") does not lie within a GIF screen"),
              std::string::npos)
        << error;
    // The place has to be checked before the header goes out, so that a refused write leaves the
    // stream empty.
    EXPECT_EQ(s.Size(), 0);
  }
}

// giflib's giftext reads whatever layout the writer chose: depths, transparency, interlace, comments.
// Damaged files that Pillow reads (allowing cut data, as a viewer does) are read here too: no
// trailer, a logical screen smaller than the frame, image data that ends early. Every pixel that
// Pillow gets right we get right (Pillow leaves a few pixels before the cut undecoded where we
// decode them).
TEST(GifInterop, DamagedFilesPillowReadsAreReadHereAlike) {
  if (!HasPil()) GTEST_SKIP() << "python3-pil is not installed";
  const std::string reference = Temp("reference.gif");
  ASSERT_TRUE(
      RunPil("a = Image.new('P', (40, 30))\n"
             "a.putpalette([v for i in range(16) for v in (i * 16, 255 - i * 16, (i * 40) % 256)])\n"
             "for y in range(30):\n"
             "  for x in range(40):\n"
             "    a.putpixel((x, y), (x * 3 + y * 7 + (x * y) % 5) % 16)\n"
             "a.save(sys.argv[1])",
             {reference}));
  const std::vector<Byte> good = Slurp(reference);
  // Forty bytes are cut off below, so the file has to be clearly longer than that for the cut to
  // fall inside the image data. The next check makes sure that dropping one byte removes just the
  // trailer.
  ASSERT_GT(good.size(), 60u);
  ASSERT_EQ(good.back(), 0x3B);
  const GifRead whole = ReadGif(good, 0);
  ASSERT_FALSE(whole.Aborted) << whole.Failure;
  std::vector<Byte> noTrailer(good.begin(), good.end() - 1), smallScreen = good, cutData(good.begin(), good.end() - 40);
  // Overwrites the screen size with 10 x 10 and leaves the 40 x 30 frame as it is. The reader must
  // still return the full frame.
  smallScreen[6] = 10, smallScreen[7] = 0, smallScreen[8] = 10, smallScreen[9] = 0;
  const struct {
    const char* Name;
    std::vector<Byte> File;
    bool Cut;
  } cases[] = {
      {"no trailer", noTrailer, false}, {"a smaller screen", smallScreen, false}, {"data cut short", cutData, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string file = Temp("damaged.gif"), rgb = Temp("damaged.rgb");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(c.File.data()), std::streamsize(c.File.size()));
    ASSERT_TRUE(
        RunPil("from PIL import ImageFile\n"
               "ImageFile.LOAD_TRUNCATED_IMAGES = True\n"
               "a = Image.open(sys.argv[1])\n"
               "a.load()\n"
               "open(sys.argv[2], 'wb').write(a.convert('RGB').crop((0, 0, 40, 30)).tobytes())",
               {file, rgb}));
    const std::vector<Byte> theirs = Slurp(rgb);
    const GifRead r = ReadGif(c.File, 0);
    ASSERT_FALSE(r.Aborted) << r.Failure;
    ASSERT_EQ(r.Bitmap->GetWidth(), 40);
    ASSERT_EQ(r.Bitmap->GetHeight(), 30);
    ASSERT_EQ(theirs.size(), size_t(40 * 30 * 3));
    Integer theirsRight = 0, oursWrong = 0;
    for (Integer y = 0; y < 30; ++y)
      for (Integer x = 0; x < 40; ++x) {
        const TRGB want = Pixel(*whole.Bitmap, x, y);
        // Pillow's output is packed RGB, 40 pixels a row and 3 bytes a pixel, which the size check
        // above has confirmed.
        const Byte* t = &theirs[size_t(y * 40 + x) * 3];
        // The undamaged read is the standard for both sides. Pixels that Pillow did not recover
        // are passed over, so the test asks that we do at least as well and not that both fill
        // lost pixels alike.
        if (MakeRGB(t[0], t[1], t[2]) != want) continue;
        ++theirsRight;
        oursWrong += Pixel(*r.Bitmap, x, y) != want;
      }
    // With cut data more than half of the 1200 pixels must still count, otherwise having no wrong
    // pixel would prove nothing.
    if (c.Cut) EXPECT_GT(theirsRight, 40 * 15);
    else EXPECT_EQ(theirsRight, 40 * 30);
    EXPECT_EQ(oursWrong, 0);
    std::remove(file.c_str());
    std::remove(rgb.c_str());
  }
  std::remove(reference.c_str());
}

TEST(GifInterop, GiflibReadsEveryLayoutWeWrite) {
  // command -v returns 0 only when the shell finds giftext, so the test is skipped instead of
  // failing on a machine without it.
  if (std::system("command -v giftext >/dev/null 2>&1") != 0) GTEST_SKIP() << "giftext (giflib-tools) is not installed";
  struct Case {
    TZVPixelFormat Format;
    Integer Bits;
    bool Alpha = false;
    bool Interlaced = false;
    // Null adds no comment line and "" adds an empty one, so the two cases stay distinct.
    const char* Comment = nullptr;
  };
  const Case cases[] = {
      {.Format = zv1g, .Bits = 1},
      {.Format = zv1g, .Bits = 1, .Alpha = true},
      {.Format = zv24RGB, .Bits = 1, .Alpha = true},
      {.Format = zv24RGB, .Bits = 2},
      {.Format = zv24RGB, .Bits = 4, .Interlaced = true},
      {.Format = zv8g, .Bits = 8},
      {.Format = zv24RGB, .Bits = 8, .Alpha = true, .Comment = "made here"},
      {.Format = zv24RGB, .Bits = 8, .Interlaced = true, .Comment = ""},
  };
  const std::string path = Temp("giftext.gif");
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.Format) + " at " + std::to_string(k.Bits) + " bits");
    TZVBitmap b;
    b.Allocate(17, 9, zv24RGB);
    for (Integer y = 0; y < 9; ++y)
      for (Integer x = 0; x < 17; ++x)
        reinterpret_cast<TRGB*>(b.GetScanline(y))[x] = MakeRGB(Byte(x * 15), Byte(y * 28), Byte((x ^ y) * 9));
    // The picture is painted as 24-bit RGB and converted afterwards, so one loop serves all the
    // formats. The alpha value is set after this, on the bitmap as it will be written.
    if (k.Format != zv24RGB) b.SetPixelFormat(k.Format);
    if (k.Alpha) static_cast<Byte*>(b.GetAlphaChannel()->GetScanline(2))[5] = 0;
    TIOParams p;
    p.BitsPerSample = k.Bits;
    p.GIF_Interlaced = k.Interlaced;
    if (k.Comment) p.GIF_Comments.Add(k.Comment);
    const std::vector<Byte> file = WriteGif(b, p);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    // Only the exit status counts: giftext has to get through the file without an error, and what
    // it prints is thrown away.
    EXPECT_EQ(std::system(("giftext '" + path + "' >/dev/null 2>&1").c_str()), 0);
  }
  std::remove(path.c_str());
}

}  // namespace zvt_gif_test
