// The pixel half of the TIFF writer: strips, row conversion into TIFF sample order, compression.
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include "Classes.h"
#include "private/zvtiffwrite_private.h"
#include "zvccitt.h"
#include "zvcms.h"
#include "zvcodecframe.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvtiff.h"
#include "zvtiffdir.h"
#include "zvxBitmaps.h"
#include "zvzlib.h"

namespace tiffwrite {

void TTIFFOutput::Put(const void* Data, Int64 Length) { StreamWriteWithErrorFlag(Stream, Abort, Data, Length); }

Integer WrittenSampleBits(const TZVBitmap& B, const TTIFFWriterContext& C) {
  if (C.Compression == tiffcomp::JPEG || C.Compression == tiffcomp::OldJPEG) return 8;  // the JPEG stream's
  switch (B.PixelFormat()) {
    case zv1g: return 1;
    case zv8g: case zvCMYK: return 8;
    case zv16g: case zvRGB48: return 16;
    case zv32f: return 32;
    case zv8p: return C.BitsPerSample;
    default: return C.Photometric == 1 || C.Photometric == 3 ? C.BitsPerSample : 8;
  }
}

Integer SamplesOfPhotometric(Byte Photometric) {
  switch (Photometric) {
    case 0: case 1: case 3: case 4: return 1;
    case 5: return 4;
    default: return 3;
  }
}

namespace {

constexpr const char* kTIFF = "TIFF";

// The codec state of one strip and where its bytes go.
class TStripCoder {
 public:
  TStripCoder(TTIFFOutput& Out, TTIFFWriterContext& C, Integer Width) : FOut(Out), FC(C), FWidth(Width) {}
  ~TStripCoder() { Release(); }

  void Begin() {
    if (FC.Compression == tiffcomp::Deflate || FC.Compression == tiffcomp::AdobeDeflate) {
      static constexpr TCompressionLevel kLevels[] = {TCompressionLevel::clFastest, TCompressionLevel::clDefault,
                                                      TCompressionLevel::clMax};
      const TCompressionLevel level = kLevels[std::clamp<Integer>(FC.Params->TIFF_ZIPCompression, 0, 2)];
      // Deflated in pieces side by side as the rows come: a batch of pieces is held, never the strip.
      FZip = std::make_unique<TZParallelDeflater>(FOut.Stream, level);
    }
  }

  void Row(const Byte* Data, Integer Bytes) {
    switch (FC.Compression) {
      case tiffcomp::CCITTHuffman: EncodeCCITTHuffmanRow(Data, FWidth, FOut.Stream, FC.FillOrder, FOut.Abort); break;
      case tiffcomp::Group3:
        if (FC.TwoDimensional)
          EncodeCCITTG3TwoDRow(Data, FWidth, FOut.Stream, FC.FillOrder, FOut.Abort, FRef, FPendingCount, FPending);
        else
          EncodeCCITT1DRow(Data, FWidth, FOut.Stream, FC.FillOrder, FOut.Abort, FPendingCount, FPending);
        break;
      case tiffcomp::Group4:
        EncodeCCITTG4Row(Data, FWidth, FOut.Stream, FC.FillOrder, FOut.Abort, FRef, FPendingCount, FPending);
        break;
      case tiffcomp::LZW: FC.LZWCompress(Data, Bytes, FOut.Stream, FLZW); break;
      case tiffcomp::PackBits:
        // Packed into the strip's buffer, written a strip (or some 1 MB) at a time, not a write per run.
        PackBitsEncodeRow(Data, Bytes, FRows);
        if (FRows.size() >= kRowsLimit) WriteRows();
        break;
      case tiffcomp::Deflate:
      case tiffcomp::AdobeDeflate:
        try {
          FZip->Write(Data, Bytes);
        } catch (const std::exception&) {
          FOut.Abort = true;
        }
        break;
      default:
        // Rows are gathered and written a strip (some 512 KB) at a time, not one call per row; a
        // row converted into its slot is there already.
        if (FSlot) {
          if (Data != FSlot) std::memcpy(FSlot, Data, size_t(Bytes));
          FSlot = nullptr;
        } else {
          FRows.insert(FRows.end(), Data, Data + Bytes);
        }
        if (FRows.size() >= kUncompressedLimit) WriteRows();
    }
  }

