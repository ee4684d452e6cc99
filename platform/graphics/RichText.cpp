/*
 * Flattens rich text documents into plain strings, formats paragraph numbers, and passes layout
 * queries and painting to the graphics engine. TRichTextLayout has the engine build one layout in
 * its constructor, owns it, and sends every later call to it.
 */
#include "RichText.h"

#include "GraphicsEngine.h"

std::u16string TRichTextDocument::PlainText() const {
  std::u16string r;
  for (size_t i = 0; i < Paragraphs.size(); ++i) {
    // The break goes before each paragraph but the first, so none trails. It takes two characters
    // where layout positions count one: after "ab", a second paragraph starts at 4 here, at 3
    // there.
    if (i > 0) r += u"\r\n";
    for (const TRichRun& run : Paragraphs[i].Runs)
      for (char16_t c : run.Text) {
        if (c == 0x0B)
          r += u"\r\n";
        else
          r += c;
      }
  }
  return r;
}

std::u16string RichNumberText(Byte Style, Integer Number) {
  static const char16_t* const kPrefix[] = {u"", u"(", u"", u"", u""};
  static const char16_t* const kSuffix[] = {u")", u")", u".", u"", u""};
  // An unknown style falls back to 0, so style 9 with number 3 gives "3)".
  const Integer s = Style < kRichNumberingStyleCount ? Style : 0;
  // Style 4 has the same empty prefix and suffix as 3 and would otherwise show the bare number.
  if (s == 4) return u"";
  std::u16string n;
  for (char c : std::to_string(Number)) n += char16_t(c);
  return kPrefix[s] + n + kSuffix[s];
}

// Paragraphs without text still count as empty, though PlainText returns line breaks for several
// of them.
bool TRichTextDocument::Empty() const {
  for (const TRichParagraph& p : Paragraphs)
    for (const TRichRun& r : p.Runs)
      if (!r.Text.empty()) return false;
  return true;
}

// The layout and painting are the engine's.
struct TRichTextLayout::Data {
  std::unique_ptr<TRichTextEngineLayout> Layout;
};

TRichTextLayout::TRichTextLayout(const TRichTextDocument& Document, double Width)
    : D(std::make_unique<Data>(
          Data{GraphicsEngine("Laying out formatted text").MakeRichTextLayout(Document, Width)})) {}

// Defined here because the header only declares Data, and unique_ptr needs the complete type to
// delete it.
TRichTextLayout::~TRichTextLayout() = default;

double TRichTextLayout::UsedWidth() const { return D->Layout->UsedWidth(); }
double TRichTextLayout::UsedHeight() const { return D->Layout->UsedHeight(); }
double TRichTextLayout::MaxLineWidth() const { return D->Layout->MaxLineWidth(); }
Integer TRichTextLayout::HitTest(double X, double Y) const { return D->Layout->HitTest(X, Y); }
Integer TRichTextLayout::NearestPosition(double X, double Y) const { return D->Layout->NearestPosition(X, Y); }

bool TRichTextLayout::CaretPlace(Integer Position, double& X, double& Top, double& Height) const {
  return D->Layout->CaretPlace(Position, X, Top, Height);
}

void TRichTextLayout::Paint(TCanvas* Canvas, double X, double Y, const TRect& Clip, double ZoomX,
                            double ZoomY) const {
  Paint(Canvas, X, Y, Clip, ZoomX, ZoomY, -1, 0, 0);
}

void TRichTextLayout::Paint(TCanvas* Canvas, double X, double Y, const TRect& Clip, double ZoomX, double ZoomY,
                            Integer Caret, Integer SelStart, Integer SelLength) const {
  D->Layout->Paint(Canvas, X, Y, Clip, ZoomX, ZoomY, Caret, SelStart, SelLength);
}
