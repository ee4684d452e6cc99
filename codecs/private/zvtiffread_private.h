// What the three parts of the TIFF reader share: the context of one page read (filled from the
// directory), the row decoder state of one strip or tile, and the entry points of the strip and
// tile walk and of the sample conversion.
#pragma once
#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "zvccitt.h"
#include "zvlzw.h"
#include "zvpixels.h"
#include "zvtiffdir.h"

class TIOParams;
class TZVBitmap;
class TZVMask;
class TStream;

namespace zvtiff {
constexpr const char* kTIFFCodecName = "TIFF";
constexpr Integer kMaxPlanes = 10;
constexpr Integer kMaxExtraSamples = 10;

// A buffer from the large-block allocator (huge pages for a large strip), grown when asked for
// more and never cleared.
class TTIFFBlockBuffer {
 public:
  TTIFFBlockBuffer() = default;
  TTIFFBlockBuffer(const TTIFFBlockBuffer&) = delete;
  TTIFFBlockBuffer& operator=(const TTIFFBlockBuffer&) = delete;
  ~TTIFFBlockBuffer();
  // At least Size bytes; nil when they cannot be had.
  Byte* Reserve(Int64 Size);
  Byte* Data() const { return static_cast<Byte*>(FBlock); }

 private:
  void* FBlock = nullptr;
  Int64 FSize = 0;
};

struct TTIFFReaderContext {
  Integer Width = 0, Height = 0;
  Integer SamplesPerPixel = 1, BitsPerSample = 1, RowsPerStrip = 0;
  Integer TileWidth = -1, TileLength = -1;
  Word Photometric = 2, PlanarConfig = 1, Orientation = 1, Compression = 1, SampleFormat = 1;
  std::vector<Int64> StripOffsets, StripByteCounts, TileOffsets, TileByteCounts;
  std::vector<TRGB> ColorMap;
  std::vector<Word> TransferFunction;  // kept, not applied
  Integer Predictor = 1;
  std::vector<Byte> JPEGTables;
  Integer T4Options = 0, T6Options = 0, FillOrder = 1;
  AnsiString Software;
  Integer YCbCrSubsamplingH = 0, YCbCrSubsamplingV = 0;
  Integer JPEGProc = 0, JPEGInterchangeFormat = 0, JPEGInterchangeFormatLength = 0, JPEGRestartInterval = 0;
  std::array<Integer, 7> JPEGLosslessPredictors{}, JPEGPointTransforms{}, JPEGQTables{}, JPEGDCTables{},
      JPEGACTables{};
  Integer FirstExtraSample = 0, ExtraSampleCount = 0;
  std::array<Integer, kMaxExtraSamples> ExtraSamples{};
  TZVTIFFLZWDecompressProc LZWDecompress = nullptr;
  bool IntelByteOrder = true;
  TIOParams* Params = nullptr;
  TZVMask* AlphaMask = nullptr;
  bool IgnoreAlpha = false;
  TZVTIFFIFDReader MainReader, ExifReader, GPSReader, InteropReader;

  // Rows and pixels converted so far over the page, for progress.
  TZVProgressRecord* Progress = nullptr;
  Integer LastPercent = -1;
  // Bytes of strips and tiles read so far: blocks that overlap without end cannot make a page
  // read the stream over and over.
  Int64 BlockBytesRead = 0;
  // The stream's size, taken once for the page: every strip and tile is measured against it (a
  // file stream answers each size query with seeks).
  Int64 StreamSize = 0;
  // Set by a decoder that counts the rows it gives from its data (old-style JPEG) when the block it
  // just decoded gave every one of them: such a block cut short by the end of the file lost nothing.
  bool BlockRowsWhole = false;
  // The strip and tile buffer, kept over the page and filled by the stream without clearing;
  // the same for Deflate strips inflated.
  TTIFFBlockBuffer Block, Inflated;
  // The row buffers of the page's strip decoder and row converter, kept from strip to strip: a
  // page of one-row strips would otherwise allocate and free them for every row.
  std::vector<Byte> DecoderRow, SinkRow, SinkAlpha;

