// Rulers (graduated or labelled with their length) and angles (two arms, an arc and the angle in
// degrees).
#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdlib>
#include <cstring>
#include "StrUtils.h"
#include "zvgdiplus.h"
#include "zvgeometry.h"
#include "zvmask.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvvect.h"

namespace {

constexpr Integer kGreekCharset = 161;

bool PrimaryLanguageIsGreek() { return VectPrimaryLanguageCharset() == kGreekCharset; }

// Plain pixel directions with y growing downwards; the components stay double so that rounding
// happens once, when an end point is computed.
struct TDir {
  double X, Y;
};

}  // namespace

// The process locale's language, as the first letters of LC_ALL, LC_MESSAGES or LANG.
Integer VectPrimaryLanguageCharset() {
  // The first variable that is set and not empty decides alone: LC_ALL=en_US gives 0 even when
  // LANG is el_GR.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    auto is = [v](const char* lang) {
      // The two letters must be the whole language code, so "el" and "el_GR.UTF-8" match but "ell"
      // does not. Reading v[2] is valid because two matching letters mean that it is at worst the
      // terminator.
      return std::strncmp(v, lang, 2) == 0 && (v[2] == 0 || v[2] == '_' || v[2] == '.' || v[2] == '@');
    };
    if (is("el")) return 161;
    if (is("ru")) return 204;
    return 0;
  }
  return 0;
}

void TRadudizVect::GetUnitFactors(double& FX, double& FY, TZVUnits Unit) {
  Integer dpiX = 96, dpiY = 96;
  GetResolution(dpiX, dpiY);
  FX = FY = 1;
  // Without a resolution on either axis a pixel counts 1.
  if (dpiX != 0 && dpiY != 0) GetPixelSizeInUnit(Unit, FX, FY, dpiX, dpiY);
  // The measure scale applies even when no resolution is known. It goes into both factors, so a
  // length takes it once and an area, which multiplies FX by FY, takes it squared.
  FX *= FMeasureScale;
  FY *= FMeasureScale;
}

double TRadudizVect::RulerLength(Integer X1, Integer Y1, Integer X2, Integer Y2, TZVUnits Unit) {
  double fx = 1, fy = 1;
  GetUnitFactors(fx, fy, Unit);
  return std::hypot(std::abs(double(X2) - X1) * fx, std::abs(double(Y2) - Y1) * fy);
}

double TRadudizVect::RulerLength(const TZVVObjectRecord& R) {
  // The record's own coordinates and unit are used, not the paint coordinates, so the value stays
  // the same at any zoom.
  return RulerLength(R.Left, R.Top, R.Right, R.Bottom, R.RulerUnit);
}

void TRadudizVect::SetMUnit(TZVUnits Value) {
  MUnit = Value;
  FTemplate.RulerUnit = Value;
  // The hint shows the value in the new unit at once, not after the next pointer move.
  RefreshMeasureUnits();
}

void TRadudizVect::PaintRuler(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  if (A.X1 == A.X2 && A.Y1 == A.Y2) return;
  TZVCanvas* C = A.Canvas;
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetWidth(float(R.PenWidth));
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetColor(R.Color);
  C->Brush()->SetStyle(bsClear);
  // A measuring pass draws nothing but still runs every IncludeInDrawn, so it collects the same
  // extent as a real paint.
  if (!A.Measure) {
    C->MoveTo(A.X1, A.Y1);
    C->LineTo(A.X2, A.Y2);
  }
  IncludeInDrawn(R, A.X1, A.Y1, A.X2, A.Y2);
  // The smaller of the two scales sizes ticks and text, so they do not outgrow the tighter axis.
  const double zoom = std::min(A.SX, A.SY);
  if (R.RulerType == 0) PaintRulerScale(R, A, zoom);
  else PaintRulerLabel(R, A, zoom);
}

