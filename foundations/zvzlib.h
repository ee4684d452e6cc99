// Compressed streams over zlib: a write-only stream that deflates into another stream, a
// read-only stream that inflates from another stream, and inflating a block into a new buffer.
#pragma once
#include <array>
#include <memory>
#include <vector>
#include "Classes.h"
#include "SysUtils.h"

struct z_stream_s;

class EZLibError : public Exception {
 public:
  using Exception::Exception;
};
class EZCompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};
class EZDecompressionError : public EZLibError {
 public:
  using EZLibError::EZLibError;
};

inline constexpr const char* SZInvalidOperation = "Invalid ZStream operation!";

// Compression level index; clDefault compresses with zlib's default level (-1). Scoped, because
// clNone and clDefault are also colour names.
enum class TCompressionLevel : uint8_t { clNone = 0, clFastest = 1, clDefault = 2, clMax = 3 };
// The zlib level of an index (0, 1, -1, 9).
Integer ZLibLevelOf(TCompressionLevel Level);

// zlib's text for a result code ("data error" for -3...); empty for 0 and unknown codes.
const char* ZLibErrorText(Integer Code);

// Allocation callbacks handed to zlib.
void* ZLibAllocate(void* Opaque, unsigned Items, unsigned Size);
void ZLibFree(void* Opaque, void* Block);
// Initialise a deflate / inflate record with the linked zlib's version and record size.
Integer ZDeflateInit(z_stream_s& Strm, Integer Level);
Integer ZInflateInit(z_stream_s& Strm);
// Raise the matching error with zlib's text for a negative code; otherwise return the code.
Integer CheckCompressionResult(Integer Code);
Integer CheckDecompressionResult(Integer Code);

class TCustomZStream : public TStream {
 public:
  static constexpr Integer BufferSize = 65536;
  explicit TCustomZStream(TStream* Strm);
  ~TCustomZStream() override;
  TCustomZStream(const TCustomZStream&) = delete;
  TCustomZStream& operator=(const TCustomZStream&) = delete;

  TNotifyEvent OnProgress;

 protected:
  virtual void Progress();

  TStream* FStrm;   // not owned
  Int64 FStrmPos;   // where this stream last left FStrm
  std::unique_ptr<z_stream_s> FZRec;
  std::array<Byte, BufferSize> FBuffer{};
};

// Deflates everything written to it into Dest. Call Finish to complete the zlib stream and see
// its errors; the destructor finishes an unfinished stream but can only swallow a failure.
class TZCompressionStream : public TCustomZStream {
 public:
  // WindowBits is accepted for the callers' sake and ignored (always 15).
  TZCompressionStream(TStream* Dest, TCompressionLevel Level = TCompressionLevel::clDefault, Integer WindowBits = 15);
  ~TZCompressionStream() override;

  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  // Whatever the arguments: the number of uncompressed bytes taken in so far.
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;

  // Writes the rest of the compressed data; raises on a zlib or write failure. Idempotent.
  void Finish();

 private:
  bool FFinished = false;
  bool FEnded = false;
};

// Inflates from Source as it is read. Source is left right after the compressed data once the
// zlib stream has ended. Rewinding (Position 0) returns to where the compressed data began.
class TZDecompressionStream : public TCustomZStream {
 public:
  explicit TZDecompressionStream(TStream* Source);
  ~TZDecompressionStream() override;

  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  // Only moves to the start, forward skips and to the end are possible; returns the position in
  // the decompressed data.
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;

 private:
  Int64 FStartPos;  // position of the compressed data in Source
  bool FStreamEnd = false;
};

// Inflates InSize bytes of a zlib stream into Out. OutEstimate is the size the caller expects
// (0: unknown). The output never grows beyond OutLimit bytes: OutLimit 0 means OutEstimate when
// that is given, else 1032 x InSize + 1024 (more than deflate can produce from InSize bytes).
// Returns true when the zlib stream ended or the limit was reached; false when the data is damaged,
// asks for a dictionary or memory ran out: Out then keeps the bytes inflated before the fault.
// Other zlib failures raise EZDecompressionError. OutSize is set to Out's size.
bool InflateToNewBuffer(const void* InBuffer, Int64 InSize, Int64 OutEstimate, std::vector<Byte>& Out,
                        Int64& OutSize, Int64 OutLimit = 0);
