// The thumbnail view worked by the mouse, the keys, the wheel, the scroll bars, the in-place
// editor and touch gestures, all driven by synthetic input through the platform.
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <vector>
#include "Forms.h"
#include "Graphics.h"
#include "Gestures.h"
#include "Messages.h"
#include "StdCtrls.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "zvlibrary.h"
#include "zvmview.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvwordtable.h"
#include "zvxBitmaps.h"

namespace zvt_zvmviewinteract_test {

namespace mviewint {

// A view whose platform state (the button the auto-scroll replay asks for, the cursor and the
// gesture functions) is the test's own.
class TTestMView : public TRadudizMView {
 public:
  using TRadudizMView::TRadudizMView;
  bool ButtonDown = false;
  TPoint CursorPos{0, 0};
  bool GesturesReady = false;
  using TRadudizMView::EditorTextRect;

 protected:
  bool LeftButtonStillDown() const override { return ButtonDown; }
  TPoint MouseClientPos() const override { return CursorPos; }
  bool GestureFunctionsReady() const override { return GesturesReady; }
};

struct Host {
  std::unique_ptr<TForm> Form;
  TTestMView* V = nullptr;
  std::vector<TZVAfterEvent> After;
  std::vector<Integer> ViewChanges;

  Host(Integer W, Integer H, Integer Images) {
    Form = std::make_unique<TForm>(nullptr);
    Form->SetClientSize(W + 50, H + 50);
    V = new TTestMView(Form.get());
    V->SetBorderStyle(bsNone);
    V->SetParent(Form.get());
    V->SetBounds(0, 0, W, H);
    V->HandleNeeded();
    V->OnAfterEvent = [this](TObject*, TZVAfterEvent E) {
      if (E != zvaePaint) After.push_back(E);
    };
    V->OnViewChange = [this](TObject*, Integer C) { ViewChanges.push_back(C); };
    for (Integer i = 0; i < Images; ++i) V->InsertImage(i, 0);
  }
  TSize Box() const { return V->GetCellSize(zvmcThumbnailBox); }
  TSize Pitch() const { return V->GetCellSize(zvmcCellPitch); }
  // The middle of an image's thumbnail box, window coordinates.
  TPoint Mid(Integer I) const {
    return TPoint{V->GetImageX(I) - V->ViewX() + Box().cx / 2, V->GetImageY(I) - V->ViewY() + Box().cy / 2};
  }
  void Press(TPoint P, TShiftState S = {}) { InjectMouse(V, WM_LBUTTONDOWN, S | ssLeft, P.X, P.Y); }
  void Move(TPoint P, TShiftState S = ssLeft) { InjectMouse(V, WM_MOUSEMOVE, S, P.X, P.Y); }
  void Release(TPoint P, TShiftState S = {}) { InjectMouse(V, WM_LBUTTONUP, S, P.X, P.Y); }
  void Click(Integer I, TShiftState S = {}) {
    Press(Mid(I), S);
    Release(Mid(I), S);
  }
  // Paints onto a bitmap of the client's size, as the window would.
  void Paint() {
    TBitmap target(V->ClientWidth(), V->ClientHeight(), pf24bit);
    V->PaintToCanvas(target.Canvas());
  }
  void Key(Word K, TShiftState S = {}) {
    InjectKey(V, K, S, true);
    InjectKey(V, K, S, false);
  }
  std::vector<Integer> Selected() const {
    std::vector<Integer> s;
    for (Integer i = 0; i < V->GetImageCount(); ++i)
      if (V->IsSelected(i)) s.push_back(i);
    return s;
  }
};

using Ints = std::vector<Integer>;

}  // namespace mviewint

using mviewint::Host;
using mviewint::Ints;

// ---- mouse ----

TEST(MViewMouse, ImageAtPosStrictRegionRightToLeftAndHeader) {
  Host h(400, 300, 5);
  const Integer cols = h.V->ColumnsInEffect();
  ASSERT_GE(cols, 3);
  const TPoint m1 = h.Mid(1);
  EXPECT_EQ(h.V->ImageAtPos(m1.X, m1.Y, true, true), 1);
  // The border left of box 1 belongs to cell 1, but not to its box.
  const Integer borderX = h.V->GetImageX(1) - 2;
  EXPECT_EQ(h.V->ImageAtPos(borderX, m1.Y, true, false), 1);
  EXPECT_EQ(h.V->ImageAtPos(borderX, m1.Y, true, true), -1);
  // Past the last image: nothing, or the last image when sweeping regions.
  const TPoint past{h.Mid(cols - 1).X, h.Mid(0).Y + h.Pitch().cy};
  ASSERT_GE((cols * 2) - 1, 5);
  EXPECT_EQ(h.V->ImageAtPos(past.X, past.Y, true, false), -1);
  h.V->SetMultiSelectionOptions(zvmoRegion);
  EXPECT_EQ(h.V->ImageAtPos(past.X, past.Y, true, false), 4);
  // The public form asks OnImageAtPos.
  h.V->OnImageAtPos = [](TObject*, Integer& idx, Integer, Integer) { idx = idx + 1; };
  EXPECT_EQ(h.V->ImageAtPos(m1.X, m1.Y), 2);
  // Right to left mirrors the columns.
  h.V->SetMultiSelectionOptions({});
  h.V->SetBiDiMode(bdRightToLeft);
  const TPoint r0 = h.Mid(0);
  EXPECT_GT(r0.X, h.Mid(1).X);
  EXPECT_EQ(h.V->ImageAtPos(r0.X, r0.Y, true, true), 0);
  // Nothing above the column header's bottom.
  h.V->SetBiDiMode(bdLeftToRight);
  h.V->SetStyle(zvmsColumns);
  h.V->SetDefaultInfoText(zvdtFilename);
  ASSERT_GT(h.V->ColumnHeaderHeight(), 0);
  EXPECT_EQ(h.V->ImageAtPos(h.Mid(0).X, 1, true, false), -1);
  EXPECT_EQ(h.V->ImageAtPos(h.Mid(0).X, h.Mid(0).Y, true, false), 0);
}

TEST(MViewMouse, ClickSelectsAndCtrlClickToggles) {
  Host h(400, 300, 6);
  h.Click(2);
  EXPECT_EQ(h.V->SelectedIndex(), 2);
  EXPECT_EQ(h.After, (std::vector<TZVAfterEvent>{zvaeMouseDown, zvaeMouseUp}));
  h.V->SetEnableMultiSelect(true);
  h.Click(1);
  h.Click(4, ssCtrl);
  EXPECT_EQ(h.Selected(), (Ints{1, 4}));
  h.Click(4, ssCtrl);
  EXPECT_EQ(h.Selected(), (Ints{1}));
  // The only selected image stays selected with zvmoLeaveOneSelected.
  h.V->SetMultiSelectionOptions(zvmoLeaveOneSelected);
  h.Click(1, ssCtrl);
  EXPECT_EQ(h.Selected(), (Ints{1}));
  h.V->SetMultiSelectionOptions({});
  h.Click(1, ssCtrl);
  EXPECT_EQ(h.Selected(), (Ints{}));
}

TEST(MViewMouse, ShiftRangesFromTheAnchorOrImageZero) {
  Host h(400, 400, 12);
  h.V->SetEnableMultiSelect(true);
  const Integer c = h.V->ColumnsInEffect();
  ASSERT_GE(c, 3);
  h.Click(3, ssShift);
  EXPECT_EQ(h.Selected(), (Ints{0, 1, 2, 3}));
  h.Click(5);
  h.Click(7, ssShift);
  EXPECT_EQ(h.Selected(), (Ints{5, 6, 7}));
  // The rows and columns between the anchor and the click.
  h.V->SetMultiSelectionOptions(zvmoRegionOnShift);
  h.Click(0);
  h.Click(c + 1, ssShift);
  EXPECT_EQ(h.Selected(), (Ints{0, 1, c, c + 1}));
}

TEST(MViewMouse, RegionSweepSelectsCellByCellUnderARubberBand) {
  Host h(400, 400, 12);
  h.V->SetEnableMultiSelect(true);
  h.V->SetMultiSelectionOptions(zvmoRegion);
  const Integer c = h.V->ColumnsInEffect();
  h.Press(h.Mid(0));
  EXPECT_EQ(h.Selected(), (Ints{0}));
  h.Move(h.Mid(1));
  EXPECT_TRUE(h.V->RubberBandShown());
  EXPECT_EQ(h.Selected(), (Ints{0, 1}));
  h.Move(h.Mid(c + 1));
  EXPECT_EQ(h.Selected(), (Ints{0, 1, c, c + 1}));
  const TRect band = h.V->RubberBandRect();
  EXPECT_EQ(band.Left, h.Mid(0).X);
  EXPECT_EQ(band.Bottom, h.Mid(c + 1).Y);
  // Back to a smaller rectangle: the selection follows it.
  h.Move(h.Mid(c));
  EXPECT_EQ(h.Selected(), (Ints{0, c}));
  h.Release(h.Mid(c));
  EXPECT_FALSE(h.V->RubberBandShown());
  EXPECT_EQ(h.Selected(), (Ints{0, c}));
  // zvmoHideSelectionRect sweeps without the band.
  h.V->SetMultiSelectionOptions(zvmoRegion | zvmoHideSelectionRect);
  h.Press(h.Mid(0));
  h.Move(h.Mid(2));
  EXPECT_FALSE(h.V->RubberBandShown());
  EXPECT_EQ(h.Selected(), (Ints{0, 1, 2}));
  h.Release(h.Mid(2));
}

TEST(MViewMouse, SweepScrollsOnAtTheEdgesWhileTheButtonStaysDown) {
  Host h(400, 300, 200);
  h.V->SetEnableMultiSelect(true);
  h.V->SetMultiSelectionOptions(zvmoRegion);
  const Integer ch = h.V->ClientHeight();
  ASSERT_GT(h.V->MaxViewY(), 1000);
  h.Press(h.Mid(0));
  // 60 below the client: (60) div 2 = 30 per step.
  h.Move(TPoint{50, ch + 60});
  EXPECT_EQ(h.V->ViewY(), 30);
  EXPECT_EQ(h.ViewChanges.back(), 0);
  // Inside the bottom margin: at least 10.
  h.Move(TPoint{50, ch - 5});
  EXPECT_EQ(h.V->ViewY(), 40);
  // The replay goes on while the button is down and the mouse rests outside.
  h.V->ButtonDown = true;
  h.V->CursorPos = TPoint{50, ch + 60};
  for (Integer i = 0; i < 5; ++i) Application->ProcessMessages();
  const Integer rested = h.V->ViewY();
  EXPECT_GE(rested, 70);
  EXPECT_EQ((rested - 40) % 30, 0);
  // Released outside the control: the replay stops.
  h.V->ButtonDown = false;
  h.V->Perform(ZVM_MVIEWAUTOSCROLL, 0, 0);
  Application->ProcessMessages();
  const Integer stopped = h.V->ViewY();
  Application->ProcessMessages();
  EXPECT_EQ(h.V->ViewY(), stopped);
  // Above the client: |y| div 3, at least 10.
  h.Move(TPoint{50, -90});
  EXPECT_EQ(h.V->ViewY(), stopped - 30);
  h.Move(TPoint{50, 5});
  EXPECT_EQ(h.V->ViewY(), stopped - 40);
  h.Release(TPoint{50, 5});
}

TEST(MViewMouse, SelectionOptions) {
  Host h(400, 300, 6);
  h.V->SetEnableMultiSelect(true);
  // zvmoOptimizeForDragging: a press on one of several selected keeps them for a drag; a
  // release without moving leaves only that one.
  h.V->SetMultiSelectionOptions(zvmoOptimizeForDragging);
  h.Click(1);
  h.Click(2, ssCtrl);
  h.Click(3, ssCtrl);
  h.Press(h.Mid(2));
  EXPECT_EQ(h.Selected(), (Ints{1, 2, 3}));
  h.Release(h.Mid(2));
  EXPECT_EQ(h.Selected(), (Ints{2}));
  // zvmoSelectOnMouseUp: nothing at the press.
  h.V->SetMultiSelectionOptions(zvmoSelectOnMouseUp);
  h.Press(h.Mid(4));
  EXPECT_EQ(h.Selected(), (Ints{2}));
  h.Release(h.Mid(4));
  EXPECT_EQ(h.Selected(), (Ints{4}));
  // zvmoSelectOnRightClick: the right button selects an unselected image.
  const TPoint m0 = h.Mid(0);
  InjectMouse(h.V, WM_RBUTTONDOWN, ssRight, m0.X, m0.Y);
  InjectMouse(h.V, WM_RBUTTONUP, {}, m0.X, m0.Y);
  EXPECT_EQ(h.Selected(), (Ints{4}));
  h.V->SetMultiSelectionOptions(zvmoSelectOnRightClick);
  InjectMouse(h.V, WM_RBUTTONDOWN, ssRight, m0.X, m0.Y);
  InjectMouse(h.V, WM_RBUTTONUP, {}, m0.X, m0.Y);
  EXPECT_EQ(h.Selected(), (Ints{0}));
  // zvmoForceCTRLKey: plain clicks add and toggle.
  h.V->SetMultiSelectionOptions(zvmoForceCTRLKey);
  h.Click(5);
  EXPECT_EQ(h.Selected(), (Ints{0, 5}));
  h.Click(5);
  EXPECT_EQ(h.Selected(), (Ints{0}));
}

TEST(MViewMouse, ScrollModeDragsTheViewAndSelectionChangingVetoes) {
  Host h(400, 300, 60);
  h.V->SetMouseInteract(mmiScroll);
  h.Press(TPoint{100, 150});
  h.Move(TPoint{90, 80});
  EXPECT_EQ(h.V->ViewY(), 70);
  EXPECT_EQ(h.V->ViewX(), 0);
  h.Release(TPoint{100, 40});
  EXPECT_EQ(h.V->ViewY(), 110);
  EXPECT_EQ(h.V->SelectedIndex(), -1);
  EXPECT_EQ(h.ViewChanges, (Ints{0, 0}));
  h.V->SetViewY(0);
  // OnSelectionChanging keeps the selection from clicks, sweeps and keys.
  h.V->SetMouseInteract(mmiSelect);
  h.V->SetEnableMultiSelect(true);
  h.Click(1);
  bool allow = false;
  h.V->OnSelectionChanging = [&allow](TObject*, bool& a) { a = allow; };
  h.Click(3);
  h.Press(h.Mid(2));
  h.Move(h.Mid(4));
  h.Release(h.Mid(4));
  h.Key(VK_RIGHT);
  EXPECT_EQ(h.Selected(), (Ints{1}));
  allow = true;
  h.Click(3);
  EXPECT_EQ(h.Selected(), (Ints{3}));
}

TEST(MViewMouse, HoverFollowsTheMouseBeyondTenPixels) {
  Host h(400, 300, 6);
  h.V->SetCheckboxes(zvcbShowOnHover);
  const TPoint m0 = h.Mid(0), m1 = h.Mid(1);
  h.Move(m0, {});
  EXPECT_EQ(h.V->HoveredIndex(), -1);  // the first position is only the reference
  h.Move(TPoint{m0.X + 5, m0.Y}, {});
  EXPECT_EQ(h.V->HoveredIndex(), -1);
  h.Move(m1, {});
  EXPECT_EQ(h.V->HoveredIndex(), 1);
  h.V->Perform(CM_MOUSELEAVE, 0, 0);
  EXPECT_EQ(h.V->HoveredIndex(), -1);
  // A hover background lays the view out again for each new hovered image.
  h.V->SetCheckboxes(zvcbNone);
  h.V->SetThumbnailsBackgroundHover(clYellow);
  h.Move(m0, {});
  const Integer before = h.V->RelayoutCount();
  h.Move(m1, {});
  EXPECT_EQ(h.V->HoveredIndex(), 1);
  EXPECT_EQ(h.V->RelayoutCount(), before + 1);
  h.Move(TPoint{m1.X + 2, m1.Y}, {});
  EXPECT_EQ(h.V->RelayoutCount(), before + 1);
}

TEST(MViewMouse, ColumnHeaderEdgesAreGrabbedAndDragged) {
  Host h(500, 300, 4);
  h.V->SetStyle(zvmsColumns);
  h.V->SetDefaultTopText(zvdtFilename);
  h.V->SetDefaultInfoText(zvdtFileSize);
  h.V->SetDefaultBottomText(zvdtFileType);
  const Integer hh = h.V->ColumnHeaderHeight();
  ASSERT_GT(hh, 4);
  // The first caption's right edge, as the header painted it.
  h.Paint();
  const Integer before = h.V->ColumnWidthInEffect(zvmtpTop);
  const Integer picture = h.V->GetCellSize(zvmcThumbnailBox).cx - h.V->TextColumnWidthInEffect();
  const Integer edge = h.V->HeaderCaptionRight(zvmtpTop);
  ASSERT_GT(edge, picture);
  h.Move(TPoint{edge + 6, hh / 2}, {});
  EXPECT_EQ(h.V->GrabbedHeaderEdge(), -1);
  h.Move(TPoint{edge + 4, hh / 2}, {});
  EXPECT_EQ(h.V->GrabbedHeaderEdge(), 0);
  EXPECT_EQ(h.V->Cursor(), crHSplit);
  h.Press(TPoint{edge + 4, hh / 2});
  h.Move(TPoint{edge + 34, hh / 2});
  EXPECT_EQ(h.V->ColumnWidth(zvmtpTop), before + 30);
  EXPECT_EQ(h.V->ColumnWidth(zvmtpBottom), -1);
  // Never below 0 nor wider than the room beside the picture.
  h.Move(TPoint{-2000, hh / 2});
  EXPECT_EQ(h.V->ColumnWidth(zvmtpTop), 0);
  h.Move(TPoint{5000, hh / 2});
  EXPECT_EQ(h.V->ColumnWidth(zvmtpTop), h.V->ClientWidth() - picture - 2 * h.V->HorizBorder());
  h.Release(TPoint{5000, hh / 2});
  EXPECT_EQ(h.V->GrabbedHeaderEdge(), -1);
  EXPECT_NE(h.V->Cursor(), crHSplit);
  EXPECT_EQ(h.V->SelectedIndex(), -1);
}

TEST(MViewMouse, DoubleClickFiresOnDblClickThenEditsUnlessReadOnly) {
  Host h(400, 300, 3);
  // The editor finds the texts where the painting put them (in every cell alike).
  h.V->SetDefaultBottomText(zvdtCustom);
  for (Integer i = 0; i < 3; ++i) h.V->SetImageText(i, zvmtpBottom, u"caption");
  h.V->MeasureTextHeight(zvmtpBottom, true);
  h.V->Relayout(true, false);
  h.Paint();
  Integer dbl = 0;
  h.V->OnDblClick = [&dbl](TObject*) { ++dbl; };
  const TRect r = h.V->EditorTextRect(1, zvmtpBottom);
  ASSERT_GT(r.Bottom, r.Top);
  const TPoint p{r.Left + 5 - h.V->ViewX(), r.Bottom - h.V->ViewY()};  // inside the 2 extra pixels
  h.V->SetReadOnly(true);
  h.Click(1);
  InjectMouse(h.V, WM_LBUTTONDBLCLK, ssLeft, p.X, p.Y);
  InjectMouse(h.V, WM_LBUTTONUP, {}, p.X, p.Y);
  EXPECT_EQ(dbl, 1);
  EXPECT_EQ(h.V->TextEditor(), nullptr);
  h.V->SetReadOnly(false);
  h.Press(p);
  h.Release(p);
  InjectMouse(h.V, WM_LBUTTONDBLCLK, ssLeft, p.X, p.Y);
  InjectMouse(h.V, WM_LBUTTONUP, {}, p.X, p.Y);
  EXPECT_EQ(dbl, 2);
  ASSERT_NE(h.V->TextEditor(), nullptr);
  EXPECT_EQ(h.V->TextEditor()->Text(), "caption");
  EXPECT_EQ(h.V->SelectedIndex(), 1);
}

// Every handler clears the user-action mark when an event handler raises; OnAfterEvent still
// follows mouse down, mouse up and key down, never mouse move or a scroll bar.
TEST(MViewMouse, HandlersClearTheMarkWhenAnEventRaises) {
  Host h(400, 300, 60);
  h.V->SetEnableMultiSelect(true);
  auto raise = [](TObject*, bool&) { throw std::runtime_error("veto"); };
  const TPoint m0 = h.Mid(0), m2 = h.Mid(2);
  struct Case {
    const char* Name;
    std::function<void()> Deliver;
    std::vector<TZVAfterEvent> After;
  } cases[] = {
      {"mouse down", [&] { h.V->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(m0.X, m0.Y)); }, {zvaeMouseDown}},
      {"mouse move", [&] { h.V->Perform(WM_MOUSEMOVE, MK_LBUTTON, PointToLParam(m2.X, m2.Y)); }, {}},
      {"mouse up", [&] { h.V->Perform(WM_LBUTTONUP, 0, PointToLParam(m0.X, m0.Y)); }, {zvaeMouseUp}},
      {"key down", [&] { h.V->Perform(CN_KEYDOWN, VK_RIGHT, 0); }, {zvaeKeyDown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    h.V->OnSelectionChanging = nullptr;
    if (std::string(c.Name) == "mouse move") {
      h.V->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(m0.X, m0.Y));
    } else if (std::string(c.Name) == "mouse up") {
      // A press on a selected image selects at the release.
      h.V->SelectImage(0);
      h.V->Perform(WM_LBUTTONDOWN, MK_LBUTTON, PointToLParam(m0.X, m0.Y));
    }
    h.After.clear();
    h.V->OnSelectionChanging = raise;
    EXPECT_THROW(c.Deliver(), std::runtime_error);
    EXPECT_FALSE(h.V->InUserAction());
    EXPECT_EQ(h.After, c.After);
  }
  // A scroll bar: OnViewChange raising leaves no mark and no OnAfterEvent.
  h.V->OnSelectionChanging = nullptr;
  h.V->OnViewChange = [](TObject*, Integer) { throw std::runtime_error("view"); };
  h.After.clear();
  EXPECT_THROW(h.V->Perform(WM_VSCROLL, SB_LINEDOWN, 0), std::runtime_error);
  EXPECT_FALSE(h.V->InUserAction());
  EXPECT_TRUE(h.After.empty());
}

// ---- hints ----

TEST(MViewHint, LinesJoinedByCrLfOnlyWithValues) {
  Host h(400, 300, 0);
  h.V->FileInfoReader = [](const std::string&, Int64& Size, double& Created, double& Modified) {
    Size = 2048;
    Created = 45000.0;
    Modified = 0;
    return true;
  };
  h.V->InsertImage(0, 0);
  h.V->SetImageFileName(0, u"/pics/a.png");
  TZVBitmap picture;
  picture.AllocateFilled(20, 10, clRed, 255);
  h.V->AssignImageBitmap(0, &picture);
  std::string hint;
  h.V->GetThumbnailHint(0, hint);
  const std::string want = LookupWordUTF8(124) + ": a.png\r\n" + LookupWordUTF8(255) + ": /pics/\r\n" +
                           LookupWordUTF8(256) + ": 20 x 10\r\n" + LookupWordUTF8(257) + ": " +
                           Utf16ToUtf8(h.V->TextOfKind(0, zvdtFileType)) + "\r\n" + LookupWordUTF8(96) + ": " +
                           FormatByteSize(2048) + "\r\n" + LookupWordUTF8(258) + ": ";
  EXPECT_EQ(hint.substr(0, want.size()), want);
  EXPECT_EQ(hint.find(LookupWordUTF8(259)), std::string::npos);  // no modification date
  // A folder: its name only, with the dates.
  h.V->InsertImage(1, 0);
  h.V->SetImageFileName(1, u"/pics/holiday");
  h.V->GetMultiBitmap()->GetImageInfo(1)->Kind = 2;
  h.V->GetThumbnailHint(1, hint);
  EXPECT_EQ(hint.substr(0, hint.find("\r\n")), LookupWordUTF8(255) + ": /pics/holiday");
  EXPECT_NE(hint.find(LookupWordUTF8(258) + ": "), std::string::npos);
  // No file name: the texts, one per line.
  h.V->SetDefaultTopText(zvdtCustom);
  h.V->SetDefaultBottomText(zvdtCustom);
  h.V->InsertImage(2, 0);
  h.V->SetImageText(2, zvmtpTop, u"top");
  h.V->SetImageText(2, zvmtpBottom, u"bottom");
  h.V->GetThumbnailHint(2, hint);
  EXPECT_EQ(hint, "top\r\nbottom");
  h.V->GetThumbnailHint(7, hint);
  EXPECT_EQ(hint, "");
}

TEST(MViewHint, OnGetHintSourcesAndTheTimeOut) {
  Host h(400, 300, 3);
  std::vector<std::pair<TZVHintSource, Integer>> asked;
  h.V->OnGetHint = [&asked](TObject*, TZVHintSource S, Integer Idx, Integer, std::string& Hint) {
    asked.emplace_back(S, Idx);
    Hint = "hint " + std::to_string(Idx);
  };
  h.Move(h.Mid(1), {});
  h.V->SetShowThumbnailHint(true);
  h.Move(h.Mid(2), {});
  h.Move(h.Mid(2), ssLeft);  // a held button gives the control's hint
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], std::make_pair(zvhsControl, -1));
  EXPECT_EQ(asked[1], std::make_pair(zvhsThumbnail, 2));
  EXPECT_EQ(asked[2], std::make_pair(zvhsControl, -1));
  EXPECT_EQ(h.V->Hint(), "hint -1");
  // On a check box and on a thumbnail button (window coordinates; the view is not scrolled).
  Integer buttonSeen = -2;
  h.V->OnGetHint = [&](TObject*, TZVHintSource S, Integer Idx, Integer Button, std::string& Hint) {
    asked.emplace_back(S, Idx);
    buttonSeen = Button;
    Hint = "hint";
  };
  h.V->SetCheckboxes(zvcbAlways);
  h.V->ThumbnailButtonCount = 2;
  h.V->Relayout(true, false);
  h.Paint();
  const TRect cb = h.V->CheckboxRect(1);
  h.Move(TPoint{cb.Left + 1, cb.Top + 1}, {});
  EXPECT_EQ(asked.back(), std::make_pair(zvhsCheckbox, 1));
  const TSize box = h.Box();
  const TRect cell{h.V->GetImageX(2), h.V->GetImageY(2), h.V->GetImageX(2) + box.cx, h.V->GetImageY(2) + box.cy};
  const TRect br = h.V->ThumbnailButtonRect(cell, 1);
  h.Move(TPoint{(br.Left + br.Right) / 2, (br.Top + br.Bottom) / 2}, {});
  EXPECT_EQ(asked.back(), std::make_pair(zvhsButton, 2));
  EXPECT_EQ(buttonSeen, 1);
  THintInfo info;
  info.HideTimeout = 2500;
  h.V->Perform(CM_HINTSHOW, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.HideTimeout, GetGlobalSettings()->ThumbnailHintHidePause);
  EXPECT_EQ(info.HideTimeout, 10000);
}

