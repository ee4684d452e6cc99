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
#include "zvpens.h"

namespace {

constexpr Cardinal kPlaceableKey = 0x9AC6CDD7;
constexpr Cardinal kEmfSignature = 0x464D4520;  // " EMF"
constexpr Cardinal kEmfPlusComment = 0x2B464D45;  // "EMF+"
constexpr Int64 kMaxMetafileBytes = Int64(256) << 20;

// Little-endian reads, bounds-checked against a window of the data.
struct TBytes {
  const Byte* P = nullptr;
  size_t N = 0;
  bool Has(size_t off, size_t len) const { return off <= N && len <= N - off; }
  Word U16(size_t o) const { return Has(o, 2) ? Word(P[o] | (P[o + 1] << 8)) : 0; }
  SmallInt I16(size_t o) const { return SmallInt(U16(o)); }
  Cardinal U32(size_t o) const {
    return Has(o, 4) ? Cardinal(P[o]) | (Cardinal(P[o + 1]) << 8) | (Cardinal(P[o + 2]) << 16) | (Cardinal(P[o + 3]) << 24)
                     : 0;
  }
  Integer I32(size_t o) const { return Integer(U32(o)); }
  float F32(size_t o) const {
    Cardinal u = U32(o);
    float f;
    std::memcpy(&f, &u, 4);
    return std::isfinite(f) ? f : 0.0f;
  }
  TBytes Sub(size_t off, size_t len) const {
    if (!Has(off, len)) return TBytes{};
    return TBytes{P + off, len};
  }
};

// A size or position computed from header fields, rounded and kept within 32 bits.
Integer ClampToInteger(double v) {
  if (!std::isfinite(v)) return 0;
  return Integer(Round(std::clamp(v, -2147483648.0, 2147483647.0)));
}

// A 2-D affine map, row vectors: (x, y) -> (x m11 + y m21 + dx, x m12 + y m22 + dy).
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
  } catch (...) {
    std::u16string s;
    for (unsigned char c : bytes) s += char16_t(c);
    return s;
  }
}

// A device-independent bitmap (header, colour table, rows) as a 32-bit bitmap.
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
  Int64 row = ((Int64(w) * bpp + 31) / 32) * 4;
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
        Cardinal v = s[x * 2] | (s[x * 2 + 1] << 8);
        r = maskShift(rmask, v);
        g = maskShift(gmask, v);
        bl = maskShift(bmask, v);
      } else if (bpp == 24) {
        bl = s[x * 3];
        g = s[x * 3 + 1];
        r = s[x * 3 + 2];
      } else {
        Cardinal v = Cardinal(s[x * 4]) | (Cardinal(s[x * 4 + 1]) << 8) | (Cardinal(s[x * 4 + 2]) << 16) | (Cardinal(s[x * 4 + 3]) << 24);
        r = maskShift(rmask, v);
        g = maskShift(gmask, v);
        bl = maskShift(bmask, v);
      }
      d[x] = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | bl;
    }
  }
  return b;
}

// Size in bytes of a packed DIB's header and colour table.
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

struct TGdiObject {
  enum TKind : uint8_t { okNone, okPen, okBrush, okFont, okOther } Kind = okNone;
  // pen
  Cardinal PenStyle = 0;
  double PenWidth = 0;
  TColor Color = 0;
  // brush
  Cardinal BrushStyle = 0, Hatch = 0;
  // font
  Integer Height = 0, Escapement = 0, Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  Byte Charset = 0;
  std::u16string Face;
};

struct TState {
  TGdiObject Pen, Brush, Font;
  TColor TextColor = 0, BkColor = 0xFFFFFF;
  Integer BkMode = 2, PolyFill = 1, TextAlign = 0, MapMode = 1;
  double WinOrgX = 0, WinOrgY = 0, WinExtX = 1, WinExtY = 1, VpOrgX = 0, VpOrgY = 0, VpExtX = 1, VpExtY = 1;
  bool HasWindowExt = false;
  bool Clipped = false;
  bool Clockwise = false;  // arc direction
  TGpMatrix World;
  TZVDPoint Pos;
};

class TPlayer {
 public:
  TPlayer(TZVCanvas* c, const TZVMetafileHeader& h, double x, double y, double w, double hgt)
      : C(c), G(c->Graphics()), H(h), X(x), Y(y), W(w), Hh(hgt) {
    Saved = G->Transform();
    PenDefault();
  }
  ~TPlayer() {
    G->SetTransform(Saved);
    if (AnyClip) G->ResetClip();
  }

  void PlayWmf(const TBytes& d, size_t start, Word objects);
  void PlayEmf(const TBytes& d);

 private:
  TZVCanvas* C;
  TGpGraphics* G;
  const TZVMetafileHeader& H;
  double X, Y, W, Hh;
  TGpMatrix Saved;
  TState S;
  std::vector<TState> Stack;
  std::vector<TGdiObject> Objects;
  bool Emf = false;
  bool AnyClip = false;

