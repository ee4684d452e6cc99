// The toolkit's text engine behind TRichTextLayout: the document as a toolkit text document,
// laid out, hit-tested and painted.
#include <QAbstractTextDocumentLayout>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>
#include <algorithm>
#include <cmath>
#include "GraphicsEngine.h"
#include "GraphicsPrivate.h"
#include "QtEngine.h"

namespace {

// Turns a rich text document into a QTextDocument, then measures, hit-tests and paints it.
// LayoutRichText builds a TQtRichTextLayout, whose constructor converts each paragraph and run
// through BlockFormat and CharFormat, and the query methods and Paint then work on that one
// laid-out document. Lengths arrive in twips, 1440 to the inch, and are kept as layout pixels at
// kRichLayoutDpi; zoom is applied only while painting. List numbers that the toolkit cannot
// produce are collected during construction and drawn after the text.
double TwipsToPixels(double Twips) { return Twips * kRichLayoutDpi / 1440.0; }

QColor ToQColorOf(TColor C) {
  const TColor c = ColorToRGB(C);
  return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// The height is passed as a negative number because MakeQFont takes negative heights as the font
// size and positive ones as the cell height. The lower limit of 1 matters: a tiny size could round
// to 0, which MakeQFont replaces with 13 pixels.
QTextCharFormat CharFormat(const TRichCharFormat& F) {
  TFont font;
  font.SetName(F.FontName);
  font.SetHeight(-std::max(1, Integer(std::lround(TwipsToPixels(std::clamp(F.SizeTwips, 1, 1638 * 20))))));
  TFontStyles st;
  if (F.Bold) st.Include(fsBold);
  if (F.Italic) st.Include(fsItalic);
  if (F.Underline) st.Include(fsUnderline);
  if (F.StrikeOut) st.Include(fsStrikeOut);
  font.SetStyle(st);
  QTextCharFormat cf;
  cf.setFont(zvgfx::MakeQFont(font));
  const TColor c = F.Color == clDefault ? ColorToRGB(clWindowText) : ColorToRGB(F.Color);
  cf.setForeground(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  return cf;
}

QTextBlockFormat BlockFormat(const TRichParaFormat& F) {
  QTextBlockFormat bf;
  static const Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignJustify};
  // Left and right are the edges as seen, whatever the reading order; justify stays bare, as the
  // engine stretches only lines whose alignment is exactly justify.
  const Qt::Alignment align = kAlign[F.Alignment < 4 ? F.Alignment : 0];
  bf.setAlignment(align == Qt::AlignJustify ? align : align | Qt::AlignAbsolute);
  // Side indents and spacing are cut off at 0, but the first-line indent below keeps its sign, so
  // a negative value gives a hanging indent.
  bf.setLeftMargin(TwipsToPixels(std::max(0, F.LeftIndent)));
  bf.setRightMargin(TwipsToPixels(std::max(0, F.RightIndent)));
  bf.setTextIndent(TwipsToPixels(F.FirstIndent));
  bf.setTopMargin(TwipsToPixels(std::max(0, F.SpaceBefore)));
  bf.setBottomMargin(TwipsToPixels(std::max(0, F.SpaceAfter)));
  bf.setLayoutDirection(F.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  QList<QTextOption::Tab> tabs;
  // Each entry packs a position and an alignment into one integer, so both must be unpacked before
  // the position is converted from twips.
  for (Integer t : F.Tabs) {
    QTextOption::Tab tab(TwipsToPixels(RichTabPosition(t)), QTextOption::LeftTab);
    switch (RichTabAlignment(t)) {
      case rtaCenter: tab.type = QTextOption::CenterTab; break;
      case rtaRight: tab.type = QTextOption::RightTab; break;
      case rtaDecimal:
        tab.type = QTextOption::DelimiterTab;
        tab.delimiter = QLatin1Char('.');
        break;
      default: break;
    }
    tabs.append(tab);
  }
  bf.setTabPositions(tabs);
  return bf;
}

}  // namespace

namespace {

// The document is built once in the constructor and only read afterwards. Coordinates are unzoomed
// layout pixels from the document's top left corner; text positions count UTF-16 units, with one
// more for each paragraph end.
class TQtRichTextLayout : public TRichTextEngineLayout {
 public:
  TQtRichTextLayout(const TRichTextDocument& Document, double Width);
  double UsedWidth() const override;
  double UsedHeight() const override;
  double MaxLineWidth() const override;
  Integer HitTest(double X, double Y) const override;
  Integer NearestPosition(double X, double Y) const override;
  bool CaretPlace(Integer Position, double& X, double& Top, double& Height) const override;
  void Paint(TCanvas* Canvas, double X, double Y, const TRect& Clip, double ZoomX, double ZoomY, Integer Caret,
             Integer SelStart, Integer SelLength) const override;

 private:
  struct Data {
  QTextDocument Doc;
  // The toolkit here numbers every list from 1: the numbers of lists that start elsewhere are
  // drawn by Paint, beside their paragraphs (block number, marker).
  std::vector<std::pair<int, QString>> Markers;
  void PaintMarkers(QPainter& P) const;
  };
  // Held through a pointer so that the const methods can still hand out a mutable document, which
  // QTextCursor requires in Paint.
  std::unique_ptr<Data> D;
};

// Laying out needs the toolkit's fonts, so the graphics application object must exist first: a
// program may measure text before it has drawn anything.
TQtRichTextLayout::TQtRichTextLayout(const TRichTextDocument& Document, double Width)
    : D((EnsureGraphicsApplication(), std::make_unique<Data>())) {
  D->Doc.setDocumentMargin(0);
  QTextOption opt = D->Doc.defaultTextOption();
  // A Width below 1 means no wrapping; the text width set at the end follows the same rule.
  opt.setWrapMode(Width >= 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  D->Doc.setDefaultTextOption(opt);
  QTextCursor cur(&D->Doc);
  QTextList* list = nullptr;
  // Documents repeat a few formats over many runs: each is made once.
  std::vector<std::pair<TRichCharFormat, QTextCharFormat>> formats;
  // The returned reference points into the vector and is good only until the next new format is
  // added, so use it at once, as insertText does.
  auto charFormat = [&](const TRichCharFormat& F) -> const QTextCharFormat& {
    for (const auto& f : formats)
      if (f.first == F) return f.second;
    formats.emplace_back(F, CharFormat(F));
    return formats.back().second;
  };
  // One edit block: the document lays itself out once at the end, not after every run.
  cur.beginEditBlock();
  // Holds the numbering of the previous paragraph, against which the next one is compared.
  TRichParaFormat listFormat;
  Integer itemNumber = 0;
  for (size_t i = 0; i < Document.Paragraphs.size(); ++i) {
    const TRichParagraph& p = Document.Paragraphs[i];
    const QTextBlockFormat bf = BlockFormat(p.Format);
    // A new document already contains one empty block; the first paragraph takes it over,
    // otherwise a blank line would lead the text.
    if (i == 0)
      cur.setBlockFormat(bf);
    else
      cur.insertBlock(bf);
    // Consecutive paragraphs of the same numbering form one list.
    const bool same = listFormat.Numbering == p.Format.Numbering && listFormat.NumberingStyle == p.Format.NumberingStyle &&
                      listFormat.NumberingStart == p.Format.NumberingStart;
    // With a start of 5, three matching paragraphs get 5, 6 and 7; any change of numbering, style
    // or start begins again. The test on i keeps the first paragraph from matching the default
    // listFormat.
    itemNumber = same && i > 0 ? itemNumber + 1 : p.Format.NumberingStart;
    if (p.Format.Numbering == 2 && p.Format.NumberingStart != 1) {
      const std::u16string m = RichNumberText(p.Format.NumberingStyle, itemNumber);
      // The paragraph index serves as block number, which holds only while runs contain no line
      // feeds, since insertText turns those into new blocks.
      D->Markers.emplace_back(int(i), QString(reinterpret_cast<const QChar*>(m.data()), qsizetype(m.size())));
      list = nullptr;
      listFormat = p.Format;
    } else if (p.Format.Numbering != 0) {
      if (list && same) {
        list->add(cur.block());
      } else {
        QTextListFormat lf;
        lf.setStyle(p.Format.Numbering == 1 ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
        static const char* const kPrefix[] = {"", "(", "", "", ""};
        static const char* const kSuffix[] = {")", ")", ".", "", ""};
        // Style 0 gives "1)", 1 gives "(1)", 2 gives "1." and 3 a bare "1"; a style beyond the
        // count falls back to 0. Both tables have five entries, so kRichNumberingStyleCount must
        // not grow past them.
        const Integer s = p.Format.NumberingStyle < kRichNumberingStyleCount ? p.Format.NumberingStyle : 0;
        if (p.Format.Numbering != 1) {
          // Set even when empty, because the toolkit's default suffix is a full stop.
          lf.setNumberPrefix(kPrefix[s]);
          lf.setNumberSuffix(kSuffix[s]);
        }
        // The toolkit's default list indent would push the text further in; at 0 the paragraph's
        // own margins alone place it.
        lf.setIndent(0);
        list = cur.createList(lf);
        listFormat = p.Format;
      }
    } else {
      list = nullptr;
      listFormat = p.Format;
    }
    for (const TRichRun& r : p.Runs) {
      std::u16string t = r.Text;
      // A vertical tab is a line break inside a paragraph, which the toolkit expects as U+2028.
      // Replacing one unit by one keeps text positions unchanged.
      for (char16_t& c : t)
        if (c == 0x0B) c = 0x2028;
      cur.insertText(QString(reinterpret_cast<const QChar*>(t.data()), qsizetype(t.size())), charFormat(r.Format));
    }
  }
  cur.endEditBlock();
  if (Width >= 1) D->Doc.setTextWidth(Width);
  else D->Doc.setTextWidth(-1);
}

// As the toolkit draws its own list numbers: in the first character's font and colour, a space
// before the first line's text (after it for a right-to-left paragraph).
void TQtRichTextLayout::Data::PaintMarkers(QPainter& P) const {
  for (const auto& [number, text] : Markers) {
    const QTextBlock b = Doc.findBlockByNumber(number);
    const QTextLayout* l = b.isValid() ? b.layout() : nullptr;
    if (!l || l->lineCount() == 0) continue;
    // An empty paragraph has no fragment to take a format from, so the block's own character
    // format is used.
    const QTextCharFormat cf = b.begin() != b.end() ? b.begin().fragment().charFormat() : b.charFormat();
    const QFontMetricsF fm(cf.font(), P.device());
    const QTextLine line = l->lineAt(0);
    const QRectF br = Doc.documentLayout()->blockBoundingRect(b);
    const QRectF tr = line.naturalTextRect();
    const double space = fm.horizontalAdvance(QLatin1Char(' '));
    // Left to right, text starting at 40 with a space of 4 and a marker 12 wide puts the marker at
    // 24.
    const double x = b.blockFormat().layoutDirection() == Qt::RightToLeft
                         ? br.left() + tr.right() + space
                         : br.left() + tr.left() - space - fm.horizontalAdvance(text);
    P.save();
    P.setFont(cf.font());
    P.setPen(cf.foreground().color());
    // drawText takes the baseline, hence the ascent added to the top of the line.
    P.drawText(QPointF(x, br.top() + line.y() + line.ascent()), text);
    P.restore();
  }
}

double TQtRichTextLayout::UsedWidth() const { return D->Doc.documentLayout()->documentSize().width(); }
double TQtRichTextLayout::UsedHeight() const { return D->Doc.documentLayout()->documentSize().height(); }

// Finds the rightmost edge that any line's text reaches, indents included: a line at x 20 with 150
// pixels of text counts as 170. Natural widths are used, so the wrapping width itself does not
// count.
double TQtRichTextLayout::MaxLineWidth() const {
  double m = 0;
  for (QTextBlock b = D->Doc.begin(); b.isValid(); b = b.next()) {
    QTextLayout* l = b.layout();
    if (!l) continue;
    const QRectF br = D->Doc.documentLayout()->blockBoundingRect(b);
    for (int i = 0; i < l->lineCount(); ++i) {
      const QTextLine line = l->lineAt(i);
      m = std::max(m, br.left() + line.x() + line.naturalTextWidth());
    }
  }
  return m;
}

// Gives -1 when no text lies exactly at the point; NearestPosition is the variant that always
// yields a position.
Integer TQtRichTextLayout::HitTest(double X, double Y) const {
  return Integer(D->Doc.documentLayout()->hitTest(QPointF(X, Y), Qt::ExactHit));
}

Integer TQtRichTextLayout::NearestPosition(double X, double Y) const {
  QAbstractTextDocumentLayout* l = D->Doc.documentLayout();
  const int hit = l->hitTest(QPointF(X, Y), Qt::FuzzyHit);
  if (hit >= 0) return Integer(hit);
  // Below the last line: the end of the text; above the first: its start.
  return Y < 0 ? 0 : Integer(std::max(0, D->Doc.characterCount() - 1));
}

// Accepts positions from 0 to the end of the text inclusive. On false the output arguments are
// left untouched.
bool TQtRichTextLayout::CaretPlace(Integer Position, double& X, double& Top, double& Height) const {
  if (Position < 0 || Position >= D->Doc.characterCount()) return false;
  D->Doc.documentLayout();  // lays the document out
  const QTextBlock block = D->Doc.findBlock(int(Position));
  const QTextLayout* tl = block.isValid() ? block.layout() : nullptr;
  if (!tl || tl->lineCount() == 0) return false;
  // Lines are addressed relative to their block: position 12 in a block starting at 10 becomes 2.
  const int rel = int(Position) - block.position();
  QTextLine line = tl->lineForTextPosition(rel);
  if (!line.isValid()) line = tl->lineAt(tl->lineCount() - 1);
  const QPointF origin = tl->position();
  X = origin.x() + line.cursorToX(rel);
  Top = origin.y() + line.y();
  Height = line.height();
  return true;
}

void TQtRichTextLayout::Paint(TCanvas* Canvas, double X, double Y, const TRect& Clip, double ZoomX, double ZoomY,
                            Integer Caret, Integer SelStart, Integer SelLength) const {
  if (!Canvas || !Canvas->Target()) return;
  Canvas->Changing();
  {
    // The inner scope sets the order of the ending: the painter goes first, then the lock, whose
    // destructor writes changed pixels back to palette bitmaps, and only then is Changed called.
    zvgfx::TSurfaceLock lock(Canvas->Target(), false);
    QPainter p(&lock.Image());
    p.setRenderHint(QPainter::TextAntialiasing, true);
    // Set before the transform, so Clip is in bitmap pixels and is neither moved nor zoomed.
    p.setClipRect(QRect(Clip.Left, Clip.Top, Clip.Right - Clip.Left, Clip.Bottom - Clip.Top));
    // X and Y are not zoomed: at offset 5 and zoom 2, layout x 10 lands on 25.
    p.translate(X, Y);
    p.scale(ZoomX, ZoomY);
    QAbstractTextDocumentLayout::PaintContext ctx;
    const int count = D->Doc.characterCount();
    if (SelLength > 0 && SelStart >= 0 && SelStart < count) {
      QAbstractTextDocumentLayout::Selection sel;
      sel.cursor = QTextCursor(&D->Doc);
      sel.cursor.setPosition(int(SelStart));
      // The end is held to the last valid position: in "abc", a start of 1 and length of 10 select
      // up to 3.
      sel.cursor.setPosition(int(std::min<Integer>(SelStart + SelLength, count - 1)), QTextCursor::KeepAnchor);
      sel.format.setBackground(ToQColorOf(clHighlight));
      sel.format.setForeground(ToQColorOf(clHighlightText));
      ctx.selections.append(sel);
    }
    // For other values cursorPosition stays at its default of -1 and no caret is drawn.
    if (Caret >= 0 && Caret < count) {
      ctx.cursorPosition = int(Caret);
      ctx.palette.setColor(QPalette::Text, ToQColorOf(clWindowText));
    }
    D->Doc.documentLayout()->draw(&p, ctx);
    // Uses the same painter, so the markers follow the text's offset, zoom and clip.
    D->PaintMarkers(p);
  }
  Canvas->Changed();
}

}  // namespace

namespace zvqt {

// The caller owns the result. The text is copied into it, so Document need not outlive the call.
std::unique_ptr<TRichTextEngineLayout> LayoutRichText(const TRichTextDocument& Document, double Width) {
  return std::make_unique<TQtRichTextLayout>(Document, Width);
}

}  // namespace zvqt
