/*
 * Draws lines, shapes and text either through a GDI+ graphics object or, when that is switched
 * off, through the plain canvas it wraps. The choice falls in the TZVCanvas constructor: it takes
 * a reference on the counted loader state, saves the canvas's DC and lays FGraphics over the
 * canvas. The drawing methods then branch on FGraphics or FUseGDIPlus. Text on the graphics path
 * meets in DrawOrMeasureText, around which the rotating methods set up a transform. The loader
 * state is shared between threads under gGdipLock; a canvas has no lock of its own.
 */
#include "zvgdiplus.h"

#include <cmath>
#include <mutex>

#include "GdiPlus.h"
#include "Graphics.h"
#include "StrUtils.h"
#include "zverrortext.h"
#include "zvgeometry.h"
#include "zvlastreason.h"
#include "zvlibrary.h"
#include "zvpens.h"
#include "zvpixels.h"
#include "zvsettings.h"

namespace {

const char* const kCannotCreateCanvas = "Cannot create TZVCanvas. Ensure GDI+ is installed on system.";

// The loader's state. The antialiased layer lives in this process, so loading it only
// starts the platform's graphics once; the count mirrors the load references.
std::mutex gGdipLock;
bool gGdipLoaded = false;
Integer gGdipCount = 0;
uintptr_t gGdipToken = 0;

// Without a settings object the layer counts as wanted.
bool SettingUseGDIPlus() {
  auto* s = GetGlobalSettings();
  return s ? s->GetUseGDIPlus() : true;
}

// Kept as the thread's last reason (canvases are made and destroyed on any thread).
void NoteGDIPlusError(const std::string& What, const std::string& Reason) {
  ZVKeepReason(What + ": " + Reason);
  // Drawing goes on without the failed part: the debug log is where the user can see why.
  WriteDebugLog("Antialiased drawing: " + ZVLastReason());
}

TGpBrush SolidOf(TColor c) { return TGpBrush::Solid(ColorToGdipARGB(c, 255)); }

}  // namespace

// The bytes are widened before shifting, since an alpha of 128 or more shifted by 24 would run
// into the sign bit of an int. Red 0x12, green 0x34, blue 0x56 and alpha 0xFF give 0xFF123456.
uint32_t MakeGdipARGB(Byte R, Byte G, Byte B, Byte A) {
  return (uint32_t(A) << 24) | (uint32_t(R) << 16) | (uint32_t(G) << 8) | uint32_t(B);
}

// A TColor keeps red in its lowest byte, the reverse of ARGB, so the channels are taken apart and
// packed again: 0x563412 with alpha 255 becomes 0xFF123456.
uint32_t ColorToGdipARGB(TColor Color, Byte Alpha) {
  TColor c = ColorToRGB(Color);
  return MakeGdipARGB(Byte(c & 0xFF), Byte((c >> 8) & 0xFF), Byte((c >> 16) & 0xFF), Alpha);
}

// Sets the state back without releasing anything, so it belongs before the first load.
void InitGDIPlusStatic() {
  std::lock_guard<std::mutex> g(gGdipLock);
  gGdipLoaded = false;
  gGdipCount = 0;
  gGdipToken = 0;
}

void FinalizeGDIPlusStatic() { ReleaseGDIPlus(true); }

void LoadGDIPlus() {
  std::lock_guard<std::mutex> g(gGdipLock);
  // Counted even when the layer is already running or the setting is off, so that a later unforced
  // release has a reference to take back.
  ++gGdipCount;
  if (!gGdipLoaded && SettingUseGDIPlus()) {
    try {
      EnsureGraphicsApplication();
      // Set after the start-up call, so an exception there leaves the layer marked as not loaded.
      gGdipLoaded = true;
      gGdipToken = 1;
    } catch (...) {
      // Not startable: stays unloaded, like a failed start-up that releases at once.
      NoteGDIPlusError("starting the antialiased layer", ZVCurrentExceptionText());
      if (gGdipCount > 0) --gGdipCount;
    }
  }
}