// Ticks every tenth of a unit, perpendicular to the line. The pixel step of a tenth is the
// line's pixel length over ten times its length in units; ticks closer than 2 pixels are left
// out (tenths first, then fifths, then whole units), so a ruler has at most about length / 2
// ticks whatever its unit.
void TRadudizVect::PaintRulerScale(TZVVObjectRecord& R, const TZVVPaintArgs& A, double Zoom) {
  TZVCanvas* C = A.Canvas;
  const double units = RulerLength(R);
  const double dx = A.X2 - A.X1, dy = A.Y2 - A.Y1, lpx = std::hypot(dx, dy);
  if (units <= 0 || lpx <= 0) return;
  // The units come from the record and the pixel length from the paint coordinates, so zoom is
  // already included: 5 units drawn over 200 pixels give 200 / 50 = 4 pixels a tenth.
  const double tenth = lpx / (units * 10);
  Integer every = 1;
  // The order matters, as the coarser test overrides this one. A tenth of 1 pixel gives a tick
  // every five tenths, 5 pixels apart; a tenth of 0.3 gives whole units only, 3 pixels apart.
  if (tenth < 2) every = 5;
  if (tenth * 5 < 2) every = 10;
  if (tenth * 10 < 2) return;
  const TDir u{dx / lpx, dy / lpx};
  // A horizontal ruler uses exact axis directions.
  TDir n = dy == 0 ? TDir{0, 1} : TDir{-u.Y, u.X};
  // Ticks on a sloping ruler point downwards whichever way it was drawn: for u = (-0.8, 0.6), n =
  // (-0.6, -0.8) is flipped to (0.6, 0.8). A vertical ruler has n.Y = 0 and is not flipped, so its
  // side depends on the drawing direction.
  if (n.Y < 0) n = TDir{-n.X, -n.Y};
  ApplyFont(C, R, -std::max<double>(3.0, Trunc(std::abs(R.Font ? R.Font->lfHeight : 0) * Zoom)), 0);
  if (PrimaryLanguageIsGreek()) C->GetFont()->SetCharset(TFontCharset(kGreekCharset));
  const Integer lens[3] = {Integer(Trunc(6 * Zoom)), Integer(Trunc(8 * Zoom)), Integer(Trunc(12 * Zoom))};
  // k counts tenths, and each position is computed from k rather than summed, so rounding errors
  // do not build up. The far end is excluded: at 4 pixels a tenth over 200 pixels, k stops at 49.
  for (Int64 k = 0; k * tenth < lpx; k += every) {
    const double px = A.X1 + u.X * k * tenth, py = A.Y1 + u.Y * k * tenth;
    // The step is 1, 5 or 10 from zero, so whole units are hit at every density and keep the
    // longest tick.
    const Integer len = k % 10 == 0 ? lens[2] : k % 5 == 0 ? lens[1] : lens[0];
    const Integer ex = Integer(Round(px + n.X * len)), ey = Integer(Round(py + n.Y * len));
    if (!A.Measure) {
      C->MoveTo(Integer(Round(px)), Integer(Round(py)));
      C->LineTo(ex, ey);
    }
    IncludeInDrawn(R, Integer(px), Integer(py), ex, ey);
    if (k % 10 != 0) continue;
    const std::u16string label = Utf8ToUtf16(std::to_string(k / 10));
    if (!A.Measure) C->TextRectClippedW(TRect{ex - 1000, ey - 1000, ex + 1000, ey + 1000}, ex, ey + 2, label);
    IncludeInDrawn(R, ex - 15, ey - 15, ex + 15 + C->GDITextWidth(label), ey + 20 + 15);
  }
}

