// The rich-text control's floating toolbar and its font and colour dialogs. The dialogs are
// swapped through the control's hooks so that nothing modal runs.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>
#include "Forms.h"
#include "Menus.h"
#include "Messages.h"
#include "WinApi.h"
#include "zvrichedit.h"
#include "zvtestsupport.h"

namespace zvt_richedit_toolbar_test {


// Drives a rich-edit control on a visible form and checks the toolbar it creates: when it shows,
// where it sits, which buttons it has and how they act on the selection. SetUp replaces both
// dialogs with lambdas that record what they receive in the fixture and answer at once, so tests
// read FontCalls and ColorSeen afterwards. ShowToolbar switches the bar on, focuses the control
// and pumps messages until the bar is visible; tests that need the bar go through it. Input
// arrives as injected mouse and key messages or as direct Click calls, and results are read back
// from the control.
struct RichEditToolbar : ::testing::Test {
  std::unique_ptr<TForm> Form;
  TZVRichEdit* Edit = nullptr;
  struct FontCall {
    int Count = 0;
    Integer X = 0, Y = 0;
    std::string Name;
    Integer Size = 0;
  } FontCalls;
  // What the font hook returns. False plays a cancelled dialog, although the hook has by then
  // already changed the font it was handed.
  bool FontAnswer = true;
  // The colour the dialog was opened with, stored before the hook overwrites it with red.
  TColor ColorSeen = clNone;
  void SetUp() override {
    Application->Initialize();
    // Both lambdas capture this, so they must not outlive the fixture; TearDown removes them.
    SetRichEditDialogHooks(
        [this](TFont& F, HWND, Integer X, Integer Y) {
          ++FontCalls.Count;
          FontCalls.X = X;
          FontCalls.Y = Y;
          FontCalls.Name = F.Name();
          FontCalls.Size = F.Size();
          F.SetName("Courier New");
          F.SetSize(17);
          F.SetStyle({fsItalic});
          return FontAnswer;
        },
        [this](TColor& C, Integer, Integer) {
          ColorSeen = C;
          C = clRed;
          return true;
        });
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(100, 200, 500, 200);
    // The form is the owner and frees the control, so Edit is a plain pointer that dangles once
    // Form is reset.
    Edit = new TZVRichEdit(Form.get());
    Edit->SetParent(Form.get());
    Edit->SetBounds(10, 60, 450, 100);
    Form->Show();
    zvtest::PumpUntil([&] { return Form->Showing(); });
  }
  void TearDown() override {
    // The form and its control go first, while the hooks are still set; the hooks are then cleared
    // because they point into this fixture object.
    Form.reset();
    SetRichEditDialogHooks(nullptr, nullptr);
  }
  // Enables the toolbar with Settings and gives the control the focus.
  TZVRichToolbar* ShowToolbar(TZVRichAutoToolbar Settings = {}) {
    // Settings is a by-value copy, so a caller's own variable keeps Enabled as it was and must set
    // it before a later SetAutoToolbar call.
    Settings.Enabled = true;
    Edit->SetAutoToolbar(Settings);
    Edit->SetFocus();
    // Toolbar() is null until the bar has been created, hence the null test before Visible().
    zvtest::PumpUntil([&] { return Edit->Toolbar() && Edit->Toolbar()->Visible(); });
    return Edit->Toolbar();
  }
};

TEST_F(RichEditToolbar, ShownOnlyForAFocusedEditableEnabledControl) {
  Edit->SetFocus();
  zvtest::PumpUntil([&] { return Edit->Focused(); });
  EXPECT_EQ(Edit->Toolbar(), nullptr);  // not enabled: never created
  TZVRichToolbar* bar = ShowToolbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->Visible());
  EXPECT_EQ(bar->FormStyle(), fsStayOnTop);
  // The same bar object is hidden and shown again as the control's state changes; the pointer
  // taken above stays in use throughout.
  Edit->SetReadOnly(true);
  EXPECT_FALSE(bar->Visible());
  Edit->SetReadOnly(false);
  EXPECT_TRUE(bar->Visible());
  Edit->SetEnabled(false);
  EXPECT_FALSE(bar->Visible());
}

