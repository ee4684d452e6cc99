// A stream over a bounded reader, for a nested parser that takes a stream (a picture inside a
// record, an object's own data): its reads and seeks go through the reader, so they share its
// buffer and never pass its end. Positions are the reader's.
#pragma once
#include "Classes.h"
#include "zvbinary.h"

class TZVReaderStream final : public TStream {
 public:
  explicit TZVReaderStream(TZVBinaryReader& Reader) : FReader(Reader) {}
  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  // A seek outside the reader's bytes raises EReadError (and fails the reader).
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;

 private:
  TZVBinaryReader& FReader;
};
