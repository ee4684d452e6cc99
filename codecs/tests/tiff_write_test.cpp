// The TIFF writer: every layout and compression read back by our reader and by libtiff's tools,
// page insertion, offsets of a TIFF inside a larger stream, and metadata blocks.
#include <gtest/gtest.h>
#include <cstring>
#include <array>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "Classes.h"
#include "pil_support.h"
#include "rows_in_order.h"
#include "zvcodecframe.h"
#include "zvcolors.h"
#include "zvexif.h"
#include "zvioparams.h"
#include "zvmarkers.h"
#include "zvmask.h"
#include "zvtiff.h"
#include "zvtiffdir.h"
#include "zvxBitmaps.h"

namespace zvt_tiff_write_test {

namespace {

using Bytes = std::vector<Byte>;

std::unique_ptr<TZVBitmap> Sample(TZVPixelFormat Format, Integer W = 21, Integer H = 13, bool Alpha = false) {
  TZVBitmap rgb(W, H, zv24RGB);
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) {
      // Few colours, so palette pages are exact; grey formats see their levels.
      const Byte v = Byte((x / 3 + y / 4) % 4 * 80);
      const TRGB c = Format == zv24RGB || Format == zvRGB48 || Format == zvCMYK ? TRGB{v, Byte(255 - v), Byte(x * 12)}
                                                                                : TRGB{v, v, v};
      rgb.SetPixel24(x, y, c);
    }
  TZVProgressRecord pr;
  std::unique_ptr<TZVBitmap> b = Format == zv24RGB ? std::make_unique<TZVBitmap>() : ZVConvertedCopy(rgb, Format, pr, "test");
  if (Format == zv24RGB) b->Assign(&rgb);
  if (Alpha) {
    TZVBitmap* a = b->GetAlphaChannel();
    for (Integer y = 0; y < H; ++y)
      for (Integer x = 0; x < W; ++x) static_cast<Byte*>(a->GetScanline(y))[x] = Byte(x * 10 + y);
    a->Full = false;
  }
  return b;
}

struct TWritten {
  Bytes File;
  bool Aborted = false;
  Integer Pages = 0;
};

TWritten Write(const TZVBitmap* B, TIOParams& P, const Bytes& Before = {}, bool Append = false) {
  TMemoryStream s;
  if (!Before.empty()) s.Write(Before.data(), Int64(Before.size()));
  s.SetPosition(0);
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  TWritten w;
  w.Pages = WriteTIFFStream(&s, Append, B, pr, &P);
  w.Aborted = abort;
  const Byte* m = static_cast<const Byte*>(s.Memory());
  w.File.assign(m, m + s.Size());
  return w;
}

struct TRead {
  std::unique_ptr<TZVBitmap> B = std::make_unique<TZVBitmap>();
  TIOParams P;
  Integer Pages = 0;
  bool Aborted = false;
};

std::unique_ptr<TRead> Read(const Bytes& File, Integer Page = 0, Int64 At = 0) {
  auto r = std::make_unique<TRead>();
  TMemoryStream m;
  m.Write(File.data(), Int64(File.size()));
  m.SetPosition(At);
  r->P.TIFF_ImageIndex = Page;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  std::unique_ptr<TZVMask> mask;
  ReadTIFFStream(r->B.get(), &m, r->Pages, &r->P, pr, mask);
  if (mask) ZVMaskToAlphaPlane(*mask, *r->B);
  r->Aborted = abort;
  return r;
}

std::unique_ptr<TZVBitmap> As24(const TZVBitmap& B) {
  TZVProgressRecord pr;
  if (B.PixelFormat() != zv24RGB) return ZVConvertedCopy(B, zv24RGB, pr, "test");
  auto copy = std::make_unique<TZVBitmap>();
  copy->Assign(ZVReadOnlySource(B));
  return copy;
}

// Both images as 24-bit colour, the largest channel difference.
Integer Distance(const TZVBitmap& A, const TZVBitmap& B) {
  auto a = As24(A), b = As24(B);
  if (a->Width() != b->Width() || a->Height() != b->Height()) return 1000;
  Integer worst = 0;
  for (Integer y = 0; y < a->Height(); ++y)
    for (Integer i = 0; i < a->Width() * 3; ++i)
      worst = std::max(worst, std::abs(Integer(static_cast<const Byte*>(a->constScanLine(y))[i]) -
                                       Integer(static_cast<const Byte*>(b->constScanLine(y))[i])));
  return worst;
}

struct TLayout {
  const char* Name;
  TZVPixelFormat Format;
  Integer Bps, Spp;
  bool Alpha = false;
};
const TLayout kLayouts[] = {
    {"bilevel", zv1g, 1, 1},         {"grey 8", zv8g, 8, 1},          {"grey 16", zv16g, 16, 1},
    {"rgb", zv24RGB, 8, 3},          {"rgb alpha", zv24RGB, 8, 3, true}, {"palette from rgb", zv24RGB, 8, 1},
    {"4-bit palette", zv24RGB, 4, 1}, {"rgb 48", zvRGB48, 16, 3},      {"cmyk", zvCMYK, 8, 4},
    {"indexed", zv8p, 8, 1},         {"lab", zvCIELab, 8, 3},         {"rgba", zv32RGBA, 8, 3},
};
constexpr Byte kLossless[] = {0, 1, 2, 3, 4, 5, 8, 9};

TEST(TiffWriter, EveryLayoutAndLosslessCompressionReadsBack) {
  for (const TLayout& l : kLayouts)
    for (Byte c : kLossless) {
      auto src = Sample(l.Format, 21, 13, l.Alpha);
      TIOParams p;
      p.BitsPerSample = l.Bps, p.SamplesPerPixel = l.Spp, p.TIFF_Compression = c, p.TIFF_StripCount = 3;
      const TWritten w = Write(src.get(), p);
      ASSERT_FALSE(w.Aborted) << l.Name << " compression " << int(c);
      auto r = Read(w.File);
      ASSERT_FALSE(r->Aborted) << l.Name << " compression " << int(c);
      // Lab and CMYK go through colour conversions; everything else is exact.
      const Integer tolerance = l.Format == zvCIELab ? 3 : l.Bps == 4 ? 64 : 0;  // 16 colours of many
      EXPECT_LE(Distance(*src, *r->B), tolerance) << l.Name << " compression " << int(c);
      // Fax compressions fall back to none for colour.
      if (l.Alpha) {
        ASSERT_TRUE(r->B->HasAlphaChannel()) << int(c);
        EXPECT_EQ(std::memcmp(r->B->GetAlphaChannel()->constScanLine(5), src->GetAlphaChannel()->constScanLine(5), 21), 0)
            << int(c);
      }
    }
}

// A colour page whose rows are made as they are read writes the bytes of its copy in memory,
// with or without alpha, under every compression the writer says it reads row after row for;
// grey, palette, bilevel, CMYK and JPEG choices are not promised.
TEST(TiffWriter, RowsMadeAsTheyAreReadWriteAsTheirMemoryCopy) {
  struct Case {
    const char* Name;
    Integer Spp, Bps;
    Byte Photometric, Compression;
    bool InOrder;
  };
  const Case cases[] = {{"rgb", 3, 8, 2, 0, true},
                        {"rgb lzw", 3, 8, 2, 5, true},
                        {"rgb packbits", 3, 8, 2, 8, true},
                        {"rgb deflate", 3, 8, 2, 9, true},
                        {"cielab lzw", 3, 8, 7, 5, true},
                        {"sixteen bits asked", 3, 16, 2, 5, true},
                        {"fax asked for colour", 3, 8, 2, 4, true},
                        {"grey", 1, 8, 1, 0, false},
                        {"palette", 1, 8, 3, 5, false},
                        {"bilevel", 1, 1, 0, 4, false},
                        {"cmyk", 4, 8, 5, 0, false},
                        {"jpeg", 3, 8, 2, 7, false},
                        {"old jpeg", 3, 8, 2, 6, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto params = [&](TIOParams& P) {
      P.SamplesPerPixel = c.Spp, P.BitsPerSample = c.Bps, P.TIFF_PhotometInterpret = c.Photometric;
      P.TIFF_Compression = c.Compression, P.TIFF_StripCount = 2;
    };
    TIOParams asked;
    params(asked);
    EXPECT_EQ(TIFFWritesRowsInOrder(asked), c.InOrder);
    EXPECT_EQ(asked.SamplesPerPixel, c.Spp);
    if (!c.InOrder) continue;
    for (const bool transparent : {false, true}) {
      SCOPED_TRACE(transparent ? "alpha" : "opaque");
      rowsinorder::TRowsAndMemory image(11, 7, transparent);
      TIOParams p, q;
      params(p);
      params(q);
      const TWritten rows = Write(&image.Rows, p), memory = Write(&image.Memory, q);
      ASSERT_FALSE(rows.Aborted);
      EXPECT_EQ(rows.File, memory.File);
      EXPECT_EQ(p.SamplesPerPixel, q.SamplesPerPixel);
      EXPECT_EQ(p.TIFF_Compression, q.TIFF_Compression);
    }
  }
}

// The entries of the first directory of a little-endian file, as tag -> (count, first value).
std::vector<std::array<DWord, 3>> Entries(const Bytes& F, Int64 Base = 0) {
  auto r32 = [&](size_t at) { return DWord(F[at]) | DWord(F[at + 1]) << 8 | DWord(F[at + 2]) << 16 | DWord(F[at + 3]) << 24; };
  const size_t d = size_t(Base) + r32(size_t(Base) + 4);
  const size_t n = F[d] | F[d + 1] << 8;
  std::vector<std::array<DWord, 3>> out;
  for (size_t i = 0; i < n; ++i) {
    const size_t e = d + 2 + 12 * i;
    const DWord type = F[e + 2];
    out.push_back({DWord(F[e] | F[e + 1] << 8), r32(e + 4), type == 3 ? DWord(F[e + 8] | F[e + 9] << 8) : r32(e + 8)});
  }
  return out;
}

TEST(TiffWriter, DefaultColourPageHasTheUsualTagsInOrder) {
  auto src = Sample(zv24RGB);
  TIOParams p;
  const TWritten w = Write(src.get(), p);
  std::vector<DWord> tags;
  for (auto& e : Entries(w.File)) tags.push_back(e[0]);
  EXPECT_EQ(tags, (std::vector<DWord>{254, 256, 257, 258, 259, 262, 273, 277, 278, 279, 282, 283, 296}));
  // Bilevel Group 4: flipped bits, white-is-zero and the fax tags.
  auto bw = Sample(zv1g);
  TIOParams g4;
  g4.BitsPerSample = 1, g4.SamplesPerPixel = 1, g4.TIFF_Compression = 4;
  std::map<DWord, DWord> v;
  for (auto& e : Entries(Write(bw.get(), g4).File)) v[e[0]] = e[2];
  EXPECT_EQ(v[259], 4u);
  EXPECT_EQ(v[262], 0u);
  for (DWord t : {266u, 284u, 327u, 292u, 293u}) EXPECT_TRUE(v.contains(t)) << t;
  // Fax compression of a colour page is written uncompressed; a grey image needs no colour map.
  TIOParams fax;
  fax.TIFF_Compression = 3;
  v.clear();
  for (auto& e : Entries(Write(src.get(), fax).File)) v[e[0]] = e[2];
  EXPECT_EQ(v[259], 1u);
  TIOParams grey;
  grey.SamplesPerPixel = 1;
  v.clear();
  for (auto& e : Entries(Write(Sample(zv8g).get(), grey).File)) v[e[0]] = e[2];
  EXPECT_EQ(v[262], 1u);
  EXPECT_FALSE(v.contains(320));
}

// A depth asked for a palette (left over from another format's choice) together with several
// samples, or with CMYK, does not make a page of packed colour samples: the rows keep the 8-bit
// samples their depth tag states, under every compression and with alpha.
TEST(TiffWriter, ColourPagesAskedWithFewBitsKeepEightBitSamples) {
  struct Case {
    Integer Bps, Spp;
    Byte Photometric;
    Integer Samples;  // colour samples written
  };
  const Case cases[] = {{1, 3, 2, 3}, {2, 3, 2, 3}, {4, 3, 2, 3}, {7, 3, 2, 3}, {4, 2, 2, 3}, {0, 3, 2, 3},
                        {1, 0, 5, 4}, {4, 3, 5, 4}, {12, 1, 5, 4}};
  for (const Case& k : cases)
    for (const Byte c : {0, 5, 8, 9})
      for (const bool alpha : {false, true}) {
        SCOPED_TRACE(testing::Message() << k.Bps << " bits, " << k.Spp << " samples, photometric " << int(k.Photometric)
                                        << ", compression " << int(c) << (alpha ? ", alpha" : ""));
        auto src = Sample(zv24RGB, 21, 13, alpha);
        TIOParams p;
        p.BitsPerSample = k.Bps, p.SamplesPerPixel = k.Spp, p.TIFF_PhotometInterpret = k.Photometric;
        p.TIFF_Compression = c, p.TIFF_StripCount = 2;
        const TWritten w = Write(src.get(), p);
        ASSERT_FALSE(w.Aborted);
        const DWord samples = DWord(k.Samples + (alpha ? 1 : 0));
        std::map<DWord, std::array<DWord, 2>> v;
        for (auto& e : Entries(w.File)) v[e[0]] = {e[1], e[2]};
        EXPECT_EQ(v[258][0], samples);
        EXPECT_EQ(v[277][1], samples);
        EXPECT_EQ(v[262][1], DWord(k.Photometric));
        auto r = Read(w.File);
        ASSERT_FALSE(r->Aborted);
        // A CMYK page holds the image's own CMYK conversion.
        TZVProgressRecord pr;
        const auto want = k.Photometric == 5 ? ZVConvertedCopy(*src, zvCMYK, pr, "test") : As24(*src);
        EXPECT_EQ(Distance(*want, *r->B), 0);
        if (alpha) {
          ASSERT_TRUE(r->B->HasAlphaChannel());
          for (Integer y = 0; y < 13; ++y)
            EXPECT_EQ(std::memcmp(r->B->GetAlphaChannel()->constScanLine(y), src->GetAlphaChannel()->constScanLine(y), 21), 0);
        }
      }
  // A palette or grey page needs at least one bit per index.
  for (const Integer bps : {0, -1}) {
    auto src = Sample(zv24RGB);
    TIOParams p;
    p.BitsPerSample = bps, p.SamplesPerPixel = 1, p.TIFF_PhotometInterpret = 3;
    EXPECT_THROW(Write(src.get(), p), EZVException) << bps;
  }
}

TEST(TiffWriter, OffsetsCountFromTheTiffsFirstByteInsideALargerStream) {
  auto src = Sample(zv24RGB);
  TIOParams p;
  p.TIFF_StripCount = 4;
  TMemoryStream s;
  const Bytes lead(100, 0xAB);
  s.Write(lead.data(), 100);
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  ASSERT_EQ(WriteTIFFStream(&s, false, src.get(), pr, &p), 1);
  const Byte* m = static_cast<const Byte*>(s.Memory());
  const Bytes all(m, m + s.Size()), tiff(all.begin() + 100, all.end());
  EXPECT_EQ(Distance(*src, *Read(tiff)->B), 0);     // the TIFF cut out alone
  EXPECT_EQ(Distance(*src, *Read(all, 0, 100)->B), 0);  // in place, offsets from its start
}

TEST(TiffWriter, InsertingPagesLinksThemInPlace) {
  auto a = Sample(zv8g, 5, 5), b = Sample(zv8g, 6, 6), c = Sample(zv8g, 7, 7);
  TIOParams p;
  p.SamplesPerPixel = 1;
  Bytes file = Write(a.get(), p).File;
  p.TIFF_ImageIndex = 7;  // past the end: appended
  TWritten two = Write(b.get(), p, file, true);
  EXPECT_EQ(two.Pages, 2);
  p.TIFF_ImageIndex = 1;
  TWritten three = Write(c.get(), p, two.File, true);
  EXPECT_EQ(three.Pages, 3);
  for (auto [page, width] : {std::pair{0, 5}, {1, 7}, {2, 6}}) {
    auto r = Read(three.File, page);
    EXPECT_EQ(r->Pages, 3);
    EXPECT_EQ(r->B->Width(), width) << page;
  }
  // A chain that points back to its first directory: the new page ends the chain.
  Bytes cyclic = file;
  const DWord d = DWord(cyclic[4]) | DWord(cyclic[5]) << 8;
  const size_t link = d + 2 + 12 * size_t(cyclic[d] | cyclic[d + 1] << 8);
  for (int k = 0; k < 4; ++k) cyclic[link + k] = Byte(d >> (8 * k));
  p.TIFF_ImageIndex = 5;
  TWritten fixed = Write(b.get(), p, cyclic, true);
  EXPECT_EQ(fixed.Pages, 2);
  EXPECT_EQ(Read(fixed.File, 1)->B->Width(), 6);
  EXPECT_EQ(Read(fixed.File, 0)->Pages, 2);
  // Big-endian files are not changed.
  Bytes big = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0};
  TWritten refused = Write(b.get(), p, big, true);
  EXPECT_EQ(refused.Pages, 0);
  EXPECT_TRUE(refused.Aborted);
  EXPECT_EQ(refused.File, big);
}

TEST(TiffWriter, MetadataBlocksAndStops) {
  auto src = Sample(zv24RGB, 8, 8);
  TIOParams p;
  p.IPTC_Info = std::make_unique<TZVIPTCInfoList>();
  p.IPTC_Info->AddItem(2, 120, 5, "hello");  // an odd block size
  p.XMP_Text = "<x:xmpmeta/>";
  p.TIFF_DocumentName = "doc";
  const TWritten w = Write(src.get(), p);
  std::map<DWord, std::array<DWord, 3>> e;
  for (auto& x : Entries(w.File)) e[x[0]] = x;
  ASSERT_TRUE(e.contains(33723));
  const size_t size = p.IPTC_Info->BuildBlock(false).size();
  EXPECT_EQ(e[33723][1], (size + 3) / 4);
  // The declared LONGs are all in the file, padding included.
  EXPECT_LE(e[33723][2] + e[33723][1] * 4, w.File.size());
  EXPECT_EQ(e[700][1], 12u);
  EXPECT_TRUE(e.contains(269));
  auto r = Read(w.File);
  EXPECT_EQ(r->P.XMP_Text, "<x:xmpmeta/>");
  EXPECT_EQ(r->P.TIFF_DocumentName, "doc");
  // A stop before writing: no directory, the header left as placeholder.
  TMemoryStream s;
  TZVAbortFlag abort{true};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  TIOParams q;
  WriteTIFFStream(&s, false, src.get(), pr, &q);
  EXPECT_EQ(static_cast<const Byte*>(s.Memory())[0], 0);
}

// Without a bitmap only the descriptive tags are written: the directory right after the header
// and every out-of-line value behind it, the sub-directories of EXIF data moved there with their
// own offsets.
TEST(TiffWriter, TagsOnlyPageKeepsItsDataBehindTheDirectory) {
  TIOParams p;
  p.TIFF_ImageDescription = "a tags-only page";
  p.DpiX = 300;
  p.DpiY = 200;
  const Integer bps = p.BitsPerSample, spp = p.SamplesPerPixel;
  const TWritten w = Write(nullptr, p);
  ASSERT_FALSE(w.Aborted);
  EXPECT_EQ(w.Pages, 1);
  std::vector<DWord> tags;
  for (auto& e : Entries(w.File)) tags.push_back(e[0]);
  EXPECT_EQ(tags, (std::vector<DWord>{270, 282, 283, 296}));
  const size_t end = 8 + 2 + 12 * tags.size() + 4;
  EXPECT_EQ(w.File[4], 8);  // the directory follows the header
  for (auto& e : Entries(w.File))
    if (e[0] != 296) {
      EXPECT_GE(e[2], end) << e[0];
      EXPECT_LT(e[2], w.File.size()) << e[0];
    }
  EXPECT_EQ(p.BitsPerSample, bps);
  EXPECT_EQ(p.SamplesPerPixel, spp);
  TMemoryStream m;
  m.Write(w.File.data(), Int64(w.File.size()));
  TZVTIFFIFDReader dir;
  dir.Stream = &m;
  Integer walked = 0;
  ASSERT_TRUE(dir.ReadIFD(0, walked, 8));
  EXPECT_EQ(dir.ReadString(270, true), "a tags-only page");
  EXPECT_EQ(dir.ReadRational(282, 0, 0), 300.0);
  EXPECT_EQ(dir.ReadRational(283, 0, 0), 200.0);
  EXPECT_EQ(dir.ReadInteger(256, 0, -1), -1);

  TIOParams e;
  e.EXIF_HasEXIFData = true;
  e.EXIF_Make = "Maker";
  e.SetExifExposureTime(0.125);  // marks the tag as present
  e.GPS_VersionID = "2.2.0.0";
  e.GPS_LatitudeRef = "N";
  e.GPS_LatitudeDegrees = 45;
  const TWritten x = Write(nullptr, e);
  ASSERT_FALSE(x.Aborted);
  TIOParams back;
  ASSERT_EQ(ParseExifBlock(x.File.data(), Integer(x.File.size()), &back, false), 1);
  EXPECT_EQ(back.EXIF_Make, "Maker");
  EXPECT_DOUBLE_EQ(back.EXIF_ExposureTime, 0.125);
  EXPECT_EQ(back.GPS_LatitudeRef, "N");
  EXPECT_DOUBLE_EQ(back.GPS_LatitudeDegrees, 45);
}

// The colours a CIELab page of the image reads back as: each pixel through the CIELab conversion
// and back.
std::unique_ptr<TZVBitmap> LabRoundTrip(const TZVBitmap& Src) {
  auto rgb = As24(Src);
  for (Integer y = 0; y < rgb->Height(); ++y)
    for (Integer x = 0; x < rgb->Width(); ++x) {
      TRGB c;
      TZVCIELab lab;
      rgb->GetPixel24(x, y, c);
      RGBToCIELab(lab, c);
      CIELabToRGB(c, lab);
      rgb->SetPixel24(x, y, c);
    }
  return rgb;
}

// tag -> (count, first value) of the first directory.
std::map<DWord, std::array<DWord, 2>> Tags(const Bytes& File) {
  std::map<DWord, std::array<DWord, 2>> v;
  for (auto& e : Entries(File)) v[e[0]] = {e[1], e[2]};
  return v;
}

// CIELab asked with 8 bits and 3 samples: tag 262 = 8 and the converter's L, a, b under every
// compression (fax falls back to none for colour), differenced with LZW, alpha after them.
TEST(TiffWriter, CIELabPagesHoldTheConvertersSamples) {
  for (const bool alpha : {false, true})
    for (const Byte c : {0, 1, 2, 3, 4, 5, 8, 9, 10}) {
      SCOPED_TRACE(testing::Message() << "compression " << int(c) << (alpha ? ", alpha" : ""));
      auto src = Sample(zv24RGB, 21, 13, alpha);
      TIOParams p;
      p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.TIFF_PhotometInterpret = 7;
      p.TIFF_Compression = c, p.TIFF_StripCount = c == 0 ? 1 : 2;
      const TWritten w = Write(src.get(), p);
      ASSERT_FALSE(w.Aborted);
      EXPECT_EQ(p.TIFF_PhotometInterpret, 7);
      auto v = Tags(w.File);
      EXPECT_EQ(v[262][1], 8u);
      EXPECT_EQ(v[277][1], alpha ? 4u : 3u);
      EXPECT_EQ(v[258][0], alpha ? 4u : 3u);
      EXPECT_EQ(v.contains(317), c == 5 && !alpha);
      if (c == 0) {
        // The first row as stored: L, a, b (and alpha) of each pixel.
        const Byte* row = w.File.data() + v[273][1];
        for (Integer x = 0; x < 21; ++x) {
          TRGB px;
          TZVCIELab lab;
          src->GetPixel24(x, 0, px);
          RGBToCIELab(lab, px);
          const Byte* s = row + x * (alpha ? 4 : 3);
          EXPECT_EQ(s[0], lab.L) << x;
          EXPECT_EQ(ShortInt(s[1]), lab.a) << x;
          EXPECT_EQ(ShortInt(s[2]), lab.b) << x;
        }
      }
      auto r = Read(w.File);
      ASSERT_FALSE(r->Aborted);
      EXPECT_EQ(r->P.TIFF_PhotometInterpret, 7);
      EXPECT_EQ(Distance(*LabRoundTrip(*src), *r->B), 0);
      if (alpha) {
        ASSERT_TRUE(r->B->HasAlphaChannel());
        for (Integer y = 0; y < 13; ++y)
          ASSERT_EQ(
              std::memcmp(r->B->GetAlphaChannel()->constScanLine(y), src->GetAlphaChannel()->constScanLine(y), 21), 0);
      }
    }
}

// Other images asked for as CIELab: a CIELab image keeps its own samples, grey, palette, bilevel
// and RGBA images become CIELab of their colours; a page inserted into a file is CIELab too, and
// our CIELab file with alpha saved again stays CIELab. The layout rules still turn 16-bit requests
// into 8-bit RGB.
TEST(TiffWriter, CIELabRequestsOfEveryImage) {
  for (const TZVPixelFormat f : {zvCIELab, zv8g, zv8p, zv1g, zv32RGBA, zv16g, zv32f}) {
    SCOPED_TRACE(PixelFormatBits(f));
    auto src = Sample(f, 21, 13);
    TIOParams p;
    p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.TIFF_PhotometInterpret = 7, p.TIFF_Compression = 5;
    const TWritten w = Write(src.get(), p);
    ASSERT_FALSE(w.Aborted);
    auto v = Tags(w.File);
    EXPECT_EQ(v[262][1], 8u);
    EXPECT_EQ(v[277][1], 3u);
    auto r = Read(w.File);
    ASSERT_FALSE(r->Aborted);
    if (f == zvCIELab) {
      // The samples as the image holds them: read back exactly as the image converts.
      EXPECT_EQ(Distance(*src, *r->B), 0);
      TIOParams none;
      none.BitsPerSample = 8, none.SamplesPerPixel = 3, none.TIFF_PhotometInterpret = 7;
      const TWritten u = Write(src.get(), none);
      EXPECT_EQ(std::memcmp(u.File.data() + Tags(u.File)[273][1], src->constScanLine(0), 21 * 3), 0);
    } else {
      EXPECT_EQ(Distance(*LabRoundTrip(*src), *r->B), 0);
    }
  }
  auto rgb = Sample(zv24RGB, 21, 13);
  TIOParams first;
  Bytes file = Write(rgb.get(), first).File;
  for (const Integer at : {0, 7}) {
    TIOParams p;
    p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.TIFF_PhotometInterpret = 7, p.TIFF_ImageIndex = at;
    file = Write(rgb.get(), p, file, true).File;
  }
  for (const Integer page : {0, 1, 2}) {
    auto r = Read(file, page);
    ASSERT_FALSE(r->Aborted) << page;
    EXPECT_EQ(r->P.TIFF_PhotometInterpret, page == 1 ? 2 : 7) << page;
    EXPECT_EQ(Distance(page == 1 ? *rgb : *LabRoundTrip(*rgb), *r->B), 0) << page;
  }
  // Our CIELab file with alpha, opened (4 samples) and saved as it came, stays CIELab with alpha.
  {
    auto transparent = Sample(zv24RGB, 21, 13, true);
    TIOParams p;
    p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.TIFF_PhotometInterpret = 7;
    auto opened = Read(Write(transparent.get(), p).File);
    EXPECT_EQ(opened->P.SamplesPerPixel, 4);
    const TWritten again = Write(opened->B.get(), opened->P);
    EXPECT_EQ(Tags(again.File)[262][1], 8u);
    EXPECT_EQ(Tags(again.File)[277][1], 4u);
    auto r = Read(again.File);
    EXPECT_EQ(Distance(*LabRoundTrip(*opened->B), *r->B), 0);
    ASSERT_TRUE(r->B->HasAlphaChannel());
    EXPECT_EQ(
        std::memcmp(r->B->GetAlphaChannel()->constScanLine(4), transparent->GetAlphaChannel()->constScanLine(4), 21),
        0);
  }
  // The layout rules turn a 16-bit request into 8-bit RGB.
  TIOParams wide;
  wide.BitsPerSample = 16, wide.SamplesPerPixel = 3, wide.TIFF_PhotometInterpret = 7;
  const TWritten w = Write(rgb.get(), wide);
  EXPECT_EQ(Tags(w.File)[262][1], 2u);
  EXPECT_EQ(wide.TIFF_PhotometInterpret, 2);
  EXPECT_EQ(Distance(*rgb, *Read(w.File)->B), 0);
}

// JPEG pages read back near the image and say the colour space their JPEG holds, whatever
// photometric was asked: RGB for a colour space the JPEG writer does not know and stores as RGB
// (a CMYK tag over RGB data before), YCbCr for every old-style colour page.
TEST(TiffWriter, JpegPagesReadBackNearTheImage) {
  // Smooth colours: chroma subsampling blurs only edges.
  auto src = std::make_unique<TZVBitmap>(32, 24, zv24RGB);
  for (Integer y = 0; y < 24; ++y)
    for (Integer x = 0; x < 32; ++x) src->SetPixel24(x, y, TRGB{Byte(x * 4), Byte(100 + y * 3), Byte(200 - x * 2)});
  struct Case {
    Byte Compression, Photometric, ColorSpace;
    DWord Tag;
  };
  for (const Case& k : {Case{6, 2, 2, 6}, Case{7, 2, 2, 6}, Case{7, 7, 2, 6}, Case{6, 7, 0, 6}, Case{6, 5, 9, 6},
                        Case{7, 5, 9, 2}, Case{7, 7, 9, 2}}) {
    SCOPED_TRACE(testing::Message() << "compression " << int(k.Compression) << ", photometric " << int(k.Photometric)
                                    << ", colour space " << int(k.ColorSpace));
    TIOParams p;
    p.SamplesPerPixel = 3, p.TIFF_PhotometInterpret = k.Photometric;
    p.TIFF_Compression = k.Compression, p.TIFF_JPEGColorSpace = k.ColorSpace, p.TIFF_JPEGQuality = 95;
    const TWritten w = Write(src.get(), p);
    ASSERT_FALSE(w.Aborted);
    auto v = Tags(w.File);
    EXPECT_EQ(v[262][1], k.Tag);
    EXPECT_EQ(v[277][1], 3u);
    auto r = Read(w.File);
    ASSERT_FALSE(r->Aborted);
    EXPECT_LE(Distance(*src, *r->B), 12);
  }
  // A 48-bit image's page says the 8-bit samples its JPEG stream holds (16 before).
  TZVProgressRecord pr;
  auto wide = ZVConvertedCopy(*src, zvRGB48, pr, "test");
  TIOParams p;
  p.TIFF_Compression = 7;
  const TWritten w = Write(wide.get(), p);
  const auto bits = Tags(w.File)[258];
  ASSERT_EQ(bits[0], 3u);
  for (DWord k = 0; k < 3; ++k) EXPECT_EQ(w.File[bits[1] + 2 * k] | w.File[bits[1] + 2 * k + 1] << 8, 8) << k;
  EXPECT_LE(Distance(*wide, *Read(w.File)->B), 12);
}

// What a JPEG stream holds as libjpeg takes it from its markers: the components, and the
// photometric of the colours they are (JFIF: YCbCr; Adobe transform 0: RGB or CMYK, 1: YCbCr);
// -1 for none that TIFF has.
Integer StreamPhotometric(const Bytes& File, DWord At, DWord Size, Integer& Components) {
  Components = 0;
  const DWord end = std::min(DWord(File.size()), At + Size);
  if (At + 2 > end || File[At] != 0xFF || File[At + 1] != 0xD8) return -1;
  bool jfif = false;
  Integer adobe = -1;
  for (DWord p = At + 2; p + 4 <= end && File[p] == 0xFF;) {
    const Byte marker = File[p + 1];
    const DWord length = DWord(File[p + 2] << 8 | File[p + 3]);
    const Byte* d = File.data() + p + 4;
    if (p + 2 + length > end) break;
    if (marker == 0xE0 && length >= 7 && std::memcmp(d, "JFIF", 5) == 0) jfif = true;
    if (marker == 0xEE && length >= 14 && std::memcmp(d, "Adobe", 5) == 0) adobe = d[11];
    if (marker >= 0xC0 && marker <= 0xC2 && length >= 8) Components = d[5];
    if (marker == 0xDA) break;
    p += 2 + length;
  }
  if (Components == 1) return 1;
  if (Components == 3) return adobe == 0 ? 2 : jfif || adobe == 1 ? 6 : -1;
  if (Components == 4) return adobe == 0 ? 5 : -1;
  return -1;
}

// The image as a page of that photometric shows it: grey by JPEG's luminance weights, CMYK
// through the library's conversion there and back.
std::unique_ptr<TZVBitmap> AsPageColours(const TZVBitmap& Src, DWord Photometric) {
  TZVProgressRecord pr;
  if (Photometric == 5) return As24(*ZVConvertedCopy(*As24(Src), zvCMYK, pr, "test"));
  auto rgb = As24(Src);
  if (Photometric == 1)
    for (Integer y = 0; y < rgb->Height(); ++y)
      for (Integer x = 0; x < rgb->Width(); ++x) {
        TRGB c;
        rgb->GetPixel24(x, y, c);
        const Byte v = Byte(std::lround(0.299 * c.r + 0.587 * c.g + 0.114 * c.b));
        rgb->SetPixel24(x, y, TRGB{v, v, v});
      }
  return rgb;
}

// Every image format saved with JPEG compression, new-style and old-style, under every JPEG colour
// space: the page states what its stream holds (photometric, samples per pixel, 8 bits each, no
// extra sample, subsampling only for YCbCr) and reads back near the image. Grey and bilevel images
// are grey pages whatever was asked (all colour spaces give the same file); old-style colour pages
// are YCbCr, the one colour form readers decode (they take an old-style RGB stream for YCbCr and no
// four components); YCCK and unknown colour spaces are RGB; a palette image stays an uncompressed
// palette page. libtiff's tools, Pillow and ImageMagick decode each page to the pixels we read
// (their uncompressed copies read here), except two pairs they read wrongly whatever the file:
// Pillow opens no one-sample old-style page, and ImageMagick takes an old-style page's decoded RGB
// for YCbCr. Before, a CMYK image said 4 samples over a 3- or 1-component stream, a 1-bit
// old-style page held 3 components in a grey page, a 48-bit image said 3 values under grey or
// CMYK, and CMYK streams held the complements of TIFF's ink values (black to every reader).
TEST(TiffWriter, JpegPagesStateTheirStreamAndPeersReadThem) {
  const bool libtiff = std::system("command -v tiffcp >/dev/null 2>&1 && command -v tiff2rgba >/dev/null 2>&1") == 0;
  const bool magick = std::system("test -x /usr/bin/convert") == 0;
  const bool pil = pilcheck::HasPil();
  if (!libtiff || !pil || !magick)
    std::printf("TiffWriter.JpegPagesStateTheirStreamAndPeersReadThem: libtiff's tools, Pillow or ImageMagick "
                "absent, their checks skipped\n");
  const std::string dir = pilcheck::Temp("jpegpages");
  ASSERT_EQ(std::system(("rm -rf '" + dir + "' && mkdir '" + dir + "'").c_str()), 0);
  struct TFile {
    std::string What, Path;
    Byte Compression;
    DWord Samples;
    std::unique_ptr<TRead> Ours;
  };
  std::vector<TFile> files;
  std::set<Bytes> written;
  for (const TZVPixelFormat format : {zv1g, zv8p, zv8g, zv16g, zv24RGB, zv32f, zvCMYK, zvRGB48, zvCIELab, zv32RGBA}) {
    // Smooth colours (chroma subsampling blurs only edges); grey levels for the grey formats, a
    // chequer for the bilevel one.
    const bool grey = format == zv1g || format == zv8g || format == zv16g || format == zv32f;
    TZVBitmap rgb(32, 24, zv24RGB);
    for (Integer y = 0; y < 24; ++y)
      for (Integer x = 0; x < 32; ++x) {
        const Byte v = format == zv1g ? Byte((x / 8 + y / 6) % 2 * 255) : Byte(30 + x * 4 + y * 2);
        rgb.SetPixel24(x, y, grey ? TRGB{v, v, v} : TRGB{Byte(200 - x * 2), Byte(100 + y * 3), Byte(40 + x * 4)});
      }
    TZVProgressRecord pr;
    const std::unique_ptr<TZVBitmap> src = ZVConvertedCopy(rgb, format, pr, "test");
    for (const Byte compression : {7, 6}) {
      Bytes greyPage;
      for (const Byte space : {1, 0, 2, 3, 4, 9}) {
        TFile f{std::string("format ") + std::to_string(int(format)) + ", compression " +
                    std::to_string(int(compression)) + ", colour space " + std::to_string(int(space)),
                dir + "/" + std::to_string(files.size()) + ".tif", compression, 0, nullptr};
        SCOPED_TRACE(f.What);
        TIOParams p;
        p.TIFF_Compression = compression, p.TIFF_JPEGColorSpace = space, p.TIFF_JPEGQuality = 95;
        if (format == zv1g) p.BitsPerSample = 1, p.SamplesPerPixel = 1;  // as a 1-bit file leaves them
        const TWritten w = Write(src.get(), p);
        ASSERT_FALSE(w.Aborted);
        auto v = Tags(w.File);
        f.Samples = v[277][1];
        if (format == zv8p) {
          EXPECT_EQ(v[259][1], 1u);
          EXPECT_EQ(v[262][1], 3u);
        } else {
          const DWord expected = grey || space == 1 ? 1 : compression == 6 ? 6 : space == 2 ? 6 : space == 3 ? 5 : 2;
          EXPECT_EQ(v[259][1], compression);
          EXPECT_EQ(v[262][1], expected);
          const bool old = compression == 6;
          Integer components = 0;
          EXPECT_EQ(StreamPhotometric(w.File, v[old ? 513 : 273][1], v[old ? 514 : 279][1], components), Integer(expected));
          EXPECT_EQ(DWord(components), f.Samples);
          EXPECT_EQ(v[258][0], f.Samples);
          for (DWord k = 0; k < f.Samples; ++k)
            EXPECT_EQ(f.Samples == 1 ? v[258][1] : DWord(w.File[v[258][1] + 2 * k] | w.File[v[258][1] + 2 * k + 1] << 8), 8u);
          EXPECT_FALSE(v.contains(338));
          EXPECT_FALSE(v.contains(339));
          EXPECT_EQ(v.contains(530), expected == 6);
          if (grey && space == 1) greyPage = w.File;
          if (grey) {
            EXPECT_TRUE(w.File == greyPage);
          }
        }
        f.Ours = Read(w.File);
        ASSERT_FALSE(f.Ours->Aborted);
        EXPECT_LE(Distance(*AsPageColours(*src, v[262][1]), *f.Ours->B), 8);
        if (!written.insert(w.File).second) continue;  // the peers see each distinct file once
        std::ofstream(f.Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(w.File.data()), std::streamsize(w.File.size()));
        files.push_back(std::move(f));
      }
    }
  }
  // Each peer decodes every page it reads into an uncompressed copy: libtiff's tiffcp (tiff2rgba
  // for old-style pages, whose subsampled YCbCr tiffcp does not copy), one Pillow run and one
  // ImageMagick run for all the files.
  const auto asked = [](const TFile& f, const std::string& Peer) {
    if (f.Compression != 6) return true;
    return Peer == "pil" ? f.Samples != 1 : Peer == "magick" ? f.Samples == 1 : true;
  };
  const std::string script = dir + "/peers.sh";
  std::vector<std::string> pilArgs;
  {
    std::ofstream sh(script);
    std::string magickFiles;
    for (size_t i = 0; i < files.size(); ++i) {
      const TFile& f = files[i];
      if (libtiff)
        sh << (f.Compression == 6 ? "tiff2rgba '" : "tiffcp -c none '") << f.Path << "' '" << f.Path
           << ".libtiff.tif' 2>/dev/null\n";
      if (magick && asked(f, "magick")) magickFiles += " '" + f.Path + "'";
      if (pil && asked(f, "pil")) pilArgs.insert(pilArgs.end(), {f.Path, f.Path + ".pil.tif"});
    }
    // ImageMagick numbers its copies in the order of the files it was given.
    if (!magickFiles.empty())
      sh << "/usr/bin/convert" << magickFiles << " -compress none +adjoin '" << dir << "/magick-%d.tif' 2>/dev/null\n";
  }
  ASSERT_EQ(std::system(("sh '" + script + "'").c_str()), 0);
  if (!pilArgs.empty()) {
    EXPECT_TRUE(pilcheck::RunPil("for i in range(1, len(sys.argv), 2):\n"
                                 "  im = Image.open(sys.argv[i])\n"
                                 "  im.load()\n"
                                 "  im.save(sys.argv[i + 1], compression=None)",
                                 pilArgs));
  }
  Integer magickIndex = 0;
  for (const TFile& f : files) {
    SCOPED_TRACE(f.What);
    std::vector<std::pair<std::string, std::string>> copies;
    if (libtiff) copies.emplace_back("libtiff", f.Path + ".libtiff.tif");
    if (pil && asked(f, "pil")) copies.emplace_back("Pillow", f.Path + ".pil.tif");
    if (magick && asked(f, "magick")) copies.emplace_back("ImageMagick", dir + "/magick-" + std::to_string(magickIndex++) + ".tif");
    for (const auto& [peer, path] : copies) {
      auto theirs = Read(pilcheck::Slurp(path));
      EXPECT_FALSE(theirs->Aborted) << peer;
      EXPECT_LE(Distance(*theirs->B, *f.Ours->B), 4) << peer;
    }
  }
  std::system(("rm -rf '" + dir + "'").c_str());
}

// libtiff and Pillow see our CIELab pages as CIELab of the same picture: tiffinfo names the
// photometric and the D65 white point, tiff2rgba's colours stay near the image (without the white
// point it takes D50, up to 97 levels off) and Pillow's LAB bands hold our L, a and b.
TEST(TiffWriter, PeersSeeOurCIELabPages) {
  const bool libtiff = std::system("command -v tiffinfo >/dev/null 2>&1 && command -v tiff2rgba >/dev/null 2>&1") == 0;
  const bool pil = pilcheck::HasPil();
  if (!libtiff && !pil) GTEST_SKIP() << "libtiff's tools and Pillow absent";
  if (!libtiff || !pil)
    std::printf("TiffWriter.PeersSeeOurCIELabPages: libtiff's tools or Pillow absent, their checks skipped\n");
  auto src = Sample(zv24RGB, 21, 13);
  std::vector<Byte> lab;
  for (Integer y = 0; y < 13; ++y)
    for (Integer x = 0; x < 21; ++x) {
      TRGB px;
      TZVCIELab c;
      src->GetPixel24(x, y, px);
      RGBToCIELab(c, px);
      lab.insert(lab.end(), {c.L, Byte(c.a), Byte(c.b)});
    }
  for (const Byte c : {0, 5, 9}) {
    SCOPED_TRACE(int(c));
    TIOParams p;
    p.BitsPerSample = 8, p.SamplesPerPixel = 3, p.TIFF_PhotometInterpret = 7, p.TIFF_Compression = c;
    const TWritten w = Write(src.get(), p);
    const std::string path = pilcheck::Temp("lab.tif"), rgba = pilcheck::Temp("lab-rgba.tif"),
                      text = pilcheck::Temp("lab.txt"), bands = pilcheck::Temp("lab.bands");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(w.File.data()), std::streamsize(w.File.size()));
    if (libtiff) {
      EXPECT_EQ(std::system(("tiffinfo '" + path + "' >'" + text + "' 2>&1").c_str()), 0);
      const Bytes said = pilcheck::Slurp(text);
      const std::string info(said.begin(), said.end());
      EXPECT_NE(info.find("CIE L*a*b*"), std::string::npos) << info;
      EXPECT_NE(info.find("White Point: 0.3127-0.329"), std::string::npos) << info;
      ASSERT_EQ(std::system(("tiff2rgba '" + path + "' '" + rgba + "' 2>&1").c_str()), 0);
      auto theirs = Read(pilcheck::Slurp(rgba));
      ASSERT_FALSE(theirs->Aborted);
      EXPECT_LE(Distance(*src, *theirs->B), 24);  // libtiff's own display conversion
    }
    if (pil) {
      EXPECT_TRUE(pilcheck::RunPil("im = Image.open(sys.argv[1]); assert im.mode == 'LAB', im.mode\n"
                                   "open(sys.argv[2], 'wb').write(im.tobytes())",
                                   {path, bands}));
      EXPECT_EQ(pilcheck::Slurp(bands), lab);
    }
    for (const std::string& f : {path, rgba, text, bands}) std::remove(f.c_str());
  }
}