TEST_F(RichEditToolbar, ExcludedButtonsAndWideToolbar) {
  struct Case {
    // Input and expected result share a row: the narrow bar offers one drop-down alignment button,
    // the wide one four separate buttons, and excluding alignment removes both forms. Excluding
    // bullets takes the numbering button away too.
    TZVRichToolbarButtons Excluded;
    bool Wide, Align, AlignButtons, Lists;
  } cases[] = {
      {{}, false, true, false, true},
      {{}, true, false, true, true},
      {ZVRichToolbarButton(zvrbBullets), false, true, false, false},
      {ZVRichToolbarButton(zvrbAlignment), true, false, false, true},
      {ZVRichToolbarButton(zvrbAlignment) | ZVRichToolbarButton(zvrbBullets), true, false, false, false},
      {ZVRichToolbarButton(zvrbAlignment) | ZVRichToolbarButton(zvrbBullets), false, false, false, false},
  };
  TZVRichToolbar* bar = ShowToolbar();
  ASSERT_NE(bar, nullptr);
  for (const Case& c : cases) {
    TZVRichAutoToolbar s;
    s.Enabled = true;
    s.WideToolbar = c.Wide;
    s.ExcludedButtons = c.Excluded;
    // Settings are applied to a bar that is already showing, so every row also checks that the
    // buttons left by the previous row are shown or hidden afresh.
    Edit->SetAutoToolbar(s);
    SCOPED_TRACE(testing::Message() << "wide " << c.Wide << " excluded " << int(c.Excluded.Bits()));
    EXPECT_EQ(bar->btnAlign->Visible(), c.Align);
    for (TToolButton* b : {bar->btnAlignLeft, bar->btnAlignRight, bar->btnAlignCenter, bar->btnAlignJustify})
      EXPECT_EQ(b->Visible(), c.AlignButtons);
    EXPECT_EQ(bar->btnBullets->Visible(), c.Lists);
    EXPECT_EQ(bar->btnNumbering->Visible(), c.Lists);
    EXPECT_LE(bar->Width(), Edit->Width());
  }
}

TEST_F(RichEditToolbar, HintsComeFromTheWordTable) {
  TZVRichToolbar* bar = ShowToolbar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->btnFont->Hint(), "Select Font");
  EXPECT_EQ(bar->pbxFont->Hint(), "Font");
  EXPECT_EQ(bar->btnBold->Hint(), "Bold");
  EXPECT_EQ(bar->btnAlign->Hint(), "Alignment");
  EXPECT_EQ(bar->btnNumbering->Hint(), "Numbering");
  EXPECT_EQ(bar->pitAlignJustify->Caption(), "Justify Text");
  EXPECT_EQ(bar->Images->Count(), 11);
  EXPECT_EQ(bar->Images->Width(), 24);
}