  // Clips what follows to a logical rectangle (intersected with the clip so far).
  void IntersectClip(double l, double t, double r, double b) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    Apply();
    G->SetClipRect(float(l), float(t), float(r - l), float(b - t), CombineModeIntersect);
    S.Clipped = AnyClip = true;
  }

  static double Scaled(double v, Integer num, Integer den) { return den != 0 ? v * num / den : v; }
  // The path being recorded between the path-bracket records, and the finished one.
  std::unique_ptr<TGpPath> Rec, Done;

  void MoveTo(double x, double y) {
    S.Pos = TZVDPoint{x, y};
    if (Rec) Rec->StartFigure();
  }

  // Fills and/or strokes the finished path (or the one still recording) and drops it.
  void UsePath(bool fill, bool stroke) {
    std::unique_ptr<TGpPath> p = Done ? std::move(Done) : std::move(Rec);
    Rec.reset();
    if (!p) return;
    p->SetFillMode(S.PolyFill == 2 ? FillModeWinding : FillModeAlternate);
    Apply();
    if (fill && BrushVisible()) G->FillPath(MakeBrush(), *p);
    if (stroke && PenVisible()) G->DrawPath(MakePen(), *p);
  }
  // The frame of the metafile in its own device (EMF) or logical (WMF) units.
  double FL = 0, FT = 0, FW = 1, FH = 1;

  void PenDefault() {
    S.Pen.Kind = TGdiObject::okPen;
    S.Pen.Color = 0;
    S.Brush.Kind = TGdiObject::okBrush;
    S.Brush.Color = 0xFFFFFF;
    S.Font.Kind = TGdiObject::okFont;
    S.Font.Face = u"Arial";
  }

  // The map from logical coordinates to the canvas.
  TGpMatrix Mapping() const {
    TGpMatrix frame{W / FW, 0, 0, Hh / FH, X - FL * W / FW, Y - FT * Hh / FH};
    if (!Emf) {
      double ex = S.HasWindowExt && S.WinExtX != 0 ? S.WinExtX : FW, ey = S.HasWindowExt && S.WinExtY != 0 ? S.WinExtY : FH;
      double ox = S.HasWindowExt ? S.WinOrgX : FL, oy = S.HasWindowExt ? S.WinOrgY : FT;
      return TGpMatrix{W / ex, 0, 0, Hh / ey, X - ox * W / ex, Y - oy * Hh / ey};
    }
    TGpMatrix page;
    double dpiX = H.DpiX > 0 ? H.DpiX : 96, dpiY = H.DpiY > 0 ? H.DpiY : 96;
    auto metric = [&](double unitsPerInch) {
      double sx = dpiX / unitsPerInch, sy = -dpiY / unitsPerInch;
      return TGpMatrix{sx, 0, 0, sy, S.VpOrgX - S.WinOrgX * sx, S.VpOrgY - S.WinOrgY * sy};
    };
    switch (S.MapMode) {
      case 2: page = metric(254); break;     // 0.1 mm
      case 3: page = metric(2540); break;    // 0.01 mm
      case 4: page = metric(100); break;     // 0.01 inch
      case 5: page = metric(1000); break;    // 0.001 inch
      case 6: page = metric(1440); break;    // twips
      case 7:
      case 8: {
        double sx = S.WinExtX != 0 ? S.VpExtX / S.WinExtX : 1, sy = S.WinExtY != 0 ? S.VpExtY / S.WinExtY : 1;
        if (S.MapMode == 7) {
          double m = std::min(std::fabs(sx), std::fabs(sy));
          sx = sx < 0 ? -m : m;
          sy = sy < 0 ? -m : m;
        }
        page = TGpMatrix{sx, 0, 0, sy, S.VpOrgX - S.WinOrgX * sx, S.VpOrgY - S.WinOrgY * sy};
        break;
      }
      default: page = TGpMatrix{1, 0, 0, 1, S.VpOrgX - S.WinOrgX, S.VpOrgY - S.WinOrgY}; break;
    }
    return Mul(Mul(S.World, page), frame);
  }

  void Apply() { G->SetTransform(Mul(Mapping(), Saved)); }

  static uint32_t Argb(TColor c, Byte a = 255) { return ColorToGdipARGB(c & 0xFFFFFF, a); }

  bool PenVisible() const { return S.Pen.Kind == TGdiObject::okPen && (S.Pen.PenStyle & 0x0F) != 5; }
  bool BrushVisible() const { return S.Brush.Kind == TGdiObject::okBrush && S.Brush.BrushStyle != 1; }

  TGpPen MakePen() const {
    double w = S.Pen.PenWidth;
    TGpPen p(Argb(S.Pen.Color), float(w <= 1 && !(S.Pen.PenStyle & 0x10000) ? 0 : w));
    Cardinal st = S.Pen.PenStyle & 0x0F;
    if (st >= 1 && st <= 4) p.SetDashStyle(TGpDashStyle(st));
    Cardinal cap = S.Pen.PenStyle & 0xF00, join = S.Pen.PenStyle & 0xF000;
    p.SetLineCap(cap == 0x200 ? LineCapFlat : cap == 0x100 ? LineCapSquare : LineCapRound,
                 cap == 0x200 ? LineCapFlat : cap == 0x100 ? LineCapSquare : LineCapRound);
    p.SetLineJoin(join == 0x1000 ? LineJoinBevel : join == 0x2000 ? LineJoinMiter : LineJoinRound);
    return p;
  }

  TGpBrush MakeBrush() const {
    if (S.Brush.BrushStyle == 2)
      return TGpBrush::Hatch(TGpHatchStyle(std::min<Cardinal>(S.Brush.Hatch, 5)), Argb(S.Brush.Color),
                             S.BkMode == 2 ? Argb(S.BkColor) : 0);
    return TGpBrush::Solid(Argb(S.Brush.Color));
  }

  void Shape(const TGpPath& path) {
    if (Rec) {
      Rec->AddPath(path);
      return;
    }
    Apply();
    if (BrushVisible()) G->FillPath(MakeBrush(), path);
    if (PenVisible()) G->DrawPath(MakePen(), path);
  }

  void Lines(const std::vector<TGpPointF>& pts, bool closed, bool fill) {
    if (pts.size() < 2) return;
    if (Rec) {
      // Inside a path bracket lines continue the current figure.
      if (closed) Rec->AddPolygon(pts.data(), Integer(pts.size()));
      else Rec->AddLines(pts.data(), Integer(pts.size()));
      return;
    }
    TGpPath path(S.PolyFill == 2 ? FillModeWinding : FillModeAlternate);
    if (closed) path.AddPolygon(pts.data(), Integer(pts.size()));
    else path.AddLines(pts.data(), Integer(pts.size()));
    Apply();
    if (fill && closed && BrushVisible()) G->FillPath(MakeBrush(), path);
    if (PenVisible()) G->DrawPath(MakePen(), path);
  }

  void PolyPolygon(const std::vector<std::vector<TGpPointF>>& polys) {
    TGpPath path(S.PolyFill == 2 ? FillModeWinding : FillModeAlternate);
    for (auto& p : polys)
      if (p.size() >= 2) path.AddPolygon(p.data(), Integer(p.size()));
    Shape(path);
  }

  void Bezier(const std::vector<TGpPointF>& pts, bool fromCurrent) {
    std::vector<TGpPointF> p;
    if (fromCurrent) p.push_back(TGpPointF{float(S.Pos.X), float(S.Pos.Y)});
    p.insert(p.end(), pts.begin(), pts.end());
    if (p.size() < 4) return;
    TGpPath path;
    TGpPath* target = Rec ? Rec.get() : &path;
    for (size_t i = 0; i + 3 < p.size(); i += 3) target->AddBezier(p[i], p[i + 1], p[i + 2], p[i + 3]);
    S.Pos = TZVDPoint{p.back().X, p.back().Y};
    if (Rec) return;
    Apply();
    if (PenVisible()) G->DrawPath(MakePen(), path);
  }

  void Rect(double l, double t, double r, double b, int kind, double cw = 0, double ch = 0) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    TGpPath path;
    if (kind == 0) {
      path.AddRectangle(TGpRectF{float(l), float(t), float(r - l), float(b - t)});
    } else if (kind == 1) {
      path.AddEllipse(float(l), float(t), float(r - l), float(b - t));
    } else {
      cw = std::min(std::fabs(cw), r - l);
      ch = std::min(std::fabs(ch), b - t);
      path.AddArc(float(l), float(t), float(cw), float(ch), 180, 90);
      path.AddArc(float(r - cw), float(t), float(cw), float(ch), 270, 90);
      path.AddArc(float(r - cw), float(b - ch), float(cw), float(ch), 0, 90);
      path.AddArc(float(l), float(b - ch), float(cw), float(ch), 90, 90);
      path.CloseFigure();
    }
    Shape(path);
  }

  // Arc (0), pie (1) or chord (2): counter-clockwise from the start ray to the end ray.
  void ArcShape(int kind, double l, double t, double r, double b, double xs, double ys, double xe, double ye) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    double cx = (l + r) / 2, cy = (t + b) / 2;
    // The path takes the angles of the rays (clockwise on the screen, y down).
    double rx = (r - l) / 2, ry = (b - t) / 2;
    if (rx <= 0 || ry <= 0) return;
    auto ang = [&](double x, double y) { return std::atan2(y - cy, x - cx) * 180 / M_PI; };
    double a0 = ang(xs, ys), a1 = ang(xe, ye);
    double sweep = a1 - a0;  // clockwise degrees; the record runs counter-clockwise
    while (sweep >= 0) sweep -= 360;
    if (S.Clockwise) sweep += 360;  // the other way round, from the start to the end ray
    if (sweep == 0 || sweep == -360) sweep = S.Clockwise ? 360 : -360;
    TGpPath path;
    if (kind == 1) {
      // From the centre to where the start ray meets the ellipse.
      double t0 = std::atan2((ys - cy) / ry, (xs - cx) / rx);
      path.AddLine(float(cx), float(cy), float(cx + rx * std::cos(t0)), float(cy + ry * std::sin(t0)));
    }
    path.AddArc(float(l), float(t), float(r - l), float(b - t), float(a0), float(sweep));
    if (kind != 0) path.CloseFigure();
    if (Rec) {
      Rec->AddPath(path);
      return;
    }
    Apply();
    if (kind != 0 && BrushVisible()) G->FillPath(MakeBrush(), path);
    if (PenVisible()) G->DrawPath(MakePen(), path);
  }

  TFont MakeFont() const {
    TFont f;
    std::string face = Utf16ToUtf8(S.Font.Face);
    f.SetName(face.empty() ? "Arial" : face);
    f.SetHeight(S.Font.Height == 0 ? -12 : S.Font.Height);
    TFontStyles st;
    if (S.Font.Weight >= 600) st.Include(fsBold);
    if (S.Font.Italic) st.Include(fsItalic);
    if (S.Font.Underline) st.Include(fsUnderline);
    if (S.Font.StrikeOut) st.Include(fsStrikeOut);
    f.SetStyle(st);
    f.SetCharset(S.Font.Charset);
    return f;
  }

  void Text(double x, double y, const std::u16string& text, const TGpRectF* opaque) {
    Apply();
    if (opaque) G->FillRectangle(TGpBrush::Solid(Argb(S.BkColor)), opaque->X, opaque->Y, opaque->Width, opaque->Height);
    if (text.empty()) return;
    TFont f = MakeFont();
    TGpRectF b;
    TGpStringFormat fmt = TGpStringFormat::GenericTypographic();
    fmt.NoWrap = true;
    G->MeasureString(text, f, TGpRectF{0, 0, 0, 0}, fmt, b);
    // Ascent for baseline alignment, from the plain canvas's metrics of the same font.
    TBitmap probe;
    probe.Canvas()->SetFont(f);
    TTextMetric tm = probe.Canvas()->GetTextMetrics();
    double dx = 0, dy = 0;
    Integer ha = S.TextAlign & 6, va = S.TextAlign & 24;
    if (ha == 6) dx = -b.Width / 2;
    else if (ha == 2) dx = -b.Width;
    if (va == 24) dy = -tm.tmAscent;
    else if (va == 8) dy = -tm.tmHeight;
    TGpMatrix m = Mul(Mapping(), Saved);
    // Rotation of escapement (tenths of a degree, counter-clockwise) about the reference point.
    TGpMatrix local{1, 0, 0, 1, x, y};
    if (S.Font.Escapement != 0) {
      double a = -S.Font.Escapement / 10.0 * M_PI / 180;
      local = TGpMatrix{std::cos(a), std::sin(a), -std::sin(a), std::cos(a), x, y};
    }
    G->SetTransform(Mul(local, m));
    if (S.BkMode == 2 && !opaque)
      G->FillRectangle(TGpBrush::Solid(Argb(S.BkColor)), float(dx), float(dy), b.Width, float(tm.tmHeight));
    G->DrawString(text, f, TGpRectF{float(dx), float(dy), 0, 0}, fmt, TGpBrush::Solid(Argb(S.TextColor)));
    if (S.TextAlign & 1) S.Pos.X = x + b.Width;
  }

  void Image(const TBitmap* bmp, double dx, double dy, double dw, double dh, double sx, double sy, double sw,
             double sh) {
    if (!bmp) return;
    Apply();
    G->DrawImage(*bmp, TGpRectF{float(dx), float(dy), float(dw), float(dh)},
                 TGpRectF{float(sx), float(sy), float(sw), float(sh)}, false);
  }

  void PatBlt(double x, double y, double w, double h) {
    Apply();
    if (BrushVisible()) G->FillRectangle(MakeBrush(), float(x), float(y), float(w), float(h));
  }

  void SetPixel(double x, double y, TColor c) {
    Apply();
    G->FillRectangle(TGpBrush::Solid(Argb(c)), float(x), float(y), 1, 1);
  }

  void Select(Cardinal index) {
    if (index & 0x80000000u) {
      Cardinal k = index & 0x7FFFFFFF;
      TGdiObject o;
      switch (k) {
        case 0: case 1: case 2: case 3: case 4: case 5: {
          static const TColor greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000, 0};
          o.Kind = TGdiObject::okBrush;
          o.Color = greys[k];
          o.BrushStyle = k == 5 ? 1 : 0;
          S.Brush = o;
          break;
        }
        case 6: case 7: case 8:
          o.Kind = TGdiObject::okPen;
          o.Color = k == 6 ? 0xFFFFFF : 0;
          o.PenStyle = k == 8 ? 5 : 0;
          S.Pen = o;
          break;
        case 10: case 11: case 12: case 13: case 14: case 16: case 17:
          o.Kind = TGdiObject::okFont;
          o.Face = (k == 10 || k == 11 || k == 16) ? u"Courier New" : u"Arial";
          o.Height = -13;
          S.Font = o;
          break;
        default: break;
      }
      return;
    }
    if (index >= Objects.size()) return;
    const TGdiObject& o = Objects[index];
    if (o.Kind == TGdiObject::okPen) S.Pen = o;
    else if (o.Kind == TGdiObject::okBrush) S.Brush = o;
    else if (o.Kind == TGdiObject::okFont) S.Font = o;
  }

  // WMF objects take the lowest free slot.
  void AddWmfObject(const TGdiObject& o) {
    for (auto& slot : Objects)
      if (slot.Kind == TGdiObject::okNone) {
        slot = o;
        return;
      }
  }
  void SetEmfObject(Cardinal index, const TGdiObject& o) {
    if (index < Objects.size()) Objects[index] = o;
  }

  void Save() {
    if (Stack.size() < 4096) Stack.push_back(S);
  }
  void Restore(Integer rel) {
    if (Stack.empty()) return;
    Integer n = Integer(Stack.size());
    Integer target = rel < 0 ? n + rel : rel - 1;
    if (target < 0 || target >= n) return;
    bool wasClipped = S.Clipped;
    S = Stack[size_t(target)];
    Stack.resize(size_t(target));
    // The clip of the restored state is whole again only when it had none.
    if (wasClipped && !S.Clipped) G->ResetClip();
  }

  friend class ::TZVMetafile;
 public:
  void SetFrame(double l, double t, double w, double h, bool emf) {
    FL = l;
    FT = t;
    FW = w != 0 ? w : 1;
    FH = h != 0 ? h : 1;
    Emf = emf;
  }
  void SetObjectCount(size_t n) { Objects.assign(std::min<size_t>(n, 65536), TGdiObject{}); }
};

