// Tab shapes as point lists, their regions in a most-recently-used cache, and the outlines of
// tabs and cards as small command lists run on the off-screen bitmap.
#include <algorithm>
#include <cstdlib>

#include "KvGrafx.h"
#include "KvTabs.h"

// --- Region cache ----------------------------------------------------------------------------

void TKvTabRegionCacheItem::SetTabRegion(std::unique_ptr<TRegion> Region) {
  if (Region.get() != FTabRegion.get()) FTabRegion = std::move(Region);
}

void TKvTabRegionCache::SetCapacity(Integer Value) {
  // Zero is refused so that the front item survives every Trim, because Add hands out a pointer
  // into it. A value of -1 turns trimming off, and a lower capacity drops surplus regions at once.
  if (Value < -1 || Value == 0) throw Exception("Capacity must be -1 (to cache all regions) or > 0");
  if (Value == FCapacity) return;
  FCapacity = Value;
  Trim();
}

void TKvTabRegionCache::Trim() {
  // Items leave from the back, where those added or re-added longest ago sit. With capacity 2 and
  // items A, B, C, only C goes.
  if (FCapacity == -1) return;
  while (Integer(FItems.size()) > FCapacity) FItems.pop_back();
}

const TRegion* TKvTabRegionCache::Lookup(const TRect& Rect) const {
  // All four sides must match. A hit leaves the order as it is, since only Add moves an item to
  // the front. The cache keeps ownership of the region returned.
  for (const auto& i : FItems)
    if (i->TabRect == Rect) return i->TabRegion();
  return nullptr;
}

const TRegion* TKvTabRegionCache::Add(const TRect& Rect, std::unique_ptr<TRegion> Region) {
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& i) { return i->TabRect == Rect; });
  if (it != FItems.end()) {
    // A known rectangle keeps the region it already has, and the one passed in is freed on return.
    // The rotation shifts the items before the hit by one: A, B, C with a hit on C becomes C, A,
    // B.
    std::rotate(FItems.begin(), it, it + 1);
  } else {
    auto item = std::make_unique<TKvTabRegionCacheItem>();
    item->TabRect = Rect;
    item->SetTabRegion(std::move(Region));
    FItems.insert(FItems.begin(), std::move(item));
  }
  // Trim can't remove the front item, as the capacity is never 0. The pointer holds only until a
  // later Add or a lower capacity evicts the item.
  const TRegion* r = FItems.front()->TabRegion();
  Trim();
  return r;
}

// --- Shapes ----------------------------------------------------------------------------------

std::vector<TPoint> KvTabShapePoints(TKvTabStyle Style, bool Soft, Integer Cut, const TRect& Rc) {
  // Points run from the bottom left foot over the top to the bottom right foot, and BuildCardFrame
  // relies on the first and last being the feet. A slant is as wide as the tab is high, so it
  // falls at 45 degrees: in a rectangle 0, 0, 100, 20 the hard single slant runs from 80, 0 to
  // 100, 20.
  Integer L = Rc.Left, T = Rc.Top, R = Rc.Right, B = Rc.Bottom, H = B - T;
  switch (Style) {
    case tsSingleSlant:
      if (!Soft) return {{L, B}, {L, T + 2}, {L + 2, T}, {R - H, T}, {R, B}};
      // The soft form blunts the top angle with one more point. In the same rectangle the top edge
      // ends at 76, 0 and goes on to 82, 2, which lies on the hard slant, then to 100, 20.
      return {{L, B}, {L, T + 2}, {L + 2, T}, {R - H - 4, T}, {R - H + 2, T + 2}, {R, B}};
    case tsDoubleSlant:
      if (!Soft) return {{L, B}, {L + H, T}, {R - H, T}, {R, B}};
      return {{L, B}, {L + H - 2, T + 2}, {L + H + 4, T}, {R - H - 4, T}, {R - H + 2, T + 2}, {R, B}};
    case tsCutCorner: return {{L, B}, {L, T}, {R - Cut, T}, {R, T + Cut}, {R, B}};
    case tsRoundCorners: return {{L, B}, {L, T + 2}, {L + 2, T}, {R - 2, T}, {R, T + 2}, {R, B}};
    case tsBackSlant:
      if (!Soft) return {{L, B}, {L + H, T}, {R - 2, T}, {R, T + 2}, {R, B}};
      return {{L, B}, {L + H - 2, T + 2}, {L + H + 4, T}, {R - 2, T}, {R, T + 2}, {R, B}};
  }
  return {};
}