  // Where an uncompressed row of Bytes bytes may be converted for the next Row call: its place in
  // the strip's buffer. Null for the other compressions.
  Byte* Slot(Integer Bytes) {
    if (FC.Compression != tiffcomp::None) return nullptr;
    FRows.resize(FRows.size() + size_t(Bytes));
    return FSlot = FRows.data() + FRows.size() - size_t(Bytes);
  }

  // Ends the strip: pending bits, the LZW end code, the deflate stream's last block.
  void Finish() {
    if (FOut.Abort) return Release();
    switch (FC.Compression) {
      case tiffcomp::Group3:
        if (FC.TwoDimensional)
          EncodeCCITTG3TwoDRow(nullptr, FWidth, FOut.Stream, FC.FillOrder, FOut.Abort, FRef, FPendingCount, FPending);
        else
          EncodeCCITT1DRow(nullptr, FWidth, FOut.Stream, FC.FillOrder, FOut.Abort, FPendingCount, FPending);
        break;
      case tiffcomp::Group4:
        EncodeCCITTG4Row(nullptr, FWidth, FOut.Stream, FC.FillOrder, FOut.Abort, FRef, FPendingCount, FPending);
        break;
      case tiffcomp::LZW: FC.LZWCompress(nullptr, 0, FOut.Stream, FLZW); break;
      case tiffcomp::Deflate:
      case tiffcomp::AdobeDeflate:
        try {
          FZip->Finish();
        } catch (const std::exception&) {
          FOut.Abort = true;
        }
        break;
      default: WriteRows(); break;
    }
    Release();
  }

 private:
  void WriteRows() {
    if (!FRows.empty()) FOut.Put(FRows.data(), static_cast<Int64>(FRows.size()));
    FRows.clear();
  }

  // Forgets the strip's state without further output.
  void Release() {
    FRows.clear();
    FSlot = nullptr;
    if (FLZW && FC.LZWCompress) {
      // The encoder frees its state on the end call; a stopped strip ends into a scratch stream.
      TMemoryStream scratch;
      FC.LZWCompress(nullptr, 0, &scratch, FLZW);
    }
    FLZW = nullptr;
    FZip.reset();
    FRef.clear();
    FPendingCount = 0;
    FPending = 0;
  }

