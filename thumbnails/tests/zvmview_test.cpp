// The thumbnail view's properties and defaults, the user-action mark, the layout setters,
// zoom, styles and presets, and the update locks.
#include <gtest/gtest.h>
#include <memory>
#include "Forms.h"
#include "Graphics.h"
#include "zvstartup.h"
#include "zvmview.h"
#include "zvxBitmaps.h"

namespace zvt_zvmview_test {

namespace {

// A view on a form, with its window.
struct HostedMView {
  // Owns the view through the form, so tests neither delete View nor use it after the HostedMView
  // is gone.
  std::unique_ptr<TForm> Form;
  TRadudizMView* View = nullptr;
  // W and H are the view's outer size. The form is 50 pixels larger each way so that the view fits
  // inside it, and the border is off so that only scroll bars reduce the client area: 80 wide
  // gives 80 - 17 in the scroll bar test.
  HostedMView(Integer W, Integer H) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(W + 50, H + 50);
    View = new TRadudizMView(Form.get());
    View->SetBorderStyle(bsNone);
    View->SetParent(Form.get());
    View->SetBounds(0, 0, W, H);
    View->HandleNeeded();
  }
};

// Puts one entry in the icon cache as a marker: tests then read Count() to see whether a setter
// emptied the cache (0) or left it alone (1).
void AddIcon(TRadudizMView& V) {
  TZVBitmap b;
  b.AllocateFilled(16, 16, clRed, 255);
  V.IconCache()->Add(b, zvmiCannotShow, false, "x.pdf");
}

}  // namespace

