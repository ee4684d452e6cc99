/*
 * Turns lines, polygons, shapes, bitmaps and wrapped text into SVG elements held as strings, and
 * joins such elements into a complete document. The element writers replace their output string,
 * and an empty result means there is nothing to draw. Coordinates stay unrotated; the angle
 * travels in a transform attribute that the viewer applies. WriteSVGDocument gathers the elements
 * of a view's layers, or wraps a single bitmap, and writes only after the whole document has been
 * built in memory. No state is kept between calls.
 */
#include "zvsvg.h"
#include <algorithm>
#include <memory>
#include "Canvas.h"
#include "Classes.h"
#include "Graphics.h"
#include "StrUtils.h"
#include "zvcolors.h"
#include "zvformats.h"
#include "zvlayerstream.h"
#include "zvshapes.h"
#include "zvtexthelpers.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

namespace {

// Goes only into the XML comment near the top of the document; the version attribute of the svg
// element is a separate literal.
constexpr const char* kSVGVersionText = "8.7.6";

std::string I(Int64 V) { return std::to_string(V); }

// Adds quotes but escapes nothing, so free text such as a font name must pass through
// SVGEscapeText first.
std::string Q(const std::string& S) { return "\"" + S + "\""; }

bool IsColor(TColor C) { return C != clZVNone; }

// Each point adds two trailing spaces and the last pair is cut off, so (1,2) and (3,4) give "1,2
// 3,4". An empty list gives an empty string.
std::string PointList(const std::vector<TPoint>& P) {
  std::string s;
  for (const TPoint& p : P) s += I(p.X) + "," + I(p.Y) + "  ";
  if (s.size() >= 2) s.resize(s.size() - 2);
  return s;
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 in lines of 76 characters joined by CR LF.
std::string Base64Lines(const Byte* Data, size_t Size) {
  std::string out;
  // 57 input bytes fill one 76-character line, hence two more characters per 57 bytes for CR LF;
  // the 8 covers what the divisions round down.
  out.reserve(Size / 3 * 4 + Size / 57 * 2 + 8);
  size_t col = 0;
  for (size_t i = 0; i < Size; i += 3) {
    const size_t n = std::min<size_t>(3, Size - i);
    // Packs up to three bytes into 24 bits, with absent bytes as zero. The single byte 0x41
    // becomes 0x410000, which is written as "QQ==".
    const uint32_t v = uint32_t(Data[i]) << 16 | (n > 1 ? uint32_t(Data[i + 1]) << 8 : 0) | (n > 2 ? Data[i + 2] : 0);
    // The break is added before the next group and not after a full line, so the output never ends
    // with CR LF.
    if (col == 76) {
      out += "\r\n";
      col = 0;
    }
    out += kBase64[v >> 18 & 63];
    out += kBase64[v >> 12 & 63];
    out += n > 1 ? kBase64[v >> 6 & 63] : '=';
    out += n > 2 ? kBase64[v & 63] : '=';
    col += 4;
  }
  return out;
}

// Length of the UTF-8 sequence starting at S[i], 0 when it is not a valid one.
size_t Utf8Length(const std::string& S, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(S[k]); };
  const unsigned char c = b(i);
  size_t n;
  uint32_t cp;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07;
  else return 0;
  if (i + n > S.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (b(i + k) & 0x3F);
  }
  // Smallest code point allowed for each length, indexed by n, which rejects overlong forms: C0 80
  // decodes to 0, below 0x80. Surrogates, U+FFFE and U+FFFF are refused as well because XML 1.0
  // does not allow them.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return n;
}

}  // namespace

std::string SVGColor(TColor Color) {
  // This test must come before the mask, which drops the bits above the low 24 and could turn the
  // marker into an ordinary color.
  if (Color == clZVNone) return "none";
  return ColorToHexText(TColor(Color & 0xFFFFFF));
}

// Angle is counter-clockwise in degrees, while SVG turns clockwise for positive values, hence the
// negation: 30 gives rotate(-30 ...). Fractions are rounded to whole degrees. The leading space
// lets callers append the result directly after another attribute.
std::string SVGRotateAttr(const TPoint& Centre, double Angle) {
  if (Angle == 0) return "";
  // Rounding ties to even is symmetric: the negated angle rounds to the negated result, and
  // an angle beyond the integers cannot overflow the negation.
  return " transform=\"rotate(" + I(Round(-Angle)) + " " + I(Centre.X) + " " + I(Centre.Y) + ")\"";
}