void TRadudizVect::PaintRulerLabel(TZVVObjectRecord& R, const TZVVPaintArgs& A, double Zoom) {
  TZVCanvas* C = A.Canvas;
  const double length = RulerLength(R);
  const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  std::u16string text = Utf8ToUtf16(FloatToTextFormatted(length, ffFixed, FloatPrecision, FloatDigits) + " " +
                                    gs->MeasureUnitNames[R.RulerUnit < 11 ? R.RulerUnit : 0]);
  if (OnPresentMeasure) {
    // The key is taken before the handler runs, since R may no longer be valid to read afterwards.
    // The event is raised in measuring passes too.
    const TObjectKey key = KeyOfRecord(R);
    OnPresentMeasure(this, text, length, zvvtLength);
    // Its handler may have moved or removed the record: left alone, the pass ends.
    if (RecordMoved(key, R)) {
      FPassSpoiled = true;
      return;
    }
  }
  const double lpx = std::hypot(double(A.X2 - A.X1), double(A.Y2 - A.Y1));
  const Integer absH = std::abs(R.Font ? R.Font->lfHeight : 0);
  Integer size = Integer(Trunc(absH * Zoom));
  ApplyFont(C, R, -size, 0);
  // Only a scaled size below 8 is refitted, trying 8 downwards until the text fits the line or 2
  // is reached. A size of 6 can therefore end up as 8, while a size of 20 stays even if the text
  // is longer than the line.
  if (size < 8)
    for (size = 8; size >= 2; --size) {
      ApplyFont(C, R, -size, 0);
      if (C->GDITextWidth(text) <= lpx || size == 2) break;
    }
  // End bars across both ends.
  const double ang = LineAngleRadians(A.X1, A.Y1, A.X2, A.Y2);
  const TDir u{std::cos(ang), -std::sin(ang)}, n{-u.Y, u.X};
  // Half the bar's length, laid off on both sides of the end point: 4.5 pixels at zoom 1.
  const double bar = Trunc(9 * Zoom) / 2.0;
  for (TPoint e : {TPoint{A.X1, A.Y1}, TPoint{A.X2, A.Y2}}) {
    const Integer ax = Integer(Round(e.X - n.X * bar)), ay = Integer(Round(e.Y - n.Y * bar));
    const Integer bx = Integer(Round(e.X + n.X * bar)), by = Integer(Round(e.Y + n.Y * bar));
    if (!A.Measure) C->MoveTo(ax, ay), C->LineTo(bx, by);
    IncludeInDrawn(R, ax, ay, bx, by);
  }
  double s = 2 * std::numbers::pi - ang;
  bool turned = false;
  // Text that would stand on its head is turned by half a circle: s = pi becomes 0, and the text
  // reads level.
  if (UprightRulerText && s > std::numbers::pi / 2 && s <= 3 * std::numbers::pi / 2)
    s -= std::numbers::pi, turned = true;
  // Font angles are in tenths of a degree. An angle of pi / 6 makes s = 11 pi / 6 and esc about
  // -3300, the same direction as +300, or 30 degrees.
  const Integer esc = Integer(Trunc(-s * 180 / std::numbers::pi * 10));
  // The fitting above needed level text for its widths; only now is the font given its slope.
  ApplyFont(C, R, -size, esc);
  if (PrimaryLanguageIsGreek()) C->GetFont()->SetCharset(TFontCharset(kGreekCharset));
  // The extra space keeps the text off the end bar it starts or finishes at; centred text needs
  // none.
  const std::u16string shown = R.RulerType == 1 ? u" " + text : R.RulerType == 3 ? text + u" " : text;
  TSize ts{0, 0};
  C->GetTextExtentW(shown, ts);
  // The text runs along its own direction; turned, it is placed from the other end.
  const double ta = esc / 10.0 * std::numbers::pi / 180;
  const TDir t{std::cos(ta), -std::sin(ta)}, up{-std::sin(ta), -std::cos(ta)};
  const TPoint from = turned ? TPoint{A.X2, A.Y2} : TPoint{A.X1, A.Y1};
  const TPoint to = turned ? TPoint{A.X1, A.Y1} : TPoint{A.X2, A.Y2};
  double ox = from.X, oy = from.Y;
  if (R.RulerType == 2) ox = (A.X1 + A.X2) / 2.0 - t.X * ts.cx / 2, oy = (A.Y1 + A.Y2) / 2.0 - t.Y * ts.cx / 2;
  else if (R.RulerType == 3) ox = to.X - t.X * ts.cx, oy = to.Y - t.Y * ts.cx;
  // The origin is the text's top left corner, so it is lifted by the text height to make the text
  // stand on the line.
  ox += up.X * ts.cy, oy += up.Y * ts.cy;
  if (!A.Measure) C->TextRectClippedW(TRect{-1000000, -1000000, 1000000, 1000000}, Integer(ox), Integer(oy), shown);
  // All four corners of the turned text box are included, each with a margin of 15 pixels.
  for (double k : {0.0, 1.0})
    for (double j : {0.0, 1.0}) {
      const double cx = ox + t.X * ts.cx * k - up.X * ts.cy * j, cy = oy + t.Y * ts.cx * k - up.Y * ts.cy * j;
      IncludeInDrawn(R, Integer(cx) - 15, Integer(cy) - 15, Integer(cx) + 15, Integer(cy) + 15);
    }
}

