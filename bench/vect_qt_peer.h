// The editor benchmark's figures and QPainter's drawing of them, in Qt's types only: shared by
// bench_vect and by peer_alone, which runs the same drawing in a process of its own.
#pragma once
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <chrono>
#include <cstdint>
#include <vector>

namespace vectqtpeer {

// The kinds in the order the figures cycle through them.
enum class TKind { Line, Box, Ellipse, Polyline, Text };

struct TSpec {
  TKind Kind;
  int L, T, R, B;
  uint32_t Color;  // 0x00BBGGRR
  std::vector<QPoint> Points;
};

// Count figures over a W x H view, the same for every call.
inline std::vector<TSpec> MakeSpecs(int Count, int W, int H) {
  uint32_t state = 12345;
  const auto next = [&](int N) {
    state = state * 1664525u + 1013904223u;
    return int((state >> 8) % uint32_t(N));
  };
  std::vector<TSpec> s;
  for (int i = 0; i < Count; ++i) {
    TSpec o{TKind(i % 5), next(W - 60), next(H - 40), 0, 0, uint32_t(next(0xFFFFFF)), {}};
    o.R = o.L + 10 + next(50), o.B = o.T + 8 + next(30);
    if (o.Kind == TKind::Polyline)
      for (int k = 0; k < 10; ++k) o.Points.push_back(QPoint{o.L + next(50), o.T + next(30)});
    s.push_back(o);
  }
  return s;
}

// Milliseconds of QPainter drawing the figures into Target: shapes at the pixel centres the editor
// draws them at (its pen of one pixel covers whole pixels), with antialiasing unless the editor
// draws without it (fast drawing); texts vertically centred in their framed box two pixels in and
// clipped to it, as the editor places and clips them.
inline double QtMilliseconds(const std::vector<TSpec>& Specs, QImage& Target, bool Antialias) {
  static const QFont font = [] {
    QFont f("Arial");
    f.setPixelSize(12);
    return f;
  }();
  const auto t0 = std::chrono::steady_clock::now();
  QPainter p(&Target);
  p.setRenderHint(QPainter::Antialiasing, Antialias);
  p.setFont(font);
  const QString text = QStringLiteral("Ombrix text");
  const QFontMetrics metrics(font);
  const int height = metrics.height(), ascent = metrics.ascent();
  for (const TSpec& s : Specs) {
    const QColor c(s.Color & 0xFF, (s.Color >> 8) & 0xFF, (s.Color >> 16) & 0xFF);
    p.setPen(QPen(c, 1));
    p.setBrush(QColor(255 - c.red(), 255 - c.green(), 255 - c.blue()));
    const QRectF r(s.L + 0.5, s.T + 0.5, s.R - s.L, s.B - s.T);
    switch (s.Kind) {
      case TKind::Line: p.drawLine(QPointF(s.L + 0.5, s.T + 0.5), QPointF(s.R + 0.5, s.B + 0.5)); break;
      case TKind::Box: p.drawRect(r); break;
      case TKind::Ellipse: p.drawEllipse(r); break;
      case TKind::Polyline: {
        QPolygonF poly;
        for (const QPoint& q : s.Points) poly << QPointF(q.x() + 0.5, q.y() + 0.5);
        p.drawPolyline(poly);
        break;
      }
      case TKind::Text:
        p.drawRect(r);
        // Placed as the editor places it and clipped to the box, as it clips it.
        p.setClipRect(QRect(s.L, s.T, s.R - s.L + 1, s.B - s.T + 1));
        p.drawText(QPointF(s.L + 2, s.T + (s.B - s.T - height) / 2 + ascent), text);
        p.setClipping(false);
        break;
    }
  }
  p.end();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace vectqtpeer