  TTIFFOutput& FOut;
  TTIFFWriterContext& FC;
  Integer FWidth;
  TZVTIFFLZWEncoder* FLZW = nullptr;
  std::unique_ptr<TZParallelDeflater> FZip;
  std::vector<Byte> FRef;
  static constexpr size_t kRowsLimit = size_t(1) << 20;
  // Uncompressed rows go out in smaller pieces: a buffer that stays in the cache costs less than a
  // large one touched afresh for every page.
  static constexpr size_t kUncompressedLimit = size_t(128) << 10;
  std::vector<Byte> FRows;  // uncompressed or packed rows not yet written
  Byte* FSlot = nullptr;    // the row Slot gave, not yet taken by Row
  Integer FPendingCount = 0;
  Byte FPending = 0;
};

// Packs the low Bits bits of each value, most significant bit first.
void PackLowBits(const Byte* Values, Integer Count, Integer Bits, Byte* Out) {
  Integer bit = 0;
  std::memset(Out, 0, size_t((Int64(Count) * Bits + 7) / 8));
  for (Integer i = 0; i < Count; ++i)
    for (Integer b = Bits - 1; b >= 0; --b, ++bit)
      if (Values[i] >> b & 1) Out[bit >> 3] |= Byte(0x80 >> (bit & 7));
}

void Difference(Byte* Row, Integer Width, Integer Samples) {
  for (Integer x = Width - 1; x > 0; --x)
    for (Integer s = 0; s < Samples; ++s) Row[x * Samples + s] = Byte(Row[x * Samples + s] - Row[(x - 1) * Samples + s]);
}

// One bitmap row in TIFF sample order.
class TRowConverter {
 public:
  TRowConverter(const TZVBitmap& B, TTIFFWriterContext& C, Integer Samples)
      : FB(B), FC(C), FV(Samples), FBits(WrittenSampleBits(B, C)),
        FAlpha(C.WriteAlpha ? B.GetAlphaChannelOrNil() : nullptr) {
    FRow.resize(size_t(Int64(B.Width()) * FV * std::max(1, FBits / 8) + 4));
    FIdx.resize(size_t(B.Width()));
    if (C.Photometric == 7 && C.WriteAlpha) FLab.resize(size_t(B.Width()) * 3);
  }
  Integer RowBytes() const {
    if (FB.PixelFormat() == zv1g) return (FB.Width() + 7) / 8;
    return Integer((Int64(FB.Width()) * FBits * FV + 7) / 8);
  }
  // Row Y in file order: in Into (RowBytes bytes) when given and the row needs converting, else in
  // the converter's buffer or the bitmap itself.
  const Byte* Convert(Integer Y, Byte* Into = nullptr) {
    const Byte* src = static_cast<const Byte*>(FB.constScanLine(Y));
    const Integer w = FB.Width();
    const Byte* alpha = FAlpha ? static_cast<const Byte*>(FAlpha->constScanLine(Y)) : nullptr;
    Byte* out = Into ? Into : FRow.data();
    switch (FB.PixelFormat()) {
      case zv1g:
        std::memcpy(out, src, size_t(RowBytes()));
        ZVClearBitsPastWidth(out, w);
        return out;
      case zv8p:
      case zv8g:
        if (alpha) return WithAlpha(src, 1, 1, alpha, w);
        if (FC.BitsPerSample >= 8) return src;
        PackLowBits(src, w, FC.BitsPerSample, out);
        return out;
      case zv16g:
      case zvRGB48:
        if (alpha) return WithAlpha(src, FB.PixelFormat() == zvRGB48 ? 3 : 1, 2, alpha, w);
        return src;
      case zv32f: return src;
      case zvCIELab: return ConvertLab(src, alpha, w, out);
      case zvCMYK:
        for (Integer x = 0, o = 0; x < w; ++x) {
          for (Integer s = 0; s < 4; ++s) out[o++] = Byte(255 - src[x * 4 + s]);
          if (alpha) out[o++] = alpha[x];
        }
        return out;
      default: return ConvertRGB(src, alpha, w, out);
    }
  }

 private:
  // Each pixel's Samples samples of Bytes bytes, then its alpha at the same depth (x 257 for 16 bits).
  const Byte* WithAlpha(const Byte* Src, Integer Samples, Integer Bytes, const Byte* Alpha, Integer W) {
    Byte* out = FRow.data();
    const size_t pixel = size_t(Samples * Bytes);
    for (Integer x = 0; x < W; ++x, out += pixel + size_t(Bytes)) {
      std::memcpy(out, Src + size_t(x) * pixel, pixel);
      std::memset(out + pixel, Alpha[x], size_t(Bytes));
    }
    return FRow.data();
  }

  // L, a, b (and alpha): the image's own samples, or the row converter's CIELab form of its colours.
  const Byte* ConvertLab(const Byte* Src, const Byte* Alpha, Integer W, Byte* Out) {
    const Byte* lab = Src;
    if (FB.PixelFormat() != zvCIELab) {
      Byte* into = Alpha ? FLab.data() : Out;
      ConvertPixelRowHookInUse()(Src, 1, into, FC.Params, W, 4);
      lab = into;
    }
    const Integer v = Alpha ? 4 : 3;
    if (Alpha) {
      for (Integer x = 0; x < W; ++x) {
        std::memcpy(Out + x * 4, lab + x * 3, 3);
        Out[x * 4 + 3] = Alpha[x];
      }
    } else if (lab != Out) {
      std::memcpy(Out, lab, size_t(W) * 3);
    }
    if (FC.Predictor == 2) Difference(Out, W, v);
    return Out;
  }

