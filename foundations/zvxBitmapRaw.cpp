// The container's raw stream, its loading and saving through the input/output component, its
// parameters, change notification and drawing surfaces.
#include <algorithm>
#include <cstring>
#include <string>
#include "SysUtils.h"
#include "zvbinary.h"
#include "zvgdiplus.h"
#include "zvpens.h"
#include "zvxBitmapHooks.h"
#include "zvxBitmaps.h"

// Stores a bitmap as a little-endian raw stream and restores it, passes file formats on to
// installed hooks, and provides the cached drawing canvas. The raw layout is a checked header with
// an optional palette, the pixel rows, an alpha flag byte and, if that is 1, the plane's rows and
// its own Full byte. GetRawStreamSize, WriteRawStream and ReadRawStream each spell out this
// layout, so a change to one must be made in all three. Reading validates sizes against the bytes
// present before it alters the image. The hooks start as nil and are tested before use.
TIOParams* (*ZVCreateIOParams)(TZVBitmap* Owner) = nullptr;
void (*ZVSetIOParamsDpi)(TIOParams* Params, Integer DpiX, Integer DpiY) = nullptr;

TZVRenderKernels& GetRenderKernels() {
  // One table for the whole program, built on first call; whoever installs a kernel writes through
  // the returned reference.
  static TZVRenderKernels kernels;
  return kernels;
}

TZVBitmapIOHooks& GetBitmapIOHooks() {
  static TZVBitmapIOHooks hooks;
  return hooks;
}

namespace {

constexpr char kRawMagic[12] = {'T', 'Z', 'V', 'B', 'I', 'T', 'M', 'A', 'P', 'R', 'A', 'W'};
// Made up of magic 12, version and palette length 8, size 8, format and flag 2, palette count 4,
// range 16, offsets 17, contrast and alignment 8, and the alpha flag 1.
constexpr Integer kRawHeaderSize = 76;  // without palette, rows and alpha plane
// Limits of a raw image from outside: a container's dimensions and alignments.
constexpr Integer kRawMaxDimension = Integer(kZVMaxImageDimension);
constexpr Integer kRawMaxAlignment = 1024;
// DrawRectangle takes this value as a request for no outline or no filling.
constexpr TColor kNoColor = 0x1FFFFFFF;

// Appends little-endian fields to a byte buffer.
class TRawWriter {
 public:
  void Bytes(const void* P, size_t N) {
    const auto* b = static_cast<const Byte*>(P);
    FData.insert(FData.end(), b, b + N);
  }
  void U8(Byte V) { FData.push_back(V); }
  // Keeps the low 32 bits, so a negative value goes out as two's complement and TRawReader::I32
  // restores its sign.
  void I32(Int64 V) {
    Byte b[4];
    ZVStoreLE32(b, static_cast<uint32_t>(V));
    Bytes(b, 4);
  }
  void F64(double V) {
    uint64_t u;
    // The bit pattern is copied and not converted, so a double comes back exactly as it was.
    std::memcpy(&u, &V, 8);
    Byte b[8];
    ZVStoreLE64(b, u);
    Bytes(b, 8);
  }
  std::vector<Byte>& Data() { return FData; }

