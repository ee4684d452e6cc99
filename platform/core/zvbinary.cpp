#include "zvbinary.h"
#include <algorithm>
#include <cstring>
#include "Classes.h"
#include "SysUtils.h"
#include "zvreaderstream.h"

bool TZVBinarySource::Read(Byte* Out, Int64 Count) {
  if (Count < 0 || Count > Size() - Position()) return false;
  return ReadSome(Out, Count) == Count;
}

Int64 TZVBinarySource::ReadSome(Byte* Out, Int64 Count) {
  Int64 done = 0;
  while (done < Count) {
    FWanted = Count - done;
    if (FCur == FLim && !Refill()) break;
    const Int64 n = std::min<Int64>(Count - done, FLim - FCur);
    if (Out) std::memcpy(Out + done, FCur, size_t(n));
    FCur += n;
    done += n;
  }
  return done;
}

namespace {

// The whole span is the window.
class TSpanSource final : public TZVBinarySource {
 public:
  TSpanSource(const Byte* Data, size_t Count) : FData(Data) {
    FCur = Data;
    FLim = Data + Count;
    FLimPos = Int64(Count);
  }
  Int64 Size() const override { return FLimPos; }
  bool SeekTo(Int64 Pos) override {
    if (Pos < 0 || Pos > FLimPos) return false;
    FCur = FData + Pos;
    return true;
  }

 protected:
  bool Refill() override { return false; }

 private:
  const Byte* FData;
};

// A stream read through one buffer, which is the window; the stream's size and start are taken once.
class TStreamSource final : public TZVBinarySource {
 public:
  TStreamSource(TStream* Stream, size_t Chunk) : FStream(Stream), FBuf(std::max<size_t>(Chunk, 16)) {
    FStart = FStream->Position();
    FSize = std::max<Int64>(0, FStream->Size() - FStart);
  }
  Int64 Size() const override { return FSize; }
  bool SeekTo(Int64 Pos) override {
    if (Pos < 0 || Pos > FSize) return false;
    if (FLim && Pos >= FBufPos && Pos <= FLimPos) {
      FCur = FBuf.data() + (Pos - FBufPos);
      return true;
    }
    Empty(Pos);
    FStreamAt = -1;
    return true;
  }
  void Finish() override {
    const Int64 pos = Position();
    FStream->Seek(FStart + pos, soBeginning);
    FStreamAt = FStart + pos;
    Empty(pos);
  }

 protected:
  bool Refill() override {
    const Int64 next = Position();
    if (FStreamAt != FStart + next) FStream->Seek(FStart + next, soBeginning);
    const Int64 want = std::min<Int64>(Int64(FBuf.size()), FSize - next);
    const Int64 got = want > 0 ? std::max<Int64>(0, FStream->Read(FBuf.data(), want)) : 0;
    FBufPos = next;
    FCur = FBuf.data();
    FLim = FCur + got;
    FLimPos = next + got;
    FStreamAt = FStart + next + got;
    return got > 0;
  }

 private:
  // No bytes at hand, the position at Pos.
  void Empty(Int64 Pos) {
    FCur = FLim = nullptr;
    FLimPos = Pos;
  }
  TStream* FStream;
  std::vector<Byte> FBuf;
  Int64 FStart = 0, FSize = 0;
  Int64 FBufPos = 0;     // source position of FBuf[0] while the window is in the buffer
  Int64 FStreamAt = -1;  // where the stream stands, when known
};

// A stream read forward only, its end found by reading: the one buffer is the window, Size() a
// bound no data reaches, and a seek moves only within the window or forward by reading.
class TForwardSource final : public TZVBinarySource {
 public:
  TForwardSource(TStream* Stream, size_t Chunk) : FStream(Stream), FBuf(std::max<size_t>(Chunk, 16)) {}
  Int64 Size() const override { return kUnknownEnd; }
  bool EndKnown() const override { return false; }
  bool SeekTo(Int64 Pos) override {
    const Int64 windowStart = FLim ? FLimPos - (FLim - FBuf.data()) : FLimPos;
    if (Pos < windowStart || Pos > kUnknownEnd) return false;
    if (Pos <= FLimPos) {
      FCur = FLim - (FLimPos - Pos);
      return true;
    }
    const Int64 ahead = Pos - Position();
    return ReadSome(nullptr, ahead) == ahead;
  }

