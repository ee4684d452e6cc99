// PDF page drawing: text in the standard fonts, wrapped text, polygons, ellipses, library shapes
// and the layers page.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "Canvas.h"
#include "CompilerWarnings.h"
#include "Graphics.h"
#include "StrUtils.h"
#include "SysUtils.h"
#include "hyzvdefs.h"
#include "zvioparams.h"
#include "zvpdf.h"
#include "zvpixels.h"
#include "zvshapes.h"
#include "zvxBitmaps.h"

// FontNumber compares names with these letter for letter, so the names BaseFontOf returns must be
// spelled exactly as here.
const char* const kPDFStandardFonts[14] = {
    "Times-Roman", "Times-Bold",        "Times-Italic",      "Times-BoldItalic",      "Helvetica",
    "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier",           "Courier-Bold",
    "Courier-Oblique", "Courier-BoldOblique", "Symbol",          "ZapfDingbats"};

namespace {

// The cast to unsigned char keeps bytes above 127 within the range toupper accepts.
std::string Upper(std::string S) {
  for (char& c : S) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return S;
}

// Scales each component from 0..255 to 0..1, so 51 becomes 0.2. The caller appends the operator
// that makes it a fill or a stroke colour.
std::string ColourText(TColor Color) {
  const TRGB rgb = ColorToRGBRecord(Color);
  return PDFReal(rgb.r / 255.0) + " " + PDFReal(rgb.g / 255.0) + " " + PDFReal(rgb.b / 255.0);
}

// The standard font nearest to a font's name and style.
std::string BaseFontOf(const TFont& Font) {
  // Looks for parts of the upper-cased name, and the first match wins. "Times New Roman" in bold
  // gives Times-Bold, "Arial" matches nothing and gives Helvetica; Symbol has no styles, so bold
  // and italic are ignored for it.
  const std::string name = Upper(Font.Name());
  const bool bold = Font.Style().Contains(fsBold), italic = Font.Style().Contains(fsItalic);
  const auto pick = [&](const char* BoldItalic, const char* Bold, const char* Italic, const char* Plain) {
    return std::string(bold && italic ? BoldItalic : bold ? Bold : italic ? Italic : Plain);
  };
  if (name.find("ROMAN") != std::string::npos)
    return pick("Times-BoldItalic", "Times-Bold", "Times-Italic", "Times-Roman");
  if (name.find("SYMBOL") != std::string::npos) return "Symbol";
  if (name.find("COURIER") != std::string::npos)
    return pick("Courier-BoldOblique", "Courier-Bold", "Courier-Oblique", "Courier");
  return pick("Helvetica-BoldOblique", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica");
}

// A tab is not a blank here and stays part of its word.
bool IsBlank(char C) { return C == ' ' || C == '\r' || C == '\n'; }

}  // namespace

// ---- fragments ----

ZV_GCC_WARNING_OFF("-Wrestrict")  // GCC 12 false positive on copying a literal (CompilerWarnings.h)
void TZVPDFBuilder::SetFillColor(std::string& Text, TColor Color) { Text += "\n" + ColourText(Color) + " rg"; }
// Upper-case operators set stroking values and lower-case ones filling values: RG here, rg for the
// fill colour.
void TZVPDFBuilder::SetStrokeColor(std::string& Text, TColor Color) { Text += "\n" + ColourText(Color) + " RG"; }
void TZVPDFBuilder::SetLineWidth(std::string& Text, double Width) { Text += "\n" + PDFReal(Width) + " w"; }
void TZVPDFBuilder::SetLineCap(std::string& Text, Integer Cap) { Text += "\n" + std::to_string(Cap) + " J"; }
ZV_GCC_WARNING_ON
void TZVPDFBuilder::MoveTo(std::string& Text, double X, double Y) {
  Text += "\n" + PDFReal(X) + " " + PDFReal(Y) + " m";
}
void TZVPDFBuilder::CurveTo(std::string& Text, double X1, double Y1, double X2, double Y2, double X3, double Y3) {
  Text += "\n" + PDFReal(X1) + " " + PDFReal(Y1) + " " + PDFReal(X2) + " " + PDFReal(Y2) + " " + PDFReal(X3) + " " +
          PDFReal(Y3) + " c";
}
// High is the last index, not the count: High = 2 writes one move and two lines. A negative value
// writes nothing. The path is neither closed nor painted here; the caller has to do that.
void TZVPDFBuilder::AddPolyPath(std::string& Text, const TZVDPoint* Points, Integer High) {
  if (High < 0) return;
  Text += "\n" + PDFReal(Points[0].X) + " " + PDFReal(Points[0].Y) + " m ";
  for (Integer i = 1; i <= High; ++i) Text += PDFReal(Points[i].X) + " " + PDFReal(Points[i].Y) + " l ";
}
void TZVPDFBuilder::ClosePath(std::string& Text) { Text += "\nh"; }
void TZVPDFBuilder::StrokePath(std::string& Text) { Text += "\nS"; }
void TZVPDFBuilder::FillStrokePath(std::string& Text) { Text += "\nB"; }
// Writes a complete text object. It sets no position, so the text starts at the origin of the
// current coordinates and the caller must translate there first. FontIndex has to come from
// FontNumber, which entered the matching "F" name in the resources. Escaping keeps brackets in
// Chars from ending the string early.
void TZVPDFBuilder::ShowText(std::string& Text, Integer FontIndex, double Size, Byte RenderMode,
                             const std::string& Chars) {
  Text += "\nBT\n/F" + std::to_string(FontIndex) + " " + PDFReal(Size) + " Tf\n" + std::to_string(RenderMode) +
          " Tr\n(" + EscapePDFString(Chars) + ") Tj\nET";
}

// ---- text ----

Integer TZVPDFBuilder::FontNumber(const std::string& BaseFont) {
  // A font already in use is found without regard to case. Its index in FFontNames is also its
  // number in the resource name, so entries must not be removed or reordered.
  for (size_t i = 0; i < FFontNames.size(); ++i)
    if (SameText(FFontNames[i], BaseFont)) return static_cast<Integer>(i);
  std::string name = "Helvetica";  // a name the reader would not know gets a font it has
  for (const char* standard : kPDFStandardFonts)
    if (BaseFont == standard) name = standard;
  if (name != BaseFont) {
    // The substitute may be registered already: an unknown name after Helvetica was used as F0
    // returns 0 instead of adding a second Helvetica.
    for (size_t i = 0; i < FFontNames.size(); ++i)
      if (FFontNames[i] == name) return static_cast<Integer>(i);
  }
  // Taken before the push, so it equals the index of the new entry.
  const Integer number = static_cast<Integer>(FFontNames.size());
  FFontNames.push_back(name);
  auto* font = new TZVPDFDictionaryObject;
  font->Add("Type", new TZVPDFNameObject("Font"));
  font->Add("Subtype", new TZVPDFNameObject("Type1"));
  font->Add("BaseFont", new TZVPDFNameObject(name));
  font->Add("Encoding", new TZVPDFNameObject("WinAnsiEncoding"));
  // Fonts go into the resources shared by the pages, so a number stays valid on pages added later.
  static_cast<TZVPDFDictionaryObject*>(FResources->Find("Font"))->Add("F" + std::to_string(number), font);
  return number;
}

// Y is the top of the text, while PDF places text by its baseline, here taken to be Size lower: on
// a page 800 high, Y = 100 with Size 12 puts the baseline at 688. Translating before rotating
// makes the left end of the baseline the pivot.
void TZVPDFBuilder::DrawTextBaseFont(const std::string& Text, const std::string& BaseFont, double X, double Y,
                                     double Size, double Angle, TColor FillColor, double FillAlpha, TColor StrokeColor,
                                     double StrokeAlpha, Byte RenderMode, double LineWidth) {
  const Integer font = FontNumber(BaseFont);
  std::string text;
  SaveGraphicsState(text);
  Translate(text, X, ToPageY(Y + Size));
  Rotate(text, Angle);
  SetFillColor(text, FillColor);
  SetFillAlpha(text, FillAlpha);
  SetStrokeColor(text, StrokeColor);
  SetStrokeAlpha(text, StrokeAlpha);
  SetLineWidth(text, LineWidth);
  // The fonts are declared WinAnsiEncoding: the library's UTF-8 text leaves as code page 1252.
  ShowText(text, font, Size, RenderMode, Utf8ToCodePage(Text, 1252));
  RestoreGraphicsState(text);
  AppendToPage(FCurrentPage, text);
}

// Render mode 0 fills the glyphs without outlining them, so the stroke colour, stroke opacity and
// line width passed here have no visible effect. Font must not be null.
void TZVPDFBuilder::DrawText(const std::string& Text, TFont* Font, double X, double Y, double Size, double Angle,
                             double Opacity) {
  DrawTextBaseFont(Text, BaseFontOf(*Font), X, Y, Size, Angle, Font->Color(), Opacity, Font->Color(), Opacity, 0, 1.0);
}

void TZVPDFBuilder::DrawWrappedText(const TRect& Rect, const std::string& Text, double Size, TFont* Font,
                                    double Angle, double Opacity) {
  DrawPDFWrappedText(this, Rect, Text, Size, Font, Angle, Opacity);
}

// Breaks the text at blanks, measuring on a scratch canvas, and hands each finished line to
// DrawText. With Angle 0 it stops at the first line that would pass the bottom of Rect.
void DrawPDFWrappedText(TZVPDFBuilder* Builder, const TRect& Rect, const std::string& Text, double Size, TFont* Font,
                        double Angle, double Opacity) {
  // Nothing is painted on this bitmap; its canvas is there to measure text.
  TBitmap scratch(100, 100);
  TCanvas* canvas = scratch.Canvas();
  canvas->Font()->Assign(*Font);
  // A negative height asks for the size of the characters rather than of the whole line cell. It
  // must follow Assign, which would overwrite it.
  canvas->Font()->SetHeight(-static_cast<Integer>(Round(Size)));
  Integer height = 0;
  // Also sets height, which emit relies on, so a measurement has to come before the first emit.
  // Both branches of the loop measure first.
  const auto width = [&](const std::string& S) {
    const TSize e = canvas->TextExtent(S);
    height = e.cy;
    return e.cx;
  };
  double y = Rect.Top;
  // False: the line does not fit below the previous ones and drawing ends.
  const auto emit = [&](const std::string& Line) {
    if (y + height > Rect.Bottom && Angle == 0) return false;
    // A blank line draws nothing but still moves y down.
    if (!Trim(Line).empty()) Builder->DrawText(Line, Font, Rect.Left, y, Size, Angle, Opacity);
    y += height;
    return true;
  };
  // The added blank sends the last word through the same branch as the others.
  const std::string text = Text + " ";
  std::string line, word;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (IsBlank(c)) {
      // Joins with a single space and skips empty parts, so runs of blanks shrink to one and a
      // line gets no leading space.
      const std::string joined = line.empty() ? word : word.empty() ? line : line + " " + word;
      // The extra "X" reserves about one character at the right edge. If the word does not fit,
      // the line goes out without it and the word starts the next one.
      if (Rect.Left + width(joined + "X") >= Rect.Right) {
        if (!emit(line)) return;
        line = word;
      } else {
        line = joined;
      }
      // A line feed ends the line even when it is empty, so empty lines in the text keep their
      // height. In "\r\n" the first character merely ends the word, and the pair gives one break.
      if (c == '\n') {
        if (!emit(line)) return;
        line.clear();
      }
      word.clear();
      // At the added blank the rest goes out. After a final line feed the line is empty, so no
      // extra one follows.
      if (i + 1 == text.size() && !line.empty() && !emit(line)) return;
    } else {
      // A word wider than the rectangle is cut before the character that would reach the edge. The
      // line collected so far goes out first, to keep the order of the text.
      if (!word.empty() && Rect.Left + width(word + c) >= Rect.Right) {
        if (!line.empty()) {
          if (!emit(line)) return;
          line.clear();
        }
        if (!emit(word)) return;
        word.clear();
      }
      word += c;
    }
  }
}

