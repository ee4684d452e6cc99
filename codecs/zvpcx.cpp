#include "zvpcx.h"
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "private/zvcodecshared.h"
#include "radudizproc_reduce.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvstreamhelpers.h"
#include "zvxBitmaps.h"

namespace {

constexpr const char* kPCX = "PCX";
constexpr const char* kDCX = "DCX";
constexpr Integer kPCXHeaderSize = 128;
constexpr Integer kPalette256Size = 768;
constexpr DWord kDCXMagic = 0x3ADE68B1;
constexpr Integer kDCXMaxPages = 1024;
// Rows go out in chunks: one write per line costs more than the lines.
constexpr size_t kPCXWriteChunk = size_t(4) << 20;
// One run of two bytes gives at most 63.
constexpr Int64 kMaxRunExpansion = 32;


// The 128-byte header over its named offsets.
struct TPCXHeader {
  Byte Manufacturer = 10, Version = 5, Encoding = 1, BitsPerPixel = 0;
  Integer XMin = 0, YMin = 0, XMax = 0, YMax = 0, HRes = 0, VRes = 0;
  TRGB Palette[16] = {};
  Byte Planes = 0;
  Integer BytesPerLine = 0, PaletteInfo = 1;

  void Parse(const Byte* B) {
    Manufacturer = B[0], Version = B[1], Encoding = B[2], BitsPerPixel = B[3];
    XMin = ZVLoadLE16(B + 4), YMin = ZVLoadLE16(B + 6), XMax = ZVLoadLE16(B + 8), YMax = ZVLoadLE16(B + 10);
    HRes = ZVLoadLE16(B + 12), VRes = ZVLoadLE16(B + 14);
    for (Integer i = 0; i < 16; ++i) Palette[i] = MakeRGB(B[16 + 3 * i], B[17 + 3 * i], B[18 + 3 * i]);
    Planes = B[65];
    BytesPerLine = ZVLoadLE16(B + 66);
    PaletteInfo = ZVLoadLE16(B + 68);
  }
  void Write(Byte* B) const {
    std::memset(B, 0, kPCXHeaderSize);
    B[0] = Manufacturer, B[1] = Version, B[2] = Encoding, B[3] = BitsPerPixel;
    ZVStoreLE16(B + 4, XMin), ZVStoreLE16(B + 6, YMin), ZVStoreLE16(B + 8, XMax), ZVStoreLE16(B + 10, YMax);
    ZVStoreLE16(B + 12, HRes), ZVStoreLE16(B + 14, VRes);
    for (Integer i = 0; i < 16; ++i) {
      B[16 + 3 * i] = Palette[i].r, B[17 + 3 * i] = Palette[i].g, B[18 + 3 * i] = Palette[i].b;
    }
    B[65] = Planes;
    ZVStoreLE16(B + 66, BytesPerLine);
    ZVStoreLE16(B + 68, PaletteInfo);
  }
  Int64 Width() const { return Int64(XMax) - XMin + 1; }
  Int64 Height() const { return Int64(YMax) - YMin + 1; }
};

// The layouts the reader decodes.
enum class TPCXLayout { Index8, Index4, Bilevel, RGB, Planes16, None };

TPCXLayout LayoutOf(const TPCXHeader& H) {
  if (H.Planes == 1 && H.BitsPerPixel == 8) return TPCXLayout::Index8;
  if (H.Planes == 1 && H.BitsPerPixel == 4) return TPCXLayout::Index4;
  if (H.Planes == 1 && H.BitsPerPixel == 1) return TPCXLayout::Bilevel;
  if (H.Planes == 3 && H.BitsPerPixel == 8) return TPCXLayout::RGB;
  if (H.Planes == 4 && H.BitsPerPixel == 1) return TPCXLayout::Planes16;
  return TPCXLayout::None;
}

// Lines of bytes-per-line bytes; a run that passes the end of a line goes on in the next one.
// Where the data ends early the rest of the line is black and Ended turns true.
class TPCXLineDecoder {
 public:
  TPCXLineDecoder(const Byte* Data, size_t Size, bool Rle) : FData(Data), FSize(Size), FRle(Rle) {}
  bool Ended() const { return FEnded; }
  // The bytes the lines so far took.
  size_t Used() const { return FPos; }
  void Line(Byte* Out, size_t Count) {
    if (!FRle) {
      const size_t n = std::min(Count, FSize - FPos);
      std::memcpy(Out, FData + FPos, n);
      std::memset(Out + n, 0, Count - n);
      FPos += n;
      FEnded = FEnded || n < Count;
      return;
    }
    size_t i = 0;
    while (i < Count) {
      if (FRun > 0) {
        const size_t n = std::min(FRun, Count - i);
        for (size_t k = 0; k < n; ++k) Out[i + k] = FValue;
        i += n, FRun -= n;
        continue;
      }
      if (FPos >= FSize) {  // the data ended early: the rest stays black
        std::memset(Out + i, 0, Count - i);
        FEnded = true;
        return;
      }
      const Byte b = FData[FPos++];
      if (b < 192) {
        Out[i++] = b;
        // Literal stretches are the common case of photographs: take them without the run test.
        while (i < Count && FPos < FSize && FData[FPos] < 192) Out[i++] = FData[FPos++];
        continue;
      }
      FRun = b & 63;
      if (FPos >= FSize) FRun = 0, FEnded = true;
      else FValue = FData[FPos++];
    }
  }

