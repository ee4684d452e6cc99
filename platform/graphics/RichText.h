// A formatted text document (paragraphs of runs with character and paragraph attributes) and
// its layout and painting by the platform's text engine. The RTF reader and writer of the
// layers library fill and read the document; the rich-text control edits it.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Canvas.h"
#include "Colors.h"
#include "SysTypes.h"

// Character attributes: sizes in twips (1/20 point); clDefault is the automatic colour.
struct TRichCharFormat {
  std::string FontName = "Arial";
  Byte Charset = 1;  // DEFAULT_CHARSET
  Integer SizeTwips = 200;
  TColor Color = clDefault;
  bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
  bool operator==(const TRichCharFormat&) const = default;
};

// The numbering styles of a numbered paragraph, by index: "1)", "(1)", "1.", "1", none.
constexpr Integer kRichNumberingStyleCount = 5;

// A tab stop as the platform's paragraph format keeps it: the position in twips in bits 0-23 and
// the alignment in bits 24-27.
enum : Byte { rtaLeft = 0, rtaCenter = 1, rtaRight = 2, rtaDecimal = 3, rtaBar = 4 };
constexpr Integer RichTabPosition(Integer Tab) { return Tab & 0xFFFFFF; }
constexpr Byte RichTabAlignment(Integer Tab) { return Byte((Tab >> 24) & 0x0F); }
constexpr Integer MakeRichTab(Integer Position, Byte Alignment) {
  return (Position & 0xFFFFFF) | (Integer(Alignment & 0x0F) << 24);
}

// Paragraph attributes: indents, spacing and tabs in twips. Alignment 0 left, 1 right, 2 centre,
// 3 justify (the edges as seen, whatever the reading order); Numbering 0 none, 1 bullets,
// 2 numbers; RightToLeft: the paragraph reads from right to left.
struct TRichParaFormat {
  Byte Alignment = 0;
  Integer FirstIndent = 0, LeftIndent = 0, RightIndent = 0;
  Byte Numbering = 0;
  Byte NumberingStyle = 0;
  Integer NumberingStart = 1;
  std::vector<Integer> Tabs;
  Integer SpaceBefore = 0, SpaceAfter = 0;
  bool RightToLeft = false;
  bool operator==(const TRichParaFormat&) const = default;
};

// The marker text of a numbered paragraph: Number in the numbering style (prefix, number, suffix).
std::u16string RichNumberText(Byte Style, Integer Number);

// A run of text in one format. A line break inside a paragraph is U+000B, a tab U+0009.
struct TRichRun {
  std::u16string Text;
  TRichCharFormat Format;
  bool operator==(const TRichRun&) const = default;
};

struct TRichParagraph {
  TRichParaFormat Format;
  std::vector<TRichRun> Runs;
  bool operator==(const TRichParagraph&) const = default;
};

struct TRichTextDocument {
  std::vector<TRichParagraph> Paragraphs;
  // The paragraphs' text joined by CR LF; line breaks become CR LF too.
  std::u16string PlainText() const;
  bool Empty() const;
  bool operator==(const TRichTextDocument&) const = default;
};

// Pixels of the layout per inch: sizes in twips become pixels at this resolution.
constexpr Integer kRichLayoutDpi = 96;

// The document laid out at a width (pixels; below 1 without wrapping).
class TRichTextLayout {
 public:
  TRichTextLayout(const TRichTextDocument& Document, double Width);
  ~TRichTextLayout();
  TRichTextLayout(const TRichTextLayout&) = delete;
  TRichTextLayout& operator=(const TRichTextLayout&) = delete;
  // The extent the text takes, in pixels.
  double UsedWidth() const;
  double UsedHeight() const;
  // The right end of the widest line.
  double MaxLineWidth() const;
  // The position (paragraphs counting one character each for their end) of the character under
  // the point (layout pixels), or -1 when the point is on no character.
  Integer HitTest(double X, double Y) const;
  // Paints the text with its top-left corner at (X, Y) of Canvas's target, enlarged by ZoomX and
  // ZoomY, clipped to the rectangle Clip (target pixels). The canvas's own transform is not
  // changed.
  void Paint(TCanvas* Canvas, double X, double Y, const TRect& Clip, double ZoomX, double ZoomY) const;
  // The same with a selection (SelLength characters from SelStart) shown in the highlight colours
  // and, for Caret >= 0, the caret at that position.
  void Paint(TCanvas* Canvas, double X, double Y, const TRect& Clip, double ZoomX, double ZoomY, Integer Caret,
             Integer SelStart, Integer SelLength) const;
  // The caret position nearest to the point (layout pixels), also beside or below the text.
  Integer NearestPosition(double X, double Y) const;
  // The caret's place for a position: its x, the top of its line and the line's height; false
  // for a position outside the text.
  bool CaretPlace(Integer Position, double& X, double& Top, double& Height) const;

 private:
  struct Data;
  std::unique_ptr<Data> D;
};
