// The page control and its tab sheets: loading, page switching by mouse and keys, colours,
// page order, closing, hidden tabs and saved resources.
#include <gtest/gtest.h>

#include "PropRegistry.h"
#include "WinApi.h"
#include "kvtabs_fixture.h"
#include "kvtest.h"

using namespace kvtabs;


class KvPageControl : public ::testing::Test {
 protected:
  void SetUp() override { Form = MakeForm(); }
  // The main window's page control: right-aligned, 250 wide, round corners, flat colour lightened
  // by 30, no shadow, two pages in the page colour.
  TTestPageControl* MainWindowPages(bool Loading = false) {
    auto* pc = new TTestPageControl(Form.get());
    if (Loading) pc->BeginLoading();
    pc->SetParent(Form.get());
    pc->SetWidth(250);
    pc->SetAlign(alRight);
    pc->SetTabStyle(tsRoundCorners);
    pc->SetFlatColor(MainFlat);
    pc->SetFlatColorAdjustment(30);
    pc->SetShowShadow(false);
    for (const char* caption : {"Standard", "Additional"}) {
      // As a form file gives them: the colour is read before the page joins its control.
      auto* p = new TKvTabSheet(Form.get());
      p->SetColor(PageColor);
      p->SetPageControl(pc);
      p->SetCaption(caption);
    }
    return pc;
  }
  std::unique_ptr<TForm> Form;
};


TEST_F(KvPageControl, LoadingShowsTheActivePageAndKeepsTheStoredRowHeightUntilThePaint) {
  TTestPageControl* pc = MainWindowPages(true);
  pc->LineHeight = 15;  // measured row height: 15 + 6 = 21
  SetOrdProp(pc, "FixedDimension", 19);
  SetOrdProp(pc, "TabIndex", 0);
  pc->SetActivePage(pc->Pages(1));
  pc->EndLoading();
  EXPECT_EQ(pc->ActivePage(), pc->Pages(1));
  EXPECT_EQ(pc->TabIndex(), 1);
  EXPECT_TRUE(pc->Pages(1)->TControl::Visible());
  EXPECT_FALSE(pc->Pages(0)->TControl::Visible());
  // Pages loaded with their own colour keep it; coloured tabs stay off.
  EXPECT_FALSE(pc->UseColoredTabs());
  EXPECT_EQ(pc->Pages(0)->Color(), PageColor);
  // Until the first paint the stored 19 gives the card's top: 19 + 3 (round corners) + 1.
  EXPECT_EQ(pc->FixedDimension(), 19);
  EXPECT_EQ(pc->GetDisplayRect(), (TRect{1, 23, 249, 299}));
  EXPECT_EQ(pc->Pages(1)->BoundsRect(), (TRect{1, 23, 249, 299}));
  Shot(Form.get());
  EXPECT_EQ(pc->FixedDimension(), 21);
  EXPECT_EQ(pc->Pages(1)->BoundsRect(), (TRect{1, 25, 249, 299}));
  // Standard: 8 x 6 + 2 margin = 50 -> 66 wide; Additional 60 + 2 -> 78; one pixel apart, the
  // current one (the second) grown by 2 at both sides and at the top, all 2 pixels in.
  EXPECT_EQ(pc->GetTabBounds(0), (TRect{2, 3, 68, 24}));
  EXPECT_EQ(pc->GetTabBounds(1), (TRect{68, 1, 150, 24}));
}

