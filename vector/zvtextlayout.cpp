// The text control's layout and painting: the box, percentage margins, lines wrapped at blanks,
// alignment and justification, per-character metrics cached until edited, the selection in
// complemented colours, zoom, the caret's place and growth to fit the text.
#include <algorithm>
#include <cmath>
#include <string>
#include "zvlibrary.h"
#include "zvpens.h"
#include "zvtextctrl.h"

// Paints the control's text and works out the places of its characters and caret. PaintText draws
// the box and sets up one TLayout for the pass; LayOutLines then finds each line's end, measuring
// on the way, and DrawLine places that line's characters. Unzoomed lines are drawn at once, while
// at another Zoom the glyphs are queued for DrawZoomedGlyphs. CharWidths and LineHeights keep
// their values between passes, with 0 meaning not measured. Paint and EnsureLayout both go through
// LayOutOnBuffer, so the caret's place is known only after a pass for the current CaretPos.
struct TZVTextControl::TLayout {
  Integer X0 = 0, Y0 = 0, InnerW = 0, InnerH = 0, OffX = 0, OffY = 0;
  TRect Clip{0, 0, 0, 0};
  // Stretches the distances within a justified line; 1.0 leaves them as measured.
  double Justify = 1.0;
  // LineTop counts from the top of the inner area; the maxima belong to the line being laid out.
  Integer LineTop = 0, MaxH = 0, MaxLead = 0, MaxDesc = 0;
  // Ends the whole pass, not only the line: LayOutLines tests it after each DrawLine.
  bool Stop = false;
  bool Visited = false;
  struct TGlyph {
    Integer X, Y, Index;
    bool Selected;
  };
  // Filled only when Zoom is not 1, with places still in unzoomed units.
  std::vector<TGlyph> Glyphs;
};

namespace {
TFontStyles StylesOf(Byte S) {
  TFontStyles s;
  if (S & 1) s.Include(fsBold);
  if (S & 2) s.Include(fsItalic);
  if (S & 4) s.Include(fsUnderline);
  if (S & 8) s.Include(fsStrikeOut);
  return s;
}
// Keeps the low 24 bits, so 0x0000FF becomes 0xFFFF00 and a second call gives the first colour
// back.
TColor Complement(TColor C) { return TColor(~Cardinal(C) & 0xFFFFFF); }
}  // namespace

// Puts a character's look on the canvas. With FSingleFormat the control's own font and brush count
// and F is ignored. Font properties are set only where they differ, since this runs for every
// character drawn.
void TZVTextControl::ApplyFormat(TZVCanvas* C, const TZVCharFormat& F, bool Selected) {
  TFont* font = C->Canvas()->Font();
  TColor color, back;
  Byte brushStyle;
  if (FSingleFormat) {
    if (font->Name() != Font->Name()) font->SetName(Font->Name());
    if (font->Height() != Font->Height()) font->SetHeight(Font->Height());
    if (!(font->Style() == Font->Style())) font->SetStyle(Font->Style());
    color = Font->Color(), back = CharBrush->Color(), brushStyle = CharBrush->Style() == bsSolid ? 0 : 1;
  } else {
    // The name is length-prefixed: byte 0 holds the length, so the string is built from a count
    // and not up to a terminator.
    const std::string name(reinterpret_cast<const char*>(F.FontName + 1), F.FontName[0]);
    if (font->Name() != name) font->SetName(name);
    if (font->Height() != F.Height) font->SetHeight(F.Height);
    if (!(font->Style() == StylesOf(F.Style))) font->SetStyle(StylesOf(F.Style));
    color = TColor(F.Color), back = TColor(F.BackColor), brushStyle = F.BrushStyle;
  }
  // With KeepCanvasColors the colours stay as the last call left them, so each further call with
  // Selected complements them once more.
  if (!KeepCanvasColors) {
    font->SetColor(color);
    C->Brush()->SetColor(back);
  }
  C->Brush()->SetStyle(brushStyle == 0 ? bsSolid : bsClear);
  // The brush is made solid even for a format with a clear one, otherwise the selection would have
  // no background.
  if (Selected) {
    font->SetColor(Complement(font->Color()));
    C->Brush()->SetColor(Complement(C->Brush()->Color()));
    C->Brush()->SetStyle(bsSolid);
  }
}

