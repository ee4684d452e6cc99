/*
 * Checks the styler objects on their own, created without an owner or a menu: their initial
 * values, the range checks on indexed colours, what Assign carries over, and what the preset
 * styles write. ErrorOf turns an exception into its text so that exact messages can be compared.
 * The preset tests run several styles in a row on one styler, so each check depends on the styles
 * set before it.
 */
#include <gtest/gtest.h>

#include <string>

#include "GraphicResources.h"
#include "SmMenus.h"

namespace zvt_sm_stylers_test {

using namespace SmMenus;

namespace {

// Gives the message of the exception f throws, or an empty string when it throws nothing, so a
// comparison with an expected message also fails if the error is missing. Exceptions not derived
// from std::exception pass through.
template <typename F>
std::string ErrorOf(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(SmStylers, InitialValues) {
  TSmMenuStyler s(nullptr);
  EXPECT_EQ(s.IconBar()->Color(), TColor(0xFFF9F9));
  EXPECT_EQ(s.IconBar()->ColorTo(), TColor(0xBBA0A1));
  EXPECT_EQ(s.IconBar()->GradientDirection(), gdHorizontal);
  EXPECT_EQ(s.IconBar()->Size(), 24);
  EXPECT_EQ(s.SelectedItem()->Color(), TColor(0xC2EEFF));
  EXPECT_EQ(s.SelectedItem()->CheckColor(), TColor(0x3E80FE));
  EXPECT_EQ(s.RootItem()->Color(), TColor(0xE5D7D7));
  EXPECT_EQ(s.RootItem()->HoverColorTo(), TColor(0x9DD8FF));
  // The upper two of the root item's four indexed colours; index 3 is the mirror's end colour.
  // With clNone in both, no mirror half is set until a style or a caller provides one.
  for (Integer i = 2; i < 4; ++i) {
    EXPECT_EQ(s.RootItem()->GetSelectedColor(i), clNone);
    EXPECT_EQ(s.RootItem()->GetHoverColor(i), clNone);
  }
  EXPECT_EQ(s.Separator()->Color(), TColor(0x8F6D6E));
  EXPECT_EQ(s.Separator()->Margin(), 2);
  EXPECT_EQ(s.Background()->Color(), TColor(0xFFFAFD));
  EXPECT_EQ(s.Background()->Position(), bpCenter);
  EXPECT_EQ(s.SideBar()->Font()->Name(), "Tahoma");
  EXPECT_EQ(s.SideBar()->Font()->Size(), 14);
  // TColor(0) is black, a real colour, and not the same as clNone.
  EXPECT_EQ(s.SideBar()->SplitterColorTo(), TColor(0));
  EXPECT_EQ(s.SideBar()->BorderColor(), TColor(0xA19D9D));
  EXPECT_EQ(s.MenuBorderColor(), TColor(0x7C7C94));
  EXPECT_TRUE(s.UseSystemFont());
  // The glyphs come from their resources.
  EXPECT_EQ(s.Glyphs()->SubMenu()->Width(), 4);
  EXPECT_EQ(s.Glyphs()->SubMenu()->Height(), 7);
  EXPECT_TRUE(s.Glyphs()->Check()->Monochrome());
  EXPECT_EQ(s.Glyphs()->Radio()->Width(), 16);
  EXPECT_TRUE(s.Glyphs()->Radio()->Transparent());
  // Loaded directly from its resource, without a styler. The fsTextured preset is expected to show
  // the same width of 52 in its background image.
  auto tex = LoadBitmapResource(SMenuTexture);
  EXPECT_EQ(tex->Width(), 52);
  EXPECT_EQ(tex->Height(), 54);
  EXPECT_EQ(tex->PixelFormat(), pf8bit);
}

TEST(SmStylers, IndexedColoursAndSizes) {
  TIconBar ib(nullptr);
  // Sizes below 16 are raised to 16 without an error: 10 becomes 16, while 30 is kept.
  ib.SetSize(10);
  EXPECT_EQ(ib.Size(), 16);
  ib.SetSize(30);
  EXPECT_EQ(ib.Size(), 30);
  // Index 1 is the end colour of the pair, so the indexed setter and CheckColorTo reach the same
  // value.
  ib.SetCheckColor(1, clRed);
  EXPECT_EQ(ib.CheckColorTo(), clRed);
  // An icon bar colour has only the indices 0 and 1. Getter and setter both reject others, and the
  // message carries the offending index, negative ones included.
  EXPECT_EQ(ErrorOf([&] { ib.GetColor(2); }), "Invalid property index 2.");
  EXPECT_EQ(ErrorOf([&] { ib.SetRadioColor(-1, clRed); }), "Invalid property index -1.");
  TRootItem ri(nullptr);
  // Root item colours have four indices, 0 to 3, so 3 is accepted here and 4 is the first one
  // rejected.
  ri.SetHoverColor(3, clBlue);
  EXPECT_EQ(ri.HoverColorMirrorTo(), clBlue);
  EXPECT_EQ(ErrorOf([&] { ri.GetSelectedColor(4); }), "Invalid property index 4.");
  EXPECT_THROW(ri.SetHoverColor(4, clRed), EInvalidPropertyIndex);
}

// Assign is selective: each class carries over some properties and leaves the rest of the target
// as it was. A change to what a class copies has to be matched here, both for the values that
// travel and for those that stay.
TEST(SmStylers, CopiesKeepWhatEachClassCopies) {
  TRootItem a(nullptr), b(nullptr);
  a.SetColor(clRed);
  a.SetHoverColorMirror(clBlue);
  a.SetSelectedColorMirror(clLime);
  a.SetHoverTextColor(clYellow);
  b.Assign(&a);
  EXPECT_EQ(b.Color(), TColor(0xE5D7D7));  // bar colours stay
  // The hover mirror set on the source does not travel, although the selected mirror and the hover
  // text colour do.
  EXPECT_EQ(b.HoverColorMirror(), clNone);
  EXPECT_EQ(b.SelectedColorMirror(), clLime);
  EXPECT_EQ(b.HoverTextColor(), clYellow);

  TBackground ba(nullptr), bb(nullptr);
  TPicture p;
  p.SetGraphic(std::make_unique<TBitmap>(3, 3));
  ba.SetImage(&p);
  ba.SetOffsetX(4);
  ba.SetPosition(bpTiled);
  ba.SetColor(clRed);
  ba.SetMarginX(5);
  bb.Assign(&ba);
  EXPECT_EQ(bb.Image()->Width(), 3);
  // The test never asks for transparency; the background's image has it after going through
  // SetImage and Assign.
  EXPECT_TRUE(bb.Image()->Bitmap()->Transparent());
  EXPECT_EQ(bb.OffsetX(), 4);
  EXPECT_EQ(bb.Position(), bpTiled);
  // Colour and margin were changed on the source, yet the target still has its initial 0xFFFAFD
  // and 0.
  EXPECT_EQ(bb.Color(), TColor(0xFFFAFD));
  EXPECT_EQ(bb.MarginX(), 0);

  TIconBar ia(nullptr), ic(nullptr);
  ia.SetColor(clRed);
  ia.SetCheckBorder(clBlue);
  ic.Assign(&ia);
  EXPECT_EQ(ic.Color(), TColor(0xFFF9F9));
  EXPECT_EQ(ic.CheckBorder(), clBlue);

  // The copies also carry the selected item's check border, the side bar's splitter colours and
  // where it shows, and the styler's frame colour.
  TSelectedItem sa(nullptr), sb(nullptr);
  sa.SetCheckBorder(clRed);
  sb.Assign(&sa);
  EXPECT_EQ(sb.CheckBorder(), clRed);
  TSideBar da(nullptr), db(nullptr);
  da.SetSplitterColor(clRed);
  da.SetSplitterColorTo(clBlue);
  da.SetVisibleIn(viAnyLevel);
  da.SetCaption("Band");
  db.Assign(&da);
  EXPECT_EQ(db.SplitterColor(), clRed);
  EXPECT_EQ(db.SplitterColorTo(), clBlue);
  EXPECT_EQ(db.VisibleIn(), viAnyLevel);
  EXPECT_EQ(db.Caption(), "Band");
  // Assigning a whole styler also reaches its parts: the icon bar size of 40 arrives together with
  // the frame colour.
  TSmMenuStyler x(nullptr), y(nullptr);
  x.SetMenuBorderColor(clRed);
  x.IconBar()->SetSize(40);
  y.Assign(&x);
  EXPECT_EQ(y.MenuBorderColor(), clRed);
  EXPECT_EQ(y.IconBar()->Size(), 40);

  // Foreign sources.
  TSeparator sep(nullptr);
  // The message names the source class first and the target class second.
  EXPECT_EQ(ErrorOf([&] { ia.Assign(&da); }), "Cannot assign a TSideBar to a TIconBar");
  EXPECT_NO_THROW(sep.Assign(&ia));  // any gradient bar gives its colours
  TSmMenuFantasyStyler f(nullptr);
  // Being a styler is not enough: a plain styler refuses a fantasy styler as its source.
  EXPECT_EQ(ErrorOf([&] { y.Assign(&f); }), "Cannot assign a TSmMenuFantasyStyler to a TSmMenuStyler");
}

TEST(SmPresets, StylesWriteTheirColumn) {
  TSmMenuFantasyStyler s(nullptr);
  // Style() already answers fsArctic although no preset has been written, so its value alone does
  // not tell whether the colours come from a preset.
  EXPECT_EQ(s.Style(), fsArctic);  // never set: the initial values stay
  EXPECT_EQ(s.RootItem()->Color(), TColor(0xE5D7D7));
  s.SetStyle(fsMacOS);
  EXPECT_EQ(s.RootItem()->SelectedColor(), TColor(0xF19546));
  EXPECT_EQ(s.SelectedItem()->Font()->Color(), clWhite);
  EXPECT_FALSE(s.SelectedItem()->UseSystemFont());
  EXPECT_EQ(s.SelectedItem()->RadioGradientDirection(), gdVertical);
  EXPECT_EQ(s.MenuBorderColor(), clGray);
  s.SetStyle(fsTextured);
  ASSERT_TRUE(s.Background()->HasImage());
  EXPECT_EQ(s.Background()->Image()->Width(), 52);
  EXPECT_EQ(s.Background()->Position(), bpTiled);
  EXPECT_TRUE(s.RootItem()->Font()->Style().Contains(fsItalic));
  EXPECT_EQ(s.RootItem()->Font()->Size(), 10);
  s.SetStyle(fsArctic);
  // The texture set by fsTextured must be removed by the next preset, or it would stay behind the
  // arctic colours.
  EXPECT_FALSE(s.Background()->HasImage());
  s.SetStyle(fsWindowsClassic);
  EXPECT_TRUE(s.SideBar()->Visible());
  EXPECT_FALSE(s.SideBar()->Caption().empty());
  EXPECT_EQ(s.SideBar()->Image()->ColorTo(), TColor(0x6A240A));
  EXPECT_EQ(s.SideBar()->Background()->GradientDirection(), gdHorizontal);
}

TEST(SmPresets, WhidbeyAndCustomKeepWhatTheyDoNotWrite) {
  TSmMenuFantasyStyler s(nullptr);
  s.SetStyle(fsWindowsClassic);
  // Puts a colour into two mirror fields so that the checks after fsCustom can tell a cleared
  // field from one that was never set.
  s.RootItem()->SetSelectedColorMirror(clRed);
  s.SelectedItem()->SetColorMirrorTo(clRed);
  TColor rootColor = s.RootItem()->Color();
  // fsCustom is not a pure label: it resets these mirror colours to clNone but leaves the root
  // item's main colour as the previous style wrote it.
  s.SetStyle(fsCustom);
  EXPECT_EQ(s.RootItem()->SelectedColorMirror(), clNone);
  EXPECT_EQ(s.SelectedItem()->ColorMirrorTo(), clNone);
  EXPECT_EQ(s.RootItem()->Color(), rootColor);
  EXPECT_EQ(s.Style(), fsCustom);
  // Read before the switch, because fsWhidbey leaves the background's direction alone and the
  // value left by the earlier styles is what must survive.
  TGradientDirection bgDir = s.Background()->GradientDirection();
  s.SetStyle(fsWhidbey);
  EXPECT_EQ(s.Background()->GradientDirection(), bgDir);
  EXPECT_EQ(s.Font()->Color(), clBlack);
  // fsWindowsClassic turned the side bar on, and it is still on after both later styles.
  EXPECT_TRUE(s.SideBar()->Visible());
  EXPECT_EQ(s.SideBar()->Font()->Color(), clWhite);
  EXPECT_EQ(s.RootItem()->HoverTextColor(), clWindowText);
  EXPECT_EQ(s.IconBar()->CheckColor(), TColor(0xE8E6E1));
}

}  // namespace

}  // namespace zvt_sm_stylers_test