// ---- keys ----

TEST(MViewKeys, KeysGiveTheirMoveCodes) {
  Host h(400, 300, 100);
  const Integer c = h.V->ColumnsInEffect();
  const Integer p = (h.V->ClientHeight() - h.V->VertBorder()) / h.Pitch().cy;
  ASSERT_GE(c, 3);
  ASSERT_GE(p, 1);
  const Integer start = 4 * c + 1;
  struct Row {
    Word Key;
    Integer Want;
  } rows[] = {{VK_PRIOR, start - c * p}, {VK_NEXT, start + c * p}, {VK_END, 99},          {VK_HOME, 0},
              {VK_LEFT, start - 1},      {VK_UP, start - c},       {VK_RIGHT, start + 1}, {VK_DOWN, start + c}};
  for (const Row& r : rows) {
    h.V->SelectImage(start);
    h.After.clear();
    h.Key(r.Key);
    EXPECT_EQ(h.V->SelectedIndex(), r.Want) << r.Key;
    EXPECT_EQ(h.After, (std::vector<TZVAfterEvent>{zvaeKeyDown, zvaeKeyUp})) << r.Key;
  }
  // The view scrolled to show the target whole.
  h.V->SelectImage(0);
  h.Key(VK_END);
  EXPECT_GT(h.V->ViewY(), 0);
  EXPECT_LE(h.V->GetImageY(99) + h.Box().cy - h.V->ViewY(), h.V->ClientHeight());
}