// An unforced release lowers the count and leaves the layer running: going from 1 to 0 keeps
// gGdipLoaded true, and the next canvas starts nothing anew. A forced one goes on even at a count
// of zero.
void ReleaseGDIPlus(bool Force) {
  std::lock_guard<std::mutex> g(gGdipLock);
  if (!Force && gGdipCount <= 0) return;
  // A forced release with no reference left does not drive the count below zero.
  if (gGdipCount > 0) --gGdipCount;
  // The program keeps the layer until the forced release at library shut-down.
  if (gGdipLoaded && Force) {
    gGdipLoaded = false;
    gGdipToken = 0;
    // References still held are dropped with the layer; their later unforced releases find a count
    // of zero and return early.
    gGdipCount = 0;
  }
}

bool GDIPlusLoaded() {
  std::lock_guard<std::mutex> g(gGdipLock);
  return gGdipLoaded;
}

Integer GDIPlusLoadCount() {
  std::lock_guard<std::mutex> g(gGdipLock);
  return gGdipCount;
}

// ---------------------------------------------------------------------------------------------

TZVCanvas::TZVCanvas(TCanvas* Canvas, bool AntiAlias, bool UseGDIPlus, TObject* Device) : FCanvas(Canvas) {
  (void)Device;
  // Both the caller and the setting must agree. The answer is fixed for the canvas's lifetime, so
  // a later change of the setting does not switch a living canvas over.
  FUseGDIPlus = UseGDIPlus && SettingUseGDIPlus();
  if (FUseGDIPlus) LoadGDIPlus();
  FPen = std::make_unique<TZVPen>(Canvas ? Canvas->Pen() : nullptr);
  FBrush = std::make_unique<TZVBrush>(Canvas ? Canvas->Brush() : nullptr);
  if (FUseGDIPlus) {
    if (!GDIPlusLoaded() || !Canvas) {
      // The destructor does not run for a constructor that throws, so the release it would have
      // made happens here.
      FPen.reset();
      FBrush.reset();
      ReleaseGDIPlus(false);
      throw EZVException(kCannotCreateCanvas);
    }
    // Saved before the graphics object touches the canvas; ResetState and the destructor go back
    // to this state.
    FSavedDC = Canvas->SaveDC();
    FGraphics = std::make_unique<TGpGraphics>(Canvas);
  }
  FAntiAlias = AntiAlias;
  ApplyQuality();
}

void TZVCanvas::ApplyQuality() {
  // Zero matches neither smoothing mode set below, so the early return in SetSmoothingMode cannot
  // skip the call when the graphics object was changed or is new.
  FSmoothingMode = 0;
  FInterpolationMode = 0;
  if (FAntiAlias) {
    SetSmoothingMode(5);
    SetTextRenderingHint(4);
  } else {
    SetSmoothingMode(2);
    SetTextRenderingHint(0);
  }
}

// Brings a used canvas back to its starting state while keeping the graphics object and the load
// reference.
void TZVCanvas::ResetState() {
  if (FUseGDIPlus && FCanvas && FSavedDC) {
    FCanvas->RestoreDC(FSavedDC);
    // Restoring uses up the saved state, so a new one is saved at once for the next reset or the
    // destructor.
    FSavedDC = FCanvas->SaveDC();
  }
  if (FGraphics) {
    FGraphics->ResetTransform();
    // A clip change ends the kept painter: only a clip that is there is taken away.
    if (FGraphics->HasClip()) FGraphics->ResetClip();
    // Set directly, past FInterpolationMode; ApplyQuality below zeroes that field, so the next
    // non-zero SetInterpolationMode gets through again.
    FGraphics->SetInterpolationMode(InterpolationModeDefault);
    FGraphics->SetCompositingMode(CompositingModeSourceOver);
    FGraphics->SetCompositingQuality(0);
  }
  ApplyQuality();
  // Made after RestoreDC, so that they start from the restored pen and brush of the canvas.
  FPen = std::make_unique<TZVPen>(FCanvas ? FCanvas->Pen() : nullptr);
  FBrush = std::make_unique<TZVBrush>(FCanvas ? FCanvas->Brush() : nullptr);
  FPenPos = TPoint{0, 0};
  FTypographicText = true;
}

