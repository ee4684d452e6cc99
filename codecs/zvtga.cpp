/*
 * Reads and writes TGA pictures and offers both to the codec registry together with a content
 * test. A read goes to the end of the stream first for the extension fields, comes back for the
 * header, then takes ID text, colour map and pixel rows in file order; TTGARowDecoder turns each
 * stored row into a packed 1-bit row or 24-bit pixels, with alpha collected in a separate mask. A
 * write first settles depth, palette and compression in PrepareSource, builds the header from that
 * result, and sends encoded rows out in large chunks before the extension and footer. The caller's
 * TIOParams serves both ways: reading fills it, and writing takes its choices from it and adjusts
 * some of them to match what is written.
 */
#include "zvtga.h"
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "private/zvcodecshared.h"
#include "radudizproc_dib.h"
#include "radudizproc_reduce.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zvexif.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvmask.h"
#include "zvquant.h"
#include "zvsettings.h"
#include "zvxBitmaps.h"

namespace {

constexpr const char* kTGA = "TGA";
// The extension area is read and written as one block of 495 bytes, and the offsets used on it
// below count from its first byte.
constexpr Integer kTGAHeaderSize = 18, kFooterSize = 26, kExtensionSize = 495;
constexpr char kSignature[18] = "TRUEVISION-XFILE.";  // with its zero byte: the footer's 18 bytes
// Rows go out in chunks: one write per row costs more than the rows.
constexpr size_t kTGAWriteChunk = size_t(4) << 20;
// One packet of two bytes gives 128 pixels.
constexpr Int64 kMaxPacketExpansion = 128;


// The 18-byte header over its named offsets.
struct TTGAHeader {
  Byte IdLength = 0, MapType = 0, ImageType = 0;
  // The 16-bit fields are held in the wider Integer, so sums such as MapFirst + i cannot wrap at
  // 65535.
  Integer MapFirst = 0, MapLength = 0;
  Byte MapEntryBits = 0;
  Integer XOrigin = 0, YOrigin = 0, Width = 0, Height = 0;
  Byte Depth = 0, Descriptor = 0;

