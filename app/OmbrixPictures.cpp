/*
 * Draws the program's small images pixel by pixel or with canvas shapes, so that no image files
 * are needed for them. The Draw helpers paint one symbol at a given place of a canvas, and the
 * Fill functions line such symbols up in one strip that is cut into an image list, where a
 * symbol's place in the strip becomes its image index. The Make functions return a bitmap that the
 * caller owns. Colours are blended by Mix, and Shape sets pen and brush together before a figure
 * is drawn.
 */
#include "OmbrixPictures.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Canvas.h"
#include "Graphics.h"
#include "ImgList.h"

namespace {

// Fills the strips before drawing and is handed to AddMasked as the transparent colour, so a
// symbol drawn in this colour would have holes.
constexpr TColor kMask = clFuchsia;

TColor Rgb(int r, int g, int b) { return TColorFromRGB(Byte(r), Byte(g), Byte(b)); }

// Blends each channel by itself, red in the lowest byte; t runs from 0 (a) to 1 (b). The disk's
// outline is Mix(Rgb(50, 110, 190), clBlack, 0.4), which gives 30, 66, 114. Outside 0 to 1 a
// channel could leave the byte range and be cut by the casts in Rgb.
TColor Mix(TColor a, TColor b, double t) {
  auto ch = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
  return Rgb(ch(a & 0xFF, b & 0xFF), ch((a >> 8) & 0xFF, (b >> 8) & 0xFF), ch((a >> 16) & 0xFF, (b >> 16) & 0xFF));
}

std::unique_ptr<TBitmap> NewBitmap(Integer W, Integer H, TColor Fill) {
  auto b = std::make_unique<TBitmap>(W, H, pf24bit);
  b->Canvas()->Brush()->SetColor(Fill);
  b->Canvas()->FillRect(TRect{0, 0, W, H});
  return b;
}

// Sets the brush back to solid and the pen to width 1 unless told otherwise, since figures drawn
// earlier on the same canvas may have left a clear brush or a thick pen.
void Shape(TCanvas* c, TColor Pen, TColor Brush, Integer PenWidth = 1) {
  c->Pen()->SetColor(Pen);
  c->Pen()->SetWidth(PenWidth);
  c->Brush()->SetStyle(bsSolid);
  c->Brush()->SetColor(Brush);
}

// A folder, scaled into a square of Size at X, Y.
void DrawFolder(TCanvas* c, Integer X, Integer Y, Integer Size) {
  // Corners are fractions of Size, rounded to whole pixels: 0.85 becomes 34 at size 40 and 14 at
  // size 16. The front flap is drawn second and covers part of the back.
  auto p = [&](double u, double v) { return TPoint{X + Integer(std::lround(u * Size)), Y + Integer(std::lround(v * Size))}; };
  Shape(c, Rgb(150, 110, 20), Rgb(240, 200, 90));
  c->Polygon(std::vector<TPoint>{p(0.05, 0.2), p(0.4, 0.2), p(0.48, 0.3), p(0.9, 0.3), p(0.9, 0.85), p(0.05, 0.85)});
  Shape(c, Rgb(150, 110, 20), Rgb(252, 226, 130));
  c->Polygon(std::vector<TPoint>{p(0.18, 0.42), p(0.98, 0.42), p(0.88, 0.85), p(0.05, 0.85)});
}

// A disk, in Body colour (grey for the disabled image).
void DrawDisk(TCanvas* c, Integer X, Integer Y, Integer Size, TColor Body, TColor Label) {
  auto s = [&](double v) { return Integer(std::lround(v * Size)); };
  Shape(c, Mix(Body, clBlack, 0.4), Body);
  c->RoundRect(X + s(0.1), Y + s(0.1), X + s(0.9), Y + s(0.9), s(0.12), s(0.12));
  Shape(c, Mix(Body, clBlack, 0.4), Label);
  c->Rectangle(X + s(0.25), Y + s(0.1), X + s(0.75), Y + s(0.42));
  Shape(c, Mix(Body, clBlack, 0.4), Mix(Body, clBlack, 0.25));
  c->Rectangle(X + s(0.28), Y + s(0.58), X + s(0.72), Y + s(0.9));
}

void DrawHelp(TCanvas* c, Integer X, Integer Y, Integer Size) {
  auto s = [&](double v) { return Integer(std::lround(v * Size)); };
  Shape(c, Rgb(30, 90, 170), Rgb(60, 140, 220), 2);
  c->Ellipse(X + s(0.08), Y + s(0.08), X + s(0.92), Y + s(0.92));
  c->Pen()->SetColor(clWhite);
  // At size 40 the stroke is 4 wide; the lower limit of 2 keeps it visible in small images.
  c->Pen()->SetWidth(std::max(2, s(0.09)));
  c->Brush()->SetStyle(bsClear);
  c->Arc(X + s(0.33), Y + s(0.2), X + s(0.67), Y + s(0.52), X + s(0.33), Y + s(0.36), X + s(0.5), Y + s(0.52));
  c->MoveTo(X + s(0.5), Y + s(0.5));
  c->LineTo(X + s(0.5), Y + s(0.62));
  c->Brush()->SetStyle(bsSolid);
  Shape(c, clWhite, clWhite);
  c->Ellipse(X + s(0.45), Y + s(0.7), X + s(0.56), Y + s(0.81));
}

// A magnifier with a plus, a minus or nothing inside.
void DrawMagnifier(TCanvas* c, Integer X, Integer Y, char Sign) {
  // Laid out in fixed pixels for a 16 x 16 cell, unlike the scaled symbols. The lens spans 1 to
  // 11, so the strokes of the sign cross at 6.
  Shape(c, Rgb(40, 70, 120), Rgb(220, 238, 252));
  c->Ellipse(X + 1, Y + 1, X + 11, Y + 11);
  c->Pen()->SetWidth(3);
  c->MoveTo(X + 10, Y + 10);
  c->LineTo(X + 14, Y + 14);
  c->Pen()->SetWidth(1);
  if (Sign != 0) {
    c->MoveTo(X + 3, Y + 6);
    c->LineTo(X + 9, Y + 6);
    // Any other sign but 0 leaves just the horizontal stroke, which is the minus.
    if (Sign == '+') {
      c->MoveTo(X + 6, Y + 3);
      c->LineTo(X + 6, Y + 9);
    }
  }
}

}  // namespace

