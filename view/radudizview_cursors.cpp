// Cursors (the library's own cursor table, the cursor property, temporary and screen cursors,
// the zone cursor drawn around the pointer) and the playback of the frames of a multi-frame file
// on window timer 1.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include "Forms.h"
#include "Resources.h"
#include "WinApi.h"
#include "radudizview.h"
#include "zvioparams.h"
#include "zvlibrary.h"
#include "zvbinary.h"
#include "zvscopeexit.h"

// ---------------------------------------------------------------------------------------------
// The cursor images: drawn here as black strokes with a white rim on a transparent 32 x 32
// image, one per resource name.

namespace {

// Builds the view's cursors, switches between them, draws the zone shape that can replace the
// pointer, and plays the frames of a file. Cursor images are computed: MakeGlyph draws strokes by
// resource name, CursorFromGlyph turns them into handles and LoadViewCursors enters these in the
// Screen table. SetCursor records the lasting cursor, ApplyCursor shows another one for a while
// and RestoreCursor returns to the recorded one; while FShowShape holds a zone shape, ApplyCursor
// hides the pointer instead. Playback is a chain of single steps in which FrameTimerTick stops the
// timer, changes the page and has StartFrameTimer set it again for the new frame.
constexpr Integer kCursorSide = 32;

// A 32 x 32 black and white drawing. Ink is indexed by row first, then column, and the shapes are
// centred on 15, 15, which is also the hot spot unless MakeGlyph moves it.
struct TGlyph {
  std::array<std::array<bool, kCursorSide>, kCursorSide> Ink{};
  Integer HotX = 15, HotY = 15;
  void Plot(Integer X, Integer Y) {
    // Points outside the square are dropped, so the drawing methods need no bounds checks of their
    // own.
    if (X >= 0 && Y >= 0 && X < kCursorSide && Y < kCursorSide) Ink[size_t(Y)][size_t(X)] = true;
  }
  // Bresenham's line in integers for all directions, with both ends drawn; equal ends give one
  // point. From 0,0 to 3,1 it plots 0,0, 1,0, 2,1 and 3,1.
  void Line(Integer X1, Integer Y1, Integer X2, Integer Y2) {
    const Integer dx = std::abs(X2 - X1), dy = -std::abs(Y2 - Y1), sx = X1 < X2 ? 1 : -1, sy = Y1 < Y2 ? 1 : -1;
    Integer err = dx + dy;
    for (;;) {
      Plot(X1, Y1);
      if (X1 == X2 && Y1 == Y2) break;
      // Both tests must see the same error value, so it is taken once before either changes err;
      // passing both makes a diagonal step.
      const Integer e2 = 2 * err;
      if (e2 >= dy) err += dy, X1 += sx;
      if (e2 <= dx) err += dx, Y1 += sy;
    }
  }
  void Circle(Integer CX, Integer CY, Integer R) {
    // Steps of 3 degrees give 120 points. At radius 9 they lie about 0.47 pixels apart, so the
    // ring has no gaps; from a radius of about 20 it would begin to show them.
    for (Integer a = 0; a < 360; a += 3) {
      const double t = a * 3.14159265358979 / 180;
      Plot(CX + Integer(std::lround(R * std::cos(t))), CY + Integer(std::lround(R * std::sin(t))));
    }
  }
  void Box(Integer X1, Integer Y1, Integer X2, Integer Y2) {
    Line(X1, Y1, X2, Y1), Line(X2, Y1, X2, Y2), Line(X2, Y2, X1, Y2), Line(X1, Y2, X1, Y1);
  }
  // A double-headed arrow through the centre at Angle degrees.
  void Arrow(double Angle, Integer Half) {
    const double t = Angle * 3.14159265358979 / 180, c = std::cos(t), s = std::sin(t);
    const Integer x1 = 15 - Integer(std::lround(Half * c)), y1 = 15 - Integer(std::lround(Half * s));
    const Integer x2 = 15 + Integer(std::lround(Half * c)), y2 = 15 + Integer(std::lround(Half * s));
    Line(x1, y1, x2, y2);
    for (double side : {-1.0, 1.0}) {
      // Each tip gets two strokes, 5 pixels long and 0.6 radians to either side of the shaft,
      // running back from it. For Angle 0 and Half 12 the shaft goes from 3,15 to 27,15 and the
      // right head ends at 23,12 and 23,18.
      const double u = t + side * 0.6;
      Line(x2, y2, x2 - Integer(std::lround(5 * std::cos(u))), y2 - Integer(std::lround(5 * std::sin(u))));
      Line(x1, y1, x1 + Integer(std::lround(5 * std::cos(u))), y1 + Integer(std::lround(5 * std::sin(u))));
    }
  }
  // Gap is the distance from the centre at which the arms begin: 3 leaves pixels 13 to 17 clear, 0
  // lets the arms meet.
  void Cross(Integer Gap, Integer Arm) {
    Line(15 - Arm, 15, 15 - Gap, 15), Line(15 + Gap, 15, 15 + Arm, 15);
    Line(15, 15 - Arm, 15, 15 - Gap), Line(15, 15 + Gap, 15, 15 + Arm);
  }
  void Plus(Integer X, Integer Y) { Line(X - 3, Y, X + 3, Y), Line(X, Y - 3, X, Y + 3); }
  void Minus(Integer X, Integer Y) { Line(X - 3, Y, X + 3, Y); }
};

TGlyph MakeGlyph(const std::string& Name) {
  TGlyph g;
  // The handle is two lines side by side to make it thicker, and the hot spot moves to the middle
  // of the lens so that a click hits what the lens surrounds.
  auto magnifier = [&] {
    g.Circle(11, 11, 8);
    g.Line(17, 17, 27, 27), g.Line(18, 17, 28, 27);
    g.HotX = g.HotY = 11;
  };
  if (Name == "ZOOMMENO") magnifier(), g.Minus(11, 11);
  else if (Name == "ZOOMPIU") magnifier(), g.Plus(11, 11);
  else if (Name == "CROCE") g.Cross(0, 10);
  else if (Name == "CROCE1") g.Cross(3, 12);
  else if (Name == "CROCE3") g.Cross(2, 8), g.Plot(15, 15);
  else if (Name == "CROCE3+") g.Cross(2, 8), g.Plot(15, 15), g.Plus(25, 25);
  else if (Name == "CROCE3-") g.Cross(2, 8), g.Plot(15, 15), g.Minus(25, 25);
  else if (Name == "CROCE2") g.Cross(4, 12), g.Circle(15, 15, 4);
  else if (Name == "CROCE2+") g.Cross(4, 12), g.Circle(15, 15, 4), g.Plus(26, 26);
  else if (Name == "CROCE2-") g.Cross(4, 12), g.Circle(15, 15, 4), g.Minus(26, 26);
  else if (Name == "GOMMA") g.Box(8, 10, 23, 21), g.Line(8, 16, 23, 16);
  else if (Name == "MANO") g.Circle(15, 17, 7), g.Line(10, 4, 10, 12), g.Line(14, 3, 14, 11), g.Line(18, 4, 18, 11);
  else if (Name == "PENNA") g.Line(4, 27, 24, 7), g.Line(6, 27, 26, 7), g.Line(24, 7, 26, 7), g.HotX = 4, g.HotY = 27;
  else if (Name == "MOVE") g.Arrow(0, 12), g.Arrow(90, 12);
  else if (Name == "MOVE1") g.Arrow(45, 12), g.Arrow(135, 12);
  else if (Name == "MOVE2") g.Arrow(0, 12), g.Arrow(90, 12), g.Box(13, 13, 17, 17);
  else if (Name == "MOVEX") g.Arrow(0, 12);
  else if (Name == "MOVEY") g.Arrow(90, 12);
  else if (Name.size() == 4 && Name.rfind("ROT", 0) == 0) {
    // A turning arrow, its head at one of four quarters.
    const Integer q = Name[3] - '1';
    // The last character picks the quarter: ROT1 gives q 0 and an angle of 45 degrees, which puts
    // the head at 21,21.
    g.Circle(15, 15, 9);
    const double t = (q * 90 + 45) * 3.14159265358979 / 180;
    const Integer hx = 15 + Integer(std::lround(9 * std::cos(t))), hy = 15 + Integer(std::lround(9 * std::sin(t)));
    g.Line(hx, hy, hx - 5, hy), g.Line(hx, hy, hx, hy - 5);
  } else {
    // The numbered cursors: arrows at the angle their number gives, a mark for every second one.
    const Integer n = std::atoi(Name.c_str()) - 1795;
    // 1795 gives n 0 and a level arrow, 1796 turns it by 22.5 degrees. From 1803 on, n is 8 or
    // more and the angles repeat, so the box tells the second series from the first.
    g.Arrow((n % 8) * 22.5, 11);
    if (n % 2) g.Circle(15, 15, 3);
    if (n >= 8) g.Box(12, 12, 18, 18);
  }
  return g;
}

HCURSOR CursorFromGlyph(const TGlyph& G) {
  TBitmap bmp(kCursorSide, kCursorSide, pf32bit);
  bmp.SetAlphaFormat(afDefined);
  for (Integer y = 0; y < kCursorSide; ++y) {
    auto* row = static_cast<Byte*>(bmp.ScanLine(y));
    for (Integer x = 0; x < kCursorSide; ++x) {
      // A pixel is rim when it or one of its eight neighbours has ink. The ink test below comes
      // first, so the rim only surrounds the strokes and keeps them visible on dark ground.
      bool rim = false;
      for (Integer dy = -1; dy <= 1 && !rim; ++dy)
        for (Integer dx = -1; dx <= 1 && !rim; ++dx) {
          const Integer nx = x + dx, ny = y + dy;
          rim = nx >= 0 && ny >= 0 && nx < kCursorSide && ny < kCursorSide && G.Ink[size_t(ny)][size_t(nx)];
        }
      Byte* p = row + x * 4;
      if (G.Ink[size_t(y)][size_t(x)]) p[0] = p[1] = p[2] = 0, p[3] = 255;
      else if (rim) p[0] = p[1] = p[2] = 255, p[3] = 255;
      else p[0] = p[1] = p[2] = p[3] = 0;
    }
  }
  return CreateCursorFromBitmap(&bmp, G.HotX, G.HotY);
}

// A glyph as a one-bit cursor resource (hot spot, header, palette, colour and mask rows), so that
// the library's LoadRotatedCursor can turn it: ink black, its rim white, the rest transparent.
std::vector<Byte> CursorResourceFromGlyph(const TGlyph& G) {
  // 32 pixels at one bit take 4 bytes, so a plane is 128 bytes and the whole resource 4 + 40 + 8 +
  // 256 = 308 bytes.
  const size_t row = 4, plane = row * kCursorSide;
  std::vector<Byte> d(4 + 40 + 8 + 2 * plane, 0);
  ZVStoreLE16(&d[0], Word(G.HotX));
  ZVStoreLE16(&d[2], Word(G.HotY));
  Byte* h = &d[4];
  ZVStoreLE32(h, 40);
  ZVStoreLE32(h + 4, kCursorSide);
  // The header of a cursor image states twice the height, because the colour rows and the mask
  // rows count together.
  ZVStoreLE32(h + 8, 2 * kCursorSide);
  ZVStoreLE16(h + 12, 1);
  ZVStoreLE16(h + 14, 1);
  // Only the second palette entry is written; the first stays zero, which is black.
  ZVStoreLE32(&d[4 + 40 + 4], 0xFFFFFF);
  Byte* colour = &d[4 + 40 + 8];
  Byte* mask = colour + plane;
  for (Integer y = 0; y < kCursorSide; ++y)
    for (Integer x = 0; x < kCursorSide; ++x) {
      bool rim = false;
      for (Integer dy = -1; dy <= 1 && !rim; ++dy)
        for (Integer dx = -1; dx <= 1 && !rim; ++dx) {
          const Integer nx = x + dx, ny = y + dy;
          rim = nx >= 0 && ny >= 0 && nx < kCursorSide && ny < kCursorSide && G.Ink[size_t(ny)][size_t(nx)];
        }
      // The leftmost pixel is the highest bit of its byte: x 10 is bit 0x20 of byte 1.
      const Byte bit = Byte(0x80 >> (x & 7));
      const size_t at = size_t(y) * row + size_t(x >> 3);
      // Ink leaves both bits at zero, which means black and opaque. A rim pixel sets only the
      // colour bit for white, and any other pixel sets only the mask bit so that the screen shows
      // through.
      if (G.Ink[size_t(y)][size_t(x)]) continue;
      if (rim) colour[at] |= bit;
      else mask[at] |= bit;
    }
  return d;
}

// The table of ids and resource names.
constexpr std::array<const char*, kZVLastViewCursor - kZVFirstViewCursor + 1> kCursorNames = {
    "ZOOMMENO", "ZOOMPIU", "CROCE",   "GOMMA",   "MANO", "PENNA", "CROCE1", "CROCE3", "MOVE2", "MOVEY",
    "MOVE1",    "MOVEX",   "MOVE",    "CROCE3+", "CROCE3-", "CROCE2", "CROCE2+", "CROCE2-", "CROCE2-", "1795",
    "1796",     "1797",    "1798",    "1799",    "1800", "1801", "1802", "1803", "1803", "1805",
    "1806",     "1807",    "1808",    "ROT1",    "ROT2", "ROT3", "ROT4"};
// Makes a change of the id range stop the build until the table is looked at. An array with too
// few names would compile and end in null pointers, which LoadViewCursors would then use to build
// strings.
static_assert(kCursorNames.size() == 37);

// One flag serves all views, since the cursors go into the shared Screen table.
bool gViewCursorsLoaded = false;

}  // namespace