TEST_F(RichEditToolbar, ButtonsFollowTheSelectionAndActOnIt) {
  // \fs20 is in half-points: 10 points, or 200 twips, the starting size for the size button below.
  // The text is "bold plain" in a left-aligned paragraph, then "centred" in a centred one.
  Edit->SetRTFText("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 {\\b bold} plain\\par\\qc centred\\par}");
  TZVRichToolbar* bar = ShowToolbar();
  ASSERT_NE(bar, nullptr);
  Edit->SetSelStart(0);
  Edit->SetSelLength(4);
  EXPECT_TRUE(bar->btnBold->Down());
  EXPECT_TRUE(bar->pitCut->Enabled());
  // Setting the start also drops the four-character selection, which is why Copy becomes disabled.
  // Position 7 lies inside "plain", so Bold is released.
  Edit->SetSelStart(7);
  EXPECT_FALSE(bar->btnBold->Down());
  EXPECT_FALSE(bar->pitCopy->Enabled());
  EXPECT_TRUE(bar->pitAlignLeft->Checked());
  // The first paragraph has ten characters, so 13 falls inside "centred" whether its break counts
  // as one position or two.
  Edit->SetSelStart(13);
  EXPECT_EQ(bar->btnAlign->ImageIndex(), 2);
  EXPECT_TRUE(bar->pitAlignCenter->Checked());
  // The drop-down button cycles left -> right -> centre -> justify -> left.
  bar->btnAlign->Click();
  EXPECT_EQ(Edit->Paragraph().Alignment, 3);
  bar->btnAlign->Click();
  EXPECT_EQ(Edit->Paragraph().Alignment, 0);
  bar->pitAlignRight->Click();
  EXPECT_EQ(Edit->Paragraph().Alignment, 1);
  // Italic through the button over a selection.
  Edit->SetSelStart(0);
  Edit->SetSelLength(4);
  // The selected word is already bold; italic has to be added without clearing that.
  bar->btnItalics->Click();
  EXPECT_TRUE(Edit->SelAttributes().Italic);
  EXPECT_TRUE(Edit->SelAttributes().Bold);
  // The size button: upper half grows, lower half shrinks by one point.
  InjectMouse(bar, WM_LBUTTONDOWN, {}, bar->btnFontSize->Left() + 5, 3);
  InjectMouse(bar, WM_LBUTTONUP, {}, bar->btnFontSize->Left() + 5, 3);
  // One point is 20 twips, so 200 becomes 220 after the click at height 3, and the click at height
  // 27 brings it back to 200.
  EXPECT_EQ(Edit->SelAttributes().SizeTwips, 220);
  InjectMouse(bar, WM_LBUTTONDOWN, {}, bar->btnFontSize->Left() + 5, 27);
  InjectMouse(bar, WM_LBUTTONUP, {}, bar->btnFontSize->Left() + 5, 27);
  EXPECT_EQ(Edit->SelAttributes().SizeTwips, 200);
}

TEST_F(RichEditToolbar, RightClickAnywhereOnTheBarOrTheContextMenuKeyOpensItsMenu) {
  Edit->SetText("some text");
  TZVRichToolbar* bar = ShowToolbar();
  ASSERT_NE(bar, nullptr);
  TMenuItem* menu = bar->popFunctions->Items();
  // Half the bar's height keeps each click inside it vertically, so the rows below vary just the
  // horizontal place.
  const Integer mid = bar->ToolBar->Height() / 2;
  struct {
    const char* Where;
    Integer X;
  } places[] = {{"the left edge", 1},
                {"a button", bar->btnBold->Left() + 5},
                {"the font box", bar->pbxFont->Left() + 20},
                {"the last button", bar->btnNumbering->Left() + bar->btnNumbering->Width() - 3}};
  for (const auto& p : places) {
    InjectMouse(bar->ToolBar, WM_RBUTTONDOWN, ssRight, p.X, mid);
    InjectMouse(bar->ToolBar, WM_RBUTTONUP, {}, p.X, mid);
    // The list must hold exactly this menu, so a second menu opened by the button under the
    // pointer would fail here too. Closing it afterwards gives the next place a clean start.
    EXPECT_EQ(OpenMenuItems(), std::vector<TMenuItem*>{menu}) << p.Where;
    CloseMenus();
  }
  // The buttons' own work stays with the left button.
  EXPECT_FALSE(Edit->SelAttributes().Bold);
  // The context-menu key in the control opens it, with the items' states up to date.
  Edit->SetSelStart(0);
  Edit->SetSelLength(4);
  InjectKey(Edit, VK_APPS, {}, true);
  EXPECT_EQ(OpenMenuItems(), std::vector<TMenuItem*>{menu});
  EXPECT_TRUE(bar->pitCopy->Enabled());
  CloseMenus();
  InjectKey(Edit, VK_F10, ssShift, true);
  EXPECT_EQ(OpenMenuItems(), std::vector<TMenuItem*>{menu});
  CloseMenus();
}