// ---- shapes ----

void TZVPDFBuilder::DrawPolygonFloat(const TZVDPoint* Points, Integer High, TColor BorderColor, double BorderWidth,
                                     double BorderAlpha, Byte LineCap, bool Filled, TColor FillColor,
                                     double FillAlpha) {
  // Works on a copy, because the Y values are flipped to page coordinates and the caller's points
  // must stay as they are. A negative High gives an empty copy.
  std::vector<TZVDPoint> page(Points, Points + std::max<Integer>(High + 1, 0));
  for (TZVDPoint& p : page) p.Y = ToPageY(p.Y);
  // The painting operators below stroke in either case, and PDF draws a width of 0 as the thinnest
  // possible line. Opacity 0 is therefore what hides the border.
  if (BorderColor == clZVNone || BorderWidth == 0) BorderAlpha = 0;
  if (FillColor == clZVNone) Filled = false;
  std::string text;
  SaveGraphicsState(text);
  SetStrokeColor(text, BorderColor);
  SetStrokeAlpha(text, BorderAlpha);
  SetLineWidth(text, BorderWidth);
  AddPolyPath(text, page.data(), High);
  SetLineCap(text, LineCap);
  // A filled polygon is closed, an unfilled one stays an open line: three points without fill draw
  // two sides, not three.
  if (Filled) {
    SetFillColor(text, FillColor);
    SetFillAlpha(text, FillAlpha);
    ClosePath(text);
    FillStrokePath(text);
  } else {
    StrokePath(text);
  }
  RestoreGraphicsState(text);
  AppendToPage(FCurrentPage, text);
}