// Despite its name, Transparency counts as opacity: 255 is opaque and needs no attribute because
// that is the SVG default, 128 gives about 0.5, and 0 makes the element invisible.
std::string SVGOpacityAttr(Integer Transparency) {
  if (Transparency == 255) return "";
  // Markup numbers take "." whatever the locale's separators (values up to 1 have no grouping).
  std::string v;
  {
    TCNumericScope inC;
    v = FormatMeasure(2, true, Transparency / 255.0);
  }
  return "  opacity=\"" + v + "\"";
}

// The result serves both as element content and inside quoted attributes, which is why both kinds
// of quote are escaped too. Valid multi-byte sequences are copied whole, while a stray byte such
// as 0xE9 becomes &#233;.
std::string SVGEscapeText(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    const size_t n = Utf8Length(Text, i);
    if (n == 0) {
      // A byte that is not UTF-8 is taken as the Latin-1 character of that code.
      out += "&#" + I(c) + ";";
      ++i;
      continue;
    }
    if (n > 1) {
      if (n == 2 && c == 0xC2 && static_cast<unsigned char>(Text[i + 1]) == 0xB0) out += "&#176;";
      else out.append(Text, i, n);
      i += n;
      continue;
    }
    switch (c) {
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '&': out += "&amp;"; break;
      default:
        // The other control characters are dropped, since XML 1.0 does not allow them even as
        // character references.
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') out += char(c);
    }
    ++i;
  }
  return out;
}

void WriteSVGLine(const TPoint& P1, const TPoint& P2, Integer Width, TColor Color, Integer Transparency,
                  std::string& Text) {
  Text = " <line x1=" + Q(I(P1.X)) + " y1=" + Q(I(P1.Y)) + " x2=" + Q(I(P2.X)) + " y2=" + Q(I(P2.Y)) +
         " stroke=" + Q(SVGColor(Color)) + " stroke-width=" + Q(I(Width) + "px") + SVGOpacityAttr(Transparency) + " />";
}

// A closed outline becomes a polygon. An open one becomes a polyline whose fill is always "none",
// so FillColor has no effect there. A Count of zero or less leaves Text empty.
void WriteSVGPolygon(const TPoint* Points, Integer Count, bool Closed, Integer StrokeWidth, TColor StrokeColor,
                     TColor FillColor, double Angle, const TPoint& Centre, Integer Transparency, std::string& Text) {
  Text.clear();
  if (Count <= 0) return;
  const std::string list = PointList(std::vector<TPoint>(Points, Points + Count));
  if (Closed)
    Text = "<polygon points=" + Q(list) + " stroke=" + Q(SVGColor(StrokeColor)) +
           " stroke-width=" + Q(I(StrokeWidth) + "px") + " fill=" + Q(SVGColor(FillColor)) +
           SVGRotateAttr(Centre, Angle) + SVGOpacityAttr(Transparency) + " />";
  else
    Text = "<polyline points=" + Q(list) + " stroke=" + Q(SVGColor(StrokeColor)) +
           " stroke-width=" + Q(I(StrokeWidth) + "px") + " fill=\"none\"" + SVGRotateAttr(Centre, Angle) +
           SVGOpacityAttr(Transparency) + " />";
}

// Converts the points with DPointToPoint first, so the markup holds whole coordinates. With no
// points the vector stays empty and WriteSVGPolygon returns empty text.
void WriteSVGDPolygon(const TZVDPoint* Points, Integer Count, bool Closed, Integer StrokeWidth, TColor StrokeColor,
                      TColor FillColor, double Angle, const TPoint& Centre, Integer Transparency, std::string& Text) {
  std::vector<TPoint> p;
  for (Integer i = 0; i < Count; ++i) p.push_back(DPointToPoint(Points[i]));
  WriteSVGPolygon(p.data(), Integer(p.size()), Closed, StrokeWidth, StrokeColor, FillColor, Angle, Centre, Transparency,
                  Text);
}

