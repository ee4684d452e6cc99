// BMP files of our writer open in an independent reader (Python's PIL), and PIL's files open in
// ours. Skipped when PIL is not installed.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>
#include "Classes.h"
#include "pil_support.h"
#include "zvioparams.h"
#include "zvbmp.h"
#include "zvmask.h"
#include "zvxBitmaps.h"

namespace zvt_bmp_interop_test {

namespace {
using namespace pilcheck;

// The image as PIL sees it, as rows of red, green, blue bytes.
std::vector<Byte> PilRGB(const std::string& Path) {
  // RunPil gives back success or failure but no data, so the pixels travel through a second
  // temporary file: sys.argv[1] is the picture and sys.argv[2] the raw output. convert('RGB')
  // turns palette, grey and one-bit pictures into three bytes a pixel with no row padding, the
  // same layout OurRGB builds.
  const std::string raw = Temp("raw.rgb");
  EXPECT_TRUE(RunPil("open(sys.argv[2],'wb').write(Image.open(sys.argv[1]).convert('RGB').tobytes())", {Path, raw}));
  auto bytes = Slurp(raw);
  std::remove(raw.c_str());
  return bytes;
}

// Our image (any pixel format the reader makes) as rows of red, green, blue bytes.
std::vector<Byte> OurRGB(TZVBitmap& B) {
  std::vector<Byte> out;
  for (Integer y = 0; y < B.GetHeight(); ++y) {
    const Byte* r = static_cast<const Byte*>(B.GetScanline(y));
    for (Integer x = 0; x < B.GetWidth(); ++x) {
      TRGB c;
      switch (B.GetPixelFormat()) {
        case zv1g: {
          // The leftmost pixel is the top bit of its byte, so x = 10 reads byte 1 with mask 0x20.
          // A set bit is white.
          const Byte v = (r[x / 8] & (0x80 >> (x % 8))) ? 255 : 0;
          c = TRGB{v, v, v};
          break;
        }
        case zv8p: B.GetPaletteEntry(r[x], c); break;
        case zv8g: c = TRGB{r[x], r[x], r[x]}; break;
        default: c = reinterpret_cast<const TRGB*>(r)[x]; break;
      }
      // The channels go out by name, so the result is in PIL's order whatever order TRGB has in
      // memory.
      out.insert(out.end(), {c.r, c.g, c.b});
    }
  }
  return out;
}

void ReadOurs(const std::string& Path, TZVBitmap& B, bool Native) {
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  p.NativePixelFormat = Native;
  std::unique_ptr<TZVMask> alpha;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  // Alpha is ignored because the comparison is of colours alone. The reader reports a failure
  // through the abort flag, so without the check after this call a failed read would show up only
  // as differing pixels.
  ReadBMPStream(&f, &B, 0, true, alpha, false, false, pr, &p);
  EXPECT_FALSE(abort);
}
}  // namespace

TEST(BmpInterop, OurFilesOpenInPil) {
  if (!HasPil()) GTEST_SKIP() << "Python PIL is not installed (Debian python3-pil): independent check skipped";
  struct Case {
    const char* Name;
    TZVPixelFormat Format;
    Integer BitsPerSample, SamplesPerPixel;
    Byte Compression;
    bool Reduced = false;  // colours reduced by the writer: PIL must see what our reader sees
  };
  const Case cases[] = {
      {.Name = "rgb24", .Format = zv24RGB, .BitsPerSample = 8, .SamplesPerPixel = 3, .Compression = 0},
      {.Name = "pal8", .Format = zv8p, .BitsPerSample = 8, .SamplesPerPixel = 1, .Compression = 0},
      {.Name = "rle8", .Format = zv8p, .BitsPerSample = 8, .SamplesPerPixel = 1, .Compression = 1},
      {.Name = "grey8", .Format = zv8g, .BitsPerSample = 8, .SamplesPerPixel = 1, .Compression = 0},
      {.Name = "mono1", .Format = zv1g, .BitsPerSample = 1, .SamplesPerPixel = 1, .Compression = 0},
      {.Name = "rgb-pal8", .Format = zv24RGB, .BitsPerSample = 8, .SamplesPerPixel = 1, .Compression = 0, .Reduced = true},
      // Uncompressed: PIL drops the last pixel of an odd-length 4-bit literal run.
      {.Name = "rgb-pal4", .Format = zv24RGB, .BitsPerSample = 4, .SamplesPerPixel = 3, .Compression = 0, .Reduced = true},
      {.Name = "rgb-mono", .Format = zv24RGB, .BitsPerSample = 1, .SamplesPerPixel = 3, .Compression = 0, .Reduced = true},
  };
  for (const auto& c : cases) {
    // A width of 13 is a multiple of neither 4 nor 8: a 24-bit row is 39 bytes and needs one byte
    // of padding, and a one-bit row ends inside its second byte.
    TZVBitmap b(13, 7, c.Format);
    // Red equals the index, so no two entries are alike and a wrong index shows. Blue wraps at
    // 256: entry 100 gets 300 - 256 = 44.
    for (int i = 0; i < 256 && c.Format == zv8p; ++i) b.SetPaletteEntry(i, MakeRGB(Byte(i), Byte(255 - i), Byte(i * 3)));
    b.SetPaletteUsed(256);
    for (Integer y = 0; y < 7; ++y) {
      Byte* r = static_cast<Byte*>(b.GetScanline(y));
      // The fill goes by bytes, so one formula serves every format. In a 24-bit row x / 3 is the
      // pixel and x % 3 the channel: byte 4 of row 1 is 17 + 5 + 40 = 62.
      for (Int64 x = 0; x < b.GetRowLen(); ++x) r[x] = Byte((x / 3) * 17 + y * 5 + (x % 3) * 40);
    }
    TIOParams p;
    p.BitsPerSample = c.BitsPerSample;
    p.SamplesPerPixel = c.SamplesPerPixel;
    p.BMP_Compression = c.Compression;
    const std::string path = Temp(std::string(c.Name) + ".bmp");
    {
      // The stream lives only in this block, so it is gone before a reader opens the path.
      TFileStream f(path, fmCreate);
      TZVAbortFlag abort{false};
      TZVProgressRecord pr;
      pr.Aborting = &abort;
      WriteBMPStream(&f, b, &p, false, pr);
    }
    // After a reduction the source pixels are no longer what the file holds, so the two readers
    // are held to each other; otherwise PIL must give back the source exactly.
    if (c.Reduced) {
      TZVBitmap back;
      ReadOurs(path, back, false);
      EXPECT_EQ(PilRGB(path), OurRGB(back)) << c.Name;
    } else {
      EXPECT_EQ(PilRGB(path), OurRGB(b)) << c.Name;
    }
    std::remove(path.c_str());
  }
}

TEST(BmpInterop, PilFilesOpenInOurs) {
  if (!HasPil()) GTEST_SKIP() << "Python PIL is not installed (Debian python3-pil): independent check skipped";
  const std::string path = Temp("pil.bmp");
  for (const char* mode : {"1", "L", "P", "RGB", "RGBA"}) {
    // The 66 pixels all differ in colour, so mode P with 40 colours has to reduce them. A failed
    // script ends the test here, since later steps would read a file left by the previous mode or
    // none at all.
    ASSERT_TRUE(RunPil("im=Image.new('RGB',(11,6))\n"
                       "im.putdata([((x*23)%256,(y*41)%256,((x+y)*13)%256) for y in range(6) for x in range(11)])\n"
                       "m=sys.argv[2]\n"
                       "im=im.convert(m) if m!='P' else im.convert('P',palette=Image.ADAPTIVE,colors=40)\n"
                       "im.save(sys.argv[1])",
                       {path, mode}));
    // The pixel format may differ between the two settings; OurRGB brings both to the same bytes.
    for (bool native : {false, true}) {
      TZVBitmap b;
      ReadOurs(path, b, native);
      EXPECT_EQ(OurRGB(b), PilRGB(path)) << mode << " native " << native;
    }
  }
  std::remove(path.c_str());
}

}  // namespace zvt_bmp_interop_test