// Ids outside the view's own range give null, so callers must check the result.
const char* ViewCursorResourceName(TCursor Id) {
  if (Id < kZVFirstViewCursor || Id > kZVLastViewCursor) return nullptr;
  return kCursorNames[size_t(Id - kZVFirstViewCursor)];
}

void TRadudizView::LoadViewCursors() {
  if (gViewCursorsLoaded) return;
  gViewCursorsLoaded = true;
  // One cursor per resource name; ids naming the same resource share it.
  std::map<std::string, HCURSOR> made;
  for (TCursor id = kZVFirstViewCursor; id <= kZVLastViewCursor; ++id) {
    const std::string name = kCursorNames[size_t(id - kZVFirstViewCursor)];
    auto it = made.find(name);
    HCURSOR h = it != made.end() ? it->second : (made[name] = CursorFromGlyph(MakeGlyph(name)));
    // A handle that could not be made is also kept in the map, so it is not tried again for other
    // ids of that name, and the Screen entry is left alone.
    if (h) Screen->SetCursors(id, h);
  }
  // The crop tool's handle cursor is this one turned to the handle's side.
  std::vector<Byte> movey;
  // A MOVEY resource that is already there is kept; the drawn one is registered only when none is
  // found.
  if (!FindResourceData(RT_CURSOR, "MOVEY", movey)) RegisterResource(RT_CURSOR, "MOVEY", CursorResourceFromGlyph(MakeGlyph("MOVEY")));
}

