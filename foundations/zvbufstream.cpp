/*
 * Puts a memory buffer between a caller and a stream, offers a stream to C codecs through result
 * codes, and fills, checks and copies the colour tables of 8-bit platform bitmaps. The reader
 * holds one window of its source: FillBuffer loads it at FPosition, Read and Seek move FPosition
 * and FBufferPos in step, and the destructor hands the position back. The writer gathers bytes
 * until its buffer is full, and Flush, Seek or the destructor sends on the rest. The provider runs
 * its stream calls through Answer, which turns an exception into a code.
 */
#include "zvbufstream.h"
#include "zverrortext.h"

#include <algorithm>
#include <cstring>
#include "Canvas.h"
#include "Graphics.h"
#include "hyzvdefs.h"
#include "zvxBitmaps.h"

// ---- buffered read stream ----

TZVBufferedReadStream::TZVBufferedReadStream(TStream* Source, bool RelativeOrigin, Integer BufferSize)
    : FSource(Source) {
  if (!Source) throw EZVException("TZVBufferedReadStream needs a source stream");
  FPosition = Source->Position();
  // For a source standing at 100, RelativeOrigin makes Seek(0, soBeginning) go to absolute 100 and
  // return 0.
  FOrigin = RelativeOrigin ? FPosition : 0;
  // The size is taken once, so a buffered reader does not see bytes added to the source later.
  FSize = Source->Size();
  SetBufferSize(BufferSize);
  FillBuffer();
}

TZVBufferedReadStream::~TZVBufferedReadStream() {
  // Filling the buffer ran the source ahead of the reader, so it is set back. The source must
  // therefore outlive this object.
  if (FBufferSize > 0) FSource->Seek(FPosition, soBeginning);
}

// The new buffer holds zeros and FBufferPos keeps its old value, so FillBuffer has to follow
// before the next read, as it does in the constructor. A size of 0 or less turns buffering off.
void TZVBufferedReadStream::SetBufferSize(Integer Size) {
  FBufferSize = std::max(Size, 0);
  FBuffer.assign(static_cast<size_t>(FBufferSize), 0);
}

void TZVBufferedReadStream::FillBuffer() {
  if (FBufferSize <= 0) return;
  // The source stands wherever the last fill or another user left it, so it is placed anew for
  // each fill.
  FSource->Seek(FPosition, soBeginning);
  const Int64 n = std::max<Int64>(0, std::min<Int64>(FBufferSize, FSize - FPosition));
  const Int64 got = n > 0 ? FSource->Read(FBuffer.data(), n) : 0;
  // A source that delivers less than it claimed leaves zeros, never stale bytes.
  if (got < n) std::memset(FBuffer.data() + std::max<Int64>(got, 0), 0, static_cast<size_t>(n - std::max<Int64>(got, 0)));
  // The window now begins at FPosition. Seek counts on FPosition - FBufferPos being the absolute
  // position of the first buffered byte.
  FBufferPos = 0;
}

Int64 TZVBufferedReadStream::Read(void* Buffer, Int64 Count) {
  if (FBufferSize <= 0) return FSource->Read(Buffer, Count);
  FAtEnd = false;
  const Int64 remaining = std::max<Int64>(0, FSize - FPosition);
  // With 10 bytes left, a request for 16 is cut to 10 and sets FAtEnd; a request for exactly 10
  // does not set it.
  if (remaining < Count) {
    Count = remaining;
    FAtEnd = true;
  }
  if (Count < 1) return 0;
  if (Count == 1) {
    if (FBufferPos >= FBufferSize) FillBuffer();
    *static_cast<Byte*>(Buffer) = FBuffer[static_cast<size_t>(FBufferPos)];
    ++FBufferPos;
    ++FPosition;
    return 1;
  }
  auto* out = static_cast<Byte*>(Buffer);
  Int64 done = 0;
  // Each pass takes what the window still holds. With a buffer of 8, FBufferPos 6 and Count 12,
  // the passes copy 2, 8 and 2 bytes, refilling before the second and third.
  while (done < Count) {
    if (FBufferPos >= FBufferSize) FillBuffer();
    const Int64 n = std::min<Int64>(FBufferSize - FBufferPos, Count - done);
    std::memcpy(out + done, FBuffer.data() + FBufferPos, static_cast<size_t>(n));
    done += n;
    FBufferPos += static_cast<Integer>(n);
    FPosition += n;
  }
  return Count;
}

