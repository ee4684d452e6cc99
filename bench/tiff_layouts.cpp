// Writes a set of pictures in every TIFF layout our writer makes (compressions, strip counts,
// Deflate levels, pixel formats, alpha) and prints each file's size and hash, one a line: run it
// before and after a change to the strip encoders and compare the two lists, to see that the
// files stay byte for byte the same.
//
//   tiff_layouts > hashes.txt
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "zvcodecsstartup.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvtiff.h"
#include "zvxBitmaps.h"

namespace {

// A photograph-like picture with flat fields (runs for PackBits) and noise.
std::unique_ptr<TZVBitmap> Picture(Integer W, Integer H, TZVPixelFormat Format, bool Alpha) {
  auto b = std::make_unique<TZVBitmap>(W, H, zv24RGB);
  uint32_t noise = 2463534242u;
  for (Integer y = 0; y < H; ++y) {
    Byte* row = static_cast<Byte*>(b->GetScanline(y));
    for (Integer x = 0; x < W * 3; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const bool flat = (x / 3 / 37 + y / 23) % 3 == 0;
      row[x] = flat ? Byte(40 * (x % 3) + y / 50) : Byte((x * 3 + y * 2) / 7 + noise % 9);
    }
  }
  if (Alpha) {
    TZVBitmap* a = b->GetAlphaChannel();
    for (Integer y = 0; y < H; ++y) {
      Byte* row = static_cast<Byte*>(a->GetScanline(y));
      for (Integer x = 0; x < W; ++x) row[x] = Byte(x + y);
    }
  }
  if (Format == zv24RGB) return b;
  auto out = std::make_unique<TZVBitmap>();
  out->Allocate(W, H, Format);
  out->CopyConvertFrom(b.get());
  return out;
}

uint64_t Hash(const Byte* P, Int64 N) {
  uint64_t h = 1469598103934665603ull;
  for (Int64 i = 0; i < N; ++i) h = (h ^ P[i]) * 1099511628211ull;
  return h;
}

}  // namespace

int main() {
  CodecsStaticInit();
  InstallLZWHooks();
  struct TPic {
    const char* Name;
    TZVPixelFormat Format;
    bool Alpha;
    Integer W, H;
  };
  const TPic pics[] = {
      {"rgb", zv24RGB, false, 301, 203},  {"rgb-big", zv24RGB, false, 800, 700}, {"rgba", zv24RGB, true, 301, 203},
      {"grey", zv8g, false, 301, 203},    {"grey16", zv16g, false, 301, 203},    {"palette", zv8p, false, 301, 203},
      {"bilevel", zv1g, false, 301, 203}, {"rgb48", zvRGB48, false, 301, 203},   {"cmyk", zvCMYK, false, 301, 203}};
  for (const TPic& pic : pics) {
    const auto bmp = Picture(pic.W, pic.H, pic.Format, pic.Alpha);
    for (Byte compression : {0, 1, 2, 3, 4, 5, 8, 9, 10})
      for (Integer strips : {0, 1, 3, pic.H, pic.H / 3})
        for (Integer zip : {0, 1, 2}) {
          if (zip != 1 && compression != 9 && compression != 10) continue;
          TIOParams p;
          p.TIFF_Compression = compression;
          p.TIFF_StripCount = strips;
          p.TIFF_ZIPCompression = zip;
          TMemoryStream m;
          TZVProgressRecord pr;
          std::string result;
          try {
            WriteTIFFStream(&m, false, bmp.get(), pr, &p);
            result =
                std::to_string(m.Size()) + " " + std::to_string(Hash(static_cast<const Byte*>(m.Memory()), m.Size()));
          } catch (const std::exception& e) {
            result = std::string("error: ") + e.what();
          }
          std::printf("%s c%d s%d z%d %s\n", pic.Name, compression, strips, zip, result.c_str());
        }
  }
  return 0;
}