 private:
  const Byte* FData;
  size_t FSize, FPos = 0;
  bool FRle, FEnded = false;
  size_t FRun = 0;
  Byte FValue = 0;
};

void DecodeRow(TPCXLayout Layout, TPCXLineDecoder& Lines, const TPCXHeader& H, const TRGB* Palette256,
               std::vector<Byte>& Buf, TZVBitmap& Bitmap, Integer Y) {
  const Integer w = Bitmap.GetWidth();
  const size_t bpl = size_t(H.BytesPerLine);
  Byte* row = static_cast<Byte*>(Bitmap.Scanline(Y));
  auto* px = reinterpret_cast<TRGB*>(row);
  switch (Layout) {
    case TPCXLayout::Bilevel:
      Lines.Line(Buf.data(), bpl);
      std::memcpy(row, Buf.data(), size_t(w + 7) / 8);
      return;
    case TPCXLayout::Index8:
      Lines.Line(Buf.data(), bpl);
      for (Integer x = 0; x < w; ++x) px[x] = Palette256[Buf[size_t(x)]];
      return;
    case TPCXLayout::Index4:
      Lines.Line(Buf.data(), bpl);
      for (Integer x = 0; x < w; ++x) px[x] = H.Palette[(Buf[size_t(x) / 2] >> ((x & 1) ? 0 : 4)) & 15];
      return;
    case TPCXLayout::RGB: {
      const Byte* r = Buf.data();
      const Byte* g = r + bpl;
      const Byte* b = g + bpl;
      Lines.Line(Buf.data(), bpl), Lines.Line(Buf.data() + bpl, bpl), Lines.Line(Buf.data() + 2 * bpl, bpl);
      for (Integer x = 0; x < w; ++x, row += 3) row[0] = b[x], row[1] = g[x], row[2] = r[x];
      return;
    }
    case TPCXLayout::Planes16:
      for (size_t p = 0; p < 4; ++p) Lines.Line(Buf.data() + p * bpl, bpl);
      for (Integer x = 0; x < w; ++x) {
        Integer index = 0;
        for (size_t p = 0; p < 4; ++p)
          if (GetBitMsbFirst(Buf.data() + p * bpl, x)) index |= 1 << p;
        px[x] = H.Palette[index];
      }
      return;
    case TPCXLayout::None: return;
  }
}

// Whether the rows of a 256-colour picture, which took Used of the Size bytes at Data, took bytes
// of the last 768, which hold its palette: the file lost its palette, or the end of it. With the
// byte 12 right before those 768 the palette is taken as there, as it always was.
bool PCXRowsTookThePalette(const Byte* Data, Int64 Size, size_t Used) {
  if (Int64(Used) <= Size - kPalette256Size) return false;
  return Size <= kPalette256Size || Data[Size - kPalette256Size - 1] != 12;
}

void CheckHeader(const TPCXHeader& H, TZVProgressRecord& Progress) {
  const char* step = "header";
  if (H.Manufacturer != 10) ZVCodecFail(Progress, kPCX, step, "manufacturer byte " + Num(H.Manufacturer) + " is not 10");
  if (H.BitsPerPixel == 0 || H.BitsPerPixel > 8)
    ZVCodecFail(Progress, kPCX, step, Num(H.BitsPerPixel) + " bits per pixel is not in 1..8");
  if (H.Encoding > 1) ZVCodecFail(Progress, kPCX, step, "encoding " + Num(H.Encoding) + " is neither 0 nor 1");
  if (H.XMax < H.XMin) ZVCodecFail(Progress, kPCX, step, "xmax " + Num(H.XMax) + " is below xmin " + Num(H.XMin));
  if (H.YMax < H.YMin) ZVCodecFail(Progress, kPCX, step, "ymax " + Num(H.YMax) + " is below ymin " + Num(H.YMin));
  if (H.Planes == 0) ZVCodecFail(Progress, kPCX, step, "0 planes");
  if (Int64(H.BytesPerLine) * 8 < H.Width() * H.BitsPerPixel)
    ZVCodecFail(Progress, kPCX, step,
                Num(H.BytesPerLine) + " bytes per line do not cover " + Num(H.Width()) + " pixels of " +
                    Num(H.BitsPerPixel) + " bits");
}

void SetParams(const TPCXHeader& H, const TRGB* Palette256, TIOParams* P) {
  const Integer w = Integer(H.Width()), h = Integer(H.Height());
  P->SetFrameCount(1);
  if (H.HRes == 0 || H.VRes == 0) {
    const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
    P->SetHorizontalDpi(gs->DefaultDpiX);
    P->SetVerticalDpi(gs->DefaultDpiY);
  } else {
    P->SetHorizontalDpi(H.HRes);
    P->SetVerticalDpi(H.VRes);
  }
  P->BitsPerSample = H.BitsPerPixel;
  P->SamplesPerPixel = H.Planes;
  P->Width = P->FileWidth = w;
  P->Height = P->FileHeight = h;
  P->PCX_Version = H.Version;
  P->FreeColorMap();
  if (H.Planes == 1 && H.BitsPerPixel == 8) {
    P->ColorMap.assign(Palette256, Palette256 + 256);
  } else if (H.Planes == 4 && H.BitsPerPixel == 1) {
    P->ColorMap.assign(H.Palette, H.Palette + 16);
    P->BitsPerSample = 4, P->SamplesPerPixel = 1;
  } else if (H.BitsPerPixel < 8) {
    P->ColorMap.assign(H.Palette, H.Palette + std::min(16, 1 << H.BitsPerPixel));
  }
}

}  // namespace

