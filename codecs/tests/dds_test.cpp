// DirectDraw surfaces through the platform imaging component: hand-built blocks, damaged files,
// and ImageMagick as the independent peer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include "codec_io_support.h"
#include "pil_support.h"
#include "zvdds.h"
#include "zvformatdetect.h"
#include "zvpng.h"
#include "zvwic.h"

namespace zvt_dds_test {

namespace {

// Builds small DDS files in memory, decodes them and compares pixels, then trades files with other
// programs. A TDdsHeader, whose defaults describe a 4 x 4 DXT1 picture of one 8-byte block, goes
// to DdsFile, which lays out the header and appends the pixel data. ReadDds decodes those bytes
// and hands back the bitmap together with an abort flag, which is how the damaged files are seen
// to fail. The peer checks go through files at TempPath, where later steps read what earlier ones
// wrote. Expected TRGB values are listed blue, green, red, so pure red is {0, 0, 255}.
struct TDdsHeader {
  uint32_t Width = 4, Height = 4;
  uint32_t PfFlags = 0x4;
  const char* FourCC = "DXT1";
  uint32_t BitCount = 0, R = 0, G = 0, B = 0, A = 0;
  int Dxgi = -1;  // a DX10 header with this format
};

// Returns the 4-byte magic and the 124-byte header, 128 bytes in all, then 20 more bytes when Dxgi
// is set, then Data as given. Data is not checked against the size in the header, which lets the
// damaged-file cases pass too little of it.
std::vector<Byte> DdsFile(const TDdsHeader& S, const std::vector<Byte>& Data) {
  std::vector<Byte> f(128, 0);
  std::memcpy(f.data(), "DDS ", 4);
  codecio::PutLE(f, 4, 124, 4);
  codecio::PutLE(f, 8, 0x1007, 4);  // caps, height, width and pixel format given, as peers require
  codecio::PutLE(f, 12, S.Height, 4);
  codecio::PutLE(f, 16, S.Width, 4);
  codecio::PutLE(f, 76, 32, 4);
  codecio::PutLE(f, 80, S.PfFlags, 4);
  // Dxgi takes precedence over FourCC. The four-cc is written only when PfFlags has 0x4, so the
  // mask and luminance layouts leave these bytes zero.
  if (S.PfFlags & 0x4) std::memcpy(f.data() + 84, S.Dxgi >= 0 ? "DX10" : S.FourCC, 4);
  codecio::PutLE(f, 88, S.BitCount, 4);
  codecio::PutLE(f, 92, S.R, 4);
  codecio::PutLE(f, 96, S.G, 4);
  codecio::PutLE(f, 100, S.B, 4);
  codecio::PutLE(f, 104, S.A, 4);
  codecio::PutLE(f, 108, 0x1000, 4);  // a texture
  if (S.Dxgi >= 0) {
    // The five fields of the DX10 extension, in file order: format, dimension (3 is a
    // two-dimensional texture), misc flags, array size 1, and the second misc flags.
    codecio::AppendLE(f, uint32_t(S.Dxgi), 4);
    codecio::AppendLE(f, 3, 4);
    codecio::AppendLE(f, 0, 4);
    codecio::AppendLE(f, 1, 4);
    codecio::AppendLE(f, 0, 4);
  }
  f.insert(f.end(), Data.begin(), Data.end());
  return f;
}

// The bitmap is held by pointer, so a result can be returned and assigned over an earlier one, as
// the tests do when they reuse r.
struct TDdsRead {
  std::unique_ptr<TZVBitmap> Bitmap = std::make_unique<TZVBitmap>();
  bool Aborted = false;
};

// Decodes File through RunOn, which supplies the stream and the progress record. Only the abort
// flag is carried over from the run, so a caller learns that a read failed but not why.
TDdsRead ReadDds(const std::vector<Byte>& File) {
  TDdsRead r;
  TIOParams p;
  const codecio::TRun run = codecio::RunOn(File, [&](TStream* S, TZVProgressRecord& Pr) {
    ReadWICStream(S, zvfDDS, r.Bitmap.get(), false, Pr, &p);
  });
  r.Aborted = run.Aborted;
  return r;
}

std::string TempPath(const std::string& Name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir ? dir : "/tmp/") + "dds_" + Name;
}

// Decodes a PNG written by the peer. The progress record points at the local abort flag, so the
// flag has to live until the read returns.
std::unique_ptr<TZVBitmap> ReadPng(const std::string& Path) {
  auto b = std::make_unique<TZVBitmap>();
  TFileStream f(Path, fmOpenRead);
  TIOParams p;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  ReadPNGStream(&f, b.get(), &p, false, pr);
  return b;
}

// Largest difference of one colour channel over all pixels; alpha is not compared. Pictures of
// different size give 999, above the 255 two bytes can differ by, so no tolerance used here lets
// them pass.
Integer MaxDiff(const TZVBitmap& A, const TZVBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height()) return 999;
  Integer worst = 0;
  for (Integer y = 0; y < A.Height(); ++y)
    for (Integer x = 0; x < A.Width(); ++x) {
      const TRGB a = A.GetPixelAsRGB(x, y), b = B.GetPixelAsRGB(x, y);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  return worst;
}

}  // namespace