TEST(MView, EveryPropertyStartsAtItsDefault) {
  TRadudizMView v(nullptr);
  EXPECT_EQ(v.Width(), 180);
  EXPECT_EQ(v.Height(), 90);
  EXPECT_FALSE(v.ParentFont());
  // Got and Want are long long so that flags, enums, colours and option bits fit one table. All
  // Got values are read while the array is built, before anything changes the view. Floating-point
  // properties need a cast, and PlaybackSpeed is multiplied by 10 first so that a fraction such as
  // 1.5 would show as 15.
  struct Row {
    const char* Name;
    long long Got, Want;
  } rows[] = {
      {"ThumbWidth", v.ThumbWidth(), 100},
      {"ThumbHeight", v.ThumbHeight(), 100},
      {"HorizBorder", v.HorizBorder(), 4},
      {"VertBorder", v.VertBorder(), 4},
      {"UpperGap", v.UpperGap(), 0},
      {"BottomGap", v.BottomGap(), 0},
      {"LeftGap", v.LeftGap(), 0},
      {"SideGap", v.SideGap(), 0},
      {"RightGap", v.RightGap(), -1},
      {"TextMargin", v.TextMargin(), 0},
      {"GridWidth", v.GridWidth(), -1},
      {"DisplayMode", v.DisplayMode(), mdGrid},
      {"Style", v.Style(), zvmsFlat},
      {"AutoAdjustStyle", v.AutoAdjustStyle(), false},
      {"DefaultTopText", v.DefaultTopText(), zvdtNone},
      {"DefaultInfoText", v.DefaultInfoText(), zvdtNone},
      {"DefaultBottomText", v.DefaultBottomText(), zvdtNone},
      {"ScrollBars", v.ScrollBars(), ssBoth},
      {"BackgroundStyle", v.BackgroundStyle(), zvbsSolid},
      {"ThumbnailsBackgroundStyle", v.ThumbnailsBackgroundStyle(), zvbsSolid},
      {"GradientEndColor", v.GradientEndColor(), TColor(0xFF000010)},
      {"ThumbnailsBackground", v.ThumbnailsBackground(), 0x1FFFFFFF},
      {"ThumbnailsBackgroundSelected", v.ThumbnailsBackgroundSelected(), TColor(0xFF00000F)},
      {"ThumbnailsBackgroundHover", v.ThumbnailsBackgroundHover(), 0x1FFFFFFF},
      {"ThumbnailsBorderWidth", v.ThumbnailsBorderWidth(), 0},
      {"ThumbnailsBorderColor", v.ThumbnailsBorderColor(), TColor(0xFF00000F)},
      {"ThumbnailsInternalBorder", v.ThumbnailsInternalBorder(), false},
      {"ThumbnailsInternalBorderColor", v.ThumbnailsInternalBorderColor(), 0},
      {"VisibleSelection", v.VisibleSelection(), true},
      {"SelectionWidth", v.SelectionWidth(), 1},
      {"SelectionColor", v.SelectionColor(), 13542013},
      {"SelectedFontColor", v.SelectedFontColor(), 0x1FFFFFFF},
      {"Wallpaper empty", v.Wallpaper()->Graphic() == nullptr, true},
      {"WallpaperStyle", v.WallpaperStyle(), zvwoNormal},
      {"EnableAlphaChannel", v.EnableAlphaChannel(), true},
      {"ThumbnailResampleFilter", v.ThumbnailResampleFilter(), rfFastLinear},
      {"ThumbnailDisplayFilter", v.ThumbnailDisplayFilter(), rfNone},
      {"ThumbnailOptionsEx", v.ThumbnailOptionsEx().Bits(), 0x66},
      {"Checkboxes", v.Checkboxes(), zvcbNone},
      {"TransitionEffect", v.TransitionEffect(), zvttNone},
      {"TransitionDuration", v.TransitionDuration(), 1000},
      {"StoreType", v.StoreType(), zvtNormal},
      {"ThreadPoolSize", v.ThreadPoolSize(), 5},
      {"ImageCacheSize", v.ImageCacheSize(), 10},
      {"IOOptionsEx", v.IOOptionsEx().Bits(), 0},
      {"MouseInteract", v.MouseInteract().Bits(), mmiSelect.Bits()},
      {"KeyInteract", v.KeyInteract().Bits(), mkiMoveSelected.Bits()},
      {"EnableMultiSelect", v.EnableMultiSelect(), false},
      {"MultiSelectionOptions", v.MultiSelectionOptions().Bits(), 0},
      {"MouseWheelParams", v.MouseWheelParams()->Action(), zvmwVScroll},
      {"MouseWheelParamsAlt", v.MouseWheelParamsAlt()->Action(), zvmwZoom},
      {"ShowThumbnailHint", v.ShowThumbnailHint(), false},
      {"ReadOnly", v.ReadOnly(), false},
      {"ThumbnailZoom", static_cast<long long>(v.ThumbnailZoom()), 100},
      {"LookAheadCount", v.LookAheadCount, 0},
      {"ReleaseDistance", v.ReleaseDistance, 15},
      {"PreferShellThumbnails", v.PreferShellThumbnails, false},
      {"AllowWicFastLoading", v.AllowWicFastLoading, false},
      {"OptimizeLoadSize", v.OptimizeLoadSize, true},
      {"LoadAutoOrientation", v.LoadAutoOrientation, false},
      {"ThumbnailClipping", v.ThumbnailClipping, 0},
      {"IconSizeMode", v.IconSizeMode, 2},
      {"CacheThumbnails", v.CacheThumbnails, true},
      {"ShowAnnotations", v.ShowAnnotations, false},
      {"ThumbnailNameMode", v.ThumbnailNameMode, 0},
      {"ShowTexts", v.ShowTexts(), true},
      {"FillThumbnailBackgrounds", v.FillThumbnailBackgrounds, true},
      {"RoundedFrames", v.RoundedFrames, true},
      {"CornerRoundness", v.CornerRoundness, 0},
      {"ThumbnailFrame", v.ThumbnailFrame == nullptr, true},
      {"ThumbnailFrameSelected", v.ThumbnailFrameSelected == nullptr, true},
      {"TextBackgroundStyle", v.TextBackgroundStyle, bsClear},
      {"TextBackgroundColor", v.TextBackgroundColor, TColor(0xFF00000F)},
      {"TextEllipsisMode", v.TextEllipsisMode, zvmtsLeft},
      {"SelectionWidthNoFocus", v.SelectionWidthNoFocus, -1},
      {"ChessboardSize", v.ChessboardSize(), 16},
      {"TextColumnWidth", v.TextColumnWidth(), -1},
      {"ColumnWidths top", v.ColumnWidth(zvmtpTop), -1},
      {"ColumnWidths bottom", v.ColumnWidth(zvmtpBottom), -1},
      {"ColumnWidths info", v.ColumnWidth(zvmtpInfo), -1},
      {"CheckboxPosition", v.CheckboxPosition, 6},
      {"CheckboxOffset x", v.CheckboxOffset.X, 4},
      {"CheckboxOffset y", v.CheckboxOffset.Y, 4},
      {"thumbnail buttons", v.ThumbnailButtonCount, 0},
      {"button offset x", v.ThumbnailButtonOffset.X, 4},
      {"button offset y", v.ThumbnailButtonOffset.Y, 4},
      {"button spacing", v.ThumbnailButtonSpacing, 4},
      {"button position", v.ThumbnailButtonPosition, 6},
      {"KeepSelectionVisible", v.KeepSelectionVisible, true},
      {"PlayLoop", v.PlayLoop, true},
      {"PlaybackSpeed x 10", static_cast<long long>(v.PlaybackSpeed * 10), 10},
      {"ShowDisabledScrollBars", v.ShowDisabledScrollBars(), false},
      {"soft shadow", v.SoftShadow()->Enabled, false},
      {"icon cache capacity", v.IconCache()->Capacity(), 50},
      {"icon cache enabled", v.IconCache()->Enabled(), true},
      {"SelectedIndex", v.SelectedIndex(), -1},
  };
  // EXPECT rather than ASSERT, with the row's name in the message, so one run lists each default
  // that differs.
  for (const Row& r : rows) EXPECT_EQ(r.Got, r.Want) << r.Name;
  EXPECT_EQ(v.RadudizVersion(), "8.7.6");
  // The setter accepts a value but must not change what the getter returns.
  v.SetRadudizVersion("1.0");
  EXPECT_EQ(v.RadudizVersion(), "8.7.6");
}