std::vector<TPoint> TKvCustomTabControl::GetTabShape(Integer Index) const {
  return KvTabShapePoints(FTabStyle, FSoftCorners, FCutCornerSize, GetTabRect(Index));
}

const TRegion* TKvCustomTabControl::GetTabRegion(Integer Index, const TRect& Bounds) {
  if (const TRegion* r = FRegionCache.Lookup(Bounds)) return r;
  std::vector<TPoint> pts = GetTabShape(Index);
  // Fewer than three points enclose no area. TabAtPoint reads the null as no hit.
  if (pts.size() < 3) return nullptr;
  // The shape is computed for an unrotated tab, so its points must be turned to the control's
  // orientation before they can be tested against mouse positions.
  for (TPoint& p : pts) p = TransformPoint(p);
  auto region = std::make_unique<TRegion>(TRegion::CreatePolygon(pts.data(), Integer(pts.size()), ALTERNATE));
  return FRegionCache.Add(Bounds, std::move(region));
}

// --- Outlines --------------------------------------------------------------------------------

void TKvCustomTabControl::BuildTabOutline(Integer Index) {
  FCommands.clear();
  // The first number is 0 for a tab and 1 for a card, the second the tab or row. ExecuteCommands
  // steps over both.
  AddCmd(tocSetFlatColor, TPoint{0, Index});
  std::vector<TPoint> q = GetTabShape(Index);
  size_t expected = 0;
  switch (FTabStyle) {
    case tsCutCorner: expected = 5; break;
    case tsSingleSlant:
    case tsBackSlant: expected = FSoftCorners ? 6 : 5; break;
    case tsDoubleSlant: expected = FSoftCorners ? 6 : 4; break;
    case tsRoundCorners: expected = 6; break;
  }
  // The counts mirror KvTabShapePoints. The rounded branches below index points 0 to 5 directly,
  // so a rounded shape of another length must stop here.
  if (q.size() != expected) throw Exception("Incorrect number of points in tab shape");
  for (TPoint& p : q) p = TransformPoint(p);
  AddCmd(tocUseLineColor);
  if (FTabStyle != tsRoundCorners) {
    AddCmd(tocMoveTo, q[0]);
    for (size_t i = 1; i < q.size(); ++i) AddCmd(tocLineTo, q[i]);
  } else if (FTabOrientation != toLeft) {
    // GDI's LineTo leaves its end pixel unset, so the strokes are ordered to make each of points 1
    // to 4 the start of one. The feet, 0 and 5, are only ever ends and stay unset.
    for (auto [op, k] : {std::pair{tocMoveTo, 4}, {tocLineTo, 5}, {tocMoveTo, 4}, {tocLineTo, 3}, {tocMoveTo, 3},
                         {tocLineTo, 2}, {tocLineTo, 1}, {tocLineTo, 0}})
      AddCmd(op, q[size_t(k)]);
  } else {
    for (auto [op, k] : {std::pair{tocMoveTo, 1}, {tocLineTo, 0}, {tocMoveTo, 1}, {tocLineTo, 2}, {tocMoveTo, 2},
                         {tocLineTo, 3}, {tocLineTo, 4}, {tocLineTo, 5}})
      AddCmd(op, q[size_t(k)]);
  }
}