void TPlayer::PlayWmf(const TBytes& d, size_t o, Word objects) {
  SetObjectCount(objects);
  o += 18;  // the header of nine words
  while (d.Has(o, 6)) {
    Cardinal words = d.U32(o);
    Word fn = d.U16(o + 4);
    if (words < 3 || !d.Has(o, size_t(words) * 2)) break;
    TBytes r = d.Sub(o, size_t(words) * 2);
    o += size_t(words) * 2;
    auto pt = [&](size_t off) { return TGpPointF{float(r.I16(off + 2)), float(r.I16(off))}; };  // y, x order
    switch (fn) {
      case 0x0000: return;
      case 0x0201: S.BkColor = TColor(r.U32(6) & 0xFFFFFF); break;
      case 0x0102: S.BkMode = r.U16(6); break;
      case 0x0103: S.MapMode = r.U16(6); break;
      case 0x0106: S.PolyFill = r.U16(6); break;
      case 0x012E: S.TextAlign = r.U16(6); break;
      case 0x0209: S.TextColor = TColor(r.U32(6) & 0xFFFFFF); break;
      case 0x020B: S.WinOrgY = r.I16(6); S.WinOrgX = r.I16(8); break;
      case 0x020C: S.WinExtY = r.I16(6); S.WinExtX = r.I16(8); S.HasWindowExt = true; break;
      case 0x020F: S.WinOrgY += r.I16(6); S.WinOrgX += r.I16(8); break;            // OffsetWindowOrg
      case 0x0410:                                                               // ScaleWindowExt
        S.WinExtY = Scaled(S.WinExtY, r.I16(8), r.I16(6));
        S.WinExtX = Scaled(S.WinExtX, r.I16(12), r.I16(10));
        break;
      case 0x0416: IntersectClip(r.I16(12), r.I16(10), r.I16(8), r.I16(6)); break;  // IntersectClipRect
      case 0x061D: PatBlt(r.I16(16), r.I16(14), r.I16(12), r.I16(10)); break;       // PatBlt
      case 0x0214: { auto p = pt(6); MoveTo(p.X, p.Y); break; }
      case 0x0213: {
        auto p = pt(6);
        Lines({TGpPointF{float(S.Pos.X), float(S.Pos.Y)}, p}, false, false);
        S.Pos = TZVDPoint{p.X, p.Y};
        break;
      }
      case 0x041B: Rect(r.I16(12), r.I16(10), r.I16(8), r.I16(6), 0); break;
      case 0x0418: Rect(r.I16(12), r.I16(10), r.I16(8), r.I16(6), 1); break;
      case 0x061C: Rect(r.I16(16), r.I16(14), r.I16(12), r.I16(10), 2, r.I16(8), r.I16(6)); break;
      case 0x0817: case 0x081A: case 0x0830:
        ArcShape(fn == 0x0817 ? 0 : fn == 0x081A ? 1 : 2, r.I16(20), r.I16(18), r.I16(16), r.I16(14), r.I16(12),
                 r.I16(10), r.I16(8), r.I16(6));
        break;
      case 0x0324: case 0x0325: {
        Integer n = r.I16(6);
        std::vector<TGpPointF> pts;
        for (Integer i = 0; i < n && r.Has(8 + size_t(i) * 4, 4); ++i)
          pts.push_back(TGpPointF{float(r.I16(8 + i * 4)), float(r.I16(10 + i * 4))});
        Lines(pts, fn == 0x0324, true);
        break;
      }
      case 0x0538: {
        Word np = r.U16(6);
        size_t po = 8 + size_t(np) * 2;
        std::vector<std::vector<TGpPointF>> polys;
        for (Word k = 0; k < np && r.Has(8 + size_t(k) * 2, 2); ++k) {
          Word n = r.U16(8 + size_t(k) * 2);
          std::vector<TGpPointF> pts;
          for (Word i = 0; i < n && r.Has(po, 4); ++i, po += 4) pts.push_back(TGpPointF{float(r.I16(po)), float(r.I16(po + 2))});
          polys.push_back(std::move(pts));
        }
        PolyPolygon(polys);
        break;
      }
      case 0x041F: SetPixel(r.I16(12), r.I16(10), TColor(r.U32(6) & 0xFFFFFF)); break;
      case 0x0521: {
        Integer n = std::max<Integer>(0, r.I16(6));
        size_t so = 8, after = so + ((size_t(n) + 1) & ~size_t(1));
        if (!r.Has(so, size_t(n)) || !r.Has(after, 4)) break;
        std::string bytes(reinterpret_cast<const char*>(r.P + so), size_t(n));
        Text(r.I16(after + 2), r.I16(after), AnsiText(bytes, S.Font.Charset), nullptr);
        break;
      }
      case 0x0A32: {
        double y = r.I16(6), x = r.I16(8);
        Integer n = std::max<Integer>(0, r.I16(10));
        Word opts = r.U16(12);
        size_t so = 14;
        TGpRectF rc;
        bool hasRect = (opts & 6) != 0;
        if (hasRect) {
          rc = TGpRectF{float(r.I16(14)), float(r.I16(16)), float(r.I16(18) - r.I16(14)), float(r.I16(20) - r.I16(16))};
          so = 22;
        }
        if (!r.Has(so, size_t(n))) break;
        std::string bytes(reinterpret_cast<const char*>(r.P + so), size_t(n));
        Text(x, y, AnsiText(bytes, S.Font.Charset), hasRect && (opts & 2) ? &rc : nullptr);
        break;
      }
      case 0x02FA: {
        TGdiObject p;
        p.Kind = TGdiObject::okPen;
        p.PenStyle = r.U16(6);
        p.PenWidth = r.I16(8);
        p.Color = TColor(r.U32(12) & 0xFFFFFF);
        AddWmfObject(p);
        break;
      }
      case 0x02FC: {
        TGdiObject b;
        b.Kind = TGdiObject::okBrush;
        b.BrushStyle = r.U16(6);
        b.Color = TColor(r.U32(8) & 0xFFFFFF);
        b.Hatch = r.U16(12);
        if (b.BrushStyle > 2) { b.BrushStyle = 0; b.Color = 0x808080; }  // patterns drawn as grey
        AddWmfObject(b);
        break;
      }
      case 0x02FB: {
        TGdiObject f;
        f.Kind = TGdiObject::okFont;
        f.Height = r.I16(6);
        f.Escapement = r.I16(10);
        f.Weight = r.I16(14);
        f.Italic = r.Has(16, 1) && r.P[16];
        f.Underline = r.Has(17, 1) && r.P[17];
        f.StrikeOut = r.Has(18, 1) && r.P[18];
        f.Charset = r.Has(19, 1) ? r.P[19] : 0;
        std::string face;
        for (size_t i = 24; i < 56 && r.Has(i, 1) && r.P[i]; ++i) face += char(r.P[i]);
        f.Face = AnsiText(face, f.Charset);
        AddWmfObject(f);
        break;
      }
      case 0x00F7: case 0x01F9: case 0x0142: case 0x06FF: {
        TGdiObject other;
        other.Kind = TGdiObject::okOther;
        AddWmfObject(other);
        break;
      }
      case 0x012D: Select(r.U16(6)); break;
      case 0x01F0: {
        Word i = r.U16(6);
        if (i < Objects.size()) Objects[i] = TGdiObject{};
        break;
      }
      case 0x001E: Save(); break;
      case 0x0127: Restore(r.I16(6)); break;
      case 0x0F43: {  // StretchDIB
        TBytes dib = r.Sub(28, r.N - 28);
        size_t hb = DibHeaderBytes(dib);
        if (!hb || hb > dib.N) break;
        auto bmp = DecodeDib(dib, dib.Sub(hb, dib.N - hb));
        if (bmp) {
          double sh = r.I16(12), sw = r.I16(14), sy = r.I16(16), sx = r.I16(18);
          double dh = r.I16(20), dw = r.I16(22), dy = r.I16(24), dx = r.I16(26);
          // Source rows are counted from the bottom in a DIB.
          Image(bmp.get(), dx, dy, dw, dh, sx, bmp->Height() - sy - sh, sw, sh);
        }
        break;
      }
      case 0x0B41: case 0x0940: {  // DIBStretchBlt, DIBBitBlt
        bool stretch = fn == 0x0B41;
        size_t dibOff = stretch ? 26 : 22;
        double sy, sx, sh, sw, dy, dx, dh, dw;
        if (stretch) {
          sh = r.I16(10); sw = r.I16(12); sy = r.I16(14); sx = r.I16(16);
          dh = r.I16(18); dw = r.I16(20); dy = r.I16(22); dx = r.I16(24);
        } else {
          sy = r.I16(10); sx = r.I16(12); dh = sh = r.I16(14); dw = sw = r.I16(16);
          dy = r.I16(18); dx = r.I16(20);
        }
        if (r.N < dibOff + 40) {  // the form without a bitmap fills with the brush
          PatBlt(dx, dy, dw, dh);
          break;
        }
        TBytes dib = r.Sub(dibOff, r.N - dibOff);
        size_t hb = DibHeaderBytes(dib);
        if (!hb || hb > dib.N) break;
        auto bmp = DecodeDib(dib, dib.Sub(hb, dib.N - hb));
        if (bmp) Image(bmp.get(), dx, dy, dw, dh, sx, sy, sw, sh);
        break;
      }
      default: break;
    }
  }
}