 protected:
  bool Refill() override {
    const Int64 got = FEnded ? 0 : std::max<Int64>(0, FStream->Read(FBuf.data(), Int64(FBuf.size())));
    if (got == 0) {
      FEnded = true;
      return false;
    }
    FCur = FBuf.data();
    FLim = FCur + got;
    FLimPos += got;
    return true;
  }

 private:
  static constexpr Int64 kUnknownEnd = Int64(1) << 62;
  TStream* FStream;
  std::vector<Byte> FBuf;
  bool FEnded = false;
};

// A stream read in place: each refill takes only what the read in progress wants, so the stream
// stands behind the last byte taken; a seek backwards past the window goes to the stream where
// its size is known.
class TInPlaceSource final : public TZVBinarySource {
 public:
  // Size: the bytes from the stream's position to its end, or -1 where the stream cannot tell.
  TInPlaceSource(TStream* Stream, Int64 Start, Int64 Size)
      : FStream(Stream), FStart(Start), FSize(Size < 0 ? kUnknownEnd : Size), FKnown(Size >= 0) {}
  Int64 Size() const override { return FSize; }
  bool EndKnown() const override { return FKnown; }
  bool SeekTo(Int64 Pos) override {
    const Int64 windowStart = FLim ? FLimPos - (FLim - FBuf.data()) : FLimPos;
    if (Pos < 0 || Pos > FSize) return false;
    if (Pos >= windowStart && Pos <= FLimPos) {
      FCur = FLim ? FLim - (FLimPos - Pos) : FCur;
      return true;
    }
    if (!FKnown) {
      if (Pos < windowStart) return false;
      const Int64 ahead = Pos - Position();
      return ReadSome(nullptr, ahead) == ahead;
    }
    FCur = FLim = nullptr;
    FLimPos = Pos;
    return true;
  }
  void Finish() override {
    const Int64 pos = Position();
    if (FStreamAt != pos) FStream->Seek(FStart + pos, soBeginning);
    FStreamAt = pos;
    FCur = FLim = nullptr;
    FLimPos = pos;
  }

 protected:
  bool Refill() override {
    const Int64 next = Position();
    if (FStreamAt != next) {
      FStream->Seek(FStart + next, soBeginning);
      FStreamAt = next;
    }
    const Int64 want = std::min({kMaxPiece, std::max<Int64>(FWanted, 1), FSize - next});
    // The buffer grows with the reads (a record of a few small values keeps a small one).
    if (Int64(FBuf.size()) < want) FBuf.resize(size_t(std::max<Int64>(want, 64)));
    const Int64 got = want > 0 ? std::max<Int64>(0, FStream->Read(FBuf.data(), want)) : 0;
    FCur = FBuf.data();
    FLim = FCur + got;
    FLimPos = next + got;
    FStreamAt = next + got;
    return got > 0;
  }

 private:
  static constexpr Int64 kUnknownEnd = Int64(1) << 62;
  static constexpr Int64 kMaxPiece = Int64(1) << 16;
  TStream* FStream;
  std::vector<Byte> FBuf;
  Int64 FStart, FSize;
  bool FKnown;
  Int64 FStreamAt = 0;  // where the stream stands, from FStart
};

std::string Num(Int64 V) { return std::to_string(V); }

}  // namespace

TZVBinaryReader::TZVBinaryReader(const Byte* Data, size_t Count)
    : FSource(std::make_shared<TSpanSource>(Data, Count)), FEnd(Int64(Count)) {}

TZVBinaryReader::TZVBinaryReader(TStream* Stream, size_t ChunkSize)
    : FSource(std::make_shared<TStreamSource>(Stream, ChunkSize)) {
  FEnd = FSource->Size();
}