 private:
  std::vector<Byte> FData;
};

// Reads from a buffer of known size or from a stream; Left() is what is still there. Every short
// read raises, naming the field. However the reading ends, a stream is left behind the last byte
// read, as its owner may go on from there.
class TRawReader {
 public:
  // Buffer has priority when both sources are given. A negative Size counts as 0, which makes the
  // first read fail as a short one.
  TRawReader(const void* Buffer, Int64 Size, TStream* Stream)
      : FIn(Buffer ? TZVBinaryReader(static_cast<const Byte*>(Buffer), size_t(std::max<Int64>(Size, 0)))
                   : TZVBinaryReader(Stream)) {}
  TRawReader(const TRawReader&) = delete;
  TRawReader& operator=(const TRawReader&) = delete;
  ~TRawReader() {
    // The destructor also runs while a refused field's exception is unwinding, where a second
    // exception escaping would end the program.
    try {
      FIn.Finish();
    } catch (const std::exception&) {
      // A stream that cannot seek back keeps where it stands.
    }
  }
  Int64 Left() const { return FIn.Remaining(); }
  void Read(void* Dest, Int64 N, const char* What) {
    if (!FIn.Take(Dest, N)) throw EZVException(std::string("Raw image stream ends inside the ") + What);
  }
  Byte U8(const char* What) {
    Byte b = 0;
    Read(&b, 1, What);
    return b;
  }
  Integer I32(const char* What) {
    Byte b[4];
    Read(b, 4, What);
    return Integer(ZVLoadLE32(b));
  }
  double F64(const char* What) {
    Byte b[8];
    Read(b, 8, What);
    const uint64_t u = ZVLoadLE64(b);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  // Looks at the byte Offset bytes ahead without moving.
  bool PeekAt(Int64 Offset, Byte& Value) {
    // With 10 bytes left the largest valid offset is 9. Value stays as it was when false is
    // returned here.
    if (Offset < 0 || Offset >= Left()) return false;
    const Int64 at = FIn.Position();
    FIn.SeekTo(at + Offset);
    Value = FIn.U8();
    FIn.SeekTo(at);
    return FIn.Ok();
  }
  // Back to the start (a refused stream is left where it was).
  void Rewind() { FIn.SeekTo(0); }

 private:
  TZVBinaryReader FIn;
};

// Gathers all fields first, so that a stream refused halfway has not yet changed the bitmap's
// size, pixels or settings.
struct TRawHeader {
  TZVArrayOfTRGB Palette;
  Integer Width = 0, Height = 0;
  TZVPixelFormat Format = zvNone;
  bool Full = false;
  Integer PaletteUsed = 0;
  double RangeMin = 0, RangeMax = 0;
  Integer Offsets[4] = {0, 0, 0, 0};
  bool AnyOffset = false;
  Integer Contrast = 0;
  Integer Alignment = 32;
};

void Refuse(const std::string& Problem) { throw EZVException("Raw image stream: " + Problem); }

// Fields after the palette, each checked as it is read.
void ReadRawFields(TRawReader& R, TRawHeader& H) {
  // The order and widths of these reads mirror WriteRawStream from the width onwards; a field
  // moved in one place would shift all that follow.
  H.Width = R.I32("width");
  H.Height = R.I32("height");
  if (H.Width < 0 || H.Width > kRawMaxDimension || H.Height < 0 || H.Height > kRawMaxDimension)
    Refuse("size " + std::to_string(H.Width) + " x " + std::to_string(H.Height) + " out of range");
  const Byte format = R.U8("pixel format");
  // Checked before the cast, so that no value outside the enumeration reaches the row length
  // calculation.
  if (format >= kZVPixelFormatCount) Refuse("pixel format " + std::to_string(format) + " unknown");
  H.Format = TZVPixelFormat(format);
  H.Full = R.U8("flags") != 0;
  H.PaletteUsed = R.I32("palette count");
  if (H.PaletteUsed < 0 || H.PaletteUsed > 256)
    Refuse("palette count " + std::to_string(H.PaletteUsed) + ", at most 256");
  H.RangeMin = R.F64("display range");
  H.RangeMax = R.F64("display range");
  for (Integer& o : H.Offsets) o = R.I32("channel offsets");
  H.AnyOffset = R.U8("channel offsets") != 0;
  H.Contrast = R.I32("contrast");
  H.Alignment = R.I32("row alignment");
  // Alignment is counted in bits: 32 passes, while 20 is refused because a row would not end on a
  // whole byte.
  if (H.Alignment <= 0 || H.Alignment % 8 != 0 || H.Alignment > kRawMaxAlignment)
    Refuse("row alignment " + std::to_string(H.Alignment) + " bits is not a whole number of bytes up to " +
           std::to_string(kRawMaxAlignment));
}

}  // namespace

// ---- parameters and notification ----

void TZVBitmap::NotifyAttachedView() {
  if (!AttachedView) return;
  AttachedView->SetPendingUpdateKind(6);
  AttachedView->Update();
  AttachedView->ImageChange(2);
}

void TZVBitmap::EnableParams(bool Enable) {
  // Asking for the present state does nothing, so an existing parameter object is not replaced and
  // loses no settings.
  if (Enable == (FParams != nullptr)) return;
  if (Enable) {
    if (!ZVCreateIOParams) throw EZVException("Image parameters are not available: their library is not started");
    FParams = ZVCreateIOParams(this);
  } else {
    if (ZVFreeIOParams) ZVFreeIOParams(FParams);
    FParams = nullptr;
  }
}

void TZVBitmap::SetModified(bool Value) {
  // Setting goes through Changed() with its notification, while clearing touches just the flag.
  if (Value) Changed();
  else Modified = false;
}

// ---- raw stream ----

Int64 TZVBitmap::GetRawStreamSize() {
  // A zv8p palette is stored with 256 entries whatever its real length, adding 768 bytes.
  const Int64 n = GetPixelFormat() == zv8p ? 256 : 0;
  // A 10 x 2 zv24RGB image with rows of 32 bytes takes 76 + 64 = 140. A plane with rows of 12
  // bytes adds 24 and 1 for its Full byte, giving 165.
  Int64 size = kRawHeaderSize + 3 * n + GetRowLen() * GetHeight();
  if (TZVBitmap* a = GetAlphaChannelOrNil()) size += a->GetRowLen() * a->GetHeight() + 1;
  return size;
}

void TZVBitmap::WriteRawStream(void* Buffer, TStream* Stream, bool Preallocate) {
  // Given a Buffer, the data goes there and Stream is not used; Buffer must have room for
  // GetRawStreamSize() bytes, as the copying advances without a limit.
  TZVAccessScope scope(this, 1);
  const Integer w = GetWidth(), h = GetHeight();
  const Int64 rowLen = GetRowLen();
  TRawWriter head;
  head.Bytes(kRawMagic, sizeof kRawMagic);
  // The version; ReadRawStream accepts any value that is not negative.
  head.I32(0);
  const bool pal = GetPixelFormat() == zv8p;
  head.I32(pal ? 256 : 0);
  if (pal) {
    for (Integer i = 0; i < 256; ++i) {
      // Entries beyond the actual palette go out as black, which keeps the block at its fixed
      // length.
      TRGB e{};
      if (i < GetPaletteLength()) e = FPalette[size_t(i)];
      head.U8(e.b);
      head.U8(e.g);
      head.U8(e.r);
    }
  }
  head.I32(w);
  head.I32(h);
  head.U8(GetPixelFormat());
  head.U8(Full ? 1 : 0);
  head.I32(FPaletteUsed);
  head.F64(DisplayRangeMin);
  head.F64(DisplayRangeMax);
  for (Integer o : ChannelOffset) head.I32(o);
  head.U8(AnyChannelOffset ? 1 : 0);
  head.I32(Contrast);
  head.I32(FRowAlignment);

  Byte* out = static_cast<Byte*>(Buffer);
  auto put = [&](const void* P, Int64 N) {
    if (N <= 0) return;
    if (out) {
      std::memcpy(out, P, size_t(N));
      out += N;
    } else {
      Stream->WriteBuffer(P, N);
    }
  };
  auto grow = [&](Int64 N) {
    if (out || !Preallocate) return;
    try {
      const Int64 want = Stream->Position() + N;
      if (Stream->Size() < want) {
        // The position is put back because resizing a stream may move it, and the rows must follow
        // directly after the header.
        const Int64 p = Stream->Position();
        Stream->SetSize(want);
        Stream->SetPosition(p);
      }
    } catch (const std::exception&) {
      // Growing ahead is only an optimisation.
    }
  };
  // The padding goes out as zeros: the stream leaves the process (clipboard, undo files), and
  // whatever the row's padding held must not go with it.
  auto putRows = [&](TZVBitmap* B) {
    const Int64 len = B->GetRowLen();
    // For 10 pixels of 24 bits in a 32-byte row, 30 bytes are copied and the last 2 stay zero from
    // the buffer's creation.
    const Int64 used = std::min(len, ZVRowLength64(B->GetWidth(), B->GetBitCount(), 8));
    std::vector<Byte> row(static_cast<size_t>(len), 0);
    grow(len * B->GetHeight());
    for (Integer y = 0; y < B->GetHeight(); ++y) {
      if (const void* p = B->GetScanline(y)) std::memcpy(row.data(), p, size_t(used));
      put(row.data(), len);
    }
  };
  put(head.Data().data(), Int64(head.Data().size()));
  if (rowLen > 0) putRows(this);
  TZVBitmap* alpha = GetAlphaChannelOrNil();
  const Byte flag = alpha ? 1 : 0;
  // Written without a plane too, since the reader expects this byte after the rows in any case.
  put(&flag, 1);
  if (alpha) {
    TZVAccessScope alphaScope(alpha, 1);
    putRows(alpha);
    const Byte full = alpha->Full ? 1 : 0;
    put(&full, 1);
  }
}

bool TZVBitmap::ReadRawStream(const void* Buffer, Int64 BufferSize, TStream* Stream) {
  // False means that this is no raw image to read: no source, too short, another magic or a
  // negative version. Damage found after that raises EZVException instead.
  if (!Buffer && !Stream) return false;
  TRawReader r(Buffer, BufferSize, Stream);
  char magic[12];
  if (r.Left() < 12) return false;
  r.Read(magic, 12, "magic");
  if (std::memcmp(magic, kRawMagic, 12) != 0) {
    // Going back to the start lets the caller try the same stream as another format.
    r.Rewind();
    return false;
  }
  if (r.I32("version") < 0) {
    Modified = false;
    return false;
  }
  TRawHeader h;
  const Integer n = r.I32("palette length");
  if (n < 0 || n > 256) Refuse("palette has " + std::to_string(n) + " entries, at most 256");
  h.Palette.resize(size_t(n));
  for (TRGB& e : h.Palette) {
    Byte b[3];
    r.Read(b, 3, "palette");
    e = TRGB{b[0], b[1], b[2]};
  }
  ReadRawFields(r, h);
  // Everything that follows is checked against the bytes present before allocating.
  const Int64 rowLen =
      h.Format == zvNone ? 0 : ZVRowLength64(h.Width, PixelFormatBits(h.Format), h.Alignment);
  if (rowLen < 0) Refuse("row length out of range");
  const Int64 rows = rowLen * h.Height;
  // The extra byte is the alpha flag. Testing against what is left stops a short stream with large
  // dimensions from causing a large allocation.
  if (rows + 1 > r.Left())
    Refuse("rows need " + std::to_string(rows + 1) + " bytes, " + std::to_string(r.Left()) + " present");
  Byte alphaFlag = 0;
  // The flag lies behind the rows, so it is looked at ahead of time; the plane's size can then be
  // checked before the present image is given up.
  r.PeekAt(rows, alphaFlag);
  const Int64 alphaLen = ZVRowLength64(h.Width, 8, 32);
  if (alphaFlag > 1) Refuse("alpha flag " + std::to_string(alphaFlag));
  // Counts the flag byte, the plane's rows and its Full byte. Plane rows are taken as 8 bits per
  // pixel aligned to 32, so a width of 10 needs 12 bytes each.
  if (alphaFlag == 1 && rows + 1 + alphaLen * h.Height + 1 > r.Left())
    Refuse("alpha plane needs " + std::to_string(alphaLen * h.Height + 1) + " bytes, fewer present");

  // Set before allocating, so that the new rows get the length used in the stream.
  SetRowAlignment(h.Alignment);
  Allocate(h.Width, h.Height, h.Format);
  // Storage that was not in memory yet takes the alignment once it is allocated.
  if (RowAlignment() != h.Alignment) SetRowAlignment(h.Alignment);
  // A stream may rightly describe an empty image, so an empty result is an error just when size
  // and format ask for pixels.
  if (h.Width > 0 && h.Height > 0 && h.Format != zvNone && IsEmpty())
    throw EZVException("Raw image stream: cannot allocate " + std::to_string(h.Width) + " x " +
                       std::to_string(h.Height));
  Full = h.Full;
  FPaletteUsed = h.PaletteUsed;
  DisplayRangeMin = h.RangeMin;
  DisplayRangeMax = h.RangeMax;
  std::copy(std::begin(h.Offsets), std::end(h.Offsets), ChannelOffset);
  AnyChannelOffset = h.AnyOffset;
  Contrast = h.Contrast;
  if (n > 0) FPalette = h.Palette;
  {
    TZVAccessScope scope(this, 2);
    const Int64 len = GetRowLen();
    std::vector<Byte> row(size_t(std::max<Int64>(rowLen, 0)));
    for (Integer y = 0; y < h.Height && rowLen > 0; ++y) {
      r.Read(row.data(), rowLen, "rows");
      // The stream advances by its own row length whatever the storage uses, and the shorter of
      // the two is copied, so neither row is overrun.
      if (void* d = GetScanline(y)) std::memcpy(d, row.data(), size_t(std::min(len, rowLen)));
    }
  }
  // This byte was merely peeked at before; it has to be consumed now to reach the plane's rows or
  // the end of the image.
  r.U8("alpha flag");
  if (alphaFlag == 1 && !IsEmpty()) {
    TZVBitmap* a = GetAlphaChannel();
    TZVAccessScope scope(a, 2);
    std::vector<Byte> row(static_cast<size_t>(alphaLen));
    for (Integer y = 0; y < h.Height; ++y) {
      r.Read(row.data(), alphaLen, "alpha plane");
      if (void* d = a->GetScanline(y)) std::memcpy(d, row.data(), size_t(std::min(a->GetRowLen(), alphaLen)));
    }
    a->Full = r.U8("alpha plane") != 0;
  } else {
    // Without this, a plane from the image held before would survive and apply to the new pixels.
    RemoveAlphaChannel(false, 0);
  }
  // Done last, because steps above such as RemoveAlphaChannel can report a change, and a freshly
  // read image must not count as modified.
  Modified = false;
  return true;
}

// ---- loading and saving ----

bool TZVBitmap::LoadFromStream(TStream* Stream, Integer FileType, TIOParams* Params) {
  // A container without a format is given one before the hook sees it; this sets the field alone
  // and allocates nothing.
  if (GetPixelFormat() == zvNone) FPixelFormat = zv24RGB;
  const TZVBitmapIOHooks& io = GetBitmapIOHooks();
  if (!io.LoadFromStream)
    throw EZVException("Cannot load an image file: the input/output component is not installed");
  const bool ok = io.LoadFromStream(this, Stream, FileType, Params);
  // The view is told even when the load was aborted, as the result is not looked at before
  // returning.
  NotifyAttachedView();
  return ok;
}

bool TZVBitmap::SaveToStream(TStream* Stream, Integer FileType, TIOParams* Params) {
  const TZVBitmapIOHooks& io = GetBitmapIOHooks();
  if (!io.SaveToStream)
    throw EZVException("Cannot save an image file: the input/output component is not installed");
  return io.SaveToStream(this, Stream, FileType, Params);
}

// ---- drawing surfaces ----

TZVCanvas* TZVBitmap::GetGdiPlusCanvas() {
  // Built on first use and kept, so pen and brush settings last from one call to the next. The
  // bitmap owns the canvas; nil is not cached, and a later call tries again.
  if (!FDrawingCanvas) {
    TCanvas* c = GetCanvas();
    if (!c) return nullptr;
    FDrawingCanvas = std::make_unique<TZVCanvas>(c, true, true);
  }
  return FDrawingCanvas.get();
}

void TZVBitmap::DrawRectangle(Integer X1, Integer Y1, Integer X2, Integer Y2, TColor PenColor, Integer PenWidth,
                              Integer PenOpacity, TColor BrushColor, Integer BrushOpacity) {
  TZVCanvas* c = GetGdiPlusCanvas();
  if (!c) return;
  TZVPen* pen = c->Pen();
  // Style is set in both branches because the pen is shared between calls: after a rectangle
  // without outline, the next would otherwise still draw with psClear. The brush below follows the
  // same rule.
  if (PenColor == kNoColor) {
    pen->SetStyle(psClear);
  } else {
    pen->SetColor(PenColor);
    pen->SetStyle(psSolid);
  }
  pen->SetWidth(float(PenWidth));
  pen->SetTransparency(PenOpacity);
  TZVBrush* brush = c->Brush();
  if (BrushColor == kNoColor) {
    brush->SetStyle(bsClear);
  } else {
    brush->SetColor(BrushColor);
    brush->SetStyle(bsSolid);
  }
  brush->SetTransparency(BrushOpacity);
  c->Rectangle(X1, Y1, X2, Y2);
}