  bool Aborted() const { return Progress && Progress->Aborting && *Progress->Aborting; }
  // Stops the page: sets the abort flag and keeps why ("TIFF <Step>: <Problem>", the reason the
  // input/output component reports), without raising, so that what was decoded stays.
  void Abort(const char* Step, const std::string& Problem) const;
  // The bytes of Count at Offset (from the main base) that lie past the end of the stream: 0 when
  // they all lie in it or when Count is 0 or below (a block that runs to the end); all Count (at
  // least 1) when the block starts at or past the end.
  Int64 BytesPastEnd(Int64 Offset, Int64 Count) const;
  // Stops the page at block Index of its Kind ("strip" or "tile") at Offset, cut short by the end
  // of the file: Missing of its Count bytes are not there. The rows decoded before the cut stay.
  void AbortCutBlock(const char* Kind, size_t Index, Int64 Offset, Int64 Count, Int64 Missing) const;
  void RowDone();
  // The first extra sample says the colours are premultiplied by the alpha.
  bool AssociatedAlpha() const { return ExtraSampleCount >= 1 && ExtraSamples[0] == 1; }
};

// Bytes of one decoded row of Pixels pixels of Samples samples each (a packed row).
Int64 TIFFRowBytes(const TTIFFReaderContext& C, Int64 Pixels, Integer Samples);

// Runs Convert, the decoding of block Index of its Kind ("strip" or "tile"), whose Need bytes at
// Offset may run past the end of the file. Then the rows decoded before the cut stay and the page
// stops, naming the block and the bytes missing, also when the decoder failed on the cut data (the
// cut is why it failed); unless the decoder says the block still gave every row.
template <class F>
void ConvertUpToCut(TTIFFReaderContext& C, const char* Kind, size_t Index, Int64 Offset, Int64 Need, F&& Convert) {
  const Int64 missing = C.BytesPastEnd(Offset, Need);
  if (missing <= 0) return Convert();
  C.BlockRowsWhole = false;
  try {
    Convert();
  } catch (const std::exception&) {
    C.BlockRowsWhole = false;
  }
  if (!C.BlockRowsWhole || C.Aborted()) C.AbortCutBlock(Kind, Index, Offset, Need, missing);
}

// Where converted rows go: the bitmap (and mask) at a column and row offset, clipped to their size.
struct TTIFFTarget {
  TZVBitmap* Bitmap = nullptr;
  Integer FirstRow = 0, ColumnOffset = 0;
};

// What the sample conversion would not write for this page into a bitmap of Target's format,
// named for the error ("32-bit integer RGB, 3 samples per pixel"); empty when it converts it.
std::string UnsupportedSampleLayout(const TTIFFReaderContext& C, TZVPixelFormat Target);
std::string DescribeSampleLayout(const TTIFFReaderContext& C);

// Decodes and converts Rows rows of Width pixels of one chunky strip or tile held in Data.
void ConvertSamples(TTIFFReaderContext& C, const TTIFFTarget& Target, const Byte* Data, Int64 DataSize,
                    Integer Width, Integer Rows);
// The same for separate planes (at most kMaxPlanes), at column 0.
void ConvertPlanarSamples(TTIFFReaderContext& C, const TTIFFTarget& Target,
                          const std::vector<std::vector<Byte>>& Planes, Integer Width, Integer Rows);

void ReadTIFFStrips(TTIFFReaderContext& C, TZVBitmap* Bitmap);
void ReadTIFFTiles(TTIFFReaderContext& C, TZVBitmap* Bitmap);
void ReadTIFFOldJPEG(TTIFFReaderContext& C, TZVBitmap* Bitmap);
// JPEG-compressed strip or tile (compression 7) into Target.
void DecodeJPEGStrip(TTIFFReaderContext& C, const TTIFFTarget& Target, const Byte* Data, Int64 DataSize,
                     Integer Width, Integer Rows);
// The samples of a JPEG-compressed strip or tile as its stream stores them, Width x SamplesPerPixel
// bytes a row, for the page's own sample conversion; returns the rows decoded. A stream of another
// component count fails the page.
Integer DecodeJPEGStripSamples(TTIFFReaderContext& C, const Byte* Data, Int64 DataSize, Integer Width, Integer Rows,
                               std::vector<Byte>& Samples);
}  // namespace zvtiff

