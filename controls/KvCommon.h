// The shared vocabulary and drawing of the skinned controls: frame styles, sides and looks,
// the colour arithmetic on a 0..240 HSL scale with the themed colour sets, a few font, text and
// monitor queries, and the border drawing that every control stacks its frame from.
//
// Every border routine takes the canvas and the bounds first and returns the rectangle left
// inside what it drew, so that frames can be stacked.
#pragma once
#include <optional>
#include <memory>
#include <string>
#include "Canvas.h"
#include "Colors.h"
#include "Controls.h"
#include "Forms.h"
#include "SysTypes.h"

// ---------------------------------------------------------------------------------------------
// Vocabulary.
enum TFrameStyleEx : uint8_t {
  fsNone, fsFlat, fsGroove, fsBump, fsLowered, fsButtonDown, fsRaised, fsButtonUp, fsStatus, fsPopup,
  fsFlatBold, fsFlatRounded
};
// The styles without the rounded one (fsNone..fsFlatBold).
using TFrameStyle = TFrameStyleEx;

enum TSide : uint8_t { sdLeft, sdTop, sdRight, sdBottom };
// A set of sides: bit 1 left, 2 top, 4 right, 8 bottom.
struct TSides {
  uint8_t Bits = 0;
  constexpr TSides() = default;
  constexpr TSides(std::initializer_list<TSide> l) {
    for (auto s : l) Bits |= uint8_t(1u << s);
  }
  static constexpr TSides FromBits(uint8_t b) { TSides s; s.Bits = uint8_t(b & 15); return s; }
  constexpr bool Contains(TSide s) const { return (Bits >> s) & 1u; }
  constexpr bool Empty() const { return Bits == 0; }
  bool operator==(const TSides&) const = default;
};
constexpr TSides AllSides = TSides::FromBits(15);

enum TKvVisualStyle : uint8_t { vsClassic, vsWinXP, vsGradient };
enum TKvGradientColorStyle : uint8_t { gcsSystem, gcsMSOffice, gcsCustom };
enum TGradientDirection : uint8_t {
  gdDiagonalUp, gdDiagonalDown, gdHorizontalEnd, gdHorizontalCenter, gdHorizontalBox, gdVerticalEnd,
  gdVerticalCenter, gdVerticalBox, gdSquareBox, gdBigSquareBox
};
enum TFramingPreference : uint8_t { fpCustomFraming, fpXPThemes };
enum TAlignmentVertical : uint8_t { avTop, avCenter, avBottom };

// The element names of the enumerations and the side set's text form ("[sdLeft,sdTop]"), as the
// property registry and the frame controller exchange them.
const char* FrameStyleName(TFrameStyleEx Style);
std::string SidesToText(TSides Sides);
// Raises EConvertError for a text that names no side set.
TSides TextToSides(const std::string& Text);

// ---------------------------------------------------------------------------------------------
// Process-wide state, set once by InitializeKvCommon and read by every control. Visual styles
// (themes) are never active on this platform.
extern bool TrueColorDisplay;
extern Byte ThemeColorScheme;  // 0 normal, 1 olive, 2 silver
constexpr bool KvThemesActive() { return false; }
// The theme services exist (so layouts take their themed measures) even though no style is active.
constexpr bool KvThemesAvailable() { return true; }
// Runs the two start-up probes.
void InitializeKvCommon();
bool HasTrueColorDisplay();
// No registry here: the scheme of an empty colour name (0).
Byte ReadThemeColorScheme();
// The scheme of a theme colour name: "HOMESTEAD" 1, "METALLIC" 2 (any case), else 0.
Byte ThemeColorSchemeOfName(const std::string& ColorName);

// ---------------------------------------------------------------------------------------------
// Colour arithmetic.
TRect CenteredBounds(const TRect& R, Integer Width, Integer Height);
void RgbToHsl240(TColor Color, Byte& H, Byte& S, Byte& L);
Byte HueOfColor(TColor Color);
TColor Hsl240ToRgb(Byte H, Byte S, Byte L);
TColor DarkenColor(TColor Color, Byte Amount);
TColor LightenColor(TColor Color, Byte Amount);
TColor ShadeColor(TColor Color, Integer Adjustment);
TColor MixColors(TColor Color1, TColor Color2, Byte Alpha);
bool ColorsLookAlike(TColor Color1, TColor Color2);
TColor OppositeHueColor(TColor Color, Byte Lightness);