TEST(DdsRead, BlockFormatsAndLayouts) {
  // BC1: colour 0 pure red, colour 1 pure blue, rows of indices 0, 1, 2, 3.
  const std::vector<Byte> bc1 = {0x00, 0xF8, 0x1F, 0x00, 0x00, 0x55, 0xAA, 0xFF};
  // Colour 0 is 0xF800 and colour 1 is 0x001F, both little-endian. As colour 0 is the larger, the
  // block has four colours: index 2 is two thirds red and one third blue, red 170 and blue 85, and
  // index 3 the reverse. Each index byte covers one row, two bits a pixel, so 0xAA is a row of
  // index 2.
  TDdsRead r = ReadDds(DdsFile({}, bc1));
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(0, 1), (TRGB{255, 0, 0}));
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(0, 2), (TRGB{85, 0, 170}));
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(0, 3), (TRGB{170, 0, 85}));
  // BC1 with colour 0 below colour 1: index 3 is transparent black.
  const std::vector<Byte> bc1a = {0x1F, 0x00, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF};
  // The same two colours swapped, 0x001F before 0xF800, select the three-colour mode, and index
  // bytes of 0xFF give every pixel index 3.
  r = ReadDds(DdsFile({}, bc1a));
  EXPECT_EQ(r.Bitmap->GetAlpha(2, 2), 0);
  // BC3: alpha endpoints 255 and 0, every index 1 (alpha 0), colour block white.
  std::vector<Byte> bc3 = {255, 0, 0x49, 0x92, 0x24, 0x49, 0x92, 0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0};
  // Indices of 3 bits are packed from the lowest bit up, so sixteen times index 1 sets bits 0, 3,
  // 6, 9 and so on, which gives the repeating bytes 0x49, 0x92, 0x24. Index 1 is the second
  // endpoint, alpha 0.
  r = ReadDds(DdsFile({.FourCC = "DXT5"}, bc3));
  EXPECT_EQ(r.Bitmap->GetAlpha(3, 3), 0);
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(3, 3), (TRGB{255, 255, 255}));
  // BC4 (grey, eight-value mode) and BC5 (red and green).
  const std::vector<Byte> bc4 = {200, 60, 0, 0, 0, 0, 0, 0};
  // All indices are 0, so each pixel takes the first endpoint, 200, and the 60 only selects the
  // eight-value mode.
  r = ReadDds(DdsFile({.FourCC = "ATI1"}, bc4));
  EXPECT_EQ(r.Bitmap->PixelFormat(), zv24RGB);
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(1, 1), (TRGB{200, 200, 200}));
  std::vector<Byte> bc5 = {200, 60, 0, 0, 0, 0, 0, 0, 30, 90, 0, 0, 0, 0, 0, 0};
  // The first 8 bytes hold red and the next 8 green. Index 0 gives the first endpoint of each, 200
  // and 30, although 30 below 90 puts green in the six-value mode; blue has no data and is
  // expected as 0.
  r = ReadDds(DdsFile({.FourCC = "ATI2"}, bc5));
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(1, 1), (TRGB{0, 30, 200}));
  // Uncompressed 16-bit 565 by masks, 3 x 1 (no block padding).
  std::vector<Byte> rgb565 = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00};
  // Three 16-bit pixels make a row of 6 bytes, with no padding to a multiple of four.
  r = ReadDds(DdsFile({.Width = 3, .Height = 1, .PfFlags = 0x40, .BitCount = 16, .R = 0xF800, .G = 0x07E0, .B = 0x1F},
                      rgb565));
  ASSERT_FALSE(r.Aborted);
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(0, 0), (TRGB{0, 0, 255}));
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(1, 0), (TRGB{0, 255, 0}));
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(2, 0), (TRGB{255, 0, 0}));
  // DX10 header, R8G8B8A8.
  r = ReadDds(DdsFile({.Width = 1, .Height = 1, .Dxgi = 28}, {10, 20, 30, 40}));
  // The file stores red first, so bytes 10, 20, 30 come back as blue 30, green 20, red 10.
  EXPECT_EQ(r.Bitmap->GetPixelAsRGB(0, 0), (TRGB{30, 20, 10}));
  EXPECT_EQ(r.Bitmap->GetAlpha(0, 0), 40);
  // Odd sizes use whole blocks at the edges.
  r = ReadDds(DdsFile({.Width = 5, .Height = 1}, std::vector<Byte>(16, 0)));
  EXPECT_FALSE(r.Aborted);
  EXPECT_EQ(r.Bitmap->Width(), 5);
}

