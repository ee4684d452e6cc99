// Buffered reading of the bytes of a stream, for the codecs that read byte by byte.
#pragma once
#include <algorithm>
#include <cstring>
#include <vector>
#include "Classes.h"

class TZVByteSource {
 public:
  explicit TZVByteSource(TStream* Stream, size_t Chunk = size_t(1) << 16) : FStream(Stream), FBuf(Chunk) {}
  bool Get(Byte& B) {
    if (FPos == FLen && !Fill()) return false;
    B = FBuf[FPos++];
    return true;
  }
  // Up to Count bytes into Out (skipped when Out is nullptr); the number taken.
  Int64 Take(Byte* Out, Int64 Count) {
    Int64 done = 0;
    while (done < Count && (FPos < FLen || Fill())) {
      const Int64 n = std::min<Int64>(Count - done, Int64(FLen - FPos));
      if (Out) std::memcpy(Out + done, FBuf.data() + FPos, size_t(n));
      FPos += size_t(n);
      done += n;
    }
    return done;
  }
  Int64 Remaining() { return std::max<Int64>(0, FStream->Size() - FStream->Position()) + Int64(FLen - FPos); }
  // Puts the stream back behind the last byte taken.
  void Finish() {
    if (FLen > FPos) FStream->Seek(-Int64(FLen - FPos), soCurrent);
    FPos = FLen = 0;
  }

 private:
  bool Fill() {
    FLen = size_t(std::max<Int64>(0, FStream->Read(FBuf.data(), Int64(FBuf.size()))));
    FPos = 0;
    return FLen > 0;
  }
  TStream* FStream;
  std::vector<Byte> FBuf;
  size_t FPos = 0, FLen = 0;
};