std::unique_ptr<TBitmap> MakeToolbarBackground() {
  constexpr Integer W = 8, H = 75;
  auto b = std::make_unique<TBitmap>(W, H, pf24bit);
  const TColor top = Rgb(198, 229, 248), bottom = Rgb(246, 240, 226);
  for (Integer y = 0; y < H; ++y) {
    TColor c = Mix(top, bottom, double(y) / (H - 1));
    // The last row is a blue edge line in place of the gradient's end colour. Halfway down, at row
    // 37, the blend is 222, 235, 237.
    if (y == H - 1) c = Rgb(101, 160, 220);
    for (Integer x = 0; x < W; ++x) b->SetPixelColor(x, y, c);
  }
  return b;
}

void FillToolbarImages(TImageList* List) {
  constexpr Integer S = 40;
  auto strip = NewBitmap(4 * S, S, kMask);
  TCanvas* c = strip->Canvas();
  DrawFolder(c, 0, 0, S);
  DrawDisk(c, S, 0, S, Rgb(50, 110, 190), Rgb(245, 245, 245));
  DrawDisk(c, 2 * S, 0, S, Rgb(160, 160, 160), Rgb(225, 225, 225));
  DrawHelp(c, 3 * S, 0, S);
  // The size has to be set before the strip is added, because it decides how the strip is cut: 160
  // pixels at 40 each make images 0 to 3, the numbers BuildToolbar uses.
  List->SetSize(S, S);
  List->AddMasked(strip.get(), kMask);
}

void FillButtonImages(TImageList* List) {
  constexpr Integer S = 16;
  // Slot k starts at k * S, so slot 4 begins at x = 64. Moving a symbol to another slot changes
  // its index and with it the images of the menu items and zoom buttons.
  auto strip = NewBitmap(7 * S, S, kMask);
  TCanvas* c = strip->Canvas();
  DrawFolder(c, 0, 0, S);
  DrawDisk(c, S, 0, S, Rgb(50, 110, 190), Rgb(245, 245, 245));
  // Exit: a red cross.
  Shape(c, Rgb(190, 30, 30), Rgb(190, 30, 30), 2);
  c->MoveTo(2 * S + 3, 3);
  c->LineTo(2 * S + 13, 13);
  c->MoveTo(2 * S + 13, 3);
  c->LineTo(2 * S + 3, 13);
  // Fit: a frame with arrows to its corners.
  Shape(c, Rgb(40, 70, 120), Rgb(220, 238, 252));
  c->Rectangle(3 * S + 3, 3, 3 * S + 13, 13);
  for (const TPoint& d : {TPoint{1, 1}, TPoint{14, 1}, TPoint{1, 14}, TPoint{14, 14}}) {
    c->MoveTo(3 * S + 8, 8);
    c->LineTo(3 * S + d.X, d.Y);
  }
  // Real size: "1:1".
  c->Font()->SetName("Tahoma");
  c->Font()->SetHeight(-10);
  c->Font()->SetStyle(TFontStyles{fsBold});
  c->Font()->SetColor(Rgb(40, 70, 120));
  // With a solid brush the text would be drawn on a filled box that hides the transparent colour
  // around the letters.
  c->Brush()->SetStyle(bsClear);
  c->TextOut(4 * S + 1, 2, std::string("1:1"));
  c->Brush()->SetStyle(bsSolid);
  DrawMagnifier(c, 5 * S, 0, '+');
  DrawMagnifier(c, 6 * S, 0, '-');
  List->SetSize(S, S);
  List->AddMasked(strip.get(), kMask);
}

