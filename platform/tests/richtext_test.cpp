// The formatted document's plain text, and its layout and painting by the text engine.
#include <gtest/gtest.h>
#include <cstdlib>
#include <memory>
#include "Graphics.h"
#include "RichText.h"

namespace {

TRichTextDocument TwoParagraphs() {
  TRichTextDocument d;
  TRichCharFormat big;
  big.SizeTwips = 480;  // 24 points
  TRichParagraph a, b;
  a.Runs = {{u"first line\u000Bsecond", big}};
  b.Format.Alignment = 2;
  b.Runs = {{u"a paragraph with several words in it", big}};
  d.Paragraphs = {a, b};
  return d;
}

}  // namespace

TEST(RichText, PlainTextJoinsParagraphsAndLineBreaks) {
  const TRichTextDocument d = TwoParagraphs();
  EXPECT_EQ(d.PlainText(), u"first line\r\nsecond\r\na paragraph with several words in it");
  EXPECT_FALSE(d.Empty());
  EXPECT_TRUE(TRichTextDocument{}.Empty());
}

// A program may lay text out before it has drawn anything: the layout starts the toolkit itself
// (an empty paragraph aborted in the toolkit's font lookup before). Only a fresh process has no
// toolkit yet.
TEST(RichText, LayoutStartsTheToolkitInAFreshProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TRichTextDocument empty;
        empty.Paragraphs.resize(1);
        TRichTextLayout e(empty, 0);
        e.MaxLineWidth();
        TRichTextLayout l(TwoParagraphs(), 0);
        std::exit(l.MaxLineWidth() > 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RichText, LayoutWrapsAtItsWidthAndMeasuresItsLines) {
  const TRichTextDocument d = TwoParagraphs();
  TRichTextLayout open(d, 0);
  // 24 points at 96 per inch: lines of about 32 pixels; three lines unwrapped.
  EXPECT_GT(open.UsedHeight(), 3 * 28.0);
  EXPECT_LT(open.UsedHeight(), 3 * 48.0);
  const double widest = open.MaxLineWidth();
  EXPECT_GT(widest, 200);
  TRichTextLayout narrow(d, widest / 3);
  EXPECT_GT(narrow.UsedHeight(), open.UsedHeight());
  EXPECT_LE(narrow.MaxLineWidth(), widest / 3 + 1);
}

TEST(RichText, PaintDrawsScaledInsideTheClip) {
  TRichTextDocument d;
  TRichCharFormat f;
  f.SizeTwips = 400;
  f.Color = clRed;
  TRichParagraph p;
  p.Runs = {{u"XXXX", f}};
  d.Paragraphs = {p};
  TRichTextLayout l(d, 0);
  TBitmap b(300, 120, pf24bit);
  b.Canvas()->Brush()->SetColor(clWhite);
  b.Canvas()->FillRect(TRect{0, 0, 300, 120});
  l.Paint(b.Canvas(), 10, 10, TRect{0, 0, 150, 120}, 2, 2);
  Integer reds = 0, outside = 0;
  for (Integer y = 0; y < 120; ++y)
    for (Integer x = 0; x < 300; ++x) {
      const TColor c = b.GetPixelColor(x, y) & 0xFFFFFF;
      if ((c & 0xFF) > 150 && ((c >> 8) & 0xFF) < 100) {
        ++reds;
        if (x >= 150) ++outside;
      }
    }
  EXPECT_GT(reds, 100);
  EXPECT_EQ(outside, 0);
}

TEST(RichText, CaretPlacesAndNearestPositions) {
  const TRichTextDocument d = TwoParagraphs();
  TRichTextLayout l(d, 0);
  double x0, t0, h0, x1, t1, h1;
  ASSERT_TRUE(l.CaretPlace(0, x0, t0, h0));
  ASSERT_TRUE(l.CaretPlace(5, x1, t1, h1));
  EXPECT_EQ(x0, 0);
  EXPECT_GT(x1, x0);
  EXPECT_EQ(t1, t0);
  EXPECT_GT(h0, 20);
  // The position after the line break sits on the next line.
  double x2, t2, h2;
  ASSERT_TRUE(l.CaretPlace(11, x2, t2, h2));
  EXPECT_GT(t2, t0);
  EXPECT_FALSE(l.CaretPlace(-1, x2, t2, h2));
  EXPECT_FALSE(l.CaretPlace(1000, x2, t2, h2));
  // Near a caret place gives that position back; beside a line its end; below the text its end.
  EXPECT_EQ(l.NearestPosition(x1 + 1, t1 + h1 / 2), 5);
  EXPECT_EQ(l.NearestPosition(5000, t0 + h0 / 2), 10);
  EXPECT_EQ(l.NearestPosition(1, 5000), Integer(d.PlainText().size()) - 2);
  EXPECT_EQ(l.NearestPosition(1, -50), 0);
}

TEST(RichText, PaintShowsTheSelectionAndTheCaret) {
  TRichTextDocument d;
  TRichCharFormat f;
  f.SizeTwips = 400;
  TRichParagraph p;
  p.Runs = {{u"abcdef", f}};
  d.Paragraphs = {p};
  TRichTextLayout l(d, 0);
  auto paint = [&](Integer Caret, Integer SelStart, Integer SelLength) {
    auto b = std::make_unique<TBitmap>(200, 60, pf24bit);
    b->Canvas()->Brush()->SetColor(clWhite);
    b->Canvas()->FillRect(TRect{0, 0, 200, 60});
    l.Paint(b->Canvas(), 0, 0, TRect{0, 0, 200, 60}, 1, 1, Caret, SelStart, SelLength);
    return b;
  };
  const TColor highlight = ColorToRGB(clHighlight) & 0xFFFFFF;
  auto count = [](const TBitmap& B, Integer X1, Integer X2, auto Take) {
    Integer n = 0;
    for (Integer y = 0; y < B.Height(); ++y)
      for (Integer x = X1; x < X2; ++x) n += Take(B.GetPixelColor(x, y) & 0xFFFFFF) ? 1 : 0;
    return n;
  };
  double xs, t, h, xe;
  ASSERT_TRUE(l.CaretPlace(2, xs, t, h));
  ASSERT_TRUE(l.CaretPlace(4, xe, t, h));
  const auto sel = paint(-1, 2, 2);
  const Integer inside = count(*sel, Integer(xs) + 1, Integer(xe) - 1, [&](TColor c) { return c == highlight; });
  EXPECT_GT(inside, 50);
  EXPECT_EQ(count(*sel, 0, Integer(xs) - 1, [&](TColor c) { return c == highlight; }), 0);
  // The caret is a dark line at its place, not drawn without one.
  double xc;
  ASSERT_TRUE(l.CaretPlace(6, xc, t, h));
  const Integer at = Integer(xc);
  auto dark = [](TColor c) { return (c & 0xFF) < 80 && ((c >> 8) & 0xFF) < 80 && ((c >> 16) & 0xFF) < 80; };
  EXPECT_GT(count(*paint(6, 0, 0), at, at + 2, dark), Integer(h / 2));
  EXPECT_EQ(count(*paint(-1, 0, 0), at, at + 2, dark), 0);
}

// A justified paragraph's wrapped lines reach both edges (its last line does not); left, right
// and centre place the line as they say.
TEST(RichText, JustifiedLinesAreStretchedToTheWidth) {
  TRichTextDocument d;
  TRichParagraph p;
  p.Runs = {{u"one two three averyveryverylongwordindeed end", TRichCharFormat{}}};
  d.Paragraphs = {p};
  auto caretX = [&](Byte Alignment, Integer Position) {
    d.Paragraphs[0].Format.Alignment = Alignment;
    TRichTextLayout layout(d, 150);
    double x = 0, top = 0, height = 0;
    EXPECT_TRUE(layout.CaretPlace(Position, x, top, height));
    return x;
  };
  const Integer three = 8;  // "three" on the first line, which the long word leaves short
  EXPECT_GT(caretX(3, three), caretX(0, three) + 5);
  EXPECT_GT(caretX(1, 0), caretX(2, 0));
  EXPECT_GT(caretX(2, 0), caretX(0, 0));
  const Integer end = Integer(p.Runs[0].Text.size());
  EXPECT_EQ(caretX(3, end), caretX(0, end));  // the last line stays at the start edge
}