// Converts to real coordinates and from a count to a last index; a Count of 0 becomes High = -1,
// which adds no path.
void TZVPDFBuilder::DrawPolygon(const TPoint* Points, Integer Count, TColor BorderColor, double BorderWidth,
                                double BorderAlpha, Byte LineCap, bool Filled, TColor FillColor, double FillAlpha) {
  std::vector<TZVDPoint> real(static_cast<size_t>(std::max<Integer>(Count, 0)));
  for (size_t i = 0; i < real.size(); ++i) real[i] = {double(Points[i].X), double(Points[i].Y)};
  DrawPolygonFloat(real.data(), Count - 1, BorderColor, BorderWidth, BorderAlpha, LineCap, Filled, FillColor,
                   FillAlpha);
}

void TZVPDFBuilder::DrawEllipse(TColor BorderColor, bool Filled, double X1, double Y1, double X2, double Y2,
                                double BorderWidth, double BorderAlpha, TColor FillColor, double FillAlpha) {
  const double y1 = ToPageY(Y1), y2 = ToPageY(Y2);
  if (BorderColor == clZVNone || BorderWidth == 0) BorderAlpha = 0;
  if (FillColor == clZVNone) Filled = false;
  // Distance of the control points as a share of the half axis, with which four Bezier curves come
  // very close to an ellipse. For a width of 200 kx is about 55.2.
  constexpr double K = 0.552284749831;
  const double kx = std::fabs(X2 - X1) * K / 2, ky = std::fabs(y2 - y1) * K / 2;
  const double cx = (X1 + X2) / 2, cy = (y1 + y2) / 2;
  std::string text;
  SaveGraphicsState(text);
  SetStrokeColor(text, BorderColor);
  SetStrokeAlpha(text, BorderAlpha);
  SetLineWidth(text, BorderWidth);
  // Starts at the middle of the left side and goes round by way of the y1 edge, ending where it
  // began. kx and ky are positive, so the signs here assume X1 is the left edge and Y1 the upper
  // one; callers have to pass the corners in that order.
  MoveTo(text, X1, cy);
  CurveTo(text, X1, cy + ky, cx - kx, y1, cx, y1);
  CurveTo(text, cx + kx, y1, X2, cy + ky, X2, cy);
  CurveTo(text, X2, cy - ky, cx + kx, y2, cx, y2);
  CurveTo(text, cx - kx, y2, X1, cy - ky, X1, cy);
  if (Filled) {
    SetFillColor(text, FillColor);
    SetFillAlpha(text, FillAlpha);
    FillStrokePath(text);
  } else {
    StrokePath(text);
  }
  RestoreGraphicsState(text);
  AppendToPage(FCurrentPage, text);
}

