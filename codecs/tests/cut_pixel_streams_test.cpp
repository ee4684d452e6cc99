// Targa, PCX and run-length BMP pixel data that ends before the picture does: the read fails with
// a reason naming the row where the data ends, and keeps what was decoded before it. The picture
// left is the one the same file gives with its missing bytes zero: the rows before the cut as the
// file holds them, black after it. Whole files beside them still read.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "codec_io_support.h"
#include "hyzvdefs.h"
#include "pil_support.h"
#include "zvbmp.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvpcx.h"
#include "zvtga.h"
#include "zvxBitmaps.h"

namespace zvt_cut_pixel_streams_test {

namespace {
using namespace codecio;
using Bytes = std::vector<Byte>;

enum class TCutReader { Targa, Pcx, Bmp };

struct TCutRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  TRun Run;
};

TCutRead ReadAs(TCutReader Reader, const Bytes& File) {
  TCutRead r;
  TIOParams p;
  std::unique_ptr<TZVMask> mask;
  r.Run = RunOn(File, [&](TStream* S, TZVProgressRecord& P) {
    switch (Reader) {
      case TCutReader::Targa: ReadTGAStream(S, r.Bitmap.get(), &p, false, mask, false, P); break;
      case TCutReader::Pcx: ReadPCXStream(S, r.Bitmap.get(), &p, false, P, 0); break;
      case TCutReader::Bmp: ReadBMPStream(S, r.Bitmap.get(), 0, false, mask, false, false, P, &p); break;
    }
  });
  return r;
}

Bytes DamagedFile(const std::string& Name) {
  return pilcheck::Slurp(std::string(ZV_TEST_DATA_DIR) + "/damaged/" + Name);
}

Bytes Head(const Bytes& File, size_t Keep) { return Bytes(File.begin(), File.begin() + Int64(Keep)); }

// File with Count zero bytes after it: where a cut file was, the same bytes and then zeros.
Bytes ZeroPadded(Bytes File, size_t Count) {
  File.resize(File.size() + Count, 0);
  return File;
}

// A top-down 24-bit run-length Targa of 5 x 6 pixels: each row a run of two pixels and a raw
// packet of three.
Bytes RunLengthTarga() {
  Bytes f(18, 0);
  f[2] = 10, f[12] = 5, f[14] = 6, f[16] = 24, f[17] = 0x20;
  for (Byte y = 0; y < 6; ++y) {
    f.insert(f.end(), {0x81, Byte(10 + y), Byte(20 + y), Byte(30 + y), 0x02});
    for (Byte x = 0; x < 3; ++x) f.insert(f.end(), {Byte(100 + 10 * y + x), Byte(60 + x), Byte(200 - y)});
  }
  return f;
}

// A PCX header (version 5) of W x H pixels.
Bytes PcxHeader(Byte Bits, Byte Planes, Integer W, Integer H, Integer BytesPerLine, Byte Encoding = 1) {
  Bytes h(128, 0);
  h[0] = 10, h[1] = 5, h[2] = Encoding, h[3] = Bits, h[65] = Planes;
  PutLE(h, 8, DWord(W - 1), 2);
  PutLE(h, 10, DWord(H - 1), 2);
  PutLE(h, 66, DWord(BytesPerLine), 2);
  PutLE(h, 68, 1, 2);
  return h;
}

// A 256-colour PCX of 40 x 24 pixels, run-length or uncompressed (its bytes are all literals, the
// same either way), then the byte 12 (unless Marker is 0: the reader does not need it) and the
// palette.
Bytes Palette256Pcx(Byte Encoding, Byte Marker = 12) {
  Bytes f = PcxHeader(8, 1, 40, 24, 40, Encoding);
  for (Integer y = 0; y < 24; ++y)
    for (Integer x = 0; x < 40; ++x) f.push_back(Byte((x * 5 + y * 3) % 192));
  if (Marker) f.push_back(Marker);
  for (Integer i = 0; i < 256; ++i) f.insert(f.end(), {Byte(i), Byte(255 - i), Byte(i * 7)});
  return f;
}

// A BMP of W x H pixels holding Data as run-length pixels (8 or 4 bits), palette black, red,
// green, blue.
Bytes RunLengthBmp(Integer W, Integer H, Integer Bits, const Bytes& Data) {
  Bytes f(14 + 40, 0);
  f[0] = 'B', f[1] = 'M';
  const DWord offset = 14 + 40 + 16;
  PutLE(f, 2, DWord(offset + Data.size()), 4);
  PutLE(f, 10, offset, 4);
  PutLE(f, 14, 40, 4);
  PutLE(f, 18, DWord(W), 4);
  PutLE(f, 22, DWord(H), 4);
  PutLE(f, 26, 1, 2);
  PutLE(f, 28, DWord(Bits), 2);
  PutLE(f, 30, Bits == 8 ? 1 : 2, 4);
  PutLE(f, 34, DWord(Data.size()), 4);
  PutLE(f, 46, 4, 4);
  f.insert(f.end(), {0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});
  f.insert(f.end(), Data.begin(), Data.end());
  return f;
}

// 8 x 8 pixels, each row two runs of four and its end of line, then the end of the bitmap.
Bytes RunsBmp(Integer Bits) {
  Bytes d;
  for (Integer y = 0; y < 8; ++y) {
    if (Bits == 8) d.insert(d.end(), {4, Byte(1 + y % 3), 4, 2, 0, 0});
    else d.insert(d.end(), {4, Byte(0x12 + y % 2), 4, 0x33, 0, 0});
  }
  d.insert(d.end(), {0, 1});
  return RunLengthBmp(8, 8, Bits, d);
}

}  // namespace