void TRadudizVect::PaintAngle(TZVVObjectRecord& R, const TZVVPaintArgs& A) {
  if (R.AnglePoints[0].X == kZVVUnsetPoint && R.AnglePoints[0].Y == kZVVUnsetPoint) return;
  TZVCanvas* C = A.Canvas;
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetWidth(float(R.PenWidth));
  C->Pen()->SetStyle(psSolid);
  C->Pen()->SetColor(R.Color);
  C->Brush()->SetStyle(bsClear);
  const double zoom = std::min(A.SX, A.SY);
  ApplyFont(C, R, -std::max<double>(3.0, Trunc(std::abs(R.Font ? R.Font->lfHeight : 0) * zoom)), 0);
  if (PrimaryLanguageIsGreek()) C->GetFont()->SetCharset(TFontCharset(kGreekCharset));
  TZVLayer* L = A.Zoomed && ObjectsOnLayers ? GetLayer(R.LayerIndex) : nullptr;
  std::vector<TPoint> p;
  // The first unset point ends the list, so an angle still being drawn shows just the arm it has.
  for (const TPoint& q : R.AnglePoints) {
    if (q.X == kZVVUnsetPoint && q.Y == kZVVUnsetPoint) break;
    Integer x = q.X, y = q.Y;
    if (A.Zoomed) x = L ? L->LayerToClientX(x) : BitmapToClientX(x), y = L ? L->LayerToClientY(y) : BitmapToClientY(y);
    p.push_back(TPoint{x * A.Factor, y * A.Factor});
    IncludeInDrawn(R, x * A.Factor, y * A.Factor, x * A.Factor, y * A.Factor);
  }
  if (!A.Measure && p.size() >= 2) C->Polyline(p);
  if (p.size() < 3) return;
  const TPoint& v = p[1];
  const double deg = RadiansToDegrees(double(AngleAtVertex(p[0].X, p[0].Y, v.X, v.Y, p[2].X, p[2].Y)));
  // With SmallerAngle, 250 degrees is labelled 110, and the arc below swaps its ends to span that
  // same side.
  const bool other = SmallerAngle && deg >= 180;
  const std::u16string label =
      Utf8ToUtf16(FloatToTextFormatted(other ? 360 - deg : deg, ffFixed, FloatPrecision, FloatDigits)) + u"\u00B0";
  // A quarter of the shorter arm in whole pixels: arms of 100 and 60 give 15. Very short arms give
  // 0 and no arc.
  const Integer r = std::min(Integer(Trunc(double(PointDistance(v.X, v.Y, p[2].X, p[2].Y)))) / 4,
                             Integer(Trunc(double(PointDistance(v.X, v.Y, p[0].X, p[0].Y)))) / 4);
  if (!A.Measure && r > 0) {
    if (other) C->Arc(v.X - r, v.Y - r, v.X + r, v.Y + r, p[2].X, p[2].Y, p[0].X, p[0].Y);
    else C->Arc(v.X - r, v.Y - r, v.X + r, v.Y + r, p[0].X, p[0].Y, p[2].X, p[2].Y);
  }
  TSize ts{0, 0};
  C->GetTextExtentW(label, ts);
  if (!A.Measure) C->TextRectClippedW(TRect{-1000000, -1000000, 1000000, 1000000}, v.X, v.Y, label);
  IncludeInDrawn(R, v.X - r, v.Y - r, v.X + r, v.Y + r);
  IncludeInDrawn(R, v.X, v.Y, v.X + ts.cx, v.Y + ts.cy);
}

