// The rich-text control's interactive behaviour: shortcuts, typing, selection, undo, links.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include "Forms.h"
#include "Messages.h"
#include "SysUtils.h"
#include "WinApi.h"
#include "zvrichedit.h"
#include "zvrtf.h"

namespace zvt_richedit_control_test {


struct RichEditControl : ::testing::Test {
  std::unique_ptr<TForm> Form;
  TZVRichEdit* Edit = nullptr;
  void SetUp() override {
    Application->Initialize();
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBorderStyle(bsNone);
    Form->SetBounds(10, 10, 400, 200);
    Form->HandleNeeded();
    Edit = new TZVRichEdit(Form.get());
    Edit->SetParent(Form.get());
    Edit->SetBounds(0, 0, 400, 200);
    Edit->HandleNeeded();
  }
  void Ctrl(Word Key) { InjectKey(Edit, Key, ssCtrl, true); }
  void Type(const std::u16string& Text) {
    for (char16_t c : Text) InjectKey(Edit, 0, {}, true, c);
  }
};

TEST_F(RichEditControl, ShortcutsFormatTheSelection) {
  Edit->SetText("hello world");
  Edit->SetSelStart(0);
  Edit->SetSelLength(5);
  const std::string before = Edit->RTFText();
  Ctrl('B');
  EXPECT_TRUE(Edit->SelAttributes().Bold);
  Ctrl('B');
  EXPECT_EQ(Edit->RTFText(), before);  // twice leaves it as it was
  Ctrl('I');
  Ctrl('U');
  EXPECT_TRUE(Edit->SelAttributes().Italic);
  EXPECT_TRUE(Edit->SelAttributes().Underline);
  // Sizes step by one point.
  TRichCharFormat f = Edit->SelAttributes();
  f.SizeTwips = 160;
  Edit->SetSelAttributes(f);
  Ctrl(VK_OEM_COMMA);
  EXPECT_EQ(Edit->SelAttributes().SizeTwips, 140);
  Ctrl(VK_OEM_PERIOD);
  Ctrl(VK_OEM_PERIOD);
  EXPECT_EQ(Edit->SelAttributes().SizeTwips, 180);
  struct {
    Word Key;
    Byte Alignment;
  } align[] = {{'R', 1}, {'E', 2}, {'J', 3}, {'L', 0}};
  for (auto a : align) {
    Ctrl(a.Key);
    EXPECT_EQ(Edit->Paragraph().Alignment, a.Alignment) << char(a.Key);
  }
  // Ctrl+Space goes back to the default format.
  Ctrl(VK_SPACE);
  EXPECT_EQ(Edit->SelAttributes(), Edit->DefAttributes());
  // The rest of the text kept its format.
  Edit->SetSelStart(7);
  EXPECT_FALSE(Edit->SelAttributes().Italic);
}

TEST_F(RichEditControl, TypingReplacesTheSelectionAndEnterNeedsWantReturns) {
  Edit->SetText("abc");
  Edit->SetSelStart(1);
  Edit->SetSelLength(1);
  Type(u"XY");
  EXPECT_EQ(Edit->Text(), "aXYc");
  EXPECT_EQ(Edit->SelStart(), 3);
  Edit->SetWantReturns(false);
  InjectKey(Edit, VK_RETURN, {}, true, u'\r');
  EXPECT_EQ(Edit->Text(), "aXYc");
  Edit->SetWantReturns(true);
  InjectKey(Edit, VK_RETURN, {}, true, u'\r');
  EXPECT_EQ(Edit->Text(), "aXY\r\nc");
  EXPECT_EQ(Edit->SelStart(), 4);  // a paragraph end counts one position
  Edit->SetSelStart(0);
  Edit->SetSelLength(100);
  EXPECT_EQ(Edit->SelLength(), 5);
  Edit->SetSelText("new");
  EXPECT_EQ(Edit->SelText(), "new");
}

TEST_F(RichEditControl, UndoRedoAndTheUndoLimit) {
  Edit->SetText("x");
  EXPECT_FALSE(Edit->CanUndo());
  Edit->SetSelStart(1);
  Type(u"12");
  EXPECT_TRUE(Edit->CanUndo());
  Edit->Undo();
  EXPECT_EQ(Edit->Text(), "x1");
  EXPECT_TRUE(Edit->CanRedo());
  Edit->Redo();
  EXPECT_EQ(Edit->Text(), "x12");
  Edit->SetUndoLimit(1);
  Type(u"34");
  Edit->Undo();
  EXPECT_FALSE(Edit->CanUndo());
  EXPECT_EQ(Edit->Text(), "x123");
  Edit->SetUndoLimit(0);
  Type(u"5");
  EXPECT_FALSE(Edit->CanUndo());
}

TEST_F(RichEditControl, LinksHoverAndClickOnlyOnTheSameLinkAndButton) {
  Edit->SetRTFText(R"({\rtf1 \fs20 see http://a.example and www.b.example here})");
  const auto links = Edit->LinkRanges();
  ASSERT_EQ(links.size(), 2u);
  // Client points over each link: search along the first line.
  TPoint first{-1, -1}, second{-1, -1};
  for (Integer x = 0; x < 400; x += 2) {
    const Integer p = Edit->PositionAt(x, 6);
    if (first.X < 0 && p > links[0].first && p < links[0].second) first = TPoint{x, 6};
    if (second.X < 0 && p > links[1].first && p < links[1].second) second = TPoint{x, 6};
  }
  ASSERT_GE(first.X, 0);
  ASSERT_GE(second.X, 0) << Edit->PositionAt(399, 6) << " " << Edit->ClientWidth();
  std::vector<std::string> hovered, clicked;
  Edit->OnURLHover = [&](TObject*, const std::string& U) { hovered.push_back(U); };
  Edit->OnURLClick = [&](TObject*, const std::string& U, TMouseButton B) {
    clicked.push_back(U + (B == mbRight ? " right" : " left"));
  };
  InjectMouse(Edit, WM_MOUSEMOVE, {}, first.X, first.Y);
  ASSERT_FALSE(hovered.empty());
  EXPECT_EQ(hovered.back(), "http://a.example");
  // Pressed on one link, released over the other: no click.
  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, first.X, first.Y);
  InjectMouse(Edit, WM_LBUTTONUP, {}, second.X, second.Y);
  EXPECT_TRUE(clicked.empty());
  InjectMouse(Edit, WM_RBUTTONDOWN, ssRight, second.X, second.Y);
  InjectMouse(Edit, WM_RBUTTONUP, {}, second.X, second.Y);
  ASSERT_EQ(clicked.size(), 1u);
  EXPECT_EQ(clicked[0], "www.b.example right");
}