TEST(MViewKeys, MovesStopAtTheEndsAndSwapForRightToLeft) {
  Host h(400, 300, 10);
  const Integer c = h.V->ColumnsInEffect();
  h.V->SelectImage(9);
  h.Key(VK_DOWN);  // on the last row
  EXPECT_EQ(h.V->SelectedIndex(), 9);
  h.Key(VK_RIGHT);
  EXPECT_EQ(h.V->SelectedIndex(), 9);
  h.V->SelectImage(0);
  h.Key(VK_NEXT);
  h.Key(VK_NEXT);
  EXPECT_EQ(h.V->SelectedIndex(), 9);
  h.Key(VK_PRIOR);
  h.Key(VK_PRIOR);
  EXPECT_EQ(h.V->SelectedIndex(), 0);
  h.Key(VK_UP);
  h.Key(VK_LEFT);
  EXPECT_EQ(h.V->SelectedIndex(), 0);
  h.V->SetBiDiMode(bdRightToLeft);
  h.V->SelectImage(1);
  h.Key(VK_RIGHT);
  EXPECT_EQ(h.V->SelectedIndex(), 0);
  h.Key(VK_LEFT);
  EXPECT_EQ(h.V->SelectedIndex(), 1);
  h.V->MoveSelection(3);
  EXPECT_EQ(h.V->SelectedIndex(), 1 + c);
  // Nothing without images.
  Host e(400, 300, 0);
  e.V->MoveSelection(4);
  EXPECT_EQ(e.V->SelectedIndex(), -1);
}