TZVCanvas::~TZVCanvas() {
  // The handler runs first, while the pen, the brush and the graphics object still exist for it to
  // use.
  if (OnDestroy) {
    try {
      OnDestroy(this);
    } catch (...) {
      // A destructor must not throw.
      NoteGDIPlusError("a canvas's OnDestroy handler", ZVCurrentExceptionText());
    }
  }
  FBrush.reset();
  FPen.reset();
  if (FUseGDIPlus) {
    // The reverse of the constructor's order: the graphics object goes before the DC under it is
    // restored, and the load reference goes last.
    FGraphics.reset();
    if (FCanvas && FSavedDC) FCanvas->RestoreDC(FSavedDC);
    ReleaseGDIPlus(false);
  }
}

void* TZVCanvas::GetHandle() const { return FCanvas ? FCanvas->Handle() : nullptr; }
TFont* TZVCanvas::GetFont() const { return FCanvas ? FCanvas->Font() : nullptr; }

// Modes here are one higher than the graphics object's own: 5 is passed on as 4, and 2 as 1. A
// mode equal to the kept one is not sent again.
void TZVCanvas::SetSmoothingMode(Byte Mode) {
  if (Mode == FSmoothingMode) return;
  FSmoothingMode = Mode;
  if (FGraphics) FGraphics->SetSmoothingMode(Integer(Mode) - 1);
}

void TZVCanvas::SetInterpolationMode(Byte Mode) {
  if (Mode == FInterpolationMode) return;
  FInterpolationMode = Mode;
  if (FGraphics) FGraphics->SetInterpolationMode(Integer(Mode) - 1);
}

// Unlike the two modes above, the hint is passed on unshifted and without comparing it to the kept
// one.
void TZVCanvas::SetTextRenderingHint(Byte Hint) {
  FTextRenderingHint = Hint;
  if (FGraphics) FGraphics->SetTextRenderingHint(Hint);
}

void TZVCanvas::SetCompositing(Integer Mode, Integer Quality) {
  if (!FGraphics) return;
  FGraphics->SetCompositingMode(Mode);
  FGraphics->SetCompositingQuality(Quality);
}

// The graphics object is given both ends of a line, so there FPenPos alone holds the position. The
// plain canvas draws from its own pen position and has to be moved along.
void TZVCanvas::SetPenPosition(const TPoint& P) {
  FPenPos = P;
  if (!FUseGDIPlus && FCanvas) FCanvas->MoveTo(P.X, P.Y);
}

void TZVCanvas::MoveTo(Integer X, Integer Y) { SetPenPosition(TPoint{X, Y}); }

void TZVCanvas::LineTo(Integer X, Integer Y) {
  if (FGraphics) {
    FGraphics->DrawLine(*FPen->GdipPen(), float(FPenPos.X), float(FPenPos.Y), float(X), float(Y));
    FPenPos = TPoint{X, Y};
  } else if (FCanvas) {
    FCanvas->LineTo(X, Y);
    FPenPos = TPoint{X, Y};
  }
}

// Leaves FPenPos alone. The plain canvas gets a two-point polygon with coordinates cut toward
// zero, so 2.9 becomes 2 and -2.9 becomes -2.
void TZVCanvas::DrawLineD(double X1, double Y1, double X2, double Y2) {
  if (FGraphics) {
    FGraphics->DrawLine(*FPen->GdipPen(), float(X1), float(Y1), float(X2), float(Y2));
  } else if (FCanvas) {
    TPoint p[2] = {TPoint{Integer(Trunc(X1)), Integer(Trunc(Y1))}, TPoint{Integer(Trunc(X2)), Integer(Trunc(Y2))}};
    FCanvas->Polygon(p, 2);
  }
}

void TZVCanvas::FillRect(const TRect& Rect) {
  if (!FGraphics) {
    if (FCanvas) FCanvas->FillRect(Rect);
    return;
  }
  TRect r = Rect;
  // Swapped corners are accepted; without the ordering the sizes below would be negative.
  OrderCorners(r.Left, r.Top, r.Right, r.Bottom);
  FGraphics->FillRectangle(*FBrush->GdipBrush(), float(r.Left), float(r.Top), float(r.Right - r.Left - 1),
                           float(r.Bottom - r.Top - 1));
}