TZVBinaryReader TZVBinaryReader::OverForwardStream(TStream* Stream, size_t ChunkSize) {
  auto source = std::make_shared<TForwardSource>(Stream, ChunkSize);
  const Int64 end = source->Size();
  return TZVBinaryReader(std::move(source), 0, end);
}

TZVBinaryReader TZVBinaryReader::InPlace(TStream* Stream, bool AskEnd) {
  // Where the stream's position or end cannot be asked (it reads forward only), the end is found by
  // reading; the reason is not needed, only the answer.
  Int64 start = 0, size = -1;
  try {
    start = Stream->Position();
    if (AskEnd) size = std::max<Int64>(0, Stream->Size() - start);
  } catch (const std::exception&) {
    size = -1;
  }
  auto source = std::make_shared<TInPlaceSource>(Stream, start, size);
  const Int64 end = source->Size();
  return TZVBinaryReader(std::move(source), 0, end);
}

Int64 TZVBinaryReader::Remaining() const {
  return FSource->FFailed ? 0 : std::max<Int64>(0, FEnd - FSource->Position());
}

bool TZVBinaryReader::SeekTo(Int64 Pos) {
  if (FSource->FFailed || Pos < FStart || Pos > FEnd || !FSource->SeekTo(Pos)) return !(FSource->FFailed = true);
  return true;
}

bool TZVBinaryReader::Skip(Int64 Count) {
  if (FSource->FFailed || Count < 0 || Count > Remaining() || !FSource->Read(nullptr, Count))
    return !(FSource->FFailed = true);
  return true;
}

bool TZVBinaryReader::Take(void* Out, Int64 Count) {
  if (!FSource->FFailed && Count >= 0 && Count <= Remaining() && FSource->Read(static_cast<Byte*>(Out), Count))
    return true;
  FSource->FFailed = true;
  if (Out && Count > 0) std::memset(Out, 0, size_t(Count));
  return false;
}

std::vector<Byte> TZVBinaryReader::TakeBytes(Int64 Count) {
  // Sized only after the count is known to be there: a hostile count allocates nothing.
  if (FSource->FFailed || Count < 0 || Count > Remaining()) {
    FSource->FFailed = true;
    return {};
  }
  std::vector<Byte> out;
  if (FSource->EndKnown()) {
    out.resize(static_cast<size_t>(Count));
    if (!Take(out.data(), Count)) out.clear();
    return out;
  }
  // Where the end is unknown, a lying count fails at the data's end before it allocates much.
  constexpr Int64 kPiece = Int64(1) << 16;
  for (Int64 done = 0; done < Count;) {
    const Int64 piece = std::min(Count - done, kPiece);
    out.resize(static_cast<size_t>(done + piece));
    if (!Take(out.data() + done, piece)) return {};
    done += piece;
  }
  return out;
}

bool TZVBinaryReader::NextSlow(Byte& B) {
  TZVBinarySource& s = *FSource;
  if (s.FFailed || s.Position() >= FEnd) return false;
  return s.ReadSome(&B, 1) == 1;
}

Int64 TZVBinaryReader::TakeUpToSlow(void* Out, Int64 Count) {
  const Int64 n = std::min(Count, Remaining());
  return n > 0 ? FSource->ReadSome(static_cast<Byte*>(Out), n) : 0;
}

template <size_t N>
bool TZVBinaryReader::Fixed(Byte (&B)[N]) {
  return Take(B, Int64(N));
}

Byte TZVBinaryReader::U8() {
  Byte b[1];
  Fixed(b);
  return b[0];
}
uint16_t TZVBinaryReader::U16LE() {
  Byte b[2];
  Fixed(b);
  return ZVLoadLE16(b);
}
uint32_t TZVBinaryReader::U32LE() {
  Byte b[4];
  Fixed(b);
  return ZVLoadLE32(b);
}
uint64_t TZVBinaryReader::U64LE() {
  Byte b[8];
  Fixed(b);
  return ZVLoadLE64(b);
}
uint16_t TZVBinaryReader::U16BE() {
  Byte b[2];
  Fixed(b);
  return ZVLoadBE16(b);
}
uint32_t TZVBinaryReader::U32BE() {
  Byte b[4];
  Fixed(b);
  return ZVLoadBE32(b);
}
uint64_t TZVBinaryReader::U64BE() {
  Byte b[8];
  Fixed(b);
  return ZVLoadBE64(b);
}
float TZVBinaryReader::F32LE() {
  const uint32_t v = U32LE();
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}
double TZVBinaryReader::F64LE() {
  const uint64_t v = U64LE();
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}