bool DecompressToNewBuffer(const void* InBuffer, Int64 InSize, Int64 OutEstimate, std::vector<Byte>& Out,
                           Int64& OutSize, Int64 OutLimit = 0);
// The same into the caller's Capacity bytes at Out, which are neither grown nor cleared first:
// what a fixed-size result (a strip of known rows) needs. Produced is set to the bytes written;
// the result and the failures are InflateToNewBuffer's with Capacity as estimate and limit.
bool InflateIntoBuffer(const void* InBuffer, Int64 InSize, Byte* Out, Int64 Capacity, Int64& Produced);

// Inflated bytes in a block of their own, on huge pages where the kernel grants them: the page
// faults of first touching tens of megabytes cost more than inflating them.
class TZInflatedBlock {
 public:
  TZInflatedBlock() = default;
  ~TZInflatedBlock();
  TZInflatedBlock(const TZInflatedBlock&) = delete;
  TZInflatedBlock& operator=(const TZInflatedBlock&) = delete;
  Byte* Data() const { return FData; }
  Int64 Size() const { return FSize; }

 private:
  friend bool InflateStreamWhole(const void*, Int64, TZInflatedBlock&, Int64&);
  void Release();
  Byte* FData = nullptr;
  Int64 FSize = 0;
  size_t FMapped = 0;
};

// Inflates the zlib stream at the start of InSize bytes (more may follow it) whose inflated size
// is not known, into Out, grown by doubling up to deflate's largest ratio. True when the stream
// ended: InUsed is then its length. False for damaged or truncated data, which the caller then
// reads through TZDecompressionStream to keep the bytes before the fault.
bool InflateStreamWhole(const void* InBuffer, Int64 InSize, TZInflatedBlock& Out, Int64& InUsed);

// Deflates InSize bytes at InBuffer into one complete zlib stream written to Dest, at Level's zlib
// level (another encoder's bytes than TZCompressionStream's, which every inflater reads alike).
// For data held whole in memory: about three times as fast as the stream. Raises
// EZCompressionError when memory runs out, and what Dest raises on a short write.
void DeflateToStream(const void* InBuffer, Int64 InSize, TCompressionLevel Level, TStream* Dest);

// Deflates what is written to it into Dest as one zlib stream, in pieces deflated side by side on
// worker threads by libdeflate: each piece is deflated on its own, its last block made a middle one
// and followed by an empty stored block (a byte boundary), so the pieces join into one stream every
// inflater reads. Holds a batch of pieces, never the whole data. Finish ends the stream; freeing an
// unfinished one writes nothing more (what was written stays, an unfinished stream). Raises
// EZCompressionError when memory runs out, and what Dest raises on a short write.
class TZParallelDeflater {
 public:
  static constexpr Int64 DefaultPieceBytes = Int64(1) << 20;
  // Threads 0: the settings' thread count for the machine.
  TZParallelDeflater(TStream* Dest, TCompressionLevel Level, Int64 PieceBytes = DefaultPieceBytes, Integer Threads = 0);
  ~TZParallelDeflater();
  TZParallelDeflater(const TZParallelDeflater&) = delete;
  TZParallelDeflater& operator=(const TZParallelDeflater&) = delete;

  void Write(const void* Data, Int64 Count);
  void Finish();

 private:
  struct TPiece;
  void DeflateBatch();

  TStream* FDest;
  Integer FLevel;
  size_t FPieceBytes;
  Integer FThreads;
  std::unique_ptr<Byte[]> FBatch;  // the batch's pieces; never cleared
  size_t FFill = 0;                // bytes of the batch in use
  std::vector<std::unique_ptr<TPiece>> FPieces;
  uint32_t FAdler = 1;
  bool FStarted = false, FFinished = false;
};