  // B must hold 18 bytes. Fields are loaded one by one as little-endian values, so neither the
  // padding of this struct nor the machine's byte order matters.
  void Parse(const Byte* B) {
    IdLength = B[0], MapType = B[1], ImageType = B[2];
    MapFirst = ZVLoadLE16(B + 3), MapLength = ZVLoadLE16(B + 5), MapEntryBits = B[7];
    XOrigin = ZVLoadLE16(B + 8), YOrigin = ZVLoadLE16(B + 10), Width = ZVLoadLE16(B + 12), Height = ZVLoadLE16(B + 14);
    Depth = B[16], Descriptor = B[17];
  }
  // The mirror of Parse, with the same offsets; a change to one needs the same change in the
  // other.
  void Write(Byte* B) const {
    B[0] = IdLength, B[1] = MapType, B[2] = ImageType;
    ZVStoreLE16(B + 3, MapFirst), ZVStoreLE16(B + 5, MapLength), B[7] = MapEntryBits;
    ZVStoreLE16(B + 8, XOrigin), ZVStoreLE16(B + 10, YOrigin), ZVStoreLE16(B + 12, Width), ZVStoreLE16(B + 14, Height);
    B[16] = Depth, B[17] = Descriptor;
  }
  // Right only for types that ValidType accepts: 9, 10 and 11 are the packed forms of 1, 2 and 3.
  bool Compressed() const { return ImageType >= 9; }
  // Descriptor bit 0x20 tells that the first stored row is the top one; without it rows run from
  // the bottom up.
  bool TopDown() const { return (Descriptor & 0x20) != 0; }
  bool RightToLeft() const { return (Descriptor & 0x10) != 0; }
  // A 16-bit grey image holds grey and alpha bytes, not 5-5-5 colour.
  bool GreyWithAlpha() const { return (ImageType == 3 || ImageType == 11) && Depth == 16; }
  // Bytes of one stored unit: a pixel, or a byte of a packed row for 1 and 4 bits.
  Integer UnitBytes() const { return Depth <= 8 ? 1 : Depth / 8; }
  // Stored units of one row.
  Int64 RowUnits() const { return Depth == 1 ? (Int64(Width) + 7) / 8 : Depth == 4 ? (Int64(Width) + 1) / 2 : Width; }
};

bool ValidType(Byte T) { return T == 1 || T == 2 || T == 3 || T == 9 || T == 10 || T == 11; }
bool ValidDepth(Byte D) { return D == 1 || D == 4 || D == 8 || D == 16 || D == 24 || D == 32; }

// Text ends at the first zero byte, or after Max bytes when the field has none, so an unterminated
// field is not read past its end.
std::string FieldText(const Byte* P, size_t Max) {
  size_t n = 0;
  while (n < Max && P[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(P), n);
}

// The footer and, when it carries the signature, the extension area; defaults otherwise.
void ReadExtension(TStream* Stream, Int64 Start, TIOParams* P) {
  // Defaults go in first because each early return below leaves them standing; values from an
  // earlier read of the same parameters do not survive.
  P->TGA_Author.clear();
  P->TGA_ImageName.clear();
  P->TGA_Date = CurrentDate();
  P->TGA_Background = TRGB{0, 0, 0};
  P->TGA_AspectRatio = 1.0;
  P->TGA_Gamma = 2.2;
  const Int64 size = Stream->Size();
  Byte footer[kFooterSize];
  // Less than a header and a footer together cannot hold both, and the seek below would land
  // before the footer's 26 bytes exist.
  if (size - Start < kTGAHeaderSize + kFooterSize) return;
  Stream->SetPosition(size - kFooterSize);
  if (Stream->Read(footer, kFooterSize) != kFooterSize || std::memcmp(footer + 8, kSignature, 18) != 0) return;
  // The offset counts from the picture's first byte, not from the stream's, as WriteTGAStream
  // stores it. A picture that begins at 100 with an offset of 5000 has its extension at 5100.
  const Int64 at = Start + ZVLoadLE32(footer);
  Byte e[kExtensionSize];
  // Offset 0 means that there is no extension area; one that would pass the end of the stream is
  // ignored too.
  if (ZVLoadLE32(footer) == 0 || at + kExtensionSize > size) return;
  Stream->SetPosition(at);
  if (Stream->Read(e, kExtensionSize) != kExtensionSize) return;
  P->TGA_Author = FieldText(e + 2, 41);
  P->TGA_ImageName = FieldText(e + 379, 41);
  const Integer month = ZVLoadLE16(e + 367), day = ZVLoadLE16(e + 369), year = ZVLoadLE16(e + 371);
  const Integer hour = ZVLoadLE16(e + 373), minute = ZVLoadLE16(e + 375), second = ZVLoadLE16(e + 377);
  TDateTime date = 0;
  // A date outside these ranges, such as the all-zero fields of a file without one, leaves the
  // current date in place.
  if (month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1 && year <= 2499 && hour < 24 && minute < 60 &&
      second < 60 && TryEncodeDateTime(year, month, day, hour, minute, second, date))
    P->TGA_Date = date;
  P->TGA_Background = MakeRGB(e[471], e[472], e[473]);
  // Both ratios are stored as numerator and denominator. A zero in either keeps the default and
  // avoids a division by zero; 15000 over 10000 gives 1.5.
  if (ZVLoadLE16(e + 474) != 0 && ZVLoadLE16(e + 476) != 0)
    P->TGA_AspectRatio = double(ZVLoadLE16(e + 474)) / ZVLoadLE16(e + 476);
  if (ZVLoadLE16(e + 478) != 0 && ZVLoadLE16(e + 480) != 0)
    P->TGA_Gamma = double(ZVLoadLE16(e + 478)) / ZVLoadLE16(e + 480);
}

// The palette: the default colour cube, then the colour map's entries from the first entry on
// (at most 256 kept; the map is always passed over by its full length), or the grey ramp and
// black and white of maps the file does not have.
struct TTGAPalette {
  TRGB Colours[256];
  Byte Alpha[256];
  // Turns true only when a 32-bit map entry is kept; until then Alpha holds 255 throughout.
  bool HasAlpha = false;
};

void ReadPalette(TZVBinaryReader& In, const TTGAHeader& H, TTGAPalette& Pal, TIOParams* P, TZVProgressRecord& Progress) {
  // Eight red by eight green by four blue levels fill all 256 entries, so an index that the file's
  // map does not cover still has a colour. With j = 1, k = 2, l = 3, entry 43 gets red 60, green
  // 92, blue 252.
  for (Integer j = 0; j < 8; ++j)
    for (Integer k = 0; k < 8; ++k)
      for (Integer l = 0; l < 4; ++l)
        Pal.Colours[j * 32 + k * 4 + l] = MakeRGB(Byte(j * 32 + 28), Byte(k * 32 + 28), Byte(l * 64 + 60));
  std::fill(std::begin(Pal.Alpha), std::end(Pal.Alpha), Byte(255));
  P->FreeColorMap();
  P->TGA_GrayLevel = false;
  if (H.MapType != 1) {
    // Eight-bit pixels without a map are grey levels. The identity ramp lets the decoder treat
    // them like any indexed row, and the flag tells a later write that the page was grey.
    if (H.Depth == 8) {
      for (Integer i = 0; i < 256; ++i) Pal.Colours[i] = TRGB{Byte(i), Byte(i), Byte(i)};
      P->TGA_GrayLevel = true;
    } else if (H.Depth == 1) {
      Pal.Colours[0] = TRGB{0, 0, 0}, Pal.Colours[1] = TRGB{255, 255, 255};
    }
    return;
  }
  // Entry sizes round up to whole bytes: 15 bits take 2 bytes.
  const Integer entryBytes = (H.MapEntryBits + 7) / 8;
  const Int64 mapBytes = Int64(H.MapLength) * entryBytes;
  // Checked before the loop so that each entry is read whole; otherwise a short read would leave
  // bytes of the previous entry in e.
  if (mapBytes > In.Remaining())
    ZVCodecFail(Progress, kTGA, "colour map", Num(H.MapLength) + " entries of " + Num(H.MapEntryBits) +
                                                  " bits pass the end of the file");
  Byte e[32];  // entries of up to 255 bits; only 15, 16, 24 and 32 give colours
  for (Integer i = 0; i < H.MapLength; ++i) {
    In.TakeUpTo(e, entryBytes);
    const Integer at = H.MapFirst + i;
    // The entry has already been read, so skipping it keeps the reader in step with the file. With
    // MapFirst 250 and 10 entries, six fill 250 to 255 and four are dropped.
    if (at >= 256) continue;
    if (H.MapEntryBits == 15 || H.MapEntryBits == 16) {
      // Five bits per colour, red highest; the top bit is ignored. Multiplying by 8 makes the
      // brightest level 248, not 255.
      const Integer v = ZVLoadLE16(e);
      Pal.Colours[at] = MakeRGB(Byte(((v >> 10) & 31) * 8), Byte(((v >> 5) & 31) * 8), Byte((v & 31) * 8));
    } else if (H.MapEntryBits == 24 || H.MapEntryBits == 32) {
      // The file's entry order is blue, green, red, which is also the order of TRGB in memory.
      Pal.Colours[at] = TRGB{e[0], e[1], e[2]};
      if (H.MapEntryBits == 32) Pal.Alpha[at] = e[3], Pal.HasAlpha = true;
    }
  }
  P->ColorMap.assign(Pal.Colours, Pal.Colours + std::min(H.MapLength, 256));
}

// One row of stored units at a time; a packet that passes the end of a row goes on in the next.
class TTGARowDecoder {
 public:
  // Header, palette and reader are held by reference and must outlive the decoder. The header must
  // have passed the type and depth checks, since the sizes here come from it. FRaw holds one
  // stored row and is reused.
  TTGARowDecoder(TZVBinaryReader& In, const TTGAHeader& H, const TTGAPalette& Pal)
      : FIn(In), FH(H), FPal(Pal), FUnit(H.UnitBytes()), FUnits(Integer(H.RowUnits())),
        FRaw(size_t(FUnits) * size_t(FUnit)) {}

  // Line gets the packed row (1 bit) or blue, green, red triples; Alpha (when given) the alpha.
  // Where the data ends early the rest of the row is black and Ended turns true.
  void Row(Byte* Line, Byte* Alpha) {
    Byte* raw = FRaw.data();
    if (!FH.Compressed()) {
      // Missing bytes become zero units, which still pass through Expand: in an indexed image they
      // take the colour of entry 0.
      const Int64 got = FIn.TakeUpTo(raw, Int64(FRaw.size()));
      std::memset(raw + got, 0, FRaw.size() - size_t(got));
      FEnded = FEnded || got < Int64(FRaw.size());
    } else {
      DecodePackets(raw);
    }
    Expand(raw, Line, Alpha);
  }
  bool Ended() const { return FEnded; }

 private:
  // Fills one row from packets. FLeft, FRun and FValue carry an unfinished packet into the next
  // call: with rows of 100 pixels, a run of 128 gives 100 units to this row and the first 28 to
  // the next. Rows must therefore be decoded in file order, with none skipped.
  void DecodePackets(Byte* Raw) {
    const size_t unit = size_t(FUnit);
    for (Integer x = 0; x < FUnits;) {
      if (FLeft == 0) {
        Byte h = 0;
        // A run's value is read together with its header byte and kept in FValue, because later
        // rows may still repeat it. A value cut short counts as the end of the data.
        if (!FIn.Next(h) || (h & 0x80 && FIn.TakeUpTo(FValue, FUnit) != FUnit)) {  // the data ended early
          std::memset(Raw + size_t(x) * unit, 0, size_t(FUnits - x) * unit);
          FEnded = true;
          return;
        }
        // The high bit marks a run and the low seven bits hold the length less one: 0x83 is a run
        // of 4 units, 0x03 is 4 literal units.
        FRun = (h & 0x80) != 0;
        FLeft = (h & 127) + 1;
      }
      const Integer k = std::min(FLeft, FUnits - x);
      Byte* out = Raw + size_t(x) * unit;
      if (FRun) {
        for (Integer i = 0; i < k; ++i, out += unit) std::memcpy(out, FValue, unit);
      } else {
        const Int64 want = Int64(k) * FUnit, got = FIn.TakeUpTo(out, want);
        if (got < want) {
          // The data may stop inside a unit, so the cleared part is counted in bytes from the last
          // byte received to the row's end.
          std::memset(out + got, 0, size_t(FUnits - x) * unit - size_t(got));
          FEnded = true;
          return;
        }
      }
      x += k, FLeft -= k;
    }
  }

  // Turns stored units into the form the bitmap takes. Alpha is written only where the format
  // supplies it; otherwise the values the caller put there stay.
  void Expand(const Byte* Raw, Byte* Line, Byte* Alpha) const {
    const Integer w = FH.Width;
    const auto index = [&](Integer X, Byte I) {
      std::memcpy(Line + 3 * X, &FPal.Colours[I], 3);
      if (Alpha && FPal.HasAlpha) Alpha[X] = FPal.Alpha[I];
    };
    switch (FH.Depth) {
      case 1: std::memcpy(Line, Raw, size_t(FUnits)); return;
      case 4:
        // The left pixel sits in the high four bits: byte 0x3A gives index 3, then index 10.
        for (Integer x = 0; x < w; ++x) index(x, Byte((Raw[x / 2] >> ((x & 1) ? 0 : 4)) & 15));
        return;
      case 8:
        for (Integer x = 0; x < w; ++x) index(x, Raw[x]);
        return;
      case 16:
        if (FH.GreyWithAlpha()) {
          for (Integer x = 0; x < w; ++x) {
            Line[3 * x] = Line[3 * x + 1] = Line[3 * x + 2] = Raw[2 * x];
            if (Alpha) Alpha[x] = Raw[2 * x + 1];
          }
          return;
        }
        for (Integer x = 0; x < w; ++x) {
          const Integer v = ZVLoadLE16(Raw + 2 * x);
          Line[3 * x] = Byte((v & 31) * 8), Line[3 * x + 1] = Byte(((v >> 5) & 31) * 8);
          Line[3 * x + 2] = Byte(((v >> 10) & 31) * 8);
        }
        return;
      // Stored pixels already have the bitmap's blue, green, red order, so no channel is moved.
      case 24: std::memcpy(Line, Raw, size_t(w) * 3); return;
      // Only 32 bits reach this case, because ValidDepth has refused the other depths.
      default:
        for (Integer x = 0; x < w; ++x) {
          std::memcpy(Line + 3 * x, Raw + 4 * x, 3);
          if (Alpha) Alpha[x] = Raw[4 * x + 3];
        }
    }
  }

  TZVBinaryReader& FIn;
  const TTGAHeader& FH;
  const TTGAPalette& FPal;
  Integer FUnit, FUnits;
  std::vector<Byte> FRaw;
  // Units of the current packet still to be handed out; 0 means that the next byte is a packet
  // header.
  Integer FLeft = 0;
  bool FRun = false, FEnded = false;
  // Four bytes hold the largest unit, a 32-bit pixel.
  Byte FValue[4] = {};
};

void Mirror(Byte* Line, Byte* Alpha, const TTGAHeader& H) {
  const Integer w = H.Width;
  if (H.Depth == 1) {
    // Bits are swapped pixel by pixel because reversing whole bytes would move the padding into
    // the picture. At width 10 only bits 0 to 9 change places, and the last six of the second byte
    // stay.
    for (Integer a = 0, b = w - 1; a < b; ++a, --b) {
      const bool va = GetBitMsbFirst(Line, a), vb = GetBitMsbFirst(Line, b);
      SetBitMsbFirst(Line, a, vb), SetBitMsbFirst(Line, b, va);
    }
    return;
  }
  auto* px = reinterpret_cast<TRGB*>(Line);
  std::reverse(px, px + w);
  // The alpha row turns with its colours so that each value stays with its pixel.
  if (Alpha) std::reverse(Alpha, Alpha + w);
}

// Describes the file's format, not the bitmap's: an 8-bit file reports one sample of 8 bits though
// it is decoded to 24-bit pixels. The resolution comes from the global settings because no
// resolution is read from the file.
void SetParams(const TTGAHeader& H, TIOParams* P) {
  P->TGA_XPos = H.XOrigin, P->TGA_YPos = H.YOrigin;
  P->Width = P->FileWidth = H.Width;
  P->Height = P->FileHeight = H.Height;
  const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  P->SetHorizontalDpi(gs->DefaultDpiX);
  P->SetVerticalDpi(gs->DefaultDpiY);
  P->SetFrameCount(1);
  switch (H.Depth) {
    case 1: P->BitsPerSample = 1, P->SamplesPerPixel = 1; break;
    case 4: P->BitsPerSample = 4, P->SamplesPerPixel = 1; break;
    case 8: P->BitsPerSample = 8, P->SamplesPerPixel = 1; break;
    case 16:
      if (H.GreyWithAlpha()) P->BitsPerSample = 8, P->SamplesPerPixel = 2;
      else P->BitsPerSample = 5, P->SamplesPerPixel = 3;
      break;
    case 24: P->BitsPerSample = 8, P->SamplesPerPixel = 3; break;
    default: P->BitsPerSample = 8, P->SamplesPerPixel = 4;
  }
}

}  // namespace

// The header has no signature to look for, so the test accepts any 18 bytes whose type, depth, map
// flag and dimensions are plausible. The stream position is put back before either return, so
// another format can be tested next.
bool IsTGAStream(TStream* Stream) {
  const Int64 start = Stream->Position();
  Byte raw[kTGAHeaderSize];
  const bool got = Stream->Read(raw, kTGAHeaderSize) == kTGAHeaderSize;
  Stream->SetPosition(start);
  if (!got) return false;
  TTGAHeader h;
  h.Parse(raw);
  return ValidType(h.ImageType) && ValidDepth(h.Depth) && h.MapType < 2 && h.Width != 0 && h.Height != 0;
}

namespace {
void TGAReadImage(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool IgnoreAlpha,
                  std::unique_ptr<TZVMask>& Mask, bool ParamsOnly, TZVProgressRecord& Progress) {
  const Int64 start = Stream->Position();
  ReadExtension(Stream, start, Params);
  // ReadExtension leaves the stream near its end, so the header needs this seek.
  Stream->SetPosition(start);
  Byte raw[kTGAHeaderSize];
  if (Stream->Read(raw, kTGAHeaderSize) != kTGAHeaderSize) ZVCodecFail(Progress, kTGA, "header", "fewer than 18 bytes");
  TTGAHeader h;
  h.Parse(raw);
  Params->TGA_XPos = h.XOrigin, Params->TGA_YPos = h.YOrigin;
  if (!ValidType(h.ImageType)) ZVCodecFail(Progress, kTGA, "header", "image type " + Num(h.ImageType) + " is unknown");
  if (!ValidDepth(h.Depth)) ZVCodecFail(Progress, kTGA, "header", Num(h.Depth) + " bits per pixel is unknown");
  SetParams(h, Params);
  // From here on the file is taken through this reader alone, in its stored order: ID text, colour
  // map, pixels.
  TZVBinaryReader in(Stream);
  // The ID field is always passed over by its full length, but the text ends at its first zero
  // byte; with no zero byte, the whole field is kept.
  std::string id(h.IdLength, '\0');
  in.TakeUpTo(id.data(), h.IdLength);
  Params->TGA_Descriptor = id.substr(0, id.find('\0'));
  TTGAPalette pal;
  ReadPalette(in, h, pal, Params, Progress);
  Params->TGA_Compressed = h.Compressed();
  const Int64 rowBytes = h.RowUnits() * h.UnitBytes();
  // Runs after the colour map, so the remaining bytes are those from the pixels on, and before the
  // bitmap is allocated. A request for parameters alone passes zero for both byte counts, as no
  // pixels will be read.
  ZVCheckImageSize(kTGA,
                   TZVImageSize{.Width = h.Width, .Height = h.Height, .BitsPerPixel = h.Depth,
                                .BytesNeeded = ParamsOnly ? 0 : rowBytes * h.Height,
                                .BytesPresent = ParamsOnly ? 0 : in.Remaining(),
                                .MaxExpansion = h.Compressed() ? kMaxPacketExpansion : 1},
                   Progress);
  // Leaves before the 4-bit check below, so the parameters of a run-length coded 4-bit file can
  // still be read.
  if (ParamsOnly) return;
  if (h.Depth == 4 && h.Compressed())
    ZVCodecFail(Progress, kTGA, "pixels", "run-length coded 4-bit rows are not supported");
  ZVAllocateImage(*Bitmap, h.Width, h.Height, h.Depth == 1 ? zv1g : zv24RGB, Progress, kTGA, "pixels");
  // Alpha comes from 32-bit pixels, from grey and alpha pairs, or from a 32-bit colour map used by
  // indexed pixels.
  const bool alpha = !IgnoreAlpha && (h.Depth == 32 || h.GreyWithAlpha() ||
                                      (h.MapType == 1 && h.MapEntryBits == 32 && h.Depth <= 8));
  std::vector<Byte> alphaRow;
  if (alpha) {
    if (!Mask) Mask = std::make_unique<TZVMask>();
    Mask->Allocate(h.Width, h.Height, 8);
    // Opaque is the starting value, so rows that are never decoded do not turn transparent.
    Mask->Fill(255);
    alphaRow.assign(size_t(h.Width), 255);
  }
  std::vector<Byte> line(size_t(Bitmap->RowLen()), 0);
  TTGARowDecoder rows(in, h, pal);
  const bool mirror = h.RightToLeft();
  TZVRowProgress progress(Progress, h.Height, false);
  TZVUndecodedRows undecoded(*Bitmap, !h.TopDown(), alpha ? Mask.get() : nullptr);
  // The stored row in which the data ends, if it does before the last row is whole.
  Integer cutRow = -1;
  ZVDecodeRows(undecoded, [&] {
    for (Integer i = 0; i < h.Height && !progress.Aborted(); ++i) {
      rows.Row(line.data(), alpha ? alphaRow.data() : nullptr);
      if (mirror) Mirror(line.data(), alpha ? alphaRow.data() : nullptr, h);
      // In a bottom-up picture of height 5, stored row 0 goes to bitmap row 4.
      const Integer y = h.TopDown() ? i : h.Height - 1 - i;
      // Only pixel bytes are copied; the line buffer has the bitmap's full row length, which may
      // be longer.
      std::memcpy(Bitmap->Scanline(y), line.data(), size_t(h.Depth == 1 ? rowBytes : Int64(h.Width) * 3));
      if (alpha) std::memcpy(Mask->GetScanline(y), alphaRow.data(), alphaRow.size());
      undecoded.Done();
      progress.Step();
      // Tested after the copy, so the partly filled row is kept in the picture. The failure is
      // raised only once the mask has been completed below.
      if (rows.Ended()) {
        cutRow = i;
        break;
      }
    }
  });
  if (Mask && alpha) {
    // The mask's rows were written directly through GetScanline, so its bounds and full flag are
    // worked out again before IsEmpty is asked.
    Mask->RecomputeBounds();
    Mask->UpdateFullFlag();
    if (Mask->IsEmpty()) Mask.reset();  // every alpha 0: taken as no alpha at all
  }
  // The rows decoded so far stay in the picture.
  if (cutRow >= 0)
    ZVCodecFailDataEndsEarly(Progress, kTGA, "pixels", cutRow, h.Height);
}
}  // namespace

// The reader reports by the abort flag: a failure of the frame stops it there, its text kept as
// the reason.
void ReadTGAStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool IgnoreAlpha,
                   std::unique_ptr<TZVMask>& Mask, bool ParamsOnly, TZVProgressRecord& Progress) {
  ZVReadWithinBoundary(Progress,
                       [&] { TGAReadImage(Stream, Bitmap, Params, IgnoreAlpha, Mask, ParamsOnly, Progress); });
}

