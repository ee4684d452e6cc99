// Colour arithmetic, text helpers and the border drawing of the skinned controls.
#include <gtest/gtest.h>

#include "KvCommon.h"
#include "kvtest.h"

using kvtest::Filled;
using kvtest::Picture;

// Checks the colour, text and frame helpers against exact results. The colour tests compare
// computed values, including system colours that must be resolved to RGB first. The frame tests
// draw on a tiny bitmap and turn it into rows of letters through a colour table, so that a failure
// shows which pixel differs. They also check the returned rectangle, which is the area left inside
// the edges. The gradient test switches the global TrueColorDisplay, which must be put back
// because other code shares it.
TEST(KvColors, HslScaleRoundsTiesToEvenAndDividesHueBy239) {
  struct { TColor c; Byte h, s, l; } cases[] = {
      {clRed, 0, 240, 120}, {clWhite, 0, 0, 240}, {clBlack, 0, 0, 0}, {clBlue, 160, 240, 120},
      {TColorFromRGB(128, 128, 128), 0, 0, 120}};  // 120.47 rounds down
  for (auto c : cases) {
    Byte h, s, l;
    RgbToHsl240(c.c, h, s, l);
    EXPECT_EQ(h, c.h) << std::hex << c.c;
    EXPECT_EQ(s, c.s) << std::hex << c.c;
    EXPECT_EQ(l, c.l) << std::hex << c.c;
  }
  // A system colour is resolved first.
  Byte h1, s1, l1, h2, s2, l2;
  RgbToHsl240(clBtnFace, h1, s1, l1);
  RgbToHsl240(ColorToRGB(clBtnFace), h2, s2, l2);
  EXPECT_EQ(l1, l2);
  // 239, not 240: hue 160 lands slightly past blue.
  EXPECT_EQ(Hsl240ToRgb(160, 240, 120), TColorFromRGB(4, 0, 255));
  EXPECT_EQ(Hsl240ToRgb(0, 240, 120), clRed);
  EXPECT_EQ(Hsl240ToRgb(239, 240, 120), clRed);  // sextant 6 is drawn as 0
  EXPECT_EQ(Hsl240ToRgb(0, 0, 0), clBlack);
}

TEST(KvColors, LightenDarkenShadeAndMix) {
  EXPECT_EQ(LightenColor(clWhite, 30), clWhite);  // L 255 is clipped per channel
  // Lightness stops at 0; if it wrapped round, darkening black would give a light colour.
  EXPECT_EQ(DarkenColor(clBlack, 10), clBlack);
  EXPECT_EQ(LightenColor(clRed, 255), clWhite);
  // Red has lightness 120 on the scale of 240. Taking 60 away leaves a quarter of the scale, so
  // the red channel becomes 0.5 * 255 = 127.5, rounded to 128.
  EXPECT_EQ(DarkenColor(clRed, 60), TColorFromRGB(128, 0, 0));
  EXPECT_EQ(ShadeColor(clBtnFace, 0), clBtnFace);  // unresolved
  // The sign picks the direction: -60 darkens by 60 and 30 lightens by 30.
  EXPECT_EQ(ShadeColor(clRed, -60), DarkenColor(clRed, 60));
  EXPECT_EQ(ShadeColor(clRed, 30), LightenColor(clRed, 30));
  // The last argument is the weight of the first colour: 255 gives only the first, 0 only the
  // second.
  EXPECT_EQ(MixColors(clRed, clBlue, 255), clRed);
  EXPECT_EQ(MixColors(clRed, clBlue, 0), clBlue);
  // Single precision: 255 * 128/255 = 128.000008 in floats, then rounded.
  EXPECT_EQ(MixColors(clWhite, clBlack, 128), TColorFromRGB(128, 128, 128));
  // 1 * 128 / 255 is 0.502, just over a half, so the channel rounds up to 1 and does not vanish.
  EXPECT_EQ(MixColors(TColorFromRGB(1, 1, 1), clBlack, 128), TColorFromRGB(1, 1, 1));
  EXPECT_TRUE(ColorsLookAlike(clWhite, TColorFromRGB(250, 250, 250)));
  EXPECT_FALSE(ColorsLookAlike(clWhite, clGray));
  // Half a turn on the hue circle of 240 steps leads from 0 to 120.
  EXPECT_EQ(HueOfColor(OppositeHueColor(clRed, 120)), 120);
}

