/*
 * Keeps a pen or brush in step in two drawing systems: the platform object, which is borrowed and
 * may be null, and an owned antialiased counterpart built from cached fields. Setters store the
 * new value first, then bring the counterpart up to date if the settings enable it, then pass on
 * to the platform object what it can represent. An existing pen counterpart is altered in place,
 * while a brush counterpart is rebuilt on each change, since solid, hatch and gradient are
 * different brushes. DrawBoxShape sets a canvas's pen and brush through these setters before it
 * draws.
 */
#include "zvpens.h"

#include <algorithm>

#include "GdiPlus.h"
#include "zvsettings.h"
#include "zvscopeexit.h"

namespace {

// Asked on each change rather than cached, so the answer follows the current settings. Without a
// settings object it is true.
bool PenSettingUseGDIPlus() {
  auto* s = GetGlobalSettings();
  return s ? s->GetUseGDIPlus() : true;
}

constexpr Byte kPenClear = 5, kPenInsideFrame = 6;
constexpr Byte kBrushSolid = 0, kBrushClear = 1;

}  // namespace

// ---------------------------------------------------------------------------------------------
// TZVPen

TZVPen::TZVPen(TPen* Pen) : FPen(Pen) {
  // The pen is neither copied nor freed here, so it must outlive this object. Its values are read
  // once; later changes made directly to it do not reach these fields.
  if (Pen) {
    FColor = Pen->Color();
    FWidth = float(Pen->Width());
    FStyle = Byte(Pen->Style());
    FMode = Byte(Pen->Mode());
  } else {
    FColor = 0xFFFFFF;
    FWidth = 1;
    FStyle = psSolid;
    FMode = pmCopy;
  }
  FTransparency = 255;
  FLineJoin = 0;
  // Must come last, because the counterpart is built from the fields set above.
  if (PenSettingUseGDIPlus()) CreateGDIPlusPen();
}

// Defined here because unique_ptr needs the complete TGpPen to delete it, and the header only
// declares that class.
TZVPen::~TZVPen() = default;

uint32_t TZVPen::GetARGB() const {
  // Despite its name FTransparency is an alpha: 0 is invisible, 255 opaque. The stored value may
  // lie outside that range and is limited here, so 300 acts as 255. A clear pen gets alpha 0,
  // which hides the counterpart without removing it.
  return ColorToGdipARGB(FColor, FStyle == kPenClear ? 0 : Byte(std::clamp(FTransparency, 0, 255)));
}

// Styles 0 to 4 have the same numbers in both systems and are cast directly. The rest become
// solid: clear is hidden through its alpha in GetARGB instead, and inside frame has no dash
// pattern.
static TGpDashStyle DashOf(Byte Style) {
  if (Style == kPenClear || Style == kPenInsideFrame || Style > 4) return DashStyleSolid;
  return TGpDashStyle(Style);
}

void TZVPen::CreateGDIPlusPen() {
  FGdipPen.reset();
  // The antialiased layer is part of this process and cannot be missing, so creation cannot
  // fail for want of it.
  FGdipPen = std::make_unique<TGpPen>(GetARGB(), FWidth);
  if (!FGdipPen) throw EZVException("Cannot create TZVPen. Ensure GDI+ is installed on system.");
  FGdipPen->SetDashStyle(DashOf(FStyle));
  // The limit keeps the cast within the four joins listed in the header; a larger value is drawn
  // as 3.
  FGdipPen->SetLineJoin(TGpLineJoin(std::min<Byte>(FLineJoin, 3)));
}

void TZVPen::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  if (PenSettingUseGDIPlus() && FGdipPen) FGdipPen->SetColor(GetARGB());
  if (FPen) FPen->SetColor(Value);
}

void TZVPen::SetTransparency(Integer Value) {
  if (Value == FTransparency) return;
  FTransparency = Value;
  if (PenSettingUseGDIPlus() && FGdipPen) FGdipPen->SetColor(GetARGB());
}

void TZVPen::SetWidth(float Value) {
  if (Value == FWidth) return;
  FWidth = Value;
  if (PenSettingUseGDIPlus() && FGdipPen) FGdipPen->SetWidth(Value);
  // The platform pen takes whole widths, so 2.7 becomes 2 there while the counterpart keeps 2.7.
  if (FPen) FPen->SetWidth(Integer(Trunc(Value)));
}

void TZVPen::SetStyle(Byte Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  if (PenSettingUseGDIPlus() && FGdipPen) {
    // The colour is sent again because a change to or from clear alters the alpha that GetARGB
    // returns.
    FGdipPen->SetColor(GetARGB());
    FGdipPen->SetDashStyle(DashOf(Value));
  }
  // FStyle keeps any value, but one beyond the platform's range is not cast to its enum.
  if (FPen && Value <= psAlternate) FPen->SetStyle(TPenStyle(Value));
}