// ---------------------------------------------------------------------------------------------
// The cursor property and temporary cursors

void TRadudizView::SetCursor(TCursor Value) {
  if (OnSetCursor) OnSetCursor(this, Value);
  // This is the value RestoreCursor goes back to. ApplyCursor leaves it alone, which is what makes
  // its cursors temporary.
  FCursorToRestore = Value;
  TControl::SetCursor(Value);
  FCursorProp = Value;
}

void TRadudizView::ApplyCursor(TCursor Value, bool AlsoScreen) {
  // With a zone shape on display the pointer is hidden, as the shape is drawn in its place.
  if (FShowShape != zvcsDefault) Value = crNone;
  if (OnSetCursor) OnSetCursor(this, Value);
  // OnSetCursor has been called by now, so a program that turns FAutoCursors off still learns
  // which cursor is wanted and can set it itself.
  if (!FAutoCursors) return;
  TControl::SetCursor(Value);
  FCursorProp = Value;
  if (AlsoScreen) {
    // There is room for one remembered screen cursor, so a call with AlsoScreen has to be followed
    // by RestoreCursor before the next such call.
    FRememberedScreenCursor = Screen->Cursor();
    Screen->SetCursor(Value);
  }
}

void TRadudizView::RestoreCursor() {
  ApplyCursor(FCursorToRestore, false);
  // -1 means that no screen cursor is remembered. While a zone shape is shown the value is kept,
  // and a later call puts it back.
  if (FRememberedScreenCursor != -1 && FShowShape == zvcsDefault) {
    Screen->SetCursor(TCursor(FRememberedScreenCursor));
    FRememberedScreenCursor = -1;
  }
}

