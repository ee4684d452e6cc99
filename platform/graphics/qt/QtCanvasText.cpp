// The toolkit's text on a canvas: shaping, glyph runs and font metrics.
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QRawFont>
#include <QGlyphRun>
#include <QTextLayout>
#include <QPainter>
#include <QRegion>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>
#include <limits>

#include "CanvasPrivate.h"
#include "GraphicsEngine.h"
#include "GraphicsPrivate.h"
#include "QtEngine.h"

namespace zvgfx {

// Row i of the spans lies at y = Y0 + i and X1 is exclusive. With Y0 = 10, three equal rows
// holding the span 2 to 6 become one rectangle at (2,10), 4 wide and 3 high. A row without spans
// adds nothing, so vertical gaps survive.
QRegion ToQRegion(const TRegion& Region) {
  QRegion r;
  const TSpans& s = Region.D();
  // Merge identical consecutive rows into bands to keep the region small.
  size_t i = 0;
  while (i < s.Rows.size()) {
    // Rows i to j - 1 form the current band; j ends on the first row that differs, where the next
    // band starts.
    size_t j = i + 1;
    auto same = [&](const TSpanRow& a, const TSpanRow& b) {
      if (a.size() != b.size()) return false;
      for (size_t k = 0; k < a.size(); ++k)
        if (a[k].X0 != b[k].X0 || a[k].X1 != b[k].X1) return false;
      return true;
    };
    while (j < s.Rows.size() && same(s.Rows[i], s.Rows[j])) ++j;
    for (auto& sp : s.Rows[i]) r += QRect(sp.X0, s.Y0 + Integer(i), sp.X1 - sp.X0, Integer(j - i));
    i = j;
  }
  return r;
}

QTransform CanvasDeviceTransform(const TCanvas& c) {
  const TGpMatrix m = CanvasDeviceMatrix(c);
  return QTransform(m.M11, m.M12, m.M21, m.M22, m.Dx, m.Dy);
}

}  // namespace zvgfx

namespace {

struct TTextPainter {
  // Text and its cell are small paints: no hand-off to the toolkit's pool.
  zvgfx::TCallingThreadFills Inline;
  // Member order matters: the lock must exist before the painter opens on its image, and
  // destruction in reverse ends the painter before the lock goes.
  zvgfx::TSurfaceLock Lock;
  QPainter P;
  TTextPainter(TCanvas& c) : Lock(c.Target(), false), P(&Lock.Image()) {
    TRegion clip;
    if (c.GetClipRgn(clip)) P.setClipRegion(zvgfx::ToQRegion(clip));
    P.setTransform(zvgfx::CanvasDeviceTransform(c));
  }
};

}  // namespace