namespace {
void PCXReadImage(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly, TZVProgressRecord& Progress,
                  Int64 DataSize) {
  const Int64 start = Stream->Position();
  const Int64 left = std::max<Int64>(0, Stream->Size() - start);
  // The size given is held to what the stream holds.
  if (DataSize <= 0 || DataSize > left) DataSize = left;
  // In place over the picture's bytes (positions from its start): the stream is handed back
  // behind them.
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  Byte raw[kPCXHeaderSize];
  if (DataSize < kPCXHeaderSize || !in.Take(raw, kPCXHeaderSize))
    ZVCodecFail(Progress, kPCX, "header", "the stream holds " + Num(DataSize) + " bytes, fewer than a 128-byte header");
  TPCXHeader h;
  h.Parse(raw);
  CheckHeader(h, Progress);
  TRGB palette256[256] = {};
  const bool has256 = h.Planes == 1 && h.BitsPerPixel > 4;
  if (has256) {
    if (DataSize < kPCXHeaderSize + kPalette256Size)
      ZVCodecFail(Progress, kPCX, "palette", "no room for the 256-colour palette in " + Num(DataSize) + " bytes");
    Byte pal[kPalette256Size];
    in.SeekTo(DataSize - kPalette256Size);
    in.Take(pal, kPalette256Size);
    in.Require("the 256-colour palette");
    for (Integer i = 0; i < 256; ++i) palette256[i] = MakeRGB(pal[3 * i], pal[3 * i + 1], pal[3 * i + 2]);
    in.SeekTo(kPCXHeaderSize);
  }
  const TPCXLayout layout = LayoutOf(h);
  const Int64 present = DataSize - kPCXHeaderSize;
  const Int64 needed = Int64(h.BytesPerLine) * h.Planes * h.Height();
  ZVCheckImageSize(kPCX,
                   TZVImageSize{.Width = h.Width(), .Height = h.Height(), .BitsPerPixel = h.BitsPerPixel * h.Planes,
                                .BytesNeeded = ParamsOnly ? 0 : needed,
                                .BytesPresent = ParamsOnly ? 0 : present,
                                .MaxExpansion = h.Encoding == 1 ? kMaxRunExpansion : 1},
                   Progress);
  SetParams(h, palette256, Params);
  if (ParamsOnly) {
    in.SeekTo(DataSize);
    in.Finish();
    return;
  }
  if (layout == TPCXLayout::None)
    ZVCodecFail(Progress, kPCX, "pixels",
                Num(h.BitsPerPixel) + " bits per pixel in " + Num(h.Planes) + " planes is not a layout this reader decodes");
  // Filled by the read at once: no need to clear it first.
  const std::unique_ptr<Byte[]> data = std::make_unique_for_overwrite<Byte[]>(size_t(present));
  in.Take(data.get(), present);
  in.Require("the pixel data");
  in.Finish();
  const Integer w = Integer(h.Width()), ht = Integer(h.Height());
  ZVAllocateImage(*Bitmap, w, ht, layout == TPCXLayout::Bilevel ? zv1g : zv24RGB, Progress, kPCX, "pixels");
  TPCXLineDecoder lines(data.get(), size_t(present), h.Encoding == 1);
  std::vector<Byte> buf(size_t(h.BytesPerLine) * h.Planes);
  TZVRowProgress progress(Progress, ht, true);
  TZVUndecodedRows undecoded(*Bitmap);
  // The row in which the data ends, if it does before the last row is whole.
  Integer cutRow = -1;
  ZVDecodeRows(undecoded, [&] {
    for (Integer y = 0; y < ht && !progress.Aborted(); ++y) {
      DecodeRow(layout, lines, h, palette256, buf, *Bitmap, y);
      undecoded.Done();
      progress.Step();
      if (lines.Ended()) {
        cutRow = y;
        break;
      }
    }
  });
  // The rows decoded so far stay in the picture.
  if (cutRow >= 0)
    ZVCodecFailDataEndsEarly(Progress, kPCX, "pixels", cutRow, ht);
  if (has256 && !progress.Aborted() && PCXRowsTookThePalette(data.get(), present, lines.Used()))
    ZVCodecFail(Progress, kPCX, "palette",
                "the file ends before its 256-colour palette: the rows reach into the last 768 bytes");
}
}  // namespace