// Fills the width, height, leading and descent of character i, from the font's cache where
// possible. It changes the canvas's font, but only when the character was not yet measured, so
// callers must apply the format themselves before drawing.
void TZVTextControl::Measure(TZVCanvas* C, Integer i) {
  if (CharWidths[size_t(i)] != 0 && LineHeights[size_t(i)] != 0) return;
  ApplyFormat(C, FormatOf(i), false);
  const char16_t c = (*Text)[size_t(i)];
  // A character's width and the font's metrics depend on the font alone: measured once for
  // each, not again for every character after an edit.
  TFont* f = C->Canvas()->Font();
  // Text engine 1 measures through the canvas's own TextWidth and bypasses the cache, which holds
  // GDI widths only.
  const bool cached = TextEngine != 1;
  const Integer style = (f->Style().Contains(fsBold) ? 1 : 0) | (f->Style().Contains(fsItalic) ? 2 : 0) |
                        (f->Style().Contains(fsUnderline) ? 4 : 0) | (f->Style().Contains(fsStrikeOut) ? 8 : 0);
  // Comparing the fields first spares building the key string for each character of a run in one
  // font.
  const bool sameFont = FMeasuredFont && FMeasuredHeight == f->Height() && FMeasuredStyle == style &&
                        FMeasuredQuality == Integer(f->Quality()) && FMeasuredPitch == Integer(f->Pitch()) &&
                        FMeasuredName == f->Name();
  if (cached && !sameFont) {
    FMeasuredName = f->Name(), FMeasuredHeight = f->Height(), FMeasuredStyle = style;
    FMeasuredQuality = Integer(f->Quality()), FMeasuredPitch = Integer(f->Pitch());
    std::string key = f->Name();
    // The zero byte keeps a name that ends in digits from running into the height that follows it.
    key.push_back('\0');
    key += std::to_string(f->Height()) + ',' + std::to_string(style) + ',' + std::to_string(Integer(f->Quality())) +
           ',' + std::to_string(Integer(f->Pitch()));
    if (key != FMeasuredFontKey) {
      // Clearing bounds the cache, but leaves FMeasuredFont pointing at a destroyed entry until it
      // is set again just below; nothing may use it in between.
      if (FMeasuredFonts.size() > 64) FMeasuredFonts.clear();
      FMeasuredFontKey = key;
      FMeasuredFont = &FMeasuredFonts[key];
    }
  }
  TMeasured* m = nullptr;
  if (cached) {
    auto at = FMeasuredFont->Chars.find(c);
    if (at == FMeasuredFont->Chars.end()) {
      TMeasured fresh;
      fresh.Width = C->GDITextWidth(std::u16string(1, c));
      // The metrics belong to the font, so only its first character asks for them.
      if (!FMeasuredFont->HasMetrics) {
        FMeasuredFont->Metrics = C->Canvas()->GetTextMetrics();
        FMeasuredFont->HasMetrics = true;
      }
      at = FMeasuredFont->Chars.emplace(c, fresh).first;
    }
    m = &at->second;
  }
  const Integer w = m ? m->Width : TextEngine == 1 ? C->TextWidth(std::u16string(1, c)) : C->GDITextWidth(std::u16string(1, c));
  // Widths are stored in 16 bits; clamping keeps an extreme value from wrapping round to a small
  // one.
  CharWidths[size_t(i)] = Word(std::clamp(w, 0, 0xFFFF));
  // A fixed height replaces the font's for every character. Leading and descent become 0, so the
  // line's height is the fixed one alone.
  if (FixedCharHeight != 0) {
    LineHeights[size_t(i)] = Word(std::abs(FixedCharHeight));
    CharLeadings[size_t(i)] = CharDescents[size_t(i)] = 0;
  } else {
    const TTextMetric tm = m ? FMeasuredFont->Metrics : C->Canvas()->GetTextMetrics();
    LineHeights[size_t(i)] = Word(std::abs(tm.tmHeight));
    CharLeadings[size_t(i)] = Byte(std::min(std::abs(tm.tmInternalLeading), 255));
    CharDescents[size_t(i)] = Byte(std::min(std::abs(tm.tmDescent), 255));
  }
}