// Numbering holds one value per paragraph: 0 for none, 1 for bullets, 2 for numbers. Choosing one
// kind therefore replaces the other, and clicking the pressed button again returns it to 0.
TEST_F(RichEditToolbar, BulletsAndNumberingExcludeEachOther) {
  Edit->SetText("one\r\ntwo");
  TZVRichToolbar* bar = ShowToolbar();
  ASSERT_NE(bar, nullptr);
  Edit->SetSelStart(0);
  // Both paragraphs are selected, so the format read back describes the whole list and not a
  // single line.
  Edit->SetSelLength(Edit->TextLength());
  bar->btnBullets->Click();
  EXPECT_EQ(Edit->Paragraph().Numbering, 1);
  EXPECT_TRUE(bar->btnBullets->Down());
  bar->btnNumbering->Click();
  EXPECT_FALSE(bar->btnBullets->Down());
  EXPECT_TRUE(bar->btnNumbering->Down());
  TRichParaFormat p = Edit->Paragraph();
  EXPECT_EQ(p.Numbering, 2);
  EXPECT_EQ(p.NumberingStyle, 1);
  EXPECT_EQ(p.NumberingStart, 1);
  bar->btnNumbering->Click();
  EXPECT_EQ(Edit->Paragraph().Numbering, 0);
}

TEST_F(RichEditToolbar, PlacedAboveOrBelowNeverWiderThanTheEdit) {
  TZVRichAutoToolbar s;
  s.Position = zvpBelow;
  TZVRichToolbar* bar = ShowToolbar(s);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->Timer()->Enabled());
  EXPECT_EQ(bar->Timer()->Interval(), 100u);
  // Calling this directly makes the checks independent of when the 100 ms timer next fires.
  bar->UpdatePosition();
  const TPoint o = Edit->ClientOrigin();
  EXPECT_EQ(bar->Left(), o.X - 2);
  EXPECT_EQ(bar->Top(), o.Y + Edit->Height());
  EXPECT_EQ(bar->Height(), bar->ToolBar->Height() + 2);
  s.Position = zvpAbove;
  // ShowToolbar enabled its own copy, so s still has the flag unset here and would switch the bar
  // off.
  s.Enabled = true;
  Edit->SetAutoToolbar(s);
  bar->UpdatePosition();
  // The bar is its inner toolbar plus 2 pixels high, and a further 4 pixels separate it from the
  // control.
  EXPECT_EQ(bar->Top(), o.Y - bar->ToolBar->Height() - 2 - 4);
  Edit->SetWidth(120);
  bar->UpdatePosition();
  // The control, at 120 pixels, is now narrower than its buttons need, and the bar is cut to that
  // width.
  EXPECT_EQ(bar->Width(), 120);
}

TEST_F(RichEditToolbar, LongFontNamesAreCutWithDots) {
  TZVRichToolbar* bar = ShowToolbar();
  ASSERT_NE(bar, nullptr);
  TCanvas* c = bar->pbxFont->Canvas();
  // Text is measured with the canvas font, so it must match the bar's before any width is
  // compared.
  c->Font()->Assign(*bar->Font());
  EXPECT_EQ(TZVRichToolbar::FitFontName(c, "Arial", 126), "Arial");
  const std::string cut = TZVRichToolbar::FitFontName(c, "A Very Long Font Family Name Indeed Bold", 126);
  // This must stop the test: for a shorter string the unsigned size() - 3 would wrap round and
  // substr would throw.
  ASSERT_GT(cut.size(), 3u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "...");
  // Of the 126 pixels passed in, 42 are not available to the text, leaving 84 for the name
  // including its dots.
  EXPECT_LE(c->TextExtent(cut).cx, 126 - 42);
  EXPECT_EQ(cut.substr(0, 3), "A V");
}