namespace zvtiff {
// Decodes the rows of one strip, tile or plane one after the other: decompression, bit order,
// byte order (16- and 32-bit samples come out in the machine's order), horizontal differencing,
// then samples of 2 to 7 bits unpacked to one byte each (grey scaled to 0..255). One-bit and
// 12-bit rows stay packed.
class TRowDecoder {
 public:
  // Samples: samples per pixel in this data (1 for a plane). A Deflate strip is inflated into
  // Inflate, when given (a buffer kept over the page; one decoder at a time may use it), else into
  // the decoder's own buffer; with Inflate, the row buffer is the page's too.
  TRowDecoder(TTIFFReaderContext& C, const Byte* Data, Int64 DataSize, Integer Width, Integer Samples, Integer Rows,
              TTIFFBlockBuffer* Inflate = nullptr);
  ~TRowDecoder();
  TRowDecoder(const TRowDecoder&) = delete;
  TRowDecoder& operator=(const TRowDecoder&) = delete;

  // A Deflate strip is inflated straight into Rows (RowBytes x the strip's rows bytes, which the
  // caller overwrites row by row, each only after Next has handed it out) instead of a buffer.
  void InflateInto(Byte* Rows) { FInflateInto = Rows; }
  // The strip was inflated into the caller's rows.
  bool Inflated() const { return FInflatedDone && FInflateInto && FInflated; }
  // The next row, valid until the next call; null when the decoder failed (the abort flag is set).
  const Byte* Next();
  // Row Row of an inflated Deflate strip (its rows do not depend on each other), as Next gives it.
  const Byte* RowAt(Integer Row) {
    FRow = Row;
    return Next();
  }
  // The data is used up (bilevel rows stop there).
  bool Exhausted() const;
  Int64 RowBytes() const { return FRowBytes; }

 private:
  Byte* Decompress();
  void UndoPredictor(Byte* Row) const;
  void Unpack(const Byte* Row);

  TTIFFReaderContext& C;
  const Byte* FData;
  Int64 FSize;
  Integer FWidth, FSamples, FRows;
  Int64 FRowBytes;
  Int64 FCursor = 0;
  Int64 FBitPos = 0;
  Integer FRow = 0;
  Byte* FRowBuf = nullptr;  // a row and 8 spare bytes: the page's or FOwnRowBuf
  std::unique_ptr<Byte[]> FOwnRowBuf;
  std::vector<Byte> FOut, FRefLine;
  TCCITTChanges FRefChanges;  // the reference line's changes, runs of no length kept
  // Samples of 2 to 7 bits are unpacked; differences are undone; a row is changed after decoding.
  bool FUnpacks = false, FPredicted = false, FRowChanges = false;
  // A Deflate strip inflated whole into the page's inflate buffer; FInflatedSize bytes hold data.
  TTIFFBlockBuffer FOwnInflated;
  TTIFFBlockBuffer* FInflateBuffer;
  Byte* FInflated = nullptr;
  Byte* FInflateInto = nullptr;
  Int64 FInflatedSize = 0;
  bool FInflatedDone = false;
  TZVTIFFLZWDecoder* FLZW = nullptr;
};
}  // namespace zvtiff

namespace zvtiff {
// YCbCr to RGB as TIFF readers (libtiff's among them) turn the samples of a YCbCr page into
// colour: with the page's luma coefficients and reference black and white, in 16-bit fixed point.
class TTIFFYCbCrToRGB {
 public:
  explicit TTIFFYCbCrToRGB(const TIOParams& P);
  // Y, Cb, Cr in a pixel's first, second and third byte become its colour.
  void Row(Byte* P, Integer Width) const;

 private:
  static constexpr int kShift = 16;
  static constexpr int32_t kHalf = 1 << (kShift - 1);
  int32_t FCrR[256], FCbB[256], FCrG[256], FCbG[256], FY[256];
};
}  // namespace zvtiff

namespace zvtiff {
// The parts of an old-style JPEG page rebuilt as one JFIF stream (tables, frame, scan, data): a
// frame of Width x Height over the entropy-coded data at DataOffset; false when a table or the
// data lies outside the stream, or the page's YCbCr subsampling has no JPEG form.
bool BuildJFIFFromOldJPEG(TTIFFReaderContext& C, TStream* Output, Integer Width, Integer Height, Int64 DataOffset,
                          Int64 DataCount);
// FF, Code and, for a payload of 1 byte or more, its 16-bit big-endian length + 2 and the payload.
void WriteJPEGMarker(TStream* Output, Byte Code, Integer Length, const Byte* Payload);
Integer SumOf16Bytes(const Byte* Counts);
}  // namespace zvtiff