Int64 TZVBufferedReadStream::Write(const void*, Int64) {
  throw EZVException("TZVBufferedReadStream cannot write!");
}

Int64 TZVBufferedReadStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  if (FBufferSize <= 0) return FSource->Seek(Offset, Origin);
  FAtEnd = false;
  Int64 target = FPosition;
  switch (Origin) {
    case soBeginning: target = FOrigin + Offset; break;
    case soCurrent: target = FPosition + Offset; break;
    // The sign of Offset is dropped here: -4 and 4 both land four bytes before the end.
    case soEnd: target = FSize - (Offset < 0 ? -Offset : Offset); break;
  }
  if (target < 0) target = 0;
  if (target >= FSize) {
    target = FSize;
    FAtEnd = true;
  }
  // A target inside the loaded window only moves the indexes. With FPosition 50, FBufferPos 10 and
  // a buffer of 32, the window starts at 40, so targets 40 to 71 need no new fill.
  const Int64 windowStart = FPosition - FBufferPos;
  if (target - windowStart >= 0 && target - windowStart < FBufferSize) {
    FBufferPos = static_cast<Integer>(target - windowStart);
    FPosition = target;
  } else {
    FPosition = target;
    FillBuffer();
  }
  return FPosition - FOrigin;
}

// ---- buffered write stream ----

TZVBufferedWriteStream::TZVBufferedWriteStream(TStream* Target, Integer BufferSize) : FTarget(Target) {
  if (!Target) throw EZVException("TZVBufferedWriteStream needs a target stream");
  FBuffer.assign(static_cast<size_t>(std::max(BufferSize, 0)), 0);
}

TZVBufferedWriteStream::~TZVBufferedWriteStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot raise; callers that care flush first and see the error.
    ZVKeepBoundaryFailure("TZVBufferedWriteStream: flushing on release");
  }
}

Int64 TZVBufferedWriteStream::Read(void*, Int64) { throw EZVException("TZVBufferedWriteStream cannot read!"); }

Int64 TZVBufferedWriteStream::Write(const void* Buffer, Int64 Count) {
  if (Count <= 0) return 0;
  if (FBuffer.empty()) {
    FTarget->WriteBuffer(Buffer, Count);
    return Count;
  }
  const auto* in = static_cast<const Byte*>(Buffer);
  Int64 done = 0;
  while (done < Count) {
    const Int64 n = std::min<Int64>(Int64(FBuffer.size()) - FUsed, Count - done);
    std::memcpy(FBuffer.data() + FUsed, in + done, static_cast<size_t>(n));
    FUsed += static_cast<Integer>(n);
    done += n;
    // Flushing as soon as the buffer is full keeps FUsed below its size between passes, so each
    // pass has room for at least one byte.
    if (FUsed == static_cast<Integer>(FBuffer.size())) Flush();
  }
  return Count;
}

void TZVBufferedWriteStream::Flush() {
  if (FUsed <= 0) return;
  const Integer n = FUsed;
  // Cleared before the write: if WriteBuffer raises, these bytes are dropped and the destructor
  // does not send them a second time.
  FUsed = 0;
  FTarget->WriteBuffer(FBuffer.data(), n);
}

Int64 TZVBufferedWriteStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  // Pending bytes belong at the old position, so they must go out before the target moves.
  Flush();
  return FTarget->Seek(Offset, Origin);
}

// ---- stream provider ----

Integer TZVVCLStreamProvider::Release() {
  // The count starts at 0, so the creator has to call AddRef before the first Release; otherwise
  // the count goes to -1 and the object is not freed.
  const Integer left = --FRefCount;
  if (left == 0) delete this;
  return left;
}

// The interface answers with codes and must not throw: Body's exception answers ZV_E_UNEXPECTED,
// and its reason stays with the provider.
template <class F>
Integer TZVVCLStreamProvider::Answer(F&& Body) {
  try {
    return Body();
  } catch (...) {
    FLastError = ZVCurrentExceptionText();
    return ZV_E_UNEXPECTED;
  }
}

Integer TZVVCLStreamProvider::GetSize(Int64& Size) {
  return Answer([&]() -> Integer {
    Size = FStream->Size();
    return ZV_S_OK;
  });
}

Integer TZVVCLStreamProvider::Seek(Int64 Offset, Integer Origin) {
  return Answer([&]() -> Integer {
    // An origin outside 0 to 2 moves nothing and still answers ZV_S_OK.
    if (Origin >= 0 && Origin <= 2) FStream->Seek(Offset, static_cast<TSeekOrigin>(Origin));
    return ZV_S_OK;
  });
}