TEST_F(KvPageControl, AClickSwitchesThePageBeforeTheChangeEventsAndAVetoKeepsIt) {
  TTestPageControl* pc = MainWindowPages();
  pc->SetActivePage(pc->Pages(0));
  Form->Show();
  Shot(Form.get());
  std::string log;
  bool allow = true;
  pc->OnChanging = [&](TObject*, Integer i, bool& a) {
    log += "changing" + std::to_string(i) + ";";
    a = allow;
  };
  pc->OnChange = [&](TObject*) { log += "change:" + std::to_string(pc->ActivePageIndex()) + ";"; };
  pc->OnPageChange = [&](TObject*) { log += "page;"; };
  TPoint p = pc->ClientOrigin();
  (void)p;
  allow = false;
  InjectMouse(pc, WM_LBUTTONDOWN, ssLeft, 100, 12);
  InjectMouse(pc, WM_LBUTTONUP, {}, 100, 12);
  EXPECT_EQ(log, "changing1;");
  EXPECT_EQ(pc->ActivePage(), pc->Pages(0));
  allow = true;
  log.clear();
  InjectMouse(pc, WM_LBUTTONDOWN, ssLeft, 100, 12);
  InjectMouse(pc, WM_LBUTTONUP, {}, 100, 12);
  EXPECT_EQ(log, "changing1;change:1;page;");
  EXPECT_EQ(pc->ActivePage(), pc->Pages(1));
  EXPECT_FALSE(pc->Pages(0)->TControl::Visible());
  EXPECT_TRUE(pc->Pages(1)->TControl::Visible());
  // The same tab again: no events.
  log.clear();
  pc->SetTabIndex(1);
  EXPECT_EQ(log, "");
  // An index beyond the tabs leaves none current.
  pc->SetTabIndex(7);
  EXPECT_EQ(pc->TabIndex(), -1);
}

TEST_F(KvPageControl, ArrowsAndCtrlTabCyclePagesWithVisibleTabs) {
  TTestPageControl* pc = MainWindowPages();
  auto* third = new TKvTabSheet(Form.get());
  third->SetPageControl(pc);
  third->SetCaption("Third");
  auto* hidden = new TKvTabSheet(Form.get());
  hidden->SetPageControl(pc);
  hidden->SetTabVisible(false);
  pc->SetActivePage(pc->Pages(0));
  Form->Show();
  Shot(Form.get());
  Form->SetActiveControl(pc);
  Application->ProcessMessages();
  struct Step { Word Key; TShiftState Shift; Integer Page; } steps[] = {
      {VK_RIGHT, {}, 1}, {VK_RIGHT, {}, 2}, {VK_RIGHT, {}, 0}, {VK_LEFT, {}, 2}, {VK_HOME, {}, 0},
      {VK_END, {}, 2}, {VK_TAB, ssCtrl, 0}, {VK_TAB, ssCtrl, 1}, {VK_TAB, ssCtrl | ssShift, 0},
      {VK_TAB, ssCtrl | ssShift, 2}};
  for (const Step& s : steps) {
    InjectKey(pc, s.Key, s.Shift, true);
    InjectKey(pc, s.Key, s.Shift, false);
    EXPECT_EQ(pc->ActivePageIndex(), s.Page) << s.Key;
  }
  // A disabled tab is skipped by the arrows.
  pc->Pages(1)->SetTabEnabled(false);
  pc->SetActivePage(pc->Pages(0));
  InjectKey(pc, VK_RIGHT, {}, true);
  InjectKey(pc, VK_RIGHT, {}, false);
  EXPECT_EQ(pc->ActivePageIndex(), 2);
}

TEST_F(KvPageControl, AHiddenTabsPageShowsWithNoTabCurrent) {
  TTestPageControl* pc = MainWindowPages();
  pc->Pages(1)->SetTabVisible(false);
  pc->SetActivePage(pc->Pages(0));
  EXPECT_EQ(pc->Tabs()->Count(), 1);
  EXPECT_EQ(pc->Pages(1)->TabIndex(), -1);
  Integer pageChanges = 0;
  pc->OnPageChange = [&](TObject*) { ++pageChanges; };
  pc->SetActivePage(pc->Pages(1));
  EXPECT_EQ(pc->ActivePage(), pc->Pages(1));
  EXPECT_TRUE(pc->Pages(1)->TControl::Visible());
  EXPECT_EQ(pc->TabIndex(), -1);
  EXPECT_EQ(pageChanges, 1);
  // Clearing the current tab by index leaves the shown page.
  pc->Pages(1)->SetTabVisible(true);
  pc->SetActivePageIndex(0);
  pc->SetActivePageIndex(-1);
  EXPECT_EQ(pc->TabIndex(), -1);
  EXPECT_EQ(pc->ActivePage(), pc->Pages(0));
}