TEST(MViewKeys, ShiftRangesFromTheAnchorOrTheCurrentImage) {
  Host h(400, 300, 12);
  h.V->SetEnableMultiSelect(true);
  h.Click(2);
  h.Key(VK_RIGHT, ssShift);
  h.Key(VK_RIGHT, ssShift);
  EXPECT_EQ(h.Selected(), (Ints{2, 3, 4}));
  EXPECT_EQ(h.V->AnchorIndex(), 2);
  // An arrow without Shift leaves no anchor: a Shift click ranges from image 0 ...
  h.Key(VK_RIGHT);
  EXPECT_EQ(h.V->AnchorIndex(), -1);
  EXPECT_EQ(h.Selected(), (Ints{5}));
  h.Click(3, ssShift);
  EXPECT_EQ(h.Selected(), (Ints{0, 1, 2, 3}));
  // ... and Shift with an arrow from the current image.
  h.Key(VK_RIGHT);
  h.Key(VK_RIGHT, ssShift);
  EXPECT_EQ(h.Selected(), (Ints{4, 5}));
  // Ctrl+A.
  h.Key('A', ssCtrl);
  EXPECT_EQ(h.V->SelectedCount(), 12);
}

TEST(MViewKeys, NavigateSpecialKeysAndKeyUp) {
  Host h(400, 300, 5);
  EXPECT_EQ(h.V->Navigate(3), 4);
  EXPECT_EQ(h.V->SelectedIndex(), 4);
  EXPECT_EQ(h.V->Navigate(2), 4);
  EXPECT_EQ(h.V->Navigate(1), 3);
  EXPECT_EQ(h.V->Navigate(0), 0);
  EXPECT_EQ(h.V->Navigate(1), 0);
  // In single display mode through the frames.
  h.V->SetDisplayMode(mdSingle);
  EXPECT_EQ(h.V->Navigate(2), 1);
  EXPECT_EQ(h.V->CurrentFrame(), 1);
  EXPECT_EQ(h.V->SelectedIndex(), 0);
  Host e(400, 300, 0);
  EXPECT_EQ(e.V->Navigate(2), -1);
  for (WPARAM k = 32; k <= 41; ++k) EXPECT_EQ(h.V->Perform(CM_WANTSPECIALKEY, k, 0), k >= 33 && k <= 40 ? 1 : 0) << k;
  // The key-up notification of a navigation key fires zvaeKeyUp once.
  h.After.clear();
  h.V->Perform(CN_KEYUP, VK_LEFT, 0);
  EXPECT_EQ(h.After, (std::vector<TZVAfterEvent>{zvaeKeyUp}));
}