void TKvCustomTabControl::BuildCardFrame(Integer Row, bool HotTrackOnly) {
  FCommands.clear();
  AddCmd(tocSetFlatColor, TPoint{1, Row});
  TRect c = GetCardRect(Row);
  TPoint K0{c.Left, c.Top}, K1{c.Right, c.Top}, K2{c.Right, c.Bottom}, K3{c.Left, c.Bottom};
  auto at = [](TPoint p, Integer dx, Integer dy) { return TPoint{p.X + dx, p.Y + dy}; };
  auto M = [&](TPoint p) { AddCmd(tocMoveTo, p); };
  auto L = [&](TPoint p) { AddCmd(tocLineTo, p); };
  // A shadow exists only for standard tabs on top. ExecuteCommands draws it from the shadow
  // commands queued here.
  bool shadowed = FTabOrientation == toTop && FTabSequence == tsStandard && FShowShadow;
  auto shadow = [&] {
    if (!shadowed || HotTrackOnly) return;
    // The inner band, at strength 30, runs one pixel inside the right and bottom edges, and the
    // outer band, at 15, runs on them. With a card right edge of 200 the frame line is at 198 and
    // the bands at 199 and 200.
    M(TPoint{K1.X - 1, K1.Y + 1});
    AddCmd(tocShadow30, TPoint{K2.X - 1, K2.Y - 1});
    AddCmd(tocShadow30, TPoint{K3.X, K3.Y - 1});
    M(TPoint{K1.X - 1, K1.Y});
    AddCmd(tocShadow15, K1);
    AddCmd(tocShadow15, K2);
    AddCmd(tocShadow15, K3);
    AddCmd(tocShadow15, TPoint{K3.X, K3.Y - 1});
  };
  AddCmd(tocUseLineColor);
  // Only row 0 touches the card, so only there is the line broken under the current tab. The index
  // test also protects the GetTabShape call further down.
  bool gap = Row == 0 && FTabIndex >= 0 && FTabIndex < FTabs->Count() && IsTabInView(FTabIndex);
  if (!gap) {
    if (shadowed) {
      M(K0), L(at(K1, -2, 0)), L(at(K2, -2, -2)), L(at(K3, 0, -2)), L(K0);
      shadow();
    } else {
      M(K0), L(K1);
      if (FShowFullFrame) L(K2), L(K3), L(K0);
    }
    return;
  }
  std::vector<TPoint> s = GetTabShape(FTabIndex);
  // The gap starts one unit past the first foot. For a top tab whose foot is at x 10, A is at 11,
  // and the line to A still sets pixel 10.
  TPoint A = TransformPoint(TPoint{s.front().X + 1, s.front().Y}), B = TransformPoint(s.back());
  bool full = FShowFullFrame;
  if (FTabStyle != tsRoundCorners) {
    switch (FTabOrientation) {
      case toTop:
        if (shadowed) {
          M(K0), L(A), M(B), L(at(K1, -2, 0)), L(at(K2, -2, -2)), L(at(K3, 0, -2)), L(at(K0, 0, -1));
          shadow();
        } else if (full) {
          M(K0), L(A), M(B), L(K1), L(K2), L(K3), L(K0);
        } else {
          M(K0), L(A), M(B), L(at(K1, 1, 0));
        }
        break;
      case toLeft:
        // The walk goes clockwise round the card, so the orientation decides which end of the gap
        // comes first: A for top, left and right tabs, B for bottom ones. Without a full frame,
        // only the edge that carries the tabs is drawn.
        if (full) M(K0), L(K1), L(K2), L(K3), L(A), M(B), L(K0);
        else M(at(K3, -1, 0)), L(at(A, -1, 0)), M(at(B, -1, 0)), L(at(K0, -1, 0));
        break;
      case toBottom:
        if (full) M(K0), L(K1), L(K2), L(at(B, -1, 0)), M(TPoint{A.X - 1, B.Y}), L(K3), L(K0);
        else M(at(K2, 0, 1)), L(at(B, -1, 1)), M(TPoint{A.X - 1, B.Y + 1}), L(at(K3, 0, 1));
        break;
      case toRight:
        if (full) M(K0), L(K1), L(A), M(B), L(K2), L(K3), L(K0);
        else M(at(K1, 1, 0)), L(at(A, 1, 0)), M(at(B, 1, 0)), L(at(K2, 1, 1));
        break;
    }
    return;
  }
  switch (FTabOrientation) {
    case toTop:
      if (shadowed) {
        M(at(K3, 0, -2)), L(K0), L(A), M(B), L(at(K1, -2, 0)), L(at(K2, -2, -2)), L(at(K3, -1, -2));
        shadow();
        AddCmd(tocUseLineColor);
        M(B), L(B), L(at(B, 1, 0));
      } else if (full) {
        M(K3), L(K0), L(A), M(B), L(K1), L(K2), L(at(K3, -1, 0));
        M(B), L(B), L(at(B, 1, 0));
      } else {
        M(K0), L(A), M(B), L(at(K1, 1, 0));
        M(B), L(B), L(at(B, 1, 0));
      }
      break;
    case toLeft:
      if (full) M(K3), L(A), M(B), L(K0), L(K1), L(K2), L(at(K3, -1, 0));
      else M(at(K3, -1, 0)), L(at(A, -1, 0)), M(at(B, -1, 0)), L(at(K0, -1, 0));
      break;
    case toBottom:
      if (full) M(K3), L(K0), L(K1), L(K2), L(at(B, -1, 0)), M(at(A, -1, 0)), L(K3);
      else M(at(K2, 0, 1)), L(at(B, -1, 1)), M(TPoint{A.X - 1, B.Y + 1}), L(at(K3, -1, 1));
      break;
    case toRight:
      if (full) M(K3), L(K0), L(at(K1, 1, 0)), M(K1), L(A), M(B), L(K2), L(at(K3, -1, 0));
      else M(at(K1, 1, 0)), L(at(A, 1, 0)), M(at(B, 1, 0)), L(at(K2, 1, 1));
      break;
  }
}