// ---------------------------------------------------------------------------------------------
// The zone cursor

void TRadudizView::SetZoneCursor(TZVCursorShape Value) {
  FZoneCursor = Value;
  // Passing zvcsDefault drops any shape set by a tool and takes up the view's own, including the
  // value just stored.
  SetToolZoneCursor(zvcsDefault, 0, 0);
}

// Equal sides are reported as one number, others as width times 10000 plus height: 40 by 40 is 40,
// 40 by 20 is 400020. SetZoneCursorSize takes the same form apart.
Integer TRadudizView::GetZoneCursorSize() const { return FZoneW == FZoneH ? FZoneW : FZoneW * 10000 + FZoneH; }

void TRadudizView::SetZoneCursorSize(Integer Value) {
  if (Value > 9999) {
    FZoneW = Value / 10000;
    FZoneH = Value % 10000;
  } else {
    FZoneW = FZoneH = Value;
  }
  SetToolZoneCursor(zvcsDefault, 0, 0);
}

void TRadudizView::SetToolZoneCursor(TZVCursorShape Shape, Integer Width, Integer Height) {
  // A tool shape without a width falls back to the view's own zone cursor, while a missing height
  // makes the shape as high as it is wide.
  if (Width < 1) Shape = zvcsDefault;
  if (Height < 1) Height = Width;
  if (Shape == zvcsDefault) {
    FShowShape = FZoneCursor;
    FShowW = FZoneW;
    FShowH = FZoneH;
  } else {
    FShowShape = Shape;
    FShowW = Width;
    FShowH = Height;
  }
  // Reapplies the pointer under the new FShowShape: hidden for a zone shape, otherwise back to the
  // recorded cursor.
  RestoreCursor();
}