namespace {

// What the writer writes: its depth, the image it reads, the palette and how indexes are found.
struct TTGASource {
  Integer Depth = 24;
  // Copies made by conversion. Image points to the caller's bitmap or to one of these, so they
  // must live as long as the source is read.
  std::unique_ptr<TZVBitmap> Own, Own2;
  const TZVBitmap* Image = nullptr;
  bool Grey = false;
  // Zero when no colour map is written; otherwise the number of entries in both the header and the
  // palette.
  Integer MapLength = 0;
  TZVArrayOfTRGB Palette;
  std::unique_ptr<TZVQuantizer> Quantizer;
};

// Chooses one of four forms: packed 1-bit, 8-bit indexes with a map, 8-bit grey, or 24-bit colour
// that becomes 32-bit with a mask. It also changes P, in TGA_Compressed and ColorMap, so it must
// run before HeaderFor.
void PrepareSource(const TZVBitmap& Bitmap, TIOParams* P, const TZVMask* Mask, TZVProgressRecord& Progress,
                   TTGASource& S) {
  S.Image = &Bitmap;
  const TZVPixelFormat pf = Bitmap.GetPixelFormat();
  if (pf != zv24RGB && pf != zv1g) S.Image = (S.Own = ZVConvertedCopy(Bitmap, zv24RGB, Progress, kTGA)).get();
  const auto as24 = [&] {
    if (S.Image->GetPixelFormat() == zv1g) S.Image = (S.Own2 = ZVConvertedCopy(*S.Image, zv24RGB, Progress, kTGA)).get();
  };
  // A map or grey page of a file's depth (or grey that a read left) holds while the picture fits
  // it: its colours in the entries, no transparency, grey for a grey page.
  const bool oneSample = P->SamplesPerPixel == 1;
  const Integer bits = P->BitsPerSample;
  // True when the grey flag was left by a read and not set by the application; only then must the
  // picture still be grey for the flag to count.
  const bool greyOfFile = oneSample && bits == 8 && P->TGA_GrayLevel && !P->SetByApplication(&TIOParamsFields::TGA_GrayLevel);
  if (oneSample && (bits == 1 || bits == 4 || bits == 8))
    ZVBoundFileDepth(*P, [&] {
      // The limit follows the depth: 4 bits allow 16 colours. A mask or transparency also rules
      // the page out, as neither can be kept in these forms.
      const TZVPictureColours c = ZVPictureColours(Bitmap, 1 << bits);
      return !Mask && !c.Transparent && (greyOfFile ? c.Grey : c.Colours <= (1 << bits));
    });
  if (P->SamplesPerPixel == 1 && P->BitsPerSample == 1) {
    TZVOneBitPage page = ZVOneBitPage(*S.Image, Progress, kTGA);
    if (page.BlackAndWhite()) {
      S.Depth = 1;
      // One-bit rows are written unpacked under type 3, so the parameter is brought in line.
      P->TGA_Compressed = false;
      if (page.Own) S.Image = (S.Own2 = std::move(page.Own)).get();
      return;
    }
    // A 1-bit page is grey, black and white: one or two other colours go out as 8-bit indexes
    // into a map of two entries.
    S.Depth = 8;
    as24();
    S.MapLength = 2;
    S.Quantizer = std::make_unique<TZVQuantizer>(S.Image, S.Palette, S.MapLength);
    // WriteTGAStream reads exactly MapLength entries, so the palette is given that size.
    S.Palette.resize(size_t(S.MapLength));
    P->ColorMap = S.Palette;
    return;
  }
  if (P->SamplesPerPixel == 1 && (P->BitsPerSample == 4 || P->BitsPerSample == 8)) {
    // Sixteen colours go out as 8-bit indexes into a 16-entry map: readers decode those.
    S.Depth = 8;
    as24();
    // Grey that the application asked for applies to any picture, and EncodeRow reduces its
    // colours to levels; grey from a file is dropped for a map once the picture holds colour.
    S.Grey = P->BitsPerSample == 8 && P->TGA_GrayLevel && (!greyOfFile || ZVPictureColours(*S.Image, 0).Grey);
    if (S.Grey) return;
    S.MapLength = P->BitsPerSample == 4 ? 16 : 256;
    S.Quantizer = std::make_unique<TZVQuantizer>(S.Image, S.Palette, S.MapLength);
    S.Palette.resize(size_t(S.MapLength));
    P->ColorMap = S.Palette;
    return;
  }
  as24();
  S.Depth = Mask ? 32 : 24;
  // Pictures with alpha go out uncompressed; HeaderFor gives depth 32 type 2 whatever the flag
  // says.
  if (Mask) P->TGA_Compressed = false;
}

TTGAHeader HeaderFor(const TTGASource& S, TIOParams* P, TZVProgressRecord& Progress) {
  const Integer w = S.Image->GetWidth(), ht = S.Image->GetHeight();
  if (w > 65535 || ht > 65535)
    ZVCodecFail(Progress, kTGA, "writing", Num(w) + " x " + Num(ht) + " pixels do not fit the header's 16-bit fields");
  TTGAHeader h;
  // The length counts a closing zero byte, so text is cut at 254 characters to keep the sum within
  // 255. "abc" gives 4 and an empty text gives 1.
  h.IdLength = Byte(std::min<size_t>(P->TGA_Descriptor.size(), 254) + 1);
  h.XOrigin = std::clamp<Integer>(P->TGA_XPos, 0, 65535), h.YOrigin = std::clamp<Integer>(P->TGA_YPos, 0, 65535);
  h.Width = w, h.Height = ht, h.Depth = Byte(S.Depth);
  // Bit 0x20 matches the writer's order of rows from the top; the 8 added at 32 bits is the number
  // of alpha bits per pixel.
  h.Descriptor = S.Depth == 32 ? 0x28 : 0x20;
  const bool rle = P->TGA_Compressed;
  switch (S.Depth) {
    case 1: h.ImageType = 3; break;
    case 8:
      if (S.Grey) {
        h.ImageType = rle ? 11 : 3;
      } else {
        h.MapType = 1, h.ImageType = rle ? 9 : 1, h.MapLength = S.MapLength, h.MapEntryBits = 24;
      }
      break;
    case 24: h.ImageType = rle ? 10 : 2; break;
    default: h.ImageType = 2;
  }
  return h;
}

// Run-length packets of one row of Count units of Unit bytes (never across rows).
void EncodePackets(const Byte* Row, Integer Count, Integer Unit, std::vector<Byte>& Out) {
  const size_t u = size_t(Unit);
  const auto same = [&](Integer a, Integer b) { return std::memcmp(Row + size_t(a) * u, Row + size_t(b) * u, u) == 0; };
  for (Integer i = 0; i < Count;) {
    Integer run = 1;
    while (run < 128 && i + run < Count && same(i, i + run)) ++run;
    if (run >= 2) {
      // A run of 5 is written as 0x84 and one copy of the unit.
      Out.push_back(Byte((run - 1) | 0x80));
      Out.insert(Out.end(), Row + size_t(i) * u, Row + size_t(i + 1) * u);
      i += run;
      continue;
    }
    // Literals go on until the next two units are equal, where a run pays off. For A B C C this
    // takes two, giving header 1, A, B, and the next pass writes 0x81, C. At least one unit is
    // taken, because a run of 1 means the first differs from its neighbour or is the last.
    Integer n = 0;
    while (i + n < Count && n < 127 && !(i + n + 1 < Count && same(i + n, i + n + 1))) ++n;
    if (n == 127 && i + n == Count - 1) n = 128;  // a packet that reaches the row's end takes its last pixel
    Out.push_back(Byte(n - 1));
    Out.insert(Out.end(), Row + size_t(i) * u, Row + size_t(i + n) * u);
    i += n;
  }
}

// Appends row Y to Out in the form the header announces. Line is scratch space that the caller
// keeps between rows to avoid allocating each time.
void EncodeRow(TTGASource& S, const TTGAHeader& H, TZVMask* Mask, Integer Y, std::vector<Byte>& Line,
               std::vector<Byte>& Out) {
  const Integer w = H.Width;
  const auto* row = static_cast<const Byte*>(S.Image->constScanLine(Y));
  const Byte* units = row;
  if (S.Depth == 1) {
    Out.insert(Out.end(), row, row + (w + 7) / 8);
    // At width 10 the last byte is masked with 0xC0, keeping its two pixels.
    if (w % 8) Out.back() &= Byte(0xFF << (8 - w % 8));  // the padding bits are not pixels
    return;
  }
  const auto* px = reinterpret_cast<const TRGB*>(row);
  if (S.Depth == 8) {
    Line.resize(size_t(w));
    for (Integer x = 0; x < w; ++x)
      Line[size_t(x)] = Byte(S.Grey ? RGBToGrayLevel(Integer(px[x].r) << 16 | Integer(px[x].g) << 8 | px[x].b)
                                    : S.Quantizer->ColorIndex(px[x]));
    units = Line.data();
  } else if (S.Depth == 32) {
    Line.resize(size_t(w) * 4);
    const Byte* alpha = Mask->GetScanline(Y);
    // Builds blue, green, red, alpha units. The mask must be as wide as the image, which
    // WriteTGAStream has checked.
    for (Integer x = 0; x < w; ++x) std::memcpy(&Line[size_t(x) * 4], px + x, 3), Line[size_t(x) * 4 + 3] = alpha[x];
    units = Line.data();
  }
  const Integer unit = S.Depth / 8;
  if (H.Compressed()) {
    EncodePackets(units, w, unit, Out);
  } else {
    Out.insert(Out.end(), units, units + size_t(w) * size_t(unit));
  }
}

void PutExtensionAndFooter(std::vector<Byte>& Out, Int64 ExtensionOffset, TIOParams* P) {
  // Starting from zeros leaves every field not set below empty.
  Byte e[kExtensionSize] = {};
  ZVStoreLE16(e, kExtensionSize);
  // At most 40 characters are copied, so the field's 41st byte stays zero and ends the text.
  std::memcpy(e + 2, P->TGA_Author.data(), std::min<size_t>(P->TGA_Author.size(), 40));
  std::memcpy(e + 379, P->TGA_ImageName.data(), std::min<size_t>(P->TGA_ImageName.size(), 40));
  Integer y = 0, mo = 0, d = 0, hr = 0, mi = 0, s = 0;
  DecodeDateTime(P->TGA_Date, y, mo, d, hr, mi, s);
  ZVStoreLE16(e + 367, mo), ZVStoreLE16(e + 369, d), ZVStoreLE16(e + 371, y);
  ZVStoreLE16(e + 373, hr), ZVStoreLE16(e + 375, mi), ZVStoreLE16(e + 377, s);
  e[470] = 0, e[471] = P->TGA_Background.r, e[472] = P->TGA_Background.g, e[473] = P->TGA_Background.b;
  // Ratios are written over a fixed denominator of 10000: 1.5 becomes 15000. The clamp limits
  // values to 6.5535, and a negative one becomes 0, which ReadExtension takes as no value.
  const auto ratio = [](double V) { return Integer(std::clamp<double>(Trunc(V * 10000), 0, 65535)); };
  ZVStoreLE16(e + 474, static_cast<Word>(ratio(P->TGA_AspectRatio))), ZVStoreLE16(e + 476, 10000);
  ZVStoreLE16(e + 478, static_cast<Word>(ratio(P->TGA_Gamma))), ZVStoreLE16(e + 480, 10000);
  Out.insert(Out.end(), e, e + kExtensionSize);
  Byte f[kFooterSize] = {};
  ZVStoreLE32(f, DWord(ExtensionOffset));
  std::memcpy(f + 8, kSignature, 18);
  Out.insert(Out.end(), f, f + kFooterSize);
}

}  // namespace

void WriteTGAStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, const TZVMask* Mask,
                    TZVProgressRecord& Progress) {
  if (Bitmap.IsEmpty()) ZVCodecFail(Progress, kTGA, "writing", "the image is empty");
  auto* mask = const_cast<TZVMask*>(Mask);  // read only: its rows are reached through GetScanline
  if (mask && (mask->Width() != Bitmap.GetWidth() || mask->Height() != Bitmap.GetHeight() || mask->BitsPerPixel() != 8))
    ZVCodecFail(Progress, kTGA, "writing", "the alpha mask does not match the image");
  TTGASource s;
  // The order matters: the header is built from the depth, map length and compression flag settled
  // here.
  PrepareSource(Bitmap, Params, mask, Progress, s);
  const TTGAHeader h = HeaderFor(s, Params, Progress);
  std::vector<Byte> out(kTGAHeaderSize), line;
  // A row is added only while the buffer is below the chunk size, so one chunk plus one row at its
  // worst packing bounds it and spares reallocations.
  out.reserve(kTGAWriteChunk + size_t(h.Width) * 5 + 1024);
  h.Write(out.data());
  out.insert(out.end(), Params->TGA_Descriptor.begin(), Params->TGA_Descriptor.begin() + (h.IdLength - 1));
  out.push_back(0);
  for (Integer i = 0; i < h.MapLength; ++i)
    out.insert(out.end(), {s.Palette[size_t(i)].b, s.Palette[size_t(i)].g, s.Palette[size_t(i)].r});
  // Stands in when the caller supplies no abort flag, so the stream writes and the row loop can
  // rely on one.
  TZVAbortFlag localAbort{false};
  TZVAbortFlag& abort = Progress.Aborting ? *Progress.Aborting : localAbort;
  Int64 written = 0;
  const auto flush = [&] {
    StreamWriteWithErrorFlag(Stream, abort, out.data(), Int64(out.size()));
    // Counts the bytes already sent, as the extension's offset cannot be taken from the buffer
    // alone once it has been emptied.
    written += Int64(out.size());
    out.clear();
  };
  TZVRowProgress progress(Progress, h.Height, false);
  for (Integer y = 0; y < h.Height && !abort; ++y) {
    EncodeRow(s, h, mask, y, line, out);
    if (out.size() >= kTGAWriteChunk) flush();
    progress.Step();
  }
  // An aborted write ends without extension and footer, and rows still in the buffer are not sent.
  if (abort) return;
  // The offset is the number of bytes before the extension, sent and still buffered, counted from
  // the header's first byte.
  PutExtensionAndFooter(out, written + Int64(out.size()), Params);
  flush();
}

namespace {
bool TestTGA(TStream* Stream, TZVFileFormat) { return IsTGAStream(Stream); }
void RegistryReadTGA(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                     TZVProgressRecord& Progress) {
  std::unique_ptr<TZVMask> mask;
  ReadTGAStream(Stream, Bitmap, Params, false, mask, ParamsOnly, Progress);
  // The registry's reader has no mask parameter, so the alpha moves into the bitmap's own alpha
  // plane; an empty bitmap has nothing to attach it to.
  if (mask && !ParamsOnly && !Bitmap->IsEmpty()) ZVMaskToAlphaPlane(*mask, *Bitmap);
}
void RegistryWriteTGA(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress) {
  // The mask is owned here and must last until the write returns, as WriteTGAStream only borrows
  // it.
  std::unique_ptr<TZVMask> mask = ZVAlphaPlaneToMask(Bitmap);
  WriteTGAStream(Stream, Bitmap, Params, mask.get(), Progress);
}
}  // namespace

const TZVCodecEntry kTGACodec = {
    .FileType = zvfTGA, .ReadProc = RegistryReadTGA, .WriteProc = RegistryWriteTGA, .TestProc = TestTGA};
