// DICOM pixel data: the attributes published into TIOParams, the frame located (offset table,
// item walk or native offset), decoded by transfer syntax into a bitmap, then the samples mapped
// through rescale and window as DICOM_Range asks.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <span>
#include "Classes.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "hyzvdefs.h"
#include "private/zvcodecshared.h"
#include "private/zvdicomread.h"
#include "zvcodecframe.h"
#include "zvcolors.h"
#include "zvdicom.h"
#include "zvdicomtags.h"
#include "zvioparams.h"
#include "zvjp2.h"
#include "zvjpeg.h"
#include "zvxBitmaps.h"
#include "zvscopeexit.h"

namespace zvdicom {

TSyntax SyntaxOf(const std::string& Uid) {
  if (Uid.empty() || Uid == "1.2.840.10008.1.2" || Uid == "1.2.840.10008.1.2.1" || Uid == "1.2.840.10008.1.2.2")
    return TSyntax::Native;
  if (Uid == "1.2.840.10008.1.2.5") return TSyntax::RLE;
  if (Uid == "1.2.840.10008.1.2.4.50" || Uid == "1.2.840.10008.1.2.4.51") return TSyntax::JPEG;
  if (Uid == "1.2.840.10008.1.2.4.57" || Uid == "1.2.840.10008.1.2.4.70") return TSyntax::Lossless;
  if (Uid == "1.2.840.10008.1.2.4.90" || Uid == "1.2.840.10008.1.2.4.91") return TSyntax::JPEG2000;
  if (Uid.rfind("1.2.840.10008.1.2.4.10", 0) == 0 && Uid.size() == 23 && Uid[22] >= '0' && Uid[22] <= '3')
    return TSyntax::Video;
  return TSyntax::Unknown;
}

namespace {


// Most 16-bit sample bytes one byte of a 12-bit JPEG frame can give (a flat block codes in a few
// bits).
constexpr Int64 kJPEG12MaxExpansion = 4096;

[[noreturn]] void Fail(TReadContext& C, const char* Step, const std::string& Problem) {
  ZVCodecFail(C.Progress, kDICOMCodecName, Step, Problem);
}

// Which layout the samples have, by the results table.
enum class TLayout { None, Bilevel, Grey8, Palette8, Grey16, Palette16, Float32, RGB8 };

TLayout LayoutOf(const TReadContext& C) {
  const bool palette = C.Photometric == "PALETTE COLOR";
  if (C.SamplesPerPixel == 1) {
    if (C.BitsStored == 1) return TLayout::Bilevel;
    if (C.BitsStored >= 2 && C.BitsStored <= 8) return palette ? TLayout::Palette8 : TLayout::Grey8;
    if (C.BitsStored >= 9 && C.BitsStored <= 16) return palette ? TLayout::Palette16 : TLayout::Grey16;
    if (C.BitsStored >= 17 && C.BitsStored <= 32 && C.Photometric == "MONOCHROME2") return TLayout::Float32;
  } else if (C.SamplesPerPixel == 3 && C.BitsStored >= 1 && C.BitsStored <= 8) {
    return TLayout::RGB8;
  }
  return TLayout::None;
}

[[noreturn]] void Unsupported(TReadContext& C) {
  Fail(C, "pixel data",
       Num(C.SamplesPerPixel) + " samples of " + Num(C.BitsStored) + " bits (" + Num(C.BitsAllocated) +
           " allocated), photometric interpretation \"" + C.Photometric + "\", cannot be decoded");
}

// The bytes of the wanted frame: native data stays in the stream (Pos), encapsulated data is
// gathered from its fragments into a buffer that the stream fills, never cleared first.
struct TFrame {
  bool Encapsulated = false;
  Int64 Pos = 0;
  std::unique_ptr<Byte[]> Buffer;
  size_t Size = 0, Capacity = 0;

  std::span<const Byte> Data() const { return {Buffer.get(), Size}; }
  // Room for N more bytes after the Size held; returns where they go (Size grows by N).
  Byte* Append(size_t N) {
    if (Size + N > Capacity) {
      const size_t grown = std::max(Size + N, Capacity + Capacity / 2);
      auto bigger = std::make_unique_for_overwrite<Byte[]>(grown);
      if (Size > 0) std::memcpy(bigger.get(), Buffer.get(), Size);
      Buffer = std::move(bigger);
      Capacity = grown;
    }
    Size += N;
    return Buffer.get() + (Size - N);
  }
};

class TPixelDecoder {
 public:
  TPixelDecoder(TReadContext& C, TZVBitmap& B, Integer Index) : C(C), R(C.R), B(B), Index(Index) {}
  void Run();

 private:
  Word U16() { return C.LittleEndian ? R.U16LE() : R.U16BE(); }
  uint32_t U32() { return C.LittleEndian ? R.U32LE() : R.U32BE(); }
  TFrame Locate();
  void GatherFragments(TFrame& F, uint32_t FirstLength, Int64 FrameEnd);
  Int64 NativeRowBytes() const { return (Int64(C.Columns) * C.BitsAllocated + 7) / 8; }
  void CheckSize(Integer Bits, Int64 Needed, Int64 Present, Int64 Expansion);
  void Allocate(TZVPixelFormat Format);
  void Native(TLayout L);
  void UnswapWords();
  void NativeBilevel();
  void NativeGrey8(TLayout L);
  void NativePacked12();
  void NativeGrey16(TLayout L);
  void NativeFloat32();
  void NativeRGB8();
  void NativeYBR422();
  void RLE(TLayout L, std::span<const Byte> Data);
  void Lossless(TLayout L, std::span<const Byte> Data);
  void MapLossless(TLayout L);
  void JPEG(std::span<const Byte> Data);
  void JPEG12(std::span<const Byte> Data, Integer Precision);
  void JPEG2000(std::span<const Byte> Data);
  void PaletteRow(const Integer* Index, TRGB* Out);
  // A palette table's 8-bit channel values and the pixel value of the first.
  struct TChannel {
    Integer First = 0;
    std::vector<Byte> Values;
    bool Clamped = false;  // values outside the table take its nearest end (a described table)
    Byte operator()(Integer V) const;
  };
  static TChannel ChannelOf(const TPaletteTable& T, Integer BitsAllocated);
  void Map8(bool Invert);
  void Map16();
  void Window(Int64 Low, Int64 High);
  Integer Signed(Integer V) const;