TEST_F(RichEditControl, BulletsAndNumberingExcludeEachOther) {
  Edit->SetText("item");
  Edit->SetSelNumbering(1);
  EXPECT_EQ(Edit->Paragraph().Numbering, 1);
  EXPECT_EQ(Edit->Paragraph().LeftIndent, 200);
  Edit->SetSelNumbering(2, 1, 1);
  EXPECT_EQ(Edit->Paragraph().Numbering, 2);
  EXPECT_EQ(Edit->Paragraph().NumberingStyle, 1);
  EXPECT_EQ(Edit->Paragraph().NumberingStart, 1);
  Edit->SetSelNumbering(0);
  EXPECT_EQ(Edit->Paragraph().LeftIndent, 0);
  // The numbering survives RTF.
  Edit->SetSelNumbering(2, 1, 4);
  TZVRichEdit other;
  other.SetRTFText(Edit->RTFText());
  EXPECT_EQ(other.Paragraph().NumberingStart, 4);
}

TEST_F(RichEditControl, UpAndDownKeysMoveALineAtTheSameColumn) {
  Edit->SetText("abcd\r\nabcd\r\nab");
  Edit->SetSelStart(1);
  InjectKey(Edit, VK_DOWN, {}, true);
  EXPECT_EQ(Edit->SelStart(), 6);  // the same column on the next line
  InjectKey(Edit, VK_DOWN, ssShift, true);
  EXPECT_EQ(Edit->SelStart(), 6);
  EXPECT_EQ(Edit->SelLength(), 5);
  EXPECT_EQ(Edit->CaretPosition(), 11);
  InjectKey(Edit, VK_UP, ssShift, true);
  EXPECT_EQ(Edit->SelLength(), 0);
  InjectKey(Edit, VK_UP, {}, true);
  EXPECT_EQ(Edit->SelStart(), 1);
  // Up on the first line goes to the start, down on the last to the end.
  InjectKey(Edit, VK_UP, {}, true);
  EXPECT_EQ(Edit->SelStart(), 0);
  Edit->SetSelStart(11);
  InjectKey(Edit, VK_DOWN, {}, true);
  EXPECT_EQ(Edit->SelStart(), Edit->TextLength());
}

TEST_F(RichEditControl, ShiftLeftAndRightMoveTheCaretAndKeepTheAnchor) {
  Edit->SetText("abcdef");
  Edit->SetSelStart(2);
  InjectKey(Edit, VK_RIGHT, ssShift, true);
  InjectKey(Edit, VK_RIGHT, ssShift, true);
  EXPECT_EQ(Edit->SelStart(), 2);
  EXPECT_EQ(Edit->SelLength(), 2);
  EXPECT_EQ(Edit->CaretPosition(), 4);
  // Back across the anchor: the selection turns to its left.
  for (int i = 0; i < 3; ++i) InjectKey(Edit, VK_LEFT, ssShift, true);
  EXPECT_EQ(Edit->SelStart(), 1);
  EXPECT_EQ(Edit->SelLength(), 1);
  EXPECT_EQ(Edit->CaretPosition(), 1);
  // The ends of the text hold it; a plain arrow collapses it to that side.
  for (int i = 0; i < 4; ++i) InjectKey(Edit, VK_LEFT, ssShift, true);
  EXPECT_EQ(Edit->SelStart(), 0);
  EXPECT_EQ(Edit->SelLength(), 2);
  InjectKey(Edit, VK_RIGHT, {}, true);
  EXPECT_EQ(Edit->SelStart(), 2);
  EXPECT_EQ(Edit->SelLength(), 0);
}

TEST_F(RichEditControl, DraggingSelectsFromThePressToThePointer) {
  Edit->SetText("hello world");
  const Integer y = 5, x0 = Edit->GutterWidth() + 1;  // the first character, past the selection bar
  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, x0, y);
  EXPECT_EQ(Edit->SelStart(), 0);
  InjectMouse(Edit, WM_MOUSEMOVE, ssLeft, 300, y);
  EXPECT_EQ(Edit->SelStart(), 0);
  EXPECT_EQ(Edit->SelLength(), 11);
  EXPECT_EQ(Edit->SelText(), "hello world");
  InjectMouse(Edit, WM_LBUTTONUP, {}, 300, y);
  // Moving without the button changes nothing; Shift+press extends from the anchor.
  InjectMouse(Edit, WM_MOUSEMOVE, {}, 2, y);
  EXPECT_EQ(Edit->SelLength(), 11);
  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft | ssShift, x0, y);
  InjectMouse(Edit, WM_LBUTTONUP, ssShift, x0, y);
  EXPECT_EQ(Edit->SelLength(), 0);
  // Dragging backwards leaves the caret at the start.
  Edit->SetSelStart(11);
  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, 300, y);
  InjectMouse(Edit, WM_MOUSEMOVE, ssLeft, 1, y);
  EXPECT_EQ(Edit->SelLength(), 11);
  EXPECT_EQ(Edit->CaretPosition(), 0);
  InjectMouse(Edit, WM_LBUTTONUP, {}, 1, y);
}

