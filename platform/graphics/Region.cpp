/*
 * Implements regions as rows of half-open pixel spans, stored from the topmost occupied row Y0
 * downwards. The Create functions fill a fresh set, Combine and Offset change one, and the
 * remaining methods read it. Bounds, Kind and the comparison look straight at row ends and span
 * counts, so they depend on rows that are sorted, merged and trimmed of empty rows at top and
 * bottom.
 */
#include "Canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <limits>

#include "CanvasPrivate.h"

// ---------------------------------------------------------------------------------------------
// TRegion

TRegion::TRegion() : FData(std::make_unique<Data>()) {}
TRegion::TRegion(const TRegion& o) : FData(std::make_unique<Data>(*o.FData)) {}
TRegion& TRegion::operator=(const TRegion& o) {
  // Copies contents, not the pointer, so two regions never share span data.
  if (this != &o) *FData = *o.FData;
  return *this;
}
TRegion::~TRegion() = default;

TRegion TRegion::CreateRect(Integer l, Integer t, Integer r, Integer b) {
  TRegion g;
  *g.FData = RectSpans(l, t, r, b);
  return g;
}
TRegion TRegion::CreateRects(const TRect* Rects, Integer Count) {
  TRegion g;
  if (!Rects || Count <= 0) return g;
  // The inverted start values leave top above bottom when every rectangle is empty, which returns
  // the empty region. 64 bits keep the height bottom - top from overflowing.
  Int64 top = INT64_MAX, bottom = INT64_MIN;
  for (Integer i = 0; i < Count; ++i) {
    const TRect& r = Rects[i];
    if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
    top = std::min<Int64>(top, r.Top);
    bottom = std::max<Int64>(bottom, r.Bottom);
  }
  if (top >= bottom) return g;
  TSpans& d = *g.FData;
  d.Y0 = Integer(top);
  d.Rows.assign(size_t(bottom - top), TSpanRow());
  for (Integer i = 0; i < Count; ++i) {
    const TRect& r = Rects[i];
    if (r.Right <= r.Left || r.Bottom <= r.Top) continue;
    for (Integer y = r.Top; y < r.Bottom; ++y) d.Rows[size_t(Int64(y) - top)].push_back(TSpan{r.Left, r.Right});
  }
  // Each row sorted and merged once, instead of one insertion at a time.
  for (TSpanRow& row : d.Rows) {
    if (row.size() < 2) continue;
    std::sort(row.begin(), row.end(), [](const TSpan& a, const TSpan& b) { return a.X0 < b.X0; });
    size_t out = 0;
    for (size_t i = 1; i < row.size(); ++i) {
      // Touching spans join as well: [0,5), [5,8), [10,12) become [0,8), [10,12). The max keeps
      // the longer end when a later span lies inside an earlier one, as [2,4) in [0,9).
      if (row[i].X0 <= row[out].X1) row[out].X1 = std::max(row[out].X1, row[i].X1);
      else row[++out] = row[i];
    }
    row.resize(out + 1);
  }
  d.Trim();
  return g;
}
TRegion TRegion::CreateEllipse(Integer l, Integer t, Integer r, Integer b) {
  TRegion g;
  *g.FData = EllipseSpans(l, t, r, b);
  return g;
}
TRegion TRegion::CreateRoundRect(Integer l, Integer t, Integer r, Integer b, Integer cw, Integer ch) {
  TRegion g;
  *g.FData = RoundRectSpans(l, t, r, b, cw, ch);
  return g;
}
TRegion TRegion::CreatePolygon(const TPoint* p, Integer n, Integer mode) {
  TRegion g;
  *g.FData = PolygonSpans(p, n, mode);
  return g;
}

Integer TRegion::Combine(const TRegion& a, const TRegion& b, Integer mode) {
  if (mode < RGN_AND || mode > RGN_COPY) return RGN_ERROR;
  // The result is built apart from FData, so a or b may be this same region. RGN_COPY ignores b,
  // and a bad mode has already returned with the region unchanged.
  TSpans r = mode == RGN_COPY ? *a.FData : SpansOp(*a.FData, *b.FData, mode);
  *FData = std::move(r);
  return Kind();
}

void TRegion::Offset(Integer dx, Integer dy) {
  if (FData->Empty()) return;
  // A region moves at most to +-2^30, so that its coordinates and sizes stay in range however
  // far and often it is moved.
  constexpr Int64 kFar = Int64(1) << 30;
  TRect b = Bounds();
  // Limits the step, not the edges, so the region keeps its shape: with Left 10 and Right 110, a
  // huge dx shrinks to 2^30 - 110 and Right stops at 2^30.
  Int64 x = std::clamp<Int64>(dx, -kFar - b.Left, kFar - b.Right);
  Int64 y = std::clamp<Int64>(dy, -kFar - b.Top, kFar - b.Bottom);
  ::Offset(*FData, Integer(x), Integer(y));
}
bool TRegion::Contains(Integer x, Integer y) const { return InRow(FData->Row(y), x); }
bool TRegion::IsEmpty() const { return FData->Empty(); }

TRect TRegion::Bounds() const {
  if (FData->Empty()) return TRect{};
  Integer l = std::numeric_limits<Integer>::max(), r = std::numeric_limits<Integer>::min();
  // Rows between separate parts can be empty and are skipped. Rows [2,5) and [0,1), [7,9) from Y0
  // = 3 give left 0, top 3, right 9, bottom 5.
  for (auto& row : FData->Rows)
    if (!row.empty()) {
      l = std::min(l, row.front().X0);
      r = std::max(r, row.back().X1);
    }
  return TRect{l, FData->Y0, r, FData->Y0 + Integer(FData->Rows.size())};
}

Integer TRegion::Kind() const {
  if (FData->Empty()) return NULLREGION;
  const TSpanRow& first = FData->Rows.front();
  if (first.size() != 1) return COMPLEXREGION;
  // One differing or empty row is enough for a complex region, so two equal rectangles with a gap
  // between them are complex.
  for (auto& row : FData->Rows)
    if (row.size() != 1 || row[0].X0 != first[0].X0 || row[0].X1 != first[0].X1) return COMPLEXREGION;
  return SIMPLEREGION;
}

bool TRegion::operator==(const TRegion& o) const {
  if (FData->Empty() || o.FData->Empty()) return FData->Empty() == o.FData->Empty();
  if (FData->Y0 != o.FData->Y0 || FData->Rows.size() != o.FData->Rows.size()) return false;
  for (size_t i = 0; i < FData->Rows.size(); ++i) {
    auto& a = FData->Rows[i];
    auto& b = o.FData->Rows[i];
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
      if (a[k].X0 != b[k].X0 || a[k].X1 != b[k].X1) return false;
  }
  return true;
}

std::vector<TRect> TRegion::Rects() const {
  std::vector<TRect> out;
  for (size_t i = 0; i < FData->Rows.size(); ++i) {
    Integer y = FData->Y0 + Integer(i);
    // Each span becomes a rectangle one row high, from top to bottom; a 10 by 20 rectangle comes
    // back as 20 pieces.
    for (auto& s : FData->Rows[i]) out.push_back(TRect{s.X0, y, s.X1, y + 1});
  }
  return out;
}