// Transparency is never dropped: layouts with room for it write it as an unassociated extra
// sample with every lossless compression (Deflate and grey lost it before), read back here, by
// tiffinfo -D and by Pillow where installed; the others refuse by name.
TEST(TiffWriter, Conformance) {
  struct Case {
    const char* Name;
    TZVPixelFormat Format;
    Integer Bps, Spp;
    Byte Compression;
    const char* Refusal = nullptr;
    const char* PilMode = nullptr;  // what Pillow reads, when it reads this layout
  };
  const Case cases[] = {
      {"RGBA, ZIP", zv24RGB, 8, 3, 9, nullptr, "RGBA"},
      {"RGBA, Deflate", zv24RGB, 8, 3, 10, nullptr, "RGBA"},
      {"grey and alpha", zv8g, 8, 1, 0, nullptr, "LA"},
      {"grey and alpha, LZW", zv8g, 8, 1, 5, nullptr, "LA"},
      {"grey and alpha, Deflate", zv8g, 8, 1, 10},
      {"16-bit grey and alpha", zv16g, 16, 1, 8},
      {"48-bit RGB and alpha", zvRGB48, 16, 3, 9},
      {"palette and alpha", zv8p, 8, 1, 8},
      {"JPEG", zv24RGB, 8, 3, 7, "JPEG compression cannot hold the image's transparency"},
      {"bilevel", zv24RGB, 1, 1, 0, "bilevel cannot hold the image's transparency"},
      {"4-bit palette", zv24RGB, 4, 1, 0, "4-bit palette cannot hold the image's transparency"},
  };
  const bool tiffinfo = std::system("command -v tiffinfo >/dev/null 2>&1") == 0;
  const bool pil = pilcheck::HasPil();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto src = Sample(c.Format, 21, 13, true);
    TIOParams p;
    p.BitsPerSample = c.Bps, p.SamplesPerPixel = c.Spp, p.TIFF_Compression = c.Compression;
    std::string raised;
    bool optionsRefused = false, alphaCures = false;
    TWritten w;
    try {
      w = Write(src.get(), p);
    } catch (const EZVWriteOptionsError& e) {
      raised = e.what();
      optionsRefused = true;
      alphaCures = e.Details.AlphaCures;
    } catch (const std::exception& e) {
      raised = e.what();
    }
    if (c.Refusal) {
      EXPECT_NE(raised.find(c.Refusal), std::string::npos) << raised;
      // A refusal of the options, which says what to choose instead.
      EXPECT_TRUE(optionsRefused);
      EXPECT_NE(raised.find("; choose "), std::string::npos) << raised;
      EXPECT_NE(raised.find("remove the alpha channel"), std::string::npos) << raised;
      EXPECT_TRUE(alphaCures);
      continue;
    }
    ASSERT_TRUE(raised.empty()) << raised;
    ASSERT_FALSE(w.Aborted);
    auto r = Read(w.File);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(Distance(*src, *r->B), 0);
    ASSERT_TRUE(r->B->HasAlphaChannel());
    for (Integer y = 0; y < 13; ++y)
      ASSERT_EQ(std::memcmp(r->B->GetAlphaChannel()->constScanLine(y), src->GetAlphaChannel()->constScanLine(y), 21), 0) << y;
    const std::string path = pilcheck::Temp("alpha.tif"), alpha = pilcheck::Temp("alpha.a");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(w.File.data()), std::streamsize(w.File.size()));
    if (tiffinfo) {
      const std::string out = pilcheck::Temp("tiffinfo.txt");
      EXPECT_EQ(std::system(("tiffinfo -D '" + path + "' >'" + out + "' 2>&1").c_str()), 0);
      const std::vector<Byte> text = pilcheck::Slurp(out);
      EXPECT_NE(std::string(text.begin(), text.end()).find("Extra Samples: 1<unassoc-alpha>"), std::string::npos);
      std::remove(out.c_str());
    }
    if (pil && c.PilMode) {
      EXPECT_TRUE(pilcheck::RunPil("im = Image.open(sys.argv[1]); assert im.mode == sys.argv[3], im.mode\n"
                                   "open(sys.argv[2], 'wb').write(im.getchannel('A').tobytes())",
                                   {path, alpha, c.PilMode}));
      std::vector<Byte> want;
      for (Integer y = 0; y < 13; ++y) {
        const Byte* a = static_cast<const Byte*>(src->GetAlphaChannel()->constScanLine(y));
        want.insert(want.end(), a, a + 21);
      }
      EXPECT_EQ(pilcheck::Slurp(alpha), want);
    }
    std::remove(path.c_str()), std::remove(alpha.c_str());
  }
  if (!tiffinfo || !pil) std::printf("TiffWriter.Conformance: tiffinfo or Pillow absent, their checks skipped\n");
}