// The mode has no antialiased equivalent here, so it goes to the platform pen alone.
void TZVPen::SetMode(Byte Value) {
  FMode = Value;
  if (FPen && Value <= pmNotXor) FPen->SetMode(TPenMode(Value));
}

void TZVPen::SetLineJoin(Byte Value) {
  if (Value == FLineJoin) return;
  FLineJoin = Value;
  if (PenSettingUseGDIPlus() && FGdipPen) FGdipPen->SetLineJoin(TGpLineJoin(std::min<Byte>(Value, 3)));
}

// ---------------------------------------------------------------------------------------------
// TZVBrush

TZVBrush::TZVBrush(TBrush* Brush) : FBrush(Brush) {
  if (Brush) {
    FColor = Brush->Color();
    FStyle = Byte(Brush->Style());
  } else {
    FColor = 0xFFFFFF;
    FStyle = kBrushSolid;
  }
  // The gradient fields still have their initial values here, so the first counterpart follows the
  // style, and the second colour of a hatch has alpha 0.
  if (PenSettingUseGDIPlus()) CreateGDIPlusBrush();
}

TZVBrush::~TZVBrush() = default;

uint32_t TZVBrush::GetARGB() const {
  return ColorToGdipARGB(FColor, FStyle == kBrushClear ? 0 : Byte(std::clamp(FTransparency, 0, 255)));
}

void TZVBrush::CreateGDIPlusBrush() {
  // Dropped first, so that a style without a case below leaves no brush rather than the previous
  // one.
  FGdipBrush.reset();
  uint32_t second = ColorToGdipARGB(FGradientColor, Byte(std::clamp(FGradientTransparency, 0, 255)));
  // A gradient takes precedence over the style. An end point of 0,0 marks that there is none, so a
  // line that collapses to it falls back to the style: direction 3 with Width 1 halves to 0 and
  // gives a plain brush.
  if (!(FGradientEnd.X == 0 && FGradientEnd.Y == 0)) {
    // The flipping wrap mirrors the colours past the end of the line. That is what makes the
    // half-length directions of SetGradient run to the second colour and back again.
    FGdipBrush = std::make_unique<TGpBrush>(TGpBrush::Linear(
        TGpPointF{float(FGradientStart.X), float(FGradientStart.Y)},
        TGpPointF{float(FGradientEnd.X), float(FGradientEnd.Y)}, GetARGB(), second, WrapModeTileFlipXY));
    if (!FGdipBrush) throw EZVException("Cannot create TZVBrush (3). Ensure GDI+ is installed on system.");
  } else if (FStyle == kBrushSolid || FStyle == kBrushClear) {
    FGdipBrush = std::make_unique<TGpBrush>(TGpBrush::Solid(GetARGB()));
    if (!FGdipBrush) throw EZVException("Cannot create TZVBrush (1). Ensure GDI+ is installed on system.");
  } else if (FStyle >= 2 && FStyle <= 7) {
    // The hatch numbers start at 0 for horizontal, the brush styles at 2, hence the shift: cross
    // is 6 here and hatch 4. The gradient colour serves as the background between the lines.
    FGdipBrush = std::make_unique<TGpBrush>(TGpBrush::Hatch(TGpHatchStyle(FStyle - 2), GetARGB(), second));
    if (!FGdipBrush) throw EZVException("Cannot create TZVBrush (2). Ensure GDI+ is installed on system.");
  }
  // Any other style: no antialiased brush.
}

void TZVBrush::SetColor(TColor Value) {
  if (Value == FColor) return;
  FColor = Value;
  if (PenSettingUseGDIPlus()) CreateGDIPlusBrush();
  if (FBrush) {
    FBrush->SetColor(Value);
    // Setting the colour makes the platform brush solid; give it our style back.
    if (FStyle <= bsDiagCross) FBrush->SetStyle(TBrushStyle(FStyle));
  }
}

void TZVBrush::SetGradientColor(TColor Value) {
  if (Value == FGradientColor) return;
  FGradientColor = Value;
  if (PenSettingUseGDIPlus()) CreateGDIPlusBrush();
}

void TZVBrush::SetTransparency(Integer Value) {
  if (Value == FTransparency) return;
  FTransparency = Value;
  if (PenSettingUseGDIPlus()) CreateGDIPlusBrush();
}

void TZVBrush::SetGradientTransparency(Integer Value) {
  if (Value == FGradientTransparency) return;
  FGradientTransparency = Value;
  if (PenSettingUseGDIPlus()) CreateGDIPlusBrush();
}

void TZVBrush::SetStyle(Byte Value) {
  if (Value == FStyle) return;
  FStyle = Value;
  if (PenSettingUseGDIPlus()) CreateGDIPlusBrush();
  if (FBrush && Value <= bsDiagCross) FBrush->SetStyle(TBrushStyle(Value));
}

