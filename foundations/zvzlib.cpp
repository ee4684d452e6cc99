#include "zvzlib.h"

#include <libdeflate.h>

#include "HugePages.h"
#include "zvzlibapi.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "zvsettings.h"
#include "zvsonames.h"
#include "zvthreads.h"
#include "zverrortext.h"
#include "zvscopeexit.h"

namespace {

TZVLazyApi<TZlibApi>& ZlibLibrary() {
  static TZVLazyApi<TZlibApi> api(ZV_SONAME_Z, "zlib", [](TZVSymbols& S, TZlibApi& A) { ZV_ZLIB_FUNCTIONS(ZV_LAZY_BIND) });
  return api;
}

// libdeflate, opened like zlib when whole buffers are first inflated or deflated.
#define ZV_LIBDEFLATE_FUNCTIONS(X) \
  X(libdeflate_adler32) X(libdeflate_alloc_compressor) X(libdeflate_alloc_decompressor) \
  X(libdeflate_deflate_compress) X(libdeflate_deflate_compress_bound) X(libdeflate_free_compressor) \
  X(libdeflate_free_decompressor) X(libdeflate_zlib_compress) X(libdeflate_zlib_compress_bound) \
  X(libdeflate_zlib_decompress) X(libdeflate_zlib_decompress_ex)

struct TLibdeflateApi {
  ZV_LIBDEFLATE_FUNCTIONS(ZV_LAZY_SLOT)
};

TZVLazyApi<TLibdeflateApi>& LibdeflateLibrary() {
  static TZVLazyApi<TLibdeflateApi> api(ZV_SONAME_DEFLATE, "libdeflate",
                                        [](TZVSymbols& S, TLibdeflateApi& A) { ZV_LIBDEFLATE_FUNCTIONS(ZV_LAZY_BIND) });
  return api;
}

// The functions; raises ELibraryNotAvailable when the library is missing. The inflaters ask
// LibdeflateLibrary().Get() first and run zlib alone without it.
const TLibdeflateApi& Libdeflate() { return LibdeflateLibrary().Require(); }

// zlib's counters are 32-bit: feed large blocks in pieces of this size.
constexpr Int64 kMaxZChunk = Int64(1) << 30;
// The most deflate can expand: 1032 output bytes per input byte.
constexpr Int64 kMaxDeflateRatio = 1032;

}  // namespace

const TZlibApi& Zlib() { return ZlibLibrary().Require(); }

bool ZlibReady(std::string& Why) {
  if (ZlibLibrary().Get()) return true;
  Why = "zlib is not available: " + ZlibLibrary().Error();
  return false;
}

Integer ZLibLevelOf(TCompressionLevel Level) {
  static constexpr Integer kLevels[] = {0, 1, -1, 9};
  static_assert(sizeof(kLevels) / sizeof(kLevels[0]) == size_t(TCompressionLevel::clMax) + 1);
  return Level <= TCompressionLevel::clMax ? kLevels[static_cast<size_t>(Level)] : -1;
}

const char* ZLibErrorText(Integer Code) {
  switch (Code) {
    case 2: return "need dictionary";
    case 1: return "stream end";
    case 0: return "";
    case -1: return "file error";
    case -2: return "stream error";
    case -3: return "data error";
    case -4: return "insufficient memory";
    case -5: return "buffer error";
    case -6: return "incompatible version";
    default: return "";
  }
}

void* ZLibAllocate(void*, unsigned Items, unsigned Size) {
  // calloc checks Items x Size for overflow.
  return std::calloc(Items, Size);
}

void ZLibFree(void*, void* Block) { std::free(Block); }

static void PrepareRecord(z_stream& Strm) {
  std::memset(&Strm, 0, sizeof(Strm));
  Strm.zalloc = ZLibAllocate;
  Strm.zfree = ZLibFree;
  Strm.opaque = nullptr;
}