enum TKvThemedColorKind : uint8_t { tckGroupBoxText };
TColor GetThemedColor(TKvThemedColorKind Kind);
void GetSelectionGradientColors(TKvGradientColorStyle Style, TColor& Frame, TColor& Start, TColor& Stop);
void GetPanelGradientColors(TKvGradientColorStyle Style, TColor& Start, TColor& Stop);
void GetBarGradientColors(TKvGradientColorStyle Style, TColor& Stop, TColor& Start, TColor& Line);

// The scheme colours: frame, selection start, selection stop, gradient start, gradient stop.
struct TKvSchemeColors {
  TColor Frame, SelectionStart, SelectionStop, GradientStart, GradientStop;
};
extern const TKvSchemeColors KvSchemeColors[3];

// ---------------------------------------------------------------------------------------------
// Fonts, text and monitors.
// A copy of Font turned by Angle degrees (the caller owns it).
std::unique_ptr<TFont> CreateRotatedFont(const TFont& Font, Integer Angle);
// The fonts of this platform are all outline fonts.
bool FontIsTrueType(const TFont& Font);
Integer FontLineHeight(const TFont& Font);
std::string StripAccelerators(const std::string& Text);
TRect WorkAreaOfWindow(HWND Wnd);
Integer WorkAreaWidthOfWindow(HWND Wnd);
TRect MonitorWorkArea(const TMonitor& Monitor);
TRect MonitorBounds(const TMonitor& Monitor);
std::optional<TMonitor> MonitorAtPoint(TPoint P);
// There is no form designer here: nothing to tell.
inline void NotifyDesignerModified(TControl*) {}

// ---------------------------------------------------------------------------------------------
// Border drawing.
TRect DrawEdgeSides(TCanvas* Canvas, const TRect& Bounds, TColor UpperLeft, TColor LowerRight, TSides Sides);
TRect DrawEdgeRings(TCanvas* Canvas, const TRect& Bounds, TColor UpperLeft, TColor LowerRight, Integer Count,
                    TSides Sides);
TRect DrawThreeDEdge(TCanvas* Canvas, const TRect& Bounds, bool Lowered, TSides Sides);
TRect DrawButtonEdge(TCanvas* Canvas, const TRect& Bounds, bool Lowered);
TRect DrawButtonEdgeSides(TCanvas* Canvas, const TRect& Bounds, bool Lowered, TSides Sides);
TRect DrawColorButtonEdge(TCanvas* Canvas, const TRect& Bounds, TColor FaceColor, bool Lowered);
TRect DrawColorButtonEdgeSides(TCanvas* Canvas, const TRect& Bounds, TColor FaceColor, TSides Sides, bool Lowered);
TRect DrawStyledEdge(TCanvas* Canvas, const TRect& Bounds, TFrameStyleEx Style);
TRect DrawStyledEdgeSides(TCanvas* Canvas, const TRect& Bounds, TFrameStyleEx Style, TSides Sides);
TRect DrawColorStyledEdge(TCanvas* Canvas, const TRect& Bounds, TColor FaceColor, TFrameStyleEx Style);
TRect DrawColorStyledEdgeSides(TCanvas* Canvas, const TRect& Bounds, TColor FaceColor, TSides Sides,
                               TFrameStyleEx Style);
TRect DrawOutlineBox(TCanvas* Canvas, const TRect& Bounds, TColor LineColor);
TRect DrawOutlineCorners(TCanvas* Canvas, const TRect& Bounds, TColor LineColor, Integer CornerLength);
TRect DrawDottedFocusFrame(TCanvas* Canvas, const TRect& Bounds);
TRect DrawRoundedFlatEdge(TCanvas* Canvas, const TRect& Bounds, TColor Color, TSides Sides);
TRect DrawPanelEdges(TCanvas* Canvas, const TRect& Bounds, TFrameStyleEx OuterStyle, TFrameStyleEx InnerStyle,
                     Integer BorderWidth, TSides Sides, Integer BevelWidth, TColor BorderColor,
                     TColor BorderHighlight, TColor BorderShadow, TColor FlatColor, Integer FlatColorAdjustment,
                     TColor Color, TColor ParentColor, bool Transparent);
void DrawControlFrame(TCanvas* Canvas, Integer Width, Integer Height, TFrameStyleEx Style, TColor FaceColor,
                      TColor FrameColor, TSides Sides, bool KeepBackground);
void RedrawWindowFrame(HWND Wnd, const TRect& Rect);
// Invalidates every child whose registered "Transparent" property is true.
void InvalidateTransparentChildren(TWinControl* Container);
// The pixels an edge of a style takes on each chosen side.
Integer FrameBorderSize(TFrameStyleEx Style, Integer BevelWidth);