// A layout without room for transparency refuses only a picture that shows some: an alpha plane
// whose pixels are all opaque, though not marked so (a composed animation's is not), is left out
// and the page written.
TEST(TiffWriter, AnOpaqueAlphaPlaneIsNoTransparencyToRefuse) {
  const struct {
    const char* Name;
    Integer Bps, Spp;
    Byte Compression;
  } cases[] = {{"JPEG", 8, 3, 7}, {"bilevel", 1, 1, 0}, {"4-bit palette", 4, 1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto src = Sample(zv24RGB);
    src->GetAlphaChannel()->Full = false;  // every pixel 255
    TIOParams p;
    p.BitsPerSample = c.Bps, p.SamplesPerPixel = c.Spp, p.TIFF_Compression = c.Compression;
    TWritten w;
    ASSERT_NO_THROW(w = Write(src.get(), p));
    ASSERT_FALSE(w.Aborted);
    auto r = Read(w.File);
    ASSERT_FALSE(r->Aborted);
    EXPECT_EQ(r->B->GetWidth(), 21);
    EXPECT_FALSE(r->B->HasAlphaChannel());
  }
}

// The peers run from one shell and one Pillow run for all the files: starting a process from
// this (sanitized) test process costs far more than what each one checks.
TEST(TiffWriter, LibtiffAndPillowReadWhatWeWrite) {
  const bool libtiff = std::system("command -v tiffinfo >/dev/null 2>&1 && command -v tiffcp >/dev/null 2>&1") == 0;
  if (!libtiff || !pilcheck::HasPil()) GTEST_SKIP() << "libtiff's tools or Pillow absent";
  struct TFile {
    std::string What, Path;
    TWritten Written;
    bool Pillow;  // Pillow's own conversions of CMYK, 16-bit grey and 48-bit RGB differ
  };
  std::vector<TFile> files;
  const std::string script = pilcheck::Temp("tiffpeers.sh");
  {
    std::ofstream sh(script);
    for (const TLayout& l : kLayouts)
      for (Byte c : kLossless) {
        auto src = Sample(l.Format, 21, 13, l.Alpha);
        TIOParams p;
        p.BitsPerSample = l.Bps, p.SamplesPerPixel = l.Spp, p.TIFF_Compression = c, p.TIFF_StripCount = 2;
        TFile f{std::string(l.Name) + " " + std::to_string(c), pilcheck::Temp(std::string(l.Name) + std::to_string(c) + ".tif"),
                Write(src.get(), p), !(l.Format == zvCMYK || l.Format == zv16g || l.Format == zvRGB48)};
        std::ofstream(f.Path, std::ios::binary)
            .write(reinterpret_cast<const char*>(f.Written.File.data()), std::streamsize(f.Written.File.size()));
        // libtiff reads every strip (its messages kept), and makes an uncompressed copy.
        sh << "tiffinfo -D '" << f.Path << "' >/dev/null 2>'" << f.Path << ".log' || echo failed >>'" << f.Path << ".log'\n"
           << "tiffcp -c none '" << f.Path << "' '" << f.Path << ".none.tif' 2>/dev/null || rm -f '" << f.Path << ".none.tif'\n";
        files.push_back(std::move(f));
      }
    // A Deflate page larger than the pieces it is deflated in, side by side, and joined.
    for (Byte c : {Byte(9), Byte(10)}) {
      auto src = Sample(zv24RGB, 700, 520);
      for (Integer y = 0; y < src->Height(); ++y)
        for (Integer x = 0; x < src->Width(); x += 7) static_cast<Byte*>(src->GetScanline(y))[3 * x] = Byte(x * y);
      TIOParams p;
      p.TIFF_Compression = c;
      TFile f{"rgb deflated in pieces " + std::to_string(c), pilcheck::Temp("pieces" + std::to_string(c) + ".tif"),
              Write(src.get(), p), true};
      std::ofstream(f.Path, std::ios::binary)
          .write(reinterpret_cast<const char*>(f.Written.File.data()), std::streamsize(f.Written.File.size()));
      sh << "tiffinfo -D '" << f.Path << "' >/dev/null 2>'" << f.Path << ".log' || echo failed >>'" << f.Path << ".log'\n"
         << "tiffcp -c none '" << f.Path << "' '" << f.Path << ".none.tif' 2>/dev/null || rm -f '" << f.Path << ".none.tif'\n";
      files.push_back(std::move(f));
    }
  }
  ASSERT_EQ(std::system(("sh '" + script + "'").c_str()), 0);
  std::remove(script.c_str());
  std::vector<std::string> args;
  for (const TFile& f : files)
    if (f.Pillow) args.insert(args.end(), {f.Path, f.Path + ".rgb"});
  ASSERT_TRUE(pilcheck::RunPil("for i in range(1, len(sys.argv), 2):\n"
                               "  open(sys.argv[i + 1], 'wb').write(Image.open(sys.argv[i]).convert('RGB').tobytes())",
                               args));
  for (const TFile& f : files) {
    const std::string log = f.Path + ".log", copy = f.Path + ".none.tif", rgbFile = f.Path + ".rgb";
    // The fax options tag of the other group (written for both) is only noted as unknown.
    const Bytes said = pilcheck::Slurp(log);
    std::string complaints, line;
    for (std::istringstream lines(std::string(said.begin(), said.end())); std::getline(lines, line);)
      if (line.find("Unknown field with tag") == std::string::npos) complaints += line + "\n";
    EXPECT_EQ(complaints, "") << f.What;
    EXPECT_EQ(access(copy.c_str(), R_OK), 0) << "tiffcp failed: " << f.What;
    // libtiff's uncompressed copy holds our pixels.
    auto r = Read(f.Written.File);
    auto theirs = Read(pilcheck::Slurp(copy));
    EXPECT_FALSE(theirs->Aborted) << f.What;
    EXPECT_EQ(Distance(*theirs->B, *r->B), 0) << f.What;
    // Pillow's pixels against ours, as RGB.
    if (f.Pillow) {
      auto rgb = As24(*r->B);
      Bytes ours;
      for (Integer y = 0; y < rgb->Height(); ++y)
        for (Integer x = 0; x < rgb->Width(); ++x) {
          TRGB px;
          rgb->GetPixel24(x, y, px);
          ours.insert(ours.end(), {px.r, px.g, px.b});
        }
      EXPECT_TRUE(pilcheck::Slurp(rgbFile) == ours) << f.What;
    }
    for (const std::string& name : {f.Path, log, copy, rgbFile}) std::remove(name.c_str());
  }
}

}  // namespace

}  // namespace zvt_tiff_write_test
