// A whole image copied out of its container into one contiguous buffer and back. File-stored
// containers lend one row at a time, so kernels that need many rows at once (column passes,
// distortions, rotations) work on such a copy.
#pragma once
#include <cstring>
#include <vector>
#include "zvxBitmaps.h"

namespace zvproc {

// All rows of B, top first, each B->RowLen() bytes.
inline std::vector<Byte> ReadAllRows(TZVBitmap* B) {
  const size_t len = size_t(B->RowLen()), h = size_t(std::max(B->Height(), 0));
  std::vector<Byte> buf(len * h);
  TZVAccessScope scope(B, 1);
  for (size_t y = 0; y < h; ++y)
    if (const void* r = B->GetScanline(Integer(y))) std::memcpy(buf.data() + y * len, r, len);
  return buf;
}

// Writes Buf (rows as ReadAllRows gives them) back into B.
inline void WriteAllRows(TZVBitmap* B, const std::vector<Byte>& Buf) {
  const size_t len = size_t(B->RowLen()), h = size_t(std::max(B->Height(), 0));
  if (Buf.size() < len * h) return;
  TZVAccessScope scope(B, 2);
  for (size_t y = 0; y < h; ++y)
    if (void* r = B->GetScanline(Integer(y))) std::memcpy(r, Buf.data() + y * len, len);
}

// Rows Y0..Y1 (inclusive, within the bitmap) of B, each B->RowLen() bytes: what kernels that
// stay within a band of rows need, without copying the whole image.
inline std::vector<Byte> ReadRowBand(TZVBitmap* B, Integer Y0, Integer Y1) {
  const size_t len = size_t(B->RowLen());
  std::vector<Byte> buf(Y1 >= Y0 ? len * size_t(Y1 - Y0 + 1) : 0);
  TZVAccessScope scope(B, 1);
  for (Integer y = Y0; y <= Y1; ++y)
    if (const void* r = B->GetScanline(y)) std::memcpy(buf.data() + size_t(y - Y0) * len, r, len);
  return buf;
}

// Writes Buf (rows as ReadRowBand gives them) back into rows Y0..Y1 of B.
inline void WriteRowBand(TZVBitmap* B, const std::vector<Byte>& Buf, Integer Y0, Integer Y1) {
  const size_t len = size_t(B->RowLen());
  if (Y1 < Y0 || Buf.size() < len * size_t(Y1 - Y0 + 1)) return;
  TZVAccessScope scope(B, 2);
  for (Integer y = Y0; y <= Y1; ++y)
    if (void* r = B->GetScanline(y)) std::memcpy(r, Buf.data() + size_t(y - Y0) * len, len);
}

// Reports Percent through Event when it differs from the last report.
struct TProgressSteps {
  const std::function<void(TObject*, Integer)>& Event;
  TObject* Sender;
  Integer Last = -1;
  void Report(Integer Percent) {
    if (!Event || Percent == Last) return;
    Last = Percent;
    Event(Sender, Percent);
  }
};

}  // namespace zvproc