TEST(KvColors, GradientColourSetsWithoutVisualStyles) {
  TColor s, e, l, f;
  GetPanelGradientColors(gcsMSOffice, s, e);
  EXPECT_EQ(s, clWindow);
  EXPECT_EQ(e, DarkenColor(clBtnFace, 10));
  // The first output goes into e and the second into s, the reverse of the call above, so here e
  // is the darkened face.
  GetBarGradientColors(gcsSystem, e, s, l);
  EXPECT_EQ(e, DarkenColor(clBtnFace, 20));
  EXPECT_EQ(s, clWindow);
  EXPECT_EQ(l, DarkenColor(clBtnFace, 40));
  GetSelectionGradientColors(gcsSystem, f, s, e);
  EXPECT_EQ(f, clHighlight);
  // A weight of 77 out of 255 keeps about 30 percent of the highlight colour.
  EXPECT_EQ(e, MixColors(clHighlight, clWindow, 77));
  EXPECT_EQ(s, LightenColor(e, 20));
  // Without true colour both ends of the gradient come out equal, which makes it a flat fill. The
  // flag is restored before the check.
  TrueColorDisplay = false;
  GetSelectionGradientColors(gcsSystem, f, s, e);
  TrueColorDisplay = true;
  EXPECT_EQ(s, e);
  EXPECT_EQ(ThemeColorSchemeOfName("Homestead"), 1);
  EXPECT_EQ(ThemeColorSchemeOfName("METALLIC"), 2);
  EXPECT_EQ(ThemeColorSchemeOfName(""), 0);
}

TEST(KvText, StripAcceleratorsCenteredBoundsAndSides) {
  EXPECT_EQ(StripAccelerators("&File"), "File");
  EXPECT_EQ(StripAccelerators("A&&B"), "A&B");
  // An ampersand at the very end has no character to mark, so it stays.
  EXPECT_EQ(StripAccelerators("Save &"), "Save &");
  EXPECT_EQ(CenteredBounds(TRect{0, 0, 10, 10}, 3, 4), (TRect{3, 3, 6, 7}));
  // The sum of both edges less the width is halved: (-5 + 0 - 2) / 2 = -3.5, which becomes -3.
  // Halving the free space and adding it to the left edge would give -4 instead.
  EXPECT_EQ(CenteredBounds(TRect{-5, 0, 0, 1}, 2, 1), (TRect{-3, 0, -1, 1}));  // div truncates
  EXPECT_EQ(SidesToText(TSides{sdLeft, sdBottom}), "[sdLeft,sdBottom]");
  // Reading accepts a space after the comma, although writing does not put one there.
  EXPECT_EQ(TextToSides("[sdTop, sdRight]"), (TSides{sdTop, sdRight}));
  EXPECT_EQ(TextToSides("[]"), TSides{});
  EXPECT_THROW(TextToSides("[sdMiddle]"), EConvertError);
  EXPECT_FALSE(MonitorAtPoint(TPoint{-100000, -100000}).has_value());
  EXPECT_GT(FontLineHeight(TFont()), 2);
}

TEST(KvFrames, EdgeSidesRingsAndNoColour) {
  auto b = Filled(5, 4);
  // clNone draws nothing, yet the rectangle still shrinks by one pixel on each named side.
  TRect r = DrawEdgeSides(b->Canvas(), TRect{0, 0, 5, 4}, clNone, clNone, TSides{sdLeft, sdBottom});
  EXPECT_EQ(r, (TRect{1, 0, 5, 3}));
  EXPECT_EQ(Picture(*b, {{clWhite, '.'}}), ".....\n.....\n.....\n.....\n");
  // The second colour takes both corners the two halves share, top right and bottom left, as the
  // picture shows.
  r = DrawEdgeRings(b->Canvas(), TRect{0, 0, 5, 4}, clRed, clBlue, 1, AllSides);
  EXPECT_EQ(r, (TRect{1, 1, 4, 3}));
  EXPECT_EQ(Picture(*b, {{clWhite, '.'}, {clRed, 'r'}, {clBlue, 'b'}}), "rrrrb\nr...b\nr...b\nbbbbb\n");
}