TEST_F(RichEditControl, TextAttributesChangeOnlyWhatIsWrittenOverTheirRange) {
  Edit->SetRTFText("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Times New Roman;}}\\f0\\fs20 one \\f1\\fs40 two three\\par}");
  Edit->SetSelStart(0);
  Edit->SetSelLength(7);
  TZVTextAttributes& sel = Edit->SelTextAttributes();
  sel.SetEffect(fsBold, true);
  // Each run keeps its own face and size; only the effect changed.
  EXPECT_EQ(Edit->Document().Paragraphs[0].Runs[0].Format.FontName, "Arial");
  Edit->SetSelStart(5);
  Edit->SetSelLength(1);
  EXPECT_EQ(sel.Name(), "Times New Roman");
  EXPECT_EQ(sel.Size(), 20);
  EXPECT_TRUE(sel.HasEffect(fsBold));
  Edit->SetSelStart(8);
  Edit->SetSelLength(1);
  EXPECT_FALSE(sel.HasEffect(fsBold));
  // Automatic colour reads as the window text; writing the window text sets it back.
  EXPECT_EQ(sel.Color(), clWindowText);
  sel.SetColor(clRed);
  EXPECT_EQ(sel.Color(), clRed);
  sel.SetColor(clWindowText);
  EXPECT_EQ(Edit->SelAttributes().Color, clDefault);
  sel.SetSize(12);
  EXPECT_EQ(Edit->SelAttributes().SizeTwips, 240);
  EXPECT_EQ(sel.Height(), MulDiv(12, GetScreenPixelsPerInch(), 72));
  sel.SetName(std::string(40, 'x'));
  EXPECT_EQ(sel.Name().size(), 32u);

  // The word kind with nothing selected changes the whole word around the caret.
  Edit->SetSelStart(10);  // inside "three"
  Edit->WordAttributes().SetStyle(TFontStyles{fsItalic});
  EXPECT_EQ(Edit->SelStart(), 10);
  EXPECT_EQ(Edit->SelLength(), 0);
  Edit->SetSelStart(8);
  Edit->SetSelLength(5);
  EXPECT_TRUE(Edit->SelTextAttributes().HasEffect(fsItalic));
  Edit->SetSelStart(4);
  Edit->SetSelLength(3);
  EXPECT_FALSE(Edit->SelTextAttributes().HasEffect(fsItalic));

  // The default kind changes the format of new text, not the document.
  const std::string before = Edit->RTFText();
  Edit->DefTextAttributes().SetName("Courier New");
  EXPECT_EQ(Edit->RTFText(), before);
  EXPECT_EQ(Edit->DefAttributes().FontName, "Courier New");
}

// With only a caret, every way of setting character attributes sets the format that the next
// typed text takes, reads back at once, and leaves the control's default format alone.
TEST_F(RichEditControl, CaretAttributesSetTheTypingFormat) {
  const TRichCharFormat def = Edit->DefAttributes();
  struct Case {
    const char* Name;
    std::function<void()> Set;
    std::function<bool(const TRichCharFormat&)> Took;
  } cases[] = {
      {"attributes object", [&] { Edit->SelTextAttributes().SetEffect(fsBold, true); },
       [](const TRichCharFormat& F) { return F.Bold; }},
      {"SetSelAttributes",
       [&] {
         TRichCharFormat f = Edit->SelAttributes();
         f.Italic = true;
         Edit->SetSelAttributes(f);
       },
       [](const TRichCharFormat& F) { return F.Italic; }},
      {"SetSelStyle", [&] { Edit->SetSelStyle(fsUnderline, true); }, [](const TRichCharFormat& F) { return F.Underline; }},
      {"ChangeSelSize", [&] { Edit->ChangeSelSize(3); }, [](const TRichCharFormat& F) { return F.SizeTwips == 300; }},
      {"Ctrl+B", [&] { Ctrl('B'); }, [](const TRichCharFormat& F) { return F.Bold; }},
      {"size attribute", [&] { Edit->SelTextAttributes().SetSize(20); },
       [](const TRichCharFormat& F) { return F.SizeTwips == 400; }},
  };
  for (const Case& c : cases) {
    Edit->SetRTFText("{\\rtf1 \\fs24 hello world\\par}");
    Edit->SetSelStart(5);
    const std::string before = Edit->RTFText();
    c.Set();
    EXPECT_TRUE(c.Took(Edit->SelAttributes())) << c.Name;
    EXPECT_EQ(Edit->DefAttributes(), def) << c.Name;
    EXPECT_EQ(Edit->RTFText(), before) << c.Name;  // nothing typed yet, nothing changed
    Type(u"XY");
    const auto& runs = Edit->Document().Paragraphs[0].Runs;
    ASSERT_EQ(runs.size(), 3u) << c.Name;
    EXPECT_EQ(runs[1].Text, u"XY") << c.Name;
    EXPECT_TRUE(c.Took(runs[1].Format)) << c.Name;
    EXPECT_FALSE(c.Took(runs[0].Format) || c.Took(runs[2].Format)) << c.Name;
  }
  // A caret that moves away and back forgets the typing format.
  Edit->SetRTFText("{\\rtf1 \\fs24 hello world\\par}");
  Edit->SetSelStart(5);
  Edit->SetSelStyle(fsBold, true);
  Edit->SetSelStart(2);
  Edit->SetSelStart(5);
  EXPECT_FALSE(Edit->SelAttributes().Bold);
  Type(u"Z");
  EXPECT_EQ(Edit->Document().Paragraphs[0].Runs.size(), 1u);
}