TEST(MView, OptionsStoreTypeAndHintSetters) {
  TRadudizMView v(nullptr);
  // Both caches are switched off first, so the checks after SetStoreType prove that choosing
  // zvtFastThumb turns them on again.
  v.IconCache()->SetEnabled(false);
  v.CacheThumbnails = false;
  v.SetStoreType(zvtFastThumb);
  EXPECT_TRUE(v.CacheThumbnails);
  EXPECT_TRUE(v.IconCache()->Enabled());
  // The old yes/no property maps to one flag of ThumbnailOptionsEx: true adds the flag, and false
  // brings the set back to its default, 0x66.
  v.ReadDrawImageBackground(true);
  EXPECT_TRUE(v.ThumbnailOptionsEx().Contains(zvtxFillWithImgBackground));
  v.ReadDrawImageBackground(false);
  EXPECT_EQ(v.ThumbnailOptionsEx().Bits(), 0x66);
  v.SetShowThumbnailHint(true);
  EXPECT_TRUE(v.ShowHint());
  // A text is set first to show that switching the thumbnail hint off also clears the hint text.
  v.SetHint("x");
  v.SetShowThumbnailHint(false);
  EXPECT_EQ(v.Hint(), "");
  v.SetTextMargin(-3);
  EXPECT_EQ(v.TextMargin(), 0);
}