void TZVCanvas::Rectangle(Integer X1, Integer Y1, Integer X2, Integer Y2) { RectangleR(TRect{X1, Y1, X2, Y2}); }

void TZVCanvas::RectangleR(const TRect& Rect) {
  if (!FGraphics) {
    if (FCanvas) FCanvas->Rectangle(Rect);
    return;
  }
  TRect r = Rect;
  OrderCorners(r.Left, r.Top, r.Right, r.Bottom);
  // Right and Bottom lie outside the box: Left 10 and Right 20 give a width of 9, which puts the
  // outline's far edge on column 19.
  float w = float(r.Right - r.Left - 1), h = float(r.Bottom - r.Top - 1);
  FGraphics->FillRectangle(*FBrush->GdipBrush(), float(r.Left), float(r.Top), w, h);
  FGraphics->DrawRectangle(*FPen->GdipPen(), float(r.Left), float(r.Top), w, h);
}

void TZVCanvas::Ellipse(Integer X1, Integer Y1, Integer X2, Integer Y2) { EllipseR(TRect{X1, Y1, X2, Y2}); }

void TZVCanvas::EllipseR(const TRect& Rect) {
  if (!FGraphics) {
    if (FCanvas) FCanvas->Ellipse(Rect);
    return;
  }
  // In 64 bits: boxes read from files can lie near the ends of the 32-bit range.
  Int64 x1 = Rect.Left, y1 = Rect.Top, x2 = Rect.Right, y2 = Rect.Bottom;
  float pw = FPen->Width();
  // A pen of width 1 takes the box as it is; other widths first adjust boxes that are small
  // against the pen.
  if (pw != 1.0f) {
    Int64 h = Round(double(pw) / 2);
    // Works on one axis at a time. With h 2, an extent from 10 to 11 is stretched to 10 to 12,
    // while 10 to 100 stays as it is.
    auto axis = [h](Int64& a1, Int64& a2) {
      if (a1 > a2) a1 = a1 + h;
      if (a1 <= a2 && h >= a2 - a1 - 1) a2 = a1 + h;
      if (a1 > a2 && h >= a1 - a2 - 1) a2 = a1 - h;
    };
    axis(x1, x2);
    axis(y1, y2);
    // An extent of exactly h, as the stretching above leaves it, also grows by h on the near side:
    // 10 to 12 with h 2 becomes 8 to 12.
    if (x1 == x2 - h) x1 = x1 - h;
    if (y1 == y2 - h) y1 = y1 - h;
    if (x1 == x2) {
      x1 = x1 - (h + 1);
      y2 = y2 - (h + 1);
    }
    if (y1 == y2) {
      y1 = y1 - (h + 1);
      y2 = y2 - (h + 1);
    }
    if (x1 > x2) {
      x1 = x1 - h;
      x2 = x2 - (h - 1);
    }
  }
  // The far edges are exclusive as in RectangleR, so 10 to 100 gives a width of 89. The
  // subtraction is done before the conversion to float, which cannot hold large integers exactly.
  float fx = float(x1), fy = float(y1), fw = float(x2 - x1 - 1), fh = float(y2 - y1 - 1);
  FGraphics->FillEllipse(*FBrush->GdipBrush(), fx, fy, fw, fh);
  FGraphics->DrawEllipse(*FPen->GdipPen(), fx, fy, fw, fh);
}

