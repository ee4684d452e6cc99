// Feeds arbitrary bytes to the DDS decoder: every input must give a frame or a clean error.
#include <cstdint>
#include <stdexcept>
#include <vector>
#include "zvdds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  try {
    TWICFrame f = DecodeDDS(std::vector<Byte>(Data, Data + Size));
    uint32_t w = 0, h = 0;
    f->GetSize(&w, &h);
  } catch (const std::exception&) {
  }
  return 0;
}
