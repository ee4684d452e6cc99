// The grid layout rules, each group against hand-worked values.
#include <gtest/gtest.h>
#include <vector>
#include "Controls.h"
#include "WinApi.h"
#include "zvmviewlayout.h"

namespace zvt_zvmviewlayout_test {

using namespace zvmlayout;

namespace {

// Shared starting input that the tests below change field by field. Control and client have the
// same size, so no scroll bar is taken off, and the default borders of 4 turn the fixed 100 x 75
// thumbnail into a pitch of 104 x 79. Seven images leave the last row of a three-column grid
// incomplete, so row counts have to round up.
TZVMLayoutInput Grid400() {
  TZVMLayoutInput in;
  in.ThumbWidth = 100;
  in.ThumbHeight = 75;
  in.Width = in.ClientWidth = 400;
  in.Height = in.ClientHeight = 300;
  in.ImageCount = 7;
  return in;
}

}  // namespace

// A thumbnail width or height of 0 asks for an automatic size. The width is then the control width
// less 12, less another 17 when a vertical bar is expected, and the height is three quarters of
// that width. The image count matters because the number of rows decides whether the bar is
// needed, so a change to the height rule can also move the width.
TEST(MViewLayout, ThumbnailWidthAndHeight) {
  struct Case {
    const char* Name;
    // GridWidth -1 leaves the whole width to one thumbnail, while 2 splits it: (300 - 12) div 2 =
    // 144. In that case the height of 60 is set, so it stays as it is and is not derived from the
    // 144.
    Integer ThumbWidth, ThumbHeight, GridWidth, Width, Height, Count;
    bool ShowDisabled;
    Integer W, H;
  } cases[] = {
      {.Name = "height 0 is 3/4 of the width",
       .ThumbWidth = 100,
       .ThumbHeight = 0,
       .GridWidth = -1,
       .Width = 180,
       .Height = 90,
       .Count = 0,
       .ShowDisabled = false,
       .W = 100,
       .H = 75},
      // (60 - 8 - 4) = 48, raised to 50; round(37.5) goes to the even 38.
      {.Name = "minimum 50",
       .ThumbWidth = 0,
       .ThumbHeight = 0,
       .GridWidth = -1,
       .Width = 60,
       .Height = 90,
       .Count = 0,
       .ShowDisabled = false,
       .W = 50,
       .H = 38},
      // Two rows of 216 + 4 need a vertical bar: (300 - 17 - 12) = 271; round(203.25) = 203.
      {.Name = "narrow with a bar",
       .ThumbWidth = 0,
       .ThumbHeight = 0,
       .GridWidth = -1,
       .Width = 300,
       .Height = 200,
       .Count = 2,
       .ShowDisabled = false,
       .W = 271,
       .H = 203},
      {.Name = "wide without images",
       .ThumbWidth = 0,
       .ThumbHeight = 0,
       .GridWidth = -1,
       .Width = 300,
       .Height = 200,
       .Count = 0,
       .ShowDisabled = false,
       .W = 288,
       .H = 216},
      {.Name = "narrow with disabled bars",
       .ThumbWidth = 0,
       .ThumbHeight = 0,
       .GridWidth = -1,
       .Width = 300,
       .Height = 200,
       .Count = 0,
       .ShowDisabled = true,
       .W = 271,
       .H = 203},
      {.Name = "shared by the grid width",
       .ThumbWidth = 0,
       .ThumbHeight = 60,
       .GridWidth = 2,
       .Width = 300,
       .Height = 200,
       .Count = 0,
       .ShowDisabled = false,
       .W = 144,
       .H = 60},
  };
  for (const Case& c : cases) {
    // The client size keeps its default here; the expected values follow from Width and Height
    // alone.
    TZVMLayoutInput in;
    in.ThumbWidth = c.ThumbWidth;
    in.ThumbHeight = c.ThumbHeight;
    in.GridWidth = c.GridWidth;
    in.Width = c.Width;
    in.Height = c.Height;
    in.ImageCount = c.Count;
    in.ShowDisabledScrollBars = c.ShowDisabled;
    EXPECT_EQ(ThumbWidthInEffect(in), c.W) << c.Name;
    EXPECT_EQ(ThumbHeightInEffect(in), c.H) << c.Name;
  }
}

// A gap of -1 means unset and is looked up in the other gaps, whereas 0 is a real gap and ends the
// search. In the second row the right gap therefore becomes 5 from the left one, while the upper
// gap stays 0 and does not borrow the 5.
TEST(MViewLayout, GapsStandInForOneAnother) {
  struct Case {
    Integer Upper, Bottom, Left, Right;
    Integer HLeft, HRight, VUpper, VBottom;
  } cases[] = {
      {0, 0, 0, -1, 0, 0, 0, 0},                                  // RightGap -1 takes LeftGap
      {0, 0, 5, -1, 5, 5, 0, 0},    {7, -1, -1, -1, 7, 7, 7, 7},  // the left gap falls back on the upper
      {-1, -1, 3, -1, 3, 3, 3, 3},                                // the upper falls back on the left
      {-1, 9, -1, -1, 9, 9, 9, 9},                                // then the bottom
      {-1, -1, -1, 2, 2, 2, 2, 2},                                // then the right
      {-1, -1, -1, -1, 0, 0, 0, 0},                               // none left: 0
  };
  for (const Case& c : cases) {
    TZVMLayoutInput in;
    in.UpperGap = c.Upper;
    in.BottomGap = c.Bottom;
    in.LeftGap = c.Left;
    in.RightGap = c.Right;
    // The gap to resolve is passed as a value beside the whole input, since its replacements are
    // read from the other fields.
    EXPECT_EQ(HorizontalGap(in, in.LeftGap), c.HLeft);
    EXPECT_EQ(HorizontalGap(in, in.RightGap), c.HRight);
    EXPECT_EQ(VerticalGap(in, in.UpperGap), c.VUpper);
    EXPECT_EQ(VerticalGap(in, in.BottomGap), c.VBottom);
  }
}

TEST(MViewLayout, TextHeightsFromTheFont) {
  // Top and bottom texts get 2 pixels on top of the font height, 13 + 2 = 15, plus the third
  // argument when it is positive. The ACD style adds 2 more at the bottom only: 13 + 2 + 4 + 2 =
  // 21. A negative third argument counts as 0, and the info text keeps the bare font height.
  EXPECT_EQ(TextHeightFromFont(zvmtpTop, 13, 0, zvmsFlat), 15);
  EXPECT_EQ(TextHeightFromFont(zvmtpTop, 13, 4, zvmsACD), 19);
  EXPECT_EQ(TextHeightFromFont(zvmtpBottom, 13, 4, zvmsACD), 21);
  EXPECT_EQ(TextHeightFromFont(zvmtpBottom, 13, -5, zvmsFlat), 15);
  EXPECT_EQ(TextHeightFromFont(zvmtpInfo, 13, 4, zvmsACD), 13);
}

// The text column gets what the client leaves beside the zoomed thumbnail and two borders of 4,
// and a wanted width can only make it smaller. At 50 percent avail is 400 - 50 - 8 = 342 but only
// 3 x 50 = 150 is wanted; with a single active column the full 342 is used. A client of 90 would
// give 90 - 100 - 8 = -18, which becomes 0.
TEST(MViewLayout, TextColumnWidthPerStyle) {
  struct Case {
    const char* Name;
    TZVMStyle Style;
    Integer Client, TextColumnWidth, ActiveColumns;
    double Zoom;
    Integer T;
  } cases[] = {
      {"flat has none", zvmsFlat, 400, -1, -1, 100, 0},
      // avail = 400 - 100 - 8 = 292, wanted 3 x 100.
      {"wide, three widths, cut to avail", zvmsFlatAndWide, 400, -1, -1, 100, 292},
      {"wide, set width", zvmsFlatAndWide, 400, 150, -1, 100, 150},
      {"wide at 50 percent", zvmsFlatAndWide, 400, -1, -1, 50, 150},
      {"one column takes avail", zvmsFlatAndWide, 400, -1, 1, 50, 342},
      // zoom 20: picture 20 x 16, wanted 16 x 12.
      {"file names: twelve heights", zvmsFilenames, 400, -1, -1, 20, 192},
      {"narrow control: no column", zvmsFlatAndWide, 90, -1, -1, 100, 0},
  };
  for (const Case& c : cases) {
    TZVMLayoutInput in = Grid400();
    // Height 80 instead of 75 makes the file names case come out whole: 20 percent of it is the 16
    // that the expected 16 x 12 starts from.
    in.ThumbHeight = 80;
    in.Style = c.Style;
    in.ClientWidth = c.Client;
    in.TextColumnWidth = c.TextColumnWidth;
    in.ActiveColumns = c.ActiveColumns;
    in.Zoom = c.Zoom;
    EXPECT_EQ(TextColumnWidthInEffect(in), c.T) << c.Name;
  }
}

// The 292 pixels beside the thumbnail are divided among top, bottom and info text. A width of -1
// shares what the fixed columns and the buttons leave, and a text of zvdtNone gets 0 even if a
// width is set for it, like the 5 in the fourth case. Divisions truncate and the rest is not
// handed out: 292 div 3 = 97 uses only 291.
TEST(MViewLayout, ColumnWidthsShareAndCarryTheButtons) {
  struct Case {
    const char* Name;
    std::array<TZVRadudizMViewDefaultText, 3> Texts;
    std::array<Integer, 3> Widths;
    Integer Buttons;
    std::array<Integer, 3> Expected;
  } cases[] = {
      {"three sharing", {zvdtFilename, zvdtImageDimAndSize, zvdtFileCreateDate}, {-1, -1, -1}, 0, {97, 97, 97}},
      // s = 20 + 150; bottom shares 292 - 170; info is last and takes the buttons.
      {"fixed, sharing and buttons", {zvdtFilename, zvdtFilename, zvdtFilename}, {100, -1, 50}, 20, {100, 122, 70}},
      // s = 350 > 292: 292 x 200 / 350 and 292 x 150 / 350, the sharing column gets nothing.
      {"fixed widths cut", {zvdtFilename, zvdtFilename, zvdtFilename}, {200, 150, -1}, 0, {166, 125, 0}},
      // avail div 4 = 73 is below the buttons' 80: no buttons.
      {"buttons too wide", {zvdtFilename, zvdtFilename, zvdtNone}, {-1, -1, 5}, 80, {146, 146, 0}},
      {"top alone takes the buttons", {zvdtFilename, zvdtNone, zvdtNone}, {-1, -1, -1}, 30, {292, 0, 0}},
  };
  for (const Case& c : cases) {
    TZVMLayoutInput in = Grid400();
    in.Style = zvmsColumns;
    in.DefaultText = c.Texts;
    in.ColumnWidths = c.Widths;
    in.ButtonsExtent = c.Buttons;
    EXPECT_EQ(ColumnWidthsInEffect(in), c.Expected) << c.Name;
    // The total has to be the sum of the truncated columns, not avail; otherwise the cell would be
    // wider than the columns drawn from it, by 1 pixel in the first case.
    EXPECT_EQ(TextColumnWidthInEffect(in), c.Expected[0] + c.Expected[1] + c.Expected[2]) << c.Name;
  }
}

TEST(MViewLayout, HeaderAndCellSizes) {
  TZVMLayoutInput in = Grid400();
  in.ThumbWidth = 120;
  in.ThumbHeight = 90;
  in.VertBorder = 6;
  in.UpperGap = 2;
  in.BottomGap = 3;
  in.LeftGap = 4;
  in.SideGap = 1;
  in.TextHeight = {15, 17, 13};
  // The style is still the default one here, and only the columns style gets a header.
  EXPECT_EQ(ColumnHeaderHeight(in), 0);
  // Zoom scales the thumbnail box but not the gaps, text heights or borders. At 50 percent the box
  // is 60 x 45, the image area still loses 10 and 37 and shrinks to 50 x 8, and the pitch still
  // adds 4 and 6. The right gap is unset and takes the left 4, and the side gap of 1 counts on
  // both sides.
  struct Case {
    double Zoom;
    Integer Upper;
    bool ShowTexts;
    TSize Area, Box, Pitch;
  } cases[] = {
      // 120 - (4 + 4 + 2); 90 - (2 + 15 + 3 + 17)
      {100, 2, true, {110, 53}, {120, 90}, {124, 96}},
      {100, 13, true, {110, 57}, {120, 90}, {124, 96}},  // an upper gap above 12 drops the top text
      {100, 2, false, {110, 85}, {120, 90}, {124, 96}},
      {50, 2, true, {50, 8}, {60, 45}, {64, 51}},
  };
  for (const Case& c : cases) {
    in.Zoom = c.Zoom;
    in.UpperGap = c.Upper;
    in.ShowTexts = c.ShowTexts;
    TSize a = GetCellSize(in, zvmcImageArea), b = GetCellSize(in, zvmcThumbnailBox), p = GetCellSize(in, zvmcCellPitch);
    EXPECT_EQ(a.cx, c.Area.cx);
    EXPECT_EQ(a.cy, c.Area.cy);
    EXPECT_EQ(b.cx, c.Box.cx);
    EXPECT_EQ(b.cy, c.Box.cy);
    EXPECT_EQ(p.cx, c.Pitch.cx);
    EXPECT_EQ(p.cy, c.Pitch.cy);
  }
  // The input still has the zoom of 50 from the last case, so the full sum expected below also
  // shows that the header does not scale.
  in.Style = zvmsColumns;
  in.UpperGap = 2;
  EXPECT_EQ(ColumnHeaderHeight(in), 2 + 13 + 3 + 2);
  // Without an info text height the header vanishes altogether, gaps included.
  in.TextHeight[zvmtpInfo] = 0;
  EXPECT_EQ(ColumnHeaderHeight(in), 0);
}

// ActiveColumns -1 fits as many columns as the client holds, 0 puts all images in one row, and a
// positive number is taken as it is. The content size runs from the origin of the view, so it
// includes the leading border or centring offset: 4 + 3 x 104 = 316, but 44 + 312 = 356 when
// centred.
TEST(MViewLayout, ColumnsOriginAndPositions) {
  struct Case {
    const char* Name;
    Integer Active, Client;
    bool Rtl, Center;
    TZVMDisplayMode Mode;
    TZVMStyle Style;
    Integer Columns, Rows;
    // First shows the origin and Fourth the step to the next row, as index 3 is the first cell of
    // row 1 with three columns. In single mode the two share position 0, 0, yet rows and columns
    // are still numbered as in the grid.
    TZVMCellPlace First, Fourth;
    TSize Content;
  } cases[] = {
      // pitch 104 x 79, (400 - 4) div 104 = 3 columns.
      {"left to right", -1, 400, false, false, mdGrid, zvmsFlat, 3, 3, {4, 4, 0, 0}, {4, 83, 1, 0}, {316, 241}},
      // origin 400 - 312 = 88; column 0 at the right.
      {"right to left", -1, 400, true, false, mdGrid, zvmsFlat, 3, 3, {296, 4, 0, 0}, {296, 83, 1, 0}, {400, 241}},
      {"centred columns", -1, 400, false, true, mdGrid, zvmsFlat, 3, 3, {44, 4, 0, 0}, {44, 83, 1, 0}, {356, 241}},
      {"centred single column",
       1,
       400,
       false,
       true,
       mdGrid,
       zvmsFlat,
       1,
       7,
       {148, 4, 0, 0},
       {148, 241, 3, 0},
       {252, 557}},
      // (90 - 104) div 2 = -7: the border wins.
      {"cell wider than the client",
       1,
       90,
       false,
       true,
       mdGrid,
       zvmsFlat,
       1,
       7,
       {4, 4, 0, 0},
       {4, 241, 3, 0},
       {108, 557}},
      // one row centred vertically: (300 - 75) div 2.
      {"one centred row", 0, 400, false, true, mdGrid, zvmsFlat, 7, 1, {4, 112, 0, 0}, {316, 112, 0, 3}, {732, 191}},
      {"single mode", -1, 400, false, false, mdSingle, zvmsFlat, 3, 3, {0, 0, 0, 0}, {0, 0, 1, 0}, {104, 79}},
  };
  for (const Case& c : cases) {
    TZVMLayoutInput in = Grid400();
    in.ActiveColumns = c.Active;
    in.ClientWidth = c.Client;
    in.RightToLeft = c.Rtl;
    in.CenterColumn = c.Center;
    in.DisplayMode = c.Mode;
    in.Style = c.Style;
    EXPECT_EQ(ColumnsInEffect(in), c.Columns) << c.Name;
    EXPECT_EQ(RowCount(in), c.Rows) << c.Name;
    std::vector<TZVMCellPlace> places;
    TSize content = PlaceImages(in, places);
    // An assertion that ends the test, because the indexing below would run past a shorter vector.
    ASSERT_EQ(places.size(), 7u);
    for (auto [got, want] : {std::pair{places[0], c.First}, std::pair{places[3], c.Fourth}}) {
      EXPECT_EQ(got.X, want.X) << c.Name;
      EXPECT_EQ(got.Y, want.Y) << c.Name;
      EXPECT_EQ(got.Row, want.Row) << c.Name;
      EXPECT_EQ(got.Column, want.Column) << c.Name;
    }
    EXPECT_EQ(content.cx, c.Content.cx) << c.Name;
    EXPECT_EQ(content.cy, c.Content.cy) << c.Name;
  }
}

// The text column takes the rest of the client beside the thumbnail, so only one column of cells
// fits. The header pushes down the first row alone; later rows follow at the normal pitch of 79.
TEST(MViewLayout, ColumnsStyleHeaderAndAutomaticWidthColumns) {
  TZVMLayoutInput in = Grid400();
  in.Style = zvmsColumns;
  in.DefaultText = {zvdtFilename, zvdtNone, zvdtNone};
  in.TextHeight = {15, 0, 13};
  EXPECT_EQ(ColumnsInEffect(in), 1);
  std::vector<TZVMCellPlace> places;
  PlaceImages(in, places);
  EXPECT_EQ(places[0].Y, 13 + 2 + 4);  // header 15, then 4
  EXPECT_EQ(places[1].Y, 19 + 79);

  // Our choice: an automatic width with GridWidth 3 gives three columns of the shared width.
  TZVMLayoutInput a = Grid400();
  a.ThumbWidth = 0;
  a.ThumbHeight = 0;
  a.GridWidth = a.ActiveColumns = 3;
  // Without the bar each width would be (400 - 12) div 3 = 129 and each height 97, so three rows
  // of 97 + 4 exceed 300. That is what brings in the 17 for the bar.
  EXPECT_EQ(ThumbWidthInEffect(a), 123);  // three rows of 101 need the bar: (400 - 17 - 12) div 3
  EXPECT_EQ(ColumnsInEffect(a), 3);
}

// With zero borders and a zoom that truncates the box to nothing, the pitch is 0. The column count
// must then divide by at least 1, which gives 400 columns, and the last image still lands at 0.
TEST(MViewLayout, ZeroPitchDoesNotDivideByZero) {
  TZVMLayoutInput in = Grid400();
  in.HorizBorder = in.VertBorder = 0;
  in.Zoom = 0.4;  // trunc(100 x 0.4 / 100) = 0
  EXPECT_EQ(GetCellSize(in, zvmcCellPitch).cx, 0);
  EXPECT_EQ(ColumnsInEffect(in), 400);
  std::vector<TZVMCellPlace> places;
  PlaceImages(in, places);
  EXPECT_EQ(places[6].X, 0);
}

namespace {

// A window of 200 x 150 whose bars take 17 pixels; the content comes from a function of the
// client size.
struct FakeScrollWindow {
  bool Horz = false, Vert = false;
  std::function<TSize(TSize)> Content;
  TSize Client() const { return TSize{200 - (Vert ? 17 : 0), 150 - (Horz ? 17 : 0)}; }
  TZVMScrollHost Host() {
    return TZVMScrollHost{
        .Layout = [this] { return Content(Client()); },
        .ClientSize = [this] { return Client(); },
        .ApplyBar = [this](Integer Bar, const TZVMScrollBarState& S) { (Bar == SB_HORZ ? Horz : Vert) = S.Shown; }};
  }
};

}  // namespace

// Each round lays out the content, decides on the bars and repeats while a bar changes. In the
// first window round 1 shows the vertical bar, and round 2 finds that 180 still fits into 200 - 17
// = 183, so it ends there.
TEST(MViewLayout, ScrollBarsAppearInRounds) {
  FakeScrollWindow w;
  w.Content = [](TSize) { return TSize{180, 300}; };
  TZVMScrollResult r = RunScrollRounds(w.Host(), ssBoth, false, false, 0, 100);
  EXPECT_EQ(r.Rounds, 2);
  EXPECT_FALSE(w.Horz);
  EXPECT_TRUE(w.Vert);
  EXPECT_EQ(r.MaxY, 150);
  // Bar units map to pixels through the content height less one, 300 - 1 = 299, spread over 65536.
  // Page and position use the same scale, so the three values must change together.
  EXPECT_DOUBLE_EQ(r.Vert.Scale, 299.0 / 65536);
  EXPECT_EQ(r.Vert.Page, 32877);      // trunc(150 x 65536 / 299)
  EXPECT_EQ(r.Vert.Position, 21918);  // trunc(100 x 65536 / 299)

  // The vertical bar narrows the client below the content width: a horizontal one follows.
  FakeScrollWindow w2;
  w2.Content = [](TSize) { return TSize{190, 300}; };
  r = RunScrollRounds(w2.Host(), ssBoth, false, false, 0, 1000);
  EXPECT_EQ(r.Rounds, 3);
  EXPECT_TRUE(w2.Horz && w2.Vert);
  // Both bars leave a client of 183 x 133, hence 190 - 183 = 7 and 300 - 133 = 167. The view stays
  // at 150 although 167 would now be allowed, because clamping only lowers it.
  EXPECT_EQ(r.MaxX, 7);
  EXPECT_EQ(r.MaxY, 167);
  EXPECT_TRUE(r.Clamped);
  EXPECT_EQ(r.ViewY, 150);  // clamped in the first round, before the horizontal bar came

  // Content that needs a bar only without one: the rounds stop at 9.
  FakeScrollWindow w3;
  // At width 200 the content is 300 high and needs the bar; at 183 it is 100 high and does not.
  // The two states alternate for good, so only the limit on rounds ends the loop.
  w3.Content = [](TSize c) { return TSize{100, c.cx == 200 ? 300 : 100}; };
  r = RunScrollRounds(w3.Host(), ssBoth, false, false, 0, 0);
  EXPECT_EQ(r.Rounds, 9);

  // The content fits, so the first run shows a bar only because disabled bars are requested, and
  // it must not be enabled. With ssNone neither bar is used.
  FakeScrollWindow w4;
  w4.Content = [](TSize) { return TSize{100, 100}; };
  r = RunScrollRounds(w4.Host(), ssBoth, true, false, 0, 0);
  EXPECT_TRUE(r.Vert.Shown);
  EXPECT_FALSE(r.Vert.Enabled);
  r = RunScrollRounds(w4.Host(), ssNone, false, false, 0, 0);
  EXPECT_FALSE(r.Vert.Used || r.Horz.Used);
}

// The view moves only as far as needed to show a 100 x 75 cell in a 250 x 175 client. In the first
// case the bottom edge gives 200 + 75 - 175 = 100; in the second the right edge gives 300 + 100 -
// 250 = 150. Column 0 is special: it scrolls fully left to 0, not to the cell's own 300.
TEST(MViewLayout, ScrollIntoViewAndClamp) {
  struct Case {
    TZVMCellPlace Cell;
    TPoint View, Expected;
  } cases[] = {
      {{300, 200, 2, 0}, {80, 0}, {0, 100}},    // column 0: left edge; below: bottom edge
      {{300, 40, 1, 2}, {0, 90}, {150, 40}},    // right edge beyond the client; above: top edge
      {{50, 90, 1, 1}, {100, 60}, {50, 60}},    // left of the view; inside vertically
      {{120, 60, 1, 1}, {100, 50}, {100, 50}},  // inside
  };
  for (const Case& c : cases) {
    TPoint p = ScrollIntoView(c.Cell, TSize{100, 75}, TSize{250, 175}, c.View);
    EXPECT_EQ(p.X, c.Expected.X);
    EXPECT_EQ(p.Y, c.Expected.Y);
  }
  EXPECT_EQ(ClampViewPosition(-3, 50), 0);
  EXPECT_EQ(ClampViewPosition(70, 50), 50);
  // A negative maximum means the content is smaller than the client; the lower limit of 0 wins
  // over it.
  EXPECT_EQ(ClampViewPosition(10, -1), 0);
}

TEST(MViewLayout, ZoomRequestsAndProportionalScroll) {
  EXPECT_DOUBLE_EQ(ZoomFromRequest(150, 75), 150);
  // A negative request is a wanted box height in pixels, turned into percent of the thumbnail
  // height: 24 x 100 / 75 = 32. The check on the box height below confirms that this leads back to
  // 24 pixels.
  EXPECT_DOUBLE_EQ(ZoomFromRequest(-24, 75), 32);
  TZVMLayoutInput in = Grid400();
  in.Zoom = ZoomFromRequest(-24, ThumbHeightInEffect(in));
  EXPECT_EQ(GetCellSize(in, zvmcThumbnailBox).cy, 24);
  EXPECT_EQ(ScaleViewForZoom(100, 100, 150), 150);
  // Together with the next line this tells rounding to even from rounding up and from truncation:
  // the first would give 51 when rounded up, the second 51 when truncated.
  EXPECT_EQ(ScaleViewForZoom(101, 100, 50), 50);  // 50.5 rounds to even
  EXPECT_EQ(ScaleViewForZoom(103, 100, 50), 52);  // 51.5 rounds to even
}

TEST(MViewLayout, StyleAndViewPresets) {
  TZVMStylePreset p = AutoStylePreset(zvmsColumns);
  EXPECT_EQ(p.TopText, zvdtFilename);
  EXPECT_EQ(p.BottomText, zvdtFileCreateDate);
  EXPECT_EQ(p.InfoText, zvdtImageDimAndSize);
  // Preset zooms use the same convention as requests, so -24 stands for a box 24 pixels high; 0,
  // as for ACD below, gives no zoom of its own.
  EXPECT_DOUBLE_EQ(p.Zoom, -24);
  // The style presets and the numbered view presets differ in what they mark for setting: columns
  // sets the grid width and leaves the bold font alone, while the view presets below do the
  // reverse.
  EXPECT_TRUE(p.SetGridWidth && !p.SetBoldFont);
  p = AutoStylePreset(zvmsFlatAndWide);
  EXPECT_EQ(p.BottomText, zvdtImageDimAndSize);
  EXPECT_EQ(p.InfoText, zvdtFileCreateDate);
  EXPECT_DOUBLE_EQ(p.Zoom, 50);
  p = AutoStylePreset(zvmsACD);
  EXPECT_EQ(p.TopText, zvdtNone);
  EXPECT_EQ(p.BottomText, zvdtFilename);
  EXPECT_DOUBLE_EQ(p.Zoom, 0);

  // Views 3 to 11 are the flat style in zoom steps of 50: 3 is 100, 7 is 300 and 11 is 500. Back
  // is the number found again from style and zoom, which must equal N.
  struct Case {
    Integer N, Grid;
    TZVMStyle Style;
    TZVRadudizMViewDefaultText Top, Bottom, Info;
    double Zoom;
    Integer Back;
  } cases[] = {
      {0, -1, zvmsColumns, zvdtFilename, zvdtImageDimAndSize, zvdtFileCreateDateTime, 0, 0},
      {1, 1, zvmsFilenames, zvdtNone, zvdtFilename, zvdtNone, 0, 1},
      {2, -1, zvmsFlatAndWide, zvdtFilename, zvdtImageDimAndSize, zvdtFileCreateDateTime, 0, 2},
      {3, -1, zvmsFlat, zvdtNone, zvdtFilename, zvdtNone, 100, 3},
      {7, -1, zvmsFlat, zvdtNone, zvdtFilename, zvdtNone, 300, 7},
      {11, -1, zvmsFlat, zvdtNone, zvdtFilename, zvdtNone, 500, 11},
  };
  for (const Case& c : cases) {
    // 99 is not among the expected grid values, so a call that leaves it untouched fails the
    // comparison.
    Integer grid = 99;
    ASSERT_TRUE(ViewPreset(c.N, p, grid));
    EXPECT_EQ(grid, c.Grid);
    EXPECT_EQ(p.Style, c.Style);
    EXPECT_EQ(p.TopText, c.Top);
    EXPECT_EQ(p.BottomText, c.Bottom);
    EXPECT_EQ(p.InfoText, c.Info);
    EXPECT_DOUBLE_EQ(p.Zoom, c.Zoom);
    EXPECT_TRUE(p.SetBoldFont && p.SetBorders && p.SetGaps && !p.SetGridWidth);
    // A preset zoom of 0 has to be replaced by the default of its style first, since the reverse
    // lookup works on a real zoom.
    double zoom = p.Zoom != 0 ? p.Zoom : PresetDefaultZoom(p.Style);
    EXPECT_EQ(ViewPresetOf(p.Style, zoom), c.Back) << c.N;
  }
  Integer grid = 0;
  // Valid view numbers end at 11; a number outside the range is reported through the result.
  EXPECT_FALSE(ViewPreset(12, p, grid));
  EXPECT_FALSE(ViewPreset(-1, p, grid));
  // A flat zoom below 100 falls to the lowest flat view instead of finding none.
  EXPECT_EQ(ViewPresetOf(zvmsFlat, 40), 3);
}

}  // namespace zvt_zvmviewlayout_test