// The reader reports by the abort flag: a failure of the frame stops it there, its text kept as
// the reason.
void ReadPCXStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly, TZVProgressRecord& Progress,
                   Int64 DataSize) {
  ZVReadWithinBoundary(Progress, [&] { PCXReadImage(Stream, Bitmap, Params, ParamsOnly, Progress, DataSize); });
}

Integer EncodePCXRLE(const Byte* Source, Integer Count, Integer Stride, Byte* Output) {
  Byte* o = Output;
  const size_t stride = size_t(Stride);
  for (Integer i = 0; i < Count;) {
    const Byte v = Source[size_t(i) * stride];
    if (i + 1 == Count || Source[size_t(i + 1) * stride] != v) {
      // A single byte: the run marker is written always and kept only for a byte of 192 or more,
      // without a branch on the byte (photographs make that branch a coin toss).
      o[0] = 193;
      o += v >= 192;
      *o++ = v;
      ++i;
      continue;
    }
    Integer n = 2;
    while (n < 63 && i + n < Count && Source[size_t(i + n) * stride] == v) ++n;
    *o++ = Byte(192 + n);
    *o++ = v;
    i += n;
  }
  if (Count & 1) *o++ = 0;
  return Integer(o - Output);
}

namespace {

// What the writer writes: its depth, the image it reads and the palette it found.
struct TPCXSource {
  Integer Depth = 24;
  std::unique_ptr<TZVBitmap> Own;
  const TZVBitmap* Image = nullptr;
  TRGB Colour0{0, 0, 0}, Colour1{255, 255, 255};
  TZVArrayOfTRGB Palette;
  std::unique_ptr<TZVQuantizer> Quantizer;
};

// The depth of Params (1, 4, 8 or 24); other counts become the nearest depth that holds them.
Integer WrittenDepth(TIOParams* Params, TZVProgressRecord& Progress) {
  if (Params->SamplesPerPixel > 3) Params->SamplesPerPixel = 3;
  if (ZVPaletteBits(*Params) == 1) return 1;
  const Integer d = Params->BitsPerSample * Params->SamplesPerPixel;
  if (d == 4 || d == 8 || d == 24) return d;
  if (d <= 0)
    ZVCodecFail(Progress, kPCX, "writing",
                Num(Params->BitsPerSample) + " bits x " + Num(Params->SamplesPerPixel) + " samples cannot be written");
  // A count the format has no layout for: the next layout that keeps every colour.
  if (d > 8) {
    Params->BitsPerSample = 8, Params->SamplesPerPixel = 3;
    return 24;
  }
  Params->BitsPerSample = 8, Params->SamplesPerPixel = 1;
  return 8;
}

void PreparePCXSource(const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress, TPCXSource& S) {
  S.Depth = WrittenDepth(Params, Progress);
  // A palette of a file's depth holds while the picture's colours fit it (every pixel's: the file
  // holds no transparency).
  if (S.Depth <= 8 && ZVBoundFileDepth(*Params, [&] {
        return ZVPictureColours(Bitmap, 1 << S.Depth, TZVShownPixels::All).Colours <= (1 << S.Depth);
      }))
    S.Depth = 24;
  S.Image = &Bitmap;
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  if (S.Depth == 1) {
    if (pf == zv1g) return;
    TZVOneBitPage page = ZVOneBitPage(Bitmap, Progress, kPCX);
    if (page.BlackAndWhite()) {
      S.Own = std::move(page.Own);
      S.Image = S.Own.get();
      return;
    }
    // Readers show a 1-bit page black and white whatever its header palette holds: one or two
    // other colours go out with the 16-colour palette of four bits, which they read.
    S.Depth = 4;
    Params->BitsPerSample = 4, Params->SamplesPerPixel = 1;
  }
  if (pf != zv24RGB) S.Image = (S.Own = ZVConvertedCopy(Bitmap, zv24RGB, Progress, kPCX)).get();
  if (S.Depth == 4 || S.Depth == 8)
    S.Quantizer = std::make_unique<TZVQuantizer>(S.Image, S.Palette, S.Depth == 4 ? 16 : 256);
}

TPCXHeader HeaderFor(const TPCXSource& S, TIOParams* Params, TZVProgressRecord& Progress) {
  const Int64 w = S.Image->GetWidth(), ht = S.Image->GetHeight();
  TPCXHeader h;
  h.Version = Byte(Params->PCX_Version);
  h.Encoding = Params->PCX_Compression != 0 ? 1 : 0;
  h.XMax = Integer(w - 1), h.YMax = Integer(ht - 1);
  h.HRes = std::clamp<Integer>(Params->DpiX, 0, 65535), h.VRes = std::clamp<Integer>(Params->DpiY, 0, 65535);
  // Sixteen colours go out as four planes of one bit (bits 0 to 3 of the index): the layout that
  // readers take for 16 colours, where one plane of four bits is refused by some.
  h.Planes = S.Depth == 24 ? 3 : S.Depth == 4 ? 4 : 1;
  h.BitsPerPixel = Byte(S.Depth == 24 ? 8 : S.Depth == 4 ? 1 : S.Depth);
  h.PaletteInfo = S.Depth == 24 ? 0 : 1;
  Int64 bpl = S.Depth == 1 || S.Depth == 4 ? (w + 7) / 8 : w;
  bpl += bpl & 1;
  if (w > 65536 || ht > 65536 || bpl > 65535)
    ZVCodecFail(Progress, kPCX, "writing", Num(w) + " x " + Num(ht) + " pixels do not fit the header's 16-bit fields");
  h.BytesPerLine = Integer(bpl);
  if (S.Depth == 1) h.Palette[0] = S.Colour0, h.Palette[1] = S.Colour1;
  if (S.Depth == 4)
    for (Integer i = 0; i < 16 && i < Integer(S.Palette.size()); ++i) h.Palette[i] = S.Palette[size_t(i)];
  return h;
}

// Appends one line of Count bytes (Stride apart) padded to BytesPerLine.
void PutLine(TZVByteSink& Out, const Byte* Source, Integer Count, Integer Stride, const TPCXHeader& H) {
  if (H.Encoding == 1) {
    Out.Advance(size_t(EncodePCXRLE(Source, Count, Stride, Out.Room(size_t(Count) * 2 + 2))));
    return;
  }
  Byte* o = Out.Room(size_t(H.BytesPerLine));
  for (Integer i = 0; i < Count; ++i) o[i] = Source[size_t(i) * size_t(Stride)];
  std::memset(o + Count, 0, size_t(H.BytesPerLine - Count));
  Out.Advance(size_t(H.BytesPerLine));
}

void EncodeRow(TPCXSource& S, const TPCXHeader& H, Integer Y, std::vector<Byte>& Line, TZVByteSink& Out) {
  const Integer w = S.Image->GetWidth();
  const auto* row = static_cast<const Byte*>(S.Image->constScanLine(Y));
  if (S.Depth == 24) {
    for (Integer c = 2; c >= 0; --c) PutLine(Out, row + c, w, 3, H);
    return;
  }
  if (S.Depth == 1) {
    const Integer n = (w + 7) / 8;
    Line.assign(row, row + n);
    if (w % 8) Line.back() &= Byte(0xFF << (8 - w % 8));  // the padding bits are not pixels
    PutLine(Out, Line.data(), n, 1, H);
    return;
  }
  const auto* px = reinterpret_cast<const TRGB*>(row);
  if (S.Depth == 8) {
    Line.resize(size_t(w));
    for (Integer x = 0; x < w; ++x) Line[size_t(x)] = Byte(S.Quantizer->ColorIndex(px[x]));
    PutLine(Out, Line.data(), w, 1, H);
    return;
  }
  const Integer n = (w + 7) / 8;
  Line.assign(size_t(n) * 4, 0);
  for (Integer x = 0; x < w; ++x) {
    const Integer i = S.Quantizer->ColorIndex(px[x]) & 15;
    for (Integer plane = 0; plane < 4; ++plane)
      if (i & (1 << plane)) Line[size_t(plane * n + x / 8)] |= Byte(0x80 >> (x & 7));
  }
  for (Integer plane = 0; plane < 4; ++plane) PutLine(Out, Line.data() + size_t(plane * n), n, 1, H);
}

}  // namespace

void WritePCXStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  if (Bitmap.IsEmpty()) ZVCodecFail(Progress, kPCX, "writing", "the image is empty");
  TPCXSource s;
  PreparePCXSource(Bitmap, Params, Progress, s);
  const TPCXHeader h = HeaderFor(s, Params, Progress);
  TZVByteSink out;
  std::vector<Byte> line;
  // Room for a chunk, or for the whole of a small page: a small save clears no more than it needs.
  const size_t page = size_t(h.BytesPerLine) * h.Planes * 2 * size_t(s.Image->GetHeight()) + 769;
  out.Room(std::min(kPCXWriteChunk, page) + size_t(h.BytesPerLine) * 6 + kPCXHeaderSize);
  h.Write(out.Room(kPCXHeaderSize));
  out.Advance(kPCXHeaderSize);
  TZVAbortFlag localAbort{false};
  TZVAbortFlag& abort = Progress.Aborting ? *Progress.Aborting : localAbort;
  const Integer ht = s.Image->GetHeight();
  TZVRowProgress progress(Progress, ht, false);
  for (Integer y = 0; y < ht && !abort; ++y) {
    EncodeRow(s, h, y, line, out);
    if (out.Size() >= kPCXWriteChunk) {
      StreamWriteWithErrorFlag(Stream, abort, out.Data(), Int64(out.Size()));
      out.Clear();
    }
    progress.Step();
  }
  if (s.Depth == 8 && !abort) {
    out.Put(12);
    for (Integer i = 0; i < 256; ++i) {
      const TRGB c = i < Integer(s.Palette.size()) ? s.Palette[size_t(i)] : TRGB{0, 0, 0};
      const Byte rgb[3] = {c.r, c.g, c.b};
      out.Put(rgb, 3);
    }
  }
  if (out.Size() > 0 && !abort) StreamWriteWithErrorFlag(Stream, abort, out.Data(), Int64(out.Size()));
}

