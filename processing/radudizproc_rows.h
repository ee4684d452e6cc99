// Row access shared by the resampling kernels. A container in memory lends stable row
// addresses that worker threads may read at once; a file-stored or virtual container lends one
// row at a time, so its rows are copied out before the next one is fetched.
#pragma once
#include <cstring>
#include <vector>
#include "zvxBitmaps.h"

namespace zvresample {

inline bool RowsAreStable(TZVBitmap* B) { return !B->IsVirtual() && B->Location() != zvFile; }

// Read-only rows of a container; Access is read for as long as the reader lives.
class TRowReader {
 public:
  explicit TRowReader(TZVBitmap* B) : FB(B), FScope(B, 1), FStable(RowsAreStable(B)) {
    FRowBytes = static_cast<size_t>(B->GetRowLen());
    if (FStable) {
      FRows.resize(static_cast<size_t>(std::max(B->GetHeight(), 0)));
      for (Integer y = 0; y < B->GetHeight(); ++y) FRows[size_t(y)] = static_cast<const Byte*>(B->GetScanline(y));
    }
  }
  bool Stable() const { return FStable; }
  // Row y; for a row-at-a-time container a copy in Scratch (valid until Scratch changes).
  const Byte* Row(Integer y, std::vector<Byte>& Scratch) {
    if (FStable) return FRows[size_t(y)];
    if (Scratch.size() < FRowBytes) Scratch.resize(FRowBytes);
    const void* r = FB->GetScanline(y);
    if (r) std::memcpy(Scratch.data(), r, FRowBytes);
    else std::memset(Scratch.data(), 0, FRowBytes);
    return Scratch.data();
  }
  // Stable rows only: safe from any thread.
  const Byte* StableRow(Integer y) const { return FRows[size_t(y)]; }

 private:
  TZVBitmap* FB;
  TZVAccessScope FScope;
  bool FStable;
  size_t FRowBytes = 0;
  std::vector<const Byte*> FRows;
};

// Reports Percent through Event when it differs from the last report.
struct TProgressReporter {
  const TZVProgressEvent& Event;
  TObject* Sender;
  Integer Last = -1;
  void Report(Integer Percent) {
    if (!Event || Percent == Last) return;
    Last = Percent;
    Event(Sender, Percent);
  }
};

}  // namespace zvresample