// Gives the distance by which a line is shifted right and sets L.Justify. It reads the left-based
// CharX values of the measuring pass, so DrawLine must call it before overwriting them.
double TZVTextControl::AlignmentOffset(TLayout& L, Integer LineStart, Integer LineEnd) {
  const std::u16string& t = *Text;
  Integer b = LineEnd;
  // LineEnd is exclusive. These steps move b back to the last character that counts for the width,
  // passing over the LF and one trailing blank, so that the blank a line was wrapped at does not
  // push right-aligned text inwards.
  if (b >= FCount || t[size_t(b)] != u'\n') --b;
  if (b >= 0 && b < FCount && t[size_t(b)] == u'\n') --b;
  if (b >= 0 && b < FCount && t[size_t(b)] == u' ') --b;
  b = std::max(b, 0);
  // In mixed text the format of the last counted character aligns the whole line; CurrentFormat
  // decides only for empty text.
  Byte align = FSingleFormat ? Alignment : b < FCount ? FormatOf(b).Alignment : CurrentFormat.Alignment;
  // The right edge of the text, or -1 when there is none. With InnerW 98 and an end of 49, right
  // alignment gives 48, centring 24 and justification a factor of 98 / 50 = 1.96.
  const Integer end = FCount > 0 ? CharX[size_t(b)] + CharWidths[size_t(b)] : -1;
  L.Justify = 1.0;
  switch (align) {
    case 1: return L.InnerW - end - 1;
    case 2: return (L.InnerW - end) / 2;
    case 3: {
      // The last line of a paragraph or of the text is not stretched; b + 2 == FCount covers a
      // text with one more character after b, such as a final blank.
      const bool last = b + 1 >= FCount || t[size_t(b + 1)] == u'\n' || b + 2 == FCount;
      if (!last && end != -1) L.Justify = double(L.InnerW) / (end + 1);
      return 0;
    }
    default: return 0;
  }
}