TEST_F(RichEditControl, RightToLeftReadingExchangesLeftAndRightAndParagraphsKeepTheirOwnFormat) {
  Edit->SetRTFText("{\\rtf1 \\pard\\tqr\\tx2000\\tqc\\tx3000 one\\par\\pard\\qc\\sb100 two\\par}");
  Edit->SetSelStart(0);
  Edit->SetBiDiMode(bdRightToLeft);
  // Left is where a line starts: the right edge.
  Edit->ParaAttributes().SetAlignment(0);
  EXPECT_EQ(Edit->Paragraph().Alignment, 1);
  EXPECT_EQ(Edit->ParaAttributes().Alignment(), 0);
  Ctrl('R');
  EXPECT_EQ(Edit->Paragraph().Alignment, 0);
  Ctrl('E');
  EXPECT_EQ(Edit->Paragraph().Alignment, 2);
  Edit->SetBiDiMode(bdLeftToRight);
  Ctrl('R');
  EXPECT_EQ(Edit->Paragraph().Alignment, 1);
  // A tab stop moved keeps its alignment.
  EXPECT_EQ(Edit->ParaAttributes().Tab(0), 100);
  Edit->ParaAttributes().SetTab(0, 50);
  EXPECT_EQ(Edit->Paragraph().Tabs, (std::vector<Integer>{MakeRichTab(1000, rtaRight), MakeRichTab(3000, rtaCenter)}));
  // Alignment and numbering over both paragraphs change only themselves in each.
  Edit->SetSelLength(Edit->TextLength());
  Ctrl('J');
  Edit->SetSelNumbering(2, 2, 5);
  const auto& ps = Edit->Document().Paragraphs;
  EXPECT_EQ(ps[0].Format.Tabs.size(), 2u);
  EXPECT_EQ(ps[1].Format.SpaceBefore, 100);
  EXPECT_EQ(ps[1].Format.Tabs.size(), 0u);
  for (const auto& p : ps) {
    EXPECT_EQ(p.Format.Alignment, 3);
    EXPECT_EQ(p.Format.NumberingStart, 5);
  }
}

TEST_F(RichEditControl, ParaAttributesInPointsOverTheSelectedParagraphs) {
  Edit->SetRTFText("{\\rtf1\\pard\\li400 one\\par\\pard two\\par\\pard three\\par}");
  Edit->SetSelStart(0);
  Edit->SetSelLength(5);  // "one" and into "two"
  TZVParaAttributes& para = Edit->ParaAttributes();
  EXPECT_EQ(para.LeftIndent(), 20);
  para.SetFirstIndent(6);
  para.SetRightIndent(3);
  const auto& ps = Edit->Document().Paragraphs;
  EXPECT_EQ(ps[0].Format.LeftIndent, 400);  // kept: only the first indent was written
  EXPECT_EQ(ps[1].Format.FirstIndent, 120);
  EXPECT_EQ(ps[1].Format.RightIndent, 60);
  EXPECT_EQ(ps[2].Format.FirstIndent, 0);
  Edit->SetAdvancedTypography(false);
  para.SetAlignment(3);
  EXPECT_TRUE(Edit->AdvancedTypography());
  EXPECT_EQ(para.Alignment(), 3);
  para.SetAlignment(7);  // not an alignment
  EXPECT_EQ(para.Alignment(), 3);
  // Numbering raises a small left indent to 10 points, and off sets it 0.
  para.SetNumbering(2);
  EXPECT_EQ(ps[0].Format.LeftIndent, 400);
  EXPECT_EQ(ps[1].Format.LeftIndent, 200);
  para.SetNumberingStyle(2);
  para.SetNumberingStyle(9);
  para.SetNumberingStart(4);
  EXPECT_EQ(para.NumberingStyle(), 2);
  EXPECT_EQ(para.NumberingStart(), 4);
  para.SetNumbering(0);
  EXPECT_EQ(ps[0].Format.LeftIndent, 0);
  // Tabs 0..30 only; a tab past the count raises it.
  para.SetTab(2, 36);
  para.SetTab(31, 50);
  para.SetTab(-1, 50);
  EXPECT_EQ(para.TabCount(), 3);
  EXPECT_EQ(para.Tab(2), 36);
  EXPECT_EQ(para.Tab(0), 0);
  EXPECT_EQ(para.Tab(40), 0);
  EXPECT_EQ(ps[2].Format.Tabs.size(), 0u);
}

TEST_F(RichEditControl, PitchIsTheFacesOwnAndWritingItChangesNothing) {
  Edit->SetRTFText("{\\rtf1{\\fonttbl{\\f0 DejaVu Sans Mono;}{\\f1 DejaVu Sans;}}\\f0 mono \\f1 sans\\par}");
  TZVTextAttributes& sel = Edit->SelTextAttributes();
  Edit->SetSelStart(0);
  Edit->SetSelLength(2);
  EXPECT_EQ(sel.Pitch(), fpFixed);
  const std::string before = Edit->RTFText();
  sel.SetPitch(fpVariable);
  EXPECT_EQ(Edit->RTFText(), before);
  EXPECT_EQ(sel.Pitch(), fpFixed);
  Edit->SetSelStart(5);
  Edit->SetSelLength(2);
  EXPECT_EQ(sel.Pitch(), fpVariable);
}

