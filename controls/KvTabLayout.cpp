// The tab control's geometry: boxes, canonical coordinates and their mapping, measuring, row
// layout with aligned rows and the selected row brought to the card, and single-row scrolling.
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "ImgList.h"
#include "KvTabs.h"
#include "zvscopeexit.h"

namespace {

// Lays the tabs out in orientation-free coordinates, where x runs along the rows and y from the
// outer edge toward the card, and maps them to client pixels on request. LayoutIfNeeded drives the
// work: it measures the captions, fixes the row depth and then the row count, places the tabs, and
// only then settles scrolling and the selected tab, since each step reads what earlier ones
// stored. The stored tab bounds stay in the neutral coordinates; indent, growth of the selected
// tab, scroll offset and orientation are added when a rectangle is asked for.
TRect Normalized(TPoint A, TPoint B) {
  return TRect{std::min(A.X, B.X), std::min(A.Y, B.Y), std::max(A.X, B.X), std::max(A.Y, B.Y)};
}

// The line split of a caption (CR LF) and one line without its accelerator ("&&" is one "&",
// a final lone "&" stays).
std::vector<std::string> CaptionLines(const std::string& Caption) {
  // The result has at least one entry: an empty caption gives one empty line, and a caption ending
  // in CR LF gives a final empty one. A lone CR or LF does not split.
  std::vector<std::string> lines;
  size_t start = 0;
  for (;;) {
    size_t p = Caption.find("\r\n", start);
    lines.push_back(Caption.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 2;
  }
  return lines;
}

}  // namespace

// Only the first '&' is interpreted; what follows goes into After as it stands. "Save &As" gives
// Before "Save ", Key "A" and After "s", while "A&&B" gives Before "A&", no Key and After "B". The
// three parts joined are the text that is measured and drawn.
TKvAccelParts KvSplitAccelerator(const std::string& Line) {
  TKvAccelParts r;
  size_t p = Line.find('&');
  if (p == std::string::npos || p + 1 == Line.size()) {
    r.Before = Line;
    return r;
  }
  r.Before = Line.substr(0, p);
  if (Line[p + 1] == '&') {
    r.Before += '&';
    r.After = Line.substr(p + 2);
    return r;
  }
  // One character (a whole UTF-8 sequence).
  size_t n = 1;
  while (p + 1 + n < Line.size() && (Byte(Line[p + 1 + n]) & 0xC0) == 0x80) ++n;
  r.Key = Line.substr(p + 1, n);
  r.After = Line.substr(p + 1 + n);
  return r;
}
std::vector<std::string> KvCaptionLines(const std::string& Caption) { return CaptionLines(Caption); }

// --- Boxes -----------------------------------------------------------------------------------

TRect TKvCustomTabControl::GetClientBox() const {
  // The box is inclusive: a client area 200 wide gives Right = 199, the last pixel column, so a
  // fill that excludes its right and bottom edges needs one added to each.
  TRect c = ClientRect();
  return TRect{0, 0, c.Width() - 1, c.Height() - 1};
}

// Each row behind the first adds the row depth less FRowOverlap: rows 20 deep overlapping by 2
// give 20 + 18 * 2 = 56 for three rows, or 59 with round corners. FFixedDimension and FRowCount
// must be current before this is called. Without a card the strip takes nearly the whole control.
Integer TKvCustomTabControl::GetTabAreaThickness() const {
  bool round = FTabStyle == tsRoundCorners;
  if (FCardVisible) return FFixedDimension + (FFixedDimension - FRowOverlap) * (FRowCount - 1) + (round ? 3 : 0);
  Integer t = HorizontalTabs() ? Height() - 1 : Width() - 1;
  if (round && (FTabOrientation == toBottom || FTabOrientation == toRight)) t -= 1;
  return t;
}

TRect TKvCustomTabControl::GetTabAreaRect() const {
  Integer W = Width() - 1, H = Height() - 1, t = GetTabAreaThickness();
  TRect r{FTabOrientation == toRight ? W - t : 0, FTabOrientation == toBottom ? H - t : 0,
          FTabOrientation == toLeft ? t : W, FTabOrientation == toTop ? t : H};
  // These two columns are the ones GetDisplayRect also gives up for the shadow. They shorten the
  // row length too, since GetTabAreaLength reads this rectangle.
  if (FTabOrientation == toTop && FTabSequence == tsStandard && FShowShadow) r.Right -= 2;
  return r;
}

Integer TKvCustomTabControl::GetTabAreaLength() const {
  TRect r = GetTabAreaRect();
  return HorizontalTabs() ? r.Right - r.Left : r.Bottom - r.Top;
}

// The cards have equal size and are staggered, each one a row step outward and an indent sideways
// from the one in front. With tabs on top, depth 20, overlap 2, indent 5, two rows and a box of
// 200 by 100, the strip is 38 deep: card 0 is (0, 38, 195, 100) and card 1 is (5, 20, 200, 82).
TRect TKvCustomTabControl::GetCardRect(Integer Row) const {
  TRect cb = GetClientBox();
  if (FTabs->Count() == 0 && FCardVisible) return cb;
  Integer W = cb.Right, H = cb.Bottom, t = GetTabAreaThickness();
  Integer d = Row * (FFixedDimension - FRowOverlap), t2 = t - d;
  Integer i1 = Row * FRowIndent, i2 = (FRowCount - 1 - Row) * FRowIndent;
  bool std = FTabSequence == tsStandard;
  TRect r;
  switch (FTabOrientation) {
    case toTop:
    case toBottom:
      if (FTabOrientation == toTop) r.Top = t2, r.Bottom = H - d;
      else r.Top = d, r.Bottom = H - t2;
      if (std) r.Left = i1, r.Right = W - i2;
      else r.Left = i2, r.Right = W - i1;
      break;
    case toLeft:
    case toRight:
      if (FTabOrientation == toLeft) r.Left = t2, r.Right = W - d;
      else r.Left = d, r.Right = W - t2;
      if ((FTabOrientation == toLeft && std) || (FTabOrientation == toRight && !std)) r.Top = i2, r.Bottom = H - i1;
      else r.Top = i1, r.Bottom = H - i2;
      break;
  }
  // A control too small for its cards yields the all-zero rectangle, which DrawCard takes as
  // nothing to draw.
  if (r.Right < r.Left || r.Bottom < r.Top) r = TRect{0, 0, 0, 0};
  // With the card hidden, three of its sides are pushed 3 pixels beyond the client box, so that
  // only the side facing the tabs can still show.
  if (!FCardVisible) {
    switch (FTabOrientation) {
      case toTop: r.Left = cb.Left - 3, r.Right = cb.Right + 3, r.Bottom = cb.Bottom + 3; break;
      case toLeft: r.Top = cb.Top - 3, r.Right = cb.Right + 3, r.Bottom = cb.Bottom + 3; break;
      case toBottom: r.Left = cb.Left - 3, r.Right = cb.Right + 3, r.Top = cb.Top - 3; break;
      case toRight: r.Left = cb.Left - 3, r.Top = cb.Top - 3, r.Bottom = cb.Bottom + 3; break;
    }
  }
  return r;
}

TRect TKvCustomTabControl::GetDisplayRect() const {
  // A one-pixel area outside the client area stands for "no room for children".
  if (!FCardVisible) return TRect{-2, -2, -1, -1};
  TRect r = GetCardRect(0);
  // The card rectangle is inclusive and this one is not. With a full frame, leaving Right and
  // Bottom alone therefore already keeps the last frame pixel out, while the branches that add one
  // let the area reach the card's edge.
  if (FShowCardFrame && FShowFullFrame) {
    r.Left += 1;
    r.Top += 1;
    if (FTabOrientation == toTop && FTabSequence == tsStandard && FShowShadow) {
      r.Right -= 2;
      r.Bottom -= 2;
    }
  } else if (FShowCardFrame) {
    if (FTabOrientation != toRight) r.Top += 1;
    r.Right += 1;
    r.Bottom += 1;
  } else {
    r.Right += 1;
    r.Bottom += 1;
  }
  return r;
}

// The flag makes the first call realign whatever the rectangles hold; later calls do so only when
// the display area has changed.
void TKvCustomTabControl::RealignIfNeeded() {
  TRect r = GetDisplayRect();
  if (!FHaveDisplayRect || !(r == FLastDisplayRect)) Realign();
}

// --- Canonical coordinates -------------------------------------------------------------------

Integer TKvCustomTabControl::GetScrollOffset() const {
  // The offset is the x that TransformPoint puts at the starting edge of the strip. It lies
  // FMargin before the scroll tab, plus 2 for round corners, the amount by which GetTabRect widens
  // the selected tab. With margin 4, round corners and a scroll tab at Left 104 it is 98, so that
  // tab appears 6 pixels in.
  Integer e = FTabStyle == tsRoundCorners ? 2 : 0;
  bool std = FTabSequence == tsStandard;
  if (FScrollIndex < 0 || FScrollIndex >= FTabs->Count()) return std ? -e - FMargin : e + FMargin;
  const TRect& b = FTabs->Items(FScrollIndex)->TabBounds();
  return std ? b.Left - e - FMargin : b.Right + e + FMargin;
}

// y is counted from the outer edge, so bottom and right strips subtract it from their far side. In
// standard order x runs rightward, upward for toLeft and downward for toRight; reverse order
// starts from the opposite end.
TPoint TKvCustomTabControl::TransformPoint(TPoint P) const {
  TRect a = GetTabAreaRect();
  Integer o = GetScrollOffset(), x = P.X, y = P.Y;
  bool std = FTabSequence == tsStandard;
  switch (FTabOrientation) {
    case toTop: return std ? TPoint{a.Left + x - o, a.Top + y} : TPoint{a.Right + x - o, a.Top + y};
    case toLeft: return std ? TPoint{a.Left + y, a.Bottom - (x - o)} : TPoint{a.Left + y, a.Top + (o - x)};
    case toBottom: return std ? TPoint{a.Left + x - o, a.Bottom - y} : TPoint{a.Right + x - o, a.Bottom - y};
    case toRight: return std ? TPoint{a.Right - y, a.Top + x - o} : TPoint{a.Right - y, a.Bottom - (o - x)};
  }
  return P;
}

TRect TKvCustomTabControl::TransformRect(const TRect& R) const {
  // Some orientations mirror an axis, which swaps the mapped corners; they are sorted again so
  // that Left and Top stay the smaller values.
  return Normalized(TransformPoint(TPoint{R.Left, R.Top}), TransformPoint(TPoint{R.Right, R.Bottom}));
}

// The indent comes from the current row rather than from the stored bounds, so moving a tab to
// another row needs no change to its Left and Right.
TRect TKvCustomTabControl::GetTabRect(Integer Index) const {
  TKvTabData* t = FTabs->Items(Index);
  TRect r = t->TabBounds();
  if (t->Row() > 0) {
    Integer dx = t->Row() * FRowIndent * (FTabSequence == tsReverse ? -1 : 1);
    r.Left += dx;
    r.Right += dx;
  }
  // The selected round tab grows on three sides but not toward the card, where its Bottom stays on
  // the common line.
  if (FTabStyle == tsRoundCorners && Index == FTabIndex) {
    r.Left -= 2;
    r.Right += 2;
    r.Top -= 2;
  }
  return r;
}

TRect TKvCustomTabControl::GetTabBounds(Integer Index) const { return TransformRect(GetTabRect(Index)); }

// --- Measuring -------------------------------------------------------------------------------

TSize TKvCustomTabControl::MeasureLine(const std::string& Line, const TFont& Font) {
  TCanvas* c = FBuffer->Canvas();
  // Paint draws on this same canvas and measures captions midway, so the font in use there must be
  // put back afterwards.
  TFont saved;
  saved.Assign(*c->Font());
  c->SetFont(Font);
  // With the text unturned, cx is the length along the line and cy the line height, whatever the
  // tab's text direction.
  c->Font()->SetOrientation(0);
  TSize s = c->TextExtent(Line);
  c->SetFont(saved);
  if (s.cx < 0 || s.cy < 0) return TSize{0, 0};
  return s;
}

// The size is given in screen axes. Two lines of 30x12 and 20x12 make 30x24 horizontally; as
// vertical text each line is swapped first, the heights add up across and the longer line counts
// downward, which makes 24x30.
TSize TKvCustomTabControl::GetTextExtent(const std::string& Caption, const TFont& Font) {
  bool vertical = FTextOrientation == orVertical;
  TSize total{0, 0};
  for (const std::string& line : CaptionLines(Caption)) {
    TKvAccelParts p = KvSplitAccelerator(line);
    TSize e = MeasureLine(p.Before + p.Key + p.After, Font);
    if (vertical) std::swap(e.cx, e.cy);
    if (!vertical) {
      total.cx = std::max(total.cx, e.cx);
      total.cy += e.cy;
    } else {
      total.cx += e.cx;
      total.cy = std::max(total.cy, e.cy);
    }
  }
  return total;
}

TSize TKvCustomTabControl::GetMinTabContentSize(const TFont& Font) {
  TSize e = MeasureLine(FTabStyle == tsRoundCorners ? "AAA" : "A", Font);
  // A font height may be negative, the platform's way to give a character height instead of a cell
  // height, hence the absolute value.
  Integer fh = std::abs(Font.Height());
  return FTextOrientation == orHorizontal ? TSize{e.cx, fh} : TSize{fh, e.cx};
}

TSize TKvCustomTabControl::MeasureTabContent(Integer Index) {
  TKvTabData* t = FTabs->Items(Index);
  TSize img{0, 0};
  if (FImages && t->ImageIndex() != -1) img = TSize{FImages->Width(), FImages->Height()};
  TFont font;
  font.Assign(*FTabFont);
  // Every tab is measured in bold when the current one is drawn bold, so that selecting another
  // tab does not change any width.
  if (FBoldCurrentTab) {
    TFontStyles s = font.Style();
    s.Include(fsBold);
    font.SetStyle(s);
  }
  TSize txt = GetTextExtent(t->Caption(), font);
  TSize c;
  // Beside or above the text, the image adds to one axis and competes for the other. Behind the
  // text it competes for both, and with ipStretch it does not affect the size at all.
  switch (FImagePosition) {
    case ipLeft:
    case ipRight: c = TSize{FImageMargin + img.cx + txt.cx, std::max(img.cy, txt.cy)}; break;
    case ipTop:
    case ipBottom: c = TSize{std::max(img.cx, txt.cx), FImageMargin + img.cy + txt.cy}; break;
    case ipBack: c = TSize{std::max(img.cx, txt.cx), std::max(img.cy, txt.cy)}; break;
    case ipStretch: c = txt; break;
  }
  TSize m = GetMinTabContentSize(font);
  // The minimum matters only on an axis without a fixed size, because PadTabSize replaces a fixed
  // axis anyway.
  if (FTabWidth == 0) c.cx = std::max(c.cx, m.cx);
  if (FTabHeight == 0) c.cy = std::max(c.cy, m.cy);
  return c;
}

// N is the tab's depth: the slanted ends grow with it, so deeper tabs reach further into their
// neighbours. Other styles use the set overlap.
Integer TKvCustomTabControl::TabOverlapFor(Integer N) const {
  switch (FTabStyle) {
    case tsSingleSlant:
    case tsBackSlant: return N / 2;
    case tsDoubleSlant: return N;
    default: return FTabOverlap;
  }
}

// Adds the room the tab's shape needs, mostly along the row. For a single slant on top, content
// 40x12 becomes 42 + 4 + 2 * 9 = 64 wide and 14 + 4 = 18 deep. TextRectOf takes these amounts off
// again, so the two must be changed together.
TSize TKvCustomTabControl::PadTabSize(TSize Content) const {
  Integer w2 = Content.cx + 2, h2 = Content.cy + 2, C = FCutCornerSize;
  bool horz = HorizontalTabs(), vtext = FTextOrientation == orVertical;
  TSize s;
  switch (FTabStyle) {
    case tsSingleSlant:
    case tsBackSlant:
      s = horz ? TSize{w2 + 4 + 2 * TabOverlapFor(h2 + 4) + FTabHeight / 2, h2 + 4}
               : TSize{w2 + 4, h2 + 4 + 2 * TabOverlapFor(w2 + 4) + FTabHeight / 2};
      break;
    case tsDoubleSlant:
      s = horz ? TSize{w2 + 4 + 2 * h2 + FTabHeight, h2 + 4} : TSize{w2 + 4, h2 + 4 + 2 * w2 + FTabHeight};
      break;
    case tsCutCorner:
      if (!vtext) s = horz ? TSize{w2 + 6 + 2 * C, h2 + 5} : TSize{w2 + 5 + C, h2 + 8};
      else s = horz ? TSize{w2 + 8, h2 + 5 + C} : TSize{w2 + 5, h2 + 6 + 2 * C};
      break;
    case tsRoundCorners:
      s = vtext ? TSize{w2 + 4, h2 + 14} : TSize{w2 + 14, h2 + 4};
      break;
  }
  // Fixed sizes win over everything computed above, even if the content is larger.
  if (FTabWidth > 0) s.cx = FTabWidth;
  if (FTabHeight > 0) s.cy = FTabHeight;
  return s;
}

// Buttons normally stay at text size and are cut down to the row depth less 2; with a fixed row
// depth they grow to it instead. A text size of 17 in a row 30 deep stays 17, or becomes 28 when
// that depth is fixed.
Integer TKvCustomTabControl::GetButtonSize() {
  bool vtext = FTextOrientation == orVertical;
  Integer s = GetTextExtent("A", *FTabFont).cy + 4 + (vtext ? 2 : 0);
  bool grow = HorizontalTabs() ? (!vtext && FTabHeight > 0) : (vtext && FTabWidth > 0);
  return grow ? std::max(s, FFixedDimension - 2) : std::min(s, FFixedDimension - 2);
}

// --- Layout ----------------------------------------------------------------------------------

Integer TKvCustomTabControl::FirstVisibleTab() const {
  for (Integer i = 0; i < FTabs->Count(); ++i)
    if (FTabs->Items(i)->Visible()) return i;
  return -1;
}

Integer TKvCustomTabControl::LastVisibleTab() const {
  for (Integer i = FTabs->Count() - 1; i >= 0; --i)
    if (FTabs->Items(i)->Visible()) return i;
  return -1;
}

// The depth is raised to the common maximum before padding, because the slanted styles turn depth
// into length; a shallow tab would otherwise come out shorter than it is drawn.
Integer TKvCustomTabControl::TabLength(Integer Index, TSize MaxContent) {
  TSize c = MeasureTabContent(Index);
  if (HorizontalTabs()) c.cy = std::max(c.cy, MaxContent.cy);
  else c.cx = std::max(c.cx, MaxContent.cx);
  TSize o = PadTabSize(c);
  return HorizontalTabs() ? o.cx : o.cy;
}

// Rows are counted in attempts with one more row each time a tab does not fit. The attempts are
// bounded (never more rows than visible tabs, never a row length of nothing), so the count ends
// for any tab sizes and any control size.
Integer TKvCustomTabControl::CountTabRows(const std::vector<Integer>& Visible) {
  Integer n = Integer(Visible.size());
  if (n == 0) return 1;
  TSize maxc{0, 0};
  for (Integer i : Visible) {
    TSize c = MeasureTabContent(i);
    maxc.cx = std::max(maxc.cx, c.cx);
    maxc.cy = std::max(maxc.cy, c.cy);
  }
  std::vector<Integer> len;
  for (Integer i : Visible) len.push_back(TabLength(i, maxc));
  // The overlap needs FFixedDimension, so LayoutTabs must have set it by now.
  Integer ov = TabOverlapFor(FFixedDimension), cut = FTabStyle == tsRoundCorners ? 4 : 0;
  // j is the number of rows allowed, and k below the row being filled. Each extra row costs every
  // row one indent. Lengths 60, 50 and 30 with L = 100, no margin, overlap 1 and indent 10 fail
  // with one row at 110; with two rows L is 90, and 60 is followed by 50 + 30 = 80, so the answer
  // is 2.
  Integer j = 1, L = GetTabAreaLength() - 2 * FMargin;
  for (;;) {
    Integer k = 1, p = FMargin;
    bool rowEmpty = true, restart = false;
    for (Integer idx = 0; idx < n;) {
      // The clipping uses the current L, so it is repeated on each attempt as the rows get
      // shorter.
      Integer v = std::min(len[size_t(idx)], L - cut);
      if (p + v < L) {
        p += v - ov + 1;
        rowEmpty = false;
        ++idx;
        continue;
      }
      p = FMargin;
      if (k < j) {
        if (rowEmpty) {
          ++idx;  // it did not fit an empty row: passed over
        } else {
          ++k;
          rowEmpty = true;
        }
        continue;
      }
      // A last tab that does not fit even an empty row gains nothing from another row, so it does
      // not ask for one.
      bool again = !rowEmpty || idx < n - 1;
      if (again && j < n && L - FRowIndent > 0) {
        ++j;
        L -= FRowIndent;
        restart = true;
        break;
      }
      ++idx;
      rowEmpty = true;
    }
    if (!restart) return k;
  }
}

// Walks the tabs in index order, so row numbers never decrease along the list and each row is an
// unbroken run; AlignTabRows depends on that. Thickness and row count must already be set.
void TKvCustomTabControl::PlaceOneRow(const std::vector<Integer>& Visible, Integer RowLength) {
  TSize maxc{0, 0};
  for (Integer i : Visible) {
    TSize c = MeasureTabContent(i);
    maxc.cx = std::max(maxc.cx, c.cx);
    maxc.cy = std::max(maxc.cy, c.cy);
  }
  Integer t = GetTabAreaThickness(), fd = FFixedDimension, ov = TabOverlapFor(fd);
  Integer cut = FTabStyle == tsRoundCorners ? 4 : 0;
  bool std = FTabSequence == tsStandard;
  // In reverse order the row grows leftward from zero into negative x, and is shifted back at the
  // end.
  Integer row = 0, x = std ? FMargin : -FMargin;
  bool first = true, breakNext = false;
  Integer minLeft = std::numeric_limits<Integer>::max();
  for (Integer i : Visible) {
    Integer v = std::min(TabLength(i, maxc), RowLength - cut);
    // A row never breaks before its first tab. If that tab alone overflows, it keeps the row to
    // itself and breakNext sends the next tab to a new one.
    if (FMultiLine && !first &&
        (breakNext || (std ? x + v >= RowLength : x - v <= -RowLength))) {
      ++row;
      x = std ? FMargin : -FMargin;
      first = true;
    }
    breakNext = false;
    // Row 0 ends at the card and later rows lie further out. With thickness 38, depth 20 and
    // overlap 2, row 0 spans 18 to 38 and row 1 spans 0 to 20.
    Integer top = t - fd - row * (fd - FRowOverlap), bottom = t - row * (fd - FRowOverlap);
    TRect b = std ? TRect{x, top, x + v, bottom} : TRect{x - v, top, x, bottom};
    if (FMultiLine && first && (std ? x + v >= RowLength : x - v <= -RowLength)) breakNext = true;
    FTabs->Items(i)->SetTabBounds(b);
    FTabs->Items(i)->SetRow(row);
    minLeft = std::min(minLeft, b.Left);
    // Right is inclusive, hence the one: with no overlap the next tab starts just past this one,
    // and with an overlap of 1 both share a border column.
    x = std ? x + v - ov + 1 : x - v + ov - 1;
    first = false;
  }
  // The amount added does not show on screen while a scroll tab is set, since GetScrollOffset is
  // taken from that tab's shifted bounds. UpdateScrollingNeeded does depend on it, as it compares
  // a Right edge with the strip's length.
  if (!std) {
    // Into positive coordinates: a whole control's width with several rows; for one row, so
    // that the row starts at the margin as a standard row does.
    Integer shift = FMultiLine ? Width() : FMargin - minLeft;
    for (Integer i : Visible) {
      TRect b = FTabs->Items(i)->TabBounds();
      b.Left += shift;
      b.Right += shift;
      FTabs->Items(i)->SetTabBounds(b);
    }
  }
}

// Stretches the tabs of each row to a common length. A row already that long or longer is left as
// it is.
void TKvCustomTabControl::AlignTabRows(const std::vector<Integer>& Visible) {
  Integer base = GetTabAreaLength() - 2 * FMargin - (FRowCount - 1) * FRowIndent;
  bool std = FTabSequence == tsStandard;
  size_t a = 0;
  while (a < Visible.size()) {
    size_t b = a;
    Integer row = FTabs->Items(Visible[a])->Row();
    while (b + 1 < Visible.size() && FTabs->Items(Visible[b + 1])->Row() == row) ++b;
    TRect f = FTabs->Items(Visible[a])->TabBounds(), l = FTabs->Items(Visible[b])->TabBounds();
    Integer extent = std ? l.Right - f.Left : f.Right - l.Left;
    // Keeps room for the 2 pixels by which a selected round tab grows at either end.
    if (FTabStyle == tsRoundCorners) extent += 4;
    Integer free = base - extent, cnt = Integer(b - a + 1);
    if (free > 0) {
      // The remainder goes one pixel each to the first tabs, and each tab also moves by the growth
      // before it, so the overlaps stay as they were. With 11 free pixels and three tabs the
      // growth is 4, 4 and 3, and the shifts are 0, 4 and 8.
      Integer q = free / cnt, rem = free % cnt, grown = 0;
      for (Integer k = 0; k < cnt; ++k) {
        TKvTabData* t = FTabs->Items(Visible[a + size_t(k)]);
        Integer g = q + (k < rem ? 1 : 0);
        TRect r = t->TabBounds();
        if (std) {
          r.Left += grown;
          r.Right += grown + g;
        } else {
          r.Right -= grown;
          r.Left -= grown + g;
        }
        t->SetTabBounds(r);
        grown += g;
      }
    }
    a = b + 1;
  }
}

void TKvCustomTabControl::LayoutTabs() {
  std::vector<Integer> visible;
  for (Integer i = 0; i < FTabs->Count(); ++i)
    if (FTabs->Items(i)->Visible()) visible.push_back(i);
  // Without visible tabs the row depth keeps its last value.
  if (visible.empty()) {
    FRowCount = 1;
    return;
  }
  // The row height: the deepest tab, each raised to the minimum in the control's own font.
  TSize fontMin = GetMinTabContentSize(*Font());
  Integer fd = 0;
  for (Integer i : visible) {
    TSize c = MeasureTabContent(i);
    if (FTabWidth == 0) c.cx = std::max(c.cx, fontMin.cx);
    if (FTabHeight == 0) c.cy = std::max(c.cy, fontMin.cy);
    TSize o = PadTabSize(c);
    fd = std::max(fd, HorizontalTabs() ? o.cy : o.cx);
  }
  // The depth is stored before the rows are counted and the buttons sized, since both read it; the
  // row count in turn must be stored before PlaceOneRow asks for the thickness.
  FFixedDimension = fd;
  FRowCount = FMultiLine ? CountTabRows(visible) : 1;
  Integer rowLength = GetTabAreaLength() - 2 * FMargin;
  if (FMultiLine) {
    rowLength -= (FRowCount - 1) * FRowIndent;
  } else {
    // A single row never breaks, so this length only caps how long one tab may be. The room for
    // the buttons and the two scroll arrows is taken off.
    Integer s = GetButtonSize();
    bool any = FTabs->Count() > 0;
    if (FShowCloseButton) rowLength -= (any ? s : 0) + 2;
    if (FShowMenuButton) rowLength -= (any ? s : 0) + 2;
    rowLength -= 2 * s + 2;
  }
  PlaceOneRow(visible, rowLength);
  // Rows are not stretched when the tab length along the row is fixed.
  if (FMultiLine && FAlignTabs && (HorizontalTabs() ? FTabWidth == 0 : FTabHeight == 0)) AlignTabRows(visible);
  // A new layout starts the rows afresh; the current tab's row goes back next to the card.
  if (FMultiLine && FTabIndex >= 0 && FTabIndex < FTabs->Count() && FTabs->Items(FTabIndex)->Visible())
    BringTabRowToFront(FTabIndex);
}

// Turns all rows in a cycle until the given tab's row is row 0, which keeps their order. With the
// highest row m = 2 and the tab in row 1, row 1 becomes 0, row 2 becomes 1 and row 0 becomes 2.
void TKvCustomTabControl::BringTabRowToFront(Integer Tab) {
  if (!FMultiLine || Tab < 0 || Tab >= FTabs->Count()) return;
  Integer m = 0;
  for (Integer i = 0; i < FTabs->Count(); ++i)
    if (FTabs->Items(i)->Visible()) m = std::max(m, FTabs->Items(i)->Row());
  Integer s = FTabs->Items(Tab)->Row();
  if (s == 0) return;
  Integer t = GetTabAreaThickness(), fd = FFixedDimension;
  for (Integer i = 0; i < FTabs->Count(); ++i) {
    TKvTabData* d = FTabs->Items(i);
    if (!d->Visible()) continue;
    Integer row = (d->Row() + m - s + 1) % (m + 1);
    d->SetRow(row);
    TRect b = d->TabBounds();
    // Only the depth is recomputed; the position along the row is kept, and GetTabRect derives the
    // indent from the new row.
    b.Top = t - fd - row * (fd - FRowOverlap);
    b.Bottom = t - row * (fd - FRowOverlap);
    d->SetTabBounds(b);
  }
  FRegionCache.Clear();
}

void TKvCustomTabControl::LayoutIfNeeded() {
  if (!FLayoutNeeded) return;
  // Cleared before the work starts, so a call that comes back here from one of the steps below
  // returns at once.
  FLayoutNeeded = false;
  LayoutTabs();
  FRegionCache.Clear();
  // The scroll tab is chosen by whether scrolling is needed, and that by the new bounds, so these
  // steps cannot change places.
  UpdateScrollingNeeded();
  RepairScrollIndex();
  RepairTabIndex();
  RealignIfNeeded();
}

void TKvCustomTabControl::RepairScrollIndex() {
  Integer n = FTabs->Count();
  if (!FScrollingNeeded) {
    FScrollIndex = FirstVisibleTab();
    return;
  }
  Integer old = FScrollIndex;
  // Each candidate becomes the scroll tab before it is tested, because IsTabInView takes its
  // offset from FScrollIndex. The search goes forward from the old position, then back, and ends
  // with the first visible tab.
  for (Integer s = std::max(old, 0); s < n; ++s) {
    FScrollIndex = s;
    if (IsTabInView(s)) return;
  }
  for (Integer s = std::min(old, n) - 1; s >= 0; --s) {
    FScrollIndex = s;
    if (IsTabInView(s)) return;
  }
  FScrollIndex = FirstVisibleTab();
}

// Takes the nearest later tab that can be selected, else the nearest earlier one. A negative index
// means no selection and is left alone.
void TKvCustomTabControl::RepairTabIndex() {
  if (FTabIndex < 0 || CanChangeTab(FTabIndex)) return;
  Integer n = FTabs->Count(), found = -1;
  for (Integer i = FTabIndex + 1; i < n && found < 0; ++i)
    if (CanChangeTab(i)) found = i;
  for (Integer i = std::min(FTabIndex, n) - 1; i >= 0 && found < 0; --i)
    if (CanChangeTab(i)) found = i;
  // With no tab to move to, the selection stays if its index still exists and is dropped only when
  // it lies past the end.
  if (found < 0) {
    if (FTabIndex >= n) SetTabIndex(-1);
    return;
  }
  // The guard clears the flag even if SetTabIndex throws, so later changes are checked again.
  FSkipChangingCheck = true;
  const auto restore = ZVOnScopeExit([&] { FSkipChangingCheck = false; });
  SetTabIndex(found);
}

// --- Scrolling -------------------------------------------------------------------------------

void TKvCustomTabControl::UpdateScrollingNeeded() {
  FScrollingNeeded = false;
  Integer first = FirstVisibleTab();
  if (FMultiLine || first < 0) return;
  // The scroll arrows are not deducted: the question is whether the row fits without them.
  // IsTabInView takes off their 2 * s once scrolling is on.
  Integer s = GetButtonSize(), len = GetTabAreaLength() - 2 * FMargin;
  if (FShowCloseButton) len -= s + 2;
  if (FShowMenuButton) len -= s + 2;
  // The highest x belongs to the last visible tab in standard order and to the first in reverse
  // order.
  Integer edge = FTabSequence == tsStandard ? FTabs->Items(LastVisibleTab())->TabBounds().Right
                                            : FTabs->Items(first)->TabBounds().Right;
  FScrollingNeeded = len < edge;
}

// A tab counts only when both of its ends lie in the window, so a partly cut tab is not in view.
// Without scrolling every visible tab is.
bool TKvCustomTabControl::IsTabInView(Integer Tab) const {
  if (Tab < 0 || Tab >= FTabs->Count() || !FTabs->Items(Tab)->Visible()) return false;
  if (!FScrollingNeeded) return true;
  // Only for GetButtonSize, which is not const because it measures on the buffer's canvas.
  auto* self = const_cast<TKvCustomTabControl*>(this);
  Integer s = self->GetButtonSize();
  Integer vis = GetTabAreaLength() - 2 * s - 2 * FMargin;
  if (FShowCloseButton) vis -= s + 2;
  if (FShowMenuButton) vis -= s + 2;
  Integer o = GetScrollOffset();
  const TRect& b = FTabs->Items(Tab)->TabBounds();
  if (FTabSequence == tsStandard) return b.Left >= o && b.Right <= o + vis;
  return b.Right <= o && b.Left >= o - vis;
}

// Moves the scroll tab by one step, passing over tabs that cannot be shown, such as hidden ones.
// Nothing moves once the last tab in that direction is in view.
void TKvCustomTabControl::ScrollTabs(bool Forward) {
  Integer old = FScrollIndex, n = FTabs->Count();
  if (Forward) {
    if (old >= n - 1 || IsTabInView(LastVisibleTab())) return;
    Integer s = old;
    do {
      FScrollIndex = ++s;
    } while (s < n && !IsTabInView(s));
    // The loop has run off the end and left an index that is no tab, so the old one is restored.
    if (s >= n) FScrollIndex = old;
  } else {
    if (old <= 0 || IsTabInView(FirstVisibleTab())) return;
    Integer s = old;
    do {
      FScrollIndex = --s;
    } while (s >= 0 && !IsTabInView(s));
    if (s < 0) FScrollIndex = old;
  }
  // The cached regions were built for the old offset.
  if (FScrollIndex != old) {
    FRegionCache.Clear();
    InvalidateTabs();
    if (FScroller) FScroller->Invalidate();
  }
}