// Places and draws the characters From up to, but not including, To. It replaces their provisional
// CharX with the aligned places and moves the caret along.
void TZVTextControl::DrawLine(TZVCanvas* C, TLayout& L, Integer From, Integer To) {
  const std::u16string& t = *Text;
  double cum = AlignmentOffset(L, From, To);
  Integer x = Integer(std::trunc(cum * L.Justify));
  // The line's character backgrounds are filled first, in runs of one colour, then its glyphs
  // drawn over them: one fill per run rather than per character.
  struct TCell {
    Integer X, Top, Index;
    bool Selected;
  };
  std::vector<TCell> cells;
  // A right edge below the left one marks the run as empty; flush and the merging test both rely
  // on it.
  TRect run{0, 0, -1, 0};
  TColor runColour = clNone;
  auto flush = [&] {
    if (run.Right <= run.Left) return;
    C->Canvas()->Brush()->SetColor(runColour);
    C->Canvas()->Brush()->SetStyle(bsSolid);
    C->Canvas()->FillRect(run);
    run = TRect{0, 0, -1, 0};
  };
  for (Integer i = From; i < To && !L.Stop; ++i) {
    L.Visited = true;
    CharX[size_t(i)] = x + L.OffX;
    CharY[size_t(i)] = L.OffY + L.LineTop;
    Measure(C, i);
    const Integer w = CharWidths[size_t(i)];
    // For engines other than 1, y is the line's common baseline, which lets fonts of different
    // sizes stand level. With height 16, leading 3 and descent 4 it lies 13 below LineTop, and the
    // cell's top at 13 - 12 = 1. Engine 1 aligns the characters by their tops.
    const Integer y = L.Y0 + L.OffY + L.LineTop + (TextEngine == 1 ? 0 : L.MaxH - L.MaxLead);
    const Integer X = L.OffX + L.X0 + x;
    const bool selected = SelStart <= i && i < SelEnd;
    if (Zoom != 1.0) {
      L.Glyphs.push_back({X, y, i, selected});
    } else {
      ApplyFormat(C, FormatOf(i), selected);
      const Integer top = TextEngine == 1 ? y : y - (LineHeights[size_t(i)] - CharDescents[size_t(i)]);
      if (C->Brush()->Style() == bsSolid) {
        // Justification's gap keeps the background continuous.
        const Integer prevEnd = i > From ? CharX[size_t(i - 1)] - L.OffX + CharWidths[size_t(i - 1)] : x;
        // The truncated cum differs from x only on a stretched line. If the previous character
        // ended at 7 and this one starts at 10, the cell begins at 7 and covers the gap.
        const Integer left = Integer(cum) != x ? std::min(L.OffX + L.X0 + prevEnd, X) : X;
        const TRect cell{left, top, X + w, top + LineHeights[size_t(i)]};
        const TColor colour = C->Brush()->Color();
        // Only a cell of the same colour and the same rows that touches or overlaps the run may
        // extend it; a gap or another height starts a new one.
        if (colour == runColour && cell.Top == run.Top && cell.Bottom == run.Bottom && cell.Left <= run.Right &&
            run.Right > run.Left) {
          run.Right = std::max(run.Right, cell.Right);
        } else {
          flush();
          run = cell, runColour = colour;
        }
      }
      cells.push_back({X, top, i, selected});
    }
    // Only a collecting control stops below the inner area. Otherwise the layout goes on, so that
    // characters and a caret further down get their places too.
    if (CollectLines) {
      if (y > L.Y0 + L.OffY + L.InnerH) {
        L.Stop = true;
        break;
      }
      LaidOutText.push_back(t[size_t(i)]);
    }
    ContentBottom = std::max(ContentBottom, y + L.MaxDesc);
    // Grows the control with room for one more line: y 40, descent 4 and line height 16 give 60 at
    // Zoom 1. The pass ends here, so the characters after this one get no place in it.
    if (AutoHeight && y + L.MaxDesc > L.Y0 + L.OffY + L.InnerH && Visible() && Parent()) {
      SetHeight(Integer(std::trunc((y + L.MaxDesc + L.MaxH) * Zoom)));
      L.Stop = true;
      break;
    }
    // The caret stands at the left edge of its character. Until that one is reached it follows the
    // right edge of the last character before it, which also serves a caret at the end of the
    // text.
    if (i == CaretPos) CaretX = x + L.OffX, CaretY = L.OffY + L.LineTop, CaretHeight = L.MaxH;
    else if (i < CaretPos) CaretX = x + w + L.OffX, CaretY = L.OffY + L.LineTop, CaretHeight = L.MaxH;
    cum += w;
    // Each place is truncated from the running total, so rounding errors do not add up: widths of
    // 7 at a factor of 1.5 start at 0, 10 and 21.
    x = Integer(std::trunc(cum * L.Justify));
  }
  flush();
  // Then the glyphs, one call for each run of characters of one format: a run's characters keep
  // the places measured for them one by one.
  std::u16string chars;
  std::vector<TPoint> at;
  for (size_t k = 0; k < cells.size();) {
    const TCell& first = cells[k];
    const Integer format = (*FormatIndex)[size_t(first.Index)];
    ApplyFormat(C, FormatOf(first.Index), first.Selected);
    chars.clear(), at.clear();
    // With the canvas's colours kept, each selected character complements them again.
    const bool alone = KeepCanvasColors && first.Selected;
    // The first cell is taken before any test, so k advances and the outer loop ends even when
    // runs are one character long.
    do {
      chars.push_back(t[size_t(cells[k].Index)]);
      at.push_back(TPoint{cells[k].X, cells[k].Top});
      ++k;
    } while (!alone && k < cells.size() && cells[k].Selected == first.Selected &&
             (FSingleFormat || (*FormatIndex)[size_t(cells[k].Index)] == format));
    C->TextCharsClippedW(L.Clip, at, chars);
  }
}