TEST_F(RichEditControl, DraggingTheSelectionMovesOrCopiesItWithItsFormat) {
  const Integer y = 5;
  // The x of a point over the character at Pos.
  auto xOf = [&](Integer Pos) {
    for (Integer x = 0; x < 400; ++x)
      if (Edit->PositionAt(x, y) == Pos) return x;
    return -1;
  };
  auto drag = [&](Integer From, Integer ToX, TShiftState Shift) {
    InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft | Shift, xOf(From), y);
    InjectMouse(Edit, WM_MOUSEMOVE, ssLeft | Shift, ToX, y);
    InjectMouse(Edit, WM_LBUTTONUP, Shift, ToX, y);
  };
  auto select = [&](Integer Start, Integer Len) {
    Edit->SetSelStart(Start);
    Edit->SetSelLength(Len);
  };
  Edit->SetText("hello world");
  select(0, 5);
  Edit->SelTextAttributes().SetEffect(fsBold, true);
  int allowedAsked = 0;
  std::string offered;
  Edit->OnDragAllowed = [&](TObject*, bool&) { ++allowedAsked; };
  Edit->OnQueryAcceptData = [&](TObject*, const std::string& Text, bool&) { offered = Text; };

  drag(2, 380, {});  // to the end
  EXPECT_EQ(allowedAsked, 1);
  EXPECT_EQ(offered, "hello");
  EXPECT_EQ(Edit->Text(), " worldhello");
  EXPECT_EQ(Edit->SelStart(), 6);
  EXPECT_EQ(Edit->SelText(), "hello");
  EXPECT_TRUE(Edit->SelTextAttributes().HasEffect(fsBold));
  select(0, 6);
  EXPECT_FALSE(Edit->SelTextAttributes().HasEffect(fsBold));
  Edit->Undo();
  EXPECT_EQ(Edit->Text(), "hello world");

  // Ctrl copies; a handler can turn the move into a copy too.
  select(0, 5);
  drag(1, 380, ssCtrl);
  EXPECT_EQ(Edit->Text(), "hello worldhello");
  Edit->Undo();
  Edit->OnGetDragDropEffect = [](TObject*, bool Drag, TShiftState, Byte& Effect) {
    if (Drag) Effect = deCopy;
  };
  select(0, 5);
  drag(1, 380, {});
  EXPECT_EQ(Edit->Text(), "hello worldhello");
  Edit->Undo();
  Edit->OnGetDragDropEffect = nullptr;

  // Refused data, a drop inside the selection and a click without a drag change no text; the
  // click places the caret.
  Edit->OnQueryAcceptData = [](TObject*, const std::string&, bool& Accept) { Accept = false; };
  select(0, 5);
  drag(1, 380, {});
  EXPECT_EQ(Edit->Text(), "hello world");
  Edit->OnQueryAcceptData = nullptr;
  select(0, 5);
  drag(1, xOf(3), {});
  EXPECT_EQ(Edit->Text(), "hello world");
  select(0, 5);
  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, xOf(2), y);
  InjectMouse(Edit, WM_LBUTTONUP, {}, xOf(2), y);
  EXPECT_EQ(Edit->SelLength(), 0);
  EXPECT_EQ(Edit->Text(), "hello world");

  // Not allowed, or OLEDragDrop off: the press starts a new selection instead (by characters).
  Edit->SetWordSelection(false);
  Edit->OnDragAllowed = [](TObject*, bool& Allowed) { Allowed = false; };
  select(0, 5);
  drag(2, 380, {});
  EXPECT_EQ(Edit->Text(), "hello world");
  EXPECT_EQ(Edit->SelStart(), 2);
  Edit->OnDragAllowed = nullptr;
  Edit->SetOLEDragDrop(false);
  select(0, 5);
  drag(2, 380, {});
  EXPECT_EQ(Edit->Text(), "hello world");
  EXPECT_EQ(Edit->SelStart(), 2);
}

// A drag leaving the program offers the selection as plain text and as our RTF, each paragraph
// it touches with its formats; a move taken by the other program removes the selection.
TEST_F(RichEditControl, ADragOutOfTheProgramCarriesPlainTextAndRtf) {
  Edit->SetText("ab\r\ncd");
  Edit->SetSelStart(0);
  Edit->SetSelLength(1);
  Edit->SelTextAttributes().SetEffect(fsBold, true);
  Edit->SetSelStart(0);
  Edit->SetSelLength(4);  // "ab", the break and "c"
  bool move = true;
  const TDragFormats formats = DragOutData(Edit, move);
  ASSERT_EQ(formats.size(), 2u);
  EXPECT_EQ(formats[0], (std::pair<std::string, std::string>{"text/plain", "ab\r\nc"}));
  EXPECT_EQ(formats[1].first, "text/rtf");
  TRichTextDocument doc;
  ReadRTF(formats[1].second, doc);
  ASSERT_EQ(doc.Paragraphs.size(), 2u);
  ASSERT_EQ(doc.Paragraphs[0].Runs.size(), 2u);
  EXPECT_EQ(doc.Paragraphs[0].Runs[0].Text, u"a");
  EXPECT_TRUE(doc.Paragraphs[0].Runs[0].Format.Bold);
  EXPECT_EQ(doc.Paragraphs[0].Runs[1].Text, u"b");
  EXPECT_FALSE(doc.Paragraphs[0].Runs[1].Format.Bold);
  ASSERT_EQ(doc.Paragraphs[1].Runs.size(), 1u);
  EXPECT_EQ(doc.Paragraphs[1].Runs[0].Text, u"c");

  // A selection ending at a paragraph's start carries the break.
  Edit->SetSelStart(1);
  Edit->SetSelLength(2);
  EXPECT_EQ(DragOutData(Edit, move)[0].second, "b\r\n");

  Edit->DragOutDone(true);
  EXPECT_EQ(Edit->Text(), "acd");
  Edit->SetSelStart(0);
  Edit->SetSelLength(1);
  Edit->DragOutDone(false);
  EXPECT_EQ(Edit->Text(), "acd");
  Edit->SetReadOnly(true);
  Edit->DragOutDone(true);
  EXPECT_EQ(Edit->Text(), "acd");
  Edit->SetReadOnly(false);

  // Nothing selected, or dragging switched off: the drag cannot leave.
  Edit->SetOLEDragDrop(false);
  EXPECT_TRUE(DragOutData(Edit, move).empty());
  Edit->SetOLEDragDrop(true);
  Edit->SetSelLength(0);
  EXPECT_TRUE(DragOutData(Edit, move).empty());
}