// ---- wheel ----

TEST(MViewWheel, ActionsDirectionsAndTheAltSettings) {
  Host h(400, 300, 200);
  const Integer pitch = h.Pitch().cy;
  auto wheel = [&h](Integer Delta, TShiftState S = {}) { InjectMouseWheel(h.V, Delta, S, 50, 50); };
  // Towards the user scrolls down: trunc(pitch / 8 x 8).
  wheel(-120);
  EXPECT_EQ(h.V->ViewY(), pitch);
  EXPECT_EQ(h.ViewChanges.back(), 0);
  h.V->MouseWheelParams()->SetInvertDirection(true);
  wheel(-120);
  EXPECT_EQ(h.V->ViewY(), 0);
  h.V->MouseWheelParams()->SetInvertDirection(false);
  h.V->MouseWheelParams()->SetVariation(zvmwAbsolute);
  h.V->MouseWheelParams()->SetValue(30);
  wheel(-120);
  wheel(-120);
  wheel(120);
  EXPECT_EQ(h.V->ViewY(), 30);
  // Ctrl uses the other settings: zoom by 8 percent of 100.
  wheel(-120, ssCtrl);
  EXPECT_DOUBLE_EQ(h.V->ThumbnailZoom(), 108);
  EXPECT_EQ(h.ViewChanges.back(), 1);
  wheel(120, ssCtrl);
  EXPECT_DOUBLE_EQ(h.V->ThumbnailZoom(), 108 - 9);  // round(108 x 8 / 100) = 9
  h.V->MouseWheelParamsAlt()->SetVariation(zvmwAbsolute);
  h.V->MouseWheelParamsAlt()->SetValue(1);
  wheel(-120, ssCtrl);
  EXPECT_DOUBLE_EQ(h.V->ThumbnailZoom(), 100);
  // Navigate: towards the user goes to the next image.
  h.V->MouseWheelParams()->SetAction(zvmwNavigate);
  wheel(-120);
  wheel(-120);
  wheel(120);
  EXPECT_EQ(h.V->SelectedIndex(), 0);
  wheel(-120);
  EXPECT_EQ(h.V->SelectedIndex(), 1);
  // Zoom view: one preset back for each notch towards the user.
  h.V->MouseWheelParams()->SetAction(zvmwZoomView);
  h.V->SetViewPreset(5);
  const Integer preset = h.V->GetViewPreset();
  wheel(-120);
  EXPECT_EQ(h.V->GetViewPreset(), preset - 1);
  // Nothing for zvmwNone.
  h.V->MouseWheelParams()->SetAction(zvmwNone);
  const Integer y = h.V->ViewY();
  wheel(-120);
  EXPECT_EQ(h.V->ViewY(), y);
}

