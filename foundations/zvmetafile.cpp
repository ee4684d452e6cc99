// TZVMetafile: a reader of Windows metafiles (WMF, placeable or not) and enhanced metafiles
// (EMF, with EMF+ told apart by its header comment), and the playback of their common drawing
// records through the antialiased graphics of a TZVCanvas.
//
// Played: mapping (window and viewport origin, extent, offsets and scaling, map modes, world
// transforms), pens, brushes (solid, clear, hatched) and fonts with select/delete and stock
// objects, colours, background and fill modes, text alignment, save/restore, move/line,
// polylines, polygons and poly-polygons (32- and 16-bit points), Bezier curves, rectangles,
// rounded rectangles, ellipses, arcs, pies and chords in either arc direction, path brackets
// with fill and stroke, rectangular clips, pattern fills, pixels, text (ANSI and wide) and the
// bitmap records (bit block transfers and stretched DIBs, drawn as copies).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include "GdiPlus.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "zvpens.h"

#include "zvmetafileplayer.h"

namespace zvmeta {

Integer ClampToInteger(double v) {
  if (!std::isfinite(v)) return 0;
  return Integer(Round(std::clamp(v, -2147483648.0, 2147483647.0)));
}

TGpMatrix Mul(const TGpMatrix& a, const TGpMatrix& b) {
  return TGpMatrix{a.M11 * b.M11 + a.M12 * b.M21, a.M11 * b.M12 + a.M12 * b.M22,
                   a.M21 * b.M11 + a.M22 * b.M21, a.M21 * b.M12 + a.M22 * b.M22,
                   a.Dx * b.M11 + a.Dy * b.M21 + b.Dx, a.Dx * b.M12 + a.Dy * b.M22 + b.Dy};
}

Integer CharsetCodePage(Byte cs) {
  switch (cs) {
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 1252;
  }
}

std::u16string AnsiText(const std::string& bytes, Byte charset) {
  try {
    return CodePageToUtf16(bytes, CharsetCodePage(charset));
  } catch (const EConvertError&) {
    // A code page this system cannot convert: the bytes stand for themselves.
    std::u16string s;
    for (unsigned char c : bytes) s += char16_t(c);
    return s;
  }
}

std::unique_ptr<TBitmap> DecodeDib(const TBytes& info, const TBytes& bits) {
  if (!info.Has(0, 12)) return nullptr;
  Cardinal hs = info.U32(0);
  Integer w, h;
  Word bpp;
  Cardinal compression = 0, used = 0;
  size_t tableOff;
  bool core = hs == 12;
  if (core) {
    w = info.U16(4);
    h = info.I16(6);
    bpp = info.U16(10);
    tableOff = 12;
  } else {
    if (hs < 40 || !info.Has(0, 40)) return nullptr;
    w = info.I32(4);
    h = info.I32(8);
    bpp = info.U16(14);
    compression = info.U32(16);
    used = info.U32(32);
    tableOff = hs;
  }
  bool topDown = h < 0;
  if (h < -65535) return nullptr;  // also the one height that cannot be negated
  if (h < 0) h = -h;
  if (w <= 0 || h <= 0 || w > 65535 || h > 65535) return nullptr;
  // Pictures inside metafiles are small; a huge one is refused rather than allocated.
  if (Int64(w) * h > (Int64(1) << 26)) return nullptr;
  if (compression != 0 && compression != 3) return nullptr;  // RLE and JPEG/PNG are not decoded
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return nullptr;
  // Bit-field masks belong to 16- and 32-bit pictures only: a palette picture needs its table.
  if (compression == 3 && bpp != 16 && bpp != 32) return nullptr;
  std::vector<TRGBQuad> table;
  Cardinal rmask = 0x7C00, gmask = 0x03E0, bmask = 0x001F;
  if (bpp == 32) { rmask = 0xFF0000; gmask = 0xFF00; bmask = 0xFF; }
  if (compression == 3) {
    if (!info.Has(tableOff, 12)) return nullptr;
    rmask = info.U32(tableOff);
    gmask = info.U32(tableOff + 4);
    bmask = info.U32(tableOff + 8);
  } else if (bpp <= 8) {
    Cardinal n = used ? std::min<Cardinal>(used, 1u << bpp) : (1u << bpp);
    size_t es = core ? 3 : 4;
    for (Cardinal i = 0; i < n && info.Has(tableOff + i * es, 3); ++i) {
      const Byte* q = info.P + tableOff + i * es;
      table.push_back(TRGBQuad{q[0], q[1], q[2], 0});
    }
    if (table.empty()) return nullptr;
  }
  const Int64 row = ZVRowLength64(w, bpp, 32);
  if (!bits.Has(0, size_t(row * h))) return nullptr;
  auto maskShift = [](Cardinal m, Cardinal v) -> Byte {
    if (!m) return 0;
    int s = 0;
    while (!((m >> s) & 1)) ++s;
    UInt64 mx = m >> s, val = (v & m) >> s;
    return Byte(mx ? val * 255 / mx : 0);
  };
  auto b = std::make_unique<TBitmap>(w, h, pf32bit);
  for (Integer y = 0; y < h; ++y) {
    const Byte* s = bits.P + size_t(row) * (topDown ? y : h - 1 - y);
    uint32_t* d = static_cast<uint32_t*>(b->ScanLine(y));
    for (Integer x = 0; x < w; ++x) {
      Byte r = 0, g = 0, bl = 0;
      if (bpp <= 8) {
        Cardinal idx = bpp == 8 ? s[x] : bpp == 4 ? ((x & 1) ? (s[x >> 1] & 15) : (s[x >> 1] >> 4)) : ((s[x >> 3] >> (7 - (x & 7))) & 1);
        const TRGBQuad& q = table[std::min<size_t>(idx, table.size() - 1)];
        r = q.rgbRed;
        g = q.rgbGreen;
        bl = q.rgbBlue;
      } else if (bpp == 16) {
        const Cardinal v = ZVLoadLE16(s + x * 2);
        r = maskShift(rmask, v);
        g = maskShift(gmask, v);
        bl = maskShift(bmask, v);
      } else if (bpp == 24) {
        bl = s[x * 3];
        g = s[x * 3 + 1];
        r = s[x * 3 + 2];
      } else {
        const Cardinal v = ZVLoadLE32(s + x * 4);
        r = maskShift(rmask, v);
        g = maskShift(gmask, v);
        bl = maskShift(bmask, v);
      }
      d[x] = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | bl;
    }
  }
  return b;
}

size_t DibHeaderBytes(const TBytes& p) {
  Cardinal hs = p.U32(0);
  if (hs == 12) {
    Word bpp = p.U16(10);
    return 12 + (bpp <= 8 ? size_t(3) << bpp : 0);
  }
  if (hs < 40) return 0;
  Word bpp = p.U16(14);
  Cardinal comp = p.U32(16), used = p.U32(32);
  size_t n = 0;
  if (bpp <= 8) n = used ? std::min<Cardinal>(used, 1u << bpp) : (1u << bpp);
  size_t extra = (comp == 3 && hs == 40) ? 12 : 0;
  return hs + n * 4 + extra;
}

}  // namespace zvmeta


