/*
 * Draws the frames and edges of controls and works out their colours, with helpers for fonts,
 * monitors and the text form of side sets. Edge drawing is layered: DrawEdgeSides paints one ring
 * and returns the rectangle inside it, which the styled, coloured and panel versions feed into the
 * next ring. Shading goes through RgbToHsl240, which resolves system colours to plain RGB, and
 * back through Hsl240ToRgb. The gradient getters depend on TrueColorDisplay and ThemeColorScheme,
 * which hold defaults until InitializeKvCommon sets them and do not follow a later display or
 * theme change by themselves.
 */
#include "KvCommon.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Graphics.h"
#include "PropRegistry.h"
#include "WinApi.h"

bool TrueColorDisplay = true;
Byte ThemeColorScheme = 0;

// The row is the number ThemeColorSchemeOfName returns: 1 for HOMESTEAD, 2 for METALLIC, 0 for
// other names. Values are in TColor order with blue in the high byte, so 0xC2EEFF is red 0xFF,
// green 0xEE, blue 0xC2.
const TKvSchemeColors KvSchemeColors[3] = {
    {0x800000, 0xC2EEFF, 0xA0D9FF, 0xFFEFE3, 0xEABB99},
    {0x385D3F, 0xC2EEFF, 0xA0D9FF, 0xEDFFFF, 0x92C7B8},
    {0x6F4B4B, 0xC2EEFF, 0xA0D9FF, 0xFFF9F9, 0xD0BCBD},
};