TEST(MViewWheel, OneRowScrollsHorizontally) {
  Host h(400, 300, 50);
  h.V->SetGridWidth(0);
  ASSERT_GT(h.V->MaxViewX(), 0);
  InjectMouseWheel(h.V, -120, {}, 50, 50);
  EXPECT_EQ(h.V->ViewX(), h.Pitch().cx);
  EXPECT_EQ(h.V->ViewY(), 0);
}

// ---- scroll bars ----

TEST(MViewScrollBars, CodesUseEachBarsOwnSteps) {
  Host h(400, 300, 300);
  h.V->SetGridWidth(20);
  ASSERT_GT(h.V->MaxViewX(), 200);
  ASSERT_GT(h.V->MaxViewY(), 1000);
  const TSize box = h.Box(), pitch = h.Pitch();
  auto v = [&h](Word Code, Word Pos = 0) { h.V->Perform(WM_VSCROLL, MakeWParam(Code, Pos), 0); };
  auto hz = [&h](Word Code, Word Pos = 0) { h.V->Perform(WM_HSCROLL, MakeWParam(Code, Pos), 0); };
  v(SB_LINEDOWN);
  EXPECT_EQ(h.V->ViewY(), pitch.cy);
  v(SB_LINEDOWN);
  v(SB_LINEUP);
  EXPECT_EQ(h.V->ViewY(), 2 * pitch.cy - (box.cy + h.V->VertBorder()));
  v(SB_TOP);
  v(SB_PAGEDOWN);
  EXPECT_EQ(h.V->ViewY(), h.V->ClientHeight());
  v(SB_BOTTOM);
  EXPECT_EQ(h.V->ViewY(), h.V->MaxViewY());
  v(SB_THUMBPOSITION, 1000);
  const double scale = h.V->ScrollBarState(SB_VERT).Scale;
  EXPECT_EQ(h.V->ViewY(), static_cast<Integer>(Trunc(1000 * scale)));
  h.V->VScrollBarParams()->Tracking = false;
  v(SB_THUMBTRACK, 3000);
  EXPECT_EQ(h.V->ViewY(), static_cast<Integer>(Trunc(1000 * scale)));
  h.V->VScrollBarParams()->Tracking = true;
  v(SB_THUMBTRACK, 3000);
  EXPECT_EQ(h.V->ViewY(), static_cast<Integer>(Trunc(3000 * scale)));
  v(SB_ENDSCROLL);
  EXPECT_EQ(h.V->ViewY(), static_cast<Integer>(Trunc(3000 * scale)));
  // Each bar's own steps.
  h.V->VScrollBarParams()->LineStep = 7;
  h.V->VScrollBarParams()->PageStep = 50;
  h.V->HScrollBarParams()->LineStep = 3;
  v(SB_TOP);
  v(SB_LINEDOWN);
  v(SB_PAGEDOWN);
  EXPECT_EQ(h.V->ViewY(), 57);
  hz(SB_LINERIGHT);
  EXPECT_EQ(h.V->ViewX(), 3);
  h.V->HScrollBarParams()->LineStep = -1;
  hz(SB_LINERIGHT);
  EXPECT_EQ(h.V->ViewX(), 3 + pitch.cx);
  hz(SB_PAGERIGHT);
  EXPECT_EQ(h.V->ViewX(), 3 + pitch.cx + h.V->ClientWidth());
  EXPECT_EQ(h.ViewChanges.back(), 0);
  EXPECT_EQ(h.After.back(), zvaeScroll);
}

// ---- in-place editor ----