void TZVCanvas::RoundRect(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3) {
  if (!FGraphics) {
    if (FCanvas) FCanvas->RoundRect(X1, Y1, X2, Y2, X3, Y3);
    return;
  }
  OrderCorners(X1, Y1, X2, Y2);
  // In 64 bits: boxes read from files can lie near the ends of the 32-bit range.
  Int64 w = Int64(X2) - X1, h = Int64(Y2) - Y1;
  // A corner wider or higher than the box is cut to the box: 50 in a box 30 wide becomes 30.
  const Int64 cw = std::min<Int64>(X3, w), ch = std::min<Int64>(Y3, h);
  float aw = float(cw), ah = float(ch);
  TGpPath path(FillModeAlternate);
  // The arcs run clockwise from the top left, and the path joins them with straight edges. This
  // one is added before the adjustment below and keeps the plain corner size.
  path.AddArc(float(X1), float(Y1), float(cw), float(ch), 180, 90);
  // A corner of exactly 20 makes the right and bottom arcs one pixel larger.
  if (cw == 20) {
    aw = 21;
    // Taking one off the width holds the right edge in place. For X1 0, X2 100 and a corner of 20,
    // the arc would span 79 to 99; at 21 wide it starts at 78 and still ends at 99.
    w = w - 1;
  }
  if (ch == 20) {
    ah = 21;
    h = h - 1;
  }
  path.AddArc(float(X1 + w - cw - 1), float(Y1), aw, ah, 270, 90);
  path.AddArc(float(X1 + w - cw - 1), float(Int64(Y1) + h - ch - 1), aw, ah, 0, 90);
  path.AddArc(float(X1), float(Int64(Y1) + h - ch - 1), aw, ah, 90, 90);
  path.CloseFigure();
  FGraphics->FillPath(*FBrush->GdipBrush(), path);
  FGraphics->DrawPath(*FPen->GdipPen(), path);
}

// HighIndex is the last valid index, not the count: 3 means four points, and a negative value
// means none.
void TZVCanvas::Polygon(const TPoint* Points, Integer HighIndex) {
  if (!Points || HighIndex < 0) return;
  if (!FGraphics) {
    if (FCanvas) FCanvas->Polygon(Points, HighIndex + 1);
    return;
  }
  // Outlined first, then filled: the fill covers the inner half of the outline.
  FGraphics->DrawPolygon(*FPen->GdipPen(), Points, HighIndex + 1);
  FGraphics->FillPolygon(*FBrush->GdipBrush(), Points, HighIndex + 1, FillModeAlternate);
}

// The points are turned into whole pixels first, so fractions are lost on both drawing paths.
void TZVCanvas::PolygonD(const TZVDPoint* Points, Integer HighIndex) {
  if (!Points || HighIndex < 0) return;
  std::vector<TPoint> p(size_t(HighIndex) + 1);
  for (Integer i = 0; i <= HighIndex; ++i) p[size_t(i)] = DPointToPoint(Points[i]);
  Polygon(p.data(), HighIndex);
}

void TZVCanvas::Polyline(const TPoint* Points, Integer HighIndex) {
  if (!Points || HighIndex < 0) return;
  if (!FGraphics) {
    if (FCanvas) FCanvas->Polyline(Points, HighIndex + 1);
    return;
  }
  // Left open and unfilled, unlike Polygon.
  FGraphics->DrawLines(*FPen->GdipPen(), Points, HighIndex + 1);
}

void TZVCanvas::PolylineD(const TZVDPoint* Points, Integer HighIndex) {
  if (!Points || HighIndex < 0) return;
  std::vector<TPoint> p(size_t(HighIndex) + 1);
  for (Integer i = 0; i <= HighIndex; ++i) p[size_t(i)] = DPointToPoint(Points[i]);
  Polyline(p.data(), HighIndex);
}

void TZVCanvas::Arc(Integer X1, Integer Y1, Integer X2, Integer Y2, Integer X3, Integer Y3, Integer X4, Integer Y4) {
  if (!FGraphics) {
    if (FCanvas) FCanvas->Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4);
    return;
  }
  // The sums and spans of 32-bit corners are taken in 64 bits.
  Integer cx = Integer((Int64(X1) + X2) / 2), cy = Integer((Int64(Y1) + Y2) / 2);
  // The arc starts at the direction of the fourth point and sweeps by the angle at the centre
  // between the third and fourth. GDI+ measures angles clockwise, hence the turned sign.
  double start = -RadiansToDegrees(LineAngleRadians(cx, cy, X4, Y4));
  double sweep = RadiansToDegrees(double(AngleAtVertex(X3, Y3, cx, cy, X4, Y4)));
  // Here the far corner counts as inside the box: X1 10 and X2 20 give a width of 11, where
  // RectangleR would give 9.
  FGraphics->DrawArc(*FPen->GdipPen(), float(X1), float(Y1), float(Int64(X2) - X1 + 1), float(Int64(Y2) - Y1 + 1),
                     float(start), float(sweep));
}

// --- Text ------------------------------------------------------------------------------------

