// A 128-bit identifier, as media types and subtypes are named.
#pragma once
#include <cstdint>
#include "SysTypes.h"

struct TZVGuid {
  uint32_t D1 = 0;
  uint16_t D2 = 0, D3 = 0;
  Byte D4[8] = {};
  bool operator==(const TZVGuid&) const = default;
};

// The identifiers made from a four-character code ("YUY2", "vids") on the common base.
constexpr TZVGuid ZVFourCCGuid(const char (&S)[5]) {
  return TZVGuid{
      uint32_t(Byte(S[0])) | uint32_t(Byte(S[1])) << 8 | uint32_t(Byte(S[2])) << 16 | uint32_t(Byte(S[3])) << 24,
      0x0000,
      0x0010,
      {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}