// Ellipse, rectangle and round rectangle have SVG elements of their own; the other shapes are
// written as a polygon from GetShapePolygon. Text stays empty when neither stroke nor fill would
// show, or when the outline raises EZVException.
void WriteSVGShape(Integer Shape, Integer Left, Integer Top, Integer Width, Integer Height, Integer StrokeWidth,
                   TColor StrokeColor, TColor FillColor, double Angle, Integer Transparency, Integer Modifier,
                   std::string& Text) {
  Text.clear();
  if (!((StrokeWidth != 0 && IsColor(StrokeColor)) || IsColor(FillColor))) return;
  // Centre for the rotation and for the ellipse. The sum is made in 64 bits so that it cannot
  // overflow on the way; halves are cut off, so Left 10 and Width 5 give 12.
  const TPoint c{Integer(Int64(Left) + Width / 2), Integer(Int64(Top) + Height / 2)};
  // Ends with the closing "/>", so it has to be the last piece appended to an element.
  const std::string paint = " stroke=" + Q(SVGColor(StrokeColor)) + " stroke-width=" + Q(I(StrokeWidth) + "px") +
                            " fill=" + Q(SVGColor(FillColor)) + SVGRotateAttr(c, Angle) + SVGOpacityAttr(Transparency) +
                            " />";
  const auto px = [](Integer v) { return Q(I(v) + "px"); };
  switch (Shape) {
    case zvshEllipse:
      Text = "<ellipse cx=" + px(c.X) + " cy=" + px(c.Y) + " rx=" + px(Width / 2) + " ry=" + px(Height / 2) + paint;
      return;
    case zvshRectangle:
      Text = "<rect x=" + px(Left) + " y=" + px(Top) + " width=" + px(Width) + " height=" + px(Height) + paint;
      return;
    case zvshRoundRectangle:
      Text = "<rect x=" + px(Left) + " y=" + px(Top) + " width=" + px(Width) + " height=" + px(Height) +
             " rx=" + px(20) + " ry=" + px(20) + paint;
      return;
    default: break;
  }
  try {
    auto pts = std::make_unique<TZVShapePoints>();
    Integer n = 0;
    // The angle passed is 0 because the transform attribute already rotates the polygon; passing
    // Angle here would turn it twice. The ratio falls back to 1.0 for a zero height to avoid
    // dividing by zero.
    GetShapePolygon(*pts, n, Shape, Left, Top, Width, Height, 0, false, Modifier,
                    Height != 0 ? double(Width) / Height : 1.0);
    WriteSVGPolygon(pts->data(), n, true, StrokeWidth, StrokeColor, FillColor, Angle, c, Transparency, Text);
  } catch (const EZVException&) {
    Text.clear();  // the layer then exports itself as an image
  }
}

// Embeds the bitmap, encoded in the given format, as a base64 data URI. A null or empty bitmap
// returns before the format is looked up, so the exception for a format without a writer concerns
// real bitmaps only. Text may end up holding two elements, the image and its border.
void WriteSVGImage(TZVBitmap* Bitmap, Integer FormatId, Integer X, Integer Y, Integer Width, Integer Height,
                   Integer BorderWidth, TColor BorderColor, double Angle, Integer Transparency, std::string& Text) {
  Text.clear();
  // Every real bitmap is exported, a one-pixel line as well; only an empty one gives nothing.
  if (!Bitmap || Bitmap->IsEmpty()) return;
  TZVFileFormatInfo* info = FindFileFormatInfo(TZVFileFormat(FormatId));
  if (!info || !info->WriteProc) throw EZVException("SVG image: no writer is installed for file format " + I(FormatId));
  TMemoryStream encoded;
  SaveLayerImageEncoded(&encoded, FormatId, Bitmap);
  const std::string data = Base64Lines(static_cast<const Byte*>(encoded.Memory()), size_t(encoded.Size()));
  const auto px = [](Integer v) { return Q(I(v) + "px"); };
  Text = "<image x=" + px(X) + " y=" + px(Y) + " width=" + px(Width) + " height=" + px(Height) +
         " xlink:href=\"data:image/" + SVGEscapeText(info->DefaultExtension) + ";base64," + data + "\"" +
         SVGRotateAttr(TPoint{X + Width / 2, Y + Height / 2}, Angle) + SVGOpacityAttr(Transparency) + " />";
  std::string border;
  // SVG paints in document order, so the border lies over the image; its fill is clZVNone so that
  // it doesn't cover the picture. The same box and angle keep both turning together.
  WriteSVGShape(zvshRectangle, X, Y, Width, Height, BorderWidth, BorderColor, clZVNone, Angle, Transparency, 0, border);
  Text += border;
}