void TZVCanvas::TextOutGDI(Integer X, Integer Y, const std::u16string& Text) {
  if (FCanvas) FCanvas->TextOut(X, Y, Text);
}
void TZVCanvas::TextOutGDI(Integer X, Integer Y, const std::string& Text) {
  if (FCanvas) FCanvas->TextOut(X, Y, Text);
}

Integer TZVCanvas::GDITextWidth(const std::u16string& Text) {
  TSize s;
  GetTextExtentW(Text, s);
  return s.cx;
}

Integer TZVCanvas::GDITextHeight(const std::u16string& Text) {
  TSize s;
  GetTextExtentW(Text, s);
  return s.cy;
}

void TZVCanvas::GetTextExtentW(const std::u16string& Text, TSize& Size) {
  // Cleared first, so the measuring methods above answer 0 when there is no canvas.
  Size = TSize{};
  if (FCanvas) Size = FCanvas->TextExtent(Text);
}

void TZVCanvas::TextRectW(const TRect& Rect, Integer X, Integer Y, const std::u16string& Text) {
  if (!FCanvas) return;
  Integer opts = ETO_CLIPPED | FCanvas->TextFlags();
  // The background is painted unless the canvas's brush is clear.
  if (FCanvas->Brush()->Style() != bsClear) opts |= ETO_OPAQUE;
  // On a right-to-left canvas X is moved past the text's width: X 10 with a text 40 wide becomes
  // 51.
  if ((opts & ETO_RTLREADING) && FCanvas->CanvasOrientation() == coRightToLeft) X += FCanvas->TextExtent(Text).cx + 1;
  FCanvas->ExtTextOut(X, Y, opts, &Rect, Text);
}

void TZVCanvas::TextRectClippedW(const TRect& Rect, Integer X, Integer Y, const std::u16string& Text) {
  if (!FCanvas) return;
  Integer opts = ETO_CLIPPED | FCanvas->TextFlags();
  if ((opts & ETO_RTLREADING) && FCanvas->CanvasOrientation() == coRightToLeft) X += FCanvas->TextExtent(Text).cx + 1;
  // Never opaque: the text cell keeps what is under it.
  TBrushStyle st = FCanvas->Brush()->Style();
  // The brush belongs to the wrapped canvas and is shared with its other users, so its style is
  // put back after the text is drawn.
  FCanvas->Brush()->SetStyle(bsClear);
  FCanvas->ExtTextOut(X, Y, opts & ~ETO_OPAQUE, &Rect, Text);
  FCanvas->Brush()->SetStyle(st);
}

void TZVCanvas::TextCharsClippedW(const TRect& Rect, const std::vector<TPoint>& Positions,
                                  const std::u16string& Chars) {
  // One position is needed for each UTF-16 unit. Surplus positions are ignored; with too few,
  // nothing is drawn.
  if (!FCanvas || Chars.empty() || Positions.size() < Chars.size()) return;
  const Integer opts = ETO_CLIPPED | FCanvas->TextFlags();
  // A copy, because the right-to-left shift below changes the X values, here by the width of the
  // single character.
  std::vector<TPoint> at(Positions.begin(), Positions.begin() + std::ptrdiff_t(Chars.size()));
  if ((opts & ETO_RTLREADING) && FCanvas->CanvasOrientation() == coRightToLeft)
    for (size_t k = 0; k < Chars.size(); ++k) at[k].X += FCanvas->TextExtent(std::u16string(1, Chars[k])).cx + 1;
  // Never opaque: the text cells keep what is under them.
  TBrushStyle st = FCanvas->Brush()->Style();
  FCanvas->Brush()->SetStyle(bsClear);
  FCanvas->ExtTextOutChars(at.data(), opts & ~ETO_OPAQUE, &Rect, Chars);
  FCanvas->Brush()->SetStyle(st);
}