// ---------------------------------------------------------------------------------------------

namespace {

// Whether the stream's next bytes can start a metafile (a placeable key, an EMF header record,
// a WMF header) as ReadHeader takes them. The whole file is read into memory only then: a big
// file of something else is refused from its head. The position is restored.
bool StartsLikeMetafile(TStream* Stream) {
  const Int64 at = Stream->Position();
  Byte h[18] = {};
  const Int64 got = Stream->Read(h, sizeof h);
  Stream->SetPosition(at);
  if (got < Int64(sizeof h)) return false;
  const Cardinal first = ZVLoadLE32(h);
  const Word type = ZVLoadLE16(h), headerWords = ZVLoadLE16(h + 2);
  return first == kPlaceableKey || first == 1 || ((type == 1 || type == 2) && headerWords == 9);
}

}  // namespace

TZVMetafile::TZVMetafile() { LoadGDIPlus(); }

TZVMetafile::~TZVMetafile() { ReleaseGDIPlus(false); }

std::unique_ptr<TZVMetafile> TZVMetafile::CreateFromFile(const std::string& FileName) {
  std::unique_ptr<TZVMetafile> m(new TZVMetafile());
  try {
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    Int64 n = f.Size();
    if (n > 0 && n <= kMaxMetafileBytes && StartsLikeMetafile(&f)) {
      std::vector<Byte> data(static_cast<size_t>(n));
      f.ReadBuffer(data.data(), n);
      m->Open(std::move(data));
    }
  } catch (const Exception&) {
    // An unreadable file leaves the metafile empty, like one that cannot be opened.
  }
  return m;
}

