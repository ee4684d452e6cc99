// TIFF strip and tile decoding: the walk over strips (chunky and separate planes) and tiles,
// and the row decoder (none, modified Huffman, Group 3, Group 4, LZW, Deflate, PackBits,
// horizontal differencing, sub-byte samples).
#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include "Classes.h"
#include "zvccitt.h"
#include "zvcodecframe.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvtiff.h"
#include "zvtiffread_private.h"
#include "zvxBitmaps.h"
#include "zvzlib.h"

static_assert(std::endian::native == std::endian::little, "rows are brought into little-endian order");

namespace zvtiff {

TTIFFBlockBuffer::~TTIFFBlockBuffer() { FreeLargeBlock(FBlock); }

Byte* TTIFFBlockBuffer::Reserve(Int64 Size) {
  if (Size > FSize) {
    FreeLargeBlock(FBlock);
    FSize = 0;
    FBlock = AllocLargeBlock(false, Size);
    if (FBlock) FSize = Size;
  }
  return Data();
}

Int64 TIFFRowBytes(const TTIFFReaderContext& C, Int64 Pixels, Integer Samples) {
  if (C.Photometric == 6 && C.BitsPerSample == 8 && Samples == 3 && C.YCbCrSubsamplingH == 2 &&
      C.YCbCrSubsamplingV == 1 && C.Compression != tiffcomp::JPEG)
    return (Pixels + 1) / 2 * 4;  // Y0 Y1 Cb Cr per two pixels
  return (Pixels * Samples * std::max(C.BitsPerSample, 0) + 7) / 8;
}

void TTIFFReaderContext::Abort(const char* Step, const std::string& Problem) const {
  if (Progress && Progress->Aborting) *Progress->Aborting = true;
  ZVKeepReason(std::string(kTIFFCodecName) + " " + Step + ": " + Problem);
}

Int64 TTIFFReaderContext::BytesPastEnd(Int64 Offset, Int64 Count) const {
  // A block that starts at or past the end (a file cut where it begins, an offset beyond the file)
  // is cut short too: none of its bytes are there, whatever its count says.
  if (Offset < 0 || Offset >= StreamSize - MainReader.BaseOffset) return std::max<Int64>(Count, 1);
  if (Count <= 0) return 0;
  return std::max<Int64>(Count - (StreamSize - MainReader.BaseOffset - Offset), 0);
}

void TTIFFReaderContext::AbortCutBlock(const char* Kind, size_t Index, Int64 Offset, Int64 Count, Int64 Missing) const {
  const std::string step = std::string(Kind) + "s", block = std::string(Kind) + " " + std::to_string(Index);
  if (Missing < Count)
    return Abort(step.c_str(), block + " runs past the end of the file: " + std::to_string(Missing) + " of its " +
                                   std::to_string(Count) + " bytes are missing");
  Abort(step.c_str(), block + " starts at offset " + std::to_string(static_cast<UInt64>(Offset)) +
                          ", at or past the end of the file (" + std::to_string(StreamSize - MainReader.BaseOffset) +
                          " bytes): none of its " + (Count > 0 ? std::to_string(Count) + " " : std::string()) +
                          "bytes are there");
}

void TTIFFReaderContext::RowDone() {
  if (!Progress) return;
  ++Progress->val;
  if (!Progress->fOnProgress) return;
  const Integer percent = static_cast<Integer>(Progress->val * Progress->per1);
  if (percent != LastPercent) {
    LastPercent = percent;
    Progress->fOnProgress(Progress->Sender, percent);
  }
}

// ---- the row decoder ----

TRowDecoder::TRowDecoder(TTIFFReaderContext& Ctx, const Byte* Data, Int64 DataSize, Integer Width, Integer Samples,
                         Integer Rows, TTIFFBlockBuffer* Inflate)
    : C(Ctx), FData(Data), FSize(std::max<Int64>(DataSize, 0)), FWidth(Width), FSamples(Samples), FRows(Rows),
      FInflateBuffer(Inflate ? Inflate : &FOwnInflated) {
  FRowBytes = TIFFRowBytes(C, Width, Samples);
  // None, LZW and Deflate write every byte of each row they decode into the buffer: only its
  // spare bytes (read by the unpacking of small samples) start cleared. The other decoders may
  // leave parts of a row as the buffer held them: that starts as zero.
  const size_t room = static_cast<size_t>(FRowBytes) + 8;
  if (Inflate) {
    if (C.DecoderRow.size() < room) C.DecoderRow.resize(room);
    FRowBuf = C.DecoderRow.data();
  } else {
    FOwnRowBuf = std::make_unique_for_overwrite<Byte[]>(room);
    FRowBuf = FOwnRowBuf.get();
  }
  const bool overwrites = C.Compression == tiffcomp::None || C.Compression == tiffcomp::LZW ||
                          C.Compression == tiffcomp::Deflate || C.Compression == tiffcomp::AdobeDeflate;
  std::memset(FRowBuf + (overwrites ? room - 8 : 0), 0, overwrites ? 8 : room);
  if (C.BitsPerSample == 1) FRefLine.assign(static_cast<size_t>(FRowBytes) + 8, 0xFF);
  const bool fax = C.Compression >= tiffcomp::CCITTHuffman && C.Compression <= tiffcomp::Group4;
  FUnpacks = C.BitsPerSample >= 2 && C.BitsPerSample <= 7 && !fax;
  FPredicted = C.Predictor == 2 && (C.Compression == tiffcomp::LZW || C.Compression == tiffcomp::AdobeDeflate ||
                                    C.Compression == tiffcomp::Deflate);
  FRowChanges = FPredicted || FUnpacks || (!C.IntelByteOrder && (C.BitsPerSample == 16 || C.BitsPerSample == 32));
}

TRowDecoder::~TRowDecoder() {
  if (FLZW && C.LZWDecompress) C.LZWDecompress(nullptr, 0, 0, FLZW, C.FillOrder);
}

bool TRowDecoder::Exhausted() const {
  switch (C.Compression) {
    case tiffcomp::None:
    case tiffcomp::CCITTHuffman:
    case tiffcomp::PackBits: return FCursor >= FSize;
    case tiffcomp::Group3:
    case tiffcomp::Group4: return FBitPos >= FSize * 8;
    default: return false;
  }
}

namespace {
void ReverseBits(Byte* P, Int64 N) {
  for (Int64 k = 0; k < N; ++k) ReverseBitsInByte(P[k]);
}

// One row of PackBits from Data[Cursor...]; every row starts with a fresh control byte.
void UnpackBitsRow(const Byte* Data, Int64 Size, Int64& Cursor, Byte* Row, Int64 RowBytes, bool Reverse) {
  if (!Reverse) {
    // Runs and literals copied whole; what lies past the row is passed over, as below.
    Int64 done = 0;
    while (done < RowBytes && Cursor < Size) {
      const int8_t n = static_cast<int8_t>(Data[Cursor++]);
      if (n >= 0) {
        const Int64 count = std::min<Int64>(Int64(n) + 1, Size - Cursor);
        const Int64 kept = std::min(count, RowBytes - done);
        std::memcpy(Row + done, Data + Cursor, static_cast<size_t>(kept));
        done += kept;
        Cursor += count;
      } else if (n != -128) {
        if (Cursor >= Size) break;
        const Int64 kept = std::min<Int64>(1 - Int64(n), RowBytes - done);
        std::memset(Row + done, Data[Cursor++], static_cast<size_t>(kept));
        done += kept;
      }
    }
    return;
  }
  auto next = [&]() -> Byte {
    Byte b = Data[Cursor++];
    if (Reverse) ReverseBitsInByte(b);
    return b;
  };
  Int64 done = 0;
  while (done < RowBytes && Cursor < Size) {
    const int8_t n = static_cast<int8_t>(next());
    if (n >= 0) {
      for (Integer k = 0; k <= n && Cursor < Size; ++k) {
        const Byte b = next();
        if (done < RowBytes) Row[done++] = b;
      }
    } else if (n != -128) {
      if (Cursor >= Size) break;
      const Byte b = next();
      for (Integer k = 0; k < 1 - n && done < RowBytes; ++k) Row[done++] = b;
    }
  }
}
}  // namespace

// Decodes the next row; returns where it lies (the row buffer, or a whole row of a Deflate strip
// where it was inflated) or null when the decoder failed.
Byte* TRowDecoder::Decompress() {
  Byte* row = FRowBuf;
  const Integer width = FWidth;
  switch (C.Compression) {
    case tiffcomp::None: {
      const Int64 n = std::clamp<Int64>(FSize - FCursor, 0, FRowBytes);
      if (n > 0) std::memcpy(row, FData + FCursor, static_cast<size_t>(n));
      std::memset(row + n, 0, static_cast<size_t>(FRowBytes - n));
      // FillOrder 2 reverses the bits of every stored byte, whatever the sample size.
      if (C.FillOrder == 2) ReverseBits(row, FRowBytes);
      FCursor += FRowBytes;
      break;
    }
    case tiffcomp::CCITTHuffman:
      if (C.BitsPerSample != 1) break;
      FCursor += DecodeCCITTHuffmanRow(row, FData + std::min(FCursor, FSize), FSize - std::min(FCursor, FSize),
                                       C.FillOrder, width);
      break;
    case tiffcomp::Group3:
      if (C.BitsPerSample != 1) break;
      if (C.T4Options & 1)
        FBitPos =
            DecodeCCITT2DRow(row, FData, FSize, true, C.FillOrder, FBitPos, FRefLine.data(), width, &FRefChanges);
      else
        FBitPos = DecodeCCITT1DRow(row, FData, FSize, C.FillOrder, FBitPos, width);
      break;
    case tiffcomp::Group4:
      if (C.BitsPerSample != 1) break;
      FBitPos = DecodeCCITT2DRow(row, FData, FSize, (C.T4Options & 4) != 0, C.FillOrder, FBitPos, FRefLine.data(),
                                 width, &FRefChanges);
      break;
    case tiffcomp::LZW: {
      const Byte* p = C.LZWDecompress ? C.LZWDecompress(FData, FSize, static_cast<Integer>(FRowBytes), FLZW, C.FillOrder)
                                      : nullptr;
      if (!p) return nullptr;
      // The decoder's later strings are copied from its earlier output: a row changed in place
      // is a copy of it.
      if (!FRowChanges) return const_cast<Byte*>(p);
      std::memcpy(row, p, static_cast<size_t>(FRowBytes));
      break;
    }
    case tiffcomp::AdobeDeflate:
    case tiffcomp::Deflate: {
      if (!FInflatedDone) {
        FInflatedDone = true;
        // Into a buffer that is never cleared (the page's, kept from strip to strip): the strip's
        // rows are then changed and converted where they were inflated.
        const Int64 want = FRowBytes * std::max(FRows, 1);
        FInflated = want <= 0 ? nullptr : FInflateInto ? FInflateInto : FInflateBuffer->Reserve(want);
        try {
          if (FInflated) {
            // FillOrder 2 reverses the bits of the stored (deflated) bytes.
            std::vector<Byte> reversed;
            if (C.FillOrder == 2) {
              reversed.assign(FData, FData + FSize);
              ReverseBits(reversed.data(), FSize);
            }
            InflateIntoBuffer(reversed.empty() ? FData : reversed.data(), FSize, FInflated, want, FInflatedSize);
          }
        } catch (const std::exception&) {
          FInflatedSize = 0;
        }
      }
      const Int64 at = Int64(FRow) * FRowBytes;
      // Rows inflated into the caller's rows are handed out as a copy: the caller writes there.
      if (FInflatedSize - at >= FRowBytes && !FUnpacks && !FInflateInto) return FInflated + at;
      // Rows the inflated data does not reach read as zero.
      const Int64 n = std::clamp<Int64>(FInflatedSize - at, 0, FRowBytes);
      if (n > 0) std::memcpy(row, FInflated + at, static_cast<size_t>(n));
      std::memset(row + n, 0, static_cast<size_t>(FRowBytes - n));
      break;
    }
    case tiffcomp::PackBits:
      UnpackBitsRow(FData, FSize, FCursor, row, FRowBytes, C.FillOrder == 2);
      break;
    default: break;  // unknown compression: the row keeps what it held
  }
  return row;
}

// Each sample adds the same sample of the pixel before it (sums wrap), on samples already in the
// machine's byte order.
void TRowDecoder::UndoPredictor(Byte* Row) const {
  if (!FPredicted) return;
  const Int64 n = Int64(FWidth) * FSamples;
  const Integer s = std::max(FSamples, 1);
  if (C.BitsPerSample == 8) {
    Byte* b = Row;
    for (Int64 k = s; k < n && k < FRowBytes; ++k) b[k] = static_cast<Byte>(b[k] + b[k - s]);
  } else if (C.BitsPerSample == 16) {
    Byte* b = Row;
    for (Int64 k = s; k < n && 2 * k + 1 < FRowBytes; ++k) {
      Word v, p;
      std::memcpy(&v, b + 2 * k, 2);
      std::memcpy(&p, b + 2 * (k - s), 2);
      v = static_cast<Word>(v + p);
      std::memcpy(b + 2 * k, &v, 2);
    }
  }
}

void TRowDecoder::Unpack(const Byte* Row) {
  if (!FUnpacks) {
    FOut.clear();
    return;
  }
  const Integer bps = C.BitsPerSample;
  const Int64 count = FRowBytes * 8 / bps;
  FOut.assign(static_cast<size_t>(count), 0);
  const Byte* b = Row;
  for (Int64 k = 0; k < count; ++k) {
    const Int64 bit = k * bps;
    const Integer word = (b[bit / 8] << 8) | b[bit / 8 + 1];  // FRowBuf has spare bytes past the row
    FOut[k] = static_cast<Byte>((word >> (16 - bps - bit % 8)) & ((1 << bps) - 1));
  }
  if (C.Photometric > 1) return;
  const Integer top = (1 << bps) - 1;
  for (Byte& v : FOut) {
    switch (bps) {
      case 4: v = static_cast<Byte>(v * 17); break;
      case 2: v = static_cast<Byte>(v * 85); break;
      case 7: v = static_cast<Byte>(v * 2); break;
      default: v = static_cast<Byte>((v * 255 + top / 2) / top); break;  // 3, 5 and 6 bits
    }
  }
}

const Byte* TRowDecoder::Next() {
  // A whole stored row that needs no change is handed out where it lies.
  if (C.Compression == tiffcomp::None && FSize - FCursor >= FRowBytes && C.FillOrder != 2 &&
      (C.IntelByteOrder || (C.BitsPerSample != 16 && C.BitsPerSample != 32)) &&
      !(C.BitsPerSample >= 2 && C.BitsPerSample <= 7)) {
    const Byte* row = FData + FCursor;
    FCursor += FRowBytes;
    ++FRow;
    return row;
  }
  Byte* row = Decompress();
  if (!row) {
    FOut.clear();
    C.Abort("strips", "the LZW data of row " + std::to_string(FRow) + " of a strip or tile is damaged");
    return nullptr;
  }
  if (!C.IntelByteOrder && C.BitsPerSample == 16)
    for (Int64 k = 0; k + 1 < FRowBytes; k += 2) std::swap(row[k], row[k + 1]);
  if (!C.IntelByteOrder && C.BitsPerSample == 32)
    for (Int64 k = 0; k + 3 < FRowBytes; k += 4) {
      std::swap(row[k], row[k + 3]);
      std::swap(row[k + 1], row[k + 2]);
    }
  UndoPredictor(row);
  ++FRow;
  Unpack(row);
  return FOut.empty() ? row : FOut.data();
}

// ---- strips and tiles ----

namespace {
// Where the strip or tile at Offset (from the main base) of Count bytes lies in the stream, as
// [At, At + Count): a count of 0 or below runs to the end of the stream, and no count runs past
// it; MinBytes raises the count. False when it starts outside the stream. The bytes are counted
// against the page's reading limit.
bool LocateBlock(TTIFFReaderContext& C, Int64 Offset, Int64 MinBytes, Int64& At, Int64& Count) {
  const Int64 size = C.StreamSize;
  At = C.MainReader.BaseOffset + Offset;
  if (Offset < 0 || At < 0 || At >= size) return false;
  Count = std::max(Count, MinBytes);
  if (Count <= 0 || Count > size - At) Count = size - At;
  // A real page reads each byte once; blocks that run to the end of the stream read it again.
  C.BlockBytesRead += Count;
  if (C.BlockBytesRead > 16 * size + (Int64(16) << 20))
    ZVCodecFail(*C.Progress, kTIFFCodecName, "strips", "the strips or tiles read the stream more than 16 times over");
  return true;
}

// Reads the strip or tile at Offset into a new vector (empty when it lies outside the stream).
std::vector<Byte> ReadBlock(TTIFFReaderContext& C, Int64 Offset, Int64 Count, Int64 MinBytes) {
  Int64 at = 0;
  if (!LocateBlock(C, Offset, MinBytes, at, Count)) return {};
  std::vector<Byte> buf(static_cast<size_t>(Count));
  TStream* s = C.MainReader.Stream;
  s->SetPosition(at);
  buf.resize(static_cast<size_t>(s->Read(buf.data(), Count)));
  return buf;
}

// Reads Count bytes at At into the reader's block buffer, which is kept from block to block and
// never cleared (the stream fills it); returns the bytes read.
Int64 ReadIntoBlockBuffer(TTIFFReaderContext& C, Int64 At, Int64 Count) {
  Byte* block = C.Block.Reserve(Count);
  if (!block) throw std::bad_alloc();
  TStream* s = C.MainReader.Stream;
  s->SetPosition(At);
  return std::max<Int64>(s->Read(block, Count), 0);
}

// A strip or tile through the block buffer: decoded and converted as ConvertSamples does.
void ConvertBlock(TTIFFReaderContext& C, const TTIFFTarget& Target, Int64 Offset, Int64 Count, Int64 MinBytes,
                  Integer Width, Integer Rows) {
  Int64 at = 0;
  if (!LocateBlock(C, Offset, MinBytes, at, Count)) return;
  const Int64 got = ReadIntoBlockBuffer(C, at, Count);
  if (got > 0) ConvertSamples(C, Target, C.Block.Data(), got, Width, Rows);
}

// Byte counts are used as 32-bit signed numbers; a missing one is 0.
Int64 CountAt(const std::vector<Int64>& Counts, size_t I) {
  return I < Counts.size() ? static_cast<Int64>(static_cast<int32_t>(Counts[I])) : 0;
}

// The most a strip window reads at once.
constexpr Int64 kWindowBytes = Int64(1) << 20;

// The stream bytes [At, At + Size) held in the block buffer.
struct TStripWindow {
  Int64 At = 0, Size = 0;
};

// Compressed strip I through the block buffer, decoded and converted as ConvertBlock does. Strips
// that follow it in the stream are read with it, up to 1 MB in all: a page of small strips (a
// row or a few each, as libtiff and Pillow write them) then costs no seek and read per strip.
void ConvertStrip(TTIFFReaderContext& C, TStripWindow& Window, size_t I, const TTIFFTarget& Target, Integer Rows,
                  Int64 MinBytes) {
  Int64 at = 0, count = CountAt(C.StripByteCounts, I);
  if (!LocateBlock(C, C.StripOffsets[I], MinBytes, at, count)) return;
  if (at < Window.At || at + count > Window.At + Window.Size) {
    Int64 want = count;
    for (size_t j = I + 1; j < C.StripOffsets.size() && want < kWindowBytes; ++j) {
      const Int64 n = CountAt(C.StripByteCounts, j);
      if (C.StripOffsets[j] < 0 || C.MainReader.BaseOffset + C.StripOffsets[j] != at + want || n <= 0 ||
          want + n > kWindowBytes)
        break;
      want += n;
    }
    Window.Size = 0;  // the buffer is being refilled
    Window.At = at;
    Window.Size = ReadIntoBlockBuffer(C, at, std::min(want, C.StreamSize - at));
  }
  const Int64 got = std::clamp<Int64>(Window.At + Window.Size - at, 0, count);
  if (got > 0) ConvertSamples(C, Target, C.Block.Data() + (at - Window.At), got, C.Width, Rows);
}

// An uncompressed strip: its rows are read a slice at a time, never held whole; rows past the
// stored bytes come out as ConvertSamples gives them for a short strip.
void ConvertUncompressedStrip(TTIFFReaderContext& C, TZVBitmap* Bitmap, Int64 Offset, Int64 Count, Int64 MinBytes,
                              Integer FirstRow, Integer Rows) {
  Int64 at = 0;
  if (!LocateBlock(C, Offset, MinBytes, at, Count)) return;
  const Int64 rowBytes = std::max<Int64>(TIFFRowBytes(C, C.Width, C.SamplesPerPixel), 1);
  constexpr Int64 kSliceBytes = Int64(1) << 20;
  const Integer slice = static_cast<Integer>(std::clamp<Int64>(kSliceBytes / rowBytes, 1, std::max(Rows, 1)));
  for (Integer r = 0; r < Rows && !C.Aborted(); r += slice) {
    const Integer n = std::min(slice, Rows - r);
    const Int64 from = Int64(r) * rowBytes;
    const Int64 want = std::clamp<Int64>(Count - from, 0, Int64(n) * rowBytes);
    const Int64 got = want > 0 ? ReadIntoBlockBuffer(C, at + from, want) : 0;
    if (got <= 0 && r == 0) return;  // nothing read: the strip is passed over
    ConvertSamples(C, TTIFFTarget{Bitmap, FirstRow + r, 0}, C.Block.Data(), got, C.Width, n);
  }
}

// The bytes strip I must hold: its stored count, or, uncompressed, those of its Rows rows of
// Samples samples (what the rows read, whatever the count says).
Int64 StripNeeds(const TTIFFReaderContext& C, size_t I, Integer Rows, Integer Samples) {
  if (C.Compression == tiffcomp::None) return TIFFRowBytes(C, C.Width, Samples) * std::max(Rows, 0);
  return CountAt(C.StripByteCounts, I);
}

// One uncompressed strip of 8-bit samples: read and converted a row at a time, never held whole.
void ReadSingleStripByRows(TTIFFReaderContext& C, TZVBitmap* Bitmap) {
  TStream* s = C.MainReader.Stream;
  const Int64 rowBytes = TIFFRowBytes(C, C.Width, C.SamplesPerPixel);
  const Int64 at = C.MainReader.BaseOffset + C.StripOffsets[0];
  ConvertUpToCut(C, "strip", 0, C.StripOffsets[0], StripNeeds(C, 0, C.Height, C.SamplesPerPixel), [&] {
    if (C.StripOffsets[0] < 0 || at < 0 || at >= C.StreamSize) return;
    std::vector<Byte> row(static_cast<size_t>(rowBytes));
    s->SetPosition(at);
    for (Integer y = 0; y < C.Height && !C.Aborted(); ++y) {
      const Int64 got = s->Read(row.data(), rowBytes);
      if (got <= 0) break;
      C.BlockBytesRead += got;
      ConvertSamples(C, TTIFFTarget{Bitmap, y, 0}, row.data(), got, C.Width, 1);
    }
  });
}

void StartProgress(TTIFFReaderContext& C, size_t Blocks) {
  C.Progress->per1 = C.Height > 0 ? 100.0 / C.Height : 0;
  C.Progress->per2 = Blocks > 0 ? 100.0 / static_cast<double>(Blocks) : 0;
  C.Progress->val = 0;
}

void ReadPlanarStrips(TTIFFReaderContext& C, TZVBitmap* Bitmap) {
  const Integer spp = C.SamplesPerPixel;
  const size_t m = C.StripOffsets.size() / static_cast<size_t>(spp);
  Integer y = 0;
  for (size_t g = 0; g < m && y < C.Height; ++g) {
    const Integer rows = std::min(C.RowsPerStrip, C.Height - y);
    std::vector<std::vector<Byte>> planes(static_cast<size_t>(spp));
    // The first plane strip of this row that the end of the file cuts, else the first plane's
    // (which then runs whole).
    size_t cut = g;
    bool cutFound = false;
    for (Integer p = 0; p < spp; ++p) {
      const size_t i = static_cast<size_t>(p) * m + g;
      planes[static_cast<size_t>(p)] = ReadBlock(C, C.StripOffsets[i], CountAt(C.StripByteCounts, i), 0);
      if (!cutFound && C.BytesPastEnd(C.StripOffsets[i], StripNeeds(C, i, rows, 1)) > 0) {
        cut = i;
        cutFound = true;
      }
    }
    ConvertUpToCut(C, "strip", cut, C.StripOffsets[cut], StripNeeds(C, cut, rows, 1), [&] {
      ConvertPlanarSamples(C, TTIFFTarget{Bitmap, y, 0}, planes, C.Width, rows);
    });
    y += C.RowsPerStrip;
    if (C.Aborted()) break;
  }
}
}  // namespace

void ReadTIFFStrips(TTIFFReaderContext& C, TZVBitmap* Bitmap) {
  StartProgress(C, C.StripOffsets.size());
  if (C.RowsPerStrip <= 0) C.RowsPerStrip = C.Height;
  // Separate planes of a single sample are the chunky layout.
  if (C.PlanarConfig == 2 && C.SamplesPerPixel > 1) return ReadPlanarStrips(C, Bitmap);
  const Int64 minBytes =
      C.Compression == tiffcomp::None ? TIFFRowBytes(C, C.Width, C.SamplesPerPixel) * C.RowsPerStrip : 0;
  if (C.Compression == tiffcomp::None && C.RowsPerStrip == C.Height && C.BitsPerSample == 8)
    return ReadSingleStripByRows(C, Bitmap);
  TStripWindow window;
  Integer y = 0;
  for (size_t i = 0; i < C.StripOffsets.size() && y < C.Height; ++i) {
    const Integer rows = std::min(C.RowsPerStrip, C.Height - y);
    ConvertUpToCut(C, "strip", i, C.StripOffsets[i], StripNeeds(C, i, rows, C.SamplesPerPixel), [&] {
      // Uncompressed strips too large for the window are read a slice at a time.
      if (C.Compression == tiffcomp::None && std::max(CountAt(C.StripByteCounts, i), minBytes) > kWindowBytes)
        ConvertUncompressedStrip(C, Bitmap, C.StripOffsets[i], CountAt(C.StripByteCounts, i), minBytes, y, rows);
      else ConvertStrip(C, window, i, TTIFFTarget{Bitmap, y, 0}, rows, minBytes);
    });
    y += C.RowsPerStrip;
    if (C.Aborted()) break;
  }
}

void ReadTIFFTiles(TTIFFReaderContext& C, TZVBitmap* Bitmap) {
  if (C.PlanarConfig == 2 && C.SamplesPerPixel > 1)
    return C.Abort("tiles", "tiles of " + std::to_string(C.SamplesPerPixel) + " separate planes are not supported");
  if (C.TileWidth <= 0 || C.TileLength <= 0)
    return C.Abort("tiles", "tile size " + std::to_string(C.TileWidth) + " x " + std::to_string(C.TileLength));
  StartProgress(C, C.TileOffsets.size());
  const Integer single = C.Params->TIFF_GetTile;
  Integer x = 0, y = 0;
  for (size_t i = single >= 0 ? static_cast<size_t>(single) : 0; i < C.TileOffsets.size() && y < C.Height; ++i) {
    // A tile cut short by the end of the file keeps what it gave and stops the page, as a strip does.
    const Int64 count = CountAt(C.TileByteCounts, i);
    ConvertUpToCut(C, "tile", i, C.TileOffsets[i], count, [&] {
      ConvertBlock(C, TTIFFTarget{Bitmap, y, x}, C.TileOffsets[i], count, 0, C.TileWidth,
                   std::min(C.TileLength, C.Height - y));
    });
    x += C.TileWidth;
    if (x >= C.Width) {
      x = 0;
      y += C.TileLength;
    }
    if (C.Aborted() || single >= 0) break;
  }
}

}  // namespace zvtiff