TEST(MView, ViewChangeFiresOnlyUnderTheUserActionMark) {
  HostedMView h(300, 200);
  TRadudizMView& v = *h.View;
  std::vector<Integer> changes;
  v.OnViewChange = [&](TObject* Sender, Integer Change) {
    EXPECT_EQ(Sender, &v);
    changes.push_back(Change);
  };
  // Outside BeginUserAction and EndUserAction, a change made by code raises no event.
  v.SetViewPreset(4);
  EXPECT_TRUE(changes.empty());
  v.BeginUserAction();
  // Preset 4 is already in effect, yet the event fires, and exactly once, although a preset sets
  // several properties. Inner setters must not add events of their own.
  v.SetViewPreset(4);
  v.EndUserAction();
  EXPECT_EQ(changes, std::vector<Integer>{zvvcPreset});
  v.SetViewPreset(12);  // outside 0 .. 11: ignored
  EXPECT_EQ(changes.size(), 1u);
}

TEST(MView, TextHeightsAreMeasuredOnTheirFonts) {
  HostedMView h(300, 200);
  TRadudizMView& v = *h.View;
  // The three positions get the same face and height, so a single probe measurement serves as the
  // expected text height for all of them.
  for (Integer p = 0; p < 3; ++p) {
    v.TextFont(static_cast<TZVMTextPos>(p))->SetName("DejaVu Sans");
    v.TextFont(static_cast<TZVMTextPos>(p))->SetHeight(-13);
  }
  // No default text: the heights stay 0 after a font change.
  EXPECT_EQ(v.TextHeight(zvmtpTop), 0);
  // The expected height is measured with the view's own font on a separate canvas, because the
  // pixel height of a face depends on the installed font and cannot be written here as a constant.
  TBitmap probe;
  probe.Canvas()->Font()->Assign(*v.TopTextFont());
  Integer xy = probe.Canvas()->TextHeight(std::string("Xy"));
  ASSERT_GT(xy, 0);
  // Top and bottom texts add the margin and 2 pixels to the measured height, the info text adds
  // nothing. With xy = 15 the three heights are 20, 20 and 15.
  v.SetTextMargin(3);
  v.SetDefaultTopText(zvdtFilename);
  v.SetDefaultBottomText(zvdtFilename);
  v.SetDefaultInfoText(zvdtFileSize);
  EXPECT_EQ(v.TextHeight(zvmtpTop), xy + 3 + 2);
  EXPECT_EQ(v.TextHeight(zvmtpBottom), xy + 3 + 2);
  EXPECT_EQ(v.TextHeight(zvmtpInfo), xy);
  // In this style the bottom text adds 4 pixels instead of 2, so xy = 15 gives 15 + 3 + 4 = 22.
  // The test asks for the new measurement explicitly after changing the style.
  v.SetStyle(zvmsACD);
  v.MeasureTextHeight(zvmtpBottom);
  EXPECT_EQ(v.TextHeight(zvmtpBottom), xy + 3 + 4);
  // A bigger font measures again.
  v.TopTextFont()->SetHeight(-26);
  // xy + 5 is the top height checked earlier. No measuring call is made here, so the font change
  // itself has to trigger the measurement.
  EXPECT_GT(v.TextHeight(zvmtpTop), xy + 5);
}

// Without a window the text height stays 0 even with a default text set; the first layout after
// the window exists must catch up. The limit is 2 because that much is added even to an empty
// measurement, the margin being 0.
TEST(MView, ViewWithoutWindowMeasuresAtFirstLayout) {
  auto form = std::make_unique<TForm>(nullptr);
  auto* v = new TRadudizMView(form.get());
  v->SetDefaultTopText(zvdtFilename);
  EXPECT_EQ(v->TextHeight(zvmtpTop), 0);
  v->SetParent(form.get());
  v->HandleNeeded();
  v->Relayout(true, false);
  EXPECT_GT(v->TextHeight(zvmtpTop), 2);
}