// Draws the queued glyphs with a scaled font, then turns the places and the caret into zoomed
// pixels. Measured widths and heights stay in unzoomed units.
void TZVTextControl::DrawZoomedGlyphs(TZVCanvas* C, TLayout& L) {
  const std::u16string& t = *Text;
  for (size_t g = 0; g < L.Glyphs.size(); ++g) {
    const auto& e = L.Glyphs[g];
    ApplyFormat(C, FormatOf(e.Index), e.Selected);
    TFont* font = C->Canvas()->Font();
    // This scales the height ApplyFormat has just restored; without that call the zoom would
    // multiply up from glyph to glyph.
    font->SetHeight(Integer(std::trunc(font->Height() * Zoom)));
    // Places scale from the box's corner, which is itself in pixels: X0 10, X 25 and Zoom 1.5 give
    // 10 + 22 = 32.
    const Integer gx = L.X0 + Integer(std::trunc((e.X - L.X0) * Zoom));
    const Integer gy = L.Y0 + Integer(std::trunc((e.Y - L.Y0) * Zoom));
    const TTextMetric tm = C->Canvas()->GetTextMetrics();
    const Integer top = gy - (tm.tmHeight - tm.tmDescent);
    const Integer w = C->GDITextWidth(std::u16string(1, t[size_t(e.Index)]));
    // Up to the next glyph of the same line, the background runs on.
    Integer right = gx + w;
    if (g + 1 < L.Glyphs.size() && L.Glyphs[g + 1].Y == e.Y)
      right = std::max(right, L.X0 + Integer(std::trunc((L.Glyphs[g + 1].X - L.X0) * Zoom)));
    if (C->Brush()->Style() == bsSolid) {
      C->Canvas()->Brush()->SetColor(C->Brush()->Color());
      C->Canvas()->Brush()->SetStyle(bsSolid);
      C->Canvas()->FillRect(TRect{gx, top, right, top + tm.tmHeight});
    }
    C->TextRectClippedW(L.Clip, gx, top, std::u16string(1, t[size_t(e.Index)]));
  }
  // The loop includes entry FCount, the place after the last character.
  for (Integer i = 0; i <= FCount; ++i) {
    CharX[size_t(i)] = Integer(std::trunc(CharX[size_t(i)] * Zoom));
    CharY[size_t(i)] = Integer(std::trunc(CharY[size_t(i)] * Zoom));
  }
  CaretX = Integer(std::trunc(CaretX * Zoom));
  CaretY = Integer(std::trunc(CaretY * Zoom));
  CaretHeight = Integer(std::trunc(CaretHeight * Zoom));
}

// X0 and Y0 are canvas pixels, while Width and Height are unzoomed units. A box of one unit or
// less, or a control without text storage, leaves the previous layout as it was.
void TZVTextControl::PaintText(TZVCanvas* C, Integer X0, Integer Y0, Integer Width, Integer Height) {
  if (Width <= 1 || Height <= 1 || !Text) return;
  // The code below indexes entries 0 to FCount, so the arrays must fit the text's length first.
  if (Integer(CharX.size()) != FCount + 1) ClearLayoutFrom(0);
  TLayout L;
  L.X0 = X0, L.Y0 = Y0;
  LaidOutText.clear();
  ContentBottom = 0;
  // The box with its fill and frame.
  const Integer penW = Integer(std::ceil(BorderPen->Width() * Zoom));
  const bool penVisible = BorderPen->Color() != clNone && penW > 0;
  C->Canvas()->Font()->SetColor(Font->Color());
  C->Pen()->SetWidth(float(penW));
  C->Pen()->SetColor(KeepCanvasColors ? Font->Color() : BorderPen->Color());
  C->Pen()->SetStyle(penVisible ? Byte(BorderPen->Style()) : Byte(psClear));
  C->Pen()->SetMode(pmCopy);
  C->Brush()->SetColor(BoxBrush->Color());
  // The frame is inset by half the pen, as its stroke is centred on the outline: a pen of 4 moves
  // it in by 2.
  const Integer W = Integer(Round(Width * Zoom)), H = Integer(Round(Height * Zoom)), t = Integer(Round(penW / 2.0));
  if (BoxBrush->Color() != clNone && GradientColor != clNone && BoxBrush->Color() != GradientColor) {
    GradientFillRect(TRect{X0, Y0, X0 + W - 1, Y0 + H - 1}, C->Canvas(), BoxBrush->Color(), GradientColor,
                     GradientVertical);
    if (penVisible) {
      // The clear brush lets the frame go round the gradient without filling over it.
      C->Brush()->SetStyle(bsClear);
      C->Rectangle(X0 + t, Y0 + t, X0 + W - t - 1, Y0 + H - t - 1);
    }
  } else {
    C->Brush()->SetStyle(Byte(BoxBrush->Style()));
    if (BoxBrush->Style() != bsClear || penVisible) C->Rectangle(X0 + t, Y0 + t, X0 + W - t - 1, Y0 + H - t - 1);
  }
  C->Pen()->SetStyle(psSolid);
  // The inner area, in units.
  L.InnerW = Integer(std::trunc(Width - Width * MarginRight / 100 - Width * MarginLeft / 100)) - 2;
  // One unit is left free at each edge besides the margins: height 200 with margins of 5 at the
  // top and 10 at the bottom gives 200 - 20 - 10 - 2 = 168, starting at OffY 11.
  L.InnerH = Integer(std::trunc(Height - Height * MarginBottom / 100 - Height * MarginTop / 100)) - 2;
  L.OffX = Integer(std::trunc(Width * MarginLeft / 100)) + 1;
  L.OffY = Integer(std::trunc(Height * MarginTop / 100)) + 1;
  L.Clip = TRect{Integer(std::trunc(L.OffX * Zoom + X0)), Integer(std::trunc(L.OffY * Zoom + Y0)),
                 Integer(std::trunc(L.OffX * Zoom + X0 + L.InnerW * Zoom)),
                 Integer(std::trunc(L.OffY * Zoom + Y0 + L.InnerH * Zoom))};
  LayOutLines(C, L);
  if (Zoom != 1.0) DrawZoomedGlyphs(C, L);
  // Empty text has no character to place the caret by. The font's height used here can be
  // negative, which is why Paint takes its absolute value.
  if (!L.Visited && FCount == 0) {
    CaretX = Integer(std::trunc(L.OffX * Zoom)), CaretY = Integer(std::trunc(L.OffY * Zoom));
    CaretHeight = C->Canvas()->Font()->Height();
  }
  // DrawLine's own test sees only characters; this one also covers a caret on the empty line after
  // a final LF.
  if (AutoHeight && CaretY + CaretHeight > Integer(std::trunc(L.InnerH * Zoom)) && Visible() && Parent())
    SetHeight(CaretY + CaretHeight + L.MaxDesc);
  if (CaretPos >= 0 && CaretPos <= FCount) {
    CharX[size_t(CaretPos)] = CaretX, CharY[size_t(CaretPos)] = CaretY;
    // Records which caret position this layout was made for; EnsureLayout compares it with
    // CaretPos.
    FLayoutCaret = CaretPos;
  }
}