  TReadContext& C;
  TZVBinaryReader& R;
  TZVBitmap& B;
  Integer Index;
  std::vector<TChannel> FPalette;  // red, green, blue once the first palette row needs them
};

Integer TPixelDecoder::Signed(Integer V) const {
  const Integer bits = std::clamp(C.BitsStored, 1, 16);
  const Integer mask = Integer((1u << bits) - 1);
  V &= mask;
  if (C.PixelRepresentation == 1 && (V >> (bits - 1)) & 1) V -= mask + 1;
  return V;
}

void TPixelDecoder::CheckSize(Integer Bits, Int64 Needed, Int64 Present, Int64 Expansion) {
  TZVImageSize s;
  s.Width = C.Columns, s.Height = C.Rows, s.BitsPerPixel = Bits;
  s.BytesNeeded = Needed, s.BytesPresent = Present, s.MaxExpansion = Expansion;
  ZVCheckImageSize(kDICOMCodecName, s, C.Progress);
}

void TPixelDecoder::Allocate(TZVPixelFormat Format) {
  try {
    B.AllocateChecked(C.Columns, C.Rows, Format);
  } catch (const EZVException& e) {
    Fail(C, "pixel data", e.what());
  }
}

void TPixelDecoder::GatherFragments(TFrame& F, uint32_t FirstLength, Int64 FrameEnd) {
  uint32_t len = FirstLength;
  for (;;) {
    if (Int64(len) > R.Remaining())
      Fail(C, "pixel data", "fragment of " + Num(len) + " bytes, " + Num(R.Remaining()) + " left in the stream");
    if (!R.Take(F.Append(len), len)) Fail(C, "pixel data", "fragment of " + Num(len) + " bytes cannot be read");
    // A frame may span several fragments: up to the next frame's offset, or up to the sequence's
    // end for a single frame.
    if (FrameEnd <= R.Position() || R.Remaining() < 8) break;
    const Int64 next = R.Position();
    const Word g = U16(), e = U16();
    len = U32();
    if (g != kItemGroup || e != kItem || len == 0xFFFFFFFF) {
      R.SeekTo(next);
      break;
    }
  }
}

TFrame TPixelDecoder::Locate() {
  TFrame f;
  const Int64 start = C.PixelPos >= 0 ? C.PixelPos : C.JpegPos;
  R.SeekTo(start);
  f.Pos = start;
  if (R.Remaining() >= 4) {
    const Word g = U16(), e = U16();
    f.Encapsulated = g == kItemGroup && e == kItem;
  }
  if (!f.Encapsulated) {
    R.SeekTo(start);
    return f;
  }
  const uint32_t tableLength = U32();
  if (Int64(tableLength) > R.Remaining() || tableLength % 4 != 0)
    Fail(C, "offset table", "table of " + Num(tableLength) + " bytes, " + Num(R.Remaining()) + " left in the stream");
  const Int64 tableStart = R.Position(), after = tableStart + tableLength;
  Int64 frameEnd = C.Frames <= 1 ? C.Size : after;  // single frame: every fragment
  if (tableLength > 0) {
    const Integer entries = Integer(tableLength / 4);
    if (Index >= entries)
      Fail(C, "offset table", "frame " + Num(Index) + " has no entry in a table of " + Num(entries) + " entries");
    R.SeekTo(tableStart + Int64(Index) * 4);
    const uint32_t mine = C.LittleEndian ? R.U32LE() : R.U32BE();
    if (Index + 1 < entries) {
      const uint32_t next = C.LittleEndian ? R.U32LE() : R.U32BE();
      frameEnd = after + Int64(next);
    } else {
      frameEnd = C.Size;
    }
    if (Int64(mine) > C.Size - after)
      Fail(C, "offset table", "frame offset " + Num(mine) + " past the end of the stream");
    R.SeekTo(after + Int64(mine));
  } else {
    for (Integer i = 0; i < Index; ++i) {
      const Word g = U16(), e = U16();
      const uint32_t len = U32();
      if (!R.Ok() || g != kItemGroup || e != kItem || !R.Skip(len))
        Fail(C, "pixel data", "frame " + Num(i) + " has no item");
    }
    if (C.Frames > 1) frameEnd = R.Position() + 1;  // one fragment per frame
  }
  const Word g = U16(), e = U16();
  const uint32_t len = U32();
  if (!R.Ok() || g != kItemGroup || e != kItem) Fail(C, "pixel data", "frame " + Num(Index) + " has no item");
  GatherFragments(f, len, frameEnd);
  return f;
}

void TPixelDecoder::Run() {
  const TSyntax syntax = SyntaxOf(C.TransferSyntax);
  if (syntax == TSyntax::Video) Fail(C, "pixel data", "MPEG video (" + C.TransferSyntax + ") cannot be decoded");
  TFrame f = Locate();
  const TLayout layout = LayoutOf(C);
  if (C.PixelPos < 0 && C.JpegPos >= 0 && !f.Encapsulated) {
    // A bare JPEG stream as the pixel data's value.
    JPEG(R.TakeBytes(R.Remaining()));
    return;
  }
  if (!f.Encapsulated) {
    if (syntax != TSyntax::Native && syntax != TSyntax::Unknown)
      Fail(C, "pixel data", "transfer syntax " + C.TransferSyntax + " needs encapsulated pixel data");
    if (layout == TLayout::None) Unsupported(C);
    Native(layout);
    return;
  }
  switch (syntax) {
    case TSyntax::JPEG: JPEG(f.Data()); return;
    case TSyntax::JPEG2000: JPEG2000(f.Data()); return;
    case TSyntax::RLE:
      if (layout == TLayout::None || layout == TLayout::Float32) Unsupported(C);
      RLE(layout, f.Data());
      return;
    case TSyntax::Lossless:
      if (layout != TLayout::Grey8 && layout != TLayout::Grey16 && layout != TLayout::RGB8) Unsupported(C);
      Lossless(layout, f.Data());
      return;
    default:
      Fail(C, "pixel data", "encapsulated frames of transfer syntax \"" + C.TransferSyntax + "\" cannot be decoded");
  }
}

// ---- native ----------------------------------------------------------------------------------

// Samples of 8 bits or fewer in an OW value are packed into 16-bit words, so a big-endian data
// set holds each pair of bytes swapped: read from the value with its words turned back.
void TPixelDecoder::UnswapWords() {
  const Int64 n = C.PixelLength >= 0 ? std::min(C.PixelLength, R.Remaining()) : R.Remaining();
  C.Unswapped = R.TakeBytes(n);
  for (size_t i = 0; i + 1 < C.Unswapped.size(); i += 2) std::swap(C.Unswapped[i], C.Unswapped[i + 1]);
  C.R = TZVBinaryReader(C.Unswapped.data(), C.Unswapped.size());
}

void TPixelDecoder::Native(TLayout L) {
  if (!C.LittleEndian && C.PixelVR == dvOW && C.BitsAllocated <= 8) UnswapWords();
  const Int64 rowBytes = NativeRowBytes();
  // YBR_FULL_422 keeps two samples per pixel: each pair of pixels is Y, Y, Cb, Cr.
  const bool ybr422 = L == TLayout::RGB8 && C.Photometric == "YBR_FULL_422";
  const Int64 frameBytes = L == TLayout::Bilevel ? (Int64(C.Rows) * C.Columns + 7) / 8
                           : ybr422              ? Int64(C.Rows) * 2 * rowBytes
                                                 : Int64(C.Rows) * C.SamplesPerPixel * rowBytes;
  // Native frames follow each other; 1-bit frames are one continuous bit stream.
  if (L != TLayout::Bilevel) {
    const Int64 skip = Int64(Index) * frameBytes;
    if (skip > R.Remaining()) Fail(C, "pixel data", "frame " + Num(Index) + " lies past the end of the stream");
    R.Skip(skip);
  }
  CheckSize(C.BitsAllocated * C.SamplesPerPixel, frameBytes, L == TLayout::Bilevel ? frameBytes : R.Remaining(), 1);
  switch (L) {
    case TLayout::Bilevel: NativeBilevel(); break;
    case TLayout::Grey8:
    case TLayout::Palette8:
      if (C.BitsAllocated == 12) NativePacked12();
      else NativeGrey8(L);
      break;
    case TLayout::Grey16:
    case TLayout::Palette16:
      if (C.BitsAllocated == 12 && L == TLayout::Grey16) NativePacked12();
      else NativeGrey16(L);
      break;
    case TLayout::Float32: NativeFloat32(); break;
    case TLayout::RGB8:
      if (ybr422) NativeYBR422();
      else NativeRGB8();
      break;
    default: Unsupported(C);
  }
}

// DICOM packs 1-bit pixels as one bit stream, first pixel in the lowest bit, rows not padded;
// the bitmap's rows start on a byte with the first pixel in the highest bit.
void TPixelDecoder::NativeBilevel() {
  if (C.BitsAllocated != 1) Unsupported(C);
  const Int64 pixels = Int64(C.Rows) * C.Columns;
  const Int64 firstBit = Int64(Index) * pixels;
  const Int64 firstByte = firstBit / 8, bytes = (firstBit % 8 + pixels + 7) / 8;
  if (firstByte + bytes > R.Remaining())
    Fail(C, "pixel data", "frame " + Num(Index) + " lies past the end of the stream");
  R.Skip(firstByte);
  const std::vector<Byte> data = R.TakeBytes(bytes);
  Allocate(zv1g);
  TZVRowProgress progress(C.Progress, C.Rows, true);
  Int64 bit = firstBit % 8;
  for (Integer y = 0; y < C.Rows; ++y) {
    Byte* row = static_cast<Byte*>(B.Scanline(y));
    std::memset(row, 0, size_t(C.Columns + 7) / 8);
    for (Integer x = 0; x < C.Columns; ++x, ++bit)
      if ((data[size_t(bit >> 3)] >> (bit & 7)) & 1) row[x >> 3] |= Byte(0x80 >> (x & 7));
    progress.Step();
  }
}

Byte TPixelDecoder::TChannel::operator()(Integer V) const {
  if (Values.empty()) return 0;
  const Int64 i = Int64(V) - First;
  if (i >= 0 && i < Int64(Values.size())) return Values[size_t(i)];
  return Clamped ? (i < 0 ? Values.front() : Values.back()) : Byte(0);
}

// A described table holds its entries from the first value mapped on; values below and above it
// take its first and last entry. Entries of 8 bits are packed two to a word, or one to a word in
// its low byte (a value of the entries' count in words, none above 255); 16-bit entries are scaled
// to 8 bits. A table without a descriptor holds 2^bits allocated 16-bit entries from value 0.
// Entries the value lacks are black.
TPixelDecoder::TChannel TPixelDecoder::ChannelOf(const TPaletteTable& T, Integer BitsAllocated) {
  TChannel c;
  const size_t entries = T.Described ? size_t(T.Entries) : size_t(1) << std::clamp(BitsAllocated, 0, 16);
  const std::vector<Byte>& d = T.Data;
  c.First = T.Described ? T.FirstMapped : 0;
  c.Clamped = T.Described;
  c.Values.assign(entries, 0);
  const size_t words = std::min(entries, d.size() / 2);
  bool bytesInWords = T.Bits == 8 && d.size() / 2 >= entries;
  for (size_t i = 0; bytesInWords && i < words; ++i) bytesInWords = ZVLoadLE16(&d[i * 2]) <= 255;
  if (T.Bits == 8 && !bytesInWords && d.size() / 2 < entries) {
    std::copy_n(d.begin(), std::min(entries, d.size()), c.Values.begin());
    return c;
  }
  for (size_t i = 0; i < words; ++i) {
    const Word w = ZVLoadLE16(&d[i * 2]);
    c.Values[i] = bytesInWords ? Byte(w) : Byte(w / 257);
  }
  return c;
}

void TPixelDecoder::PaletteRow(const Integer* Index, TRGB* Out) {
  if (FPalette.empty())
    for (const TPaletteTable* t : {&C.Red, &C.Green, &C.Blue}) FPalette.push_back(ChannelOf(*t, C.BitsAllocated));
  const TChannel &red = FPalette[0], &green = FPalette[1], &blue = FPalette[2];
  for (Integer x = 0; x < C.Columns; ++x) Out[x] = TRGB{blue(Index[x]), green(Index[x]), red(Index[x])};
}

void TPixelDecoder::NativeGrey8(TLayout L) {
  if (C.BitsAllocated != 8 && C.BitsAllocated != 16) Unsupported(C);
  const Integer step = C.BitsAllocated / 8;
  // Of a 16-bit word the low byte is the sample: first in little-endian data, second in big-endian.
  const Integer at = step == 2 && !C.LittleEndian ? 1 : 0;
  const Integer shift = 8 - C.BitsStored;
  Allocate(L == TLayout::Palette8 ? zv24RGB : zv8g);
  std::vector<Byte> raw(size_t(C.Columns) * size_t(step));
  std::vector<Integer> index(size_t(C.Columns));
  TZVRowProgress progress(C.Progress, C.Rows, true);
  for (Integer y = 0; y < C.Rows; ++y) {
    R.Take(raw.data(), Int64(raw.size()));
    if (L == TLayout::Palette8) {
      for (Integer x = 0; x < C.Columns; ++x) index[size_t(x)] = Byte(raw[size_t(x * step + at)] << shift);
      PaletteRow(index.data(), static_cast<TRGB*>(B.Scanline(y)));
    } else {
      Byte* row = static_cast<Byte*>(B.Scanline(y));
      for (Integer x = 0; x < C.Columns; ++x) row[x] = Byte(raw[size_t(x * step + at)] << shift);
    }
    progress.Step();
  }
  if (L == TLayout::Grey8) Map8(C.Photometric == "MONOCHROME1");
}

// 12 bits allocated: two samples from three bytes, from the value's first byte on.
void TPixelDecoder::NativePacked12() {
  const Int64 count = Int64(C.Rows) * C.Columns;
  const Int64 frameBytes = (count * 3 + 1) / 2;
  R.SeekTo(R.Position() - Int64(Index) * Int64(C.Rows) * NativeRowBytes());  // undo the row-based skip
  if (Int64(Index) * frameBytes > R.Remaining()) Fail(C, "pixel data", "frame lies past the end of the stream");
  R.Skip(Int64(Index) * frameBytes);
  if (frameBytes > R.Remaining())
    Fail(C, "pixel data", Num(frameBytes) + " bytes of packed 12-bit samples, " + Num(R.Remaining()) + " left");
  const std::vector<Byte> d = R.TakeBytes(frameBytes);
  const bool wide = C.BitsStored > 8;
  Allocate(wide ? zv16g : zv8g);
  TZVRowProgress progress(C.Progress, C.Rows, true);
  Int64 i = 0;
  const auto sample = [&d](Int64 N) {
    const size_t b = size_t(N / 2 * 3);
    return N % 2 == 0 ? Word(d[b] | (d[b + 1] & 15) << 8) : Word(d[b + 1] >> 4 | d[b + 2] << 4);
  };
  for (Integer y = 0; y < C.Rows; ++y) {
    if (wide) {
      Word* row = static_cast<Word*>(B.Scanline(y));
      for (Integer x = 0; x < C.Columns; ++x) row[x] = sample(i++);
    } else {
      Byte* row = static_cast<Byte*>(B.Scanline(y));
      for (Integer x = 0; x < C.Columns; ++x) row[x] = Byte(sample(i++) >> 4);
    }
    progress.Step();
  }
  if (wide) Map16();
  else Map8(C.Photometric == "MONOCHROME1");
}

void TPixelDecoder::NativeGrey16(TLayout L) {
  if (C.BitsAllocated != 16) Unsupported(C);
  Allocate(L == TLayout::Palette16 ? zv24RGB : zv16g);
  std::vector<Byte> raw(size_t(C.Columns) * 2);
  std::vector<Integer> index(size_t(C.Columns));
  TZVRowProgress progress(C.Progress, C.Rows, true);
  for (Integer y = 0; y < C.Rows; ++y) {
    if (L == TLayout::Palette16) {
      R.Take(raw.data(), Int64(raw.size()));
      for (Integer x = 0; x < C.Columns; ++x) index[size_t(x)] = ZVLoad16(&raw[size_t(x) * 2], !C.LittleEndian);
      PaletteRow(index.data(), static_cast<TRGB*>(B.Scanline(y)));
    } else {
      Word* row = static_cast<Word*>(B.Scanline(y));
      R.Take(row, Int64(C.Columns) * 2);
      if (!C.LittleEndian)
        for (Integer x = 0; x < C.Columns; ++x) row[x] = Word(row[x] >> 8 | row[x] << 8);
    }
    progress.Step();
  }
  if (L == TLayout::Grey16) Map16();
}

void TPixelDecoder::NativeFloat32() {
  if (C.BitsAllocated != 32) Unsupported(C);
  Allocate(zv32f);
  std::vector<Byte> raw(size_t(C.Columns) * 4);
  TZVRowProgress progress(C.Progress, C.Rows, true);
  for (Integer y = 0; y < C.Rows; ++y) {
    R.Take(raw.data(), Int64(raw.size()));
    float* row = static_cast<float*>(B.Scanline(y));
    for (Integer x = 0; x < C.Columns; ++x) row[x] = float(ZVLoad32(&raw[size_t(x) * 4], !C.LittleEndian));
    progress.Step();
  }
}

void TPixelDecoder::NativeRGB8() {
  if (C.BitsAllocated != 8) Unsupported(C);
  const Integer shift = 8 - C.BitsStored;
  const bool ybr = C.Photometric == "YBR_FULL";
  Allocate(zv24RGB);
  std::vector<Byte> raw(size_t(C.Columns) * 3);
  if (C.PlanarConfiguration == 1) {
    TZVRowProgress progress(C.Progress, Int64(C.Rows) * 3, true);
    for (Integer plane = 0; plane < 3; ++plane)
      for (Integer y = 0; y < C.Rows; ++y) {
        R.Take(raw.data(), C.Columns);
        Byte* row = static_cast<Byte*>(B.Scanline(y));
        for (Integer x = 0; x < C.Columns; ++x) row[x * 3 + 2 - plane] = Byte(raw[size_t(x)] << shift);
        progress.Step();
      }
  } else {
    TZVRowProgress progress(C.Progress, C.Rows, true);
    for (Integer y = 0; y < C.Rows; ++y) {
      R.Take(raw.data(), Int64(raw.size()));
      TRGB* row = static_cast<TRGB*>(B.Scanline(y));
      for (Integer x = 0; x < C.Columns; ++x) {
        const Byte* p = &raw[size_t(x) * 3];
        row[x] = TRGB{Byte(p[2] << shift), Byte(p[1] << shift), Byte(p[0] << shift)};
      }
      progress.Step();
    }
  }
  if (ybr && C.BitsStored == 8)
    for (Integer y = 0; y < C.Rows; ++y) {
      TRGB* row = static_cast<TRGB*>(B.Scanline(y));
      for (Integer x = 0; x < C.Columns; ++x) YCbCrToRGB(row[x], row[x].r, row[x].g, row[x].b);
    }
}

// Pairs of pixels as Y, Y, Cb, Cr (the chroma shared by both), converted to RGB.
void TPixelDecoder::NativeYBR422() {
  if (C.BitsAllocated != 8 || C.PlanarConfiguration != 0 || C.Columns % 2 != 0)
    Fail(C, "pixel data",
         "YBR_FULL_422 of " + Num(C.Columns) + " columns, " + Num(C.BitsAllocated) + " bits allocated, planar configuration " +
             Num(C.PlanarConfiguration) + " cannot be decoded (even columns of 8 bits, interleaved)");
  Allocate(zv24RGB);
  std::vector<Byte> raw(size_t(C.Columns) * 2);
  TZVRowProgress progress(C.Progress, C.Rows, true);
  for (Integer y = 0; y < C.Rows; ++y) {
    R.Take(raw.data(), Int64(raw.size()));
    TRGB* row = static_cast<TRGB*>(B.Scanline(y));
    for (Integer x = 0; x < C.Columns; x += 2) {
      const Byte* p = &raw[size_t(x) * 2];
      YCbCrToRGB(row[x], p[0], p[2], p[3]);
      YCbCrToRGB(row[x + 1], p[1], p[2], p[3]);
    }
    progress.Step();
  }
}

// ---- RLE -------------------------------------------------------------------------------------

// PackBits of one segment into a plane of Plane bytes (never written past).
void UnpackSegment(const Byte* In, size_t Count, Byte* Plane, size_t PlaneSize) {
  size_t i = 0, o = 0;
  while (i < Count && o < PlaneSize) {
    const int n = int8_t(In[i++]);
    if (n >= 0) {
      const size_t k = std::min({size_t(n) + 1, Count - i, PlaneSize - o});
      std::memcpy(Plane + o, In + i, k);
      i += size_t(n) + 1, o += k;
    } else if (n != -128) {
      if (i >= Count) break;
      const size_t k = std::min(size_t(1 - n), PlaneSize - o);
      std::memset(Plane + o, In[i++], k);
      o += k;
    }
  }
}

void TPixelDecoder::RLE(TLayout L, std::span<const Byte> Data) {
  if (Data.size() < 64) Fail(C, "RLE", "fragment of " + Num(Int64(Data.size())) + " bytes, shorter than its header");
  if (L == TLayout::Bilevel) {
    // One segment of the frame's bit stream (first pixel in the lowest bit, rows not padded).
    if (C.BitsAllocated != 1) Unsupported(C);
    const uint32_t start = ZVLoadLE32(&Data[4]);
    if (start < 64 || start > Data.size()) Fail(C, "RLE", "segment 0 lies outside the fragment");
    // The frame's size is judged against the fragment before its bits are allocated.
    const Int64 bitBytes = (Int64(C.Rows) * C.Columns + 7) / 8;
    CheckSize(1, bitBytes, Int64(Data.size()), 64);
    std::vector<Byte> bits;
    ZVAllocateChecked(bits, bitBytes, C.Progress, kDICOMCodecName, "RLE");
    UnpackSegment(&Data[start], Data.size() - start, bits.data(), bits.size());
    Allocate(zv1g);
    TZVRowProgress progress(C.Progress, C.Rows, true);
    Int64 bit = 0;
    for (Integer y = 0; y < C.Rows; ++y) {
      Byte* row = static_cast<Byte*>(B.Scanline(y));
      std::memset(row, 0, size_t(C.Columns + 7) / 8);
      for (Integer x = 0; x < C.Columns; ++x, ++bit)
        if ((bits[size_t(bit >> 3)] >> (bit & 7)) & 1) row[x >> 3] |= Byte(0x80 >> (x & 7));
      progress.Step();
    }
    return;
  }
  const Integer needed = L == TLayout::RGB8 ? 3 : (L == TLayout::Grey16 || L == TLayout::Palette16) ? 2 : 1;
  if (C.BitsAllocated != (needed == 2 ? 16 : 8)) Unsupported(C);
  const size_t planeSize = size_t(C.Rows) * size_t(C.Columns);
  CheckSize(C.BitsAllocated * C.SamplesPerPixel, Int64(planeSize) * needed, Int64(Data.size()), 64);
  std::vector<std::vector<Byte>> planes(static_cast<size_t>(needed));
  TZVRowProgress progress(C.Progress, Int64(needed), true);
  for (Integer s = 0; s < needed; ++s) {
    const uint32_t start = ZVLoadLE32(&Data[size_t(4 + s * 4)]);
    uint32_t end = s < 14 ? ZVLoadLE32(&Data[size_t(8 + s * 4)]) : 0;
    if (end <= start || end > Data.size()) end = uint32_t(Data.size());
    if (start < 64 || start > Data.size())
      Fail(C, "RLE",
           "segment " + Num(s) + " at " + Num(start) + " lies outside the " + Num(Int64(Data.size())) +
               "-byte fragment");
    planes[size_t(s)].assign(planeSize, 0);
    UnpackSegment(&Data[start], end - start, planes[size_t(s)].data(), planeSize);
    progress.Step();
  }
  const bool palette = L == TLayout::Palette8 || L == TLayout::Palette16;
  Allocate(palette || L == TLayout::RGB8 ? zv24RGB : needed == 2 ? zv16g : zv8g);
  std::vector<Integer> index(size_t(C.Columns));
  for (Integer y = 0; y < C.Rows; ++y) {
    const size_t o = size_t(y) * size_t(C.Columns);
    void* row = B.Scanline(y);
    if (L == TLayout::RGB8) {
      TRGB* px = static_cast<TRGB*>(row);
      for (Integer x = 0; x < C.Columns; ++x) px[x] = TRGB{planes[2][o + x], planes[1][o + x], planes[0][o + x]};
    } else if (palette) {
      for (Integer x = 0; x < C.Columns; ++x)
        index[size_t(x)] = needed == 2 ? planes[0][o + x] << 8 | planes[1][o + x] : planes[0][o + x];
      PaletteRow(index.data(), static_cast<TRGB*>(row));
    } else if (needed == 2) {
      Word* px = static_cast<Word*>(row);
      for (Integer x = 0; x < C.Columns; ++x) px[x] = Word(planes[0][o + x] << 8 | planes[1][o + x]);
    } else {
      std::memcpy(row, &planes[0][o], size_t(C.Columns));
    }
  }
  if (L == TLayout::RGB8 && C.Photometric == "YBR_FULL")
    for (Integer y = 0; y < C.Rows; ++y) {
      TRGB* px = static_cast<TRGB*>(B.Scanline(y));
      for (Integer x = 0; x < C.Columns; ++x) YCbCrToRGB(px[x], px[x].r, px[x].g, px[x].b);
    }
  if (L == TLayout::Grey16) Map16();
  else if (L == TLayout::Grey8) Map8(C.Photometric == "MONOCHROME1");
}

// ---- lossless JPEG, JPEG, JPEG 2000 ----------------------------------------------------------

void TPixelDecoder::Lossless(TLayout L, std::span<const Byte> Data) {
  const Int64 samples = Int64(C.Rows) * C.Columns * C.SamplesPerPixel;
  CheckSize(C.SamplesPerPixel * (L == TLayout::Grey16 ? 16 : 8), samples * (L == TLayout::Grey16 ? 2 : 1),
            Int64(Data.size()), 16);
  Integer last = -1;
  const auto progress = [this, &last](Integer Pct) {
    if (C.Progress.fOnProgress && Pct != last) C.Progress.fOnProgress(C.Progress.Sender, last = Pct);
  };
  Allocate(L == TLayout::Grey16 ? zv16g : L == TLayout::RGB8 ? zv24RGB : zv8g);
  // A frame of the picture's shape is decoded straight into its rows, where they stay put (in
  // memory; rows of file storage are lent one at a time).
  if (B.Location() == zvMemory && !B.IsVirtual()) {
    TLosslessJPEGLines lines;
    lines.Lines = C.Rows, lines.SamplesPerLine = C.Columns, lines.Components = C.SamplesPerPixel;
    if (L == TLayout::Grey16) lines.Line16 = [this](Integer Y) { return static_cast<Word*>(B.Scanline(Y)); };
    else lines.Line8 = [this](Integer Y) { return static_cast<Byte*>(B.Scanline(Y)); };
    if (DecodeLosslessJPEGLines(Data.data(), Data.size(), lines, progress)) {
      if (L == TLayout::RGB8)  // decoded red first, where the bitmap keeps blue
        for (Integer y = 0; y < C.Rows; ++y) {
          TRGB* px = static_cast<TRGB*>(B.Scanline(y));
          for (Integer x = 0; x < C.Columns; ++x) std::swap(px[x].r, px[x].b);
        }
      MapLossless(L);
      return;
    }
  }
  // Any other frame through a raster of the samples.
  std::vector<Word> w16;
  std::vector<Byte> w8;
  if (L == TLayout::Grey16) w16.assign(size_t(samples), 0);
  else w8.assign(size_t(samples), 0);
  if (!DecodeLosslessJPEGBuffer(Data.data(), Data.size(), w16.empty() ? nullptr : w16.data(),
                                w8.empty() ? nullptr : w8.data(), samples, progress))
    Fail(C, "lossless JPEG", "the frame does not decode");
  for (Integer y = 0; y < C.Rows; ++y) {
    const size_t o = size_t(y) * size_t(C.Columns) * size_t(C.SamplesPerPixel);
    if (L == TLayout::Grey16) {
      std::memcpy(B.Scanline(y), &w16[o], size_t(C.Columns) * 2);
    } else if (L == TLayout::RGB8) {
      TRGB* px = static_cast<TRGB*>(B.Scanline(y));
      for (Integer x = 0; x < C.Columns; ++x) px[x] = TRGB{w8[o + x * 3 + 2], w8[o + x * 3 + 1], w8[o + x * 3]};
    } else {
      std::memcpy(B.Scanline(y), &w8[o], size_t(C.Columns));
    }
  }
  MapLossless(L);
}

void TPixelDecoder::MapLossless(TLayout L) {
  if (L == TLayout::Grey16) Map16();
  else if (L == TLayout::Grey8) Map8(C.Photometric == "MONOCHROME1");
}

// What the markers before the first frame header of a JPEG stream say.
struct TJPEGFrameInfo {
  Integer Precision = 0;       // of the frame; 0 when no frame header was found
  Integer AdobeTransform = -1;  // the Adobe marker's colour transform; -1 without one
};

TJPEGFrameInfo JPEGFrameInfoOf(std::span<const Byte> D) {
  TJPEGFrameInfo f;
  size_t i = 2;
  while (i + 4 < D.size()) {
    if (D[i] != 0xFF) break;
    const Byte m = D[i + 1];
    if (m == 0xFF) {
      ++i;
      continue;
    }
    const size_t len = size_t(D[i + 2]) << 8 | D[i + 3];
    // "Adobe", version, two flag words, then the transform: a segment of 14 bytes or more.
    if (m == 0xEE && len >= 14 && i + 16 <= D.size() && std::memcmp(&D[i + 4], "Adobe", 5) == 0)
      f.AdobeTransform = D[i + 15];
    if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
      f.Precision = D[i + 4];
      break;
    }
    if (m == 0xDA) break;
    i += 2 + len;
  }
  return f;
}

void TPixelDecoder::JPEG(std::span<const Byte> Data) {
  const TJPEGFrameInfo info = JPEGFrameInfoOf(Data);
  if (info.Precision > 8) {
    JPEG12(Data, info.Precision);
    return;
  }
  TMemoryStream ms;
  if (!Data.empty()) ms.WriteBuffer(Data.data(), Int64(Data.size()));
  ms.SetPosition(0);
  TIOParams params(C.Params->GetOwner());
  if (C.Progress.Aborting) *C.Progress.Aborting = false;
  // The photometric interpretation says what the components hold: RGB ones are read without a
  // colour transform whatever JFIF or the component ids suggest; only an Adobe marker that asks
  // for the transform overrides it (as pydicom, dcmtk and GDCM read them).
  const bool raw = C.SamplesPerPixel == 3 && C.Photometric == "RGB" && info.AdobeTransform <= 0;
  ReadJPEGStream(&ms, nullptr, &B, &params, C.Progress,
                 {.RawComponents = raw, .WithMetadata = false, .ApplyColorProfile = false, .ReadICCProfile = false,
                  .NativePixelFormat = true});
  if (ZVAborted(C.Progress) || B.IsEmpty()) Fail(C, "JPEG", "the frame does not decode");
  C.Rows = B.GetHeight(), C.Columns = B.GetWidth();
  if (raw && B.PixelFormat() == zv24RGB)
    // Read raw, the components lie in file order: red first, where the bitmap keeps blue.
    for (Integer y = 0; y < C.Rows; ++y) {
      TRGB* row = static_cast<TRGB*>(B.Scanline(y));
      for (Integer x = 0; x < C.Columns; ++x) std::swap(row[x].r, row[x].b);
    }
  if (B.PixelFormat() == zv8g) Map8(C.Photometric == "MONOCHROME1");
}

// Frames of 9 to 12 bits (extended process) through the 12-bit JPEG library into 16-bit grey.
void TPixelDecoder::JPEG12(std::span<const Byte> Data, Integer Precision) {
  if (Precision > 12) Fail(C, "JPEG", Num(Precision) + "-bit lossy JPEG frames do not exist (at most 12 bits)");
  if (!HaveJPEG12()) Fail(C, "JPEG", "12-bit JPEG frames need a 12-bit JPEG library, which this build does not have");
  if (C.SamplesPerPixel != 1)
    Fail(C, "JPEG", Num(C.SamplesPerPixel) + " samples of " + Num(Precision) + " bits cannot be decoded (grey only)");
  CheckSize(16, Int64(C.Rows) * C.Columns * 2, Int64(Data.size()), kJPEG12MaxExpansion);
  std::vector<Word> samples;
  std::string why;
  if (!DecodeJPEG12(Data.data(), Data.size(), C.Columns, C.Rows, samples, why))
    Fail(C, "JPEG", Num(Precision) + "-bit frame: " + why);
  Allocate(zv16g);
  for (Integer y = 0; y < C.Rows; ++y)
    std::memcpy(B.Scanline(y), &samples[size_t(y) * size_t(C.Columns)], size_t(C.Columns) * 2);
  Map16();
}

// Whether the first component of a JPEG 2000 code stream is signed (its SIZ segment's Ssiz); false
// when no SIZ segment is found.
bool J2KFirstComponentSigned(std::span<const Byte> D) {
  // SOC, SIZ, Lsiz, Rsiz, eight 32-bit sizes and offsets, Csiz: Ssiz of component 0 is 42 bytes on.
  constexpr size_t kSsiz = 42;
  for (size_t i = 0; i + kSsiz < D.size(); ++i)
    if (D[i] == 0xFF && D[i + 1] == 0x4F && D[i + 2] == 0xFF && D[i + 3] == 0x51) return (D[i + kSsiz] & 0x80) != 0;
  return false;
}

void TPixelDecoder::JPEG2000(std::span<const Byte> Data) {
  TMemoryStream ms;
  if (!Data.empty()) ms.WriteBuffer(Data.data(), Int64(Data.size()));
  ms.SetPosition(0);
  TIOParams params(C.Params->GetOwner());
  ReadJPEG2000Stream(&ms, &B, &params, false, C.Progress);
  const bool codeSigned = J2KFirstComponentSigned(Data);
  if (ZVAborted(C.Progress) || B.IsEmpty()) Fail(C, "JPEG 2000", "the frame does not decode");
  C.Rows = B.GetHeight(), C.Columns = B.GetWidth();
  C.BitsStored = params.BitsPerSample;
  C.Params->BitsPerSample = C.BitsStored;
  if (B.PixelFormat() == zv16g) {
    // The JPEG 2000 reader puts a sample's bits at the top of the word (a signed one offset by half
    // the range): shift back, exactly, to the stored value.
    // A code stream marked unsigned under a signed data set holds the two's complement bits
    // themselves (some encoders drop the sign), as the peers read it: those are not offset.
    const Integer shift = 16 - std::clamp(C.BitsStored, 1, 16);
    const Integer half = C.PixelRepresentation == 1 && codeSigned ? 1 << (C.BitsStored - 1) : 0;
    for (Integer y = 0; y < C.Rows; ++y) {
      Word* row = static_cast<Word*>(B.Scanline(y));
      for (Integer x = 0; x < C.Columns; ++x) row[x] = Word((row[x] >> shift) - half);
    }
    Map16();
  } else if (B.PixelFormat() == zv8g) {
    if (C.PixelRepresentation == 1 && codeSigned)
      for (Integer y = 0; y < C.Rows; ++y) {
        Byte* row = static_cast<Byte*>(B.Scanline(y));
        for (Integer x = 0; x < C.Columns; ++x) row[x] = Byte(row[x] - 128);
      }
    Map8(C.Photometric == "MONOCHROME1");
  }
}

// ---- value mapping ---------------------------------------------------------------------------

// The window from the VOI LUT sequence, the smallest and largest values, or the data.
void TPixelDecoder::Window(Int64 Low, Int64 High) {
  const TZVDicomTags* tags = C.Params->DicomTagsOrNull();
  if (tags)
    if (auto* items = tags->GetSequenceItemsOf(0x0028, 0x3110))
      for (const auto& item : *items) {
        const auto first = [&item](Word E, double& Into) {
          const TZVDicomElement* el = item->GetElement(item->IndexOf(0x0028, E));
          if (!el || el->Data.empty()) return false;
          std::string s(el->Data.begin(), el->Data.end());
          s = s.substr(0, s.find('\\'));
          Extended v = 0;
          if (!TryStrToFloat(s, v) || !std::isfinite(double(v))) return false;
          Into = double(v);
          return true;
        };
        const bool c = first(0x1050, C.WindowCenter), w = first(0x1051, C.WindowWidth);
        if (c || w) break;
      }
  if (C.WindowWidth == 0) C.WindowCenter = C.WindowWidth = kNotSet;
  const bool set = C.WindowCenter != kNotSet && C.WindowWidth != kNotSet;
  if (!set && C.Smallest != kNoPixelValue && C.Largest != kNoPixelValue) {
    C.WindowCenter = (double(C.Smallest) + C.Largest) / 2;
    C.WindowWidth = double(C.Largest) - C.Smallest;
  }
  if (C.WindowCenter != kNotSet && C.WindowWidth != kNotSet && !(C.WindowCenter == 0 && C.WindowWidth == 0)) return;
  const double low = C.Intercept + C.Slope * double(Low);
  C.WindowWidth = (C.Slope * double(High) + C.Intercept) - low + 1;
  C.WindowCenter = low + C.WindowWidth / 2;
}

// Builds the mapping of every possible stored value (Count of them; Signed reads one as a signed
// number) by DICOM_Range, and the display range and value offset where it asks for them.
std::vector<Word> BuildMap(TReadContext& C, Integer Count, Integer Max, bool Invert,
                           Integer (*SignedOf)(const TReadContext&, Integer), TZVBitmap& B) {
  std::vector<Word> map(static_cast<size_t>(Count));
  const Byte range = C.Params->DICOM_Range;
  const Integer bits = std::clamp(C.BitsStored, 1, 16);
  const bool isSigned = C.PixelRepresentation == 1;
  if (range == zvdrWindow) {
    const Int64 a = Trunc(C.WindowCenter - 0.5 - (C.WindowWidth - 1) / 2);
    const Int64 b = Trunc(C.WindowCenter - 0.5 + (C.WindowWidth - 1) / 2);
    const double span = a == b ? 2.0 : double(b - a);
    for (Integer i = 0; i < Count; ++i) {
      const double v = std::clamp(double(SignedOf(C, i)) * C.Slope + C.Intercept, double(a), double(b));
      Int64 s = Trunc((v - double(a)) / span * Max);
      s = std::clamp<Int64>(s, 0, Max);
      map[size_t(i)] = Word(Invert ? Max - s : s);
    }
  } else if (range == zvdrSetBlackWhite) {
    const Int64 half = Int64(1) << (bits - 1), full = (Int64(1) << bits) - 1;
    for (Integer i = 0; i < Count; ++i) {
      Int64 s = i;
      if (Invert && Max == 65535) s = (full - s) & 0xFFFF;
      if (isSigned || C.Slope != 1) {
        const Int64 sv = Max == 65535 ? Int64(int16_t(Word(s))) : Int64(int8_t(Byte(s)));
        const Int64 u = isSigned ? (sv < half ? sv + half : sv - half) : s;
        s = std::clamp<Int64>(Trunc(C.Slope * double(u)), 0, Max);
      }
      map[size_t(i)] = Word(Invert && Max == 255 ? 255 - s : s);
    }
    const double offset = isSigned ? double(half) - C.Intercept : -C.Intercept;
    C.Params->DICOM_ValueOffset = offset;
    C.WindowCenter += offset;
    C.Params->DICOM_WindowCenter = C.WindowCenter;
    B.DisplayRangeMin = C.WindowCenter - double(Round(C.WindowWidth / 2));
    B.DisplayRangeMax = double(Trunc(C.WindowWidth / 2)) + C.WindowCenter;
  } else {
    for (Integer i = 0; i < Count; ++i) map[size_t(i)] = Word(i);
  }
  return map;
}

Integer Signed16(const TReadContext& C, Integer V) {
  const Integer bits = std::clamp(C.BitsStored, 1, 16);
  const Integer mask = Integer((1u << bits) - 1);
  V &= mask;
  if (C.PixelRepresentation == 1 && (V >> (bits - 1)) & 1) V -= mask + 1;
  return V;
}

Integer Signed8(const TReadContext& C, Integer V) { return C.PixelRepresentation == 1 ? Integer(int8_t(Byte(V))) : V; }

void TPixelDecoder::Map16() {
  if (C.Params->DICOM_Range == zvdrKeepValues) {
    // Signed samples are two's complement in their stored bits: kept, they are extended over the
    // whole word (12 bits stored, 0x800 is -2048).
    if (C.PixelRepresentation == 1 && C.BitsStored < 16)
      for (Integer y = 0; y < C.Rows; ++y) {
        Word* row = static_cast<Word*>(B.Scanline(y));
        for (Integer x = 0; x < C.Columns; ++x) row[x] = Word(Signed(row[x]));
      }
    return;
  }
  Integer lo = INT32_MAX, hi = INT32_MIN;
  for (Integer y = 0; y < C.Rows; ++y) {
    const Word* row = static_cast<const Word*>(B.constScanLine(y));
    for (Integer x = 0; x < C.Columns; ++x) {
      const Integer v = Signed(row[x]);
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
  }
  Window(lo, hi);
  const std::vector<Word> map = BuildMap(C, 65536, 65535, C.Photometric == "MONOCHROME1", Signed16, B);
  for (Integer y = 0; y < C.Rows; ++y) {
    Word* row = static_cast<Word*>(B.Scanline(y));
    for (Integer x = 0; x < C.Columns; ++x) row[x] = map[row[x]];
  }
}

// Over every byte of the rows (all three channels of colour rows).
void TPixelDecoder::Map8(bool Invert) {
  if (C.Params->DICOM_Range == zvdrKeepValues) return;
  const Integer n = C.Columns * (B.PixelFormat() == zv24RGB ? 3 : 1);
  Integer lo = INT32_MAX, hi = INT32_MIN;
  for (Integer y = 0; y < C.Rows; ++y) {
    const Byte* row = static_cast<const Byte*>(B.constScanLine(y));
    for (Integer x = 0; x < n; ++x) {
      const Integer v = Signed8(C, row[x]);
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
  }
  Window(lo, hi);
  const std::vector<Word> map = BuildMap(C, 256, 255, Invert, Signed8, B);
  for (Integer y = 0; y < C.Rows; ++y) {
    Byte* row = static_cast<Byte*>(B.Scanline(y));
    for (Integer x = 0; x < n; ++x) row[x] = Byte(map[row[x]]);
  }
}

}  // namespace

void DecodePixelData(TReadContext& C, bool ParamsOnly) {
  TIOParams* p = C.Params;
  p->BitsPerSample = C.BitsStored;
  p->SamplesPerPixel = C.SamplesPerPixel;
  p->Width = p->FileWidth = C.Columns;
  p->Height = p->FileHeight = C.Rows;
  p->SetFrameCount(C.Frames);
  p->DICOM_RescaleIntercept = C.Intercept;
  p->DICOM_RescaleSlope = C.Slope;
  p->DICOM_WindowCenter = C.WindowCenter;
  p->DICOM_WindowWidth = C.WindowWidth;
  if (ParamsOnly || !C.Bitmap) return;
  // A data set without a picture (a report, a plan, a directory, or no DICOM at all) is no image.
  if (C.PixelPos < 0 && C.JpegPos < 0) Fail(C, "pixel data", "the data set holds no pixel data");
  std::unique_ptr<TZVBitmap> temporary;
  if (C.Bitmap->Location() == zvTBitmap) temporary = std::make_unique<TZVBitmap>();
  TZVBitmap& b = temporary ? *temporary : *C.Bitmap;
  p->SetFrameIndex(std::clamp<Integer>(p->ImageIndex, 0, std::max(C.Frames, 1) - 1));
  p->DICOM_ValueOffset = 0;
  const auto finish = [&] {
    if (!temporary || temporary->IsEmpty()) return;
    if (temporary->PixelFormat() != zv1g) temporary->ConvertPixelFormat(zv24RGB);
    C.Bitmap->Assign(temporary.get());
  };
  ZVFinally([&] { TPixelDecoder(C, b, p->ImageIndex).Run(); }, [&] { finish(); });
}

}  // namespace zvdicom