Integer TZVVCLStreamProvider::GetPosition(Int64& Position) {
  return Answer([&]() -> Integer {
    Position = FStream->Position();
    return ZV_S_OK;
  });
}

namespace {
// Transfers go in pieces of at most 1 GiB so that no count is cut to 32 bits on the way.
constexpr Int64 kChunk = Int64(1) << 30;
}  // namespace

Integer TZVVCLStreamProvider::Read(void* Buffer, Int64 Count, Int64& Done) {
  Done = 0;
  // A null Buffer is accepted when Count is 0, since nothing is then copied.
  if (Count < 0 || (Count > 0 && !Buffer)) return ZV_E_UNEXPECTED;
  return Answer([&]() -> Integer {
    auto* p = static_cast<Byte*>(Buffer);
    while (Done < Count) {
      const Int64 want = std::min(kChunk, Count - Done);
      const Int64 got = FStream->Read(p + Done, want);
      if (got <= 0) break;  // the end of the stream
      Done += got;
      // A short piece counts as the end, without asking again. A request for 2.5 GiB is made as
      // pieces of 1, 1 and 0.5 GiB.
      if (got < want) break;
    }
    return ZV_S_OK;
  });
}

Integer TZVVCLStreamProvider::Write(const void* Buffer, Int64 Count, Int64& Done) {
  Done = 0;
  if (Count < 0 || (Count > 0 && !Buffer)) return ZV_E_UNEXPECTED;
  return Answer([&]() -> Integer {
    const auto* p = static_cast<const Byte*>(Buffer);
    while (Done < Count) {
      const Int64 want = std::min(kChunk, Count - Done);
      const Int64 put = FStream->Write(p + Done, want);
      if (put > 0) Done += put;
      // Done already includes the part of this piece that was accepted, so the caller can see how
      // far the write got.
      if (put < want) return ZV_E_UNEXPECTED;  // the target refused bytes
    }
    return ZV_S_OK;
  });
}

Integer TZVVCLStreamProvider::GetByte(Integer& Value) {
  // Set before the read, so that both the end of the stream and an exception leave -1, which no
  // byte value can equal.
  Value = -1;
  return Answer([&]() -> Integer {
    Byte b;
    if (FStream->Read(&b, 1) == 1) Value = b;
    return ZV_S_OK;
  });
}

Integer TZVVCLStreamProvider::IsEndOfStream(Integer& Flag) {
  return Answer([&]() -> Integer {
    Flag = FStream->Position() == FStream->Size() ? -1 : 0;
    return ZV_S_OK;
  });
}

// ---- colour tables of 8-bit platform bitmaps ----

void SetTBitmapGrayPalette(TBitmap* Bitmap) {
  if (!Bitmap) return;
  std::vector<TRGBQuad> table(256);
  for (Integer i = 0; i < 256; ++i) table[size_t(i)] = TRGBQuad{Byte(i), Byte(i), Byte(i), 0};
  Bitmap->SetDIBColorTable(0, 256, table.data());
  Bitmap->Canvas()->SetStretchBltMode(COLORONCOLOR);
}

bool IsTBitmapGrayPalette(TBitmap* Bitmap) {
  if (!Bitmap) return true;
  const std::vector<TRGBQuad>& table = Bitmap->ColorTable();
  // Only the entries present are compared, so a table of 16 entries running from 0 to 15 passes as
  // well.
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i].rgbRed != i || table[i].rgbGreen != i || table[i].rgbBlue != i) return false;
  return true;
}

void CopyTBitmapPaletteTo(TBitmap* Bitmap, TZVBitmap* Target) {
  if (!Bitmap || !Target || Bitmap->PixelFormat() != pf8bit || Target->GetPixelFormat() != zv8p) return;
  const std::vector<TRGBQuad>& table = Bitmap->ColorTable();
  // The shorter table sets the count: 16 platform entries against a palette of 256 replace entries
  // 0 to 15 and leave the others as they were.
  const Integer n = std::min<Integer>(static_cast<Integer>(table.size()), Target->GetPaletteLength());
  for (Integer i = 0; i < n; ++i) {
    const TRGBQuad& q = table[size_t(i)];
    Target->Palette()[size_t(i)] = MakeRGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
  }
  // The palette was written in place, so the container is told once, after the last entry.
  Target->Changed();
}
