// Feeds arbitrary bytes to every fax decoder at both fill orders, row after row, from an exactly
// sized copy so that any read past the data is caught. The first byte chooses the row width.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>
#include "zvccitt.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InitCCITTDecodeTrees();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const Integer width = 1 + (Data[0] | (Data[1] << 8)) % 3000;
  const size_t length = Size - 2;
  auto data = std::make_unique<Byte[]>(length);
  std::copy(Data + 2, Data + Size, data.get());
  const size_t rowBytes = (size_t(width) + 7) / 8;
  auto row = std::make_unique<Byte[]>(rowBytes);
  auto ref = std::make_unique<Byte[]>(rowBytes);
  for (Integer fillOrder = 1; fillOrder <= 2; ++fillOrder) {
    Int64 pos = 0;
    for (int y = 0; y < 64 && pos < Int64(length); ++y)
      pos += DecodeCCITTHuffmanRow(row.get(), data.get() + pos, Int64(length) - pos, fillOrder, width);
    pos = 0;
    for (int y = 0; y < 64 && pos < Int64(length) * 8; ++y)
      pos = DecodeCCITT1DRow(row.get(), data.get(), Int64(length), fillOrder, pos, width);
    for (bool fillBits : {false, true}) {
      std::fill_n(ref.get(), rowBytes, Byte(0xFF));
      pos = 0;
      for (int y = 0; y < 64 && pos < Int64(length) * 8; ++y)
        pos = DecodeCCITT2DRow(row.get(), data.get(), Int64(length), fillBits, fillOrder, pos, ref.get(), width);
    }
  }
  return 0;
}