TEST(MViewEdit, StartsOnEditableKindsCommitsAndCancels) {
  Host h(400, 300, 3);
  h.Form->Show();
  h.V->SetDefaultTopText(zvdtCustom);
  for (Integer i = 0; i < 3; ++i) {
    h.V->SetImageFileName(i, u"/pics/photo.jpg");
    h.V->SetImageText(i, zvmtpTop, u"top");
  }
  h.V->SetDefaultBottomText(zvdtFileSize);
  h.V->MeasureTextHeight(zvmtpTop, true);
  h.V->MeasureTextHeight(zvmtpBottom, true);
  h.V->Relayout(true, false);
  h.Paint();
  // F2 with ReadOnly, and without a selection, does nothing.
  h.V->SetReadOnly(true);
  h.V->SelectImage(1);
  h.Key(VK_F1 + 1);
  EXPECT_EQ(h.V->TextEditor(), nullptr);
  h.V->SetReadOnly(false);
  // The bottom text is not an editable kind: the top one is edited.
  h.Key(VK_F1 + 1);
  ASSERT_NE(h.V->TextEditor(), nullptr);
  TEdit* e = h.V->TextEditor();
  EXPECT_TRUE(e->Visible());
  EXPECT_EQ(e->Parent(), h.V);
  // Enter commits without reaching the text.
  EXPECT_EQ(e->Text(), "top");
  e->SetText("first");
  std::vector<std::string> edited;
  bool allow = true;
  h.V->OnEditText = [&](TObject*, Integer Index, TZVMTextPos Pos, std::string& Text, bool& Allow) {
    edited.push_back(std::to_string(Index) + ":" + std::to_string(Pos) + ":" + Text);
    Allow = allow;
  };
  InjectKey(e, VK_RETURN, {}, true, u'\r');
  EXPECT_EQ(h.V->TextEditor(), nullptr);
  EXPECT_EQ(edited, (std::vector<std::string>{"1:0:first"}));
  EXPECT_EQ(h.V->GetImageText(1, zvmtpTop), u"first");
  // Refused: the editor stays open; Escape cancels.
  h.Key(VK_F1 + 1);
  e = h.V->TextEditor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Text(), "first");
  EXPECT_EQ(e->SelLength(), 5);
  e->SetText("second");
  allow = false;
  InjectKey(e, VK_TAB, {}, true, u'\t');
  EXPECT_EQ(h.V->TextEditor(), e);
  EXPECT_EQ(e->Text(), "second");
  InjectKey(e, VK_ESCAPE, {}, true, u'\x1b');
  EXPECT_EQ(h.V->TextEditor(), nullptr);
  EXPECT_EQ(h.V->GetImageText(1, zvmtpTop), u"first");
  // Tab commits.
  allow = true;
  h.Key(VK_F1 + 1);
  h.V->TextEditor()->SetText("third");
  InjectKey(h.V->TextEditor(), VK_TAB, {}, true, u'\t');
  EXPECT_EQ(h.V->GetImageText(1, zvmtpTop), u"third");
  // A press closes it saving; a selection change or a scroll without saving.
  h.Key(VK_F1 + 1);
  h.V->TextEditor()->SetText("pressed");
  h.Click(2);
  EXPECT_EQ(h.V->TextEditor(), nullptr);
  EXPECT_EQ(h.V->GetImageText(1, zvmtpTop), u"pressed");
  h.Key(VK_F1 + 1);
  h.V->TextEditor()->SetText("moved");
  h.V->MoveSelection(0);
  EXPECT_EQ(h.V->TextEditor(), nullptr);
  EXPECT_EQ(h.V->GetImageText(2, zvmtpTop), u"top");
  h.Key(VK_F1 + 1);
  h.V->TextEditor()->SetText("scrolled");
  h.V->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_EQ(h.V->TextEditor(), nullptr);
  EXPECT_EQ(h.V->GetImageText(1, zvmtpTop), u"pressed");
}

TEST(MViewEdit, FileNamesKeepTheExtensionUnselected) {
  Host h(400, 300, 2);
  h.V->SetImageFileName(0, u"/pics/photo.large.jpg");
  h.V->SetImageFileName(1, u"/pics/other.png");
  h.V->SetDefaultBottomText(zvdtFilename);
  h.V->MeasureTextHeight(zvmtpBottom, true);
  h.V->Relayout(true, false);
  h.Paint();
  h.V->SelectImage(0);
  ASSERT_TRUE(h.V->StartTextEdit(false));
  EXPECT_EQ(h.V->TextEditor()->Text(), "photo.large.jpg");
  EXPECT_EQ(h.V->TextEditor()->SelStart(), 0);
  EXPECT_EQ(h.V->TextEditor()->SelLength(), 11);
  h.V->CloseTextEdit(true);
  EXPECT_EQ(h.V->TextEditor(), nullptr);
  // Not a custom text: nothing is stored.
  EXPECT_EQ(h.V->GetImageText(0, zvmtpBottom), u"");
  // Kinds that cannot be edited.
  h.V->SetDefaultBottomText(zvdtImageDimensions);
  EXPECT_FALSE(h.V->StartTextEdit(false));
}

// ---- gestures ----

namespace mviewint {

struct GestureHost : Host {
  GestureHost() : Host(400, 300, 200) { V->GesturesReady = true; }
  LRESULT Send(DWord Id, DWord Flags, uint64_t Arguments, TPoint Client = TPoint{100, 100}) {
    GESTUREINFO g;
    g.dwID = Id;
    g.dwFlags = Flags;
    g.ullArguments = Arguments;
    const TPoint s = V->ClientToScreen(Client);
    g.ptsLocationX = int16_t(s.X);
    g.ptsLocationY = int16_t(s.Y);
    return InjectGesture(V, g);
  }
  std::vector<DWord> Config() {
    std::vector<DWord> r;
    for (const GESTURECONFIG& c : GestureConfigOf(V->Handle())) r.insert(r.end(), {c.dwID, c.dwWant, c.dwBlock});
    return r;
  }
};

}  // namespace mviewint

