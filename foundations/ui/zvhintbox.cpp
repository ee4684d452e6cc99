/*
 * Draws small text boxes on a canvas, in two independent ways. DrawHintBoxSavingBackground
 * measures the text, lets PlaceHintBox move the box into the area, copies what lies beneath and
 * then paints fill, bevel frame and text. DrawInteractionHint gets its box from
 * InteractionHintRect and its colours from the global settings, and paints either translucently or
 * opaquely. Both set the font before measuring, since the box size depends on it.
 */
#include "zvhintbox.h"
#include <algorithm>
#include "Canvas.h"
#include "Graphics.h"
#include "zvgdiplus.h"
#include "zvpens.h"
#include "zvsettings.h"
#include "zvsyshelpers.h"

void DrawBevelFrame(TCanvas* Canvas, Integer X1, Integer Y1, Integer X2, Integer Y2, TColor TopLeft,
                    TColor BottomRight) {
  TPen* pen = Canvas->Pen();
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  pen->SetColor(TopLeft);
  Canvas->MoveTo(X1, Y2);
  Canvas->LineTo(X1, Y1);
  Canvas->LineTo(X2, Y1);
  pen->SetColor(BottomRight);
  // Starting at (X1, Y2) again gives that corner the BottomRight colour. The corner (X2, Y1) ends
  // both runs and is painted by neither.
  Canvas->MoveTo(X1, Y2);
  Canvas->LineTo(X2, Y2);
  Canvas->LineTo(X2, Y1);
}

void PlaceHintBox(Integer& X, Integer& Y, Integer BoxWidth, Integer BoxHeight, Integer AreaWidth,
                  Integer AreaHeight) {
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  // The upper limit is applied last and wins: a box 120 wide in an area of 100 gets X = -21.
  X = std::min(X, AreaWidth - BoxWidth - 1);
  Y = std::min(Y, AreaHeight - BoxHeight - 1);
}

void DrawHintBoxSavingBackground(TCanvas* Canvas, Integer& X, Integer& Y, const std::string& Text, TFont* Font,
                                 TBrush* Brush, TBitmap* Backup, Integer AreaWidth, Integer AreaHeight,
                                 TColor TopLeft, TColor BottomRight) {
  if (Font) Canvas->SetFont(*Font);
  if (Brush) Canvas->SetBrush(*Brush);
  const TSize extent = Canvas->TextExtent(Text);
  // Six pixels are an unpainted strip at the left and top, the other six a margin of 3 on each
  // side of the text. A text of 50 x 13 gives 62 x 25.
  const Integer w = extent.cx + 12, h = extent.cy + 12;
  PlaceHintBox(X, Y, w, h, AreaWidth, AreaHeight);
  // The copy needs the final X and Y and must be taken before anything is painted over the
  // background.
  if (Backup) {
    Backup->SetPixelFormat(pf24bit);
    Backup->SetSize(w, h);
    Backup->Canvas()->SetCopyMode(cmSrcCopy);
    Backup->Canvas()->CopyRect(TRect{0, 0, w, h}, Canvas, TRect{X, Y, X + w, Y + h});
  }
  Canvas->FillRect(TRect{X + 6, Y + 6, X + w, Y + h});
  DrawBevelFrame(Canvas, X + 6, Y + 6, X + w - 1, Y + h - 1, TopLeft, BottomRight);
  Canvas->TextOut(X + 9, Y + 9, Text);
}

TRect InteractionHintRect(Integer X, Integer Y, Integer TextWidth, Integer TextHeight, Integer WidthTextWidth,
                          bool Center) {
  const Integer bw = std::max(TextWidth + 16, WidthTextWidth + 16), bh = TextHeight + 6;
  // The extra 6 offsets the shift added to Left below: X = 100 with a width of 76 gives a box from
  // 62 to 138, centred on 100.
  if (Center) X -= bw / 2 + 6;
  X = std::max(X, 0);
  Y = std::max(Y, 0);
  return TRect{X + 6, Y + 6, X + bw + 6, Y + bh + 6};
}

void DrawInteractionHint(TCanvas* Canvas, Integer X, Integer Y, const std::string& Text,
                         const std::string& WidthText, bool Center) {
  TZVRadudizGlobalSettings* settings = GetGlobalSettings();
  const TZVHintStyle fallbackStyle;
  const TZVHintStyle& style = settings->HintStyle ? *settings->HintStyle : fallbackStyle;
  if (TFont* font = GetDefaultUIFont()) Canvas->SetFont(*font);
  const TSize text = Canvas->TextExtent(Text);
  const Integer widthText = Canvas->TextWidth(WidthText);
  const TRect box = InteractionHintRect(X, Y, text.cx, text.cy, widthText, Center);

  const Integer textX = box.Left + (box.Right - box.Left - text.cx) / 2, textY = box.Top + 3;
  if (style.FillTransparency < 255) {
    // Through the library's canvas, whose brush carries the fill's transparency.
    TZVCanvas zc(Canvas, false, settings->GetUseGDIPlus());
    zc.Pen()->SetStyle(0);  // solid
    zc.Pen()->SetWidth(1);
    zc.Pen()->SetColor(style.BorderColor);
    zc.Brush()->SetStyle(0);  // solid
    zc.Brush()->SetColor(style.FillColor);
    // A negative transparency counts as 0.
    zc.Brush()->SetTransparency(std::max(style.FillTransparency, 0));
    zc.Rectangle(box.Left, box.Top, box.Right, box.Bottom);
    zc.Brush()->SetStyle(1);  // clear
    // The text goes over the fill just painted, so the brushes are cleared to keep it from getting
    // a background of its own.
    Canvas->Brush()->SetStyle(bsClear);
    zc.TextOut(textX, textY, Text);
    return;
  }
  TPen* pen = Canvas->Pen();
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  pen->SetColor(style.BorderColor);
  TBrush* brush = Canvas->Brush();
  brush->SetColor(style.FillColor);
  brush->SetStyle(bsSolid);
  Canvas->Rectangle(box);
  brush->SetStyle(bsClear);
  Canvas->TextOut(textX, textY, Text);
}
