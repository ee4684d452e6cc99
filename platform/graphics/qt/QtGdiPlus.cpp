// The toolkit's painter behind the antialiased drawing side (TGpGraphics): pens, brushes,
// paths, text and images, with one painter kept over the target for a run of shapes.
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRegion>
#include <QTextItem>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

#include "GraphicsEngine.h"
#include "GraphicsPrivate.h"
#include "QtEngine.h"
#include "zvscopeexit.h"

namespace {

QTransform ToQ(const TGpMatrix& m) { return QTransform(m.M11, m.M12, m.M21, m.M22, m.Dx, m.Dy); }

QColor ToColor(TGpARGB c) { return QColor::fromRgba(QRgb(c)); }

constexpr Byte kGpHatch[6][8] = {
    {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // horizontal
    {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // vertical
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // forward diagonal
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // backward diagonal
    {0xFF, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80},  // cross
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // diagonal cross
};

QPen ToQPen(const TGpPen& p) {
  QPen q(ToColor(p.Color()));
  q.setWidthF(p.Width() <= 0 ? 0.0 : double(p.Width()));
  switch (p.LineJoin()) {
    case LineJoinBevel: q.setJoinStyle(Qt::BevelJoin); break;
    case LineJoinRound: q.setJoinStyle(Qt::RoundJoin); break;
    case LineJoinMiterClipped: q.setJoinStyle(Qt::SvgMiterJoin); break;
    default: q.setJoinStyle(Qt::MiterJoin); break;
  }
  q.setMiterLimit(10);
  // The two ends share one cap in the painter; the start cap decides.
  switch (p.StartCap()) {
    case LineCapRound: q.setCapStyle(Qt::RoundCap); break;
    case LineCapSquare: q.setCapStyle(Qt::SquareCap); break;
    default: q.setCapStyle(Qt::FlatCap); break;
  }
  // Dash lengths in pen widths, as GDI+ has them.
  switch (p.DashStyle()) {
    case DashStyleDash: q.setDashPattern({3, 1}); break;
    case DashStyleDot: q.setDashPattern({1, 1}); break;
    case DashStyleDashDot: q.setDashPattern({3, 1, 1, 1}); break;
    case DashStyleDashDotDot: q.setDashPattern({3, 1, 1, 1, 1, 1}); break;
    default: break;
  }
  return q;
}

QBrush ToQBrush(const TGpBrush& b, const QTransform& painterTransform) {
  switch (b.Kind()) {
    case TGpBrush::bkHatch: {
      QImage tile(8, 8, QImage::Format_ARGB32);
      const Byte* pat = kGpHatch[std::min<int>(b.HatchStyle(), 5)];
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) tile.setPixel(x, y, ((pat[y] >> (7 - x)) & 1) ? b.Color() : b.Color2());
      QBrush q(tile);
      // Hatches stay aligned to the device whatever the transform.
      q.setTransform(painterTransform.inverted());
      return q;
    }
    case TGpBrush::bkLinear: {
      QLinearGradient g(QPointF(b.Point1().X, b.Point1().Y), QPointF(b.Point2().X, b.Point2().Y));
      g.setColorAt(0, ToColor(b.Color()));
      g.setColorAt(1, ToColor(b.Color2()));
      switch (b.WrapMode()) {
        case WrapModeClamp: g.setSpread(QGradient::PadSpread); break;
        case WrapModeTile: g.setSpread(QGradient::RepeatSpread); break;
        default: g.setSpread(QGradient::ReflectSpread); break;
      }
      return QBrush(g);
    }
    default: return QBrush(ToColor(b.Color()));
  }
}

// A GDI+ arc angle is the direction of the ray from the centre that meets the point; the
// painter takes the ellipse's parameter instead. They differ on a box that is not square.
double ParameterAngle(double degrees, double w, double h) {
  if (w == 0 || h == 0 || !std::isfinite(degrees) || std::fmod(degrees, 90.0) == 0) return degrees;
  double r = degrees * M_PI / 180;
  double t = std::atan2(std::sin(r) / std::fabs(h), std::cos(r) / std::fabs(w)) * 180 / M_PI;
  // The same turn as the given angle (both lie in one quadrant of it).
  return t + 360 * std::round((degrees - t) / 360);
}

// GDI+ arcs (degrees clockwise on the screen, true ray angles) as the painter's start and sweep
// (counter-clockwise, parameter angles).
void PainterArc(float w, float h, float start, float sweep, double& qStart, double& qSweep) {
  double s = ParameterAngle(start, w, h);
  double e = std::fabs(sweep) >= 360 ? s + sweep : ParameterAngle(double(start) + sweep, w, h);
  qStart = -s;
  qSweep = -(e - s);
}

void ArcTo(QPainterPath& p, float x, float y, float w, float h, float start, float sweep, bool moveFirst) {
  QRectF r(x, y, w, h);
  double qs, qsw;
  PainterArc(w, h, start, sweep, qs, qsw);
  if (moveFirst) p.arcMoveTo(r, qs);
  p.arcTo(r, qs, qsw);
}

QPainterPath ToQPath(const TGpPath& path) {
  QPainterPath q;
  q.setFillRule(path.FillMode() == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
  bool open = false;  // a figure is in progress
  for (auto& c : path.Commands()) {
    const auto& a = c.Args;
    switch (c.Op) {
      case TGpPath::TCommand::opLine:
        if (!open) q.moveTo(a[0], a[1]);
        else q.lineTo(a[0], a[1]);
        q.lineTo(a[2], a[3]);
        open = true;
        break;
      case TGpPath::TCommand::opArc:
        if (!open) {
          ArcTo(q, a[0], a[1], a[2], a[3], a[4], a[5], true);
        } else {
          // Continue the figure: a line to the arc's start, then the arc.
          QPainterPath t;
          double qs, qsw;
          PainterArc(a[2], a[3], a[4], a[5], qs, qsw);
          t.arcMoveTo(QRectF(a[0], a[1], a[2], a[3]), qs);
          q.lineTo(t.currentPosition());
          ArcTo(q, a[0], a[1], a[2], a[3], a[4], a[5], false);
        }
        open = true;
        break;
      case TGpPath::TCommand::opBezier:
        if (!open) q.moveTo(a[0], a[1]);
        else q.lineTo(a[0], a[1]);
        q.cubicTo(a[2], a[3], a[4], a[5], a[6], a[7]);
        open = true;
        break;
      case TGpPath::TCommand::opRect:
        q.addRect(QRectF(a[0], a[1], a[2], a[3]));
        open = false;
        break;
      case TGpPath::TCommand::opEllipse:
        q.addEllipse(QRectF(a[0], a[1], a[2], a[3]));
        open = false;
        break;
      case TGpPath::TCommand::opPolygon: {
        QPolygonF poly;
        for (size_t i = 0; i + 1 < a.size(); i += 2) poly << QPointF(a[i], a[i + 1]);
        if (!poly.isEmpty()) {
          q.addPolygon(poly);
          q.closeSubpath();
        }
        open = false;
        break;
      }
      case TGpPath::TCommand::opStart: open = false; break;
      case TGpPath::TCommand::opClose:
        if (open) q.closeSubpath();
        open = false;
        break;
    }
  }
  return q;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct TGpGraphics::Impl {
  // The device mapping of GDI+ coordinates: integer values are pixel centres, so the painter
  // (whose pixel centres are at half-integers) gets half a pixel more.
  static QTransform Full(const TGpGraphics& g, bool pixelCentres) {
    if (!pixelCentres) return ToQ(g.FWorld) * ToQ(g.FBaseEdges);
    return ToQ(g.FWorld) * ToQ(g.FBase) * QTransform::fromTranslate(0.5, 0.5);
  }

  struct TPaint {
    zvgfx::TSurfaceLock Lock;
    QPainter P;
    // A 32-bit target keeps alpha in its fourth byte when it says so, or when drawing copies
    // the source with its alpha (as transparent layers are drawn).
    static bool WantsAlpha(const TGpGraphics& g) {
      const TBitmap* b = g.FCanvas->Target();
      return b->AlphaFormat() != afIgnored || g.FCompositing == CompositingModeSourceCopy;
    }
    TPaint(const TGpGraphics& g, bool pixelCentres) : Lock(g.FCanvas->Target(), WantsAlpha(g)), P(&Lock.Image()) {
      ApplyState(g, P);
      TRegion clip;
      if (g.FCanvas->GetClipRgn(clip)) P.setClipRegion(zvgfx::ToQRegion(clip));
      if (g.FHasClip) {
        // Corners far off the surface are pulled in (the painter's path clipper fails on
        // extreme values, which a file's transform can produce); clip rectangles that stay
        // upright intersect as rectangles, turned ones as paths.
        constexpr double kLimit = 1 << 22;
        auto pull = [&](float v) { return std::isnan(v) ? 0.0 : std::clamp(double(v), -kLimit, kLimit); };
        std::vector<QPolygonF> polys;
        bool upright = true;
        for (size_t i = 0; i + 3 < g.FClip.size(); i += 4) {
          QPolygonF poly;
          for (size_t k = 0; k < 4; ++k) poly << QPointF(pull(g.FClip[i + k].X), pull(g.FClip[i + k].Y));
          bool a = poly[0].y() == poly[1].y() && poly[1].x() == poly[2].x() && poly[2].y() == poly[3].y() &&
                   poly[3].x() == poly[0].x();
          bool b = poly[0].x() == poly[1].x() && poly[1].y() == poly[2].y() && poly[2].x() == poly[3].x() &&
                   poly[3].y() == poly[0].y();
          upright = upright && (a || b);
          polys.push_back(poly);
        }
        Qt::ClipOperation op = P.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip;
        if (upright) {
          QRectF r;
          for (size_t i = 0; i < polys.size(); ++i)
            r = i == 0 ? polys[i].boundingRect() : r.intersected(polys[i].boundingRect());
          P.setClipRect(r, op);
        } else {
          QPainterPath cp;
          for (size_t i = 0; i < polys.size(); ++i) {
            QPainterPath pp;
            pp.addPolygon(polys[i]);
            pp.closeSubpath();
            cp = i == 0 ? pp : cp.intersected(pp);
          }
          P.setClipPath(cp, op);
        }
      }
      P.setTransform(Full(g, pixelCentres));
    }
  };

  // What a shape takes from the graphics object each time: hints, compositing.
  static void ApplyState(const TGpGraphics& g, QPainter& P) {
    bool aa = g.FSmoothing == SmoothingModeHighQuality || g.FSmoothing == SmoothingModeAntiAlias ||
              g.FSmoothing == 5 || g.FSmoothing == 6;
    P.setRenderHint(QPainter::Antialiasing, aa);
    bool textAA = g.FTextHint != TextRenderingHintSingleBitPerPixel &&
                  g.FTextHint != TextRenderingHintSingleBitPerPixelGridFit;
    P.setRenderHint(QPainter::TextAntialiasing, textAA);
    P.setRenderHint(QPainter::SmoothPixmapTransform, g.FInterpolation != InterpolationModeNearestNeighbor);
    P.setCompositionMode(g.FCompositing == CompositingModeSourceCopy ? QPainter::CompositionMode_Source
                                                                     : QPainter::CompositionMode_SourceOver);
  }

  static bool Ready(const TGpGraphics& g) { return g.FCanvas && g.FCanvas->Target() && !g.FCanvas->Target()->Empty(); }

  // The painter kept over the target, begun again when what it was begun for changed; nil for
  // targets that are converted for each shape.
  static QPainter* Kept(TGpGraphics& g);
  struct TKept;

  // Device bounds of a path (grown by Grow world units) small enough to fill on this thread.
  static bool Small(const TGpGraphics& g, const QRectF& r, double grow) {
    const QRectF d = Full(g, true).mapRect(r.adjusted(-grow, -grow, grow, grow));
    return zvgfx::IsSmallPaint(d.width(), d.height());
  }

  template <class F>
  static void Paint(TGpGraphics& g, bool pixelCentres, F&& f) {
    Paint(g, pixelCentres, false, std::forward<F>(f));
  }

  template <class F>
  static void Paint(TGpGraphics& g, bool pixelCentres, bool small, F&& f) {
    if (!Ready(g)) return;
    zvgfx::TCallingThreadFills inlineFills(small);
    g.FCanvas->Changing();
    if (QPainter* p = Kept(g)) {
      ApplyState(g, *p);
      p->setTransform(Full(g, pixelCentres));
      f(*p);
    } else {
      TPaint once(g, pixelCentres);
      f(once.P);
    }
    g.FCanvas->Changed();
  }

  static void Stroke(TGpGraphics& g, const TGpPen& pen, const QPainterPath& path) {
    const bool small = Small(g, path.controlPointRect(), std::max(1.0, double(pen.Width())));
    Paint(g, true, small, [&](QPainter& p) { p.strokePath(path, ToQPen(pen)); });
  }
  static void Fill(TGpGraphics& g, const TGpBrush& brush, const QPainterPath& path) {
    const bool small = Small(g, path.controlPointRect(), 1.0);
    Paint(g, true, small, [&](QPainter& p) { p.fillPath(path, ToQBrush(brush, p.transform())); });
  }
};

// The kept painter and what it was begun for: the rows, their shape, the alpha use and both
// clips.
struct TGpGraphics::Impl::TKept : TGpKeptPainter {
  const Byte* Bits;
  Integer Width, Height, RowBytes;
  TPixelFormat Format;
  bool Alpha;
  Cardinal ClipSerial;
  TRegion CanvasClip;  // before the flag: the flag's initialiser fills it
  bool CanvasClipped;
  Impl::TPaint Paint;
  explicit TKept(const TGpGraphics& g)
      : TGpKeptPainter(g.FCanvas->Target()), Bits(Target->Bits()), Width(Target->Width()), Height(Target->Height()),
        RowBytes(Target->RowBytes()), Format(Target->PixelFormat()), Alpha(Impl::TPaint::WantsAlpha(g)),
        ClipSerial(g.FClipSerial), CanvasClip(), CanvasClipped(g.FCanvas->GetClipRgn(CanvasClip)), Paint(g, true) {}
  bool Fits(const TGpGraphics& g) const {
    const TBitmap* b = g.FCanvas->Target();
    if (b != Target || b->Bits() != Bits || b->Width() != Width || b->Height() != Height ||
        b->RowBytes() != RowBytes || b->PixelFormat() != Format || Impl::TPaint::WantsAlpha(g) != Alpha ||
        g.FClipSerial != ClipSerial)
      return false;
    TRegion now;
    const bool clipped = g.FCanvas->GetClipRgn(now);
    return clipped == CanvasClipped && (!clipped || now == CanvasClip);
  }
};

QPainter* TGpGraphics::Impl::Kept(TGpGraphics& g) {
  // The graphics object's kept painter is always one of ours.
  if (auto* kept = static_cast<TKept*>(g.FKept.get()); kept && kept->Fits(g)) return &kept->Paint.P;
  g.EndPaint();
  TBitmap* b = g.FCanvas->Target();
  if (b->BitCount() <= 8) return nullptr;
  auto kept = std::make_unique<TKept>(g);
  QPainter* p = &kept->Paint.P;
  g.FKept = std::move(kept);
  // The target ends it when anything else reaches its rows.
  b->KeepPainter(&g, [&g] { g.FKept.reset(); });
  return p;
}

namespace {
// The painter's path of a shape of the drawing calls.
QPainterPath ShapePath(const TGpShape& S) {
  QPainterPath p;
  const std::vector<double>& pt = S.Points;
  switch (S.Kind) {
    case TGpShape::gsPolyline:
      if (pt.size() < 2) return p;
      p.moveTo(pt[0], pt[1]);
      for (size_t i = 2; i + 1 < pt.size(); i += 2) p.lineTo(pt[i], pt[i + 1]);
      return p;
    case TGpShape::gsPolygon: {
      p.setFillRule(S.Winding ? Qt::WindingFill : Qt::OddEvenFill);
      if (pt.size() < 2) return p;
      p.moveTo(pt[0], pt[1]);
      for (size_t i = 2; i + 1 < pt.size(); i += 2) p.lineTo(pt[i], pt[i + 1]);
      p.closeSubpath();
      return p;
    }
    case TGpShape::gsRectangle: p.addRect(QRectF(S.X, S.Y, S.Width, S.Height)); return p;
    case TGpShape::gsEllipse: p.addEllipse(QRectF(S.X, S.Y, S.Width, S.Height)); return p;
    case TGpShape::gsArc: ArcTo(p, S.X, S.Y, S.Width, S.Height, S.StartAngle, S.SweepAngle, true); return p;
    case TGpShape::gsPie: {
      QRectF r(S.X, S.Y, S.Width, S.Height);
      double qs, qsw;
      PainterArc(S.Width, S.Height, S.StartAngle, S.SweepAngle, qs, qsw);
      p.moveTo(r.center());
      p.arcTo(r, qs, qsw);
      p.closeSubpath();
      return p;
    }
    case TGpShape::gsPath: return S.Path ? ToQPath(*S.Path) : p;
  }
  return p;
}
}  // namespace

namespace zvqt {

void GpStroke(TGpGraphics& g, const TGpPen& Pen, const TGpShape& Shape) {
  TGpGraphics::Impl::Stroke(g, Pen, ShapePath(Shape));
}

void GpFill(TGpGraphics& g, const TGpBrush& Brush, const TGpShape& Shape) {
  TGpGraphics::Impl::Fill(g, Brush, ShapePath(Shape));
}

void GpClear(TGpGraphics& g, TGpARGB Color) {
  TGpGraphics::Impl::Paint(g, false, [&](QPainter& p) {
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.resetTransform();
    p.fillRect(QRect(0, 0, p.device()->width(), p.device()->height()), ToColor(Color));
  });
}

}  // namespace zvqt

namespace {

struct TLayout {
  QFont Font;
  double Pad = 0;
  int Flags = 0;
  QRectF Box;
  bool Unbounded = false;
};

TLayout MakeLayout(const TFont& Font, const TGpRectF& L, const TGpStringFormat& F) {
  TLayout t;
  t.Font = zvgfx::MakeQFont(Font);
  // The default format keeps a sixth of the em size free at either side.
  t.Pad = F.Typographic ? 0.0 : t.Font.pixelSize() / 6.0;
  t.Flags = Qt::AlignLeft | Qt::AlignTop;
  if (!F.NoWrap && L.Width > 0) t.Flags |= Qt::TextWordWrap;
  double w = L.Width > 0 ? L.Width - 2 * t.Pad : 1e7;
  double h = L.Height > 0 ? L.Height : 1e7;
  t.Box = QRectF(L.X + t.Pad, L.Y, std::max(0.0, w), h);
  return t;
}

// The runs of text a painter's drawText hands its engine, each with the baseline point it starts
// at: the wrapping, line placement and shaping of drawText itself, for drawing the glyphs as
// outlines where the painter's own text drawing cannot be used.
class TTextRunRecorder final : public QPaintDevice {
 public:
  struct TRun {
    QPointF At;
    QString Text;
    QFont Font;
  };
  explicit TTextRunRecorder(const QPaintDevice* Like) : FLike(Like), FEngine(this) {}
  ~TTextRunRecorder() override = default;
  QPaintEngine* paintEngine() const override { return const_cast<TEngine*>(&FEngine); }
  std::vector<TRun> Runs;

 protected:
  int metric(PaintDeviceMetric M) const override {
    switch (M) {
      case PdmWidth: return FLike->width();
      case PdmHeight: return FLike->height();
      case PdmWidthMM: return FLike->widthMM();
      case PdmHeightMM: return FLike->heightMM();
      case PdmNumColors: return FLike->colorCount();
      case PdmDepth: return FLike->depth();
      case PdmDpiX: return FLike->logicalDpiX();
      case PdmDpiY: return FLike->logicalDpiY();
      case PdmPhysicalDpiX: return FLike->physicalDpiX();
      case PdmPhysicalDpiY: return FLike->physicalDpiY();
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  class TEngine final : public QPaintEngine {
   public:
    explicit TEngine(TTextRunRecorder* Owner) : QPaintEngine(AllFeatures), FOwner(Owner) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawTextItem(const QPointF& P, const QTextItem& Item) override {
      FOwner->Runs.push_back(TRun{P, Item.text(), Item.font()});
    }
    Type type() const override { return User; }

   private:
    TTextRunRecorder* FOwner;
  };
  const QPaintDevice* FLike;
  TEngine FEngine;
};

// Path drops every closed outline whose box lies outside Shown (device pixels, under Map): a
// closed outline changes the coverage only of the pixels within its box, so the pixels within
// Shown come out the same, and glyphs far off the surface cost nothing to fill.
QPainterPath OutlinesReaching(const QPainterPath& Path, const QTransform& Map, const QRectF& Shown) {
  QPainterPath kept;
  kept.setFillRule(Path.fillRule());
  const int n = Path.elementCount();
  for (int first = 0; first < n;) {
    int last = first + 1;
    while (last < n && Path.elementAt(last).type != QPainterPath::MoveToElement) ++last;
    double l = Path.elementAt(first).x, t = Path.elementAt(first).y, r = l, b = t;
    for (int i = first + 1; i < last; ++i) {
      const QPainterPath::Element& e = Path.elementAt(i);
      l = std::min(l, e.x), r = std::max(r, e.x), t = std::min(t, e.y), b = std::max(b, e.y);
    }
    if (Map.mapRect(QRectF(QPointF(l, t), QPointF(r, b))).intersects(Shown)) {
      for (int i = first; i < last; ++i) {
        const QPainterPath::Element& e = Path.elementAt(i);
        switch (e.type) {
          case QPainterPath::MoveToElement: kept.moveTo(e.x, e.y); break;
          case QPainterPath::LineToElement: kept.lineTo(e.x, e.y); break;
          case QPainterPath::CurveToElement:
            kept.cubicTo(e.x, e.y, Path.elementAt(i + 1).x, Path.elementAt(i + 1).y, Path.elementAt(i + 2).x,
                         Path.elementAt(i + 2).y);
            i += 2;
            break;
          case QPainterPath::CurveToDataElement: break;
        }
      }
    }
    first = last;
  }
  return kept;
}

// The runs drawText would draw for Text in Box (world units), with the painter's font.
std::vector<TTextRunRecorder::TRun> TextRuns(const QPainter& P, const QRectF& Box, int Flags, const QString& Text) {
  TTextRunRecorder runs(P.device());
  {
    QPainter r(&runs);
    r.setFont(P.font());
    r.drawText(Box, Flags, Text);
  }
  return std::move(runs.Runs);
}

// The device pixels the painter reaches: its device, within its clip.
QRectF ShownOnDevice(const QPainter& P) {
  QRectF shown(0, 0, P.device()->width(), P.device()->height());
  if (P.hasClipping()) shown &= P.transform().mapRect(P.clipBoundingRect());
  return shown;
}

}  // namespace

namespace zvqt {

void GpDrawString(TGpGraphics& g, const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                  const TGpStringFormat& Format, const TGpBrush& Brush) {
  using Impl = TGpGraphics::Impl;
  if (Text.empty() || !Impl::Ready(g)) return;
  EnsureGraphicsApplication();
  TLayout l = MakeLayout(Font, Layout, Format);
  QString s = zvgfx::ToQString(Text);
  // Glyph runs are small paints whatever the layout box.
  Impl::Paint(g, false, true, [&](QPainter& p) {
    // The layout box clips this text only (the painter may be kept for the next shape).
    p.save();
    const auto restore = ZVOnScopeExit([&p] { p.restore(); });
    if (Layout.Width > 0 && Layout.Height > 0) p.setClipRect(QRectF(Layout.X, Layout.Y, Layout.Width, Layout.Height), Qt::IntersectClip);
    p.setFont(l.Font);
    QTransform t = p.transform();
    double scale = std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22()));
    const double px = l.Font.pixelSize();
    if (px * scale > 1024) {
      // Glyphs this large on the surface are filled as outlines: the painter's glyph cache
      // cannot hold them and fails on strongly stretched ones (a metafile's mapping can stretch
      // one axis thousands of times). They are laid out as the painter lays out its text (its
      // wrapping and lines), and only those reaching the surface are filled, with the rule and
      // smoothing the painter fills its outlined glyphs with.
      QPainterPath path;
      path.setFillRule(Qt::WindingFill);
      for (const TTextRunRecorder::TRun& run : TextRuns(p, l.Box, l.Flags, s)) path.addText(run.At, run.Font, run.Text);
      if (p.testRenderHint(QPainter::TextAntialiasing) && !(l.Font.styleStrategy() & QFont::NoAntialias))
        p.setRenderHint(QPainter::Antialiasing);
      // The antialiasing reaches a pixel past an outline's box.
      p.fillPath(OutlinesReaching(path, t, ShownOnDevice(p).adjusted(-2, -2, 2, 2)), ToQBrush(Brush, t));
      return;
    }
    // Text takes its colour from the brush; a gradient or hatch brush paints the glyphs.
    p.setPen(QPen(ToQBrush(Brush, t), 0));
    p.drawText(l.Box, l.Flags, s);
  });
}

bool GpMeasureString(const std::u16string& Text, const TFont& Font, const TGpRectF& Layout,
                     const TGpStringFormat& Format, TGpRectF& Bounds) {
  Bounds = TGpRectF{Layout.X, Layout.Y, 0, 0};
  if (Text.empty()) return true;
  EnsureGraphicsApplication();
  TLayout l = MakeLayout(Font, Layout, Format);
  QFontMetricsF m(l.Font);
  QString s = zvgfx::ToQString(Text);
  QRectF r = m.boundingRect(l.Box, l.Flags, s);
  // Advance widths, not ink: a run of spaces still has a width.
  double w = (l.Flags & Qt::TextWordWrap) ? r.width() : 0;
  if (!(l.Flags & Qt::TextWordWrap) || s.indexOf(u'\n') < 0) {
    double adv = 0;
    for (const QString& line : s.split(u'\n')) adv = std::max(adv, m.horizontalAdvance(line));
    if (!(l.Flags & Qt::TextWordWrap) || adv <= l.Box.width()) w = adv;
  }
  double h = std::max(r.height(), m.height());
  Bounds.Width = float(w + 2 * l.Pad);
  Bounds.Height = float(h);
  if (Layout.Width > 0) Bounds.Width = std::min(Bounds.Width, Layout.Width);
  if (Layout.Height > 0) Bounds.Height = std::min(Bounds.Height, Layout.Height);
  return true;
}

void GpDrawImage(TGpGraphics& g, const TBitmap& Image, const TGpRectF& D, const TGpRectF& S, bool UseAlpha) {
  using Impl = TGpGraphics::Impl;
  if (Image.Empty()) return;
  QImage img = zvgfx::BitmapToImage(Image, UseAlpha);
  const bool small = Impl::Small(g, QRectF(D.X, D.Y, D.Width, D.Height), 0);
  Impl::Paint(g, false, small, [&](QPainter& p) {
    p.drawImage(QRectF(D.X, D.Y, D.Width, D.Height), img, QRectF(S.X, S.Y, S.Width, S.Height));
  });
}

}  // namespace zvqt
