// RTF in and out, and the rich-text engine's measuring and rendering.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include "Graphics.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvrichedit.h"
#include "zvrtf.h"

namespace zvt_rtf_test {

namespace {

// Checks RTF reading and writing by comparing whole TRichTextDocument values, then the control
// built on them by its text, measured sizes and drawn pixels. Documents are built by hand or
// parsed from literals, written out, read again and compared with the start. Where pandoc and
// unrtf are installed, files are exchanged with them through the shell; otherwise those tests are
// skipped. The layout tests draw into a white bitmap and examine which pixels are no longer white.
TRichCharFormat Fmt(bool B, bool I, bool U, Integer Twips = 240, const char* Font = "Arial") {
  TRichCharFormat f;
  f.FontName = Font;
  f.SizeTwips = Twips;
  f.Bold = B;
  f.Italic = I;
  f.Underline = U;
  return f;
}

// A document covering what the control and its toolbar expose.
TRichTextDocument Sample() {
  TRichTextDocument d;
  TRichParagraph p1;
  p1.Format.Alignment = 2;
  p1.Runs = {{u"plain ", Fmt(false, false, false)}, {u"bold", Fmt(true, false, false)},
             {u" it\u00E9 \u4E2D", Fmt(false, true, false, 360, "Times New Roman")}};
  TRichParagraph p2;
  p2.Format.Alignment = 3;
  // A hanging indent: the first line starts 360 twips left of the others, at 720 - 360 = 360.
  p2.Format.FirstIndent = -360;
  p2.Format.LeftIndent = 720;
  p2.Format.RightIndent = 200;
  p2.Format.Tabs = {1440, 2880};
  TRichCharFormat red = Fmt(false, false, true);
  red.Color = TColorFromRGB(255, 0, 0);
  red.StrikeOut = true;
  p2.Runs = {{u"a\tb\u000Bc {x} \\", red}};
  TRichParagraph p3;
  p3.Format.Numbering = 1;
  p3.Runs = {{u"bullet", Fmt(false, false, false)}};
  TRichParagraph p4;
  p4.Format.Numbering = 2;
  p4.Format.NumberingStyle = 1;
  // A start other than 1, so a writer that dropped the number would be noticed.
  p4.Format.NumberingStart = 3;
  p4.Format.Alignment = 1;
  p4.Runs = {{u"number", Fmt(false, false, false)}};
  d.Paragraphs = {p1, p2, p3, p4};
  return d;
}

// Runs the command through the shell and returns its standard output, read in blocks until the
// end. The exit status is ignored, and a pipe that cannot be opened gives an empty string, so
// callers see a failure as missing text.
std::string RunTool(const std::string& Command) {
  std::string out;
  FILE* f = popen(Command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// The shell's "command -v" prints something when it finds the name and nothing when it does not,
// so non-empty output means the tool is present.
bool HaveTool(const char* Name) { return RunTool(std::string("command -v ") + Name).size() > 0; }

}  // namespace

TEST(RTF, OwnOutputReadsBackExactly) {
  const TRichTextDocument d = Sample();
  const std::string rtf = WriteRTF(d);
  TRichTextDocument back;
  ReadRTF(rtf, back);
  EXPECT_EQ(back, d);
  // Equal documents could still be spelled differently; this also requires the writer to give the
  // same bytes for the same content.
  EXPECT_EQ(WriteRTF(back), rtf);
  // The inner line break comes out as \r\n just like a paragraph end, and list marks are not part
  // of the plain text.
  EXPECT_EQ(Utf16ToUtf8(back.PlainText()), "plain bold it\u00E9 \u4E2D\r\na\tb\r\nc {x} \\\r\nbullet\r\nnumber");
}

// Found by fuzzing: what the reader takes, the writer gives back to the same document.
TEST(RTF, EveryDocumentReadWritesBackToItself) {
  for (const char* rtf : {"{\\rtf1 a\\par\\par}", "{\\rtf1 a{\\*\\x \\par}b}", "{\\rtf1 a\\u1 b\\'01c}",
                          "{\\rtf1 {\\fonttbl{\\f0 N\\'e9\\u300 x;}}\\f0 a}", "{\\rtf1 }"}) {
    TRichTextDocument d, back;
    ReadRTF(rtf, d);
    ReadRTF(WriteRTF(d), back);
    // Documents are compared, not RTF strings, because the writer is free to spell the same
    // content differently from these inputs.
    EXPECT_EQ(back, d) << rtf;
  }
}

TEST(RTF, ReadsWhatOtherWritersWrite) {
  struct Case {
    const char* Name;
    const char* Rtf;
    const char* Plain;
  } cases[] = {
      // \uN with its fallback, \ucN, 8-bit text in the document's and the font's code page
      {"unicode", R"({\rtf1\ansi\uc1 caf\u233?s \uc2\u8364\'80\'80!})", "caf\u00E9s \u20AC!"},
      {"codepage", R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8})", "\u041F\u0440\u0438"},
      {"fontcharset", R"({\rtf1\ansi{\fonttbl{\f1\fcharset161 Greek;}}\f1 \'e1})", "\u03B1"},
      // pictures, \bin data and unknown destinations skipped; known fields keep their result
      {"skips", "{\\rtf1 a{\\pict\\pngblip 0123}b{\\*\\unknown c}d{\\bin3 }}}e}", "abde"},
      {"field", R"({\rtf1 {\field{\*\fldinst{HYPERLINK "x"}}{\fldrslt{\ul link}}}})", "link"},
      {"symbols", R"({\rtf1 \{\}\\\tab\line\emdash})", "{}\\\t\r\n\u2014"},
      {"paragraphs", "{\\rtf1 one\\par two\\par}", "one\r\ntwo"},
  };
  for (const Case& c : cases) {
    TRichTextDocument d;
    ReadRTF(c.Rtf, d);
    EXPECT_EQ(Utf16ToUtf8(d.PlainText()), c.Plain) << c.Name;
  }
  TRichTextDocument d;
  // The colour table starts with an empty entry, so \cf1 picks the entry after it, 0/128/255.
  // \fs30 is in half-points: 15 points, or 300 twips.
  ReadRTF(R"({\rtf1{\colortbl;\red0\green128\blue255;}\qc\fi-100\li300\ri50\tx720 {\b\i\ul\strike\cf1\fs30 x}\par})", d);
  // The closing \par ends the one paragraph without starting another. Stopping here also protects
  // the index on the next line.
  ASSERT_EQ(d.Paragraphs.size(), 1u);
  const TRichParagraph& p = d.Paragraphs[0];
  EXPECT_EQ(p.Format.Alignment, 2);
  EXPECT_EQ(p.Format.FirstIndent, -100);
  EXPECT_EQ(p.Format.LeftIndent, 300);
  EXPECT_EQ(p.Format.RightIndent, 50);
  EXPECT_EQ(p.Format.Tabs, std::vector<Integer>{720});
  ASSERT_EQ(p.Runs.size(), 1u);
  const TRichCharFormat& f = p.Runs[0].Format;
  EXPECT_TRUE(f.Bold && f.Italic && f.Underline && f.StrikeOut);
  EXPECT_EQ(f.SizeTwips, 300);
  EXPECT_EQ(f.Color, TColorFromRGB(0, 128, 255));
}

TEST(RTF, HostileInputRaisesOrIsSkipped) {
  TRichTextDocument d;
  EXPECT_THROW(ReadRTF("plain text", d), EZVException);
  // Nesting depth is limited: a thousand open groups raise an exception instead of being followed
  // down.
  EXPECT_THROW(ReadRTF("{\\rtf1 " + std::string(1000, '{'), d), EZVException);
  // \bin claims more than is left.
  EXPECT_THROW(ReadRTF("{\\rtf1 a\\bin999999999 xy}", d), EZVException);
  // A negative length is refused as well, not treated as zero.
  EXPECT_THROW(ReadRTF("{\\rtf1 a\\bin-5 xy}", d), EZVException);
  // Truncated and odd input ends cleanly.
  for (const char* s : {"{\\rtf1", "{\\rtf1 \\", "{\\rtf1 \\'", "{\\rtf1 \\'4", "{\\rtf1 \\u", "{\\rtf1 \\fs99999999999999 a}",
                        "{\\rtf1 \\u-99999 a}", "{\\rtf1}}}}", "{\\rtf1 \\cf99 a}"})
    EXPECT_NO_THROW(ReadRTF(s, d)) << s;
}

TEST(RTF, OurRtfOpensInUnrtfAndPandoc) {
  if (!HaveTool("pandoc") || !HaveTool("unrtf")) GTEST_SKIP() << "pandoc or unrtf missing";
  TRichTextDocument d;
  TRichParagraph p;
  p.Runs = {{u"plain ", Fmt(false, false, false)}, {u"bold", Fmt(true, false, false)},
            {u" ", Fmt(false, false, false)}, {u"italic", Fmt(false, true, false)},
            {u" ", Fmt(false, false, false)}, {u"under", Fmt(false, false, true)}};
  TRichParagraph q;
  q.Runs = {{u"caf\u00E9", Fmt(false, false, false)}};
  d.Paragraphs = {p, q};
  const std::string path = testing::TempDir() + "/ours.rtf";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tools open it.
  std::ofstream(path, std::ios::binary) << WriteRTF(d);
  // Without --wrap=none pandoc could break the line in the middle of the phrase searched for
  // below.
  const std::string md = RunTool("pandoc -f rtf -t markdown --wrap=none " + path);
  EXPECT_NE(md.find("plain **bold** *italic* [under]{.underline}"), std::string::npos) << md;
  EXPECT_NE(md.find("caf\u00E9"), std::string::npos) << md;
  const std::string html = RunTool("unrtf --html " + path + " 2>/dev/null");
  EXPECT_NE(html.find("<b>bold</b>"), std::string::npos) << html;
  EXPECT_NE(html.find("<i>italic</i>"), std::string::npos) << html;
  EXPECT_NE(html.find("<u>under"), std::string::npos) << html;
}

TEST(RTF, PandocRtfOpensHere) {
  if (!HaveTool("pandoc")) GTEST_SKIP() << "pandoc missing";
  const std::string md = testing::TempDir() + "/in.md";
  std::ofstream(md) << "plain **bold** *italic* caf\u00E9\n\nsecond paragraph\n";
  TRichTextDocument d;
  // The -s switch makes pandoc write a complete document with the RTF header; a bare fragment
  // would be refused by the reader.
  ReadRTF(RunTool("pandoc -s -f markdown -t rtf " + md), d);
  // Each run becomes its text with a B: or I: prefix and a closing bar. Finding "B:bold|"
  // therefore shows that the bold run covers exactly that word, without the space beside it.
  std::string runs;
  for (const TRichParagraph& p : d.Paragraphs)
    for (const TRichRun& r : p.Runs)
      runs += (r.Format.Bold ? "B:" : r.Format.Italic ? "I:" : "") + Utf16ToUtf8(r.Text) + "|";
  EXPECT_NE(runs.find("B:bold|"), std::string::npos) << runs;
  EXPECT_NE(runs.find("I:italic|"), std::string::npos) << runs;
  EXPECT_NE(Utf16ToUtf8(d.PlainText()).find("caf\u00E9\r\nsecond paragraph"), std::string::npos)
      << Utf16ToUtf8(d.PlainText());
}

// A document as another writer puts it: spacing, a right-to-left paragraph, aligned tab stops, a
// list of the list table starting at 5 and a font named in Chinese (in its charset's code page).
// Edit inserts, at the caret after "spaced ", a bold word typed there.
std::string ParagraphPropertiesRtf(bool Edited) {
  // Line breaks in the raw string are not text in RTF. The two variants differ by one group
  // between "spaced " and "paragraph"; the space after \b ends the control word, while the one
  // after "bold" belongs to the run.
  return std::string(R"({\rtf1\ansi\ansicpg1252\deff0{\fonttbl{\f0\fcharset0 Arial;}{\f1\fcharset134 \'cb\'ce\'cc\'e5;}}
{\*\listtable{\list\listtemplateid1\listsimple{\listlevel\levelnfc0\levelstartat5{\leveltext\'02\'00.;}{\levelnumbers\'01;}\fi-360\li720}\listid1}}
{\*\listoverridetable{\listoverride\listid1\listoverridecount0\ls1}}
\pard\sb240\sa120\f0\fs24 spaced )") +
         (Edited ? R"({\b bold })" : "") + R"(paragraph\par
\pard\rtlpar\qr\f0 right to left\par
\pard\tqc\tx2000\tqr\tx4000\tqdec\tx5000\tb5500\tx6000 a\tab b\tab c\par
\pard\ls1\li720\fi-360{\listtext 5.\tab}five\par
\pard\ls1\li720\fi-360{\listtext 6.\tab}six\par
\pard\f1 chinese font\par
})";
}

TEST(RTF, ParagraphPropertiesAndFontNamesSurviveTheControl) {
  TZVRichEdit e;
  e.SetRTFText(ParagraphPropertiesRtf(false));
  // "spaced " is seven characters long, so the caret stands just before "paragraph" with nothing
  // selected.
  e.SetSelStart(7);
  // With an empty selection the style applies to the text inserted next, so this has to come
  // before SetSelText.
  e.SetSelStyle(fsBold, true);
  e.SetSelText("bold ");
  TRichTextDocument in, out;
  ReadRTF(ParagraphPropertiesRtf(true), in);
  ReadRTF(e.RTFText(), out);
  ASSERT_EQ(in.Paragraphs.size(), 6u);
  // Compares the control's edited document with one where the same edit is already in the source.
  // The checks after it name single properties, which also catches the case where reading loses
  // the same thing on both sides.
  EXPECT_EQ(out, in);
  const auto& p = out.Paragraphs;
  EXPECT_EQ(p[0].Format.SpaceBefore, 240);
  EXPECT_EQ(p[0].Format.SpaceAfter, 120);
  // The insertion splits the paragraph's text into three runs, with the bold one in the middle.
  ASSERT_EQ(p[0].Runs.size(), 3u);
  EXPECT_EQ(p[0].Runs[1].Text, u"bold ");
  EXPECT_TRUE(p[0].Runs[1].Format.Bold);
  EXPECT_TRUE(p[1].Format.RightToLeft);
  EXPECT_EQ(p[1].Format.Alignment, 1);
  EXPECT_EQ(p[2].Format.Tabs, (std::vector<Integer>{MakeRichTab(2000, rtaCenter), MakeRichTab(4000, rtaRight),
                                                     MakeRichTab(5000, rtaDecimal), MakeRichTab(5500, rtaBar),
                                                     MakeRichTab(6000, rtaLeft)}));
  for (size_t i : {3u, 4u}) {
    EXPECT_EQ(p[i].Format.Numbering, 2) << i;
    // Both items carry the number their list starts at: the second is labelled 6 in the source but
    // still stores 5.
    EXPECT_EQ(p[i].Format.NumberingStart, 5) << i;
    EXPECT_EQ(p[i].Format.NumberingStyle, 2) << i;  // "1."
  }
  EXPECT_EQ(p[5].Runs[0].Format.FontName, "\u5B8B\u4F53");
  EXPECT_EQ(p[5].Runs[0].Format.Charset, 134);
  // A font without a code page of its own keeps its name in Unicode.
  TRichTextDocument d = out;
  // The name can no longer be written in the bytes of charset 134, so the writer has to take
  // another route for the same characters.
  d.Paragraphs[5].Runs[0].Format.Charset = 1;
  TRichTextDocument back;
  ReadRTF(WriteRTF(d), back);
  EXPECT_EQ(back, d);
}

TEST(RTF, PeersReadTheControlsOutputAsTheyReadTheInput) {
  if (!HaveTool("pandoc") || !HaveTool("unrtf")) GTEST_SKIP() << "pandoc or unrtf missing";
  TZVRichEdit e;
  e.SetRTFText(ParagraphPropertiesRtf(false));
  e.SetSelStart(7);
  e.SetSelStyle(fsBold, true);
  e.SetSelText("bold ");
  const std::string in = testing::TempDir() + "/props_in.rtf", out = testing::TempDir() + "/props_out.rtf";
  // The reference file holds the edit in its source, while the other file comes from a control
  // that made the same edit.
  std::ofstream(in, std::ios::binary) << ParagraphPropertiesRtf(true);
  std::ofstream(out, std::ios::binary) << e.RTFText();
  const std::string pin = RunTool("pandoc -f rtf -t native " + in), pout = RunTool("pandoc -f rtf -t native " + out);
  // The input's result is checked for content first; otherwise two empty outputs from a failing
  // tool would pass as equal.
  EXPECT_NE(pin.find("OrderedList\n    ( 5 , Decimal , Period )"), std::string::npos) << pin;
  EXPECT_NE(pin.find("Strong [ Str \"bold\" , Space ]"), std::string::npos) << pin;
  EXPECT_EQ(pout, pin);
  // unrtf shows the alignment of the right-to-left paragraph and the same text.
  const std::string uin = RunTool("unrtf --text " + in + " 2>/dev/null | grep -v '^###'"),
                    uout = RunTool("unrtf --text " + out + " 2>/dev/null | grep -v '^###'");
  EXPECT_EQ(uout, uin);
  const std::string hout = RunTool("unrtf --html " + out + " 2>/dev/null");
  // Searching the output file itself shows that unrtf really produced text, which the comparison
  // above does not.
  EXPECT_NE(hout.find("<div align=\"right\">\nright to left"), std::string::npos) << hout;
}

TEST(RichEdit, VersionLevels) {
  struct Case {
    // The minor number is compared as an integer: 5.9 has minor 9, below 30, and stays at level 2,
    // while 5.30, 5.41 and 5.50 reach levels 3, 4 and 5.
    Integer Major, Minor, Level;
  } cases[] = {{5, 30, 3}, {5, 41, 4}, {5, 50, 5}, {12, 0, 6}, {3, 0, 2}, {5, 0, 2}, {5, 9, 2}, {6, 0, 2}};
  for (const Case& c : cases) EXPECT_EQ(RichEditLevelFromVersion(c.Major, c.Minor), c.Level) << c.Major << "." << c.Minor;
  EXPECT_GE(RichEditLibraryLevel(), 3);
  TZVRichEdit e;
  e.SetZoom(150);
  EXPECT_EQ(e.Zoom(), 150);
  // Zero means no zoom and reads back as 100 per cent.
  e.SetZoom(0);
  EXPECT_EQ(e.Zoom(), 100);
  // Options with nothing to act on here keep what they are given.
  EXPECT_EQ(e.LanguageOptions(), ZVLanguageOption(rlAutoFont));
  // Assignment replaces the whole set, so the default rlAutoFont is gone afterwards.
  e.SetLanguageOptions(ZVLanguageOption(rlAutoKeyboard) | ZVLanguageOption(rlImeCancelComplete));
  EXPECT_TRUE(e.LanguageOptions().Contains(ZVLanguageOption(rlImeCancelComplete)));
  EXPECT_FALSE(e.LanguageOptions().Contains(ZVLanguageOption(rlAutoFont)));
  EXPECT_TRUE(e.AdvancedTypography());
  e.SetAdvancedTypography(false);
  EXPECT_FALSE(e.AdvancedTypography());
}

TEST(RichEdit, RtfTextAndPlainText) {
  TZVRichEdit e;
  e.SetRTFText(R"({\rtf1 {\b one}\par two})");
  EXPECT_EQ(e.Text(), "one\r\ntwo");
  const std::string rtf = e.RTFText();
  TZVRichEdit f;
  f.SetRTFText(rtf);
  EXPECT_EQ(f.RTFText(), rtf);
  EXPECT_THROW(f.SetRTFText("no rtf"), EZVException);
  // The rejected text must not have cleared or partly replaced the document that was there before.
  EXPECT_EQ(f.RTFText(), rtf);
  // An empty string is accepted and empties the control, unlike other text without an RTF header.
  f.SetRTFText("");
  EXPECT_EQ(f.Text(), "");
}

namespace {

// The ink's bounds in a white bitmap.
TRect InkBounds(TBitmap& B) {
  // Starts inside out, so the first dark pixel sets all four sides. A bitmap without ink keeps
  // Right and Bottom at -1, which callers can recognise because Right is then less than Left.
  TRect r{B.Width(), B.Height(), -1, -1};
  for (Integer y = 0; y < B.Height(); ++y)
    for (Integer x = 0; x < B.Width(); ++x)
      if ((B.GetPixelColor(x, y) & 0xFFFFFF) != 0xFFFFFF) {
        r.Left = std::min(r.Left, x);
        r.Top = std::min(r.Top, y);
        // Right and Bottom lie one past the last inked pixel, so Right - Left is the width.
        r.Right = std::max(r.Right, x + 1);
        r.Bottom = std::max(r.Bottom, y + 1);
      }
  return r;
}

// Has to run before each new drawing into a reused bitmap, or InkBounds would also measure the old
// ink.
void White(TBitmap& B) {
  B.Canvas()->Brush()->SetColor(clWhite);
  B.Canvas()->FillRect(TRect{0, 0, B.Width(), B.Height()});
}

}  // namespace

TEST(RichEdit, DrawToDCZoomsAndAligns) {
  TZVRichEdit e;
  e.SetRTFText(R"({\rtf1 \fs40 Hello})");
  TBitmap b(400, 200, pf24bit);
  White(b);
  // Saved to show that drawing puts the canvas transform back as it found it.
  const TXForm before = b.Canvas()->WorldTransform();
  e.DrawToDC(b.Canvas(), TRect{10, 10, 390, 190}, 0, 0, 1, 1);
  const TRect one = InkBounds(b);
  // Stops on a blank drawing, since the size comparisons below would mean nothing without ink.
  ASSERT_GT(one.Right, one.Left);
  EXPECT_GE(one.Left, 10);
  EXPECT_EQ(b.Canvas()->WorldTransform(), before);
  White(b);
  e.DrawToDC(b.Canvas(), TRect{10, 10, 390, 190}, 0, 0, 2, 2);
  const TRect two = InkBounds(b);
  // Glyph edges are rounded to whole pixels at each size, so doubling is checked within 4 pixels.
  EXPECT_NEAR(double(two.Right - two.Left), 2.0 * (one.Right - one.Left), 4);
  EXPECT_NEAR(double(two.Bottom - two.Top), 2.0 * (one.Bottom - one.Top), 4);
  // Centred and far-edge placement from the measured extent.
  White(b);
  e.DrawToDC(b.Canvas(), TRect{0, 0, 400, 200}, 1, 1, 1, 1);
  const TRect c = InkBounds(b);
  // The ink is not exactly centred in the measured text box, because of side bearings and the
  // space above and below the letters, hence the margin of 8.
  EXPECT_NEAR((c.Left + c.Right) / 2.0, 200, 8);
  EXPECT_NEAR((c.Top + c.Bottom) / 2.0, 100, 8);
  White(b);
  e.DrawToDC(b.Canvas(), TRect{0, 0, 400, 200}, 2, 2, 1, 1);
  const TRect far = InkBounds(b);
  EXPECT_GT(far.Left, 300);
  EXPECT_GT(far.Top, 150);
}

TEST(RichEdit, MeasuresHeightAndWidestLine) {
  TZVRichEdit e;
  e.SetRTFText(R"({\rtf1 \fs24 short\par a much longer line of text\par x})");
  const Integer w = e.GetMaxLineWidth();
  const Integer h1 = e.GetRichTextHeight(nullptr, 0);
  EXPECT_GT(w, 100);
  // Three lines of 12 points are about 16 pixels each at 96 dpi, so 30 is a low bound that a
  // single line would not reach.
  EXPECT_GT(h1, 30);
  // Wrapped narrower, the text grows taller.
  EXPECT_GT(e.GetRichTextHeight(nullptr, w / 3), h1);
}


TEST(RichEdit, SpacingTabAlignmentAndListStartsShowInTheLayout) {
  TZVRichEdit e;
  e.SetRTFText(R"({\rtf1 \fs24 a\par b})");
  // The same two lines without spacing; the differences below are then the spacing alone.
  const Integer plain = e.GetRichTextHeight(nullptr, 0);
  e.SetRTFText(R"({\rtf1 \pard\sa450\fs24 a\par\pard b})");
  // At 96 dpi 450 twips are 450 * 96 / 1440 = 30 pixels, and the 300 twips before the second
  // paragraph further down are 20.
  EXPECT_NEAR(e.GetRichTextHeight(nullptr, 0) - plain, 450 * 96 / 1440, 1);
  e.SetRTFText(R"({\rtf1 \fs24 a\par\pard\sb300 b})");
  EXPECT_NEAR(e.GetRichTextHeight(nullptr, 0) - plain, 300 * 96 / 1440, 1);
  // Text after a right tab ends at the stop (2880 twips: 192 pixels); after a left one it starts there.
  e.SetRTFText(R"({\rtf1 \pard\tqr\tx2880\fs24 a\tab bbb})");
  // The line is as wide as the stop position because "bbb" is pushed back from it, with 3 pixels
  // allowed for rounding.
  EXPECT_NEAR(e.GetMaxLineWidth(), 192, 3);
  e.SetRTFText(R"({\rtf1 \pard\tx2880\fs24 a\tab bbb})");
  EXPECT_GT(e.GetMaxLineWidth(), 200);
  // A numbered list shows its own first number, left of its text.
  auto draw = [&](Integer Start) {
    // The indent \li720 is 48 pixels at 96 dpi, the edge between number and text that the checks
    // below rely on.
    e.SetRTFText(R"({\rtf1 \pard\li720{\*\pn\pnlvlbody\pndec\pnstart)" + std::to_string(Start) +
                 R"(\pnzvstyle2}\fs24 x\par})");
    auto b = std::make_unique<TBitmap>(200, 40, pf24bit);
    White(*b);
    e.DrawToDC(b->Canvas(), TRect{0, 0, 200, 40}, 0, 0, 1, 1);
    return b;
  };
  const auto one = draw(1), five = draw(5), six = draw(6);
  for (TBitmap* b : {one.get(), five.get(), six.get()}) {
    const TRect ink = InkBounds(*b);
    EXPECT_LT(ink.Left, 40);  // the number, in the indent
    EXPECT_GT(ink.Right, 48);  // the text
  }
  auto same = [](TBitmap& A, TBitmap& B) {
    // Indexes both bitmaps by the size of the first, so they must be equally large; draw makes
    // them all 200 by 40.
    for (Integer y = 0; y < A.Height(); ++y)
      for (Integer x = 0; x < A.Width(); ++x)
        if (A.GetPixelColor(x, y) != B.GetPixelColor(x, y)) return false;
    return true;
  };
  EXPECT_FALSE(same(*one, *five));
  // Five and six differ in the drawn digit alone, so the start value itself must reach the
  // drawing, not just the fact that it is not 1.
  EXPECT_FALSE(same(*five, *six));
}

}  // namespace zvt_rtf_test