void WriteSVGTextLine(const std::string& Line, TFont* Font, Integer X, Integer BoxTop, Integer BoxWidth,
                      Integer BoxHeight, Integer Alignment, Integer Layout, double Angle, Integer CentreX,
                      Integer CentreY, Integer Margin, Integer Transparency, std::string& Text) {
  std::string anchor;
  // In 64 bits: boxes and margins read from files can lie near the ends of the 32-bit range.
  Int64 x;
  // The anchor and x belong together, as x is the point the anchor refers to. With X 100, BoxWidth
  // 200 and Margin 10, start is at 110, end at 290 and middle at 200, where the margin plays no
  // part.
  if (Alignment == 0) {
    anchor = "start";
    x = Int64(X) + Margin;
  } else if (Alignment == 1) {
    anchor = "end";
    x = Int64(X) + BoxWidth - Margin;
  } else {
    anchor = "middle";
    x = Int64(X) + BoxWidth / 2;
  }
  // The height may be negative, so its absolute value is used; widening first keeps the negation
  // of the lowest 32-bit value from overflowing.
  const Int64 fh = std::abs(Int64(Font->Height()));
  Int64 y;
  if (Layout == 0) y = fh + Margin + BoxTop;
  else if (Layout == 1) y = Int64(BoxHeight) + BoxTop - Margin;
  else y = Int64(BoxHeight) + BoxTop - (BoxHeight - fh) / 2;
  std::string style;
  if (Font->Style().Contains(fsItalic)) style += " font-style=\"italic\"";
  if (Font->Style().Contains(fsBold)) style += " font-weight=\"bold\"";
  std::string family = Font->Name();
  // A name with spaces gets single quotes for the font list. SVGEscapeText runs afterwards and
  // writes them as &apos;, which an XML reader turns back into quotes.
  if (family.find(' ') != std::string::npos) family = "'" + family + "'";
  family += ", Arial, Helvetica";
  Text = "<text x=" + Q(I(x) + "px") + " y=" + Q(I(y) + "px") + " text-anchor=" + Q(anchor) +
         " dominant-baseline=\"hanging\" font-family=" + Q(SVGEscapeText(family)) +
         " font-size=" + Q(I(Font->Size()) + "pt") + " fill=" + Q(SVGColor(Font->Color())) + style +
         SVGRotateAttr(TPoint{CentreX, CentreY}, Angle) + SVGOpacityAttr(Transparency) + ">" + SVGEscapeText(Line) +
         "</text>";
}

// Wraps the text greedily, word by word, and writes one text element per line. It stops at the
// first line that would cross the bottom margin; the lines already written stay in Result and the
// rest is dropped.
void WriteSVGText(const std::string& Text, TFont* Font, const TRect& Rect, Integer Alignment, Integer Layout,
                  double Angle, Integer Margin, Integer Transparency, std::string& Result) {
  Result.clear();
  // Nothing is drawn on this bitmap; it only provides a canvas with the font for measuring.
  TBitmap measure(100, 100);
  TCanvas* canvas = measure.Canvas();
  canvas->Font()->Assign(*Font);
  // The added space ends the last word, so the loop needs no separate step for it afterwards.
  const std::string text = Text + " ";
  const std::string whole = Trim(Text);
  const Integer rectW = Rect.Right - Rect.Left, rectH = Rect.Bottom - Rect.Top;
  const TPoint centre{Rect.Left + rectW / 2, Rect.Top + rectH / 2};
  const Integer roomEnd = Rect.Right - Margin;
  Integer curY = Rect.Top + Margin;
  Integer lineHeight = 0;
  std::string line, word;
  // Also sets lineHeight, which emit relies on, so a measurement has to precede each emit.
  const auto measureText = [&](const std::string& s) {
    const TSize e = canvas->TextExtent(s);
    lineHeight = e.cy;
    return Integer(e.cx);
  };
  const auto emit = [&](const std::string& l) {
    if (Rect.Bottom - Margin < lineHeight + curY) return false;
    if (!whole.empty()) {
      std::string element;
      // A line equal to the whole trimmed text gets the full rectangle with the caller's Layout
      // and Margin. Any other line is placed at curY with top layout and margin 0, since its box
      // is already inset.
      if (l != whole)
        WriteSVGTextLine(l, Font, Rect.Left + Margin, curY, rectW - 2 * Margin, Rect.Bottom - curY, Alignment, 0, Angle,
                         centre.X, centre.Y, 0, Transparency, element);
      else
        WriteSVGTextLine(l, Font, Rect.Left, Rect.Top, rectW, rectH, Alignment, Layout, Angle, centre.X, centre.Y,
                         Margin, Transparency, element);
      Result += element;
    }
    curY += lineHeight;
    return true;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    const bool last = i + 1 == text.size();
    if (ch == ' ' || ch == '\r' || ch == '\n') {
      // The space goes in only between two non-empty parts, so runs of spaces collapse. In
      // "a\r\nb" the CR moves "a" into the line, and the LF then finds no word and emits "a" once.
      const std::string joined = line.empty() || word.empty() ? line + word : line + " " + word;
      const Integer w = measureText(joined + "X");
      const bool fits = Rect.Left + w < roomEnd;
      if (ch == '\n') {
        // The word before a line feed ends its line; it does not start the next one.
        if (!fits && !line.empty()) {
          if (!emit(line)) return;
          line = word;
        } else {
          line = joined;
        }
        if (!emit(line)) return;
        line.clear();
      } else if (!fits) {
        if (!emit(line)) return;
        line = word;
      } else {
        line = joined;
      }
      word.clear();
      if (last && !line.empty()) {
        if (!emit(line)) return;
      }
    } else {
      // Breaks a word too long for the room. The pending line goes out first to keep the order.
      // The check for an empty word puts at least one character on a line, so even a very narrow
      // rectangle makes progress.
      if (!word.empty() && Rect.Left + measureText(word + ch) >= roomEnd) {
        if (!line.empty()) {
          if (!emit(line)) return;
          line.clear();
        }
        if (!emit(word)) return;
        word.clear();
      }
      word += ch;
    }
  }
}

