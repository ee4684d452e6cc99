// Internal to the metafile player (zvmetafile, zvwmf, zvemf): bounds-checked reads of the
// record data, the decoding of embedded bitmaps and the player that keeps the state of the
// device context while the WMF and EMF records are played. Nothing outside foundations/
// includes this.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "GdiPlus.h"
#include "StrUtils.h"
#include "zvbinary.h"
#include "zvpens.h"

namespace zvmeta {

constexpr Cardinal kPlaceableKey = 0x9AC6CDD7;
constexpr Cardinal kEmfSignature = 0x464D4520;  // " EMF"
constexpr Cardinal kEmfPlusComment = 0x2B464D45;  // "EMF+"
constexpr Int64 kMaxMetafileBytes = Int64(256) << 20;

// Little-endian reads at offsets into a window of the data, bounds-checked (0 outside it).
struct TBytes {
  const Byte* P = nullptr;
  size_t N = 0;
  bool Has(size_t off, size_t len) const { return off <= N && len <= N - off; }
  Word U16(size_t o) const { return Has(o, 2) ? ZVLoadLE16(P + o) : 0; }
  SmallInt I16(size_t o) const { return SmallInt(U16(o)); }
  Cardinal U32(size_t o) const { return Has(o, 4) ? ZVLoadLE32(P + o) : 0; }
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
Integer ClampToInteger(double v);

// A 2-D affine map, row vectors: (x, y) -> (x m11 + y m21 + dx, x m12 + y m22 + dy).
TGpMatrix Mul(const TGpMatrix& a, const TGpMatrix& b);

Integer CharsetCodePage(Byte cs);

std::u16string AnsiText(const std::string& bytes, Byte charset);

// A device-independent bitmap (header, colour table, rows) as a 32-bit bitmap.
std::unique_ptr<TBitmap> DecodeDib(const TBytes& info, const TBytes& bits);

// Size in bytes of a packed DIB's header and colour table.
size_t DibHeaderBytes(const TBytes& p);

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

}  // namespace zvmeta

// The player's sources use these names unqualified, as when they were file-local.
using namespace zvmeta;
