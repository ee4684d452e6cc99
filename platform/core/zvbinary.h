// The one layer under every parser of outside bytes (files, streams, records, the clipboard):
// endian loads and stores, a bounded reader over a byte span or a buffered stream with child
// readers that can never pass their parent's end, and the size policy that every image read
// from outside data passes before pixels are allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "SysUtils.h"

class TStream;

// ---- Endian loads and stores ------------------------------------------------------------------

constexpr uint16_t ZVLoadLE16(const Byte* P) { return static_cast<uint16_t>(P[0] | P[1] << 8); }
constexpr uint32_t ZVLoadLE32(const Byte* P) {
  return uint32_t(P[0]) | uint32_t(P[1]) << 8 | uint32_t(P[2]) << 16 | uint32_t(P[3]) << 24;
}
constexpr uint64_t ZVLoadLE64(const Byte* P) { return uint64_t(ZVLoadLE32(P)) | uint64_t(ZVLoadLE32(P + 4)) << 32; }
constexpr uint16_t ZVLoadBE16(const Byte* P) { return static_cast<uint16_t>(P[0] << 8 | P[1]); }
constexpr uint32_t ZVLoadBE32(const Byte* P) {
  return uint32_t(P[0]) << 24 | uint32_t(P[1]) << 16 | uint32_t(P[2]) << 8 | uint32_t(P[3]);
}
constexpr uint64_t ZVLoadBE64(const Byte* P) { return uint64_t(ZVLoadBE32(P)) << 32 | uint64_t(ZVLoadBE32(P + 4)); }

// Byte order chosen at run time (TIFF, EXIF and maker notes say theirs in the header).
constexpr uint16_t ZVLoad16(const Byte* P, bool BigEndian) { return BigEndian ? ZVLoadBE16(P) : ZVLoadLE16(P); }
constexpr uint32_t ZVLoad32(const Byte* P, bool BigEndian) { return BigEndian ? ZVLoadBE32(P) : ZVLoadLE32(P); }
constexpr uint64_t ZVLoad64(const Byte* P, bool BigEndian) { return BigEndian ? ZVLoadBE64(P) : ZVLoadLE64(P); }

// A four-character code as a little-endian value ("YV12", "RIFF").
constexpr uint32_t ZVFourCC(const char (&S)[5]) {
  return uint32_t(Byte(S[0])) | uint32_t(Byte(S[1])) << 8 | uint32_t(Byte(S[2])) << 16 | uint32_t(Byte(S[3])) << 24;
}

// Values with their bytes reversed.
constexpr uint16_t ZVByteSwap16(uint16_t V) { return static_cast<uint16_t>(V >> 8 | V << 8); }
constexpr uint32_t ZVByteSwap32(uint32_t V) { return __builtin_bswap32(V); }
constexpr uint64_t ZVByteSwap64(uint64_t V) { return __builtin_bswap64(V); }

constexpr void ZVStoreLE16(Byte* P, uint16_t V) {
  P[0] = Byte(V);
  P[1] = Byte(V >> 8);
}
constexpr void ZVStoreLE32(Byte* P, uint32_t V) {
  ZVStoreLE16(P, uint16_t(V));
  ZVStoreLE16(P + 2, uint16_t(V >> 16));
}
constexpr void ZVStoreLE64(Byte* P, uint64_t V) {
  ZVStoreLE32(P, uint32_t(V));
  ZVStoreLE32(P + 4, uint32_t(V >> 32));
}
constexpr void ZVStoreBE16(Byte* P, uint16_t V) {
  P[0] = Byte(V >> 8);
  P[1] = Byte(V);
}
constexpr void ZVStoreBE32(Byte* P, uint32_t V) {
  ZVStoreBE16(P, uint16_t(V >> 16));
  ZVStoreBE16(P + 2, uint16_t(V));
}
constexpr void ZVStoreBE64(Byte* P, uint64_t V) {
  ZVStoreBE32(P, uint32_t(V >> 32));
  ZVStoreBE32(P + 4, uint32_t(V));
}
constexpr void ZVStore16(Byte* P, uint16_t V, bool BigEndian) { BigEndian ? ZVStoreBE16(P, V) : ZVStoreLE16(P, V); }
constexpr void ZVStore32(Byte* P, uint32_t V, bool BigEndian) { BigEndian ? ZVStoreBE32(P, V) : ZVStoreLE32(P, V); }
constexpr void ZVStore64(Byte* P, uint64_t V, bool BigEndian) { BigEndian ? ZVStoreBE64(P, V) : ZVStoreLE64(P, V); }