// Appends to Lines in layer order, so layer 0 is painted first and lies at the bottom. Null
// layers, hidden ones and masks are skipped. Progress is reported before each layer: four layers
// give 0, 25, 50 and 75.
void CollectLayersSVG(IZVLayerView* View, std::vector<std::string>& Lines, TZVProgressRecord& Progress, Integer& X,
                      Integer& Y, Integer& W, Integer& H) {
  const Integer count = View->GetLayerCount();
  for (Integer i = 0; i < count; ++i) {
    if (Progress.fOnProgress) Progress.fOnProgress(Progress.Sender, Integer(Round(double(i) / count * 100)));
    TZVLayer* l = View->GetLayer(i);
    if (!l || !l->Visible() || l->IsMask()) continue;
    std::string element;
    l->GetSVGElement(element);
    if (!element.empty()) Lines.push_back(element);
  }
  View->GetLayersRect(false, false, X, Y, W, H);
}

// View takes precedence over Bitmap, and FileName is used only without a Stream.
void WriteSVGDocument(const std::string& FileName, TStream* Stream, IZVLayerView* View, TZVBitmap* Bitmap,
                      Integer FormatId, TZVProgressRecord& Progress) {
  std::vector<std::string> elements;
  Integer x = 0, y = 0, w = 0, h = 0;
  if (View) {
    CollectLayersSVG(View, elements, Progress, x, y, w, h);
  } else if (Bitmap) {
    std::string element;
    // The border color clZVNone with no fill makes WriteSVGShape return nothing, so the width of 1
    // has no effect and only the image is written.
    WriteSVGImage(Bitmap, FormatId, 0, 0, Bitmap->GetWidth(), Bitmap->GetHeight(), 1, clZVNone, 0, 255, element);
    if (!element.empty()) elements.push_back(element);
    w = Bitmap->GetWidth();
    h = Bitmap->GetHeight();
  }
  // With nothing to export, no output is touched and the caller learns of it through Aborting, if
  // that pointer is set.
  if (elements.empty()) {
    if (Progress.Aborting) *Progress.Aborting = true;
    return;
  }
  std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  // The viewBox starts at the layers' own corner, so their coordinates go in unchanged. A
  // rectangle at (-20, 10) of 300 by 200 gives "-20 10 300 200", one unit per pixel.
  doc += "<svg width=" + Q(I(w) + "px") + " height=" + Q(I(h) + "px") +
         " viewBox=" + Q(I(x) + " " + I(y) + " " + I(w) + " " + I(h)) +
         " version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">\r\n";
  doc += std::string("<!-- Created with Radudiz ") + kSVGVersionText + " -->\r\n";
  for (const std::string& e : elements) doc += e + "\r\n";
  doc += "</svg>\r\n";
  if (Stream) {
    Stream->WriteBuffer(doc.data(), Int64(doc.size()));
  } else {
    TReplacingFileStream f(FileName);
    f.WriteBuffer(doc.data(), Int64(doc.size()));
    // Comes after the complete write, so an exception in WriteBuffer skips the commit.
    f.Commit();
  }
}