// Directions 1, 2, 5 and 6 span the whole box; 3, 4, 7 and 8 stop halfway and rely on the mirrored
// wrap. With Width 100, direction 3 runs from 0 to 50, and 50 to 100 repeats it backwards. Both
// points are reset first, because most cases set just the end.
void TZVBrush::SetGradient(Integer Direction, Integer Width, Integer Height) {
  FGradientStart = TZVDPoint{0, 0};
  FGradientEnd = TZVDPoint{0, 0};
  Integer hw = Width / 2, hh = Height / 2;
  switch (Direction) {
    case 1: FGradientEnd = TZVDPoint{double(Width), 0}; break;
    case 2: FGradientEnd = TZVDPoint{0, double(Height)}; break;
    case 3: FGradientEnd = TZVDPoint{double(hw), 0}; break;
    case 4: FGradientEnd = TZVDPoint{0, double(hh)}; break;
    case 5: FGradientEnd = TZVDPoint{double(Width), double(Height)}; break;
    case 6:
      FGradientStart = TZVDPoint{double(Width), 0};
      FGradientEnd = TZVDPoint{0, double(Height)};
      break;
    case 7: FGradientEnd = TZVDPoint{double(hw), double(hh)}; break;
    case 8:
      FGradientStart = TZVDPoint{0, double(hh)};
      FGradientEnd = TZVDPoint{double(hw), 0};
      break;
    default: break;
  }
  if (PenSettingUseGDIPlus()) CreateGDIPlusBrush();
}

// ---------------------------------------------------------------------------------------------
// TZVEmptyCanvas

TZVEmptyCanvasBitmap::TZVEmptyCanvasBitmap() : FEmptyBitmap(std::make_unique<TBitmap>()) {
  FEmptyBitmap->SetPixelFormat(pf24bit);
}

TZVEmptyCanvas::TZVEmptyCanvas() : TZVEmptyCanvasBitmap(), TZVCanvas(FEmptyBitmap->Canvas(), true, true) {}

TZVEmptyCanvas::~TZVEmptyCanvas() = default;

// ---------------------------------------------------------------------------------------------

void DrawBoxShape(TZVCanvas* Canvas, Integer X, Integer Y, Integer Width, Integer Height, TColor BorderColor,
                  Integer BorderWidth, double BorderOpacity, TColor FillColor, TColor FillColor2,
                  Byte GradientDirection, double FillOpacity, Byte Shape, Integer CornerSize, bool AntiAlias) {
  if (!Canvas) return;
  const TColor none = clNone;
  // A gradient needs a direction and two different, real colours; otherwise the box gets the plain
  // fill or none.
  bool gradient = GradientDirection != 0 && FillColor2 != FillColor && FillColor != none && FillColor2 != none;
  Byte saved = Canvas->SmoothingMode();
  // Restores the caller's smoothing on every way out, exceptions included. The pen and brush are
  // not restored and keep the values set below.
  const auto restore = ZVOnScopeExit([Canvas, saved] { Canvas->SetSmoothingMode(saved); });
  Canvas->SetSmoothingMode(AntiAlias ? 5 : 2);
  // Done before the geometry below, so a box without a border fills its full size.
  if (BorderColor == none) BorderWidth = 0;
  TZVPen* pen = Canvas->Pen();
  pen->SetStyle(BorderColor == none || BorderWidth <= 0 ? Byte(psClear) : Byte(psSolid));
  pen->SetColor(BorderColor);
  pen->SetWidth(float(BorderWidth));
  // Opacity 0..1 becomes alpha 0..255: 0.2 gives 51.
  pen->SetTransparency(Integer(Round(BorderOpacity * 255)));
  TZVBrush* brush = Canvas->Brush();
  brush->SetStyle(FillColor == none ? Byte(bsClear) : Byte(bsSolid));
  brush->SetColor(FillColor);
  brush->SetTransparency(Integer(Round(FillOpacity * 255)));
  if (gradient) {
    // The line has the size of the shape drawn below, which is smaller than the box by one border
    // width.
    brush->SetGradient(GradientDirection, Width - BorderWidth, Height - BorderWidth);
    brush->SetGradientTransparency(Integer(Round(FillOpacity * 255)));
    brush->SetGradientColor(FillColor2);
  } else {
    // The canvas's brush may still hold a gradient from an earlier call, and that would override
    // the solid or clear style.
    brush->SetGradient(0, 0, 0);
  }
  // Moves the outline inwards by half the border, so that a stroke centred on it stays in the box.
  // With X 10, Width 100 and BorderWidth 4, x1 is 12 and x2 is 108, and the stroke covers 10 to
  // 110.
  Integer h = BorderWidth / 2;
  Integer x1 = X + h, y1 = Y + h;
  Integer x2 = x1 + Width - BorderWidth, y2 = y1 + Height - BorderWidth;
  switch (Shape) {
    case 0: Canvas->Ellipse(x1, y1, x2, y2); break;
    case 4: Canvas->Rectangle(x1, y1, x2, y2); break;
    case 5: Canvas->RoundRect(x1, y1, x2, y2, CornerSize, CornerSize); break;
    default: break;
  }
}