// Measures into Size or draws, with the same font, format and layout box, so that measured and
// drawn text agree. When drawing, or without a graphics object, Size comes back as zero. A layout
// of 0 by 0 sets no limit in GDI+.
void TZVCanvas::DrawOrMeasureText(const std::u16string& Text, Integer X, Integer Y, Integer Width, Integer Height,
                                  bool Measure, TSize& Size) {
  Size = TSize{};
  if (!FGraphics || !FCanvas) return;
  // GDI+ leaves trailing spaces out of a measured width, so a lone space is measured as a hyphen.
  // Drawing keeps the space.
  std::u16string t = (Measure && Text == u" ") ? std::u16string(u"-") : Text;
  TGpBrush brush = SolidOf(FCanvas->Font()->Color());
  TGpStringFormat fmt = FTypographicText ? TGpStringFormat::GenericTypographic() : TGpStringFormat::GenericDefault();
  TGpRectF layout{float(X), float(Y), float(Width), float(Height)};
  if (Measure) {
    TGpRectF b;
    // Fractions are rounded up so the text fits the answer: 12.2 becomes 13. A failed measurement
    // leaves zero.
    if (FGraphics->MeasureString(t, *FCanvas->Font(), layout, fmt, b))
      Size = TSize{Integer(std::ceil(b.Width)), Integer(std::ceil(b.Height))};
    if (t.empty()) Size = TSize{};
  } else {
    FGraphics->DrawString(t, *FCanvas->Font(), layout, fmt, brush);
  }
}

// Turned text is measured, the origin is moved to the middle of its rotated extent, and the text
// is drawn centred on that origin. At angle 0 it is simply laid out in the box, with no clip set.
void TZVCanvas::DrawTextInBoxRotated(const std::u16string& Text, Integer X, Integer Y, Integer Width, Integer Height,
                                     double Angle) {
  TSize s;
  if (Angle == 0) {
    DrawOrMeasureText(Text, X, Y, Width, Height, false, s);
    return;
  }
  if (!FGraphics) return;
  // Set before the transform, so the clip is the upright box and not a turned one.
  FGraphics->SetClipRect(float(X), float(Y), float(Width), float(Height), CombineModeReplace);
  Integer w2 = 0, h2 = 0;
  RotatedSizeAroundPoint(Width, Height, 0, 0, Angle, w2, h2);
  TSize t;
  DrawOrMeasureText(Text, X, Y, w2, h2, true, t);
  TZVDPoint bb = RotatedSizeD(t.cx, t.cy, Angle);
  Integer bw = Integer(Round(bb.X)), bh = Integer(Round(bb.Y));
  // Moved first and turned second, so the rotation pivots on the new origin. With a rotated extent
  // of 10 by 40 the origin lies at X + 5, Y + 20, and a measured text of 40 by 10 is drawn from
  // -20, -5.
  FGraphics->TranslateTransform(float(X + bw / 2), float(Y + bh / 2));
  FGraphics->RotateTransform(float(Angle));
  TSize m;
  DrawOrMeasureText(Text, 0, 0, w2, h2, true, m);
  if (Width >= 1 && Height >= 1) DrawOrMeasureText(Text, -(m.cx / 2), -(m.cy / 2), m.cx, m.cy, false, s);
  else DrawOrMeasureText(Text, -(m.cx / 2), -(m.cy / 2), 0, 0, false, s);
  // Transform and clip go back to none, so what the caller had set on the graphics object before a
  // turned text has to be set again.
  FGraphics->ResetTransform();
  FGraphics->ResetClip();
}

void TZVCanvas::DrawTextInRect(const std::u16string& Text, const TRect& Rect, double Angle) {
  // Right and Bottom count as inside here: Left 10 and Right 19 make a box 10 wide.
  DrawTextInBoxRotated(Text, Rect.Left, Rect.Top, Rect.Right - Rect.Left + 1, Rect.Bottom - Rect.Top + 1, Angle);
}

void TZVCanvas::DrawTextRotated(const std::u16string& Text, Integer X, Integer Y, double Angle) {
  TSize s;
  if (Angle == 0 || !FGraphics) {
    DrawOrMeasureText(Text, X, Y, 0, 0, false, s);
    return;
  }
  // The text turns about X, Y, its own starting corner, and not about its middle.
  FGraphics->TranslateTransform(float(X), float(Y));
  FGraphics->RotateTransform(float(Angle));
  DrawOrMeasureText(Text, 0, 0, 0, 0, false, s);
  FGraphics->ResetTransform();
}

