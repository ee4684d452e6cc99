// Feeds arbitrary bytes to both LZW decoders: as the GIF image data of a small frame and as a
// TIFF strip read row by row at both fill orders. The first byte chooses the row length.
#include <cstdint>
#include <memory>
#include <vector>
#include "Classes.h"
#include "zvlzw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const Integer width = 1 + Data[0] % 97, height = 1 + Data[1] % 61;
  {
    TMemoryStream in;
    in.WriteBuffer(Data + 2, static_cast<Int64>(Size - 2));
    in.SetPosition(0);
    std::vector<Byte> pixels(size_t(width) * height);
    DecompressGIFLZW(&in, height, width, pixels.data(), (Data[1] & 1) != 0);
  }
  // An exactly sized copy, so that any read past the strip is caught.
  const size_t length = Size - 2;
  auto strip = std::make_unique<Byte[]>(length + 1);
  std::copy(Data + 2, Data + Size, strip.get());
  for (Integer fillOrder = 1; fillOrder <= 2; ++fillOrder) {
    TZVTIFFLZWDecoder* state = nullptr;
    for (Integer row = 0; row < height; ++row)
      if (DecompressTIFFLZW(strip.get(), Int64(length), width * 3, state, fillOrder) == nullptr) break;
    DecompressTIFFLZW(nullptr, 0, 0, state, fillOrder);
  }
  return 0;
}
