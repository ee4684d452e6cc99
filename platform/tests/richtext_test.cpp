// The formatted document's plain text, and its layout and painting by the text engine.
#include <gtest/gtest.h>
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
