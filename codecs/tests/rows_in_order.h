// An image whose rows are made as they are read, for the writers that promise to read row after
// row: every request is checked to be the same row again, the next row, or the top row (a new
// pass), and the image's copy in memory is what the bytes written are compared with.
#pragma once
#include <gtest/gtest.h>
#include <memory>
#include "zvxBitmaps.h"

namespace rowsinorder {

class TInOrderRows : public TZVVirtualBitmapProvider {
 public:
  explicit TInOrderRows(bool Alpha) : FAlpha(Alpha) {}
  void GetPixels(const TZVBitmap*, Integer Row, Integer Col, Integer Count, void* Dest) override {
    EXPECT_TRUE(Row == FLast || Row == FLast + 1 || Row == 0) << "row " << Row << " after " << FLast;
    FLast = Row;
    auto* d = static_cast<Byte*>(Dest);
    for (Integer x = Col; x < Col + Count; ++x) {
      if (FAlpha) *d++ = Value(x, Row, 3);
      else
        for (int c = 0; c < 3; ++c) *d++ = Value(x, Row, c);
    }
  }
  // Channel 3 is the alpha: opaque but for a few pixels from row 2 on.
  static Byte Value(Integer X, Integer Y, int C) {
    if (C == 3) return Y >= 2 && (X + Y) % 3 == 0 ? Byte(40 * X) : 255;
    return Byte(X * 37 + Y * 11 + C * 70);
  }

 private:
  bool FAlpha;
  Integer FLast = 0;
};

// The W x H zv24RGB image made row by row (Rows) and the same in memory (Memory), both with the
// alpha plane when Transparent.
struct TRowsAndMemory {
  TZVBitmap Rows;
  TZVBitmap Memory;
  TRowsAndMemory(Integer W, Integer H, bool Transparent) : Memory(W, H, zv24RGB) {
    Rows.SetVirtualProvider(std::make_unique<TInOrderRows>(false));
    Rows.Allocate(W, H, zv24RGB);
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x)
        for (int k = 0; k < 3; ++k) static_cast<Byte*>(Memory.GetScanline(y))[3 * x + k] = TInOrderRows::Value(x, y, k);
    if (!Transparent) return;
    auto plane = std::make_unique<TZVBitmap>();
    plane->SetVirtualProvider(std::make_unique<TInOrderRows>(true));
    plane->Allocate(W, H, zv8g);
    plane->Full = false;
    Rows.ReplaceAlphaChannel(std::move(plane));
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x) Memory.SetAlpha(x, y, TInOrderRows::Value(x, y, 3));
  }
};

}  // namespace rowsinorder
