// JPEG inside TIFF: compressed strips and tiles (compression 7, with the page's shared tables) and
// old-style JPEG pages (compression 6 and the JPEG interchange tags), through the JPEG reader.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include "Classes.h"
#include "radudizproc_dib.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvmask.h"
#include "zvtiff.h"
#include "zvtiffread_private.h"
#include "zvxBitmaps.h"

namespace zvtiff {
namespace {

// Copies Count bytes at Offset (from the main base) of the page's stream into Out; false when
// the stream does not hold them.
bool CopyFromPage(TTIFFReaderContext& C, Int64 Offset, Int64 Count, TStream* Out) {
  TStream* s = C.MainReader.Stream;
  const Int64 at = C.MainReader.BaseOffset + Offset;
  if (Offset < 0 || Count < 0 || at < 0 || at > C.StreamSize || Count > C.StreamSize - at) return false;
  std::vector<Byte> buf(static_cast<size_t>(Count));
  s->SetPosition(at);
  s->ReadBuffer(buf.data(), Count);
  if (Count > 0) Out->WriteBuffer(buf.data(), Count);
  return true;
}

// The fields a JPEG read changes in the page's parameters, kept across it.
struct TSavedFields {
  Integer Frames, DpiX, DpiY, Width, Height, FileWidth, FileHeight;
  explicit TSavedFields(const TIOParams* P)
      : Frames(P->ImageCount), DpiX(P->DpiX), DpiY(P->DpiY), Width(P->Width), Height(P->Height),
        FileWidth(P->FileWidth), FileHeight(P->FileHeight) {}
  void Restore(TIOParams* P) const {
    P->SetFrameCount(Frames);
    P->SetHorizontalDpi(DpiX);
    P->SetVerticalDpi(DpiY);
    P->Width = Width;
    P->Height = Height;
    P->FileWidth = FileWidth;
    P->FileHeight = FileHeight;
  }
};

// Copies Source into Dest at (X, Y), clipped, in Dest's format.
// The rows land opaque in Alpha (when given): the page's mask starts transparent.
void PlaceRows(TZVBitmap* Source, TZVBitmap* Dest, Integer X, Integer Y, Integer Rows, TZVMask* Alpha = nullptr) {
  if (Source->IsEmpty()) return;
  if (Source->PixelFormat() != Dest->PixelFormat()) Source->ConvertPixelFormat(Dest->PixelFormat());
  const Integer w = std::min(Source->Width(), Dest->Width() - X);
  const Integer h = std::min({Source->Height(), Rows, Dest->Height() - Y});
  if (w <= 0 || h <= 0) return;
  Source->CopyRectTo(Dest, 0, 0, X, Y, w, h, false);
  if (Alpha && X + w <= Alpha->Width())
    for (Integer y = Y; y < Y + h; ++y)
      if (Byte* a = Alpha->GetScanline(y)) std::memset(a + X, 255, static_cast<size_t>(w));
}

// Progress of one strip among several: its own record shares the abort flag, the caller's
// counter moves by one strip.
bool SeveralBlocks(const TTIFFReaderContext& C) {
  return (C.TileWidth > 0 ? C.TileOffsets.size() : C.StripOffsets.size()) > 1;
}
}  // namespace

namespace {
// Runs the JPEG reader over one strip or tile (with the page's shared tables) on the page's
// parameters, the fields it changes kept; the progress of one block among several moves the
// caller's counter by one. Returns the rows read; a block that gives fewer than it holds fails
// the page.
Integer ReadJPEGBlock(TTIFFReaderContext& C, const Byte* Data, Int64 DataSize, Integer Rows, TZVBitmap* Into,
                      TZVJPEGReadOptions O) {
  TMemoryStream data, tables;
  if (DataSize > 0) data.WriteBuffer(Data, DataSize);
  data.SetPosition(0);
  const bool hasTables = !C.JPEGTables.empty();
  if (hasTables) {
    tables.WriteBuffer(C.JPEGTables.data(), static_cast<Int64>(C.JPEGTables.size()));
    tables.SetPosition(0);
  }
  const bool several = SeveralBlocks(C);
  TZVProgressRecord own;
  InitProgressWithoutCallbackChecked(C.Progress->Aborting, false, own);
  TZVProgressRecord& progress = several ? own : *C.Progress;
  TIOParams* P = C.Params;
  const TSavedFields saved(P);
  O.WithMetadata = false, O.ComplementCMYK = true, O.ApplyColorProfile = false;
  Integer rows = 0;
  try {
    rows = ReadJPEGStream(&data, hasTables ? &tables : nullptr, Into, P, progress, O);
  } catch (const std::exception&) {
    saved.Restore(P);
    if (!hasTables) throw;
    rows = 0;
  }
  saved.Restore(P);
  if (several && C.Progress->fOnProgress) {
    ++C.Progress->val;
    const Integer percent = static_cast<Integer>(C.Progress->val * C.Progress->per2);
    if (percent != C.LastPercent) C.Progress->fOnProgress(C.Progress->Sender, C.LastPercent = percent);
  }
  // A strip that gives fewer rows than it holds leaves the image damaged: say so.
  if (rows < Rows && !C.Aborted())
    C.Abort("strips", "a JPEG strip gave " + std::to_string(rows) + " of its " + std::to_string(Rows) + " rows");
  return rows;
}
}  // namespace

void DecodeJPEGStrip(TTIFFReaderContext& C, const TTIFFTarget& Target, const Byte* Data, Int64 DataSize,
                     Integer Width, Integer Rows) {
  TZVBitmap strip;
  strip.Allocate(Width, std::max(Rows, 1), Target.Bitmap->PixelFormat());
  const bool raw = !C.JPEGTables.empty() && C.Photometric == 2;
  const Integer rows = ReadJPEGBlock(C, Data, DataSize, std::min(Rows, strip.Height()), &strip,
                                     {.RawComponents = raw, .NativePixelFormat = C.Params->NativePixelFormat});
  if (C.Aborted()) {
    if (rows > 0) PlaceRows(&strip, Target.Bitmap, Target.ColumnOffset, Target.FirstRow, rows, C.AlphaMask);
    return;
  }
  if (raw)
    for (Integer y = 0; y < strip.Height(); ++y) SwapRBInRow(strip.GetScanline(y), strip.Width());
  PlaceRows(&strip, Target.Bitmap, Target.ColumnOffset, Target.FirstRow, Rows, C.AlphaMask);
}

Integer DecodeJPEGStripSamples(TTIFFReaderContext& C, const Byte* Data, Int64 DataSize, Integer Width, Integer Rows,
                               std::vector<Byte>& Samples) {
  const Integer spp = C.SamplesPerPixel;
  const size_t rowBytes = static_cast<size_t>(Width) * static_cast<size_t>(spp);
  Samples.assign(rowBytes * static_cast<size_t>(std::max(Rows, 0)), 0);
  Integer mismatch = 0;
  TZVBitmap unused;
  const Integer rows = ReadJPEGBlock(
      C, Data, DataSize, Rows, &unused,
      {.MaxRows = Rows, .StoredRows = [&](Integer Row, const Byte* Stored, Integer Pixels, Integer Components) {
         if (Components != spp) mismatch = Components;
         else if (Row < Rows)
           std::memcpy(Samples.data() + rowBytes * static_cast<size_t>(Row), Stored,
                       static_cast<size_t>(std::min(Width, Pixels)) * static_cast<size_t>(spp));
       }});
  if (mismatch == 0) return rows;
  if (!C.Aborted())
    C.Abort("strips", "a JPEG strip holds " + std::to_string(mismatch) + " components, the page " +
                          std::to_string(spp) + " samples per pixel");
  return 0;
}

Integer SumOf16Bytes(const Byte* Counts) {
  Integer sum = 0;
  for (Integer k = 0; k < 16; ++k) sum += Counts[k];
  return sum;
}

void WriteJPEGMarker(TStream* Output, Byte Code, Integer Length, const Byte* Payload) {
  const Byte head[4] = {0xFF, Code, static_cast<Byte>((Length + 2) >> 8), static_cast<Byte>(Length + 2)};
  Output->WriteBuffer(head, Length >= 1 ? 4 : 2);
  if (Length >= 1) Output->WriteBuffer(Payload, Length);
}

namespace {
// Sampling factors of the first component of a rebuilt frame: YCbCr pages keep their luma at the
// tags' subsampling (2 x 2 when the tag is absent, as TIFF defines it), other pages 1 x 1.
bool LumaSampling(const TTIFFReaderContext& C, Integer Components, Byte& Sampling) {
  Sampling = 0x11;
  if (C.Photometric != 6 || Components != 3) return true;
  auto valid = [](Integer F) { return F == 1 || F == 2 || F == 4; };
  if (!valid(C.YCbCrSubsamplingH) || !valid(C.YCbCrSubsamplingV)) return false;
  Sampling = static_cast<Byte>(C.YCbCrSubsamplingH << 4 | C.YCbCrSubsamplingV);
  return true;
}

Integer TableCount(const TTIFFReaderContext& C) {
  Integer n = 0;
  while (n < 4 && C.JPEGQTables[n] > 0) ++n;
  return n;
}
}  // namespace

bool BuildJFIFFromOldJPEG(TTIFFReaderContext& C, TStream* Output, Integer Width, Integer Height, Int64 DataOffset,
                          Int64 DataCount) {
  auto read = [&](Int64 Offset, Byte* Into, Integer Count) {
    TMemoryStream m;
    if (!CopyFromPage(C, Offset, Count, &m)) return false;
    if (Count > 0) std::memcpy(Into, m.Memory(), static_cast<size_t>(Count));
    return true;
  };
  WriteJPEGMarker(Output, 0xD8, 0, nullptr);
  const Byte app0[14] = {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0};
  WriteJPEGMarker(Output, 0xE0, 14, app0);
  const Integer n = TableCount(C);
  Byte sampling = 0x11;
  if (!LumaSampling(C, n, sampling)) return false;
  for (Integer i = 0; i < n; ++i) {
    Byte dqt[65];
    dqt[0] = static_cast<Byte>(i);
    if (!read(C.JPEGQTables[i], dqt + 1, 64)) return false;
    WriteJPEGMarker(Output, 0xDB, 65, dqt);
  }
  std::vector<Byte> sof = {8, Byte(Height >> 8), Byte(Height), Byte(Width >> 8), Byte(Width), Byte(n)};
  for (Integer i = 0; i < n; ++i) sof.insert(sof.end(), {Byte(i + 1), i == 0 ? sampling : Byte(0x11), Byte(i)});
  WriteJPEGMarker(Output, 0xC0, static_cast<Integer>(sof.size()), sof.data());
  for (Integer cls = 0; cls < 2; ++cls)
    for (Integer i = 0; i < n; ++i) {
      const Integer at = cls == 0 ? C.JPEGDCTables[i] : C.JPEGACTables[i];
      Byte dht[1 + 16 + 256];
      dht[0] = static_cast<Byte>(cls * 0x10 + i);
      if (!read(at, dht + 1, 16)) return false;
      const Integer symbols = std::min(SumOf16Bytes(dht + 1), 256);
      if (!read(Int64(at) + 16, dht + 17, symbols)) return false;
      WriteJPEGMarker(Output, 0xC4, 17 + symbols, dht);
    }
  std::vector<Byte> sos = {Byte(n)};
  sos.reserve(1 + 2 * size_t(n) + 3);
  for (Integer i = 0; i < n; ++i) sos.push_back(Byte(i + 1)), sos.push_back(Byte(i * 16 + i));
  for (Byte b : {0, 63, 0}) sos.push_back(b);  // spectral selection 0..63, no approximation
  WriteJPEGMarker(Output, 0xDA, static_cast<Integer>(sos.size()), sos.data());
  if (!CopyFromPage(C, DataOffset, DataCount, Output)) return false;
  WriteJPEGMarker(Output, 0xD9, 0, nullptr);
  return true;
}

namespace {
// How the strips (or the single tile) of an old-style page become JPEG streams: Frame writes the
// stream of strip I, a frame of W x H pixels, into M and gives the bytes the strip's count names
// (0: none, it runs to the end); it answers why the strip cannot be framed, or nothing.
struct TOldJPEGStrips {
  bool Tiled = false;
  Integer RowsPerStrip = 1;
  size_t Count = 0;
  TZVPixelFormat Format = zv24RGB;
  bool Native = false;
  TZVJPEGReadOptions Options;
  const TTIFFYCbCrToRGB* Colour = nullptr;  // YCbCr samples to turn into colour here
  std::function<std::string(size_t I, Integer W, Integer H, TMemoryStream& M, Int64& Need)> Frame;
};

// Each strip is a JPEG stream of its own, decoded and placed at its rows. A strip that yields more
// than half its rows counts as read (a set abort flag is cleared); one that yields fewer stops the
// page. A strip that runs past the end of the file stops the page after its rows are placed, unless
// every row came from the bytes the file holds.
void ReadOldJPEGStrips(TTIFFReaderContext& C, TZVBitmap* Bitmap, const TOldJPEGStrips& S) {
  ZVAllocateImage(*Bitmap, C.Width, C.Height, S.Format, *C.Progress, kTIFFCodecName, "image");
  ZVClearRows(*Bitmap, 0, C.Height);  // a strip that does not decode leaves black rows
  const Integer rps = S.RowsPerStrip;
  TIOParams scratch;
  scratch.NativePixelFormat = S.Native;
  TZVJPEGReadOptions options = S.Options;
  options.NativePixelFormat = S.Native;
  for (size_t i = 0; i < S.Count && Int64(i) * rps < C.Height && !C.Aborted(); ++i) {
    const Integer first = static_cast<Integer>(i) * rps, rows = std::min(rps, C.Height - first);
    // A tile is coded whole, at its own size, and cut to the page.
    const Integer w = S.Tiled && C.TileWidth > 0 ? C.TileWidth : C.Width;
    const Integer h = S.Tiled && C.TileLength > 0 ? C.TileLength : rows;
    TMemoryStream m;
    Int64 need = 0;
    if (const std::string problem = S.Frame(i, w, h, m, need); !problem.empty())
      return C.Abort("old-style JPEG", problem);
    const Int64 at = S.Tiled ? C.TileOffsets[0] : C.StripOffsets[i];
    ConvertUpToCut(C, S.Tiled ? "tile" : "strip", i, at, need, [&] {
      m.SetPosition(0);
      TZVBitmap strip;
      TZVProgressRecord own;
      InitProgressWithoutCallbackChecked(C.Progress->Aborting, false, own);
      const Integer got = ReadJPEGStream(&m, nullptr, &strip, &scratch, S.Count == 1 ? *C.Progress : own, options);
      const Integer want = std::min(rows, h);
      // libjpeg ends data cut short with an end marker and goes on: the rows came from the file's
      // bytes only when it neither warned (a scan ran out of data) nor had later scans to wait for.
      C.BlockRowsWhole = got >= want && !C.Aborted() && scratch.JPEG_WarningCount == 0 && !scratch.JPEG_Progressive;
      if (got > rps / 2 && C.Aborted()) {
        *C.Progress->Aborting = false;  // most of the strip is there: the page goes on, its reason forgotten
        ZVClearReason();
      } else if (got < want && !C.Aborted()) {
        C.Abort("old-style JPEG", "strip " + std::to_string(i) + " gave " + std::to_string(got) + " of its " +
                                      std::to_string(want) + " rows");
      }
      if (S.Colour && strip.PixelFormat() == zv24RGB)
        for (Integer y = 0; y < strip.Height(); ++y)
          S.Colour->Row(static_cast<Byte*>(strip.GetScanline(y)), strip.Width());
      PlaceRows(&strip, Bitmap, 0, first, std::min(rows, got));
    });
    if (C.Progress->fOnProgress && S.Count > 1)
      C.Progress->fOnProgress(C.Progress->Sender, static_cast<Integer>(100.0 * double(i + 1) / double(S.Count)));
  }
}

// Old-style JPEG whose tables lie in the tags and whose strips (or single tile) hold only
// entropy-coded data. Each strip is a frame of its own, as libtiff reads them (its decoder
// restarts at every strip); YCbCr samples are upsampled by repeating them and turned into colour
// with the page's coefficients and reference black and white, as libtiff does.
void OldJPEGFromTables(TTIFFReaderContext& C, TZVBitmap* Bitmap) {
  const bool tiled = C.StripOffsets.empty();
  const Integer n = TableCount(C);
  Byte sampling = 0x11;
  if (!LumaSampling(C, n, sampling))
    return C.Abort("old-style JPEG", "YCbCr subsampling " + std::to_string(C.YCbCrSubsamplingH) + " x " +
                                         std::to_string(C.YCbCrSubsamplingV) + " is not read");
  if (tiled && C.TileOffsets.size() > 1)
    return C.Abort("old-style JPEG", "pages of " + std::to_string(C.TileOffsets.size()) +
                                         " tiles with tables in tags are not read");
  const bool ycc = C.Photometric == 6 && n == 3;
  const Integer mcuRows = 8 * (sampling & 0x0F);
  TOldJPEGStrips s;
  s.Tiled = tiled;
  s.RowsPerStrip = tiled ? C.Height : std::max(C.RowsPerStrip, 1);
  s.Count = tiled ? 1 : C.StripOffsets.size();
  if (!tiled && s.Count > 1 && s.RowsPerStrip % mcuRows != 0)
    return C.Abort("old-style JPEG", "strips of " + std::to_string(s.RowsPerStrip) + " rows, not whole rows of " +
                                         std::to_string(mcuRows) + "-row blocks, are not read");
  s.Format = n == 1 && C.Params->NativePixelFormat ? zv8g : zv24RGB;
  s.Native = C.Params->NativePixelFormat;
  s.Options = {.RawComponents = ycc,
               .WithMetadata = false,
               .ApplyColorProfile = false,
               .ReadICCProfile = false,
               .FancyUpsampling = !ycc};
  const TTIFFYCbCrToRGB colour(*C.Params);
  if (ycc) s.Colour = &colour;
  s.Frame = [&C, tiled](size_t I, Integer W, Integer H, TMemoryStream& M, Int64& Need) -> std::string {
    if (W > 65535 || H > 65535)
      return "a frame of " + std::to_string(W) + " x " + std::to_string(H) + " pixels has no JPEG form";
    const Int64 at = tiled ? C.TileOffsets[0] : C.StripOffsets[I];
    const std::vector<Int64>& counts = tiled ? C.TileByteCounts : C.StripByteCounts;
    const Int64 left = C.StreamSize - C.MainReader.BaseOffset - at;
    Need = counts.size() > I && counts[I] > 0 ? counts[I] : 0;
    if (BuildJFIFFromOldJPEG(C, &M, W, H, at, Need > 0 ? std::min(Need, left) : left)) return {};
    return "the tables or the data of " + (tiled ? std::string("the tile") : "strip " + std::to_string(I)) +
           " lie outside the stream";
  };
  ReadOldJPEGStrips(C, Bitmap, s);
}

// Strip data that is a whole JPEG stream (some writers put one there and the tables in the tags
// as well) is read as such.
bool StripsHoldJPEGStreams(TTIFFReaderContext& C) {
  TMemoryStream soi;
  return !C.StripOffsets.empty() && CopyFromPage(C, C.StripOffsets[0], 2, &soi) &&
         static_cast<const Byte*>(soi.Memory())[0] == 0xFF && static_cast<const Byte*>(soi.Memory())[1] == 0xD8;
}

Integer DecodeWhole(TTIFFReaderContext& C, TMemoryStream& M, TZVBitmap* Bitmap) {
  M.SetPosition(0);
  TIOParams* P = C.Params;
  const TSavedFields saved(P);
  const Integer rows = ReadJPEGStream(&M, nullptr, Bitmap, P, *C.Progress,
                                      {.WithMetadata = false, .NativePixelFormat = P->NativePixelFormat});
  saved.Restore(P);
  return rows;
}

// Strips of JPEG streams: the interchange header (SOI and tables), for strips after the first the
// first marker segment of strip 0, then the strip's own bytes.
void OldJPEGStrips(TTIFFReaderContext& C, TZVBitmap* Bitmap) {
  TOldJPEGStrips s;
  s.RowsPerStrip = std::max(C.RowsPerStrip, 1);
  s.Count = C.StripOffsets.size();
  s.Options = {.WithMetadata = false, .ReadICCProfile = false, .MaxRows = s.RowsPerStrip};
  s.Frame = [&C](size_t I, Integer, Integer, TMemoryStream& M, Int64& Need) -> std::string {
    if (C.JPEGInterchangeFormat != 0 && C.JPEGInterchangeFormatLength > 0)
      CopyFromPage(C, C.JPEGInterchangeFormat, C.JPEGInterchangeFormatLength, &M);
    if (I > 0) {
      TMemoryStream len;
      if (CopyFromPage(C, C.StripOffsets[0] + 2, 2, &len)) {
        const Byte* l = static_cast<const Byte*>(len.Memory());
        CopyFromPage(C, C.StripOffsets[0], ZVLoadBE16(l) + 2, &M);
      }
    }
    const Int64 left = C.StreamSize - C.MainReader.BaseOffset - C.StripOffsets[I];
    Need = C.StripByteCounts[std::min(I, C.StripByteCounts.size() - 1)];
    CopyFromPage(C, C.StripOffsets[I], std::min<Int64>(Need, left), &M);
    return {};
  };
  ReadOldJPEGStrips(C, Bitmap, s);
}
}  // namespace

void ReadTIFFOldJPEG(TTIFFReaderContext& C, TZVBitmap* Bitmap) {
  const bool tables = C.JPEGInterchangeFormat == 0 && C.JPEGQTables[0] && C.JPEGDCTables[0] && C.JPEGACTables[0];
  if (tables && C.StripOffsets.empty() && !C.TileOffsets.empty()) return OldJPEGFromTables(C, Bitmap);
  if (tables && !C.StripOffsets.empty() && !StripsHoldJPEGStreams(C)) return OldJPEGFromTables(C, Bitmap);
  if (!C.StripByteCounts.empty() && !C.StripOffsets.empty()) return OldJPEGStrips(C, Bitmap);
  TMemoryStream m;
  {
    TStream* s = C.MainReader.Stream;
    const Int64 at = C.JPEGInterchangeFormat != 0 || C.StripOffsets.empty() ? C.JPEGInterchangeFormat : C.StripOffsets[0];
    if (at < 0 || C.MainReader.BaseOffset + at > C.StreamSize)
      return C.Abort("JPEG data", "offset " + std::to_string(at) + " lies outside the stream");
    s->SetPosition(C.MainReader.BaseOffset + at);
    const Integer length = JPEGStreamLength(s);
    if (length < 0 || !CopyFromPage(C, at, length, &m))
      return C.Abort("JPEG data", "the JPEG stream at offset " + std::to_string(at) + " has no end within the stream");
  }
  DecodeWhole(C, m, Bitmap);
}

}  // namespace zvtiff
