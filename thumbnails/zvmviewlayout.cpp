// The layout rules of the thumbnail view as pure computations.
#include "zvmviewlayout.h"
#include <algorithm>
#include <cmath>
#include "Controls.h"
#include "SysUtils.h"
#include "WinApi.h"

namespace zvmlayout {

namespace {

// These styles put the texts in a column beside the picture instead of above and below it.
bool MLayoutIsWideStyle(TZVMStyle Style) {
  return Style == zvmsFlatAndWide || Style == zvmsColumns || Style == zvmsFilenames;
}

// The result is cut, not rounded: 133 at 50 percent gives 66.
Integer MLayoutZoomed(Integer Size, double Zoom) { return static_cast<Integer>(Trunc(Size * Zoom / 100.0)); }

// The width left of the text column: the client (or control) width less the zoomed picture and
// both borders.
Integer MLayoutTextAvail(const TZVMLayoutInput& In) {
  Integer base = In.HasParent ? In.ClientWidth : In.Width;
  return base - MLayoutZoomed(ThumbWidthInEffect(In), In.Zoom) - 2 * In.HorizBorder;
}

}  // namespace

// A positive ThumbWidth is used as it is. Otherwise GridWidth columns share the control width,
// with or without room for a vertical scroll bar, and the result is at least 50.
Integer ThumbWidthInEffect(const TZVMLayoutInput& In) {
  if (In.ThumbWidth > 0) return In.ThumbWidth;
  Integer n = In.GridWidth > 0 ? In.GridWidth : 1;
  Integer wide = (In.Width - 2 * In.HorizBorder - 4) / n;
  Integer narrow = (In.Width - In.SystemScrollBarSize - 2 * In.HorizBorder - 4) / n;
  Integer h = In.ThumbHeight > 0 ? In.ThumbHeight : static_cast<Integer>(Round(wide * 0.75));
  // Rounds up to whole rows; Int64 keeps the sum from overflowing for huge image counts.
  Int64 rows = (static_cast<Int64>(In.ImageCount) + n - 1) / n;
  // Width 1000, borders of 10, 4 columns and a scroll bar of 17 give 244 wide or 239 narrow, and a
  // height of 183. At a control height of 600, 12 images need 3 * 193 = 579, below 586, and stay
  // wide; 13 images need 772 and become narrow.
  bool useNarrow = rows * (h + In.VertBorder) >= In.Height - In.VertBorder - 4 || In.ShowDisabledScrollBars;
  return std::max(useNarrow ? narrow : wide, 50);
}

// An automatic height is three quarters of the width in effect, so it shrinks too when the scroll
// bar narrows the pictures.
Integer ThumbHeightInEffect(const TZVMLayoutInput& In) {
  if (In.ThumbHeight > 0) return In.ThumbHeight;
  return static_cast<Integer>(Round(ThumbWidthInEffect(In) * 0.75));
}

// A negative gap is unset and borrows the first one set in the order left, upper, bottom, right;
// if none is set it is 0.
Integer HorizontalGap(const TZVMLayoutInput& In, Integer Gap) {
  if (Gap >= 0) return Gap;
  for (Integer g : {In.LeftGap, In.UpperGap, In.LeftGap, In.BottomGap, In.RightGap})
    if (g >= 0) return g;
  return 0;
}

// The same rule as for horizontal gaps, but the upper gap is asked before the left one.
Integer VerticalGap(const TZVMLayoutInput& In, Integer Gap) {
  if (Gap >= 0) return Gap;
  for (Integer g : {In.UpperGap, In.LeftGap, In.BottomGap, In.RightGap})
    if (g >= 0) return g;
  return 0;
}

// A font height of 13 with a margin of 2 gives 17, or 19 for the bottom text in style zvmsACD. The
// info text gets the bare 13.
Integer TextHeightFromFont(TZVMTextPos Pos, Integer XyHeight, Integer TextMargin, TZVMStyle Style) {
  if (Pos == zvmtpInfo) return XyHeight;
  Integer h = XyHeight + std::max(TextMargin, 0) + 2;
  if (Pos == zvmtpBottom && Style == zvmsACD) h += 2;
  return h;
}

// Fixed widths are taken first, negative ones share the rest equally, and positions without a text
// stay 0. The array is indexed by text position.
std::array<Integer, 3> ColumnWidthsInEffect(const TZVMLayoutInput& In) {
  std::array<Integer, 3> w{0, 0, 0};
  Integer avail = MLayoutTextAvail(In);
  Integer e = (In.TextColumnWidth > 0 && In.TextColumnWidth <= avail) ? In.TextColumnWidth : avail;
  // The buttons get room only if they take no more than a quarter of the available width.
  Integer b = avail / 4 < In.ButtonsExtent ? 0 : In.ButtonsExtent;
  Integer s = b, sharing = 0;
  for (Integer p = 0; p < 3; ++p) {
    if (In.DefaultText[p] == zvdtNone) continue;
    if (In.ColumnWidths[p] < 0) {
      // Marks a sharing column; the real width is known only after all fixed ones are summed.
      w[p] = -1;
      ++sharing;
    } else {
      w[p] = In.ColumnWidths[p];
      s += w[p];
    }
  }
  if (e < s) {
    // s > e >= ... so s is positive here.
    for (Integer& v : w)
      if (v > 0) v = static_cast<Integer>(Trunc(static_cast<double>(e) * v / s));
    s = e;
  }
  for (Integer& v : w)
    if (v == -1) v = (e - s) / sharing;
  // The button space goes to the first visible column in the order info, bottom, top.
  for (Integer p : {static_cast<Integer>(zvmtpInfo), static_cast<Integer>(zvmtpBottom), static_cast<Integer>(zvmtpTop)})
    if (w[p] > 0) {
      w[p] += b;
      break;
    }
  return w;
}

// Styles without a text column return 0, which GetCellSize takes as the sign that texts may sit
// above and below the picture.
Integer TextColumnWidthInEffect(const TZVMLayoutInput& In) {
  if (!MLayoutIsWideStyle(In.Style)) return 0;
  Integer avail = MLayoutTextAvail(In);
  Integer wanted;
  if (In.TextColumnWidth >= 0) {
    wanted = In.TextColumnWidth;
  } else if (In.Style == zvmsColumns) {
    std::array<Integer, 3> w = ColumnWidthsInEffect(In);
    wanted = w[0] + w[1] + w[2];
  } else if (In.ActiveColumns == 1) {
    // With a single column of cells the text may fill all the width beside the picture.
    wanted = avail;
  } else if (In.Style == zvmsFilenames) {
    wanted = MLayoutZoomed(ThumbHeightInEffect(In), In.Zoom) * 12;
  } else {
    wanted = MLayoutZoomed(ThumbWidthInEffect(In), In.Zoom) * 3;
  }
  // A control narrower than its picture would give a negative text column, which shrinks the
  // cell below its picture: the column is empty instead.
  return std::max(std::min(avail, wanted), 0);
}

Integer ColumnHeaderHeight(const TZVMLayoutInput& In) {
  // An info text height of 0 hides the header altogether.
  if (In.Style != zvmsColumns || In.TextHeight[zvmtpInfo] == 0) return 0;
  return VerticalGap(In, In.UpperGap) + In.TextHeight[zvmtpInfo] + VerticalGap(In, In.BottomGap) + 2;
}

// Returns the box of picture and text column, the pitch from cell to cell, or, for other kinds,
// the area left for the image itself inside the gaps and texts.
TSize GetCellSize(const TZVMLayoutInput& In, Integer Kind) {
  Integer zw = MLayoutZoomed(ThumbWidthInEffect(In), In.Zoom);
  Integer zh = MLayoutZoomed(ThumbHeightInEffect(In), In.Zoom);
  Integer t = TextColumnWidthInEffect(In);
  if (Kind == zvmcThumbnailBox) return TSize{zw + t, zh};
  if (Kind == zvmcCellPitch) return TSize{zw + t + In.HorizBorder, zh + In.VertBorder};
  bool texts = In.ShowTexts && t == 0;
  // The text height is added only for a gap of at most 12. The raw setting is compared, so an
  // unset negative gap counts as small even if it borrows a larger value.
  Integer top = VerticalGap(In, In.UpperGap) + (texts && In.UpperGap <= 12 ? In.TextHeight[zvmtpTop] : 0);
  Integer bottom = VerticalGap(In, In.BottomGap) + (texts && In.BottomGap <= 12 ? In.TextHeight[zvmtpBottom] : 0);
  Integer sides = HorizontalGap(In, In.LeftGap) + HorizontalGap(In, In.RightGap) + 2 * In.SideGap;
  return TSize{zw - sides, zh - (top + bottom)};
}

Integer ColumnsInEffect(const TZVMLayoutInput& In) {
  if (In.Style == zvmsColumns) return 1;
  // Our choice for automatic widths: GridWidth n > 1 gives n columns of the shared width.
  if (In.ThumbWidth <= 0) return In.GridWidth > 1 ? In.GridWidth : 1;
  if (In.ActiveColumns < 0) {
    // Without a parent there is no client width to divide; RowCount turns these 0 columns into 0
    // rows.
    if (!In.HasParent) return 0;
    // A pitch of 0 (zoom and borders 0) would divide by zero.
    Integer pitch = std::max(GetCellSize(In, zvmcCellPitch).cx, 1);
    Integer cols = (In.ClientWidth - In.HorizBorder) / pitch;
    // A client narrower than one cell still shows one column when there are images.
    return (In.ImageCount > 0 && cols < 1) ? 1 : cols;
  }
  // Zero active columns means one row that holds all images.
  if (In.ActiveColumns == 0) return In.ImageCount;
  return In.ActiveColumns;
}

Integer RowCount(const TZVMLayoutInput& In) {
  Integer cols = ColumnsInEffect(In);
  if (In.ImageCount <= 0 || cols <= 0) return 0;
  // Rounds up, so 10 images in 4 columns take 3 rows.
  return static_cast<Integer>((static_cast<Int64>(In.ImageCount) + cols - 1) / cols);
}

TPoint GetGridOrigin(const TZVMLayoutInput& In) {
  TSize pitch = GetCellSize(In, zvmcCellPitch);
  Integer cols = ColumnsInEffect(In);
  bool grid = In.DisplayMode == mdGrid;
  TPoint o{0, 0};
  if (grid && In.CenterColumn) {
    // This offset is negative when the cell is wider than the client; PlaceImages raises it to the
    // border.
    if (In.ActiveColumns == 1) o.X = (In.ClientWidth - pitch.cx) / 2;
    else if (In.ActiveColumns != 0)
      o.X = static_cast<Integer>(std::max<Int64>(0, (In.ClientWidth - static_cast<Int64>(pitch.cx) * cols) / 2));
  } else if (grid && In.RightToLeft) {
    o.X = static_cast<Integer>(std::max<Int64>(0, In.ClientWidth - static_cast<Int64>(pitch.cx) * cols));
  }
  Integer header = ColumnHeaderHeight(In);
  // Moves the cells below the column header, with 4 pixels between them.
  if (header > 0) o.Y = header + 4;
  if (grid && In.CenterColumn && In.ActiveColumns == 0)
    o.Y = (In.ClientHeight - MLayoutZoomed(ThumbHeightInEffect(In), In.Zoom)) / 2;
  return o;
}

// Fills one place per image, row by row, and returns the content size that the scroll range is
// computed from.
TSize PlaceImages(const TZVMLayoutInput& In, std::vector<TZVMCellPlace>& Places) {
  Places.resize(static_cast<size_t>(std::max(In.ImageCount, 0)));
  TSize pitch = GetCellSize(In, zvmcCellPitch);
  Integer cols = ColumnsInEffect(In);
  TPoint o = GetGridOrigin(In);
  bool grid = In.DisplayMode == mdGrid;
  Integer dx = grid ? std::max(o.X, In.HorizBorder) : 0;
  Integer dy = grid ? std::max(o.Y, In.VertBorder) : 0;
  Integer cw = 0, ch = 0, c = 0, r = 0;
  for (TZVMCellPlace& p : Places) {
    if (grid) {
      // Right-to-left mirrors only the X position: with 4 columns, column 0 is drawn in slot 3.
      // The stored column number stays logical.
      p.X = pitch.cx * (In.RightToLeft ? cols - c - 1 : c) + dx;
      p.Y = pitch.cy * r + dy;
    } else {
      p.X = 0;
      // Outside the grid all images lie on top of each other at the origin, though their rows and
      // columns are still counted.
      p.Y = 0;
    }
    p.Row = r;
    p.Column = c;
    cw = std::max(cw, p.X);
    ch = std::max(ch, p.Y);
    // With 0 columns this is true at once, so each image gets a row of its own.
    if (++c >= cols) {
      c = 0;
      ++r;
    }
  }
  // The farthest cell origin plus one pitch; without images this is the size of one cell.
  return TSize{cw + pitch.cx, ch + pitch.cy};
}

void ScaleScrollBar(Integer Client, Integer Maximum, Integer View, TZVMScrollBarState& State) {
  // Spreads the whole content over 65536 units, since scroll messages carry 16-bit positions. A
  // client of 2000 and a maximum of 129073 give a scale of 2, so the page is 1000 and a view at
  // 500 has position 250.
  State.Scale = (static_cast<double>(Client) + Maximum - 1) / 65536.0;
  // A client of 0 with a maximum of 1 gives a scale of 0: one pixel per unit instead.
  if (State.Scale <= 0) State.Scale = 1.0;
  State.Page = static_cast<Integer>(Trunc(Client / State.Scale));
  State.Position = static_cast<Integer>(Trunc(View / State.Scale));
  State.Enabled = true;
  State.Shown = true;
}

namespace {

void MLayoutPlaceBar(bool Used, Integer Client, Integer Maximum, Integer View, bool ShowDisabled,
                     TZVMScrollBarState& Bar) {
  Bar = TZVMScrollBarState{};
  Bar.Used = Used;
  if (!Used) return;
  // With nothing to scroll the bar keeps its default state and appears only if disabled bars are
  // wanted.
  if (Maximum == 0) {
    Bar.Shown = ShowDisabled;
    return;
  }
  ScaleScrollBar(Client, Maximum, View, Bar);
}

}  // namespace

TZVMScrollResult RunScrollRounds(const TZVMScrollHost& Host, Integer ScrollBars, bool ShowDisabled, bool HasAnimation,
                                 Integer ViewX, Integer ViewY) {
  TZVMScrollResult r;
  r.ViewX = ViewX;
  r.ViewY = ViewY;
  // An animation switches off the horizontal bar, and the vertical one too unless ScrollBars is
  // exactly ssVertical.
  bool horz = (ScrollBars == ssHorizontal || ScrollBars == ssBoth) && !HasAnimation;
  bool vert = ScrollBars == ssVertical || (ScrollBars == ssBoth && !HasAnimation);
  // Showing a bar shrinks the client, which can change the layout and so the need for bars. The
  // rounds repeat until the client size holds still, and the limit of 9 ends a bar that keeps
  // switching on and off.
  for (r.Rounds = 1; r.Rounds <= 9; ++r.Rounds) {
    TSize content = Host.Layout();
    TSize client = Host.ClientSize();
    r.MaxX = std::max(content.cx - client.cx, 0);
    r.MaxY = std::max(content.cy - client.cy, 0);
    // Stays set once any round had to pull the view back, even if later rounds fit.
    if (r.ViewX > r.MaxX || r.ViewY > r.MaxY) r.Clamped = true;
    r.ViewX = std::clamp(r.ViewX, 0, r.MaxX);
    r.ViewY = std::clamp(r.ViewY, 0, r.MaxY);
    MLayoutPlaceBar(horz, client.cx, r.MaxX, r.ViewX, ShowDisabled, r.Horz);
    MLayoutPlaceBar(vert, client.cy, r.MaxY, r.ViewY, ShowDisabled, r.Vert);
    if (Host.ApplyBar) {
      if (horz) Host.ApplyBar(SB_HORZ, r.Horz);
      if (vert) Host.ApplyBar(SB_VERT, r.Vert);
    }
    TSize after = Host.ClientSize();
    if (after.cx == client.cx && after.cy == client.cy) break;
  }
  // A loop that runs to its limit leaves the counter at 10.
  r.Rounds = std::min(r.Rounds, 9);
  return r;
}

// Moves the view as little as needed to show the cell. The first column and row go to 0 so that
// the border before them shows as well. A box of 100 at X 600 in a client of 400 moves a view at 0
// to 300.
TPoint ScrollIntoView(const TZVMCellPlace& Cell, TSize Box, TSize Client, TPoint View) {
  TPoint p = View;
  if (Cell.Column == 0) p.X = 0;
  else if (Cell.X < View.X) p.X = Cell.X;
  else if (Cell.X + Box.cx > View.X + Client.cx) p.X = Cell.X + Box.cx - Client.cx;
  if (Cell.Row == 0) p.Y = 0;
  else if (Cell.Y < View.Y) p.Y = Cell.Y;
  else if (Cell.Y + Box.cy > View.Y + Client.cy) p.Y = Cell.Y + Box.cy - Client.cy;
  return p;
}

// A negative maximum counts as 0, because std::clamp needs its lower bound not to exceed the upper
// one.
Integer ClampViewPosition(Integer Value, Integer Maximum) { return std::clamp(Value, 0, std::max(Maximum, 0)); }

double ZoomFromRequest(double Requested, Integer H) {
  // A negative request is a size to reach relative to H: -24 with an H of 120 gives 20 percent. H
  // is raised to 1 to avoid dividing by zero.
  if (Requested < 0) return std::fabs(Requested) / std::max(H, 1) * 100.0;
  return Requested;
}

Integer ScaleViewForZoom(Integer View, double OldZoom, double NewZoom) {
  if (OldZoom <= 0) return View;
  // Keeps the same content in view: position 300 at zoom 50 becomes 600 at zoom 100.
  return static_cast<Integer>(Round(NewZoom / 100.0 * (View / (OldZoom / 100.0))));
}

double PresetDefaultZoom(TZVMStyle Style) {
  if (Style == zvmsFlatAndWide) return 50;
  // The negative value is a size, in the form that ZoomFromRequest converts.
  if (Style == zvmsColumns || Style == zvmsFilenames) return -24;
  return 100;
}

TZVMStylePreset AutoStylePreset(TZVMStyle Style) {
  TZVMStylePreset p;
  p.Style = Style;
  bool wide = Style == zvmsFlatAndWide, columns = Style == zvmsColumns;
  p.TopText = (wide || columns) ? zvdtFilename : zvdtNone;
  p.SetGridWidth = true;
  p.SetBorders = true;
  p.SetGaps = true;
  p.Zoom = wide ? 50 : (columns ? -24 : 0);
  p.BottomText = wide ? zvdtImageDimAndSize : (columns ? zvdtFileCreateDate : zvdtFilename);
  p.InfoText = wide ? zvdtFileCreateDate : (columns ? zvdtImageDimAndSize : zvdtNone);
  return p;
}

bool ViewPreset(Integer N, TZVMStylePreset& Preset, Integer& GridWidth) {
  // A number outside 0 to 11 leaves both outputs untouched.
  if (N < 0 || N > 11) return false;
  Preset = TZVMStylePreset{};
  Preset.SetBoldFont = true;
  Preset.SetBorders = true;
  Preset.SetGaps = true;
  GridWidth = N == 1 ? 1 : -1;
  if (N == 0 || N == 2) {
    Preset.Style = N == 0 ? zvmsColumns : zvmsFlatAndWide;
    Preset.TopText = zvdtFilename;
    Preset.BottomText = zvdtImageDimAndSize;
    Preset.InfoText = zvdtFileCreateDateTime;
  } else {
    Preset.Style = N == 1 ? zvmsFilenames : zvmsFlat;
    Preset.BottomText = zvdtFilename;
    // Preset 3 is zoom 100, 4 is 150 and 11 is 500; ViewPresetOf reverses this, so the two
    // formulas must change together.
    if (N >= 3) Preset.Zoom = 50.0 * N - 50;
  }
  return true;
}

Integer ViewPresetOf(TZVMStyle Style, double Zoom) {
  if (Style == zvmsFlatAndWide) return 2;
  if (Style == zvmsColumns) return 0;
  if (Style == zvmsFilenames) return 1;
  // Zooms between two steps take the lower preset, so 175 gives 4, and those below 100 give 3.
  // Above 500 the result exceeds 11, which ViewPreset refuses.
  return 3 + static_cast<Integer>(std::max<Int64>(0, Trunc((Zoom - 100) / 50)));
}

}  // namespace zvmlayout
