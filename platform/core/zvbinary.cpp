#include "zvbinary.h"
#include <algorithm>
#include <cstring>
#include "Classes.h"

namespace {

class TSpanSource final : public TZVBinarySource {
 public:
  TSpanSource(const Byte* Data, size_t Count) : FData(Data), FSize(Int64(Count)) {}
  Int64 Position() const override { return FPos; }
  Int64 Size() const override { return FSize; }
  bool Read(Byte* Out, Int64 Count) override {
    if (Count < 0 || Count > FSize - FPos) return false;
    if (Out && Count > 0) std::memcpy(Out, FData + FPos, size_t(Count));
    FPos += Count;
    return true;
  }
  bool SeekTo(Int64 Pos) override {
    if (Pos < 0 || Pos > FSize) return false;
    FPos = Pos;
    return true;
  }

 private:
  const Byte* FData;
  Int64 FSize;
  Int64 FPos = 0;
};

// A stream read through one buffer; the stream's size and start are taken once.
class TStreamSource final : public TZVBinarySource {
 public:
  TStreamSource(TStream* Stream, size_t Chunk) : FStream(Stream), FBuf(std::max<size_t>(Chunk, 16)) {
    FStart = FStream->Position();
    FSize = std::max<Int64>(0, FStream->Size() - FStart);
  }
  Int64 Position() const override { return FBufPos + Int64(FPos); }
  Int64 Size() const override { return FSize; }
  bool Read(Byte* Out, Int64 Count) override {
    if (Count < 0 || Count > FSize - Position()) return false;
    while (Count > 0) {
      if (FPos == FLen && !Fill()) return false;
      const Int64 n = std::min<Int64>(Count, Int64(FLen - FPos));
      if (Out) {
        std::memcpy(Out, FBuf.data() + FPos, size_t(n));
        Out += n;
      }
      FPos += size_t(n);
      Count -= n;
    }
    return true;
  }
  bool SeekTo(Int64 Pos) override {
    if (Pos < 0 || Pos > FSize) return false;
    if (Pos >= FBufPos && Pos <= FBufPos + Int64(FLen)) {
      FPos = size_t(Pos - FBufPos);
      return true;
    }
    FBufPos = Pos;
    FPos = FLen = 0;
    FStreamAt = -1;
    return true;
  }
  void Finish() override {
    FStream->Seek(FStart + Position(), soBeginning);
    FStreamAt = FStart + Position();
    FBufPos = Position();
    FPos = FLen = 0;
  }

 private:
  bool Fill() {
    const Int64 next = FBufPos + Int64(FLen);
    if (FStreamAt != FStart + next) FStream->Seek(FStart + next, soBeginning);
    const Int64 want = std::min<Int64>(Int64(FBuf.size()), FSize - next);
    const Int64 got = want > 0 ? std::max<Int64>(0, FStream->Read(FBuf.data(), want)) : 0;
    FBufPos = next;
    FPos = 0;
    FLen = size_t(got);
    FStreamAt = FStart + next + got;
    return got > 0;
  }
  TStream* FStream;
  std::vector<Byte> FBuf;
  Int64 FStart = 0, FSize = 0;
  Int64 FBufPos = 0;     // source position of FBuf[0]
  Int64 FStreamAt = -1;  // where the stream stands, when known
  size_t FPos = 0, FLen = 0;
};

std::string Num(Int64 V) { return std::to_string(V); }

}  // namespace

TZVBinaryReader::TZVBinaryReader(const Byte* Data, size_t Count)
    : FSource(std::make_shared<TSpanSource>(Data, Count)), FFailed(std::make_shared<bool>(false)), FEnd(Int64(Count)) {}

TZVBinaryReader::TZVBinaryReader(TStream* Stream, size_t ChunkSize)
    : FSource(std::make_shared<TStreamSource>(Stream, ChunkSize)), FFailed(std::make_shared<bool>(false)) {
  FEnd = FSource->Size();
}

Int64 TZVBinaryReader::Remaining() const { return *FFailed ? 0 : std::max<Int64>(0, FEnd - FSource->Position()); }

bool TZVBinaryReader::SeekTo(Int64 Pos) {
  if (*FFailed || Pos < FStart || Pos > FEnd || !FSource->SeekTo(Pos)) return !(*FFailed = true);
  return true;
}

bool TZVBinaryReader::Skip(Int64 Count) {
  if (*FFailed || Count < 0 || Count > Remaining() || !FSource->Read(nullptr, Count)) return !(*FFailed = true);
  return true;
}

bool TZVBinaryReader::Take(void* Out, Int64 Count) {
  if (!*FFailed && Count >= 0 && Count <= Remaining() && FSource->Read(static_cast<Byte*>(Out), Count)) return true;
  *FFailed = true;
  if (Out && Count > 0) std::memset(Out, 0, size_t(Count));
  return false;
}

std::vector<Byte> TZVBinaryReader::TakeBytes(Int64 Count) {
  // Sized only after the count is known to be there: a hostile count allocates nothing.
  if (*FFailed || Count < 0 || Count > Remaining()) {
    *FFailed = true;
    return {};
  }
  std::vector<Byte> out(static_cast<size_t>(Count));
  if (!Take(out.data(), Count)) out.clear();
  return out;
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
  if (*FFailed || Length < 0 || Length > Remaining()) {
    *FFailed = true;
    return TZVBinaryReader(FSource, FFailed, start, start);
  }
  return TZVBinaryReader(FSource, FFailed, start, start + Length);
}

bool TZVBinaryReader::EndChild(const TZVBinaryReader& Child) {
  if (Child.FSource != FSource || Child.FEnd > FEnd) return !(*FFailed = true);
  return SeekTo(Child.FEnd);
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
  if (Size.Width * Size.Height > kZVMaxImagePixels)
    return Num(Size.Width) + " x " + Num(Size.Height) + " is " + Num(Size.Width * Size.Height) +
           " pixels, more than the library's limit of " + Num(kZVMaxImagePixels);
  return {};
}