// Another program's drop goes in at the drop point: its RTF through our reader with the
// character formats, else its plain text; a read-only control or one without OLEDragDrop, and
// data that is no text, are refused.
TEST_F(RichEditControl, DropsFromOtherProgramsInsertRtfElsePlainText) {
  Edit->SetText("hello");
  const TDragFormats rich{{"text/rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 one \\b two\\b0}"},
                          {"text/plain", "plain"}};
  ASSERT_TRUE(DropFromOutside(Edit, rich, TPoint{0, 5}));
  EXPECT_EQ(Edit->Text(), "one twohello");
  EXPECT_EQ(Edit->SelStart(), 0);
  EXPECT_EQ(Edit->SelLength(), 7);
  Edit->SetSelStart(4);
  Edit->SetSelLength(3);
  EXPECT_TRUE(Edit->SelTextAttributes().HasEffect(fsBold));
  Edit->SetSelStart(0);
  Edit->SetSelLength(4);
  EXPECT_FALSE(Edit->SelTextAttributes().HasEffect(fsBold));
  Edit->Undo();
  EXPECT_EQ(Edit->Text(), "hello");

  // Plain text, and RTF that does not read falling back to the plain text, at the end.
  ASSERT_TRUE(DropFromOutside(Edit, {{"text/plain", "!\r\nnext"}}, TPoint{390, 5}));
  EXPECT_EQ(Edit->Text(), "hello!\r\nnext");
  Edit->SetText("hello");
  ASSERT_TRUE(DropFromOutside(Edit, {{"text/rtf", "not rtf"}, {"text/plain", "x"}}, TPoint{0, 5}));
  EXPECT_EQ(Edit->Text(), "xhello");

  std::string offered;
  Edit->OnQueryAcceptData = [&](TObject*, const std::string& Text, bool& Accept) {
    offered = Text;
    Accept = false;
  };
  EXPECT_FALSE(DropFromOutside(Edit, rich, TPoint{0, 5}));
  EXPECT_EQ(offered, "one two");
  Edit->OnQueryAcceptData = nullptr;
  EXPECT_FALSE(DropFromOutside(Edit, {{"image/png", "\x89PNG"}}, TPoint{0, 5}));
  Edit->SetReadOnly(true);
  EXPECT_FALSE(DropFromOutside(Edit, rich, TPoint{0, 5}));
  Edit->SetReadOnly(false);
  Edit->SetOLEDragDrop(false);
  EXPECT_FALSE(DropFromOutside(Edit, rich, TPoint{0, 5}));
  EXPECT_EQ(Edit->Text(), "xhello");
  // A drop that brings no text (data that never came) is refused, so a moving source keeps it.
  Edit->SetOLEDragDrop(true);
  EXPECT_FALSE(DropFromOutside(Edit, {{"text/rtf", ""}, {"text/plain", ""}}, TPoint{0, 5}));
  EXPECT_FALSE(DropFromOutside(Edit, {{"text/rtf", "{\\rtf1 }"}}, TPoint{0, 5}));
  EXPECT_FALSE(DropFromOutside(Edit, {{"text/plain", ""}}, TPoint{0, 5}));
  EXPECT_EQ(Edit->Text(), "xhello");
}

// A drag past the word it started in selects whole words; without word selection it goes by
// characters.
TEST_F(RichEditControl, WordSelectionWidensADragToWholeWords) {
  Edit->SetText("alpha beta gamma");
  const Integer y = 5;
  auto xOf = [&](Integer Pos) {
    for (Integer x = 0; x < 400; ++x)
      if (Edit->PositionAt(x, y) == Pos) return x;
    return -1;
  };
  struct Case {
    bool Words;
    Integer From, To;
    const char* Selected;
  } cases[] = {
      {true, 2, 4, "ph"},                 // inside the first word: characters
      {true, 2, 8, "alpha beta"},         // forward past it: whole words
      {true, 13, 7, "beta gamma"},        // backward
      {false, 2, 8, "pha be"},
  };
  for (const Case& c : cases) {
    Edit->SetWordSelection(c.Words);
    Edit->SetSelStart(0);
    InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, xOf(c.From), y);
    InjectMouse(Edit, WM_MOUSEMOVE, ssLeft, xOf(c.To), y);
    InjectMouse(Edit, WM_LBUTTONUP, {}, xOf(c.To), y);
    EXPECT_EQ(Edit->SelText(), c.Selected) << c.Words << " " << c.From << " " << c.To;
  }
}