void TRadudizView::DrawZoneCursor(TCanvas* Canvas, TZVCursorShape Shape, TRect& R, bool WithCross, Integer H,
                                  Integer W, TPoint Centre) {
  R = TRect{0, 0, 0, 0};
  if (Shape == zvcsDefault || !Canvas) return;
  const TPenMode mode = Canvas->Pen()->Mode();
  const TBrushStyle style = Canvas->Brush()->Style();
  // pmNot inverts the pixels beneath, so drawing the same shape a second time at the same place
  // removes it.
  Canvas->Pen()->SetMode(pmNot);
  Canvas->Brush()->SetStyle(bsClear);
  // Keeps the shape off the rulers on all four sides.
  Canvas->IntersectClipRect(RulerSize(0), RulerSize(1), GetDrawWidth() - RulerSize(2), GetDrawHeight() - RulerSize(3));
  ZVFinally(
      [&] {
        const Integer cx = Centre.X, cy = Centre.Y;
        // The right and bottom bounds are exclusive: for cx 100 and W 40 the outline covers 81 to
        // 119, which is 19 pixels to each side of the centre.
        const Integer x1 = cx - W / 2 + 1, y1 = cy - H / 2 + 1, x2 = cx + W / 2, y2 = cy + H / 2;
        // Shapes of 5 pixels or less in either direction are not drawn, but R still reports their
        // rectangle.
        if (W > 5 && H > 5) {
          switch (Shape) {
            case zvcsCircle: Canvas->Ellipse(x1, y1, x2, y2); break;
            case zvcsRectangle: Canvas->Rectangle(x1, y1, x2, y2); break;
            case zvcsRoundRect: {
              const Integer c = std::min(x2 - x1, y2 - y1) / 3;
              Canvas->RoundRect(x1, y1, x2, y2, c, c);
              break;
            }
            default: break;
          }
        }
        R = TRect{x1, y1, x2, y2};
        if (WithCross) {
          Integer a = 13;
          // From 24 pixels on, the arms are shortened to stay inside the outline: 24 gives 12 - 4
          // = 8, while 40 keeps 13. Below 24 they reach past it, which is why R is widened
          // afterwards.
          if (std::min(W, H) >= 24) a = std::min(std::min(W / 2, H / 2) - 4, 13);
          Canvas->MoveTo(cx - a, cy);
          Canvas->LineTo(cx + a + 1, cy);
          Canvas->MoveTo(cx, cy - a);
          Canvas->LineTo(cx, cy + a + 1);
          R.Left = std::min(R.Left, cx - a);
          R.Right = std::max(R.Right, cx + a + 1);
          R.Top = std::min(R.Top, cy - a);
          R.Bottom = std::max(R.Bottom, cy + a + 1);
        }
      },
      [&] {
        // This removes clipping altogether, whereas pen mode and brush style return to the values
        // read at the start.
        Canvas->SelectClipRgn(nullptr);
        Canvas->Pen()->SetMode(mode);
        Canvas->Brush()->SetStyle(style);
      });
}