std::unique_ptr<TZVMetafile> TZVMetafile::CreateFromFile(const std::u16string& FileName) {
  return CreateFromFile(Utf16ToUtf8(FileName));
}

std::unique_ptr<TZVMetafile> TZVMetafile::CreateFromStream(TStream* Stream) {
  std::unique_ptr<TZVMetafile> m(new TZVMetafile());
  if (!Stream) return m;
  try {
    Int64 n = Stream->Size() - Stream->Position();
    if (n > 0 && n <= kMaxMetafileBytes && StartsLikeMetafile(Stream)) {
      std::vector<Byte> data(static_cast<size_t>(n));
      Stream->ReadBuffer(data.data(), n);
      m->Open(std::move(data));
    }
  } catch (const Exception&) {
  }
  return m;
}

void TZVMetafile::Open(std::vector<Byte> Data) {
  FData = std::move(Data);
  ReadHeader();
  if (FHeader.Type == zvmtInvalid) FData.clear();
}

void TZVMetafile::ReadHeader() {
  FHeader = TZVMetafileHeader{};
  TBytes d{FData.data(), FData.size()};
  if (d.N == 0) return;
  TZVMetafileHeader h;
  auto readWmf = [&](size_t o) {
    Word type = d.U16(o), hs = d.U16(o + 2), ver = d.U16(o + 4);
    if (!d.Has(o, 18) || (type != 1 && type != 2) || hs != 9 || (ver != 0x0100 && ver != 0x0300)) return false;
    h.WmfType = type;
    h.WmfHeaderSize = hs;
    h.WmfVersion = ver;
    h.WmfSize = d.U32(o + 6);
    h.WmfNumberOfObjects = d.U16(o + 10);
    h.WmfMaxRecord = d.U32(o + 12);
    h.WmfNumberOfParameters = d.U16(o + 16);
    h.Version = ver;
    h.Size = Cardinal(std::min<UInt64>(UInt64(h.WmfSize) * 2 + o, d.N));
    return true;
  };
  if (d.U32(0) == kPlaceableKey && d.Has(0, 22)) {
    if (!readWmf(22)) return;
    h.Type = zvmtWmfPlaceable;
    Integer l = d.I16(6), t = d.I16(8), r = d.I16(10), b = d.I16(12);
    Word inch = d.U16(14);
    h.DpiX = h.DpiY = float(inch ? inch : 1440);
    h.X = std::min(l, r);
    h.Y = std::min(t, b);
    h.Width = std::abs(r - l);
    h.Height = std::abs(b - t);
  } else if (d.U32(0) == 1 && d.Has(0, 88) && d.U32(40) == kEmfSignature) {
    Cardinal hsize = d.U32(4);
    if (hsize < 88 || !d.Has(0, hsize)) return;
    h.Type = zvmtEmf;
    h.EmfBounds = TRect{d.I32(8), d.I32(12), d.I32(16), d.I32(20)};
    h.EmfFrame = TRect{d.I32(24), d.I32(28), d.I32(32), d.I32(36)};
    h.EmfSignature = d.U32(40);
    h.EmfVersion = d.U32(44);
    h.EmfBytes = d.U32(48);
    h.EmfRecords = d.U32(52);
    h.EmfHandles = d.U16(56);
    h.EmfPalEntries = d.U32(68);
    h.EmfDevice = TSize{d.I32(72), d.I32(76)};
    h.EmfMillimeters = TSize{d.I32(80), d.I32(84)};
    h.Version = h.EmfVersion;
    h.Size = h.EmfBytes;
    h.DpiX = h.EmfMillimeters.cx > 0 && h.EmfDevice.cx > 0 ? float(h.EmfDevice.cx * 25.4 / h.EmfMillimeters.cx) : 96.0f;
    h.DpiY = h.EmfMillimeters.cy > 0 && h.EmfDevice.cy > 0 ? float(h.EmfDevice.cy * 25.4 / h.EmfMillimeters.cy) : 96.0f;
    // Bounds in device units from the frame (hundredths of a millimetre). The frame's corners
    // are any 32-bit values: the arithmetic runs in doubles and the result is kept in range.
    h.X = ClampToInteger(h.EmfFrame.Left * double(h.DpiX) / 2540.0);
    h.Y = ClampToInteger(h.EmfFrame.Top * double(h.DpiY) / 2540.0);
    h.Width = ClampToInteger((double(h.EmfFrame.Right) - h.EmfFrame.Left) * double(h.DpiX) / 2540.0);
    h.Height = ClampToInteger((double(h.EmfFrame.Bottom) - h.EmfFrame.Top) * double(h.DpiY) / 2540.0);
    // An EMF+ header in the first comment makes it EMF+ only or dual.
    size_t c = hsize;
    if (d.U32(c) == 70 && d.Has(c, 44) && d.U32(c + 12) == kEmfPlusComment && d.U16(c + 16) == 0x4001) {
      Word flags = d.U16(c + 18);
      h.Type = (flags & 1) ? zvmtEmfPlusDual : zvmtEmfPlusOnly;
      h.EmfPlusHeaderSize = Integer(d.U32(c + 20));
      h.EmfPlusFlags = d.U32(c + 32);
      h.LogicalDpiX = Integer(d.U32(c + 36));
      h.LogicalDpiY = Integer(d.U32(c + 40));
    }
  } else if (readWmf(0)) {
    h.Type = zvmtWmf;
    h.DpiX = h.DpiY = 96;
    // Without a placeable header the extent comes from the window records, when there are any.
    size_t o = 18;
    Integer ox = 0, oy = 0, ex = 0, ey = 0;
    while (d.Has(o, 6)) {
      Cardinal words = d.U32(o);
      Word fn = d.U16(o + 4);
      if (words < 3 || fn == 0 || !d.Has(o, size_t(words) * 2)) break;
      if (fn == 0x020B) { oy = d.I16(o + 6); ox = d.I16(o + 8); }
      if (fn == 0x020C) { ey = d.I16(o + 6); ex = d.I16(o + 8); }
      o += size_t(words) * 2;
    }
    h.X = ox;
    h.Y = oy;
    h.Width = std::abs(ex);
    h.Height = std::abs(ey);
  }
  FHeader = h;
}

