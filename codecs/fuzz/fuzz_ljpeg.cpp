// Feeds arbitrary bytes to the lossless JPEG decoder with a raster of 64 Ki samples, as 8-bit and
// as 16-bit output: it must answer without reading or writing past either.
#include <cstdint>
#include <vector>
#include "zvdicom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  constexpr Int64 kCapacity = 65536;
  std::vector<Word> w16(kCapacity);
  std::vector<Byte> w8(kCapacity);
  DecodeLosslessJPEGBuffer(Data, Size, w16.data(), nullptr, kCapacity, nullptr);
  DecodeLosslessJPEGBuffer(Data, Size, nullptr, w8.data(), kCapacity, [](Integer) {});
  return 0;
}
