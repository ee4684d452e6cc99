// The in-place text control: its model and editing, keys and shortcuts, the clipboard, the
// layout on the pinned "Arial" face (Liberation Sans), and the memo painter that uses it.
#include <gtest/gtest.h>
#include <cstring>
#include "Beep.h"
#include "Clipboard.h"
#include "Graphics.h"
#include "Menus.h"
#include "vect_test_support.h"
#include "zvbinary.h"
#include "zvsettings.h"
#include "zvtextctrl.h"

namespace zvt_vect_textctrl_test {

using namespace vecttest;

namespace {

struct TCtl {
  TZVTextControl C{nullptr};
  explicit TCtl(const std::u16string& Text = u"") {
    C.Font->SetName("Arial");
    C.Font->SetHeight(-13);
    C.Font->SetColor(clBlack);
    C.CharBrush->SetStyle(bsClear);
    *C.Text = Text;
    C.ResetText();
  }
  void Type(const std::u16string& S) {
    for (char16_t ch : S) {
      char16_t k = ch;
      C.KeyPress(k);
    }
  }
  void Key(Word K, TShiftState S = {}) { C.KeyDown(K, S); }
  std::u16string Text() const { return *C.Text; }
  Integer FormatCount() const { return Integer(C.FormatList->size()); }
  Byte StyleAt(Integer I) const { return (*C.FormatList)[size_t((*C.FormatIndex)[size_t(I)])].Style; }
};

TShiftState Ctrl() {
  TShiftState s;
  s.Include(ssCtrl);
  return s;
}
TShiftState Shift() {
  TShiftState s;
  s.Include(ssShift);
  return s;
}

// Widths of single characters in the pinned face, as the layout measures them.
struct TMetrics {
  TBitmap B{10, 10};
  TMetrics(Integer Height) {
    B.Canvas()->Font()->SetName("Arial");
    B.Canvas()->Font()->SetHeight(Height);
  }
  Integer W(char16_t Ch) { return B.Canvas()->TextWidth(std::u16string(1, Ch)); }
  TTextMetric M() { return B.Canvas()->GetTextMetrics(); }
};

// Lays the control's text out on a canvas over a white bitmap.
struct TLaid {
  TZVBitmap Dest;
  TLaid(TZVTextControl& C, Integer W, Integer H, Integer X0 = 0, Integer Y0 = 0) : Dest(W + X0 + 4, H + Y0 + 4, zv24RGB) {
    Dest.Fill(0xFFFFFF);
    TZVCanvas canvas(Dest.GetCanvas(), false, false);
    C.PaintText(&canvas, X0, Y0, W, H);
  }
};

}  // namespace

TEST(VectTextControl, FormatsAreSharedCountedAndCompacted) {
  static_assert(sizeof(TZVCharFormat) == 280);
  TCtl t;
  t.Type(u"ab");
  t.Key(VK_LEFT, {});  // caret between a and b
  t.C.CurrentFormat.Style = 1;
  t.Type(u"X");
  EXPECT_EQ(t.Text(), u"aXb");
  ASSERT_EQ(t.FormatCount(), 2);
  EXPECT_EQ((*t.C.FormatList)[0].RefCount, 2);
  EXPECT_EQ((*t.C.FormatList)[1].RefCount, 1);
  // The same bytes 4..279 are the same format, whatever the counts.
  TZVCharFormat a = (*t.C.FormatList)[0], b = a;
  b.RefCount = 99;
  EXPECT_TRUE(a.SameFormat(b));
  b.Reserved2[1] = 1;
  EXPECT_FALSE(a.SameFormat(b));
  // Deleting the only bold character leaves its record at 0 until CompactFormats.
  t.C.DeleteChar(1);
  EXPECT_EQ((*t.C.FormatList)[1].RefCount, 0);
  (*t.C.FormatList)[0].RefCount = 0;  // an unused first record: the others move down
  t.C.FormatList->push_back((*t.C.FormatList)[1]);
  t.C.FormatList->back().RefCount = 2;
  (*t.C.FormatIndex) = {2, 2};
  t.C.CompactFormats();
  ASSERT_EQ(t.FormatCount(), 1);
  EXPECT_EQ(*t.C.FormatIndex, (std::vector<Integer>{0, 0}));
}

TEST(VectTextControl, TypingOverwriteMaxLengthAndBlocks) {
  TCtl t(u"abc");
  t.Key(VK_END, Ctrl());
  t.Key(VK_INSERT);
  EXPECT_FALSE(t.C.InsertMode);
  t.Type(u"d");  // at the end it appends
  EXPECT_EQ(t.Text(), u"abcd");
  t.Key(VK_LEFT);
  t.Type(u"Z");  // over the last character
  EXPECT_EQ(t.Text(), u"abcZ");
  t.C.MaxLength = 4;
  const Integer beeps = MessageBeepCount();
  t.Key(VK_INSERT);
  t.Type(u"q");
  EXPECT_EQ(t.Text(), u"abcZ");
  EXPECT_EQ(MessageBeepCount(), beeps + 1);
  // Control characters other than the editing keys only repaint.
  t.C.MaxLength = 0;
  t.Type(u"\x07\x7F");
  EXPECT_EQ(t.Text(), u"abcZ");
  // The index buffer grows in whole blocks of 256 bytes (64 entries).
  TCtl g;
  g.Type(std::u16string(70, u'x'));
  EXPECT_EQ(g.C.FormatIndex->capacity() * sizeof(Integer) % 256, 0u);
  EXPECT_GE(g.C.FormatIndex->capacity(), 72u);
}

TEST(VectTextControl, LineKeysBeforeAnyPaintKeepTheCaretInTheText) {
  // No paint has laid the text out yet: a sized control lays it out for the move, one never sized
  // takes its paragraphs for its lines (up and down stay); the next character lands in the text.
  for (const bool sized : {true, false}) {
    SCOPED_TRACE(sized ? "sized" : "never sized");
    TCtl t(u"ab\ncd");
    if (sized) t.C.SetBounds(0, 0, 200, 100);
    t.Key(VK_END);
    EXPECT_EQ(t.C.CaretPos, 2);
    t.Type(u"x");
    EXPECT_EQ(t.Text(), u"abx\ncd");
    t.Key(VK_END, Ctrl());
    t.Key(VK_HOME);
    EXPECT_EQ(t.C.CaretPos, 4);
    t.Key(VK_UP);
    EXPECT_EQ(t.C.CaretPos, sized ? 0 : 4);
    t.Key(VK_DOWN);
    EXPECT_EQ(t.C.CaretPos, 4);
    t.Key(VK_END);
    t.Type(u"y");
    EXPECT_EQ(t.Text(), u"abx\ncdy");
    // An empty text: every line key leaves the caret at 0.
    TCtl e;
    if (sized) e.C.SetBounds(0, 0, 200, 100);
    for (Word k : {VK_END, VK_HOME, VK_UP, VK_DOWN}) {
      e.Key(k);
      EXPECT_EQ(e.C.CaretPos, 0) << k;
    }
    e.Type(u"z");
    EXPECT_EQ(e.Text(), u"z");
  }
}

TEST(VectTextControl, WordMovesAndStyleToggles) {
  TCtl t(u"one two three");
  t.C.CaretPos = 9;  // inside "three"
  t.Key(VK_RIGHT, Ctrl());
  EXPECT_EQ(t.C.CaretPos, 12);  // before the last character
  t.Key(VK_LEFT, Ctrl());
  EXPECT_EQ(t.C.CaretPos, 8);
  t.Key(VK_LEFT, Ctrl());
  EXPECT_EQ(t.C.CaretPos, 4);
  // Shift extends the selection from the old caret.
  t.C.CaretPos = 0;
  t.C.SelStart = t.C.SelEnd = 0;
  t.Key(VK_RIGHT, Shift());
  t.Key(VK_RIGHT, Shift());
  EXPECT_EQ(t.C.SelStart, 0);
  EXPECT_EQ(t.C.SelEnd, 2);
  // Bold on a selection whose first character is bold and not italic while a later one is
  // italic: every character gets the first one's byte with bold toggled, neither bold nor italic.
  TCtl s(u"abc");
  TZVCharFormat bold = (*s.C.FormatList)[0], italic = bold;
  bold.Style = 1, italic.Style = 2;
  s.C.FormatList->push_back(bold), s.C.FormatList->push_back(italic);
  *s.C.FormatIndex = {1, 0, 2};
  (*s.C.FormatList)[0].RefCount = 1, (*s.C.FormatList)[1].RefCount = 1, (*s.C.FormatList)[2].RefCount = 1;
  s.C.SelStart = 0, s.C.SelEnd = 3;
  s.Key('B', Ctrl());
  for (Integer i = 0; i < 3; ++i) EXPECT_EQ(s.StyleAt(i), 0) << i;
  // Without a selection only the current format changes.
  s.C.SelStart = s.C.SelEnd = 0;
  s.Key('I', Ctrl());
  EXPECT_EQ(s.C.CurrentFormat.Style & 2, 2);
  EXPECT_EQ(s.StyleAt(0), 0);
}

TEST(VectTextControl, ShortcutsFromTheSettingsAndRecordedDialogs) {
  auto& keys = GetGlobalSettings()->TextShortcuts;
  ASSERT_EQ(keys[0], ShortCut('L', Ctrl()));
  ASSERT_EQ(keys[11], ShortCut('G', Ctrl()));
  TZVTextControlDialogs saved = GetTextControlDialogs();
  std::vector<std::string> calls;
  GetTextControlDialogs().Color = [&](TColor& C) {
    calls.push_back("colour");
    C = 0x00FF00;
    return true;
  };
  GetTextControlDialogs().Font = [&](TZVCharFormat& F) {
    calls.push_back("font");
    F.Height = -30;
    return true;
  };
  TCtl t(u"ab\ncd");
  t.C.CaretPos = 4;
  t.Key('E', Ctrl());  // centre the caret's paragraph only
  EXPECT_EQ((*t.C.FormatList)[size_t((*t.C.FormatIndex)[3])].Alignment, 2);
  EXPECT_EQ((*t.C.FormatList)[size_t((*t.C.FormatIndex)[0])].Alignment, 0);
  t.C.SelStart = 0, t.C.SelEnd = 2;
  t.Key('G', Ctrl());
  t.Key('F', Ctrl());
  EXPECT_EQ(calls, (std::vector<std::string>{"colour", "font"}));
  EXPECT_EQ((*t.C.FormatList)[size_t((*t.C.FormatIndex)[1])].BackColor, 0x00FF00u);
  EXPECT_EQ((*t.C.FormatList)[size_t((*t.C.FormatIndex)[1])].Height, -30);
  // A single-format control offers neither dialog.
  t.C.SetSingleFormat(true);
  t.Key('G', Ctrl());
  EXPECT_EQ(calls.size(), 2u);
  // Shift+F2 grows the selection's font one step away from 0.
  t.Key(VK_F1 + 1, Shift());
  EXPECT_EQ((*t.C.FormatList)[size_t((*t.C.FormatIndex)[0])].Height, -31);
  GetTextControlDialogs() = saved;
}

TEST(VectTextControl, ClipboardBlocksAndPlainText) {
  TCtl t(u"abc");
  t.C.SelStart = 0, t.C.SelEnd = 3;
  t.C.SetSelectionBackColor(0x123456);
  t.Key('X', Ctrl());
  EXPECT_EQ(t.Text(), u"");
  ASSERT_TRUE(OpenClipboard());
  std::vector<Byte> text, block;
  ASSERT_TRUE(GetClipboardData(CF_UNICODETEXT, text));
  ASSERT_TRUE(GetClipboardData(TextMemoClipboardFormat(), block));
  CloseClipboard();
  // Offered with two zero characters; the platform's plain text gives back one terminator.
  EXPECT_EQ(text, (std::vector<Byte>{'a', 0, 'b', 0, 'c', 0, 0, 0}));
  ASSERT_EQ(block.size(), 2u + 6 + 840);
  EXPECT_EQ(TZVCharFormat::FromBytes(block.data() + 8 + 280 * 2).BackColor, 0x123456u);
  // Pasting the block back restores the characters with their formats.
  t.Key('V', Ctrl());
  EXPECT_EQ(t.Text(), u"abc");
  EXPECT_EQ((*t.C.FormatList)[size_t((*t.C.FormatIndex)[2])].BackColor, 0x123456u);
  // A LF goes out as CR LF; a CR coming in is dropped.
  TCtl l(u"a\nb");
  l.C.SelStart = 0, l.C.SelEnd = 3;
  l.Key('C', Ctrl());
  ASSERT_TRUE(OpenClipboard());
  GetClipboardData(CF_UNICODETEXT, text);
  EmptyClipboard();
  const std::vector<Byte> crlf = {'x', 0, '\r', 0, '\n', 0, 'y', 0, 0, 0};
  SetClipboardData(CF_UNICODETEXT, crlf);
  // A private block too small for its characters' formats is passed over.
  std::vector<Byte> small = {'Q', 0, 0, 0, 1, 2, 3};
  SetClipboardData(TextMemoClipboardFormat(), small);
  CloseClipboard();
  EXPECT_EQ(text, (std::vector<Byte>{'a', 0, '\r', 0, '\n', 0, 'b', 0, 0, 0}));
  TCtl p;
  p.Key('V', Ctrl());
  EXPECT_EQ(p.Text(), u"x\ny");
}

TEST(VectTextControl, LayoutWrapsAlignsAndPlacesTheCaret) {
  TMetrics m(-13);
  const TTextMetric tm = m.M();
  EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
  // Two words that do not fit one line of 60 units: the blank ends line one.
  TCtl t(u"abcd efgh");
  const Integer wAbcd = m.W('a') + m.W('b') + m.W('c') + m.W('d');
  const Integer width = wAbcd + m.W(' ') + m.W('e') + 4;  // "abcd e" does not fit with + 2
  TLaid laid(t.C, width, 60);
  EXPECT_EQ(t.C.CharX[0], 1);
  EXPECT_EQ(t.C.CharX[1], 1 + m.W('a'));
  EXPECT_EQ(t.C.CharY[0], 1);
  EXPECT_EQ(t.C.CharX[5], 1);  // 'e' starts line two
  EXPECT_EQ(t.C.CharY[5], 1 + tm.tmHeight);
  EXPECT_EQ(t.C.CaretX, 1);
  EXPECT_EQ(t.C.CaretY, 1);
  EXPECT_EQ(t.C.CaretHeight, tm.tmHeight);
  // Right alignment: the trailing blank does not count.
  TCtl r(u"ab");
  r.C.Alignment = 1;
  r.C.SetSingleFormat(true);
  r.C.ResetText();
  TLaid laidR(r.C, 100, 40);
  const Integer innerW = 100 - 2, end = 1 + m.W('a') + m.W('b');
  EXPECT_EQ(r.C.CharX[0], 1 + innerW - end - 1);
  // MarginLeft 10 % of 200 starts the text at x0 + 21; an empty text puts the caret there.
  TCtl e;
  e.C.MarginLeft = 10;
  e.C.MarginTop = 10;
  TLaid laidE(e.C, 200, 100, 5, 7);
  EXPECT_EQ(e.C.CaretX, 21);
  EXPECT_EQ(e.C.CaretY, 11);
  TCtl c(u"a");
  c.C.MarginLeft = 10;
  TLaid laidC(c.C, 200, 100);
  EXPECT_EQ(c.C.CharX[0], 21);
}

TEST(VectTextControl, CollectedLinesJustifyAndOversizedCharacters) {
  TMetrics m(-13);
  TCtl t(u"aa bb cc\ndd");
  t.C.CollectLines = true;
  const Integer w = m.W('a') * 2 + m.W(' ') + m.W('b') * 2 + 6;
  TLaid laid(t.C, w, 200);
  EXPECT_EQ(t.C.LaidOutText, u"aa bb \ncc\ndd");
  // Justified: the wrapped line is stretched, the paragraph's last line stays left.
  TCtl j(u"aa bb cc\ndd");
  j.C.Alignment = 3;
  j.C.SetSingleFormat(true);
  j.C.ResetText();
  TLaid laidJ(j.C, w, 200);
  EXPECT_GT(j.C.CharX[3], 1 + m.W('a') * 2 + m.W(' '));
  EXPECT_EQ(j.C.CharX[6], 1);
  EXPECT_EQ(j.C.CharX[10], 1 + m.W('d'));
  // A character wider than the inner width at a line start ends the layout.
  TCtl o(u"W\nx");
  o.C.CollectLines = true;
  TLaid laidO(o.C, m.W('W'), 100);
  EXPECT_EQ(o.C.LaidOutText, u"");
}

TEST(VectTextControl, SelectionIsDrawnComplementedAndZoomScales) {
  TCtl t(u"MM");
  t.C.Font->SetColor(clBlack);
  t.C.SelStart = 1, t.C.SelEnd = 2;
  TLaid laid(t.C, 80, 30);
  TMetrics m(-13);
  const Integer x = 1 + m.W('M') + m.W('M') / 2;
  // The second character's cell is filled with the complement of its (white) background.
  Integer dark = 0;
  for (Integer y = 1; y < 1 + m.M().tmHeight; ++y) dark += PixelAt(&laid.Dest, x, y) == TColor(0);
  EXPECT_GT(dark, 0);
  TCtl z(u"ab");
  z.C.Zoom = 2;
  TLaid laidZ(z.C, 80, 30);
  EXPECT_EQ(z.C.CharX[1], 2 * (1 + m.W('a')));
  EXPECT_EQ(z.C.CharY[0], 2);
}

TEST(VectTextControl, MousePressDragAndDoubleClick) {
  TCtl t(u"one two");
  TLaid laid(t.C, 200, 40);
  TMetrics m(-13);
  const Integer xT = t.C.CharX[4];
  t.C.MouseDown(mbLeft, {}, xT + 1, 5);
  EXPECT_EQ(t.C.CaretPos, 4);
  t.C.MouseDown(mbLeft, Shift(), t.C.CharX[6] + 1, 5);
  EXPECT_EQ(t.C.SelStart, 4);
  EXPECT_EQ(t.C.SelEnd, 6);
  t.C.CaretPos = 5;
  t.C.DblClick();
  EXPECT_EQ(t.C.SelStart, 4);
  EXPECT_EQ(t.C.SelEnd, 7);
}

TEST(VectTextControl, MemosPaintThroughTheControlUnlessEdited) {
  THostedVect h(120, 80, 120, 80);
  TZVVObjectRecord memo = MakeObject(zvokMemo, 10, 10, 90, 50, clRed, clNone);
  const Integer hobj = h.View->AddObjectFromRecord(memo);
  h.View->SetObjectKind(hobj, zvokMemo);
  h.View->SetObjectText(hobj, u"MMMM");
  h.View->SetObjAntialias(false);
  TZVBitmap* b = h.Compose();
  auto red = [&] {
    Integer n = 0;
    for (Integer y = 10; y <= 50; ++y)
      for (Integer x = 10; x <= 90; ++x) {
        const TColor c = PixelAt(b, x, y);
        n += (c & 0xFF) > 150 && ((c >> 8) & 0xFF) < 120 && ((c >> 16) & 0xFF) < 120;
      }
    return n;
  };
  EXPECT_GT(red(), 10);
  // The memo's own buffers came back, untouched.
  EXPECT_EQ(*h.View->GetObjectRecord(hobj)->Text, u"MMMM");
  h.View->EditingObject = hobj;
  b = h.Compose();
  EXPECT_EQ(red(), 0);
  // While edited, the in-place control is placed over the box and styled from the object.
  h.View->PlaceTextEditor();
  EXPECT_EQ(h.View->TextControl()->Width(), 81);
  EXPECT_EQ(h.View->TextControl()->Font->Color(), TColor(clRed));
  h.View->EditingObject = -1;
  // With a picture, the picture goes under the text.
  TZVBitmap pic(4, 4, zv24RGB);
  pic.Fill(0x00FF00);
  h.View->GetObjectRecord(hobj)->MemoHasBitmap = true;
  h.View->SetObjectBitmap(hobj, &pic);
  b = h.Compose();
  EXPECT_GT(CountColour(b, TRect{10, 10, 90, 50}, TColor(0x00FF00)), 100);
  EXPECT_GT(red(), 10);
}

}  // namespace zvt_vect_textctrl_test