TEST(MView, RelayoutPlacesScrollBarsOnThePlatform) {
  HostedMView h(80, 60);
  TRadudizMView& v = *h.View;
  v.Relayout(true, false);
  // No images: the content is one cell pitch, 104 x 104, larger than the client.
  EXPECT_EQ(v.ContentSize().cx, 104);
  EXPECT_EQ(v.ContentSize().cy, 104);
  // 104 exceeds both the width of 80 and the height of 60, so both bars are needed. The vertical
  // one takes 17 pixels, which leaves a client width of 63 and a largest ViewX of 104 - 63 = 41.
  EXPECT_TRUE(v.ScrollBarState(SB_HORZ).Shown);
  EXPECT_TRUE(v.ScrollBarState(SB_VERT).Shown);
  EXPECT_TRUE(IsScrollBarVisible(v.Handle(), SB_VERT));
  EXPECT_EQ(v.ClientWidth(), 80 - 17);
  EXPECT_EQ(v.MaxViewX(), 104 - v.ClientWidth());
  // Scroll positions are clamped, not rejected: 1000 becomes MaxViewX and -5 becomes 0.
  v.SetViewX(1000);
  EXPECT_EQ(v.ViewX(), v.MaxViewX());
  v.SetViewY(-5);
  EXPECT_EQ(v.ViewY(), 0);
  v.SetScrollBars(ssNone);
  EXPECT_FALSE(IsScrollBarVisible(v.Handle(), SB_VERT));
  EXPECT_FALSE(IsScrollBarVisible(v.Handle(), SB_HORZ));
}

TEST(MView, FullRelayoutsZoomAndPresetsDropThumbnailsAndIcons) {
  HostedMView h(300, 200);
  TRadudizMView& v = *h.View;
  struct Case {
    const char* Name;
    // Each action works on the shared view and most start from its current value, so the setter
    // sees a real change whatever the earlier cases left behind.
    std::function<void(TRadudizMView&)> Act;
  } cases[] = {
      {"thumb width", [](TRadudizMView& x) { x.SetThumbWidth(x.ThumbWidth() + 10); }},
      {"gap setter", [](TRadudizMView& x) { x.SetSideGap(x.SideGap() + 1); }},
      {"zoom", [](TRadudizMView& x) { x.SetThumbnailZoom(x.ThumbnailZoom() + 10); }},
      {"preset", [](TRadudizMView& x) { x.SetViewPreset(3); }},
      {"only icons", [](TRadudizMView& x) { x.SetThumbnailOptionsEx(x.ThumbnailOptionsEx() | zvtxOnlyShowIcons); }},
  };
  for (const Case& c : cases) {
    AddIcon(v);
    // Checks that the marker is alone in the cache, which also needs the previous case to have
    // emptied it; without this the zero below would prove nothing.
    ASSERT_EQ(v.IconCache()->Count(), 1);
    c.Act(v);
    EXPECT_EQ(v.IconCache()->Count(), 0) << c.Name;
  }
  // Colours of the selection only repaint.
  AddIcon(v);
  v.SetSelectionColor(clRed);
  EXPECT_EQ(v.IconCache()->Count(), 1);
}

TEST(MView, ThumbnailZoomKeepsTheScrollProportion) {
  HostedMView h(60, 60);
  TRadudizMView& v = *h.View;
  v.Relayout(true, false);
  // The two offsets differ so that swapped axes would show. Going from 100 to 200 percent doubles
  // them: 20 to 40 and 21 to 42.
  v.SetViewXY(20, 21);
  ASSERT_EQ(v.ViewX(), 20);
  ASSERT_EQ(v.ViewY(), 21);
  v.SetThumbnailZoom(200);
  EXPECT_EQ(v.ViewX(), 40);
  EXPECT_EQ(v.ViewY(), 42);
  v.SetThumbnailZoom(0);  // ignored
  EXPECT_DOUBLE_EQ(v.ThumbnailZoom(), 200);
  // A negative zoom is turned into a percentage of ThumbHeight: 24 of 75 pixels is 32 percent, and
  // the thumbnail box is then 24 pixels high again.
  v.SetThumbHeight(75);
  v.SetThumbnailZoom(-24);  // a pixel height
  EXPECT_DOUBLE_EQ(v.ThumbnailZoom(), 32);
  EXPECT_EQ(v.GetCellSize(zvmcThumbnailBox).cy, 24);
}