TEST(KvFrames, GrooveOnTheTopSideOnly) {
  auto b = Filled(6, 4, clBlack);
  TColor ul = ColorToRGB(clBtnShadow), lr = ColorToRGB(clBtnHighlight);
  // With equal colours the letter table below could not tell the two lines apart.
  ASSERT_NE(ul, lr);
  TRect r = DrawStyledEdgeSides(b->Canvas(), TRect{0, 0, 6, 4}, fsGroove, TSides{sdTop});
  EXPECT_EQ(r, (TRect{0, 2, 6, 4}));
  // (R-1, T) keeps the upper-left colour, (L, T+1) the lower-right one; two lines.
  EXPECT_EQ(Picture(*b, {{clBlack, '.'}, {ul, 's'}, {lr, 'h'}}), "ssssss\nhhhhhh\n......\n......\n");
}

TEST(KvFrames, PanelEdgesRoundedEdgeAndControlFrame) {
  auto b = Filled(8, 3);
  // Both frames are fsNone, so only the border of 5 is left: it fills the left side in red and
  // moves the left edge to 5.
  TRect r = DrawPanelEdges(b->Canvas(), TRect{0, 0, 8, 3}, fsNone, fsNone, 5, TSides{sdLeft}, 1, clRed, clWhite,
                           clBlack, clBtnShadow, 30, clBtnFace, clBtnFace, false);
  EXPECT_EQ(r, (TRect{5, 0, 8, 3}));
  EXPECT_EQ(Picture(*b, {{clWhite, '.'}, {clRed, 'r'}}), "rrrrr...\nrrrrr...\nrrrrr...\n");

  auto c = Filled(6, 6);
  EXPECT_EQ(DrawRoundedFlatEdge(c->Canvas(), TRect{0, 0, 6, 6}, clRed, TSides{}), (TRect{0, 0, 6, 6}));
  // The cut corners reach two pixels inwards, so the inner rectangle loses 2 on each side although
  // each line is only one pixel thick.
  EXPECT_EQ(DrawRoundedFlatEdge(c->Canvas(), TRect{0, 0, 6, 6}, clRed, AllSides), (TRect{2, 2, 4, 4}));
  EXPECT_EQ(Picture(*c, {{clWhite, '.'}, {clRed, 'r'}}), "..rr..\n.r..r.\nr....r\nr....r\n.r..r.\n..rr..\n");

  // A window-coloured face takes the 3-D table; any other face the derived shades.
  auto d = Filled(6, 6);
  DrawControlFrame(d->Canvas(), 6, 6, fsLowered, clWindow, clRed, AllSides, false);
  EXPECT_EQ(kvtest::Px(*d, 0, 0), ColorToRGB(clBtnShadow));
  EXPECT_EQ(kvtest::Px(*d, 1, 1), ColorToRGB(cl3DDkShadow));
  // Drawn over the first frame without clearing, so the new frame has to cover every pixel checked
  // below.
  DrawControlFrame(d->Canvas(), 6, 6, fsLowered, clYellow, clRed, AllSides, false);
  EXPECT_EQ(kvtest::Px(*d, 0, 0), DarkenColor(clYellow, 50));
  EXPECT_EQ(kvtest::Px(*d, 1, 1), DarkenColor(clYellow, 100));
  EXPECT_EQ(kvtest::Px(*d, 5, 5), LightenColor(clYellow, 100));
}

TEST(KvFrames, OutlinesFocusFrameAndBorderSizes) {
  auto b = Filled(7, 7);
  // The rectangle shrinks by one all round even though only the corners are drawn, each with arms
  // 2 pixels long.
  EXPECT_EQ(DrawOutlineCorners(b->Canvas(), TRect{0, 0, 7, 7}, clRed, 2), (TRect{1, 1, 6, 6}));
  EXPECT_EQ(Picture(*b, {{clWhite, '.'}, {clRed, 'r'}}), "rr...rr\nr.....r\n.......\n.......\n.......\nr.....r\nrr...rr\n");
  auto f = Filled(5, 4);
  // Each line is dotted from its own second pixel: top and bottom at x 1 and 3, the sides at y 1
  // and 3. The bottom row therefore also gets the ends of the sides and reads ##.##.
  DrawDottedFocusFrame(f->Canvas(), TRect{0, 0, 5, 4});
  EXPECT_EQ(Picture(*f, {{clWhite, '.'}, {clBlack, '#'}}), ".#.#.\n#...#\n.....\n##.##\n");
  // The second argument stays 3 in all four calls, so the differences come from the style alone.
  EXPECT_EQ(FrameBorderSize(fsStatus, 3), 3);
  EXPECT_EQ(FrameBorderSize(fsFlatRounded, 3), 2);
  EXPECT_EQ(FrameBorderSize(fsFlat, 3), 1);
  EXPECT_EQ(FrameBorderSize(fsNone, 3), 0);
}
