// Rows a reader never decodes (its data ends early, or the caller stops it) are cleared in the
// picture the reader allocated: black, alpha 0 where there is alpha, whatever that memory held
// before. Here the picture is the caller's earlier one of the same size and format, whose memory
// the reader reuses, filled with a pattern; two patterns must give the same picture. A reader
// that writes into a picture its caller allocated leaves the rows it does not reach as they were.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvformats.h"
#include "zvioparams.h"
#include "zvpixels.h"
#include "zvxBitmaps.h"

namespace zvt_undecoded_rows_test {

namespace {

constexpr Integer kW = 128, kH = 32;  // PNG: more than one 8 KiB data chunk

// Pixels that compress poorly (so that a cut file ends mid-image) and no row of zero bytes.
std::unique_ptr<TZVBitmap> Source(TZVPixelFormat Format, bool Alpha) {
  auto source = std::make_unique<TZVBitmap>(kW, kH, Format);
  TZVBitmap& b = *source;
  uint32_t seed = 12345;
  for (Integer y = 0; y < kH; ++y) {
    auto* row = static_cast<Byte*>(b.GetScanline(y));
    for (Int64 i = 0; i < b.RowLen(); ++i) {
      seed = seed * 1103515245u + 12345u;
      row[i] = Byte((seed >> 16) | 1);
    }
  }
  if (Alpha) {
    TZVBitmap* a = b.GetAlphaChannel();
    for (Integer y = 0; y < kH; ++y)
      for (Integer x = 0; x < kW; ++x) static_cast<Byte*>(a->GetScanline(y))[x] = Byte(64 + (x * 7 + y * 3) % 128);
    a->Full = false;
  }
  return source;
}

struct TCase {
  const char* Name;
  TZVFileFormat Type;
  TZVPixelFormat Format = zv24RGB;
  bool Alpha = false;
  std::function<void(TIOParams&)> Write = {};  // the writer's parameters
  double Cut = 0;                              // keep this share of the file; 0: stop at half the rows instead
  bool WholeRows = true;  // rows are decoded whole, in order: each row is decoded or all zero
};

struct TRead {
  TZVBitmap Picture;
  bool Failed = false;
};

// Reads File through the registry into a picture of the same size and format holding Fill.
void ReadOver(const TCase& C, const std::vector<Byte>& File, Byte Fill, TRead& R) {
  R.Picture.Allocate(kW, kH, C.Format);
  for (Integer y = 0; y < kH; ++y) std::memset(R.Picture.GetScanline(y), Fill, size_t(R.Picture.RowLen()));
  if (C.Alpha) {
    TZVBitmap* a = R.Picture.GetAlphaChannel();
    for (Integer y = 0; y < kH; ++y) std::memset(a->GetScanline(y), Fill, size_t(a->RowLen()));
  }
  TMemoryStream s;
  s.WriteBuffer(File.data(), Int64(File.size()));
  s.SetPosition(0);
  TIOParams p;
  p.BMP_HandleTransparency = true;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  if (C.Cut == 0)
    pr.fOnProgress = [&](TObject*, Integer Percent) {
      if (Percent >= 50) abort = true;
    };
  try {
    FindFileFormatInfo(C.Type)->ReadProc(&s, &R.Picture, &p, false, pr);
  } catch (const std::exception&) {
    abort = true;
  }
  R.Failed = abort;
}

bool AllZero(const Byte* P, Int64 N) { return std::all_of(P, P + N, [](Byte v) { return v == 0; }); }

}  // namespace

TEST(UndecodedRows, AreClearedInThePictureTheReaderAllocated) {
  InitializeFileFormats();
  const TCase cases[] = {
      {.Name = "PNG cut", .Type = zvfPNG, .Cut = 0.8},
      {.Name = "PNG with alpha cut", .Type = zvfPNG, .Alpha = true, .Cut = 0.8},
      {.Name = "PNG interlaced cut", .Type = zvfPNG, .Write = [](TIOParams& P) { P.PNG_Interlaced = true; }, .Cut = 0.8,
       .WholeRows = false},
      {.Name = "PNG stopped", .Type = zvfPNG},
      {.Name = "PSD cut", .Type = zvfPSD, .Cut = 0.5, .WholeRows = false},
      {.Name = "PNM stopped", .Type = zvfPXM},
      {.Name = "WBMP stopped", .Type = zvfWBMP, .Format = zv1g},
      {.Name = "BMP stopped", .Type = zvfBMP},
      {.Name = "BMP with alpha stopped", .Type = zvfBMP, .Alpha = true,
       .Write = [](TIOParams& P) { P.BitsPerSample = 8, P.SamplesPerPixel = 4, P.BMP_HandleTransparency = true; }},
      {.Name = "TGA run-length stopped", .Type = zvfTGA, .Write = [](TIOParams& P) { P.TGA_Compressed = true; }},
      {.Name = "TGA with alpha stopped", .Type = zvfTGA, .Alpha = true},
      {.Name = "PCX stopped", .Type = zvfPCX},
      {.Name = "JPEG 2000 stopped", .Type = zvfJP2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TZVFileFormatInfo* info = FindFileFormatInfo(c.Type);
    ASSERT_TRUE(info && info->ReadProc && info->WriteProc);
    const std::unique_ptr<TZVBitmap> source = Source(c.Format, c.Alpha);
    TIOParams wp;
    if (c.Write) c.Write(wp);
    TMemoryStream out;
    TZVAbortFlag abort{false};
    TZVProgressRecord pr;
    pr.Aborting = &abort;
    info->WriteProc(&out, *source, &wp, pr);
    ASSERT_FALSE(abort);
    std::vector<Byte> file(static_cast<const Byte*>(out.Memory()), static_cast<const Byte*>(out.Memory()) + out.Size());
    if (c.Cut > 0) file.resize(size_t(double(file.size()) * c.Cut));

    TRead first, second;
    ReadOver(c, file, 0x5A, first);
    ReadOver(c, file, 0xA5, second);
    EXPECT_TRUE(first.Failed);
    ASSERT_EQ(first.Picture.Width(), kW);
    ASSERT_EQ(first.Picture.Height(), kH);
    ASSERT_EQ(first.Picture.PixelFormat(), c.Format);
    const Int64 bytes = ZVRowLength64(kW, first.Picture.BitCount(), 8);
    const TZVBitmap* alpha1 = first.Picture.GetAlphaChannelOrNil();
    const TZVBitmap* alpha2 = second.Picture.GetAlphaChannelOrNil();
    ASSERT_EQ(alpha1 != nullptr, c.Alpha);
    ASSERT_EQ(alpha2 != nullptr, c.Alpha);
    Integer cleared = 0;
    for (Integer y = 0; y < kH; ++y) {
      const auto* row1 = static_cast<const Byte*>(first.Picture.constScanLine(y));
      const auto* row2 = static_cast<const Byte*>(second.Picture.constScanLine(y));
      EXPECT_EQ(std::memcmp(row1, row2, size_t(bytes)), 0) << "row " << y;
      if (alpha1) {
        EXPECT_EQ(std::memcmp(alpha1->constScanLine(y), alpha2->constScanLine(y), size_t(kW)), 0) << "alpha row " << y;
      }
      if (!c.WholeRows) continue;
      if (!AllZero(row1, bytes)) {
        // A decoded row: the source's (what it became through the format is not checked here).
        EXPECT_FALSE(std::all_of(row1, row1 + bytes, [](Byte v) { return v == 0x5A; })) << "row " << y;
        continue;
      }
      ++cleared;
      if (alpha1) {
        EXPECT_TRUE(AllZero(static_cast<const Byte*>(alpha1->constScanLine(y)), kW)) << "alpha row " << y;
      }
    }
    if (c.WholeRows) {
      EXPECT_GT(cleared, 0);
      EXPECT_LT(cleared, kH);
    }
  }
}

// The raw-pixel reader fills the picture its caller allocated: the rows past the data's end are
// the caller's and stay.
TEST(UndecodedRows, StayInThePictureTheCallerAllocated) {
  InitializeFileFormats();
  TZVBitmap b(kW, kH, zv24RGB);
  for (Integer y = 0; y < kH; ++y) std::memset(b.GetScanline(y), 0x5A, size_t(b.RowLen()));
  const std::vector<Byte> data(size_t(kW) * 3 * 10, 7);  // ten rows
  TMemoryStream s;
  s.WriteBuffer(data.data(), Int64(data.size()));
  s.SetPosition(0);
  TIOParams p;
  p.BMPRAW_RowAlign = 8;
  p.BMPRAW_ChannelOrder = 1;
  TZVAbortFlag abort{false};
  TZVProgressRecord pr;
  pr.Aborting = &abort;
  FindFileFormatInfo(zvfBMPRAW)->ReadProc(&s, &b, &p, false, pr);
  for (Integer y = 0; y < kH; ++y) {
    const auto* row = static_cast<const Byte*>(b.constScanLine(y));
    EXPECT_TRUE(std::all_of(row, row + kW * 3, [&](Byte v) { return v == (y < 10 ? 7 : 0x5A); })) << "row " << y;
  }
}

}  // namespace zvt_undecoded_rows_test