TZVBinaryReader TZVBinaryReader::Child(Int64 Length) {
  const Int64 start = FSource->Position();
  if (FSource->FFailed || Length < 0 || Length > Remaining()) {
    FSource->FFailed = true;
    return TZVBinaryReader(FSource, start, start);
  }
  return TZVBinaryReader(FSource, start, start + Length);
}

bool TZVBinaryReader::EndChild(const TZVBinaryReader& Child) {
  if (Child.FSource != FSource || Child.FEnd > FEnd) return !(FSource->FFailed = true);
  return SeekTo(Child.FEnd);
}

std::string ZVAllocationProblem(Int64 Count, Int64 ElementSize, Int64 MaxCount) {
  if (Count < 0) return "count " + Num(Count) + " is invalid";
  if (Count > MaxCount) return Num(Count) + " entries, the data holds at most " + Num(MaxCount);
  const Int64 size = std::max<Int64>(ElementSize, 1);
  if (Count > kZVMaxBufferBytes / size)
    return Num(Count) + " entries of " + Num(size) + " bytes, more than the library's limit of " +
           Num(kZVMaxBufferBytes) + " bytes";
  return {};
}

void ZVFailAllocation(const char* What, const std::string& Problem) {
  throw EReadError(std::string(What) + ": " + Problem);
}

std::string ZVImageSizeProblem(const TZVImageSize& Size) {
  if (Size.Width <= 0 || Size.Width > kZVMaxImageDimension) return "width " + Num(Size.Width) + " is invalid";
  if (Size.Height <= 0 || Size.Height > kZVMaxImageDimension) return "height " + Num(Size.Height) + " is invalid";
  if (Size.BitsPerPixel <= 0 || Size.BitsPerPixel > 64) return Num(Size.BitsPerPixel) + " bits per pixel is invalid";
  // The data must be there before the pixels are: first what the stream holds, then the limit.
  if (Size.MaxExpansion <= 1 && Size.BytesNeeded > Size.BytesPresent)
    return "the file holds " + Num(Size.BytesPresent) + " bytes of pixels, " + Num(Size.BytesNeeded) + " needed";
  // A little slack for compressed data: short streams of small images expand the most.
  constexpr Int64 kSlack = Int64(1) << 20;
  if (Size.MaxExpansion > 1 && Size.BytesNeeded > Size.BytesPresent * Size.MaxExpansion + kSlack)
    return Num(Size.Width) + " x " + Num(Size.Height) + " pixels from " + Num(Size.BytesPresent) +
           " bytes of compressed data is not believable";
  if (!ZVImageSizeWithinLimits(Size.Width, Size.Height))
    return Num(Size.Width) + " x " + Num(Size.Height) + " is " + Num(Size.Width * Size.Height) +
           " pixels, more than the library's limit of " + Num(kZVMaxImagePixels);
  return {};
}

Int64 TZVReaderStream::Read(void* Buffer, Int64 Count) { return Count > 0 ? FReader.TakeUpTo(Buffer, Count) : 0; }

Int64 TZVReaderStream::Write(const void*, Int64) { throw EWriteError("The stream is read-only"); }

Int64 TZVReaderStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  const Int64 at = FReader.Position();
  if (Origin == soCurrent && Offset == 0) return at;
  Int64 to = Offset;
  if (Origin == soCurrent) to = at + Offset;
  if (Origin == soEnd) {
    if (!FReader.EndKnown()) throw EReadError("The stream's end is not known before it is read");
    to = at + FReader.Remaining() + Offset;
  }
  if (!FReader.SeekTo(to)) throw EReadError("Seek to " + std::to_string(to) + " lies outside the data");
  return to;
}