namespace zvqt {

// Empty text has no width but still a full line height. Leading is left out, so the height agrees
// with tmHeight and with the background cell in PaintTexts.
TSize TextExtent(const TFont& f, const std::u16string& Text) {
  EnsureGraphicsApplication();
  const QString s = zvgfx::ToQString(Text);
  QFontMetrics m(zvgfx::MakeQFont(f));
  return TSize{s.isEmpty() ? 0 : m.horizontalAdvance(s), m.ascent() + m.descent()};
}

// Texts Texts[k] at Positions[k], each drawn as its own ExtTextOut would, through one painter.
void PaintTexts(TCanvas& c, const TPoint* Positions, Integer Options, const TRect* Rect, const std::u16string* Texts,
                size_t Count) {
  if (!c.Target() || c.Target()->Empty() || Count == 0) return;
  EnsureGraphicsApplication();
  TFont* font = c.Font();
  QFont qf = zvgfx::MakeQFont(*font);
  QFontMetrics m(qf);
  // Orientation counts tenths of a degree counter-clockwise, while the painter turns clockwise for
  // positive angles, hence the minus at the rotate call: 900 becomes 90 and is drawn with
  // rotate(-90).
  double angle = font->Orientation() / 10.0;
  // The class library draws text on an opaque background only with a solid brush; only that
  // cell needs the text's width, which lays the text out once more.
  bool opaqueCell = c.Brush()->Style() == bsSolid;
  const QColor brush = QColor::fromRgba(ColorToArgb(c.Brush()->Color()));
  const QColor pen = QColor::fromRgba(ColorToArgb(font->Color()));
  c.Changing();
  {
    TTextPainter tp(c);
    QPainter& p = tp.P;
    QRectF box;
    if (Rect)
      box = QRectF(QPointF(Lim(Rect->Left), Lim(Rect->Top)), QPointF(Lim(Rect->Right), Lim(Rect->Bottom))).normalized();
    // Set once under the canvas transform; the later moves and turns for single texts do not shift
    // a clip already in place.
    if (Rect && (Options & ETO_CLIPPED)) p.setClipRect(box, Qt::IntersectClip);
    // Each text starts again from this transform, otherwise the translations would add up from one
    // text to the next.
    const QTransform base = p.transform();
    p.setFont(qf);
    p.setPen(pen);
    // Lone characters of the face itself, upright, without a cell or lines: their glyphs go in
    // one run at the places their own calls would draw them, without shaping each one.
    const bool plain = Count > 1 && angle == 0 && base.type() <= QTransform::TxTranslate && !opaqueCell &&
                       !(Rect && (Options & ETO_OPAQUE)) && !qf.underline() && !qf.strikeOut();
    // When the conditions fail the raw font stays invalid, and that alone sends each text through
    // drawText in the loop.
    QRawFont raw = plain ? QRawFont::fromFont(qf) : QRawFont();
    QList<quint32> glyphs;
    QList<QPointF> places;
    // Draws the glyphs collected so far and empties both lists, which must stay equal in length.
    // Positions are in canvas coordinates, so the base transform is restored first; an earlier
    // drawText may have left its own translation.
    auto flush = [&] {
      if (glyphs.isEmpty()) return;
      QGlyphRun run;
      run.setRawFont(raw);
      run.setGlyphIndexes(glyphs);
      run.setPositions(places);
      p.setTransform(base);
      p.drawGlyphRun(QPointF(0, 0), run);
      glyphs.clear(), places.clear();
    };
    for (size_t k = 0; k < Count; ++k) {
      const QString s = zvgfx::ToQString(Texts[k]);
      // One UTF-16 unit only: a surrogate pair has size 2 and takes the shaped path.
      if (raw.isValid() && s.size() == 1 && raw.supportsCharacter(s[0])) {
        const QList<quint32> g = raw.glyphIndexesForString(s);
        // Glyph 0 stands for a missing character; such text goes to drawText, which can pick a
        // substitute font.
        if (g.size() == 1 && g[0] != 0) {
          glyphs.append(g[0]);
          // Positions give the top of the text, glyph runs want the baseline: Y 20 with an ascent
          // of 12 puts it at 32.
          places.append(QPointF(Positions[k].X, Positions[k].Y + m.ascent()));
          continue;
        }
      }
      // Glyphs collected earlier go out before this text, so overlapping texts keep their order.
      flush();
      if (Rect && (Options & ETO_OPAQUE)) p.fillRect(box, brush);
      p.setTransform(base);
      p.translate(Positions[k].X, Positions[k].Y);
      if (angle != 0) p.rotate(-angle);
      if (opaqueCell && !s.isEmpty()) p.fillRect(QRect(0, 0, m.horizontalAdvance(s), m.ascent() + m.descent()), brush);
      p.drawText(QPointF(0, m.ascent()), s);
    }
    flush();
  }
  c.Changed();
}

TTextMetric TextMetrics(const TFont& FFont) {
  EnsureGraphicsApplication();
  QFontMetrics m(zvgfx::MakeQFont(FFont));
  TTextMetric t;
  t.tmAscent = m.ascent();
  t.tmDescent = m.descent();
  t.tmHeight = t.tmAscent + t.tmDescent;
  // A negative Height asks for a character height without internal leading: at -16, with ascent 15
  // and descent 4, the leading is 19 - 16 = 3. Zero or positive heights give 0.
  t.tmInternalLeading = std::max(0, t.tmHeight - (FFont.Height() < 0 ? -FFont.Height() : t.tmHeight));
  t.tmExternalLeading = std::max(0, m.leading());
  t.tmAveCharWidth = m.averageCharWidth();
  t.tmMaxCharWidth = m.maxWidth();
  return t;
}

// Returns the height of the laid-out text, 0 when it is empty. With DT_CALCRECT it only rewrites
// Rect's right and bottom edges and draws nothing.
Integer DrawText(TCanvas& c, const std::u16string& Text, TRect& Rect, Cardinal Format) {
  EnsureGraphicsApplication();
  const TFont& FFont = *c.Font();
  const TBitmap* FTarget = c.Target();
  QString s = zvgfx::ToQString(Text);
  QFont qf = zvgfx::MakeQFont(FFont);
  QFontMetrics m(qf);
  // DT_RIGHT wins over DT_CENTER. Likewise DT_BOTTOM wins over DT_VCENTER below, and both count
  // only with DT_SINGLELINE; other text starts at the top.
  int flags = (Format & DT_RIGHT) ? Qt::AlignRight : (Format & DT_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft;
  if (Format & DT_SINGLELINE) {
    flags |= Qt::TextSingleLine;
    flags |= (Format & DT_BOTTOM) ? Qt::AlignBottom : (Format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
  }
  if (Format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
  if (Format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  if (!(Format & DT_NOPREFIX)) flags |= (Format & DT_HIDEPREFIX) ? Qt::TextHideMnemonic : Qt::TextShowMnemonic;
  if (Format & DT_NOCLIP) flags |= Qt::TextDontClip;
  Integer l = Lim(Rect.Left), t = Lim(Rect.Top);
  // The subtraction is done in 64 bits because the edges may lie further apart than an Integer
  // holds: -2000000000 to 2000000000 is 4000000000, cut to kCoordLimit. A reversed rectangle gives
  // 0.
  Integer w = Integer(std::clamp<Int64>(Int64(Rect.Right) - Rect.Left, 0, kCoordLimit));
  Integer h = Integer(std::clamp<Int64>(Int64(Rect.Bottom) - Rect.Top, 0, kCoordLimit));
  if (Format & DT_CALCRECT) {
    if (s.isEmpty()) {
      Rect.Right = Rect.Left;
      Rect.Bottom = Rect.Top;
      return 0;
    }
    // Only the size of the result is used, so alignment is masked off. The given width limits the
    // text only when it wraps, and is then at least 1.
    QRect br = m.boundingRect(QRect(l, t, (Format & DT_WORDBREAK) ? std::max(1, w) : kCoordLimit, kCoordLimit),
                              flags & ~(Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter | Qt::AlignBottom), s);
    Rect.Right = l + br.width();
    Rect.Bottom = t + br.height();
    return br.height();
  }
  // Shortening comes before the measuring below, so the background and the returned height belong
  // to the text really drawn. DT_PATH_ELLIPSIS cuts in the middle and wins over the other two,
  // which cut at the end.
  if ((Format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && !(Format & DT_WORDBREAK))
    s = m.elidedText(s, (Format & DT_PATH_ELLIPSIS) ? Qt::ElideMiddle : Qt::ElideRight, w, flags);
  QRect box(l, t, w, h);
  QRect br = m.boundingRect(box, flags, s);
  // Measuring is already done here, so a canvas without a usable target still reports the height.
  if (!FTarget || FTarget->Empty() || s.isEmpty()) return s.isEmpty() ? 0 : br.height();
  c.Changing();
  {
    TTextPainter tp(c);
    QPainter& p = tp.P;
    if (!(Format & DT_NOCLIP)) p.setClipRect(box, Qt::IntersectClip);
    // The background covers the measured text, not the whole box.
    if (c.Brush()->Style() == bsSolid) p.fillRect(br, QColor::fromRgba(ColorToArgb(c.Brush()->Color())));
    if ((Format & DT_RTLREADING) || c.CanvasOrientation() == coRightToLeft) p.setLayoutDirection(Qt::RightToLeft);
    p.setFont(qf);
    p.setPen(QColor::fromRgba(ColorToArgb(FFont.Color())));
    p.drawText(box, flags, s);
  }
  c.Changed();
  return br.height();
}

// QFontInfo reports the font the system matched, which can differ from the family asked for.
std::string ResolvedFontFamily(const TFont& Font) {
  return QFontInfo(zvgfx::MakeQFont(Font)).family().toStdString();
}

std::string FallbackFontFamily(const TFont& Font, const std::u16string& Text) {
  EnsureGraphicsApplication();
  if (Text.empty() || zvqt::FontHasGlyphs(Font, Text)) return zvqt::ResolvedFontFamily(Font);
  // The font engine's own choice: the family of the first glyphs it draws the text with.
  QTextLayout layout(QString::fromUtf16(Text.data(), qsizetype(Text.size())), zvgfx::MakeQFont(Font));
  // Glyph runs come from the layout's lines, so one line has to be created before glyphRuns can
  // return anything.
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  if (!line.isValid()) return zvqt::ResolvedFontFamily(Font);
  for (const QGlyphRun& run : layout.glyphRuns()) {
    const QRawFont raw = run.rawFont();
    if (!raw.isValid()) continue;
    // The run's font must cover the whole text, not just its own run. Text split between two
    // fonts, neither covering all of it, ends with the resolved family.
    bool all = true;
    for (uint ch : QString::fromUtf16(Text.data(), qsizetype(Text.size())).toUcs4())
      if (!raw.supportsCharacter(ch)) all = false;
    if (all) return raw.familyName().toStdString();
  }
  return zvqt::ResolvedFontFamily(Font);
}

// Asks the face itself, without substitutes. toUcs4 joins surrogate pairs, so a character beyond
// 16 bits is tested as one. Empty text passes if the face is valid.
bool FontHasGlyphs(const TFont& Font, const std::u16string& Text) {
  const QRawFont raw = QRawFont::fromFont(zvgfx::MakeQFont(Font));
  if (!raw.isValid()) return false;
  const QString s = QString::fromUtf16(Text.data(), qsizetype(Text.size()));
  for (uint ch : s.toUcs4())
    if (!raw.supportsCharacter(ch)) return false;
  return true;
}

}  // namespace zvqt