// Luminance surfaces (DDPF_LUMINANCE): 8-bit grey, grey with alpha and 16-bit grey, with their
// masks as writers give them or left out.
TEST(DdsRead, LuminanceLayouts) {
  const std::vector<Byte> grey = {0, 50, 100, 150, 200, 250, 30, 60};
  std::vector<Byte> withAlpha, wide;
  for (size_t i = 0; i < grey.size(); ++i) {
    // Luminance is the low byte and alpha the high byte. Alpha is the complement of the grey, so
    // mixing up the two bytes would show in the comparison.
    withAlpha.insert(withAlpha.end(), {grey[i], Byte(255 - grey[i])});
    wide.insert(wide.end(), {grey[i], grey[i]});  // grey x 257, little-endian
  }
  struct TCase {
    const char* Name;
    TDdsHeader Header;
    // A reference, so the vectors above must outlive the table and stay unchanged while it is
    // used.
    const std::vector<Byte>& Data;
    bool Alpha;
  };
  const TCase cases[] = {
      {"L8", {.PfFlags = 0x20000, .BitCount = 8, .R = 0xFF}, grey, false},
      {"L8 without mask", {.PfFlags = 0x20000, .BitCount = 8}, grey, false},
      {"A8L8", {.PfFlags = 0x20001, .BitCount = 16, .R = 0xFF, .A = 0xFF00}, withAlpha, true},
      {"A8L8 without masks", {.PfFlags = 0x20001, .BitCount = 16}, withAlpha, true},
      {"L16", {.PfFlags = 0x20000, .BitCount = 16, .R = 0xFFFF}, wide, false},
      // An 8-bit surface with the masks of the top byte of a 32-bit word.
      {"L8 with 32-bit masks",
       {.PfFlags = 0x20000, .BitCount = 8, .R = 0xFF000000, .G = 0xFF000000, .B = 0xFF000000},
       grey,
       false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDdsHeader header = c.Header;
    // Every case gets the same size, 4 x 2, to match the eight grey values.
    header.Width = 4, header.Height = 2;
    const std::vector<Byte> file = DdsFile(header, c.Data);
    TDdsRead r = ReadDds(file);
    ASSERT_FALSE(r.Aborted);
    ASSERT_EQ(r.Bitmap->Width(), 4);
    for (Integer i = 0; i < 8; ++i) {
      const Integer x = i % 4, y = i / 4;
      // For L16 a grey of 150 is stored as 150 x 257 = 0x9696 and has to come back as 150.
      EXPECT_EQ(r.Bitmap->GetPixelAsRGB(x, y), (TRGB{grey[size_t(i)], grey[size_t(i)], grey[size_t(i)]})) << i;
      // Layouts without alpha must read as opaque, 255.
      EXPECT_EQ(r.Bitmap->GetAlpha(x, y), c.Alpha ? 255 - grey[size_t(i)] : 255) << i;
    }
    // Pillow reads luminance surfaces (8 bits, or 8 bits with alpha) as the plain layout they are,
    // ImageMagick those of 8 bits.
    if (std::string(c.Name).rfind("L16", 0) == 0) continue;
    const std::string path = TempPath("luminance.dds"), out = TempPath("luminance.raw");
    codecio::Dump(file, path);
    if (pilcheck::HasPil()) {
      // Converting to L drops the alpha of the A8L8 cases, so the raw output is the eight grey
      // bytes in each layout.
      ASSERT_TRUE(pilcheck::RunPil("open(sys.argv[2], 'wb').write(Image.open(sys.argv[1]).convert('L').tobytes())",
                                   {path, out}));
      EXPECT_EQ(pilcheck::Slurp(out), grey) << "Pillow";
    }
    // The bit count leaves out the 16-bit A8L8 cases. The shell test exits with 0 only where the
    // program is present, so this comparison is skipped elsewhere.
    if (c.Header.BitCount == 8 && std::system("test -x /usr/bin/convert") == 0) {
      ASSERT_EQ(std::system(("/usr/bin/convert " + path + " -alpha off -depth 8 gray:" + out).c_str()), 0);
      EXPECT_EQ(pilcheck::Slurp(out), grey) << "ImageMagick";
    }
  }
}

TEST(DdsRead, DamagedFilesAbort) {
  const std::vector<Byte> bc1(8, 0);
  std::vector<Byte> wrongSize = DdsFile({}, bc1);
  // Byte 4 is the low byte of the header size, which must be 124; the rest of this file is the
  // valid default one.
  wrongSize[4] = 100;
  const std::vector<std::vector<Byte>> bad = {
      DdsFile({}, {1, 2, 3}),                                    // block cut
      DdsFile({.Width = 8}, bc1),                                // second block missing
      DdsFile({.Width = 0}, bc1),                                // no width
      DdsFile({.Width = 0x40000000, .Height = 0x40000000}, bc1),  // beyond the limits
      DdsFile({.FourCC = "ABCD"}, bc1),                          // unknown four-cc
      DdsFile({.Dxgi = 95}, bc1),                                // BC6H is not decoded here
      DdsFile({.PfFlags = 0x40, .BitCount = 12}, bc1),           // odd bit count
      wrongSize,
      std::vector<Byte>{'D', 'D', 'S', ' ', 124, 0},
  };
  // The index in the message tells which entry of the list was read without an abort.
  for (size_t i = 0; i < bad.size(); ++i) EXPECT_TRUE(ReadDds(bad[i]).Aborted) << i;
}

TEST(DdsWrite, RoundTripAndDetection) {
  auto image = codecio::Colour(7, 5);
  TIOParams p;
  const codecio::TRun run =
      codecio::RunOn({}, [&](TStream* S, TZVProgressRecord& Pr) { WriteWICStream(S, zvfDDS, *image, Pr, &p); });
  ASSERT_FALSE(run.Aborted);
  // The writer is expected to store uncompressed 32-bit pixels after a plain 128-byte header: 128
  // + 140 = 268 bytes, with no DX10 extension and no row padding.
  EXPECT_EQ(run.File.size(), 128u + 7 * 5 * 4);
  TMemoryStream s;
  s.WriteBuffer(run.File.data(), Int64(run.File.size()));
  // Writing leaves the position at the end, so the stream is rewound for the detection to see the
  // magic.
  s.SetPosition(0);
  EXPECT_EQ(DetectStreamFormat(&s), zvfDDS);
  TDdsRead r = ReadDds(run.File);
  ASSERT_FALSE(r.Aborted);
  EXPECT_TRUE(codecio::SameRGB(*r.Bitmap, *image));
}

TEST(DdsPeers, ImageMagickBothWays) {
  if (std::system("test -x /usr/bin/convert") != 0) GTEST_SKIP() << "ImageMagick (imagemagick) is not installed";
  // Both sides are multiples of 4, so the compressed files below have no partial blocks. The
  // gradients stay within a byte: x * 8 reaches 248, y * 16 reaches 240, and 255 - x * 4 falls to
  // 131.
  auto image = std::make_unique<TZVBitmap>(32, 16, zv24RGB);
  for (Integer y = 0; y < 16; ++y)
    for (Integer x = 0; x < 32; ++x)
      static_cast<TRGB*>(image->Scanline(y))[x] = TRGB{Byte(x * 8), Byte(y * 16), Byte(255 - x * 4)};
  // Ours opens in the peer with equal pixels.
  {
    // The stream lives in its own scope so that the file is closed before the peer opens it.
    TFileStream f(TempPath("ours.dds"), fmCreate);
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    TIOParams p;
    WriteWICStream(&f, zvfDDS, *image, pr, &p);
    ASSERT_FALSE(abort);
  }
  ASSERT_EQ(std::system(("/usr/bin/convert " + TempPath("ours.dds") + " " + TempPath("ours.png")).c_str()), 0);
  EXPECT_EQ(MaxDiff(*ReadPng(TempPath("ours.png")), *image), 0);
  // The peer's DXT1, DXT5 and uncompressed files read here like the peer's own decode.
  for (const char* kind : {"dxt1", "dxt5", "none"}) {
    SCOPED_TRACE(kind);
    const std::string dds = TempPath(std::string(kind) + ".dds"), png = TempPath(std::string(kind) + ".png");
    // The source is the PNG the peer made above, so this loop depends on that conversion. With
    // mipmaps set to 0 the file holds just the full-size picture.
    ASSERT_EQ(std::system(("/usr/bin/convert " + TempPath("ours.png") + " -define dds:compression=" + kind +
                           " -define dds:mipmaps=0 " + dds)
                              .c_str()),
              0);
    ASSERT_EQ(std::system(("/usr/bin/convert " + dds + " " + png).c_str()), 0);
    std::ifstream in(dds, std::ios::binary);
    const std::vector<Byte> bytes((std::istreambuf_iterator<char>(in)), {});
    TDdsRead r = ReadDds(bytes);
    ASSERT_FALSE(r.Aborted);
    // Uncompressed pixels must match exactly. For DXT files both decoders start from the same
    // blocks but may round the blended colours differently, so up to 4 levels a channel are
    // allowed.
    EXPECT_LE(MaxDiff(*r.Bitmap, *ReadPng(png)), std::string(kind) == "none" ? 0 : 4);
  }
}

}  // namespace zvt_dds_test