void TZVCanvas::MeasureTextInRect(const std::u16string& Text, const TRect& Rect, double Angle, TSize& Size) {
  Integer w = Rect.Right - Rect.Left + 1, h = Rect.Bottom - Rect.Top + 1;
  // Half turns keep width and height, so 180, -180 and 360 skip this. Size itself is the unturned
  // text's, laid out in the turned box.
  if (std::fmod(Angle, 180.0) != 0) {
    Integer w2 = 0, h2 = 0;
    RotatedSizeAroundPoint(w, h, 0, 0, Angle, w2, h2);
    w = w2;
    h = h2;
  }
  DrawOrMeasureText(Text, Rect.Left, Rect.Top, w, h, true, Size);
}

void TZVCanvas::MeasureTextRotated(const std::u16string& Text, double Angle, TSize& Size) {
  DrawOrMeasureText(Text, 0, 0, 0, 0, true, Size);
  // Here it is the answer that is turned, in contrast to MeasureTextInRect.
  if (std::fmod(Angle, 180.0) != 0) {
    TZVDPoint d = RotatedSizeD(Size.cx, Size.cy, Angle);
    Size = TSize{Integer(Round(d.X)), Integer(Round(d.Y))};
  }
}

void TZVCanvas::TextOut(Integer X, Integer Y, const std::u16string& Text) {
  // Angle 0 sets up no transform, so one set through RotateTransform or TranslateTransform stays
  // in force.
  if (FUseGDIPlus) DrawTextRotated(Text, X, Y, 0);
  else TextOutGDI(X, Y, Text);
}

// Narrow text is taken as UTF-8 and goes on as UTF-16.
void TZVCanvas::TextOut(Integer X, Integer Y, const std::string& Text) { TextOut(X, Y, Utf8ToUtf16(Text)); }

Integer TZVCanvas::TextWidth(const std::u16string& Text) {
  if (FUseGDIPlus) {
    TSize s;
    MeasureTextRotated(Text, 0, s);
    return s.cx;
  }
  return GDITextWidth(Text);
}

Integer TZVCanvas::TextHeight(const std::u16string& Text) {
  if (FUseGDIPlus) {
    TSize s;
    MeasureTextRotated(Text, 0, s);
    return s.cy;
  }
  return GDITextHeight(Text);
}

Integer TZVCanvas::TextWidth(const std::string& Text) { return TextWidth(Utf8ToUtf16(Text)); }
Integer TZVCanvas::TextHeight(const std::string& Text) { return TextHeight(Utf8ToUtf16(Text)); }

// --- Transforms and metafiles ----------------------------------------------------------------

void TZVCanvas::RotateTransform(double Angle) {
  if (FGraphics) FGraphics->RotateTransform(float(Angle));
}

void TZVCanvas::TranslateTransform(double Dx, double Dy) {
  if (FGraphics) FGraphics->TranslateTransform(float(Dx), float(Dy));
  // The wrapped canvas is shifted as well, in whole pixels cut toward zero, so 2.7 moves it by 2.
  // ResetTransform clears the graphics object's transform and does not touch this origin.
  if (FCanvas) FCanvas->OffsetViewportOrg(Integer(Trunc(Dx)), Integer(Trunc(Dy)));
}

void TZVCanvas::ResetTransform() {
  if (FGraphics) FGraphics->ResetTransform();
}

void TZVCanvas::DrawMetafile(TZVMetafile* Metafile, double X, double Y, float Width, float Height) {
  if (!FGraphics || !Metafile || !Metafile->HasImage()) return;
  Metafile->Play(this, X, Y, Width, Height);
}

void TZVCanvas::PrimeGDIPlusText(TCanvas* Canvas) {
  // A canvas without a handle is left alone, so that a warm-up does not bring one into being.
  if (!Canvas || !Canvas->HandleAllocated()) return;
  try {
    TZVCanvas c(Canvas, true, true);
    // The space is measured as a hyphen on the graphics path, so a real glyph is laid out. The
    // temporary canvas then gives back its reference, but the layer stays loaded.
    c.TextWidth(std::u16string(u" "));
  } catch (...) {
    // Only a warm-up: drawing text later raises again where it matters.
    NoteGDIPlusError("priming text", ZVCurrentExceptionText());
  }
}