TEST(MViewGestures, OffByDefaultAndConfiguredWhenOn) {
  mviewint::GestureHost h;
  EXPECT_FALSE(h.V->GesturePan()->Enabled);
  EXPECT_FALSE(h.V->GestureZoom()->Enabled);
  EXPECT_TRUE(h.V->GesturePan()->AllowInertia && h.V->GestureZoom()->AllowInertia);
  EXPECT_TRUE(h.V->GestureZoom()->SnapEnabled);
  EXPECT_EQ(h.V->GestureZoom()->SnapDistance, 5.0);
  EXPECT_EQ(h.V->GestureZoom()->MinZoom, 1.0);
  EXPECT_EQ(h.V->GestureZoom()->MaxZoom, 8000.0);
  h.Send(GID_BEGIN, GF_BEGIN, 0);
  EXPECT_TRUE(h.Config().empty());
  h.V->GesturePan()->Enabled = true;
  h.V->GestureZoom()->Enabled = true;
  h.Send(GID_BEGIN, GF_BEGIN, 0);
  EXPECT_EQ(h.Config(), (std::vector<DWord>{GID_PAN, 17 + 2 + 4, 8, GID_ZOOM, 1, 0}));
  h.V->GesturePan()->SingleFingerVertical = false;
  h.V->GestureZoom()->Enabled = false;
  h.Send(GID_BEGIN, GF_BEGIN, 0);
  EXPECT_EQ(h.Config(), (std::vector<DWord>{GID_PAN, 17 + 4, 8}));
  // Without the platform's gesture functions, default handling only.
  h.V->GesturesReady = false;
  h.V->GestureZoom()->Enabled = true;
  h.Send(GID_BEGIN, GF_BEGIN, 0);
  EXPECT_EQ(h.Config(), (std::vector<DWord>{GID_PAN, 17 + 4, 8}));
  h.Send(GID_ZOOM, GF_BEGIN, 100);
  h.Send(GID_ZOOM, 0, 200);
  EXPECT_DOUBLE_EQ(h.V->ThumbnailZoom(), 100);
  EXPECT_EQ(OpenGestureInfoHandles(), 0);
}

TEST(MViewGestures, ZoomLimitsSnapsAndWaitsForADistance) {
  mviewint::GestureHost h;
  h.V->GestureZoom()->Enabled = true;
  h.Send(GID_ZOOM, GF_BEGIN, 200);
  h.Send(GID_ZOOM, 0, 300);
  EXPECT_DOUBLE_EQ(h.V->ThumbnailZoom(), 150);
  EXPECT_EQ(h.ViewChanges.back(), 1);
  h.Send(GID_ZOOM, 0, 206);  // 103 snaps to 100
  EXPECT_DOUBLE_EQ(h.V->ThumbnailZoom(), 100);
  h.Send(GID_ZOOM, 0, 4000000);
  EXPECT_DOUBLE_EQ(h.V->ThumbnailZoom(), 8000);
  h.V->GestureZoom()->Multiplier = 0.5;
  h.Send(GID_ZOOM, GF_BEGIN, 100);
  h.Send(GID_ZOOM, GF_END, 120);  // 8000 x 1.2 is limited to 8000, then halved
  EXPECT_DOUBLE_EQ(h.V->ThumbnailZoom(), 4000);
  // A begin at distance 0 would divide by it: the zoom stays until a begin with a distance.
  h.V->GestureZoom()->Multiplier = 1;
  h.Send(GID_ZOOM, GF_BEGIN, 0);
  h.Send(GID_ZOOM, 0, 50);
  EXPECT_DOUBLE_EQ(h.V->ThumbnailZoom(), 4000);
  h.Send(GID_ZOOM, GF_BEGIN, 100);
  h.Send(GID_ZOOM, 0, 50);
  EXPECT_DOUBLE_EQ(h.V->ThumbnailZoom(), 2000);
  EXPECT_EQ(OpenGestureInfoHandles(), 0);
}

// Live touch: the platform turns two fingers moving apart into zoom records, which reach the
// view's own handling once the library has started.
TEST(MViewGestures, TwoFingersMovingApartZoomTheThumbnails) {
  ASSERT_TRUE(GestureFunctionsAvailable());
  TForm form(nullptr);
  form.SetClientSize(450, 350);
  auto* v = new TRadudizMView(&form);
  v->SetParent(&form);
  v->SetBounds(0, 0, 400, 300);
  v->GestureZoom()->Enabled = true;
  ASSERT_TRUE(InjectTouch(v, TTouchPhase::Begin, {{100, 100}, {200, 100}}));
  InjectTouch(v, TTouchPhase::Update, {{75, 100}, {225, 100}});
  InjectTouch(v, TTouchPhase::End, {{75, 100}, {225, 100}});
  EXPECT_DOUBLE_EQ(v->ThumbnailZoom(), 150);
  EXPECT_EQ(OpenGestureInfoHandles(), 0);
}

TEST(MViewGestures, PanScrollsWithinBoundsAndTheEventSeesTheRecord) {
  mviewint::GestureHost h;
  h.V->GesturePan()->Enabled = true;
  h.Send(GID_PAN, GF_BEGIN, 0, TPoint{100, 200});
  h.Send(GID_PAN, 0, 0, TPoint{90, 80});
  EXPECT_EQ(h.V->ViewX(), 0);  // no room sideways
  EXPECT_EQ(h.V->ViewY(), 120);
  EXPECT_EQ(h.ViewChanges.back(), 0);
  h.V->GesturePan()->Bounds = TRect{0, 0, 1000, 50};
  h.Send(GID_PAN, 0, 0, TPoint{90, 80});
  EXPECT_EQ(h.V->ViewY(), 50);
  h.V->GesturePan()->Multiplier = 2;
  h.Send(GID_PAN, 0, 0, TPoint{100, 180});
  EXPECT_EQ(h.V->ViewY(), 40);
  // The event gets the record unpacked; a handled gesture goes no further.
  struct Seen {
    TZVGestureFlags Flags;
    TZVGestureID Id;
    Integer Value, IX, IY, Tap;
  } seen{};
  h.V->OnRadudizGesture = [&seen](TObject*, TZVGestureFlags F, TZVGestureID Id, TSmallPoint, Integer Value, Integer IX,
                                  Integer IY, Integer Tap, bool& Handled) {
    seen = Seen{F, Id, Value, IX, IY, Tap};
    Handled = true;
  };
  const uint64_t args = (uint64_t(0x00050007) << 32) | 0x1234;
  h.Send(GID_PAN, GF_END | 8, args, TPoint{0, 0});
  EXPECT_EQ(seen.Id, zvgiPan);
  EXPECT_TRUE(seen.Flags.Contains(zvgfEnd));
  EXPECT_FALSE(seen.Flags.Contains(zvgfBegin));
  EXPECT_EQ(seen.Value, 0x1234);
  EXPECT_EQ(seen.IX, 7);
  EXPECT_EQ(seen.IY, 5);
  EXPECT_EQ(seen.Tap, 0x00050007);
  EXPECT_EQ(h.V->ViewY(), 40);
  EXPECT_EQ(OpenGestureInfoHandles(), 0);
}

}  // namespace zvt_zvmviewinteract_test