namespace {

// The page offsets of the DCX at Start (relative to it), before the first 0 entry; false when
// the stream holds no DCX magic there.
bool ReadDCXTable(TStream* Stream, Int64 Start, std::vector<Int64>& Pages) {
  Pages.clear();
  Stream->SetPosition(Start);
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  if (in.U32LE() != kDCXMagic) return false;
  while (Integer(Pages.size()) < kDCXMaxPages) {
    const DWord offset = in.U32LE();
    if (!in.Ok() || offset == 0) break;
    Pages.push_back(Int64(offset));
  }
  return true;
}

// Bytes of page I: up to the next larger offset of the table, or to the end of the DCX.
Int64 PageSize(const std::vector<Int64>& Pages, size_t I, Int64 Length) {
  Int64 end = Length;
  for (Int64 p : Pages)
    if (p > Pages[I] && p < end) end = p;
  return end - Pages[I];
}

}  // namespace

bool IsDCXStream(TStream* Stream) {
  const Int64 start = Stream->Position();
  const Int64 length = Stream->Size() - start;
  std::vector<Int64> pages;
  bool is = length >= 4 && ReadDCXTable(Stream, start, pages);
  for (Int64 p : pages) is = is && p < length;
  Stream->SetPosition(start);
  return is;
}

Integer GetDCXPageCount(TStream* Stream) {
  const Int64 start = Stream->Position();
  std::vector<Int64> pages;
  const bool is = ReadDCXTable(Stream, start, pages);
  Stream->SetPosition(start);
  return is ? Integer(pages.size()) : 0;
}