  const Byte* ConvertRGB(const Byte* Src, const Byte* Alpha, Integer W, Byte* Out) {
    if (FC.Photometric == 7) return ConvertLab(Src, Alpha, W, Out);
    Byte* out = Out;
    if (FC.Photometric == 1 || FC.Photometric == 3) {
      for (Integer x = 0; x < W; ++x) {
        const TRGB c{Src[x * 3], Src[x * 3 + 1], Src[x * 3 + 2]};
        // Grey samples are the nearest level of the depth's ramp (the quantizer's index).
        FIdx[size_t(x)] = Byte(FC.Photometric == 1 && !FC.ColorIndex ? c.r >> (8 - std::min(8, FC.BitsPerSample))
                                                                      : FC.ColorIndex(c));
      }
      if (Alpha && FC.BitsPerSample == 16) {
        std::vector<Byte> wide(size_t(W) * 2);
        for (Integer x = 0; x < W; ++x) wide[size_t(2 * x)] = wide[size_t(2 * x + 1)] = FIdx[size_t(x)];
        return WithAlpha(wide.data(), 1, 2, Alpha, W);
      }
      if (Alpha) return WithAlpha(FIdx.data(), 1, 1, Alpha, W);
      if (FC.BitsPerSample == 16) {
        for (Integer x = 0; x < W; ++x) {
          const Word v = Word(FIdx[size_t(x)] * 257);
          out[x * 2] = Byte(v), out[x * 2 + 1] = Byte(v >> 8);
        }
      } else if (FC.BitsPerSample == 8) {
        std::memcpy(out, FIdx.data(), size_t(W));
      } else {
        PackLowBits(FIdx.data(), W, FC.BitsPerSample, out);
      }
      return out;
    }
    const Integer v = Alpha ? 4 : 3;
    if (!Alpha) {
      ZVSwapRedBlueRow(Src, out, W);
      if (FC.Predictor == 2) Difference(out, W, v);
      return out;
    }
    for (Integer x = 0; x < W; ++x) {
      out[x * v] = Src[x * 3 + 2], out[x * v + 1] = Src[x * 3 + 1], out[x * v + 2] = Src[x * 3];
      if (Alpha) out[x * v + 3] = Alpha[x];
    }
    if (FC.Predictor == 2) Difference(out, W, v);
    return out;
  }