TEST(MView, SetStyleWithAndWithoutAutoAdjust) {
  HostedMView h(400, 300);
  TRadudizMView& v = *h.View;
  // With AutoAdjustStyle off, only the style changes; zoom and default texts keep their values.
  v.SetStyle(zvmsFlatAndWide);
  EXPECT_EQ(v.Style(), zvmsFlatAndWide);
  EXPECT_DOUBLE_EQ(v.ThumbnailZoom(), 100);
  EXPECT_EQ(v.DefaultTopText(), zvdtNone);

  v.SetAutoAdjustStyle(true);
  v.SetStyle(zvmsColumns);
  EXPECT_EQ(v.Style(), zvmsColumns);
  EXPECT_DOUBLE_EQ(v.ThumbnailZoom(), 24.0);  // -24 of a 100-pixel height
  EXPECT_EQ(v.DefaultTopText(), zvdtFilename);
  EXPECT_EQ(v.DefaultBottomText(), zvdtFileCreateDate);
  EXPECT_EQ(v.DefaultInfoText(), zvdtImageDimAndSize);
  EXPECT_EQ(v.GridWidth(), -1);
  EXPECT_TRUE(v.ThumbnailOptionsEx().Contains(zvtxOnlyShowIcons));
  // Not framed: gaps 2, borders 0, text margin at least 6, no border width.
  EXPECT_EQ(v.UpperGap(), 2);
  EXPECT_EQ(v.RightGap(), -1);
  EXPECT_EQ(v.HorizBorder(), 0);
  // The margin was 0, so the lower bound of 6 raises it. The wide style below then meets 6 and its
  // upper bound lowers it to 4, so the order of the two SetStyle calls matters to the numbers.
  EXPECT_EQ(v.TextMargin(), 6);
  EXPECT_EQ(v.ThumbnailsBorderWidth(), 0);
  EXPECT_FALSE(v.TopTextFont()->Style().Contains(fsBold));
  EXPECT_EQ(v.GetViewPreset(), 0);

  v.SetStyle(zvmsFlatAndWide);
  EXPECT_DOUBLE_EQ(v.ThumbnailZoom(), 50);
  EXPECT_EQ(v.GridWidth(), 1);
  EXPECT_FALSE(v.ThumbnailOptionsEx().Contains(zvtxOnlyShowIcons));
  // Framed, wide: gaps 4, borders 8, text margin at most 4, border width 1.
  EXPECT_EQ(v.UpperGap(), 4);
  EXPECT_EQ(v.VertBorder(), 8);
  EXPECT_EQ(v.TextMargin(), 4);
  EXPECT_EQ(v.ThumbnailsBorderWidth(), 1);
  // TextColumnWidth starts at -1 and the test does not set it, so a positive width in effect shows
  // that the view worked one out.
  EXPECT_GT(v.TextColumnWidthInEffect(), 0);
}

TEST(MView, ViewPresetsSetBoldFontAndGridWidth) {
  HostedMView h(400, 300);
  TRadudizMView& v = *h.View;
  // Must be on before the preset is applied, since the gaps are chosen at that moment: a framed
  // style gets 0 with a soft shadow, against 4 without one.
  v.SoftShadow()->Enabled = true;
  v.SetViewPreset(2);
  EXPECT_EQ(v.Style(), zvmsFlatAndWide);
  EXPECT_TRUE(v.TopTextFont()->Style().Contains(fsBold));
  EXPECT_EQ(v.UpperGap(), 0);  // framed with a soft shadow
  EXPECT_EQ(v.GridWidth(), -1);
  EXPECT_EQ(v.GetViewPreset(), 2);
  // Applied after preset 2 on purpose: the bold font and the grid width of -1 which that preset
  // set must both be replaced.
  v.SetViewPreset(1);
  EXPECT_EQ(v.Style(), zvmsFilenames);
  EXPECT_EQ(v.GridWidth(), 1);
  EXPECT_FALSE(v.TopTextFont()->Style().Contains(fsBold));
  // Presets 3 to 11 step the zoom by 50 percent: 3 gives 100, 4 gives 150 and 11 gives 500.
  for (Integer n = 3; n <= 11; ++n) {
    v.SetViewPreset(n);
    EXPECT_EQ(v.GetViewPreset(), n);
    EXPECT_DOUBLE_EQ(v.ThumbnailZoom(), 50.0 * n - 50);
  }
}