namespace {

// Indexed by the value of TFrameStyleEx, so the order must follow the enum. The assertion below
// catches a missing or extra name, but not two that changed places.
constexpr const char* kFrameStyleNames[] = {"fsNone",  "fsFlat",       "fsGroove", "fsBump",
                                            "fsLowered", "fsButtonDown", "fsRaised", "fsButtonUp",
                                            "fsStatus", "fsPopup",      "fsFlatBold", "fsFlatRounded"};
static_assert(sizeof(kFrameStyleNames) / sizeof(kFrameStyleNames[0]) == fsFlatRounded + 1);
// A name's position is both its TSide value and its bit number in TSides::Bits; SidesToText and
// TextToSides rely on this.
constexpr const char* kSideNames[] = {"sdLeft", "sdTop", "sdRight", "sdBottom"};

// Numbers from 3 up fall back to the first row, so an unexpected scheme cannot read past the
// table.
const TKvSchemeColors& Scheme() { return KvSchemeColors[ThemeColorScheme < 3 ? ThemeColorScheme : 0]; }

// Moves in just the sides in S. A side left out stays on the original bounds, so the next ring
// still runs out to that open edge.
TRect Inset(const TRect& R, TSides S, Integer N) {
  TRect r = R;
  if (S.Contains(sdLeft)) r.Left += N;
  if (S.Contains(sdTop)) r.Top += N;
  if (S.Contains(sdRight)) r.Right -= N;
  if (S.Contains(sdBottom)) r.Bottom -= N;
  return r;
}

// LineTo leaves its end point undrawn, so callers pass the exclusive Right or Bottom as the end: a
// line from 0 to 10 colours pixels 0 to 9.
void Line(TCanvas* C, Integer x1, Integer y1, Integer x2, Integer y2) {
  C->MoveTo(x1, y1);
  C->LineTo(x2, y2);
}

// The etched two-pixel edge of the groove and bump styles.
TRect DrawEtchedEdge(TCanvas* C, const TRect& B, TColor UL, TColor LR, TSides S) {
  bool l = S.Contains(sdLeft), t = S.Contains(sdTop), r = S.Contains(sdRight), b = S.Contains(sdBottom);
  // The two rings below are offset by one pixel, so each misses a pixel where it meets a corner or
  // an open side. These calls fill those gaps: with a right side, for example, the LR line starts
  // at Top + 1 and the pixel above it is set here.
  if (r) C->SetPixels(B.Right - 1, B.Top, LR);
  if (t && !r) C->SetPixels(B.Right - 1, B.Top, UL);
  if (b) C->SetPixels(B.Left, B.Bottom - 1, LR);
  if (l && !b) C->SetPixels(B.Left, B.Bottom - 1, UL);
  if (t && !l) C->SetPixels(B.Left, B.Top + 1, LR);
  if (l && !t) C->SetPixels(B.Left + 1, B.Top, LR);
  if (b && !r) C->SetPixels(B.Right - 1, B.Bottom - 2, UL);
  if (r && !b) C->SetPixels(B.Right - 2, B.Bottom - 1, UL);
  TRect in{B.Left + 1, B.Top + 1, B.Right, B.Bottom};
  DrawEdgeSides(C, in, LR, LR, S);
  // Drawn second on purpose: where the two rings cross, for instance at Right - 2, Top + 1, the UL
  // colour has to end up on top.
  DrawEdgeSides(C, TRect{in.Left - 1, in.Top - 1, in.Right - 1, in.Bottom - 1}, UL, UL, S);
  return Inset(B, S, 2);
}

// The first colour pair is for the outer ring and the second for the inner one. The result lies
// two pixels in on the sides in S.
TRect TwoRings(TCanvas* C, const TRect& B, TColor OUL, TColor OLR, TColor IUL, TColor ILR, TSides S) {
  TRect r = DrawEdgeSides(C, B, OUL, OLR, S);
  return DrawEdgeSides(C, r, IUL, ILR, S);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
const char* FrameStyleName(TFrameStyleEx Style) {
  return Style <= fsFlatRounded ? kFrameStyleNames[Style] : "";
}

std::string SidesToText(TSides Sides) {
  std::string s = "[";
  for (int i = 0; i < 4; ++i)
    if (Sides.Contains(TSide(i))) {
      // Anything beyond the opening bracket means a name is already there and needs a comma after
      // it.
      if (s.size() > 1) s += ',';
      s += kSideNames[i];
    }
  return s + "]";
}

// Reads what SidesToText writes, in any order of names: "[sdTop, sdLeft]" sets bits 1 and 0,
// giving 3. Names are case-sensitive, "[]" skips the loop, and an unknown or empty name throws
// with the original text in the message.
TSides TextToSides(const std::string& Text) {
  std::string t;
  for (char c : Text)
    if (!std::isspace(static_cast<unsigned char>(c))) t += c;
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') throw EConvertError("Invalid property value " + Text);
  TSides s;
  std::string body = t.substr(1, t.size() - 2);
  size_t pos = 0;
  while (pos < body.size()) {
    size_t comma = body.find(',', pos);
    std::string name = body.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    int found = -1;
    for (int i = 0; i < 4; ++i)
      if (name == kSideNames[i]) found = i;
    if (found < 0) throw EConvertError("Invalid property value " + Text);
    // Setting a bit twice changes nothing, so a repeated name is accepted.
    s.Bits |= uint8_t(1u << found);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return s;
}

// ---------------------------------------------------------------------------------------------
bool HasTrueColorDisplay() { return GetScreenBitsPerPixel() > 8; }

Byte ThemeColorSchemeOfName(const std::string& ColorName) {
  std::string u;
  for (char c : ColorName) u += char(std::toupper(static_cast<unsigned char>(c)));
  if (u == "HOMESTEAD") return 1;
  if (u == "METALLIC") return 2;
  return 0;
}

Byte ReadThemeColorScheme() { return ThemeColorSchemeOfName(""); }

void InitializeKvCommon() {
  TrueColorDisplay = HasTrueColorDisplay();
  ThemeColorScheme = ReadThemeColorScheme();
}

// ---------------------------------------------------------------------------------------------
TRect CenteredBounds(const TRect& R, Integer Width, Integer Height) {
  // A box larger than R sticks out evenly: a width of 20 in 0 to 10 gives -5 to 15. An odd
  // remainder is cut off by the integer division, so a width of 5 gives 2 to 7.
  Integer l = (R.Left + R.Right - Width) / 2, t = (R.Top + R.Bottom - Height) / 2;
  return TRect{l, t, l + Width, t + Height};
}

// All three results are on a scale of 0 to 240. Pure red gives hue 0, saturation 240 and lightness
// 120; any grey gives hue 0 and saturation 0.
void RgbToHsl240(TColor Color, Byte& H, Byte& S, Byte& L) {
  TColor c = ColorToRGBValue(Color);
  double r = (c & 0xFF) / 255.0, g = ((c >> 8) & 0xFF) / 255.0, b = ((c >> 16) & 0xFF) / 255.0;
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double l = (mx + mn) / 2, h = 0, s = 0;
  // Equal channels have no hue, and skipping them also keeps the divisors below from being zero
  // for black and white.
  if (mx != mn) {
    double d = mx - mn;
    s = l < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    if (r == mx) h = (g - b) / d;
    else if (g != mx) h = 4 + (r - g) / d;
    else h = 2 + (b - r) / d;
    h = h / 6;
    // With red largest and blue above green the hue is negative and wraps to the top of the scale.
    // Red 255, green 0, blue 1 rounds to 240, so H can reach 240 itself.
    if (h < 0) h += 1;
  }
  H = Byte(Round(h * 240));
  S = Byte(Round(s * 240));
  L = Byte(Round(l * 240));
}

Byte HueOfColor(TColor Color) {
  Byte h, s, l;
  RgbToHsl240(Color, h, s, l);
  return h;
}

TColor Hsl240ToRgb(Byte H, Byte S, Byte L) {
  // Hue over 239, not 240: the scale's own rule.
  double h = H / 239.0, s = S / 240.0, l = L / 240.0;
  // v becomes the largest channel and m the smallest, with l as their mean; the sextant then
  // decides which channel gets v, which gets m, and which lies between.
  double v = l < 0.5 ? l * (1 + s) : l + s - l * s;
  // Black has to leave here, because v is a divisor in the next step.
  if (v <= 0) return 0;
  double m = 2 * l - v, sv = (v - m) / v, h6 = h * 6;
  // Hues 239 and 240 give sextant 6, which the default branch treats like sextant 0, so the top of
  // the scale joins up with red.
  Integer sextant = Integer(Trunc(h6));
  double f = h6 - sextant, x = v * sv * f, up = m + x, down = v - x;
  double r, g, b;
  switch (sextant) {
    case 1: r = down; g = v; b = m; break;
    case 2: r = m; g = v; b = up; break;
    case 3: r = m; g = down; b = v; break;
    case 4: r = up; g = m; b = v; break;
    case 5: r = v; g = m; b = down; break;
    default: r = v; g = up; b = m; break;
  }
  // Lightness above 240 pushes channels past 1.0; without the cap they would wrap around in the
  // Byte casts.
  auto ch = [](double c) { return Integer(Round(std::min(c, 1.0) * 255)); };
  return TColorFromRGB(Byte(ch(r)), Byte(ch(g)), Byte(ch(b)));
}

// The subtraction is done in Integer and held at 0, since a negative result would wrap to a light
// shade when cast to Byte. Example: 0xC0C0C0 has lightness 181; darkened by 50 it is 131, and 131
// / 240 * 255 rounds to 139, giving 0x8B8B8B.
TColor DarkenColor(TColor Color, Byte Amount) {
  Byte h, s, l;
  RgbToHsl240(Color, h, s, l);
  return Hsl240ToRgb(h, s, Byte(std::max(Integer(l) - Amount, 0)));
}

TColor LightenColor(TColor Color, Byte Amount) {
  Byte h, s, l;
  RgbToHsl240(Color, h, s, l);
  // Up to 255, beyond full lightness: the channels are clipped.
  return Hsl240ToRgb(h, s, Byte(std::min(Integer(l) + Amount, 255)));
}

// Negative darkens, positive lightens, with the amount capped at 255. Zero returns Color
// untouched, so a system colour stays symbolic and no rounding creeps in.
TColor ShadeColor(TColor Color, Integer Adjustment) {
  if (Adjustment < 0) return DarkenColor(Color, Byte(std::min(-Adjustment, 255)));
  if (Adjustment == 0) return Color;
  return LightenColor(Color, Byte(std::min(Adjustment, 255)));
}

// Alpha is the weight of Color1: 255 gives Color1 and 0 gives Color2. Black over white at 77
// leaves 255 - 77 = 178 in each channel.
TColor MixColors(TColor Color1, TColor Color2, Byte Alpha) {
  TColor c1 = ColorToRGBValue(Color1), c2 = ColorToRGBValue(Color2);
  float a = float(Alpha) / 255.0f;
  auto mix = [a](Integer x, Integer y) { return Byte(Round(float(float(x) * a + (1.0f - a) * float(y)))); };
  return TColorFromRGB(mix(c1 & 0xFF, c2 & 0xFF), mix((c1 >> 8) & 0xFF, (c2 >> 8) & 0xFF),
                       mix((c1 >> 16) & 0xFF, (c2 >> 16) & 0xFF));
}

// Compares hue and lightness and ignores saturation. The limits are exclusive: a hue gap of 19
// passes, 20 does not.
bool ColorsLookAlike(TColor Color1, TColor Color2) {
  Byte h1, s1, l1, h2, s2, l2;
  RgbToHsl240(Color1, h1, s1, l1);
  RgbToHsl240(Color2, h2, s2, l2);
  return std::abs(Integer(h1) - h2) < 20 && std::abs(Integer(l1) - l2) < 60;
}

// Half a turn on the 240 scale, at full saturation and the given lightness; only the hue of Color
// matters. Pure red at lightness 120 moves to hue 120 and comes out as red 0, green 252, blue 255,
// close to cyan.
TColor OppositeHueColor(TColor Color, Byte Lightness) {
  Byte h = HueOfColor(Color);
  return Hsl240ToRgb(Byte(h < 120 ? h + 120 : h - 120), 240, Lightness);
}

TColor GetThemedColor(TKvThemedColorKind) {
  // Without visual styles the themed text colour is the button face.
  return clBtnFace;
}

void GetSelectionGradientColors(TKvGradientColorStyle Style, TColor& Frame, TColor& Start, TColor& Stop) {
  if (Style == gcsMSOffice && KvThemesActive()) {
    Frame = Scheme().Frame;
    Start = Scheme().SelectionStart;
    Stop = Scheme().SelectionStop;
  } else {
    Frame = clHighlight;
    // A weight of 77 out of 255 is about 30 percent highlight over the window colour.
    TColor b = MixColors(clHighlight, clWindow, 77);
    Start = LightenColor(b, 20);
    Stop = b;
  }
  // With 256 colours or fewer both ends are made equal, which turns the gradient into a flat fill.
  if (!TrueColorDisplay) Start = Stop;
}

void GetPanelGradientColors(TKvGradientColorStyle Style, TColor& Start, TColor& Stop) {
  if (Style == gcsMSOffice && KvThemesActive()) {
    Start = Scheme().GradientStart;
    Stop = Scheme().GradientStop;
  } else {
    Start = clWindow;
    Stop = DarkenColor(clBtnFace, 10);
  }
}

// Stop comes before Start here, the reverse of GetPanelGradientColors. All are TColor references,
// so swapped arguments compile without complaint.
void GetBarGradientColors(TKvGradientColorStyle Style, TColor& Stop, TColor& Start, TColor& Line) {
  if (Style == gcsMSOffice && KvThemesActive()) {
    Stop = Scheme().GradientStop;
    Start = Scheme().GradientStart;
    Line = Stop;
  } else {
    Stop = DarkenColor(clBtnFace, 20);
    Start = clWindow;
    Line = DarkenColor(clBtnFace, 40);
  }
}

// ---------------------------------------------------------------------------------------------
std::unique_ptr<TFont> CreateRotatedFont(const TFont& Font, Integer Angle) {
  // Works on a copy, so the source font keeps its orientation; the caller owns the result. Angle
  // is in degrees and the orientation in tenths, so 90 becomes 900.
  auto f = std::make_unique<TFont>();
  f->Assign(Font);
  f->SetOrientation(Angle * 10);
  return f;
}

bool FontIsTrueType(const TFont&) { return true; }

Integer FontLineHeight(const TFont& Font) {
  // The one-pixel bitmap only lends a canvas to measure with, so no window or control is needed.
  TBitmap b(1, 1);
  b.Canvas()->SetFont(Font);
  return b.Canvas()->GetTextMetrics().tmHeight + 2;
}

// "&File" becomes "File" and "Save && E&xit" becomes "Save & Exit". An '&' at the very end has
// nothing to mark and is kept.
std::string StripAccelerators(const std::string& Text) {
  std::string r;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '&' && i + 1 < Text.size()) ++i;  // the next character is taken as it is
    r += Text[i];
  }
  return r;
}

TRect WorkAreaOfWindow(HWND Wnd) { return Screen->MonitorFromWindow(Wnd).WorkareaRect; }
Integer WorkAreaWidthOfWindow(HWND Wnd) { return WorkAreaOfWindow(Wnd).Width(); }
TRect MonitorWorkArea(const TMonitor& Monitor) { return Monitor.WorkareaRect; }
TRect MonitorBounds(const TMonitor& Monitor) { return Monitor.BoundsRect; }

std::optional<TMonitor> MonitorAtPoint(TPoint P) {
  for (Integer i = 0; i < Screen->MonitorCount(); ++i) {
    TMonitor m = Screen->Monitors(i);
    const TRect& b = m.BoundsRect;
    // Right and Bottom are exclusive, so a point on the border of two adjoining monitors belongs
    // to one of them only. A point outside them all gives nullopt.
    if (P.X >= b.Left && P.X < b.Right && P.Y >= b.Top && P.Y < b.Bottom) return m;
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
TRect DrawEdgeSides(TCanvas* C, const TRect& B, TColor UpperLeft, TColor LowerRight, TSides S) {
  // clNone leaves a colour pair undrawn, but the returned rectangle still moves in by one on every
  // side in S.
  if (UpperLeft != clNone) {
    C->Pen()->SetColor(UpperLeft);
    if (S.Contains(sdLeft)) Line(C, B.Left, B.Top, B.Left, B.Bottom);
    if (S.Contains(sdTop)) Line(C, B.Left, B.Top, B.Right, B.Top);
  }
  // Right and bottom come second, so the shared top right and bottom left corner pixels take the
  // LowerRight colour.
  if (LowerRight != clNone) {
    C->Pen()->SetColor(LowerRight);
    if (S.Contains(sdRight)) Line(C, B.Right - 1, B.Top, B.Right - 1, B.Bottom);
    if (S.Contains(sdBottom)) Line(C, B.Left, B.Bottom - 1, B.Right, B.Bottom - 1);
  }
  return Inset(B, S, 1);
}

// Sets the pen width to 1 and leaves it so; DrawEdgeSides uses whatever width the pen has. A Count
// of zero draws nothing and returns B.
TRect DrawEdgeRings(TCanvas* C, const TRect& B, TColor UpperLeft, TColor LowerRight, Integer Count, TSides S) {
  C->Pen()->SetWidth(1);
  TRect r = B;
  for (Integer i = 0; i < Count; ++i) r = DrawEdgeSides(C, r, UpperLeft, LowerRight, S);
  return r;
}

TRect DrawThreeDEdge(TCanvas* C, const TRect& B, bool Lowered, TSides S) {
  if (Lowered) return TwoRings(C, B, clBtnShadow, clBtnHighlight, cl3DDkShadow, cl3DLight, S);
  return TwoRings(C, B, cl3DLight, cl3DDkShadow, clBtnHighlight, clBtnShadow, S);
}

TRect DrawButtonEdge(TCanvas* C, const TRect& B, bool Lowered) { return DrawButtonEdgeSides(C, B, Lowered, AllSides); }

TRect DrawButtonEdgeSides(TCanvas* C, const TRect& B, bool Lowered, TSides S) {
  if (Lowered) return TwoRings(C, B, clBtnText, clBtnText, clBtnShadow, clBtnShadow, S);
  return TwoRings(C, B, clBtnHighlight, cl3DDkShadow, cl3DLight, clBtnShadow, S);
}

TRect DrawColorButtonEdge(TCanvas* C, const TRect& B, TColor F, bool Lowered) {
  return DrawColorButtonEdgeSides(C, B, F, AllSides, Lowered);
}

// Shades every ring from F, so the edge suits any face colour. The lowered form uses one shade for
// all sides of a ring, the raised form a light and a dark one.
TRect DrawColorButtonEdgeSides(TCanvas* C, const TRect& B, TColor F, TSides S, bool Lowered) {
  if (Lowered) {
    TColor d100 = DarkenColor(F, 100), d50 = DarkenColor(F, 50);
    return TwoRings(C, B, d100, d100, d50, d50, S);
  }
  return TwoRings(C, B, LightenColor(F, 100), DarkenColor(F, 100), LightenColor(F, 40), DarkenColor(F, 50), S);
}

TRect DrawStyledEdge(TCanvas* C, const TRect& B, TFrameStyleEx Style) { return DrawStyledEdgeSides(C, B, Style, AllSides); }

// fsStatus and fsPopup are one pixel deep here, whereas DrawPanelEdges gives them BevelWidth
// rings. fsFlatRounded reaches the default, which draws nothing and returns B.
TRect DrawStyledEdgeSides(TCanvas* C, const TRect& B, TFrameStyleEx Style, TSides S) {
  switch (Style) {
    case fsNone: return B;
    case fsFlat: return DrawEdgeSides(C, B, cl3DDkShadow, cl3DDkShadow, S);
    case fsStatus: return DrawEdgeSides(C, B, clBtnShadow, clBtnHighlight, S);
    case fsPopup: return DrawEdgeSides(C, B, clBtnHighlight, clBtnShadow, S);
    case fsLowered: return DrawThreeDEdge(C, B, true, S);
    case fsRaised: return DrawThreeDEdge(C, B, false, S);
    case fsButtonDown: return DrawButtonEdgeSides(C, B, true, S);
    case fsButtonUp: return DrawButtonEdgeSides(C, B, false, S);
    case fsFlatBold: return DrawEdgeRings(C, B, clBtnShadow, clBtnShadow, 2, S);
    case fsGroove: return DrawEtchedEdge(C, B, clBtnShadow, clBtnHighlight, S);
    case fsBump: return DrawEtchedEdge(C, B, clBtnHighlight, clBtnShadow, S);
    default: return B;
  }
}

TRect DrawColorStyledEdge(TCanvas* C, const TRect& B, TColor F, TFrameStyleEx Style) {
  return DrawColorStyledEdgeSides(C, B, F, AllSides, Style);
}

TRect DrawColorStyledEdgeSides(TCanvas* C, const TRect& B, TColor F, TSides S, TFrameStyleEx Style) {
  auto D = [F](Byte n) { return DarkenColor(F, n); };
  auto Li = [F](Byte n) { return LightenColor(F, n); };
  switch (Style) {
    case fsNone: return B;
    case fsFlat: return DrawEdgeSides(C, B, D(50), D(50), S);
    case fsGroove: return DrawEtchedEdge(C, B, D(50), Li(100), S);
    case fsLowered: return TwoRings(C, B, D(50), Li(100), D(100), Li(50), S);
    case fsRaised: return TwoRings(C, B, Li(50), D(100), Li(100), D(50), S);
    case fsButtonDown: return DrawColorButtonEdgeSides(C, B, F, S, true);
    case fsButtonUp: return DrawColorButtonEdgeSides(C, B, F, S, false);
    case fsStatus: return DrawEdgeSides(C, B, D(50), Li(100), S);
    case fsPopup: return DrawEdgeSides(C, B, Li(100), D(50), S);
    case fsFlatBold: return DrawEdgeRings(C, B, D(50), D(50), 2, S);
    default: return DrawEtchedEdge(C, B, Li(100), D(50), S);  // fsBump and any other value
  }
}

TRect DrawOutlineBox(TCanvas* C, const TRect& B, TColor LineColor) {
  return DrawEdgeSides(C, B, LineColor, LineColor, AllSides);
}

TRect DrawOutlineCorners(TCanvas* C, const TRect& B, TColor LineColor, Integer w) {
  Integer L = B.Left, T = B.Top, R = B.Right - 1, Bo = B.Bottom - 1;
  C->Pen()->SetColor(LineColor);
  // Each arm is w pixels long. The start point is drawn and the end point is not, so one end is
  // offset by w - 1 and the other by w: with w = 3 the arms cover T to T + 2 and L to L + 2.
  C->Polyline({TPoint{L, T + w - 1}, TPoint{L, T}, TPoint{L + w, T}});
  C->Polyline({TPoint{R - w + 1, T}, TPoint{R, T}, TPoint{R, T + w}});
  C->Polyline({TPoint{R, Bo - w + 1}, TPoint{R, Bo}, TPoint{R - w, Bo}});
  C->Polyline({TPoint{L + w - 1, Bo}, TPoint{L, Bo}, TPoint{L, Bo - w}});
  return TRect{B.Left + 1, B.Top + 1, B.Right - 1, B.Bottom - 1};
}

TRect DrawDottedFocusFrame(TCanvas* C, const TRect& B) {
  // Dots start one pixel in and skip every second one, so the top left corner pixel stays blank.
  for (Integer y = B.Top + 1; y < B.Bottom; y += 2) {
    C->SetPixels(B.Left, y, clBlack);
    C->SetPixels(B.Right - 1, y, clBlack);
  }
  for (Integer x = B.Left + 1; x < B.Right; x += 2) {
    C->SetPixels(x, B.Top, clBlack);
    C->SetPixels(x, B.Bottom - 1, clBlack);
  }
  return TRect{B.Left + 1, B.Top + 1, B.Right - 1, B.Bottom - 1};
}

// Cuts a corner only where two sides in S meet; next to an open side the line runs to the edge. On
// a 10 by 10 box with all sides, the left line covers y 2 to 7, pixel (1, 1) joins it to the top
// line, and (0, 0), (1, 0) and (0, 1) stay untouched. The result is two pixels in, though the line
// is one pixel wide.
TRect DrawRoundedFlatEdge(TCanvas* C, const TRect& B, TColor Color, TSides S) {
  bool l = S.Contains(sdLeft), t = S.Contains(sdTop), r = S.Contains(sdRight), b = S.Contains(sdBottom);
  Integer top = t ? B.Top + 2 : B.Top, bottom = b ? B.Bottom - 2 : B.Bottom;
  Integer left = l ? B.Left + 2 : B.Left, right = r ? B.Right - 2 : B.Right;
  C->Pen()->SetColor(Color);
  if (l) Line(C, B.Left, top, B.Left, bottom);
  if (t) Line(C, left, B.Top, right, B.Top);
  if (r) Line(C, B.Right - 1, top, B.Right - 1, bottom);
  if (b) Line(C, left, B.Bottom - 1, right, B.Bottom - 1);
  if (l && t) C->SetPixels(B.Left + 1, B.Top + 1, Color);
  if (r && t) C->SetPixels(B.Right - 2, B.Top + 1, Color);
  if (r && b) C->SetPixels(B.Right - 2, B.Bottom - 2, Color);
  if (l && b) C->SetPixels(B.Left + 1, B.Bottom - 2, Color);
  return TRect{left, top, right, bottom};
}

// Works inward in three steps, outer edge, border and inner edge, each starting from the rectangle
// the last one returned. With fsPopup outside, a BevelWidth of 2, a BorderWidth of 3 and fsFlat
// inside, the result is 2 + 3 + 1 = 6 pixels in on each side of S.
TRect DrawPanelEdges(TCanvas* C, const TRect& Bounds, TFrameStyleEx Outer, TFrameStyleEx Inner, Integer BorderWidth,
                     TSides S, Integer BevelWidth, TColor BorderColor, TColor BorderHighlight, TColor BorderShadow,
                     TColor FlatColor, Integer FlatColorAdjustment, TColor Color, TColor ParentColor,
                     bool Transparent) {
  TColor flat = ShadeColor(FlatColor, FlatColorAdjustment);
  bool hasInner = BorderWidth > 0 || Inner != fsNone;
  TRect r = Bounds;
  switch (Outer) {
    case fsFlat: r = DrawEdgeRings(C, r, flat, flat, 1, S); break;
    case fsFlatBold: r = DrawEdgeRings(C, r, flat, flat, 2, S); break;
    case fsFlatRounded: {
      // The rounded line covers only part of its two-pixel band, so the band is filled first: the
      // outer ring with the parent's colour, which shows at the cut corners, the second with the
      // colour that follows inside. The line has to come last or the fill would hide it.
      if (!Transparent) {
        TRect in = DrawEdgeRings(C, r, ParentColor, ParentColor, 1, S);
        TColor c = hasInner ? BorderColor : Color;
        DrawEdgeRings(C, in, c, c, 1, S);
      } else if (hasInner) {
        // A transparent panel leaves the outermost ring alone so that the background shows at the
        // corners; only the ring next to the border is filled.
        DrawEdgeRings(C, Inset(r, S, 1), BorderColor, BorderColor, 1, S);
      }
      r = DrawRoundedFlatEdge(C, r, flat, S);
      break;
    }
    case fsPopup: r = DrawEdgeRings(C, r, BorderHighlight, BorderShadow, BevelWidth, S); break;
    case fsStatus: r = DrawEdgeRings(C, r, BorderShadow, BorderHighlight, BevelWidth, S); break;
    default: r = DrawStyledEdgeSides(C, r, Outer, S); break;
  }
  if (BorderWidth > 0) r = DrawEdgeRings(C, r, BorderColor, BorderColor, BorderWidth, S);
  switch (Inner) {
    case fsFlat: r = DrawEdgeRings(C, r, flat, flat, 1, S); break;
    case fsFlatBold: r = DrawEdgeRings(C, r, flat, flat, 2, S); break;
    case fsFlatRounded: {
      // Here the border surrounds the inner edge, so its colour, not the parent's, fills the cut
      // corners. The second ring belongs to the face and is left unpainted when Transparent is
      // set.
      if (!Transparent) {
        TRect in = DrawEdgeRings(C, r, BorderColor, BorderColor, 1, S);
        DrawEdgeRings(C, in, Color, Color, 1, S);
      } else {
        DrawEdgeRings(C, r, BorderColor, BorderColor, 1, S);
      }
      r = DrawRoundedFlatEdge(C, r, flat, S);
      break;
    }
    case fsStatus: r = DrawEdgeRings(C, r, BorderShadow, BorderHighlight, BevelWidth, S); break;
    case fsPopup: r = DrawEdgeRings(C, r, BorderHighlight, BorderShadow, BevelWidth, S); break;
    default: r = DrawStyledEdgeSides(C, r, Inner, S); break;
  }
  return r;
}

void DrawControlFrame(TCanvas* C, Integer Width, Integer Height, TFrameStyleEx Style, TColor FaceColor,
                      TColor FrameColor, TSides S, bool KeepBackground) {
  TRect r{0, 0, Width, Height};
  // Clears a two-pixel band on all four sides, even those not in S, so nothing of an earlier,
  // deeper frame shows beside a thinner one.
  if (!KeepBackground) DrawEdgeRings(C, r, FaceColor, FaceColor, 2, AllSides);
  // The flat styles take FrameColor. For the rest, the constant clWindow selects edges in system
  // colours, while another face value, even an RGB equal to the window colour, gets edges shaded
  // from it.
  if (Style == fsFlat) DrawEdgeRings(C, r, FrameColor, FrameColor, 1, S);
  else if (Style == fsFlatBold) DrawEdgeRings(C, r, FrameColor, FrameColor, 2, S);
  else if (FaceColor == clWindow) DrawStyledEdgeSides(C, r, Style, S);
  else DrawColorStyledEdgeSides(C, r, FaceColor, S, Style);
}

void RedrawWindowFrame(HWND Wnd, const TRect& Rect) {
  // Only a window that shows some of itself has a frame to repaint.
  TRect r;
  if (!IsWindow(Wnd) || !IsWindowVisible(Wnd) || !GetWindowRect(Wnd, r) || r.Width() <= 0 || r.Height() <= 0) return;
  // RDW_FRAME takes effect only together with RDW_INVALIDATE. Nothing here forces an immediate
  // update, so the frame is painted when the window handles its messages.
  RedrawWindow(Wnd, &Rect, RDW_FRAME | RDW_INVALIDATE);
}

void InvalidateTransparentChildren(TWinControl* Container) {
  if (!Container) return;
  for (Integer i = 0; i < Container->ControlCount(); ++i) {
    TControl* c = Container->Controls(i);
    // The property is looked up first, so its value is read only from controls that publish it.
    // Only direct children are visited, not their own children.
    if (IsPublishedProp(c, "Transparent", pkInteger) && GetOrdProp(c, "Transparent") != 0) c->Invalidate();
  }
}

// Gives the depth that DrawPanelEdges uses up for a style, so the two must change together. The
// default of 2 covers the two-ring, etched, bold and rounded edges.
Integer FrameBorderSize(TFrameStyleEx Style, Integer BevelWidth) {
  switch (Style) {
    case fsNone: return 0;
    case fsFlat: return 1;
    case fsStatus:
    case fsPopup: return BevelWidth;
    default: return 2;
  }
}