// Splits the text into lines, each in two steps: a measuring pass that finds its end, then
// DrawLine, which needs the finished maxima and left-based places.
void TZVTextControl::LayOutLines(TZVCanvas* C, TLayout& L) {
  const std::u16string& t = *Text;
  Integer lineStart = 0;
  while (!L.Stop) {
    // Measuring pass: where the line ends.
    Integer i = lineStart, lineEnd = -1, next = -1, cum = 0, x = 0;
    bool hard = false;
    for (;; ++i) {
      CharX[size_t(i)] = x + L.OffX;
      CharY[size_t(i)] = L.OffY + L.LineTop;
      if (i >= FCount || t[size_t(i)] == u'\n') {
        // The LF is measured although it is not drawn, so an empty paragraph still has a height.
        if (i < FCount) Measure(C, i), Track(L, i);
        lineEnd = i, next = i + 1, hard = true;
        break;
      }
      Measure(C, i);
      // Two units stay free at the right: with InnerW 100 and x 90, a width of 7 fits and a width
      // of 8 wraps.
      if (x + CharWidths[size_t(i)] + 2 >= L.InnerW) {
        // Wrapped after the last blank of the line, else before this character.
        Integer blank = i;
        while (blank > lineStart && t[size_t(blank)] != u' ') --blank;
        // The blank stays on the line it ends: in "ab cd", when d does not fit, the next line
        // starts at index 3 with c.
        lineEnd = next = blank > lineStart && t[size_t(blank)] == u' ' ? blank + 1 : i;
        break;
      }
      Track(L, i);
      cum += CharWidths[size_t(i)];
      x = cum;
    }
    // Without this exit a box narrower than one character would loop for ever, since next would
    // equal lineStart.
    if (lineEnd == lineStart && !hard) break;  // not even the first character fits
    DrawLine(C, L, lineStart, lineEnd);
    if (L.Stop || lineEnd >= FCount) break;
    if (hard) {
      // The caret after a paragraph's LF stands at the start of the next line.
      if (CaretPos > lineEnd) CaretX = L.OffX, CaretY = L.OffY + L.LineTop + L.MaxH, CaretHeight = L.MaxH;
      // A text that begins with LF gives DrawLine no character, so the caret at 0 is placed here.
      // For later empty lines the LF before them has already done it.
      if (lineEnd == 0 && CaretPos == 0) CaretX = L.OffX, CaretY = L.OffY;
    }
    // Wrapped lines are separated as well as paragraphs, so the collected text shows the breaks as
    // laid out.
    if (CollectLines) LaidOutText.push_back(u'\n');
    L.LineTop += L.MaxH + LineSpacing;
    // The next line's maxima start from the last character measured.
    const Integer last = std::min(lineEnd, FCount - 1);
    L.MaxH = LineHeights[size_t(last)], L.MaxLead = CharLeadings[size_t(last)], L.MaxDesc = CharDescents[size_t(last)];
    L.Justify = 1.0;
    lineStart = next;
  }
}