bool TZVPDFBuilder::DrawShape(Integer Shape, Integer Angle, double X1, double Y1, double X2, double Y2,
                              TColor BorderColor, double BorderWidth, double BorderAlpha, bool Filled,
                              TColor FillColor, double FillAlpha) {
  // Shape 0 is drawn with curves and takes no account of Angle. It stays outside the try block, so
  // its exceptions reach the caller instead of becoming false.
  if (Shape == 0) {
    DrawEllipse(BorderColor, Filled, X1, Y1, X2, Y2, BorderWidth, BorderAlpha, FillColor, FillAlpha);
    return true;
  }
  try {
    TZVShapePoints points;
    Integer count = 0;
    // The ratio is rounded to a whole number: 300 x 100 gives 3, 100 x 300 gives 0. A height of 0
    // also gives 0, which avoids the division.
    const double ratio = Y2 != Y1 ? double(Round((X2 - X1) / (Y2 - Y1))) : 0.0;
    GetShapePolygon(points, count, Shape, static_cast<Integer>(Round(X1)), static_cast<Integer>(Round(Y1)),
                    static_cast<Integer>(Round(X2 - X1)), static_cast<Integer>(Round(Y2 - Y1)), Angle, false, 0,
                    ratio);
    DrawPolygon(points.data(), count, BorderColor, BorderWidth, BorderAlpha, 0, Filled, FillColor, FillAlpha);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

// ---- layers page ----

Integer TZVPDFBuilder::AddLayersPage(const std::vector<TZVLayer*>& Layers, TIOParams* Params,
                                     TZVProgressRecord& Progress) {
  Integer w = Params->PDF_PaperWidth, h = Params->PDF_PaperHeight;
  if ((w < 1 || h < 1) && !Layers.empty()) {
    // No paper size: the page holds the layers and the margins, as the layers place themselves
    // (a page of no size would show nothing).
    Integer l = Layers[0]->PosX(), t = Layers[0]->PosY(), r = l + Layers[0]->Width(), b = t + Layers[0]->Height();
    // Finds the box around all layers, hidden ones and masks included. Layers of 100 x 50 at (10,
    // 10) and (60, 40) span 10 to 160 and 10 to 90; with margin 5 the page becomes 160 x 90.
    for (const TZVLayer* layer : Layers) {
      l = std::min(l, layer->PosX());
      t = std::min(t, layer->PosY());
      r = std::max(r, layer->PosX() + layer->Width());
      b = std::max(b, layer->PosY() + layer->Height());
    }
    w = r - l + 2 * Params->PDF_PaperMargin;
    h = b - t + 2 * Params->PDF_PaperMargin;
  }
  // Makes the new page current, which must happen before the layers draw, as they draw through
  // this builder.
  const Integer page = AddPage(w, h);
  const Int64 count = static_cast<Int64>(Layers.size());
  // Layers are drawn in list order, so later ones cover earlier ones.
  for (Int64 i = 0; i < count; ++i) {
    TZVLayer* layer = Layers[static_cast<size_t>(i)];
    if (!layer->Visible() || layer->IsMask()) continue;
    if (Progress.fOnProgress)
      Progress.fOnProgress(Progress.Sender, static_cast<Integer>(std::round(double(i * 100) / double(count + 1))));
    layer->DrawToPDF(this);
  }
  return page;
}
