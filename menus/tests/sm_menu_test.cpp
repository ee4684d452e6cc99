#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "Forms.h"
#include "Graphics.h"
#include "SmMenus.h"
#include "WinApi.h"
#include "zvtestsupport.h"

namespace zvt_sm_menu_test {

using namespace SmMenus;

namespace {

TColor Px(TBitmap& B, Integer X, Integer Y) { return ColorToRGBValue(B.Canvas()->Pixels(X, Y)); }

// The tool's menu: File (Open, Save As, a separator, Exit with Alt+F4) and Languages.
struct ToolMenu {
  std::unique_ptr<TForm> Form;
  TSmMainMenu* Menu = nullptr;
  TSmMenuFantasyStyler* Styler = nullptr;
  TMenuItem *File = nullptr, *Open = nullptr, *SaveAs = nullptr, *Sep = nullptr, *Exit = nullptr, *Lang = nullptr;
  TMenuItem* Add(TMenuItem* Parent, const std::string& Caption) {
    auto* i = new TMenuItem(Form.get());
    i->SetCaption(Caption);
    Parent->Add(i);
    return i;
  }
  explicit ToolMenu(bool Styled) {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(40, 30, 400, 240);
    Menu = new TSmMainMenu(Form.get());
    Menu->BeginUpdate();
    File = Add(Menu->Items(), "  &File  ");
    Open = Add(File, "&Open...");
    SaveAs = Add(File, "&Save As...");
    Sep = Add(File, "-");
    Exit = Add(File, "E&xit");
    Exit->SetShortCut(TShortCut(scAlt | 0x73));
    Lang = Add(Menu->Items(), "  &Languages  ");
    Add(Lang, "English")->SetRadioItem(true);
    Menu->EndUpdate();
    if (Styled) {
      Styler = new TSmMenuFantasyStyler(Form.get());
      Styler->SetStyle(fsCustom);
      Styler->Background()->SetColor(clWhite);
      Styler->IconBar()->SetColor(clWhite);
      Styler->IconBar()->SetColorTo(15979149);
      Styler->IconBar()->SetGradientDirection(gdVertical);
      Styler->RootItem()->SetColor(15979149);
      Styler->RootItem()->SetColorTo(14789433);
      Styler->RootItem()->SetGradientDirection(gdHorizontal);
      Styler->SetMenuBorderColor(clNone);
      Menu->SetMenuStyler(Styler);
    }
    Form->SetMenu(Menu);
  }
};

TEST(SmMenu, InternalStylerAndVersion) {
  ToolMenu t(false);
  ASSERT_NE(t.Menu->CurrentStyler(), nullptr);
  EXPECT_EQ(t.Menu->CurrentStyler()->Name(), "InternalMenuStyler");
  EXPECT_EQ(t.Menu->MenuStyler(), nullptr);
  EXPECT_EQ(t.Menu->Version(), "2.0.0.0");
  t.Menu->SetVersion("9.9");
  EXPECT_EQ(t.Menu->Version(), "2.0.0.0");
  auto* s = new TSmMenuStyler(nullptr);
  t.Menu->SetMenuStyler(s);
  EXPECT_EQ(t.Menu->CurrentStyler(), s);
  EXPECT_EQ(s->Menu(), t.Menu);
  delete s;  // the menu falls back to a styler of its own
  ASSERT_NE(t.Menu->CurrentStyler(), nullptr);
  EXPECT_EQ(t.Menu->CurrentStyler()->Name(), "InternalMenuStyler");
  EXPECT_EQ(t.Menu->MenuStyler(), nullptr);
  // It still measures.
  Integer w = 0, h = 20;
  t.Menu->MeasureItem(t.Open, TBitmap(1, 1).Canvas(), w, h);
  EXPECT_GT(w, 24);
}

TEST(SmMenu, HandlersAttachedOnlyWhereNoneAre) {
  ToolMenu t(false);
  EXPECT_TRUE(bool(t.Open->OnMeasureItem));
  EXPECT_TRUE(bool(t.Open->OnAdvancedDrawItem));
  bool own = false;
  auto* extra = new TMenuItem(t.Form.get());
  extra->SetCaption("Own");
  extra->OnDrawItem = [&](TObject*, TCanvas*, TRect, bool) { own = true; };
  t.Menu->BeginUpdate();
  t.File->Add(extra);
  t.Menu->EndUpdate();
  EXPECT_FALSE(bool(extra->OnAdvancedDrawItem));  // its own drawing stays
  EXPECT_TRUE(bool(extra->OnMeasureItem));
  t.Form->Show();
  InjectKey(t.Form.get(), 'F', ssAlt, true, u'f');
  ASSERT_TRUE(MenuActive());
  PopupWindowOf(extra)->Update();
  EXPECT_TRUE(own);
  CloseMenus();
}

TEST(SmMenu, MeasuresAsItsStylerSays) {
  ToolMenu t(false);
  TBitmap b(1, 1);
  TCanvas* c = b.Canvas();
  GetMenuFont(*c->Font());
  Integer w = 0, h = 20;
  t.Menu->MeasureItem(t.Sep, c, w, h);
  EXPECT_EQ(w, -2);
  EXPECT_EQ(h, 3);
  w = 0;
  h = 20;
  t.Menu->MeasureItem(t.Open, c, w, h);
  TRect r{0, 0, 0, 0};
  c->DrawText(std::string("&Open..."), r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(w, 24 + 15 + r.Width() + 7 + 17);
  EXPECT_EQ(h % 2, 0);
  EXPECT_EQ(h, 22);
  // The shortcut's text is measured with the caption; "Win+" with bit 0x0200.
  EXPECT_EQ(ShortCutText(TShortCut(scAlt | 0x73)), "Alt+F4");
  EXPECT_EQ(ShortCutText(TShortCut(0x0200 | scCtrl | 'E')), "Win+Ctrl+E");
  // A bar item: its text and nothing of the icon bar.
  w = 0;
  h = 0;
  t.Menu->MeasureItem(t.File, c, w, h);
  TRect fr{0, 0, 0, 0};
  c->DrawText(std::string("  &File  "), fr, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(w, fr.Width());
  EXPECT_EQ(h, MenuBarHeight);
}

TEST(SmMenu, SideBarShowsWhereVisibleInSays) {
  ToolMenu t(false);
  TSideBar* sb = t.Menu->CurrentStyler()->SideBar();
  TMenuItem* english = t.Lang->Items(0);
  EXPECT_FALSE(SideBarShown(t.Menu, t.Open));
  sb->SetVisible(true);
  struct {
    TSideBarVisibleIn In;
    bool File, Lang;
  } cases[] = {{viFirstVisible, true, false}, {viFirstLevel, true, true}, {viAnyLevel, true, true}};
  for (auto& c : cases) {
    sb->SetVisibleIn(c.In);
    EXPECT_EQ(SideBarShown(t.Menu, t.Open), c.File) << int(c.In);
    EXPECT_EQ(SideBarShown(t.Menu, english), c.Lang) << int(c.In);
    EXPECT_FALSE(SideBarShown(t.Menu, t.File));
  }
  // The band widens the measure by its size and splitter.
  TBitmap b(1, 1);
  Integer w0 = 0, h = 20, w1 = 0;
  sb->SetVisible(false);
  t.Menu->MeasureItem(t.Open, b.Canvas(), w0, h);
  sb->SetVisible(true);
  h = 20;
  t.Menu->MeasureItem(t.Open, b.Canvas(), w1, h);
  EXPECT_EQ(w1 - w0, sb->Size() + sb->SplitterWidth());
}

TEST(SmMenu, DrawsPopupItemsOnACanvas) {
  ToolMenu t(true);
  TBitmap b(200, 22, pf32bit);
  b.Canvas()->Brush()->SetColor(clLime);
  b.Canvas()->FillRect(TRect{0, 0, 200, 22});
  // Not shown in a pop-up: the item's rectangle is the whole pop-up.
  t.Menu->AdvancedDrawItem(t.Open, b.Canvas(), TRect{0, 0, 200, 22}, TOwnerDrawState{});
  EXPECT_EQ(Px(b, 5, 0), TColor(clWhite));      // the icon bar starts white at the top
  EXPECT_NE(Px(b, 5, 21), TColor(clWhite));     // and runs towards 15979149
  EXPECT_EQ(Px(b, 150, 2), TColor(clWhite));    // the background
  EXPECT_EQ(Px(b, 190, 2), TColor(clLime));     // the strip at the right is not painted
  // Selected: the highlight with its border.
  t.Styler->SelectedItem()->SetColor(clYellow);
  t.Styler->SelectedItem()->SetBorderColor(clRed);
  t.Menu->AdvancedDrawItem(t.Open, b.Canvas(), TRect{0, 0, 200, 22}, odSelected);
  EXPECT_EQ(Px(b, 0, 10), TColor(clRed));
  EXPECT_EQ(Px(b, 150, 2), TColor(clYellow));
  // A disabled caption shows twice, the highlight copy one pixel right and down.
  {
    ToolMenu u(false);
    TBitmap d(200, 22, pf32bit);
    d.Canvas()->Brush()->SetColor(clLime);
    d.Canvas()->FillRect(TRect{0, 0, 200, 22});
    u.Open->SetEnabled(false);
    u.Menu->AdvancedDrawItem(u.Open, d.Canvas(), TRect{0, 0, 200, 22}, odDisabled);
    TRect sh = zvtest::BoundsOfColor(d, ColorToRGBValue(clBtnShadow));
    TRect hi = zvtest::BoundsOfColor(d, ColorToRGBValue(clBtnHighlight));
    ASSERT_GT(sh.Width(), 0);
    EXPECT_EQ(hi.Left, sh.Left + 1);
    EXPECT_EQ(hi.Top, sh.Top + 1);
    EXPECT_GE(sh.Left, 24 + 8);
  }
  // A separator: its line across the row right of the icon bar.
  TBitmap s(200, 3, pf32bit);
  t.Menu->AdvancedDrawItem(t.Sep, s.Canvas(), TRect{0, 0, 200, 3}, TOwnerDrawState{});
  EXPECT_EQ(Px(s, 100, 1), ColorToRGBValue(t.Styler->Separator()->Color()));
  // A checked radio item without image: the radio glyph in the icon bar.
  TMenuItem* english = t.Lang->Items(0);
  english->SetChecked(true);
  TBitmap r(200, 22, pf32bit);
  t.Menu->AdvancedDrawItem(english, r.Canvas(), TRect{0, 0, 200, 22}, odChecked);
  EXPECT_EQ(Px(r, 11, 10), ColorToRGBValue(clBtnText));
}

TEST(SmMenu, RefreshesThroughTheMenuAndRedrawsOnceForNestedUpdates) {
  ToolMenu t(true);
  t.Form->Show();
  Integer measured = 0;
  t.Lang->OnMeasureItem = [&](TObject*, TCanvas*, Integer& W, Integer& H) {
    ++measured;
    W = 80;
    H = 20;
  };
  t.Styler->IconBar()->SetSize(30);  // measures again
  EXPECT_GT(measured, 0);
  measured = 0;
  t.Styler->IconBar()->SetCheckColor(clRed);  // only redraws
  t.Styler->SetBackground(t.Styler->Background());
  EXPECT_EQ(measured, 0);
  t.Menu->BeginUpdate();
  t.Menu->BeginUpdate();
  t.Menu->EndUpdate();
  EXPECT_EQ(measured, 0);
  EXPECT_TRUE(t.Menu->Updating());
  t.Menu->EndUpdate();
  EXPECT_GT(measured, 0);
  EXPECT_FALSE(t.Menu->Updating());
}

TEST(SmMenu, BarIsOneGradientAndFileRunsItsClickFirst) {
  ToolMenu t(true);
  t.Form->Show();
  bool enabledInClick = false;
  t.SaveAs->SetEnabled(false);
  t.File->OnClick = [&](TObject*) {
    t.SaveAs->SetEnabled(true);
    enabledInClick = true;
  };
  TBitmap shot(400, 240, pf32bit);
  t.Form->PaintTo(shot.Canvas(), 0, 0);
  TRect bar = MenuBarRect(t.Form.get());
  EXPECT_EQ(Px(shot, 0, 10), TColor(15979149));
  // The last item's slice reaches the right edge: the gradient's end colour there.
  TColor right = Px(shot, bar.Right - 1, 10);
  EXPECT_TRUE(zvtest::ColorsNear(right, 14789433, 4)) << std::hex << right;
  InjectKey(t.Form.get(), 'F', ssAlt, true, u'f');
  EXPECT_TRUE(enabledInClick);
  ASSERT_EQ(OpenMenuItems(), std::vector<TMenuItem*>{t.File});
  // The frame: no border colour, the background colour inside.
  TWinControl* pop = PopupWindowOf(t.Open);
  ASSERT_NE(pop, nullptr);
  TBitmap ps(pop->Width(), pop->Height(), pf32bit);
  pop->PaintTo(ps.Canvas(), 0, 0);
  EXPECT_EQ(Px(ps, 1, 10), TColor(clWhite));
  CloseMenus();
  InjectKey(t.Form.get(), 0x73, ssAlt, true);
}

TEST(SmOnScreen, ToolMenuOnTheBarAndFileOpen) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  ToolMenu t(true);
  t.Form->Show();
  auto pixel = [](Integer x, Integer y) { return CaptureScreen(TRect{x, y, x + 1, y + 1})[0] & 0xFFFFFF; };
  auto wait = [&](const std::function<bool()>& done) { zvtest::PumpUntilShown(done); };
  // The bar: 15979149 at its left end, near 14789433 at its right end.
  wait([&] { return pixel(40 + 1, 30 + 10) == 15979149u; });
  EXPECT_EQ(pixel(40 + 1, 30 + 10), 15979149u);
  EXPECT_TRUE(zvtest::ColorsNear(TColor(pixel(40 + 399, 30 + 10)), 14789433, 4));
  // A click on File opens it with no item selected.
  TRect file;
  ASSERT_TRUE(GetMenuItemRect(t.File, file));
  TPoint p = t.Form->ScreenToClient(TPoint{file.Left + 5, file.Top + 5});
  InjectMouse(t.Form.get(), WM_LBUTTONDOWN, ssLeft, p.X, p.Y);
  InjectMouse(t.Form.get(), WM_LBUTTONUP, {}, p.X, p.Y);
  ASSERT_TRUE(MenuActive());
  TRect first, last;
  ASSERT_TRUE(GetMenuItemRect(t.Open, first));
  ASSERT_TRUE(GetMenuItemRect(t.Exit, last));
  // The icon bar: white at the top of the pop-up, near 15979149 at its bottom.
  wait([&] { return pixel(first.Left + 3, first.Top) == 0xFFFFFFu; });
  EXPECT_EQ(pixel(first.Left + 3, first.Top), 0xFFFFFFu);
  EXPECT_TRUE(zvtest::ColorsNear(TColor(pixel(first.Left + 3, last.Bottom - 1)), 15979149, 12));
  CloseMenus();
  t.Form->Hide();
}

}  // namespace

}  // namespace zvt_sm_menu_test