// ---- Bounded reader ---------------------------------------------------------------------------

// Where a reader's bytes come from: a span in memory or a stream read through a buffer. Positions
// are absolute (from where the source started); the stream's size is taken once. The bytes at hand
// behind the position are the window [FCur, FLim), which readers take from inline; FFailed is the
// sticky failure that a reader and all its children share.
class TZVBinarySource {
 public:
  virtual ~TZVBinarySource() = default;
  Int64 Position() const { return FLimPos - (FLim - FCur); }
  virtual Int64 Size() const = 0;
  // Copies Count bytes to Out (skips them when Out is null); false, taking nothing, when fewer are
  // there.
  bool Read(Byte* Out, Int64 Count);
  // Copies up to Count bytes (fewer at the end, or where a stream gives out); the number taken.
  Int64 ReadSome(Byte* Out, Int64 Count);
  // Moves to an absolute position at or before Size().
  virtual bool SeekTo(Int64 Pos) = 0;
  // False for a stream whose end is found only by reading it (Size() is then a bound no data
  // reaches).
  virtual bool EndKnown() const { return true; }
  // For a stream: puts it back behind the last byte taken, so its owner can go on from there.
  virtual void Finish() {}

  const Byte* FCur = nullptr;
  const Byte* FLim = nullptr;
  Int64 FLimPos = 0;  // the position of FLim
  bool FFailed = false;

 protected:
  // Bytes the read in progress still needs when Refill is called (a source that reads nothing
  // ahead takes no more).
  Int64 FWanted = 0;
  // Makes the window hold bytes at the position; false when none are left.
  virtual bool Refill() = 0;
};

// Reads typed values up to its end. Reading past the end, or a child longer than what is left,
// is a sticky failure: every later read gives zeros and Ok() stays false until the caller turns
// it into its own error. A child reader covers the next Length bytes and never passes them, nor
// its parent's end; the parent goes on behind the child with EndChild.
// Next and TakeUpTo are the reads that never fail, for formats whose data may simply end (the end
// of a text token, a truncated row kept as far as it goes).
class TZVBinaryReader {
 public:
  // Over Count bytes at Data (not copied: they outlive the reader).
  TZVBinaryReader(const Byte* Data, size_t Count);
  // Over Stream from its position to its end, read in chunks of ChunkSize.
  explicit TZVBinaryReader(TStream* Stream, size_t ChunkSize = size_t(1) << 16);
  // Over a stream that reads only forward and whose end is found by reading it (a decompression
  // stream). Counts cannot be checked against what is left, so TakeBytes grows its storage piece
  // by piece as the bytes arrive; a read past the data's end is the usual sticky failure. Such a
  // stream cannot be handed back (Finish does nothing): what follows is read through this reader.
  static TZVBinaryReader OverForwardStream(TStream* Stream, size_t ChunkSize = size_t(1) << 16);
  // Over a stream whose owner goes on reading it behind the values taken here (records inside a
  // larger stream, forward-only or not): it reads nothing ahead, so the stream always stands right
  // behind the last byte taken. With AskEnd the end is the stream's size where the stream can tell
  // it; without (asking a decompression stream its size inflates all of it), or where it cannot,
  // the end is found by reading, as over a forward stream.
  static TZVBinaryReader InPlace(TStream* Stream, bool AskEnd = true);