TEST_F(KvPageControl, ColoursOfPagesTabsAndCard) {
  TTestPageControl* pc = MainWindowPages();
  pc->SetActivePage(pc->Pages(0));
  Form->Show();
  auto b = Shot(Form.get());
  Integer x0 = pc->Left();
  // The card under the active page takes the page's colour; the page fills itself with it.
  EXPECT_EQ(kvtest::Px(*b, x0 + 1, 26), PageColor);
  EXPECT_EQ(kvtest::Px(*b, x0 + 120, 200), PageColor);
  // A colour other than the control's given at run time turns coloured tabs on.
  pc->Pages(1)->SetColor(clYellow);
  EXPECT_TRUE(pc->UseColoredTabs());
  // Turning them off gives every page the control's colour.
  pc->SetColor(clAqua);
  pc->SetUseColoredTabs(false);
  EXPECT_EQ(pc->Pages(0)->Color(), clAqua);
  EXPECT_EQ(pc->Pages(1)->Color(), clAqua);
}

TEST_F(KvPageControl, PageOrderClosingAndItsMessages) {
  TTestPageControl* pc = MainWindowPages();
  auto* third = new TKvTabSheet(Form.get());
  third->SetPageControl(pc);
  third->SetCaption("Third");
  std::vector<std::pair<Integer, Integer>> moves;
  pc->OnTabOrderChange = [&](TObject*, Integer a, Integer b) { moves.push_back({a, b}); };
  try {
    third->SetPageIndex(3);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "3 is an invalid PageIndex value. PageIndex must be between 0 and 2");
  }
  third->SetPageIndex(0);
  EXPECT_EQ(pc->Pages(0), third);
  EXPECT_EQ(pc->Tabs()->Items(0)->Caption(), "Third");
  third->SetPageIndex(0);  // the same place still tells
  EXPECT_EQ(moves, (std::vector<std::pair<Integer, Integer>>{{2, 0}, {0, 0}}));
  try {
    third->SetVisible(false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "You cannot change the Visible property of a page");
  }
  // Closing the first page selects the new first tab; another page, the tab before it.
  pc->SetActivePage(third);
  pc->CloseActiveTab();
  EXPECT_EQ(pc->PageCount(), 2);
  EXPECT_EQ(pc->ActivePage(), pc->Pages(0));
  EXPECT_EQ(pc->ActivePage()->Caption(), "Standard");
  pc->SetActivePage(pc->Pages(1));
  pc->CloseActiveTab();
  EXPECT_EQ(pc->PageCount(), 1);
  EXPECT_EQ(pc->ActivePage()->Caption(), "Standard");
}

TEST_F(KvPageControl, SavedResourcesAndFindingPages) {
  TTestPageControl* pc = MainWindowPages();
  pc->SetActivePage(pc->Pages(0));
  pc->Pages(1)->HandleNeeded();
  pc->SetSaveResources(true);
  EXPECT_FALSE(pc->Pages(1)->HandleAllocated());
  pc->Pages(0)->HandleNeeded();
  pc->SetActivePage(pc->Pages(1));
  EXPECT_FALSE(pc->Pages(0)->HandleAllocated());
  EXPECT_EQ(pc->FindNextPage(pc->Pages(1), true, true), pc->Pages(0));
  EXPECT_EQ(pc->FindNextPage(nullptr, true, true), pc->Pages(0));
  EXPECT_EQ(pc->FindNextPage(nullptr, false, true), pc->Pages(1));
  pc->Pages(0)->SetTabVisible(false);
  EXPECT_EQ(pc->FindNextPage(pc->Pages(1), true, true), pc->Pages(1));
  EXPECT_EQ(pc->FindNextPage(pc->Pages(1), true, false), pc->Pages(0));
}
