// JPEG inside TIFF: compressed strips and tiles (compression 7, with the page's shared tables) and
// old-style JPEG pages (compression 6 and the JPEG interchange tags), through the JPEG reader.
#include <algorithm>
#include <cstring>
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
  if (Offset < 0 || Count < 0 || at < 0 || at > s->Size() || Count > s->Size() - at) return false;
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

void DecodeJPEGStrip(TTIFFReaderContext& C, const TTIFFTarget& Target, const Byte* Data, Int64 DataSize,
                     Integer Width, Integer Rows) {
  TMemoryStream data, tables;
  if (DataSize > 0) data.WriteBuffer(Data, DataSize);
  data.SetPosition(0);
  const bool hasTables = !C.JPEGTables.empty();
  if (hasTables) {
    tables.WriteBuffer(C.JPEGTables.data(), static_cast<Int64>(C.JPEGTables.size()));
    tables.SetPosition(0);
  }
  TZVBitmap strip;
  strip.Allocate(Width, std::max(Rows, 1), Target.Bitmap->PixelFormat());
  const bool several = SeveralBlocks(C);
  TZVProgressRecord own;
  InitProgressWithoutCallbackChecked(C.Progress->Aborting, false, own);
  TZVProgressRecord& progress = several ? own : *C.Progress;
  const bool raw = hasTables && C.Photometric == 2;
  TIOParams* P = C.Params;
  const TSavedFields saved(P);
  Integer rows = 0;
  try {
    rows = ReadJPEGStream(&data, hasTables ? &tables : nullptr, &strip, P, progress,
                          {.RawComponents = raw, .WithMetadata = false, .ComplementCMYK = true,
                           .ApplyColorProfile = false, .NativePixelFormat = P->NativePixelFormat});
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
  if (rows < std::min(Rows, strip.Height()) && !C.Aborted())
    C.Abort("strips", "a JPEG strip gave " + std::to_string(rows) + " of its " +
                          std::to_string(std::min(Rows, strip.Height())) + " rows");
  if (C.Aborted()) {
    if (rows > 0) PlaceRows(&strip, Target.Bitmap, Target.ColumnOffset, Target.FirstRow, rows, C.AlphaMask);
    return;
  }
  if (raw)
    for (Integer y = 0; y < strip.Height(); ++y) SwapRBInRow(strip.GetScanline(y), strip.Width());
  PlaceRows(&strip, Target.Bitmap, Target.ColumnOffset, Target.FirstRow, Rows, C.AlphaMask);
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

void BuildJFIFFromOldJPEG(TTIFFReaderContext& C, TStream* Output) {
  auto read = [&](Int64 Offset, Byte* Into, Integer Count) {
    TMemoryStream m;
    if (!CopyFromPage(C, Offset, Count, &m)) return false;
    if (Count > 0) std::memcpy(Into, m.Memory(), static_cast<size_t>(Count));
    return true;
  };
  WriteJPEGMarker(Output, 0xD8, 0, nullptr);
  const Byte app0[14] = {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0};
  WriteJPEGMarker(Output, 0xE0, 14, app0);
  Integer n = 0;
  for (; n < 4 && C.JPEGQTables[n] > 0; ++n) {
    Byte dqt[65];
    dqt[0] = static_cast<Byte>(n);
    if (!read(C.JPEGQTables[n], dqt + 1, 64)) return;
    WriteJPEGMarker(Output, 0xDB, 65, dqt);
  }
  std::vector<Byte> sof = {8, Byte(C.Height >> 8), Byte(C.Height), Byte(C.Width >> 8), Byte(C.Width), Byte(n)};
  for (Integer i = 0; i < n; ++i) sof.insert(sof.end(), {Byte(i + 1), 0x11, Byte(i)});
  WriteJPEGMarker(Output, 0xC0, static_cast<Integer>(sof.size()), sof.data());
  for (Integer cls = 0; cls < 2; ++cls)
    for (Integer i = 0; i < n; ++i) {
      const Integer at = cls == 0 ? C.JPEGDCTables[i] : C.JPEGACTables[i];
      Byte dht[1 + 16 + 256];
      dht[0] = static_cast<Byte>(cls * 0x10 + i);
      if (!read(at, dht + 1, 16)) return;
      const Integer symbols = std::min(SumOf16Bytes(dht + 1), 256);
      if (!read(Int64(at) + 16, dht + 17, symbols)) return;
      WriteJPEGMarker(Output, 0xC4, 17 + symbols, dht);
    }
  std::vector<Byte> sos = {Byte(n)};
  sos.reserve(1 + 2 * size_t(n) + 3);
  for (Integer i = 0; i < n; ++i) sos.push_back(Byte(i + 1)), sos.push_back(Byte(i * 16 + i));
  for (Byte b : {0, 63, 0}) sos.push_back(b);  // spectral selection 0..63, no approximation
  WriteJPEGMarker(Output, 0xDA, static_cast<Integer>(sos.size()), sos.data());
  const Int64 count = C.TileByteCounts.empty() ? 0 : C.TileByteCounts[0];
  if (!CopyFromPage(C, C.TileOffsets[0], count, Output)) return;
  WriteJPEGMarker(Output, 0xD9, 0, nullptr);
}

namespace {
Integer DecodeWhole(TTIFFReaderContext& C, TMemoryStream& M, TZVBitmap* Bitmap) {
  M.SetPosition(0);
  TIOParams* P = C.Params;
  const TSavedFields saved(P);
  const Integer rows = ReadJPEGStream(&M, nullptr, Bitmap, P, *C.Progress,
                                      {.WithMetadata = false, .NativePixelFormat = P->NativePixelFormat});
  saved.Restore(P);
  return rows;
}

void OldJPEGStrips(TTIFFReaderContext& C, TZVBitmap* Bitmap) {
  const Integer rps = std::max(C.RowsPerStrip, 1);
  ZVAllocateImage(*Bitmap, C.Width, C.Height, zv24RGB, *C.Progress, kTIFFCodecName, "image");
  ZVClearRows(*Bitmap, 0, C.Height);  // a strip that does not decode leaves black rows
  const size_t strips = C.StripOffsets.size();
  TIOParams scratch;
  for (size_t i = 0; i < strips && Int64(i) * rps < C.Height; ++i) {
    TMemoryStream m;
    if (C.JPEGInterchangeFormat != 0 && C.JPEGInterchangeFormatLength > 0)
      CopyFromPage(C, C.JPEGInterchangeFormat, C.JPEGInterchangeFormatLength, &m);
    if (i > 0) {
      TMemoryStream len;
      if (CopyFromPage(C, C.StripOffsets[0] + 2, 2, &len)) {
        const Byte* l = static_cast<const Byte*>(len.Memory());
        CopyFromPage(C, C.StripOffsets[0], ZVLoadBE16(l) + 2, &m);
      }
    }
    const Int64 left = C.MainReader.Stream->Size() - C.MainReader.BaseOffset - C.StripOffsets[i];
    CopyFromPage(C, C.StripOffsets[i], std::min<Int64>(C.StripByteCounts[std::min(i, C.StripByteCounts.size() - 1)], left),
                 &m);
    m.SetPosition(0);
    TZVBitmap strip;
    TZVProgressRecord own;
    InitProgressWithoutCallbackChecked(C.Progress->Aborting, false, own);
    const Integer rows =
        ReadJPEGStream(&m, nullptr, &strip, &scratch, strips == 1 ? *C.Progress : own,
                       {.WithMetadata = false, .ReadICCProfile = false, .MaxRows = rps,
                        .NativePixelFormat = scratch.NativePixelFormat});
    if (rows > rps / 2 && C.Progress->Aborting) {
      *C.Progress->Aborting = false;  // most of the strip is there: the page goes on, its reason forgotten
      ZVClearReason();
    }
    PlaceRows(&strip, Bitmap, 0, static_cast<Integer>(i) * rps, rps);
    if (C.Progress->fOnProgress)
      C.Progress->fOnProgress(C.Progress->Sender, static_cast<Integer>(100.0 * double(i) / double(strips)));
    if (C.Aborted()) break;
  }
}
}  // namespace

void ReadTIFFOldJPEG(TTIFFReaderContext& C, TZVBitmap* Bitmap) {
  if (!C.StripByteCounts.empty() && !C.StripOffsets.empty()) return OldJPEGStrips(C, Bitmap);
  TMemoryStream m;
  if (C.JPEGInterchangeFormat == 0 && !C.TileOffsets.empty() && C.JPEGQTables[0] && C.JPEGDCTables[0] &&
      C.JPEGACTables[0]) {
    BuildJFIFFromOldJPEG(C, &m);
  } else {
    TStream* s = C.MainReader.Stream;
    const Int64 at = C.JPEGInterchangeFormat != 0 || C.StripOffsets.empty() ? C.JPEGInterchangeFormat : C.StripOffsets[0];
    if (at < 0 || C.MainReader.BaseOffset + at > s->Size())
      return C.Abort("JPEG data", "offset " + std::to_string(at) + " lies outside the stream");
    s->SetPosition(C.MainReader.BaseOffset + at);
    const Integer length = JPEGStreamLength(s);
    if (length < 0 || !CopyFromPage(C, at, length, &m))
      return C.Abort("JPEG data", "the JPEG stream at offset " + std::to_string(at) + " has no end within the stream");
  }
  DecodeWhole(C, m, Bitmap);
}

}  // namespace zvtiff
