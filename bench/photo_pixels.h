// The benchmarks' photograph-like picture, in plain types: made alike by the benchmarks (into a
// bitmap) and by peer_alone (into a buffer), which runs a peer in a process of its own.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace photopixels {

// Smooth fields of light and colour, sharp edges between regions and sensor noise, so that row
// filters and deflate work as hard as on a photograph (a ramp or a flat image compresses a
// hundredfold and measures little but the filters). Row(y) gives the 3-byte pixels of row y.
template <class TRow>
void FillPhoto(int Width, int Height, TRow Row) {
  // Per-channel light along each axis, summed per pixel: cheap, and smooth like a real scene.
  std::vector<int> across(static_cast<size_t>(Width) * 3), down(static_cast<size_t>(Height) * 3);
  for (int c = 0; c < 3; ++c) {
    for (int x = 0; x < Width; ++x)
      across[size_t(x) * 3 + c] =
          static_cast<int>(50 * std::sin(x * (0.0011 + 0.0004 * c) + c) + 20 * std::sin(x * 0.013));
    for (int y = 0; y < Height; ++y)
      down[size_t(y) * 3 + c] =
          static_cast<int>(45 * std::cos(y * (0.0017 + 0.0003 * c) + 2 * c) + 15 * std::sin(y * 0.021));
  }
  uint32_t noise = 2463534242u;
  for (int y = 0; y < Height; ++y) {
    uint8_t* row = Row(y);
    for (int x = 0; x < Width; ++x) {
      const int region = ((x / 700 + y / 450) % 3) * 25;  // edges between lighter and darker regions
      for (int c = 0; c < 3; ++c) {
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        const int v = 110 + across[size_t(x) * 3 + c] + down[size_t(y) * 3 + c] + region + int(noise % 13) - 6;
        row[x * 3 + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
}

}  // namespace photopixels