TEST(MView, UpdateLocksHoldLayoutsAndTheQuietEndSkipsIt) {
  HostedMView h(300, 200);
  TRadudizMView& v = *h.View;
  v.Relayout(true, false);
  // One pass for the paint lock and one for the images lock, which must behave alike.
  for (bool images : {false, true}) {
    // Read again in each pass, because the first pass adds a layout of its own to the count.
    Integer before = v.RelayoutCount();
    if (images) v.BeginImagesUpdate();
    else v.BeginPaintLock();
    // Two setters that would each lay out the view are held back, and the normal end of the lock
    // makes up for them with a single layout.
    v.SetThumbWidth(v.ThumbWidth() + 1);
    v.SetHorizBorder(v.HorizBorder() + 1);
    EXPECT_EQ(v.RelayoutCount(), before);
    if (images) v.EndImagesUpdate();
    else v.EndPaintLock();
    EXPECT_EQ(v.RelayoutCount(), before + 1);
    if (images) v.BeginImagesUpdate();
    else v.BeginPaintLock();
    // This change also asks for a layout, but the quiet end drops it, so the count stays at before
    // + 1. The lock itself must still be released, which the sum of both lock counters shows.
    v.SetThumbWidth(v.ThumbWidth() + 1);
    if (images) v.EndImagesUpdateQuietly();
    else v.EndPaintLockQuietly();
    EXPECT_EQ(v.RelayoutCount(), before + 1);
    EXPECT_EQ(v.PaintLockCount() + v.ImagesUpdateCount(), 0);
  }
}

TEST(MView, ConfigureChessboard) {
  HostedMView h(300, 200);
  TRadudizMView& v = *h.View;
  // clNone for both colours means no second colour, and the gradient end colour keeps its default.
  v.ConfigureChessboard(8, bsCross, clNone, clNone);
  EXPECT_EQ(v.ChessboardSize(), 8);
  EXPECT_EQ(v.ChessboardBrushStyle(), bsCross);
  EXPECT_FALSE(v.ChessboardSecondColor());
  EXPECT_EQ(v.GradientEndColor(), TColor(0xFF000010));
  // With real colours, the first is stored as GradientEndColor and the second as Background, so
  // this call overwrites two properties that also serve other background styles.
  v.ConfigureChessboard(12, bsSolid, clSilver, clWhite);
  EXPECT_TRUE(v.ChessboardSecondColor());
  EXPECT_EQ(v.GradientEndColor(), clSilver);
  EXPECT_EQ(v.Background(), clWhite);
}

namespace {
// The library is started once for every test of this executable, as a program does.
class TMViewEnvironment : public ::testing::Environment {
 public:
  // The view hooks are installed before the library starts, and both steps run before the first
  // test creates a view.
  void SetUp() override {
    InstallViewHooks();
    LibraryStaticInit();
  }
  // Runs after the last test, when the views and forms that tests hold locally are already gone.
  void TearDown() override { LibraryStaticFinalize(); }
};
// The variable exists only so that its initializer registers the environment before the tests run.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const gMViewEnv = ::testing::AddGlobalTestEnvironment(new TMViewEnvironment);
}  // namespace

}  // namespace zvt_zvmview_test