// ---------------------------------------------------------------------------------------------
// The view's selection measured

namespace {
constexpr Integer kSeparatorX = 0xFFFFF;
}

double TRadudizVect::MeasureSelectionArea() {
  double fx = 1, fy = 1;
  GetUnitFactors(fx, fy, MUnit);
  const double f = fx * fy;
  const TPoint* p = GetSelectionPoints();
  const Integer n = GetSelectionPointCount();
  // Outline points take precedence; the mask is counted only when there are fewer than three of
  // them.
  if (p && n > 2) {
    // Trapezoids over each polygon; a separator closes the current polygon back to its start.
    double sum = 0;
    Integer first = 0;
    for (Integer i = 0; i < n; ++i) {
      if (p[i].X == kSeparatorX) {
        first = i + 1;
        continue;
      }
      const bool closes = i + 1 >= n || p[i + 1].X == kSeparatorX;
      const TPoint& q = closes ? p[first] : p[i + 1];
      // This sums twice the signed area: a 10 by 10 square gives 200, halved at the end. The
      // absolute value is taken of the total only, so a polygon wound the opposite way is
      // subtracted like a hole.
      sum += f * (double(p[i].X) - q.X) * (double(q.Y) + p[i].Y);
    }
    return std::abs(sum) / 2;
  }
  TZVMask* mask = SelectionMask();
  if (!mask || mask->IsEmpty() || mask->BitsPerPixel() != 1) return 0;
  Int64 set = 0;
  for (Integer y = mask->Top; y <= mask->Bottom; ++y)
    for (Integer x = mask->Left; x <= mask->Right; ++x) set += mask->GetPixel(x, y) != 0;
  return f * double(set);
}

double TRadudizVect::MeasureSelectionLength(bool Drawing, const TPoint* Cursor) {
  double fx = 1, fy = 1;
  GetUnitFactors(fx, fy, MUnit);
  const TPoint* p = GetSelectionPoints();
  const Integer n = GetSelectionPointCount();
  if (!p || n < 2) return 0;
  auto seg = [&](const TPoint& a, const TPoint& b) {
    return std::hypot((double(b.X) - a.X) * fx, (double(b.Y) - a.Y) * fy);
  };
  double sum = 0;
  Integer first = 0, last = -1;
  for (Integer i = 0; i < n; ++i) {
    if (p[i].X == kSeparatorX) {
      // Polygons before a separator are closed even while drawing. Since first then moves past
      // last, a second separator in a row adds nothing.
      if (last >= first) sum += seg(p[last], p[first]);
      first = i + 1;
      continue;
    }
    if (i > first) sum += seg(p[i - 1], p[i]);
    last = i;
  }
  // The last polygon is closed only once drawing is over. Two points alone are a line, which would
  // otherwise count there and back.
  if (!Drawing && n > 2 && last > first) sum += seg(p[last], p[first]);
  if (Drawing && MeasureToCursor && Cursor && last >= 0) sum += seg(p[last], *Cursor);
  return sum;
}

double TRadudizVect::DragLength(TPoint Press, TPoint Current) {
  double fx, fy;
  GetUnitFactors(fx, fy, MUnit);
  // The drag is in screen pixels, so zoom is divided out: at 200 percent, 101 pixels count as
  // 50.5.
  const double cx = ZoomX() > 0 ? 100.0 / ZoomX() : 1.0, cy = ZoomY() > 0 ? 100.0 / ZoomY() : 1.0;
  // Both end pixels count on each axis, so a drag to the left measures as one to the right.
  const double dx = std::abs(Current.X - Press.X) + 1, dy = std::abs(Current.Y - Press.Y) + 1;
  const double v = std::sqrt((dx * fx * cx) * (dx * fx * cx) + (dy * fy * cy) * (dy * fy * cy));
  // Both pixel counts are at least 1, so zero comes from the unit factors; the last nonzero length
  // is then returned.
  if (v == 0) return FLastMeasured;
  FLastMeasured = v;
  return v;
}