  const TZVBitmap& FB;
  TTIFFWriterContext& FC;
  Integer FV;
  Integer FBits;  // of one written sample
  const TZVBitmap* FAlpha;
  std::vector<Byte> FRow, FIdx, FLab;
};

// The samples of a row: those of the photometric, and the alpha when PlanAlpha chose to write it.
Integer PlannedSamples(const TZVBitmap& B, const TTIFFWriterContext& C) {
  Integer v = SamplesOfPhotometric(C.Photometric);
  if (B.PixelFormat() == zvCMYK) v = 4;
  if (B.PixelFormat() == zv24RGB && v < 3 && C.Photometric != 3 && C.Photometric != 1) v = 3;
  return C.WriteAlpha ? v + 1 : v;
}

const char* CompressionName(Integer Compression) {
  switch (Compression) {
    case tiffcomp::CCITTHuffman: return "CCITT modified Huffman";
    case tiffcomp::Group3: return "CCITT Group 3";
    case tiffcomp::Group4: return "CCITT Group 4";
    case tiffcomp::OldJPEG: return "old-style JPEG";
    case tiffcomp::JPEG: return "JPEG";
    default: return "this";
  }
}

}  // namespace

void PlanAlpha(const TZVBitmap& Source, const TZVBitmap& Working, TTIFFWriterContext& C, TZVProgressRecord& Progress) {
  C.WriteAlpha = false;
  const TZVBitmap* alpha = Source.GetAlphaChannelOrNil();
  if (alpha == nullptr || alpha->Full) return;
  const Integer c = C.Compression;
  const bool compressionHolds = c == tiffcomp::None || c == tiffcomp::LZW || c == tiffcomp::PackBits ||
                                c == tiffcomp::Deflate || c == tiffcomp::AdobeDeflate;
  const TZVPixelFormat pf = Working.PixelFormat();
  const Integer bps = C.BitsPerSample;
  const bool single = C.Photometric == 1 || C.Photometric == 3;
  const bool layout = (pf == zv24RGB && !single) ||
                      (pf == zv24RGB && single && (bps == 8 || (bps == 16 && C.Photometric == 1))) || pf == zvCMYK ||
                      pf == zvRGB48 || pf == zvCIELab || pf == zv8g || pf == zv16g || (pf == zv8p && bps == 8);
  // A page that cannot hold transparency refuses only a picture that shows some: a plane whose
  // pixels are all opaque, though not marked so (a composed animation's), is left out.
  if ((!compressionHolds || !layout) && !ZVAnyTransparentPixel(Source)) return;
  if (!compressionHolds)
    ZVCodecRefuseOptions(Progress, kTIFF, "alpha",
                         std::string(CompressionName(c)) +
                             " compression cannot hold the image's transparency; choose no compression, LZW, "
                             "PackBits or Deflate (ZIP), or remove the alpha channel",
                         {.AlphaCures = true, .Option = "TIFF_Compression", .Value = double(c)});
  if (layout && Working.GetAlphaChannelOrNil() == nullptr)
    ZVCodecFail(Progress, kTIFF, "alpha", "the conversion of the image for this page drops its transparency");
  if (!layout)
    ZVCodecRefuseOptions(
        Progress, kTIFF, "alpha",
        "a page of " + std::to_string(pf == zv1g ? 1 : pf == zv32f ? 32 : bps) + "-bit " +
            (pf == zv1g ? "bilevel" : pf == zv32f ? "floating-point grey" : C.Photometric == 3 ? "palette" : "samples") +
            " cannot hold the image's transparency; " +
            (pf == zv32f ? "remove the alpha channel" : "choose 256 colours or more, or remove the alpha channel"),
        {.AlphaCures = true, .Option = {}, .Value = 0});
  C.WriteAlpha = true;
}

namespace {
// The page's JPEG stream: quality and colour space from the context, CMYK as TIFF's ink values.
void WritePageJPEG(TStream* Stream, const TZVBitmap& Bitmap, TZVProgressRecord& Progress,
                   const TTIFFWriterContext& Context) {
  TIOParams params(nullptr);
  params.JPEG_Quality = Context.JPEGQuality;
  params.JPEG_ColorSpace = Context.JPEGColorSpace;
  WriteJPEGStream(Stream, Bitmap, &params, Progress, {.ComplementCMYK = true});
}

// Subsampling as the JPEG writer's YCbCr default (2 x 2); no other page has chroma to subsample.
void AddSubsamplingTag(TTIFFOutput& Out, TZVTIFFIFDWriter& Writer, const TTIFFWriterContext& Context) {
  if (Context.Photometric != 6) return;
  bool error = false;
  Writer.AddShortArray(Out.Stream, error, 530, {2, 2});
  if (error) Out.Abort = true;
}

// The whole page as one JPEG stream, one strip.
void WriteTIFFJPEGStrip(TTIFFOutput& Out, const TZVBitmap& Bitmap, TZVTIFFIFDWriter& Writer,
                        TZVProgressRecord& Progress, TTIFFWriterContext& Context) {
  const Int64 start = Out.Stream->Position();
  try {
    WritePageJPEG(Out.Stream, Bitmap, Progress, Context);
  } catch (const std::exception&) {
    Out.Abort = true;
  }
  if (ZVAborted(Progress)) Out.Abort = true;
  Writer.AddLong(278, DWord(Bitmap.Height()));
  Writer.AddLong(273, DWord(start));
  Writer.AddLong(279, DWord(Out.Stream->Position() - start));
  AddSubsamplingTag(Out, Writer, Context);
}
}  // namespace

void WriteTIFFStrips(TTIFFOutput& Out, const TZVBitmap& Bitmap, TZVTIFFIFDWriter& Writer,
                     TZVProgressRecord& Progress, TTIFFWriterContext& Context) {
  if (Context.Compression == tiffcomp::JPEG) return WriteTIFFJPEGStrip(Out, Bitmap, Writer, Progress, Context);
  const Integer h = Bitmap.Height();
  Integer rows = h, strips = 1;
  const bool oneStrip = Context.Compression == tiffcomp::Deflate || Context.Compression == tiffcomp::AdobeDeflate;
  if (!oneStrip) {
    const Int64 rowLength = (Int64(Bitmap.Width()) * PixelFormatBits(Bitmap.PixelFormat()) + 7) / 8;
    strips = Context.Params->TIFF_StripCount > 0 ? Integer(Context.Params->TIFF_StripCount)
                                                 : Integer(std::max<Int64>(1, Int64(h) * rowLength / 524288));
    strips = std::clamp(strips, 1, std::max(1, h));
    rows = h / strips;
    strips = (h + rows - 1) / rows;  // a last, shorter strip takes the rest
  }
  TRowConverter conv(Bitmap, Context, PlannedSamples(Bitmap, Context));
  const Integer bytes = conv.RowBytes();
  std::vector<DWord> offsets, counts;
  TStripCoder coder(Out, Context, Bitmap.Width());
  TZVRowProgress progress(Progress, h, false);
  Int64 start = Out.Stream->Position();
  coder.Begin();
  Integer inStrip = 0;
  for (Integer y = 0; y < h; ++y) {
    progress.Step();
    Byte* slot = coder.Slot(bytes);
    coder.Row(conv.Convert(y, slot), bytes);
    const bool last = y == h - 1;
    if (++inStrip == rows || last || Out.Abort) {
      coder.Finish();
      const Int64 end = Out.Stream->Position();
      offsets.push_back(DWord(start));
      counts.push_back(DWord(end - start));
      start = end;
      inStrip = 0;
      if (!last && !Out.Abort) coder.Begin();
    }
    if (Out.Abort || progress.Aborted()) {
      Out.Abort = true;
      break;
    }
  }
  bool error = false;
  Writer.AddLong(278, DWord(rows));
  if (offsets.size() == 1) {
    Writer.AddLong(273, offsets[0]);
    Writer.AddLong(279, counts[0]);
  } else if (!offsets.empty()) {
    Writer.AddLongArray(Out.Stream, error, 273, Integer(offsets.size()), offsets.data());
    Writer.AddLongArray(Out.Stream, error, 279, Integer(counts.size()), counts.data());
  }
  if (error) Out.Abort = true;
}

void WriteTIFFOldJPEG(TTIFFOutput& Out, const TZVBitmap& Bitmap, TZVTIFFIFDWriter& Writer,
                      TZVProgressRecord& Progress, TTIFFWriterContext& Context) {
  TMemoryStream jpeg;
  WritePageJPEG(&jpeg, Bitmap, Progress, Context);
  if (ZVAborted(Progress)) Out.Abort = true;
  const Int64 p = Out.Stream->Position();
  const Byte* data = static_cast<const Byte*>(jpeg.Memory());
  const Int64 size = jpeg.Size();
  Out.Put(data, size);
  Int64 k = 0;
  while (k + 1 < size && !(data[k] == 0xFF && data[k + 1] == 0xDA)) ++k;
  Writer.AddLong(514, DWord(size));
  Writer.AddLong(513, DWord(p));
  Writer.AddLong(278, DWord(Bitmap.Height()));
  Writer.AddLong(279, DWord(size - k));
  Writer.AddLong(273, DWord(p + k));
  Writer.AddShort(512, 1, nullptr);
  AddSubsamplingTag(Out, Writer, Context);
}

}  // namespace tiffwrite