// Each pixel of a horizontal or vertical line, both ends included, darkened over the parent's
// background at that place. Only pixels inside the work bitmap are read and written, so a
// control smaller than its shadow's offsets stays safe.
void TKvCustomTabControl::ShadowLine(TCanvas* Canvas, TPoint From, TPoint To, Integer Strength) {
  TBitmap* work = FShadowWork.get();
  Integer dx = To.X > From.X ? 1 : To.X < From.X ? -1 : 0, dy = To.Y > From.Y ? 1 : To.Y < From.Y ? -1 : 0;
  // Unit steps on both axes could miss the end and never stop: from 0, 0 towards 5, 3 they pass
  // through 5, 5. Equal points give two zero steps and one pixel.
  if (dx != 0 && dy != 0) return;  // not horizontal or vertical
  TPoint p = From;
  for (;;) {
    if (work && p.X >= 0 && p.Y >= 0 && p.X < work->Width() && p.Y < work->Height()) {
      const Byte* px = static_cast<const Byte*>(work->ScanLine(p.Y)) + 3 * p.X;  // 24-bit: blue, green, red
      // The background comes from the work bitmap, not from the canvas, so a pixel crossed twice
      // isn't darkened twice; the later strength wins.
      TColor bg = TColorFromRGB(px[2], px[1], px[0]);
      Canvas->SetPixels(p.X, p.Y, MixColors(clBlack, bg, Byte(Strength)));
    }
    if (p.X == To.X && p.Y == To.Y) break;
    p.X += dx;
    p.Y += dy;
  }
}

void TKvCustomTabControl::ExecuteCommands(TCanvas* Canvas) {
  TColor line = AdjustedFlatColor();
  bool shadow = false;
  // Codes below 2 take one cell, the others three: code, X, Y. Both loops must keep this stride,
  // or coordinates would be read as codes. This first pass spares the bitmap when no shadow is
  // queued.
  for (size_t i = 0; i < FCommands.size(); i += FCommands[i] >= 2 ? 3 : 1)
    if (FCommands[i] == tocShadow30 || FCommands[i] == tocShadow15) shadow = true;
  FShadowWork.reset();
  if (shadow) {
    // A control of zero width or height still gets a bitmap of at least one pixel.
    FShadowWork = std::make_unique<TBitmap>(std::max(Width(), 1), std::max(Height(), 1), pf24bit);
    PaintParentBackground(this, FShadowWork->Canvas(), false);
  }
  Canvas->Pen()->SetStyle(psSolid);
  Canvas->Pen()->SetWidth(1);
  Canvas->Pen()->SetMode(pmCopy);
  for (size_t i = 0; i < FCommands.size();) {
    Integer op = FCommands[i];
    if (op < 2) {
      if (op == tocUseLineColor) Canvas->Pen()->SetColor(line);
      ++i;
      continue;
    }
    // A command whose coordinates are cut off ends the run instead of reading past the list.
    if (i + 2 >= FCommands.size()) break;
    TPoint p{FCommands[i + 1], FCommands[i + 2]};
    i += 3;
    switch (op) {
      case tocSetFlatColor: line = AdjustedFlatColor(); break;
      case tocMoveTo: Canvas->MoveTo(p.X, p.Y); break;
      case tocLineTo: Canvas->LineTo(p.X, p.Y); break;
      case tocShadow30:
      case tocShadow15:
        // ShadowLine sets pixels without moving the pen, so the pen is moved afterwards to let the
        // next shadow or line start where this one ended.
        ShadowLine(Canvas, Canvas->PenPos(), p, op == tocShadow30 ? 30 : 15);
        Canvas->MoveTo(p.X, p.Y);
        break;
      default: break;
    }
  }
  FShadowWork.reset();
}