  bool Ok() const { return !FSource->FFailed; }
  // Whether Remaining() is what the data holds (false over a forward-only stream).
  bool EndKnown() const { return FSource->EndKnown(); }
  // Bytes between the position and this reader's end.
  Int64 Remaining() const;
  // Position from the start of the source (the stream's position at construction is 0).
  Int64 Position() const { return FSource->Position(); }
  // Moves to an absolute position between this reader's start and end.
  bool SeekTo(Int64 Pos);
  bool Skip(Int64 Count);
  // Exactly Count bytes into Out, or a failure with Out zeroed.
  bool Take(void* Out, Int64 Count);
  std::vector<Byte> TakeBytes(Int64 Count);

  // The next byte into B, if there is one before the end: false (and no failure) at the end.
  bool Next(Byte& B) {
    TZVBinarySource& s = *FSource;
    if (s.FCur != s.FLim && s.FLimPos - (s.FLim - s.FCur) < FEnd && !s.FFailed) {
      B = *s.FCur++;
      return true;
    }
    return NextSlow(B);
  }
  // Up to Count bytes into Out (skipped when Out is null), fewer at the end; the number taken.
  // Never a failure.
  Int64 TakeUpTo(void* Out, Int64 Count) {
    TZVBinarySource& s = *FSource;
    if (Count > 0 && s.FLim - s.FCur >= Count && s.FLimPos - (s.FLim - s.FCur) + Count <= FEnd && !s.FFailed) {
      if (Out) std::memcpy(Out, s.FCur, size_t(Count));
      s.FCur += Count;
      return Count;
    }
    return TakeUpToSlow(Out, Count);
  }

  Byte U8();
  uint16_t U16LE();
  uint32_t U32LE();
  uint64_t U64LE();
  uint16_t U16BE();
  uint32_t U32BE();
  uint64_t U64BE();
  uint16_t U16(bool BigEndian) { return BigEndian ? U16BE() : U16LE(); }
  uint32_t U32(bool BigEndian) { return BigEndian ? U32BE() : U32LE(); }
  int16_t I16LE() { return static_cast<int16_t>(U16LE()); }
  int32_t I32LE() { return static_cast<int32_t>(U32LE()); }
  int16_t I16BE() { return static_cast<int16_t>(U16BE()); }
  int32_t I32BE() { return static_cast<int32_t>(U32BE()); }
  float F32LE();
  double F64LE();

  // The next Length bytes as a reader of their own (fails, and fails this reader, when fewer are
  // left). The child shares this reader's source and failure.
  TZVBinaryReader Child(Int64 Length);
  // Puts this reader behind the end of Child (which this reader made).
  bool EndChild(const TZVBinaryReader& Child);
  // Marks the reader failed, for a value the caller found bad.
  void Fail() { FSource->FFailed = true; }
  // The one raising form of a short read, after the reads of Field: when a read so far ran short,
  // raises E "the data ends inside <Field>" (Field names what was being read: "the font record",
  // "an int32 of the image info record"). E is EReadError unless the format raises its own class.
  template <class E = EReadError>
  void Require(const std::string& Field) const {
    if (!Ok()) throw E(ShortReadText(Field));
  }
  // The text Require raises; a caller that raises through its own failure routine words a short
  // read with it too, saying how many bytes are missing where it knows that.
  static std::string ShortReadText(const std::string& Field, Int64 Missing = 0) {
    return "the data ends inside " + Field + (Missing > 0 ? " (" + std::to_string(Missing) + " bytes missing)" : "");
  }
  // Hands a stream back behind the last byte taken (a stream reader only).
  void Finish() { FSource->Finish(); }