void TZVMetafile::Play(TZVCanvas* Canvas, double X, double Y, double Width, double Height) const {
  if (!Canvas || !Canvas->Graphics() || FData.empty() || Width == 0 || Height == 0) return;
  TBytes d{FData.data(), FData.size()};
  TPlayer p(Canvas, FHeader, X, Y, Width, Height);
  if (IsWMF()) {
    size_t start = FHeader.Type == zvmtWmfPlaceable ? 22 : 0;
    double w = FHeader.Width ? FHeader.Width : 1, h = FHeader.Height ? FHeader.Height : 1;
    p.SetFrame(FHeader.X, FHeader.Y, w, h, false);
    p.PlayWmf(d, start, FHeader.WmfNumberOfObjects);
  } else if (FHeader.Type == zvmtEmf || FHeader.Type == zvmtEmfPlusDual) {
    // EMF+ records are not played; a dual metafile carries the same drawing as EMF records.
    double dpx = FHeader.DpiX > 0 ? FHeader.DpiX : 96, dpy = FHeader.DpiY > 0 ? FHeader.DpiY : 96;
    double fl = FHeader.EmfFrame.Left * dpx / 2540.0, ft = FHeader.EmfFrame.Top * dpy / 2540.0;
    double fw = (double(FHeader.EmfFrame.Right) - FHeader.EmfFrame.Left) * dpx / 2540.0;
    double fh = (double(FHeader.EmfFrame.Bottom) - FHeader.EmfFrame.Top) * dpy / 2540.0;
    if (fw <= 0 || fh <= 0) {
      fl = FHeader.EmfBounds.Left;
      ft = FHeader.EmfBounds.Top;
      fw = double(FHeader.EmfBounds.Right) - FHeader.EmfBounds.Left + 1;
      fh = double(FHeader.EmfBounds.Bottom) - FHeader.EmfBounds.Top + 1;
    }
    p.SetFrame(fl, ft, fw, fh, true);
    p.PlayEmf(d);
  }
}