// Without advanced typography a justified paragraph shows flush left (its format kept); with it
// the words spread to both edges.
TEST_F(RichEditControl, JustifiedTextIsStretchedOnlyWithAdvancedTypography) {
  Edit->SetRTFText("{\\rtf1\\fs40 \\qj one two three four five six seven eight nine ten eleven twelve thirteen "
                   "fourteen fifteen sixteen seventeen eighteen nineteen twenty\\par}");
  auto xOfWord = [&](Integer Pos) {
    for (Integer x = 0; x < 400; ++x)
      if (Edit->PositionAt(x, 5) == Pos) return x;
    return -1;
  };
  const Integer last = Integer(std::string("one two three four ").size());
  Edit->SetWordWrap(true);
  Edit->SetAdvancedTypography(false);
  const Integer flush = xOfWord(last);
  ASSERT_GT(flush, 0);
  Edit->SetParagraph([&] {
    TRichParaFormat f = Edit->Paragraph();
    f.Alignment = 0;
    return f;
  }());
  EXPECT_EQ(xOfWord(last), flush);
  Edit->ParaAttributes().SetAlignment(3);  // justify switches typography on
  EXPECT_TRUE(Edit->AdvancedTypography());
  EXPECT_EQ(Edit->Paragraph().Alignment, 3);
  EXPECT_GT(xOfWord(last), flush);
}

// With rlAutoFont a typed character that the font cannot show takes a font that can; without
// it the text keeps its font.
TEST_F(RichEditControl, AutoFontGivesTypedTextAFontThatShowsIt) {
  for (bool autoFont : {true, false}) {
    Edit->SetRTFText("{\\rtf1{\\fonttbl{\\f0 Tahoma;}}\\f0\\fs20 ab\\par}");
    Edit->SetLanguageOptions(autoFont ? ZVLanguageOption(rlAutoFont) : TZVLanguageOptions());
    Edit->SetSelStart(2);
    Type(u"x\u6253");
    Edit->SetSelStart(2);
    Edit->SetSelLength(1);
    EXPECT_EQ(Edit->SelAttributes().FontName, "Tahoma");
    Edit->SetSelStart(3);
    Edit->SetSelLength(1);
    TFont shown;
    TZVRichEdit::CharFormatToFont(Edit->SelAttributes(), shown);
    EXPECT_EQ(FontHasGlyphs(shown, u"\u6253"), autoFont) << Edit->SelAttributes().FontName;
  }
}