void PackBitsEncodeRow(const Byte* Row, Integer Count, std::vector<Byte>& Out) {
  if (Count <= 0) return;
  // At most one header byte per 128 literal bytes beyond the row itself.
  const size_t start = Out.size();
  Out.resize(start + size_t(Count) + size_t(Count) / 128 + 2);
  Byte* o = Out.data() + start;
  Integer literal = 0, p = 0;
  const auto flush = [&] {
    const Integer n = p - literal;
    if (n <= 0) return;
    *o++ = Byte(n - 1);
    std::memcpy(o, Row + literal, size_t(n));
    o += n;
  };
  while (p < Count) {
    Integer run = 1;
    while (p + run < Count && run < 128 && Row[p + run] == Row[p]) ++run;
    if (run < 4) {
      if (p - literal == 128) {
        flush();
        literal = p;
      } else {
        ++p;
      }
      continue;
    }
    flush();
    *o++ = Byte(1 - run);
    *o++ = Row[p];
    p += run;
    literal = p;
  }
  flush();
  Out.resize(size_t(o - Out.data()));
}

void PackBitsEncodeRow(const Byte* Row, Integer Count, TStream* Stream, TZVAbortFlag& AbortFlag) {
  std::vector<Byte> packed;
  PackBitsEncodeRow(Row, Count, packed);
  if (!packed.empty()) StreamWriteWithErrorFlag(Stream, AbortFlag, packed.data(), Int64(packed.size()));
}