Integer ZDeflateInit(z_stream_s& Strm, Integer Level) {
  return Zlib().deflateInit_(&Strm, Level, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
}

Integer ZInflateInit(z_stream_s& Strm) {
  return Zlib().inflateInit_(&Strm, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
}

Integer CheckCompressionResult(Integer Code) {
  if (Code < 0) throw EZCompressionError(ZLibErrorText(Code));
  return Code;
}

Integer CheckDecompressionResult(Integer Code) {
  if (Code < 0) throw EZDecompressionError(ZLibErrorText(Code));
  return Code;
}

// ---- TCustomZStream ----

TCustomZStream::TCustomZStream(TStream* Strm)
    : FStrm(Strm), FStrmPos(Strm->Position()), FZRec(std::make_unique<z_stream>()) {
  PrepareRecord(*FZRec);
}

TCustomZStream::~TCustomZStream() = default;

void TCustomZStream::Progress() {
  if (OnProgress) OnProgress(this);
}

// ---- TZCompressionStream ----

TZCompressionStream::TZCompressionStream(TStream* Dest, TCompressionLevel Level, Integer)
    : TCustomZStream(Dest) {
  FZRec->next_out = FBuffer.data();
  FZRec->avail_out = BufferSize;
  CheckCompressionResult(ZDeflateInit(*FZRec, ZLibLevelOf(Level)));
}

TZCompressionStream::~TZCompressionStream() {
  try {
    Finish();
  } catch (...) {
    // A destructor cannot raise; callers that must know call Finish first.
    ZVKeepBoundaryFailure("TZCompressionStream: finishing on release");
  }
  if (!FEnded) Zlib().deflateEnd(FZRec.get());
}

void TZCompressionStream::Finish() {
  if (FFinished) return;
  FFinished = true;
  FZRec->next_in = nullptr;
  FZRec->avail_in = 0;
  {
    const auto onFailure = ZVOnFailure([&] {
      FEnded = true;
      Zlib().deflateEnd(FZRec.get());
    });
    if (FStrm->Position() != FStrmPos) FStrm->SetPosition(FStrmPos);
    for (;;) {
      int r = CheckCompressionResult(Zlib().deflate(FZRec.get(), Z_FINISH));
      if (r == Z_STREAM_END) break;
      // Z_OK with room left would loop for ever; deflate only stops short with a full buffer.
      if (FZRec->avail_out != 0) throw EZCompressionError(ZLibErrorText(Z_BUF_ERROR));
      FStrm->WriteBuffer(FBuffer.data(), BufferSize);
      FZRec->next_out = FBuffer.data();
      FZRec->avail_out = BufferSize;
    }
    if (FZRec->avail_out < static_cast<uInt>(BufferSize))
      FStrm->WriteBuffer(FBuffer.data(), BufferSize - FZRec->avail_out);
    FStrmPos = FStrm->Position();
  }
  FEnded = true;
  int e = Zlib().deflateEnd(FZRec.get());
  // Z_DATA_ERROR here only means the stream was freed early; after Z_STREAM_END it cannot occur.
  CheckCompressionResult(e);
}

Int64 TZCompressionStream::Read(void*, Int64) { throw EZCompressionError(SZInvalidOperation); }

Int64 TZCompressionStream::Write(const void* Buffer, Int64 Count) {
  if (FFinished) throw EZCompressionError(SZInvalidOperation);
  if (Count <= 0) return 0;
  if (FStrm->Position() != FStrmPos) FStrm->SetPosition(FStrmPos);
  const Byte* p = static_cast<const Byte*>(Buffer);
  Int64 left = Count;
  while (left > 0) {
    Int64 piece = std::min(left, kMaxZChunk);
    FZRec->next_in = const_cast<Byte*>(p);
    FZRec->avail_in = static_cast<uInt>(piece);
    while (FZRec->avail_in > 0) {
      CheckCompressionResult(Zlib().deflate(FZRec.get(), Z_NO_FLUSH));
      if (FZRec->avail_out == 0) {
        FStrm->WriteBuffer(FBuffer.data(), BufferSize);
        FZRec->next_out = FBuffer.data();
        FZRec->avail_out = BufferSize;
        FStrmPos = FStrm->Position();
        Progress();
      }
    }
    p += piece;
    left -= piece;
  }
  return Count;
}

Int64 TZCompressionStream::Seek(Int64, TSeekOrigin) { return static_cast<Int64>(FZRec->total_in); }

// ---- TZDecompressionStream ----

TZDecompressionStream::TZDecompressionStream(TStream* Source) : TCustomZStream(Source), FStartPos(FStrmPos) {
  FZRec->next_in = FBuffer.data();
  FZRec->avail_in = 0;
  CheckDecompressionResult(ZInflateInit(*FZRec));
}

TZDecompressionStream::~TZDecompressionStream() { Zlib().inflateEnd(FZRec.get()); }

Int64 TZDecompressionStream::Read(void* Buffer, Int64 Count) {
  if (Count <= 0) return 0;
  if (FStrm->Position() != FStrmPos) FStrm->SetPosition(FStrmPos);
  Byte* out = static_cast<Byte*>(Buffer);
  Int64 delivered = 0;
  while (delivered < Count && !FStreamEnd) {
    Int64 want = std::min(Count - delivered, kMaxZChunk);
    FZRec->next_out = out + delivered;
    FZRec->avail_out = static_cast<uInt>(want);
    while (FZRec->avail_out > 0 && !FStreamEnd) {
      if (FZRec->avail_in == 0) {
        Int64 got = FStrm->Read(FBuffer.data(), BufferSize);
        if (got <= 0) {
          delivered += want - FZRec->avail_out;
          return delivered;
        }
        FZRec->next_in = FBuffer.data();
        FZRec->avail_in = static_cast<uInt>(got);
        FStrmPos = FStrm->Position();
        Progress();
      }
      int r = CheckDecompressionResult(Zlib().inflate(FZRec.get(), Z_NO_FLUSH));
      if (r == Z_NEED_DICT) throw EZDecompressionError(ZLibErrorText(r));
      if (r == Z_STREAM_END) FStreamEnd = true;
    }
    delivered += want - FZRec->avail_out;
  }
  if (FStreamEnd && FZRec->avail_in > 0) {
    // Give back what follows the compressed data so that Source stands right after it.
    FStrm->Seek(-static_cast<Int64>(FZRec->avail_in), soCurrent);
    FStrmPos = FStrm->Position();
    FZRec->avail_in = 0;
  }
  return delivered;
}

Int64 TZDecompressionStream::Write(const void*, Int64) { throw EZDecompressionError(SZInvalidOperation); }

Int64 TZDecompressionStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  const Int64 done = static_cast<Int64>(FZRec->total_out);
  if (Offset == 0 && Origin == soBeginning) {
    CheckDecompressionResult(Zlib().inflateReset(FZRec.get()));
    FZRec->next_in = FBuffer.data();
    FZRec->avail_in = 0;
    FStreamEnd = false;
    FStrm->SetPosition(FStartPos);
    FStrmPos = FStartPos;
  } else if ((Origin == soCurrent && Offset >= 0) || (Origin == soBeginning && Offset > done)) {
    if (Origin == soBeginning) Offset -= done;
    Byte scratch[8192];
    while (Offset > 0) {
      Int64 n = std::min<Int64>(Offset, sizeof(scratch));
      ReadBuffer(scratch, n);
      Offset -= n;
    }
  } else if (Offset == 0 && Origin == soEnd) {
    Byte scratch[8192];
    while (Read(scratch, sizeof(scratch)) > 0) {
    }
  } else {
    throw EZDecompressionError(SZInvalidOperation);
  }
  return static_cast<Int64>(FZRec->total_out);
}

// ---- Inflating into a new buffer ----

namespace {

struct TDecompressorFree {
  void operator()(libdeflate_decompressor* D) const { Libdeflate().libdeflate_free_decompressor(D); }
};

// One decompressor per thread, kept: setting one up costs more than a small strip. Null without
// libdeflate: the callers then inflate with zlib alone.
libdeflate_decompressor* ThreadDecompressor() {
  if (!LibdeflateLibrary().Get()) return nullptr;
  thread_local std::unique_ptr<libdeflate_decompressor, TDecompressorFree> decompressor(
      Libdeflate().libdeflate_alloc_decompressor());
  return decompressor.get();
}

// Whole buffers go through libdeflate, which inflates a block about twice as fast as zlib. It
// only answers for a stream that inflates whole into the room given; for a damaged stream, or
// one longer than the room, the callers run zlib, which keeps the bytes before the fault.
// True when the zlib stream at In ended within Capacity bytes at Out; Produced is then its size.
bool InflateWhole(const void* In, Int64 InSize, Byte* Out, Int64 Capacity, Int64& Produced) {
  libdeflate_decompressor* decompressor = ThreadDecompressor();
  if (!decompressor || InSize <= 0 || Capacity <= 0) return false;
  size_t produced = 0;
  if (Libdeflate().libdeflate_zlib_decompress(decompressor, In, static_cast<size_t>(InSize), Out,
                                 static_cast<size_t>(Capacity), &produced) != LIBDEFLATE_SUCCESS)
    return false;
  Produced = static_cast<Int64>(produced);
  return true;
}

// The input of one inflate run, handed to zlib in pieces its 32-bit counters can hold.
struct TInflateInput {
  const Byte* In;
  Int64 Left;
  void Feed(z_stream& strm) {
    if (strm.avail_in != 0 || Left <= 0) return;
    const Int64 piece = std::min(Left, kMaxZChunk);
    strm.next_in = const_cast<Byte*>(In);
    strm.avail_in = static_cast<uInt>(piece);
    In += piece;
    Left -= piece;
  }
};

enum class TInflateStep { More, End, Damaged };

// Inflates into Out[Produced, Produced + Room) and counts what came out. A truncated stream
// (input used up before its end) is damaged data too.
TInflateStep InflateStep(z_stream& strm, TInflateInput& Input, Byte* Out, Int64 Room, Int64& Produced) {
  Input.Feed(strm);
  strm.next_out = Out + Produced;
  strm.avail_out = static_cast<uInt>(std::min(Room, kMaxZChunk));
  const uInt before = strm.avail_out;
  const int r = Zlib().inflate(&strm, Z_NO_FLUSH);
  Produced += before - strm.avail_out;
  if (r == Z_STREAM_END) return TInflateStep::End;
  const bool truncated = r == Z_BUF_ERROR && strm.avail_in == 0 && Input.Left == 0;
  if (r == Z_NEED_DICT || r == Z_DATA_ERROR || r == Z_MEM_ERROR || truncated) return TInflateStep::Damaged;
  CheckDecompressionResult(r);
  return TInflateStep::More;
}

}  // namespace

bool InflateToNewBuffer(const void* InBuffer, Int64 InSize, Int64 OutEstimate, std::vector<Byte>& Out,
                        Int64& OutSize, Int64 OutLimit) {
  Out.clear();
  OutSize = 0;
  if (InSize < 0) InSize = 0;
  if (OutEstimate < 0) OutEstimate = 0;
  const Int64 step = std::max<Int64>((InSize + 255) & ~Int64(255), 256);
  if (OutLimit <= 0) OutLimit = OutEstimate > 0 ? OutEstimate : kMaxDeflateRatio * InSize + 1024;
  const bool estimated = OutEstimate > 0;
  if (OutEstimate == 0) OutEstimate = step;
  Int64 capacity = std::min(OutEstimate, OutLimit);
  if (estimated) {  // the caller's estimate: most streams fill it whole
    try {
      Out.resize(static_cast<size_t>(capacity));
    } catch (const std::bad_alloc&) {
      Out.clear();
    }
    Int64 whole = 0;
    if (!Out.empty() && InflateWhole(InBuffer, InSize, Out.data(), capacity, whole)) {
      Out.resize(static_cast<size_t>(whole));
      Out.shrink_to_fit();
      OutSize = whole;
      return true;
    }
    Out.clear();
  }

  z_stream strm;
  PrepareRecord(strm);
  TInflateInput input{static_cast<const Byte*>(InBuffer), InSize};
  CheckDecompressionResult(ZInflateInit(strm));

  bool sound = true;
  Int64 produced = 0;
  {
    const auto onFailure = ZVOnFailure([&] {
      Zlib().inflateEnd(&strm);
      Out.clear();
      Out.shrink_to_fit();
    });
    try {
      Out.resize(static_cast<size_t>(capacity));
    } catch (const std::bad_alloc&) {
      sound = false;
    }
    while (sound) {
      if (produced >= capacity) {
        if (capacity >= OutLimit) break;  // everything the caller expects is there
        Int64 grown = std::min(capacity + step, OutLimit);
        try {
          Out.resize(static_cast<size_t>(grown));
        } catch (const std::bad_alloc&) {
          sound = false;
          break;
        }
        capacity = grown;
      }
      const TInflateStep step = InflateStep(strm, input, Out.data(), capacity - produced, produced);
      if (step == TInflateStep::End) break;
      if (step == TInflateStep::Damaged) {
        sound = false;
        break;
      }
    }
  }
  int e = Zlib().inflateEnd(&strm);
  Out.resize(static_cast<size_t>(produced));
  Out.shrink_to_fit();
  OutSize = produced;
  if (e < 0) {
    Out.clear();
    OutSize = 0;
    CheckDecompressionResult(e);
  }
  return sound;
}

bool InflateIntoBuffer(const void* InBuffer, Int64 InSize, Byte* Out, Int64 Capacity, Int64& Produced) {
  Produced = 0;
  if (InSize < 0) InSize = 0;
  if (Capacity < 0) Capacity = 0;
  if (InflateWhole(InBuffer, InSize, Out, Capacity, Produced)) return true;
  z_stream strm;
  PrepareRecord(strm);
  TInflateInput input{static_cast<const Byte*>(InBuffer), InSize};
  CheckDecompressionResult(ZInflateInit(strm));
  bool sound = true;
  Int64 produced = 0;
  {
    const auto onFailure = ZVOnFailure([&] { Zlib().inflateEnd(&strm); });
    while (produced < Capacity) {
      const TInflateStep step = InflateStep(strm, input, Out, Capacity - produced, produced);
      if (step == TInflateStep::End) break;
      if (step == TInflateStep::Damaged) {
        sound = false;
        break;
      }
    }
  }
  const int e = Zlib().inflateEnd(&strm);
  if (e < 0) CheckDecompressionResult(e);
  Produced = produced;
  return sound;
}

TZInflatedBlock::~TZInflatedBlock() { Release(); }

void TZInflatedBlock::Release() {
  if (FData) FreeHugePages(FData, FMapped);
  FData = nullptr;
  FSize = 0;
  FMapped = 0;
}

bool InflateStreamWhole(const void* InBuffer, Int64 InSize, TZInflatedBlock& Out, Int64& InUsed) {
  Out.Release();
  InUsed = 0;
  libdeflate_decompressor* decompressor = ThreadDecompressor();
  if (!decompressor || InSize <= 0) return false;
  const Int64 limit = kMaxDeflateRatio * InSize + 1024;
  // Most streams of pictures inflate to a few times their size: one try, seldom two or three.
  // Only the pages written are ever touched.
  for (Int64 capacity = std::min(limit, std::max<Int64>(4 * InSize, Int64(1) << 16));;
       capacity = std::min(limit, 2 * capacity)) {
    size_t mapped = 0;
    Byte* block = static_cast<Byte*>(AllocHugePages(static_cast<size_t>(capacity), &mapped));
    if (!block) return false;
    size_t used = 0, produced = 0;
    const libdeflate_result r = Libdeflate().libdeflate_zlib_decompress_ex(decompressor, InBuffer, static_cast<size_t>(InSize),
                                                              block, static_cast<size_t>(capacity), &used, &produced);
    if (r == LIBDEFLATE_SUCCESS) {
      Out.FData = block;
      Out.FSize = static_cast<Int64>(produced);
      Out.FMapped = mapped;
      InUsed = static_cast<Int64>(used);
      return true;
    }
    FreeHugePages(block, mapped);
    if (r != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= limit) return false;
  }
}

bool DecompressToNewBuffer(const void* InBuffer, Int64 InSize, Int64 OutEstimate, std::vector<Byte>& Out,
                           Int64& OutSize, Int64 OutLimit) {
  return InflateToNewBuffer(InBuffer, InSize, OutEstimate, Out, OutSize, OutLimit);
}

// ---- Deflating a whole buffer ----

namespace {
struct TCompressorFree {
  void operator()(libdeflate_compressor* C) const { Libdeflate().libdeflate_free_compressor(C); }
};
}  // namespace

void DeflateToStream(const void* InBuffer, Int64 InSize, TCompressionLevel Level, TStream* Dest) {
  // zlib's levels 1, default (6) and 9 are libdeflate's of the same number.
  static constexpr int kLevels[] = {0, 1, 6, 9};
  static_assert(sizeof(kLevels) / sizeof(kLevels[0]) == size_t(TCompressionLevel::clMax) + 1);
  const int level = Level <= TCompressionLevel::clMax ? kLevels[static_cast<size_t>(Level)] : 6;
  std::unique_ptr<libdeflate_compressor, TCompressorFree> compressor(Libdeflate().libdeflate_alloc_compressor(level));
  if (!compressor) throw EZCompressionError(ZLibErrorText(Z_MEM_ERROR));
  const size_t inSize = static_cast<size_t>(std::max<Int64>(InSize, 0));
  const size_t bound = Libdeflate().libdeflate_zlib_compress_bound(compressor.get(), inSize);
  std::unique_ptr<Byte[]> out(new (std::nothrow) Byte[bound]);  // filled by the compressor, never cleared
  if (!out) throw EZCompressionError(ZLibErrorText(Z_MEM_ERROR));
  const size_t n = Libdeflate().libdeflate_zlib_compress(compressor.get(), InBuffer, inSize, out.get(), bound);
  if (n == 0) throw EZCompressionError(ZLibErrorText(Z_BUF_ERROR));
  Dest->WriteBuffer(out.get(), static_cast<Int64>(n));
}

// ---- Deflating in pieces on worker threads ----

namespace {
// Walks the deflate blocks of a complete raw deflate stream of N bytes without making its output:
// LastHeader is the bit of the final block's header, EndBit the bit after its end-of-block code.
// Only codes are decoded (no bytes are written or copied), about twice as fast as inflating. False
// for anything it does not take (a code it cannot decode, the data running out, a distance past
// 32 KiB): the caller then inflates to find them.
class TDeflateBlockWalker {
 public:
  TDeflateBlockWalker(const Byte* In, size_t N) : FIn(In), FSize(N) {}

  bool Walk(Int64& LastHeader, Int64& EndBit) {
    for (;;) {
      const Int64 header = Position();
      if (!Need(3)) return false;
      const uint32_t final = Take(1), type = Take(2);
      bool ok = false;
      if (type == 0) ok = Stored();
      else if (type == 1) ok = Fixed() && Codes();
      else if (type == 2) ok = Dynamic() && Codes();
      if (!ok) return false;
      if (final) {
        LastHeader = header;
        EndBit = Position();
        return true;
      }
    }
  }

 private:
  static constexpr int kBits = 15;  // the longest code
  static constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

  // Bits of the stream held in FAcc, least significant first; FPos is the next byte to load.
  Int64 Position() const { return Int64(FPos) * 8 - FCount; }
  bool Need(int Bits) {
    while (FCount < Bits) {
      if (FPos >= FSize) return false;
      FAcc |= uint64_t(FIn[FPos++]) << FCount;
      FCount += 8;
    }
    return true;
  }
  // Loads whole bytes while the store has room; past the end only what is there.
  void Fill() {
    if (FCount <= 56 && FPos + 8 <= FSize) {
      uint64_t v;
      std::memcpy(&v, FIn + FPos, 8);  // little-endian host
      FAcc |= v << FCount;
      FPos += size_t((63 - FCount) >> 3);
      FCount |= 56;
      return;
    }
    while (FCount <= 56 && FPos < FSize) {
      FAcc |= uint64_t(FIn[FPos++]) << FCount;
      FCount += 8;
    }
  }
  uint32_t Take(int Bits) {
    const uint32_t v = uint32_t(FAcc & ((uint64_t(1) << Bits) - 1));
    FAcc >>= Bits;
    FCount -= Bits;
    return v;
  }

  // The canonical code of a set of lengths: codes of up to kFast bits through one table lookup
  // (symbol << 4 | length; 0 for none), longer ones, which are rare, a bit at a time.
  static constexpr int kFast = 10;
  struct THuffman {
    uint16_t Fast[1 << kFast];
    int16_t Counts[kBits + 1];
    int16_t Symbols[288];
  };
  // False for an over-full set of lengths.
  static bool Build(const uint8_t* Lengths, int Count, THuffman& H) {
    std::fill(std::begin(H.Counts), std::end(H.Counts), int16_t(0));
    for (int i = 0; i < Count; ++i) ++H.Counts[Lengths[i]];
    H.Counts[0] = 0;
    int offsets[kBits + 2] = {}, left = 1;
    for (int len = 1; len <= kBits; ++len) {
      left = left * 2 - H.Counts[len];
      if (left < 0) return false;
      offsets[len + 1] = offsets[len] + H.Counts[len];
    }
    for (int sym = 0; sym < Count; ++sym)
      if (Lengths[sym] != 0) H.Symbols[offsets[Lengths[sym]]++] = int16_t(sym);
    std::fill(std::begin(H.Fast), std::end(H.Fast), uint16_t(0));
    // Codes in canonical order: by length, then symbol.
    uint32_t code = 0;
    int index = 0;
    for (int len = 1; len <= kFast; ++len, code <<= 1)
      for (int k = 0; k < H.Counts[len]; ++k, ++code, ++index) {
        uint32_t reversed = 0;
        for (int b = 0, c = int(code); b < len; ++b, c >>= 1) reversed = (reversed << 1) | uint32_t(c & 1);
        for (uint32_t i = reversed; i < (1u << kFast); i += 1u << len)
          H.Fast[i] = uint16_t(uint32_t(H.Symbols[index]) << 4 | uint32_t(len));
      }
    return true;
  }
  // The next symbol, or -1.
  int Decode(const THuffman& H) {
    if (FCount < kBits) Fill();
    const uint32_t e = H.Fast[size_t(FAcc & ((1u << kFast) - 1))];
    if (e != 0) {
      const int len = int(e & 15);
      if (len > FCount) return -1;
      FAcc >>= len;
      FCount -= len;
      return int(e >> 4);
    }
    // A longer code, a bit at a time (codes are stored first bit first).
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kBits && len <= FCount; ++len) {
      code |= int((FAcc >> (len - 1)) & 1);
      const int count = H.Counts[len];
      if (code - count < first) {
        FAcc >>= len;
        FCount -= len;
        return H.Symbols[index + (code - first)];
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return -1;
  }

  bool Stored() {
    Take(FCount % 8);  // to the byte boundary
    if (!Need(32)) return false;
    const uint32_t len = Take(16), nlen = Take(16);
    if ((len ^ 0xFFFF) != nlen) return false;
    // Whole bytes still in the store come first.
    uint32_t left = len;
    while (left > 0 && FCount >= 8) Take(8), --left;
    if (left > FSize - FPos) return false;
    FPos += left;
    return true;
  }
  bool Fixed() {
    uint8_t lengths[320];
    for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    for (int i = 0; i < 30; ++i) lengths[288 + i] = 5;
    return Build(lengths, 288, FLitLen) && Build(lengths + 288, 30, FDist);
  }
  bool Dynamic() {
    if (!Need(14)) return false;
    const int hlit = int(Take(5)) + 257, hdist = int(Take(5)) + 1, hclen = int(Take(4)) + 4;
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    uint8_t clen[19] = {};
    for (int i = 0; i < hclen; ++i) {
      if (!Need(3)) return false;
      clen[kOrder[i]] = uint8_t(Take(3));
    }
    THuffman& table = FDist;  // rebuilt for the distances below
    if (!Build(clen, 19, table)) return false;
    uint8_t lengths[288 + 32] = {};
    for (int i = 0; i < hlit + hdist;) {
      const int sym = Decode(table);
      if (sym < 0) return false;
      if (sym < 16) {
        lengths[i++] = uint8_t(sym);
        continue;
      }
      int repeat = 0;
      uint8_t value = 0;
      if (sym == 16) {
        if (i == 0 || !Need(2)) return false;
        value = lengths[i - 1], repeat = 3 + int(Take(2));
      } else if (sym == 17) {
        if (!Need(3)) return false;
        repeat = 3 + int(Take(3));
      } else {
        if (!Need(7)) return false;
        repeat = 11 + int(Take(7));
      }
      if (i + repeat > hlit + hdist) return false;
      while (repeat-- > 0) lengths[i++] = value;
    }
    if (lengths[256] == 0) return false;
    // The distance lengths follow the literal/length ones directly.
    uint8_t dist[32] = {};
    std::memcpy(dist, lengths + hlit, size_t(hdist));
    return Build(lengths, hlit, FLitLen) && Build(dist, hdist, FDist);
  }
  // The block's codes up to its end-of-block code.
  bool Codes() {
    for (;;) {
      const int sym = Decode(FLitLen);
      if (sym < 256) {
        if (sym < 0) return false;
        continue;
      }
      if (sym == 256) return true;
      if (sym > 285) return false;
      if (!Need(kLengthExtra[sym - 257])) return false;
      Take(kLengthExtra[sym - 257]);
      const int d = Decode(FDist);
      if (d < 0 || d > 29 || !Need(kDistExtra[d])) return false;
      Take(kDistExtra[d]);
    }
  }

  const Byte* FIn;
  size_t FSize, FPos = 0;
  uint64_t FAcc = 0;
  int FCount = 0;
  THuffman FLitLen, FDist;
};
}  // namespace

namespace {
class TPieceWork : public TZVExecutor {
 public:
  TPieceWork(bool UseThread, std::function<void()> Body) : TZVExecutor(UseThread), FBody(std::move(Body)) {}
  void Execute() override { FBody(); }

 private:
  std::function<void()> FBody;
};
}  // namespace

// One piece's output: raw deflate blocks ending on a byte boundary, and the adler32 of its input.
// libdeflate deflates the piece (far faster than zlib) as a stream of its own; zlib's inflate,
// stopping at each block boundary, then finds the header of its last block, whose last-block bit
// is cleared, and where its data ends, where an empty stored block brings it to a byte boundary.
struct TZParallelDeflater::TPiece {
  std::unique_ptr<Byte[]> Out;  // filled by the compressor, never cleared
  size_t Capacity = 0, Size = 0, InSize = 0;
  uint32_t Adler = 1;
  int Result = Z_OK;

  // The piece's compressor, kept from batch to batch (the stream keeps one level).
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> Compressor{nullptr, nullptr};

  void Deflate(Integer Level, const Byte* In, size_t Bytes) {
    InSize = Bytes;
    Size = 0;
    Adler = Libdeflate().libdeflate_adler32(1, In, Bytes);
    // zlib's levels 0, 1, default (6) and 9 are libdeflate's of the same number.
    if (!Compressor)
      Compressor = {Libdeflate().libdeflate_alloc_compressor(Level < 0 ? 6 : Level),
                    Libdeflate().libdeflate_free_compressor};
    libdeflate_compressor* const compressor = Compressor.get();
    if (!compressor) {
      Result = Z_MEM_ERROR;
      return;
    }
    const size_t need = Libdeflate().libdeflate_deflate_compress_bound(compressor, Bytes) + 8;  // and the stored block
    if (need > Capacity) {
      Out.reset(new (std::nothrow) Byte[need]);
      Capacity = Out ? need : 0;
      if (!Out) {
        Result = Z_MEM_ERROR;
        return;
      }
    }
    const size_t n = Libdeflate().libdeflate_deflate_compress(compressor, In, Bytes, Out.get(), Capacity - 8);
    if (n == 0) {
      Result = Z_BUF_ERROR;
      return;
    }
    Int64 endBit = 0;
    Result = FindEnd(n, endBit);
    if (Result != Z_OK) return;
    // The empty stored block: three zero header bits at endBit, zero bits to the byte, 00 00 FF FF.
    const Integer used = static_cast<Integer>(endBit % 8);
    size_t size = static_cast<size_t>((endBit + 7) / 8);
    if (used > 0) Out[size - 1] = static_cast<Byte>(Out[size - 1] & ((1 << used) - 1));
    if (used == 0 || used > 5) Out[size++] = 0;
    for (Byte b : {Byte(0), Byte(0), Byte(0xFF), Byte(0xFF)}) Out[size++] = b;
    Size = size;
  }

 private:
  // Inflates the N bytes of Out block by block: clears the last-block bit in the last block's header
  // and sets EndBit to the bit after that block's end-of-block code.
  int FindEnd(size_t N, Int64& EndBit) {
    // The blocks are walked without inflating; only what the walk does not take is inflated. The
    // walk must end on the last byte libdeflate wrote, at a header that marks the last block.
    Int64 walkedHeader = -1, walkedEnd = -1;
    if (TDeflateBlockWalker(Out.get(), N).Walk(walkedHeader, walkedEnd) && (walkedEnd + 7) / 8 == Int64(N) &&
        (Out[size_t(walkedHeader / 8)] >> (walkedHeader % 8) & 1)) {
      EndBit = walkedEnd;
      Byte& header = Out[size_t(walkedHeader / 8)];
      header = static_cast<Byte>(header & ~(1 << (walkedHeader % 8)));
      return Z_OK;
    }
    z_stream strm;
    PrepareRecord(strm);
    int r = Zlib().inflateInit2_(&strm, -15, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    if (r != Z_OK) return r;
    std::unique_ptr<Byte[]> scratch = std::make_unique_for_overwrite<Byte[]>(65536);
    strm.next_in = Out.get();
    strm.avail_in = static_cast<uInt>(N);
    // inflate stops before every block but the first; the header's first bit marks the last block.
    Int64 lastHeader = Out[0] & 1 ? 0 : -1;
    EndBit = -1;
    while (EndBit < 0) {
      strm.next_out = scratch.get();
      strm.avail_out = 65536;
      r = Zlib().inflate(&strm, Z_BLOCK);
      if (r != Z_OK) break;  // the stream cannot end before the boundary after its last block
      if (!(strm.data_type & 128)) continue;
      const Int64 bit = Int64(N - strm.avail_in) * 8 - (strm.data_type & 7);
      if (strm.data_type & 64) EndBit = bit;  // after the last block
      else if (bit < Int64(N) * 8 && (Out[static_cast<size_t>(bit / 8)] >> (bit % 8) & 1)) lastHeader = bit;
    }
    Zlib().inflateEnd(&strm);
    if (EndBit < 0 || lastHeader < 0) return r == Z_OK || r == Z_STREAM_END ? Z_DATA_ERROR : r;
    Byte& header = Out[static_cast<size_t>(lastHeader / 8)];
    header = static_cast<Byte>(header & ~(1 << (lastHeader % 8)));
    return Z_OK;
  }
};

TZParallelDeflater::TZParallelDeflater(TStream* Dest, TCompressionLevel Level, Int64 PieceBytes, Integer Threads)
    : FDest(Dest), FLevel(ZLibLevelOf(Level)),
      FPieceBytes(static_cast<size_t>(std::clamp<Int64>(PieceBytes, 1, Int64(1) << 28))) {
  Libdeflate();  // a missing library raises here, on the caller's thread, not in a worker
  if (Threads <= 0) Threads = std::min(GetGlobalSettings()->MaxThreads, GetProcessorCoreCount());
  FThreads = std::clamp(Threads, 1, 64);
  // Twice as many pieces as threads: a thread that was held up leaves its second piece to others.
  const size_t pieces = FThreads == 1 ? 1 : static_cast<size_t>(FThreads) * 2;
  FBatch = std::make_unique_for_overwrite<Byte[]>(pieces * FPieceBytes);
  for (size_t i = 0; i < pieces; ++i) FPieces.push_back(std::make_unique<TPiece>());
}

TZParallelDeflater::~TZParallelDeflater() = default;

void TZParallelDeflater::Write(const void* Data, Int64 Count) {
  if (FFinished) throw EZCompressionError(SZInvalidOperation);
  const Byte* p = static_cast<const Byte*>(Data);
  while (Count > 0) {
    const size_t end = FPieces.size() * FPieceBytes;
    if (FFill == end) DeflateBatch();
    const size_t n = static_cast<size_t>(std::min<Int64>(Count, static_cast<Int64>(end - FFill)));
    std::memcpy(FBatch.get() + FFill, p, n);
    FFill += n;
    p += n;
    Count -= static_cast<Int64>(n);
  }
}

void TZParallelDeflater::DeflateBatch() {
  if (!FStarted) {
    // The zlib header: deflate, 32 KiB window, the level class zlib itself writes, no dictionary.
    const Byte flags = FLevel >= 0 && FLevel < 2 ? 0x01 : FLevel >= 7 ? 0xDA : FLevel >= 2 && FLevel < 6 ? 0x5E : 0x9C;
    const Byte header[2] = {0x78, flags};
    FDest->WriteBuffer(header, 2);
    FStarted = true;
  }
  if (FFill == 0) return;
  const size_t data = FFill;
  const size_t pieces = (data + FPieceBytes - 1) / FPieceBytes;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < pieces; i = next++) {
      const size_t at = i * FPieceBytes;
      FPieces[i]->Deflate(FLevel, FBatch.get() + at, std::min(FPieceBytes, FFill - at));
    }
  };
  {
    TZVThreadPool pool;
    const Integer helpers = static_cast<Integer>(std::min<size_t>(static_cast<size_t>(FThreads), pieces)) - 1;
    for (Integer t = 0; t < helpers; ++t) pool.Add(std::make_unique<TPieceWork>(true, work));
    pool.Add(std::make_unique<TPieceWork>(false, work));
    pool.WaitAll();
  }
  for (size_t i = 0; i < pieces; ++i) {
    const TPiece& piece = *FPieces[i];
    CheckCompressionResult(piece.Result == Z_OK ? Z_OK : piece.Result > 0 ? Z_STREAM_ERROR : piece.Result);
    FDest->WriteBuffer(piece.Out.get(), static_cast<Int64>(piece.Size));
    FAdler = static_cast<uint32_t>(Zlib().adler32_combine(FAdler, piece.Adler, static_cast<z_off_t>(piece.InSize)));
  }
  FFill = 0;
}

void TZParallelDeflater::Finish() {
  if (FFinished) return;
  DeflateBatch();
  FFinished = true;
  // An empty final block with fixed codes, then the adler32 of all the data, most significant first.
  const Byte tail[6] = {0x03, 0x00, Byte(FAdler >> 24), Byte(FAdler >> 16), Byte(FAdler >> 8), Byte(FAdler)};
  FDest->WriteBuffer(tail, 6);
}