// ---------------------------------------------------------------------------------------------
// Frame playback

void TRadudizView::SetPlaying(bool Value) {
  // Setting the same value again leaves a running timer alone, so the current frame's delay does
  // not start over.
  if (Value == FPlaying) return;
  FPlaying = Value;
  if (Value) StartFrameTimer();
  else StopFrameTimer();
}

void TRadudizView::StopFrameTimer() {
  if (FFrameTimer != 0) {
    if (HandleAllocated()) KillTimer(HandleValue(), 1);
    FFrameTimer = 0;
  }
}

void TRadudizView::StartFrameTimer() {
  // Stopping first means that a repeated call replaces the timer instead of adding to it.
  StopFrameTimer();
  FFrameInterval = 0;
  if (!FPlaying) return;
  TIOParams* params = GetIOComponent()->GetParams();
  Integer interval = 0;
  if (params->ImageCount >= 2) {
    // A speed of zero would divide by zero below, so the field itself is set to normal speed.
    if (FPlaySpeed == 0) FPlaySpeed = 1.0;
    const Int64 delay = params->GetFrameDelayTime();
    // A delay of 100 at speed 2 gives 50. A result of zero or less, as from a frame without a
    // delay, becomes 100 milliseconds.
    interval = Integer(Round(double(delay) / FPlaySpeed));
    if (interval <= 0) interval = 100;
  }
  FFrameInterval = interval;
  // The interval is stored even without a parent window, but the timer needs the window's handle.
  if (interval > 0 && HasParentWindow()) FFrameTimer = SetTimer(Handle(), 1, UINT(interval));
}

void TRadudizView::FrameTimerTick() {
  // The timer is off while the page loads, so a slow load cannot be overtaken by the next tick.
  StopFrameTimer();
  TRadudizIO* io = GetIOComponent();
  TIOParams* params = io->GetParams();
  // A page that cannot be read (its file gone, a broken frame) stops the timer like a failed
  // load; the failure never leaves the timer message.
  try {
    // ImageIndex counts from zero: of 5 frames the last is 4, and there playback either goes round
    // or ends.
    if (params->ImageIndex < params->ImageCount - 1) {
      io->GoToPage(2);
    } else {
      io->GoToPage(0);
      // The loop setting is looked at only after the page call, so a run without looping also
      // makes that call before it stops.
      if (!FPlayLoop) {
        SetPlaying(false);
        return;
      }
    }
  } catch (const std::exception& e) {
    WriteDebugLog(std::string("TRadudizView frame playback: ") + e.what());
    return;
  }
  // Starting anew reads the delay of the frame now current, so frames may each have their own. An
  // aborted load ends the chain here.
  if (!io->Aborting()) StartFrameTimer();
}

void TRadudizView::WMTimer(TMessage& Message) {
  // Only timer 1 (the frame timer) is a window timer of the view.
  if (Message.WParam == 1) FrameTimerTick();
}