TEST_F(RichEditToolbar, FontDialogFromCtrlDAndTheButtonOpensBelowTheToolbar) {
  Edit->SetText("hello world");
  Edit->SetSelStart(0);
  Edit->SetSelLength(5);
  // Without a toolbar, at the place given (0, 0: the dialog's own).
  InjectKey(Edit, 'D', ssCtrl, true);
  EXPECT_EQ(FontCalls.Count, 1);
  EXPECT_EQ(FontCalls.X, 0);
  EXPECT_EQ(FontCalls.Name, "Arial");
  EXPECT_EQ(FontCalls.Size, 10);
  TRichCharFormat f = Edit->SelAttributes();
  EXPECT_EQ(f.FontName, "Courier New");
  // The hook sets 17 points, and 17 * 20 gives 340 twips.
  EXPECT_EQ(f.SizeTwips, 340);
  EXPECT_TRUE(f.Italic);
  TZVRichToolbar* bar = ShowToolbar();
  ASSERT_NE(bar, nullptr);
  bar->btnFont->Click();
  EXPECT_EQ(FontCalls.Count, 2);
  EXPECT_EQ(FontCalls.X, bar->Left());
  // With the bar showing, the dialog is placed at its left edge and directly under its bottom
  // edge.
  EXPECT_EQ(FontCalls.Y, bar->Top() + bar->Height());
  // An explicit place wins; a cancelled dialog changes nothing.
  FontAnswer = false;
  Edit->SetSelStart(6);
  Edit->SetSelLength(5);
  const std::string before = Edit->RTFText();
  EXPECT_FALSE(Edit->ExecuteFontDialog(30, 40));
  EXPECT_EQ(FontCalls.X, 30);
  EXPECT_EQ(FontCalls.Y, 40);
  // The hook has already written Courier New into its font when it returns false, so an unchanged
  // RTF text proves the control discards that font.
  EXPECT_EQ(Edit->RTFText(), before);
  InjectKey(Edit, 'F', ssCtrl, true);
  // Ctrl+F opens the dialog as Ctrl+D does; the explicit call above was the third, so this is the
  // fourth.
  EXPECT_EQ(FontCalls.Count, 4);
}

TEST_F(RichEditToolbar, ColorDialogStartsAtTheSelectionColour) {
  Edit->SetText("hello");
  Edit->SetSelStart(0);
  Edit->SetSelLength(5);
  EXPECT_TRUE(Edit->ExecuteColorDialog(0, 0));
  EXPECT_EQ(ColorSeen, ColorToRGB(clWindowText));  // automatic reads as window text
  EXPECT_EQ(Edit->SelAttributes().Color, clRed);
  TZVRichToolbar* bar = ShowToolbar();
  ASSERT_NE(bar, nullptr);
  bar->pbxFontColorClick(bar->pbxFontColor);
  // The first call turned the selection red, so the second dialog must start from red and no
  // longer from the window text colour.
  EXPECT_EQ(ColorSeen, clRed);
}


// A control that counts its paintings.
class TCountingRichEdit : public TZVRichEdit {
 public:
  using TZVRichEdit::TZVRichEdit;
  // Tests compare this with an earlier reading, so the absolute number of paintings does not
  // matter.
  int Paints = 0;

 protected:
  void Paint() override {
    ++Paints;
    TZVRichEdit::Paint();
  }
};

TEST_F(RichEditToolbar, WordWrapRepaintsTheControl) {
  auto* e = new TCountingRichEdit(Form.get());
  e->SetParent(Form.get());
  e->SetBounds(10, 10, 80, 40);
  e->SetText("a line long enough to be broken in two");
  ASSERT_TRUE(zvtest::PumpUntil([&] { return e->Paints > 0; }));
  // Handles messages still waiting after the first painting, so that a leftover repaint is less
  // likely to be taken for one caused by the wrap change.
  Application->ProcessMessages();
  for (bool wrap : {false, true}) {
    // Read afresh in each pass, so the painting caused by the first change cannot satisfy the
    // second.
    const int before = e->Paints;
    e->SetWordWrap(wrap);
    EXPECT_TRUE(zvtest::PumpUntil([&] { return e->Paints > before; }, zvtest::kHangMs)) << wrap;
  }
}


}  // namespace zvt_richedit_toolbar_test