// The bars come with text larger than the client and go with it; the horizontal one only without
// word wrap; with HideScrollBars off they stay (with nothing to scroll). Keys, typing, the bars'
// messages and the wheel scroll the text, and the caret stays in view.
TEST_F(RichEditControl, ScrollBarsFollowTheTextAndTheCaretStaysInView) {
  const HWND h = Edit->Handle();
  std::string tall;
  for (int i = 0; i < 40; ++i) tall += "line " + std::to_string(i) + "\r\n";
  const std::string wide(300, 'w');
  struct Case {
    const char* Name;
    std::string Text;
    bool Wrap, Hide;
    TScrollStyle Bars;
    bool Vert, Horz;
  } cases[] = {
      {"short", "short", true, true, ssBoth, false, false},
      {"tall", tall, true, true, ssBoth, true, false},
      {"wide, wrapped", wide, true, true, ssBoth, false, false},
      {"wide, unwrapped", wide, false, true, ssBoth, false, true},
      {"tall, vertical only", tall + wide, false, true, ssVertical, true, false},
      {"no bars", tall + wide, false, true, ssNone, false, false},
      {"short, bars kept", "short", true, false, ssBoth, true, false},
  };
  for (const Case& c : cases) {
    Edit->SetScrollBars(c.Bars);
    Edit->SetHideScrollBars(c.Hide);
    Edit->SetWordWrap(c.Wrap);
    Edit->SetText(c.Text);
    EXPECT_EQ(IsScrollBarVisible(h, SB_VERT), c.Vert) << c.Name;
    EXPECT_EQ(IsScrollBarVisible(h, SB_HORZ), c.Horz) << c.Name;
  }
  // Kept bars with nothing to scroll do not move the text.
  Edit->Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(Edit->ScrollY(), 0);

  Edit->SetScrollBars(ssBoth);
  Edit->SetHideScrollBars(true);
  Edit->SetWordWrap(true);
  Edit->SetText(tall);
  const Integer line = Edit->DefaultTextHeight();
  // Ctrl+End goes to the end of the text: the last line shows, and the first does not.
  InjectKey(Edit, VK_END, ssCtrl, true);
  EXPECT_GT(Edit->ScrollY(), 0);
  EXPECT_GT(Edit->PositionAt(Edit->GutterWidth() + 2, 2), 0) << "the top line scrolled away";
  EXPECT_EQ(Edit->NearestPositionAt(Edit->GutterWidth() + 300, Edit->ClientHeight() - 2), Edit->TextLength());
  InjectKey(Edit, VK_HOME, ssCtrl, true);
  EXPECT_EQ(Edit->ScrollY(), 0);
  // Typing at the end scrolls down to it.
  Edit->SetSelStart(Edit->TextLength());
  EXPECT_EQ(Edit->ScrollY(), 0) << "setting the start does not scroll";
  Type(u"x");
  EXPECT_GT(Edit->ScrollY(), 0);
  const Integer bottom = Edit->ScrollY();
  // The bar's messages and the wheel.
  Edit->Perform(WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(Edit->ScrollY(), 0);
  Edit->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  const Integer oneLine = Edit->ScrollY();
  EXPECT_GT(oneLine, 0);
  Edit->Perform(WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_GT(Edit->ScrollY(), oneLine + Edit->ClientHeight() / 2);
  Edit->Perform(WM_VSCROLL, SB_BOTTOM, 0);
  EXPECT_EQ(Edit->ScrollY(), bottom) << "never past the end";
  InjectMouseWheel(Edit, WHEEL_DELTA, {}, 50, 50);
  EXPECT_LT(Edit->ScrollY(), bottom);
  // The position under a point follows the scroll.
  Edit->Perform(WM_VSCROLL, SB_TOP, 0);
  const Integer top = Edit->PositionAt(Edit->GutterWidth() + 2, line / 2);
  Edit->Perform(WM_VSCROLL, SB_LINEDOWN, 0);
  EXPECT_GT(Edit->PositionAt(Edit->GutterWidth() + 2, line / 2), top);

  // Unwrapped, the caret at the end of a wide line scrolls across, and home back.
  Edit->SetWordWrap(false);
  Edit->SetText(wide);
  InjectKey(Edit, VK_END, {}, true);
  EXPECT_GT(Edit->ScrollX(), 0);
  InjectKey(Edit, VK_HOME, {}, true);
  EXPECT_EQ(Edit->ScrollX(), 0);
}

// A click in the selection bar selects the line beside it (a wrapped paragraph's lines one by
// one, the last with the paragraph's end), a drag there whole lines, a double click the paragraph.
TEST_F(RichEditControl, TheSelectionBarSelectsLinesAndParagraphs) {
  std::string words;
  for (int i = 0; i < 30; ++i) words += "word" + std::to_string(i) + " ";
  Edit->SetText("first\r\n" + words + "\r\nlast");
  const Integer h = Edit->DefaultTextHeight();
  auto lineY = [&](int K) { return K * h + h / 2; };
  const Integer x = Edit->GutterWidth() / 2;
  ASSERT_GT(Edit->GutterWidth(), 0);

  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, x, lineY(0));
  InjectMouse(Edit, WM_LBUTTONUP, {}, x, lineY(0));
  EXPECT_EQ(Edit->SelText(), "first\r\n");
  // The wrapped paragraph's first line alone.
  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, x, lineY(1));
  InjectMouse(Edit, WM_LBUTTONUP, {}, x, lineY(1));
  const std::string wrapped = Edit->SelText();
  EXPECT_EQ(wrapped.rfind("word0 ", 0), 0u) << wrapped;
  EXPECT_LT(wrapped.size(), words.size());
  // A drag from the first line down over the second.
  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, x, lineY(0));
  InjectMouse(Edit, WM_MOUSEMOVE, ssLeft, x, lineY(1));
  InjectMouse(Edit, WM_LBUTTONUP, {}, x, lineY(1));
  EXPECT_EQ(Edit->SelText(), "first\r\n" + wrapped);
  // And upwards: the caret goes to the top.
  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, x, lineY(1));
  InjectMouse(Edit, WM_MOUSEMOVE, ssLeft, x, lineY(0));
  InjectMouse(Edit, WM_LBUTTONUP, {}, x, lineY(0));
  EXPECT_EQ(Edit->SelText(), "first\r\n" + wrapped);
  EXPECT_EQ(Edit->CaretPosition(), 0);
  // A double click takes the whole paragraph with its end.
  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, x, lineY(1));
  InjectMouse(Edit, WM_LBUTTONUP, {}, x, lineY(1));
  InjectMouse(Edit, WM_LBUTTONDBLCLK, ssLeft, x, lineY(1));
  InjectMouse(Edit, WM_LBUTTONUP, {}, x, lineY(1));
  EXPECT_EQ(Edit->SelText(), words + "\r\n");

  // Without the bar the text starts at the edge and a press there places the caret.
  Edit->SetAllowGutterSelection(false);
  EXPECT_EQ(Edit->GutterWidth(), 0);
  EXPECT_EQ(Edit->PositionAt(1, lineY(0)), 0);
  InjectMouse(Edit, WM_LBUTTONDOWN, ssLeft, 1, lineY(0));
  InjectMouse(Edit, WM_LBUTTONUP, {}, 1, lineY(0));
  EXPECT_EQ(Edit->SelLength(), 0);
}

// A drop of RTF brings the paragraph formats of the paragraphs it ends, and of its last one when
// that lands in an empty paragraph; a paragraph it lands inside keeps its own.
TEST_F(RichEditControl, ADropOfRtfBringsItsParagraphFormats) {
  const TDragFormats rtf{{"text/rtf", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\pard\\qc\\sb100 centred\\par\\pard\\qr right}"}};
  Edit->Clear();
  ASSERT_TRUE(DropFromOutside(Edit, rtf, TPoint{20, 5}));
  ASSERT_EQ(Edit->Document().Paragraphs.size(), 2u);
  EXPECT_EQ(Edit->Document().Paragraphs[0].Format.Alignment, 2);
  EXPECT_EQ(Edit->Document().Paragraphs[0].Format.SpaceBefore, 100);
  EXPECT_EQ(Edit->Document().Paragraphs[1].Format.Alignment, 1);

  Edit->SetText("hello");
  ASSERT_TRUE(DropFromOutside(Edit, rtf, TPoint{Edit->GutterWidth(), 5}));
  EXPECT_EQ(Edit->Text(), "centred\r\nrighthello");
  EXPECT_EQ(Edit->Document().Paragraphs[0].Format.Alignment, 2);
  EXPECT_EQ(Edit->Document().Paragraphs[1].Format.Alignment, 0);
}

}  // namespace zvt_richedit_control_test