namespace {
void DCXReadImage(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly, TZVProgressRecord& Progress) {
  if (!IsDCXStream(Stream)) ZVCodecFail(Progress, kDCX, "header", "no DCX magic, or a page offset past the stream");
  const Int64 start = Stream->Position();
  std::vector<Int64> pages;
  ReadDCXTable(Stream, start, pages);
  // A table whose first entry is 0 holds no pages.
  if (pages.empty()) ZVCodecFail(Progress, kDCX, "page table", "the file holds no pages");
  const Integer n = Integer(pages.size());
  const Integer index = std::clamp<Integer>(Params->DCX_ImageIndex, 0, n - 1);
  Params->SetFrameIndex(index);
  Stream->SetPosition(start + pages[size_t(index)]);
  ReadPCXStream(Stream, Bitmap, Params, ParamsOnly, Progress, PageSize(pages, size_t(index), Stream->Size() - start));
  Params->SetFrameCount(n);
}
}  // namespace

// The reader reports by the abort flag: a failure of the frame stops it there, its text kept as
// the reason.
void ReadDCXStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                   TZVProgressRecord& Progress) {
  ZVReadWithinBoundary(Progress, [&] { DCXReadImage(Stream, Bitmap, Params, ParamsOnly, Progress); });
}

void WriteDCXStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  const Int64 start = Stream->Position();
  const Int64 length = Stream->Size() - start;
  std::vector<Int64> pages;
  if (length > 0) {
    if (!IsDCXStream(Stream)) ZVCodecFail(Progress, kDCX, "extending", "the stream holds no DCX to extend");
    ReadDCXTable(Stream, start, pages);
  }
  const Integer n = Integer(pages.size());
  if (n >= kDCXMaxPages) ZVCodecFail(Progress, kDCX, "extending", "the file holds " + Num(n) + " pages already");
  // An index past the pages would add none: the image would be lost while the save succeeds.
  if (Params->DCX_ImageIndex < 0 || Params->DCX_ImageIndex > n)
    ZVCodecFail(Progress, kDCX, "extending",
                "page index " + Num(Params->DCX_ImageIndex) + " lies outside 0 to " + Num(n) + " of a file of " +
                    Num(n) + (n == 1 ? " page" : " pages"));
  TMemoryStream built;
  std::vector<Byte> table(size_t(4 * (n + 3)), 0);
  ZVStoreLE32(table.data(), kDCXMagic);
  built.WriteBuffer(table.data(), Int64(table.size()));
  Integer entries = 0;
  std::vector<Byte> page;
  for (Integer p = 0;; ++p) {
    if (Params->DCX_ImageIndex == p) {
      ZVStoreLE32(table.data() + 4 * (1 + entries++), DWord(built.Position()));
      WritePCXStream(&built, Bitmap, Params, Progress);
      if (ZVAborted(Progress)) return;  // the old file stays as it was
    }
    if (p == n) break;
    ZVStoreLE32(table.data() + 4 * (1 + entries++), DWord(built.Position()));
    page.resize(size_t(PageSize(pages, size_t(p), length)));
    ReadStreamAt(Stream, start + pages[size_t(p)], page.data(), Int64(page.size()), "a DCX page");
    built.WriteBuffer(page.data(), Int64(page.size()));
  }
  if (built.Size() > Int64(0xFFFFFFFF)) ZVCodecFail(Progress, kDCX, "writing", "the file would pass 4 GB");
  built.SetPosition(0);
  built.WriteBuffer(table.data(), Int64(table.size()));
  TZVAbortFlag localAbort{false};
  TZVAbortFlag& abort = Progress.Aborting ? *Progress.Aborting : localAbort;
  Stream->SetPosition(start);
  StreamWriteWithErrorFlag(Stream, abort, built.Memory(), built.Size());
  if (!abort && Stream->Size() > start + built.Size()) Stream->SetSize(start + built.Size());
}