void TZVTextControl::Track(TLayout& L, Integer i) {
  L.MaxH = std::max<Integer>(L.MaxH, LineHeights[size_t(i)]);
  L.MaxLead = std::max<Integer>(L.MaxLead, CharLeadings[size_t(i)]);
  L.MaxDesc = std::max<Integer>(L.MaxDesc, CharDescents[size_t(i)]);
}

// Fits the buffer to the client area, at least one pixel each way, and prepares what PaintText
// draws on.
void TZVTextControl::PaintBackground() {
  const Integer w = std::max(ClientWidth(), 1), h = std::max(ClientHeight(), 1);
  if (FBuffer->Width() != w || FBuffer->Height() != h) FBuffer->Allocate(w, h, zv24RGB);
  if (BoxBrush->Style() != bsSolid && BackgroundImage && Parent()) {
    const TRect b = BoundsRect();
    for (Integer y = 0; y < h; ++y)
      for (Integer x = 0; x < w; ++x) {
        const Integer sx = b.Left + x, sy = b.Top + y;
        if (sx >= 0 && sy >= 0 && sx < BackgroundImage->Width() && sy < BackgroundImage->Height())
          FBuffer->SetPixel24(x, y, BackgroundImage->GetPixelAsRGB(sx, sy));
      }
  }
  if (BoxBrush->Style() != bsClear) FBuffer->Fill(BoxBrush->Color());
}

// PaintText multiplies by Zoom, so the size is divided by it first: 300 pixels at 1.5 are 200
// units. Without a bitmap or with a Zoom of 0 or less there is no layout.
void TZVTextControl::LayOutOnBuffer() {
  PaintBackground();
  TBitmap* target = FBuffer->GetTBitmap();
  if (target && Zoom > 0) {
    TZVCanvas canvas(target->Canvas(), false, true);
    PaintText(&canvas, 0, 0, Integer(std::trunc(ClientWidth() / Zoom)), Integer(std::trunc(ClientHeight() / Zoom)));
  }
}

// Makes the caret's and characters' places usable without showing anything. The test is repeated
// after the layout because PaintText may have returned early; callers must heed a false result.
bool TZVTextControl::EnsureLayout() {
  CaretPos = std::clamp(CaretPos, 0, FCount);
  const auto laidOut = [this] { return FLayoutCaret == CaretPos && Integer(CharY.size()) == FCount + 1; };
  if (!laidOut() && Text) LayOutOnBuffer();
  return laidOut();
}

void TZVTextControl::Paint() {
  if (!Visible() || !Parent()) return;
  LayOutOnBuffer();
  FBuffer->DrawToCanvas(Canvas(), 0, 0);
  // The caret: ours, blinking while the control has the focus (width 0 is one pixel).
  if (Focused()) {
    if (!FBlink->Enabled()) FBlink->SetEnabled(true), FCaretOn = true;
    if (FCaretOn) {
      Canvas()->Pen()->SetColor(clBlack);
      Canvas()->Pen()->SetWidth(1);
      // Inverting the pixels shows the caret on light and dark backgrounds alike; the mode is put
      // back for later drawing.
      Canvas()->Pen()->SetMode(pmNot);
      Canvas()->MoveTo(CaretX, CaretY);
      Canvas()->LineTo(CaretX, CaretY + std::max(std::abs(CaretHeight), 1));
      Canvas()->Pen()->SetMode(pmCopy);
    }
  }
}