void TPlayer::PlayEmf(const TBytes& d) {
  SetObjectCount(H.EmfHandles);
  size_t o = 0;
  Cardinal count = 0;
  while (d.Has(o, 8) && count++ < 50000000u) {
    Cardinal type = d.U32(o), size = d.U32(o + 4);
    if (size < 8 || (size & 3) || !d.Has(o, size)) break;
    TBytes r = d.Sub(o, size);
    o += size;
    auto P32 = [&](size_t off) { return TGpPointF{float(r.I32(off)), float(r.I32(off + 4))}; };
    auto points = [&](size_t off, Cardinal n, bool p16) {
      std::vector<TGpPointF> pts;
      size_t es = p16 ? 4 : 8;
      for (Cardinal i = 0; i < n && r.Has(off + i * es, es); ++i)
        pts.push_back(p16 ? TGpPointF{float(r.I16(off + i * es)), float(r.I16(off + i * es + 2))} : P32(off + i * es));
      return pts;
    };
    switch (type) {
      case 14: return;  // EOF
      case 2: case 85: Bezier(points(28, r.U32(24), type == 85), false); break;
      case 5: case 88: Bezier(points(28, r.U32(24), type == 88), true); break;
      case 3: case 86: Lines(points(28, r.U32(24), type == 86), true, true); break;
      case 4: case 87: Lines(points(28, r.U32(24), type == 87), false, false); break;
      case 6: case 89: {
        auto pts = points(28, r.U32(24), type == 89);
        pts.insert(pts.begin(), TGpPointF{float(S.Pos.X), float(S.Pos.Y)});
        Lines(pts, false, false);
        if (!pts.empty()) S.Pos = TZVDPoint{pts.back().X, pts.back().Y};
        break;
      }
      case 7: case 8: case 90: case 91: {
        bool p16 = type >= 90;
        Cardinal np = r.U32(24), total = r.U32(28);
        // The counts must lie within the record; figures are kept only while points remain,
        // so a huge count of empty figures costs nothing.
        if (r.N < 32 || np > (r.N - 32) / 4) break;
        size_t po = 32 + size_t(np) * 4;
        auto all = points(po, total, p16);
        std::vector<std::vector<TGpPointF>> polys;
        size_t k = 0;
        for (Cardinal i = 0; i < np && k < all.size(); ++i) {
          Cardinal n = r.U32(32 + size_t(i) * 4);
          std::vector<TGpPointF> p;
          for (Cardinal j = 0; j < n && k < all.size(); ++j) p.push_back(all[k++]);
          if (!p.empty()) polys.push_back(std::move(p));
        }
        if (type == 8 || type == 91) PolyPolygon(polys);
        else
          for (auto& p : polys) Lines(p, false, false);
        break;
      }
      case 9: S.WinExtX = r.I32(8); S.WinExtY = r.I32(12); S.HasWindowExt = true; break;
      case 10: S.WinOrgX = r.I32(8); S.WinOrgY = r.I32(12); break;
      case 11: S.VpExtX = r.I32(8); S.VpExtY = r.I32(12); break;
      case 12: S.VpOrgX = r.I32(8); S.VpOrgY = r.I32(12); break;
      case 15: SetPixel(r.I32(8), r.I32(12), TColor(r.U32(16) & 0xFFFFFF)); break;
      case 30: IntersectClip(r.I32(8), r.I32(12), r.I32(16), r.I32(20)); break;
      case 31:
        S.VpExtX = Scaled(S.VpExtX, r.I32(8), r.I32(12));
        S.VpExtY = Scaled(S.VpExtY, r.I32(16), r.I32(20));
        break;
      case 32:
        S.WinExtX = Scaled(S.WinExtX, r.I32(8), r.I32(12));
        S.WinExtY = Scaled(S.WinExtY, r.I32(16), r.I32(20));
        break;
      case 57: S.Clockwise = r.U32(8) == 2; break;
      case 17: S.MapMode = r.I32(8); break;
      case 18: S.BkMode = r.I32(8); break;
      case 19: S.PolyFill = r.I32(8); break;
      case 22: S.TextAlign = r.I32(8); break;
      case 24: S.TextColor = TColor(r.U32(8) & 0xFFFFFF); break;
      case 25: S.BkColor = TColor(r.U32(8) & 0xFFFFFF); break;
      case 27: MoveTo(r.I32(8), r.I32(12)); break;
      case 59: Done.reset(); Rec = std::make_unique<TGpPath>(); break;  // BeginPath
      case 60: if (Rec) Done = std::move(Rec); break;                    // EndPath
      case 61: if (Rec) Rec->CloseFigure(); break;                       // CloseFigure
      case 62: UsePath(true, false); break;                              // FillPath
      case 63: UsePath(true, true); break;                               // StrokeAndFillPath
      case 64: UsePath(false, true); break;                              // StrokePath
      case 67: case 68: Rec.reset(); Done.reset(); break;                // SelectClipPath, AbortPath
      case 33: Save(); break;
      case 34: Restore(r.I32(8)); break;
      case 35: S.World = TGpMatrix{r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)}; break;
      case 36: {
        TGpMatrix m{r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28)};
        switch (r.U32(32)) {
          case 1: S.World = TGpMatrix{}; break;
          case 2: S.World = Mul(m, S.World); break;
          case 3: S.World = Mul(S.World, m); break;
          case 4: S.World = m; break;
          default: break;
        }
        break;
      }
      case 37: Select(r.U32(8)); break;
      case 40: {
        Cardinal i = r.U32(8);
        if (i < Objects.size()) Objects[i] = TGdiObject{};
        break;
      }
      case 38: {
        TGdiObject p;
        p.Kind = TGdiObject::okPen;
        p.PenStyle = r.U32(12);
        p.PenWidth = r.I32(16);
        p.Color = TColor(r.U32(24) & 0xFFFFFF);
        SetEmfObject(r.U32(8), p);
        break;
      }
      case 95: {
        TGdiObject p;
        p.Kind = TGdiObject::okPen;
        p.PenStyle = r.U32(28);
        p.PenWidth = r.U32(32);
        p.Color = TColor(r.U32(40) & 0xFFFFFF);
        if (r.U32(36) == 1) p.PenStyle = (p.PenStyle & ~0x0Fu) | 5;  // a null brush draws nothing
        if ((p.PenStyle & 0x0F0000) == 0x010000) p.PenStyle |= 0x10000;  // geometric: width scales
        SetEmfObject(r.U32(8), p);
        break;
      }
      case 39: {
        TGdiObject b;
        b.Kind = TGdiObject::okBrush;
        b.BrushStyle = r.U32(12);
        b.Color = TColor(r.U32(16) & 0xFFFFFF);
        b.Hatch = r.U32(20);
        if (b.BrushStyle > 2) { b.BrushStyle = 0; b.Color = 0x808080; }
        SetEmfObject(r.U32(8), b);
        break;
      }
      case 82: {
        TGdiObject f;
        f.Kind = TGdiObject::okFont;
        f.Height = r.I32(12);
        f.Escapement = r.I32(20);
        f.Weight = r.I32(28);
        f.Italic = r.Has(32, 1) && r.P[32];
        f.Underline = r.Has(33, 1) && r.P[33];
        f.StrikeOut = r.Has(34, 1) && r.P[34];
        f.Charset = r.Has(35, 1) ? r.P[35] : 0;
        for (size_t i = 0; i < 32 && r.Has(40 + i * 2, 2); ++i) {
          char16_t c = char16_t(r.U16(40 + i * 2));
          if (!c) break;
          f.Face += c;
        }
        SetEmfObject(r.U32(8), f);
        break;
      }
      case 42: Rect(r.I32(8), r.I32(12), r.I32(16), r.I32(20), 1); break;
      case 43: Rect(r.I32(8), r.I32(12), r.I32(16), r.I32(20), 0); break;
      case 44: Rect(r.I32(8), r.I32(12), r.I32(16), r.I32(20), 2, r.I32(24), r.I32(28)); break;
      case 45: case 46: case 47: case 55:
        ArcShape(type == 47 ? 1 : type == 46 ? 2 : 0, r.I32(8), r.I32(12), r.I32(16), r.I32(20), r.I32(24), r.I32(28),
                 r.I32(32), r.I32(36));
        break;
      case 54: {
        TGpPointF p = P32(8);
        Lines({TGpPointF{float(S.Pos.X), float(S.Pos.Y)}, p}, false, false);
        S.Pos = TZVDPoint{p.X, p.Y};
        break;
      }
      case 83: case 84: {
        double x = r.I32(36), y = r.I32(40);
        Cardinal n = r.U32(44), off = r.U32(48), opts = r.U32(52);
        TGpRectF rc{float(r.I32(56)), float(r.I32(60)), float(double(r.I32(64)) - r.I32(56)), float(double(r.I32(68)) - r.I32(60))};
        std::u16string text;
        if (type == 84) {
          for (Cardinal i = 0; i < n && r.Has(off + size_t(i) * 2, 2); ++i) text += char16_t(r.U16(off + size_t(i) * 2));
        } else if (r.Has(off, n)) {
          text = AnsiText(std::string(reinterpret_cast<const char*>(r.P + off), n), S.Font.Charset);
        }
        Text(x, y, text, (opts & 2) ? &rc : nullptr);
        break;
      }
      case 76: case 77: {  // BitBlt, StretchBlt
        double dx = r.I32(24), dy = r.I32(28), dw = r.I32(32), dh = r.I32(36);
        double sx = r.I32(44), sy = r.I32(48);
        Cardinal offBmi = r.U32(84), cbBmi = r.U32(88), offBits = r.U32(92), cbBits = r.U32(96);
        if (cbBmi == 0) {
          PatBlt(dx, dy, dw, dh);
          break;
        }
        double sw = type == 77 ? r.I32(100) : dw, sh = type == 77 ? r.I32(104) : dh;
        auto bmp = DecodeDib(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits));
        Image(bmp.get(), dx, dy, dw, dh, sx, sy, sw, sh);
        break;
      }
      case 81: {  // StretchDIBits
        double dx = r.I32(24), dy = r.I32(28), sx = r.I32(32), sy = r.I32(36), sw = r.I32(40), sh = r.I32(44);
        Cardinal offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60);
        double dw = r.I32(72), dh = r.I32(76);
        auto bmp = DecodeDib(r.Sub(offBmi, cbBmi), r.Sub(offBits, cbBits));
        if (bmp) Image(bmp.get(), dx, dy, dw, dh, sx, bmp->Height() - sy - sh, sw, sh);
        break;
      }
      default: break;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TZVMetafile::TZVMetafile() { LoadGDIPlus(); }

TZVMetafile::~TZVMetafile() { ReleaseGDIPlus(false); }

std::unique_ptr<TZVMetafile> TZVMetafile::CreateFromFile(const std::string& FileName) {
  std::unique_ptr<TZVMetafile> m(new TZVMetafile());
  try {
    TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
    Int64 n = f.Size();
    if (n > 0 && n <= kMaxMetafileBytes) {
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
    if (n > 0 && n <= kMaxMetafileBytes) {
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