namespace {
bool TestPCX(TStream* Stream, TZVFileFormat) {
  const Int64 start = Stream->Position();
  const Int64 length = Stream->Size() - start;
  Byte head[5] = {};
  const Int64 got = TZVBinaryReader::InPlace(Stream).TakeUpTo(head, 5);
  Stream->SetPosition(start);
  if (got < 2) return false;
  // The block header of a stream of several images, new ("PCX2") and old ("PCX") form.
  if (length > 12 && got == 5 && std::memcmp(head, "PCX2", 4) == 0) return true;
  if (length > 4 && got >= 3 && std::memcmp(head, "PCX", 3) == 0) return true;
  return length > kPCXHeaderSize && head[0] == 10 && head[1] <= 5;
}
bool TestDCX(TStream* Stream, TZVFileFormat) { return IsDCXStream(Stream); }
void RegistryReadPCX(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  ReadPCXStream(Stream, Bitmap, Params, ParamsOnly, Progress, 0);
}
}  // namespace

const TZVCodecEntry kPCXCodec = {
    .FileType = zvfPCX, .ReadProc = RegistryReadPCX, .WriteProc = WritePCXStream, .TestProc = TestPCX};
const TZVCodecEntry kDCXCodec = {.FileType = zvfDCX,
                                 .ReadProc = ReadDCXStream,
                                 .WriteProc = WriteDCXStream,
                                 .TestProc = TestDCX,
                                 .CountFrames = GetDCXPageCount};