std::unique_ptr<TBitmap> MakePositionFace(Integer Side, Integer State) {
  constexpr Integer W = 33, H = 23;
  auto b = NewBitmap(W, H, kPositionTransparent);
  TCanvas* c = b->Canvas();
  const TColor frame = Rgb(48, 129, 208);
  // States other than 1 and 2 get the colours of the raised button.
  const TColor top = State == 1 ? Rgb(57, 171, 225) : State == 2 ? Rgb(141, 210, 243) : Rgb(250, 252, 254);
  const TColor bottom = State == 1 ? Rgb(141, 210, 243) : State == 2 ? Rgb(200, 234, 250) : Rgb(209, 232, 241);
  for (Integer y = 1; y < H - 1; ++y) {
    c->Pen()->SetColor(Mix(top, bottom, double(y) / (H - 1)));
    c->MoveTo(1, y);
    c->LineTo(W - 1, y);
  }
  // Cleared so that the rounded frame does not paint over the gradient just drawn.
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetColor(frame);
  c->RoundRect(0, 0, W, H, 6, 6);
  // The corners outside the rounded frame stay transparent.
  for (const TPoint& p : {TPoint{0, 0}, TPoint{W - 1, 0}, TPoint{0, H - 1}, TPoint{W - 1, H - 1}})
    b->SetPixelColor(p.X, p.Y, kPositionTransparent);
  const TColor arrow = State == 1 ? clWhite : Rgb(24, 72, 140);
  Shape(c, arrow, arrow);
  // The centre is 16, 11. For side 1 the tip lies at 10, 11 and the base at x = 19 from y = 5 to
  // 17; sides other than 1 to 3 point down.
  const Integer cx = W / 2, cy = H / 2;
  std::vector<TPoint> tri;
  switch (Side) {
    case 1: tri = {{cx - 6, cy}, {cx + 3, cy - 6}, {cx + 3, cy + 6}}; break;
    case 2: tri = {{cx, cy - 6}, {cx - 7, cy + 4}, {cx + 7, cy + 4}}; break;
    case 3: tri = {{cx + 6, cy}, {cx - 3, cy - 6}, {cx - 3, cy + 6}}; break;
    default: tri = {{cx, cy + 6}, {cx - 7, cy - 4}, {cx + 7, cy - 4}}; break;
  }
  c->Polygon(tri);
  return b;
}

std::unique_ptr<TBitmap> MakePositionPicture() {
  constexpr Integer W = 23, H = 17;
  auto b = std::make_unique<TBitmap>(W, H, pf24bit);
  // Sky, a sun, hills and a frame.
  for (Integer y = 0; y < H; ++y)
    for (Integer x = 0; x < W; ++x) b->SetPixelColor(x, y, Mix(Rgb(120, 180, 235), Rgb(220, 240, 255), double(y) / H));
  TCanvas* c = b->Canvas();
  Shape(c, Rgb(240, 180, 20), Rgb(255, 215, 60));
  c->Ellipse(14, 2, 20, 8);
  Shape(c, Rgb(40, 120, 40), Rgb(80, 170, 70));
  c->Polygon(std::vector<TPoint>{{0, 16}, {0, 11}, {6, 6}, {12, 12}, {16, 9}, {22, 14}, {22, 16}});
  c->Brush()->SetStyle(bsClear);
  c->Pen()->SetColor(Rgb(48, 129, 208));
  // Drawn last, so the frame lies over the ends of the hills.
  c->Rectangle(0, 0, W, H);
  return b;
}

std::unique_ptr<TBitmap> MakeThumbStrip() {
  constexpr Integer S = 18;
  auto b = NewBitmap(3 * S, S, clBlack);
  // The centre lies between pixels 8 and 9, which makes the disc symmetrical in 18 pixels.
  const double r = 7.5, cx = 8.5, cy = 8.5;
  for (Integer y = 0; y < S; ++y)
    for (Integer x = 0; x < S; ++x) {
      const double d = std::hypot(x - cx, y - cy);
      // The quarter pixel smooths the rim: (8, 1) is 7.52 from the centre and belongs to the
      // thumb, (8, 0) is 8.51 away and does not. Pixels beyond 6 form the ring.
      const bool inside = d <= r + 0.25;
      // Thumb: a ring in the frame colour around a light centre, shaded from the top left.
      TColor face = Mix(Rgb(255, 255, 255), Rgb(141, 210, 243), std::clamp((x + y) / (2.0 * S), 0.0, 1.0));
      TColor px = !inside ? clBlack : d > r - 1.5 ? Rgb(48, 129, 208) : face;
      b->SetPixelColor(x, y, px);
      b->SetPixelColor(S + x, y, inside ? clBlack : clWhite);
      b->SetPixelColor(2 * S + x, y, px);
    }
  return b;
}