// Each reader, its data cut at a place that once read as a whole picture: the read fails naming the
// row where the data ends, and the picture is that of the same bytes followed by zeros. Whole files
// of the same layouts read without a fault.
TEST(CutPixelStreams, FailNamingTheRowAndKeepTheRowsBeforeIt) {
  const Bytes tga = DamagedFile("tga-rows-cut-short.tga"), rleTga = RunLengthTarga();
  const Bytes pcx = DamagedFile("pcx-rows-cut-short.pcx");
  const Bytes palPcx = Palette256Pcx(1), plainPalPcx = Palette256Pcx(0), bareMarkerPcx = Palette256Pcx(1, 0);
  const Bytes rle8 = RunsBmp(8), rle4 = RunsBmp(4), oneRow = RunLengthBmp(8, 1, 4, {4, 0x12, 4, 0x33, 0, 1});
  struct TCase {
    const char* Name;
    TCutReader Reader;
    Bytes File;
    const char* Reason;  // nullptr: the file is whole and reads
    size_t Missing;      // zero bytes that give the picture the cut file keeps; 0: none compared
  };
  const TCase cases[] = {
      {"Targa, run-length rows cut one pixel into row 16 (Pillow's file)", TCutReader::Targa, tga,
       "TGA pixels: the data ends early, in row 16 of 32", 200 * 32 * 3},
      {"Targa, run-length: cut inside row 3's raw packet, after a pixel and a byte", TCutReader::Targa,
       Head(rleTga, 18 + 3 * 14 + 5 + 4), "TGA pixels: the data ends early, in row 3 of 6", 6 * 14},
      {"Targa, run-length: cut where row 4 begins", TCutReader::Targa, Head(rleTga, 18 + 4 * 14),
       "TGA pixels: the data ends early, in row 4 of 6", 6 * 14},
      {"Targa, run-length, whole", TCutReader::Targa, rleTga, nullptr, 0},
      {"PCX, 1-bit run-length lines cut in row 90 (Pillow's file)", TCutReader::Pcx, pcx,
       "PCX pixels: the data ends early, in row 90 of 144", 56 * 144},
      {"PCX, 256 colours: the palette and its byte 12 cut off", TCutReader::Pcx, Head(palPcx, palPcx.size() - 769),
       "PCX palette: the file ends before its 256-colour palette", 0},
      {"PCX, 256 colours: cut halfway through the palette", TCutReader::Pcx, Head(palPcx, palPcx.size() - 384),
       "PCX palette: the file ends before its 256-colour palette", 0},
      {"PCX, 256 colours uncompressed: the palette and its byte 12 cut off", TCutReader::Pcx,
       Head(plainPalPcx, plainPalPcx.size() - 769), "PCX palette: the file ends before its 256-colour palette", 0},
      {"PCX, 256 colours, whole", TCutReader::Pcx, palPcx, nullptr, 0},
      {"PCX, 256 colours uncompressed, whole", TCutReader::Pcx, plainPalPcx, nullptr, 0},
      {"PCX, 256 colours without the byte 12, whole", TCutReader::Pcx, bareMarkerPcx, nullptr, 0},
      {"BMP, run-length 8 bits: the last row cut after its first run", TCutReader::Bmp, Head(rle8, rle8.size() - 6),
       "BMP run-length data: the data ends early, in row 7 of 8", 8},
      {"BMP, run-length 8 bits: the last row cut inside its second run", TCutReader::Bmp, Head(rle8, rle8.size() - 5),
       "BMP run-length data: the data ends early, in row 7 of 8", 8},
      {"BMP, run-length 8 bits: only the last end of line and end of bitmap missing", TCutReader::Bmp,
       Head(rle8, rle8.size() - 4), nullptr, 0},
      {"BMP, run-length 4 bits: the last row cut after its first run", TCutReader::Bmp, Head(rle4, rle4.size() - 6),
       "BMP run-length data: the data ends early, in row 7 of 8", 8},
      {"BMP, run-length 4 bits: a one-row picture cut after its first run", TCutReader::Bmp,
       Head(oneRow, oneRow.size() - 4), "BMP run-length data: the data ends early, in row 0 of 1", 8},
      {"BMP, run-length 4 bits, whole", TCutReader::Bmp, rle4, nullptr, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TCutRead r = ReadAs(c.Reader, c.File);
    EXPECT_FALSE(r.Run.Raised) << r.Run.Error;  // reported by the abort flag
    if (!c.Reason) {
      EXPECT_FALSE(r.Run.Aborted) << r.Run.Error;
      continue;
    }
    EXPECT_TRUE(r.Run.Aborted);
    EXPECT_NE(r.Run.Error.find(c.Reason), std::string::npos) << r.Run.Error;
    if (c.Missing == 0) continue;
    const TCutRead kept = ReadAs(c.Reader, ZeroPadded(c.File, c.Missing));
    ASSERT_FALSE(kept.Run.Aborted) << kept.Run.Error;
    EXPECT_TRUE(SameRGB(*r.Bitmap, *kept.Bitmap));
  }
}

}  // namespace zvt_cut_pixel_streams_test