 private:
  TZVBinaryReader(std::shared_ptr<TZVBinarySource> Source, Int64 Start, Int64 End)
      : FSource(std::move(Source)), FStart(Start), FEnd(End) {}
  template <size_t N>
  bool Fixed(Byte (&B)[N]);
  bool NextSlow(Byte& B);
  Int64 TakeUpToSlow(void* Out, Int64 Count);
  std::shared_ptr<TZVBinarySource> FSource;
  Int64 FStart = 0, FEnd = 0;
};

// ---- Size policy ------------------------------------------------------------------------------

// The most pixels any image read from outside data may have: far above any real photograph (a
// 150-megapixel camera frame is well inside), far below what a few hostile header bytes could claim.
inline constexpr Int64 kZVMaxImagePixels = Int64(1) << 28;
// The widest and tallest such image.
inline constexpr Int64 kZVMaxImageDimension = Int64(1) << 24;
// The deflate format cannot expand one byte into more than about 1032 bytes.
inline constexpr Int64 kZVMaxInflateRatio = 1032;

// What a reader knows of an image before it allocates it.
struct TZVImageSize {
  Int64 Width = 0, Height = 0;
  Integer BitsPerPixel = 0;  // of the stored pixels
  Int64 BytesNeeded = 0;     // stored (decompressed) pixel bytes the header promises
  Int64 BytesPresent = 0;    // what the stream holds for them
  Int64 MaxExpansion = 1;    // most pixel bytes one stored byte can give: 1 when uncompressed
};

// Whether Width x Height lies within the dimension and pixel limits.
constexpr bool ZVImageSizeWithinLimits(Int64 Width, Int64 Height) {
  return Width > 0 && Height > 0 && Width <= kZVMaxImageDimension && Height <= kZVMaxImageDimension &&
         Width * Height <= kZVMaxImagePixels;
}

// The most bytes one buffer sized from outside data may take: the pixels of the largest image at
// eight bytes each.
inline constexpr Int64 kZVMaxBufferBytes = kZVMaxImagePixels * 8;
// No bound of the caller's on a count (the buffer limit still holds).
inline constexpr Int64 kZVAnyCount = INT64_MAX;

// What is wrong with a buffer of Count elements of ElementSize bytes sized from outside data: a
// negative count, more than MaxCount (what the data can hold, where the caller knows it) or more
// bytes than kZVMaxBufferBytes. An empty text when the size is believable.
std::string ZVAllocationProblem(Int64 Count, Int64 ElementSize, Int64 MaxCount = kZVAnyCount);
// Raises EReadError "<What>: <Problem>".
[[noreturn]] void ZVFailAllocation(const char* What, const std::string& Problem);

// The checked allocation of every buffer sized from outside data (a header's count, a length, a
// row of a width read from a file): Buffer holds Count copies of Fill afterwards, or EReadError
// names What and the bad count before anything is allocated. The image's own pixels go through
// TZVBitmap::AllocateChecked.
template <class V>
void AllocateChecked(V& Buffer, Int64 Count, const char* What, Int64 MaxCount, const typename V::value_type& Fill) {
  const std::string problem = ZVAllocationProblem(Count, Int64(sizeof(typename V::value_type)), MaxCount);
  if (!problem.empty()) ZVFailAllocation(What, problem);
  Buffer.assign(static_cast<size_t>(Count), Fill);
}
// The same with value-initialised elements (which may be move-only).
template <class V>
void AllocateChecked(V& Buffer, Int64 Count, const char* What, Int64 MaxCount = kZVAnyCount) {
  const std::string problem = ZVAllocationProblem(Count, Int64(sizeof(typename V::value_type)), MaxCount);
  if (!problem.empty()) ZVFailAllocation(What, problem);
  Buffer.clear();
  Buffer.resize(static_cast<size_t>(Count));
}

// The one size check of images read from outside data: positive dimensions within the dimension
// limit, a sane bit count, the bytes needed against the bytes present (times the compression's
// largest expansion) and the pixel count against the pixel limit. Returns what is wrong, naming the
// bad value, or an empty text when the size is believable.
std::string ZVImageSizeProblem(const TZVImageSize& Size);
