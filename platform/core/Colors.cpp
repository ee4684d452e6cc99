/*
 * Turns colour values into plain RGB, and into text and back. System colours are negative numbers
 * whose low byte indexes a fixed table, so resolving one reads no desktop setting. One name table
 * serves both directions: writing searches it by value, reading searches it by name, and a colour
 * or text without an entry there is handled as a number.
 */
#include "Colors.h"
#include "StrUtils.h"

namespace {
// The classic light theme's system colours, as RGB TColor values.
constexpr TColor kSysColors[31] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xFF9933, 0xF0F0F0};
}  // namespace

TColor GetSysColor(int index) {
  // ColorToRGB can pass a low byte of up to 255, while the table ends at 30.
  if (index < 0 || index > 30) return 0;
  return kSysColors[index];
}

TColor ColorToRGB(TColor Color) {
  // A high byte of 0xFF sets the sign bit, so system colours test as negative. clHighlight is
  // 0xFF00000D: the mask gives 13 and the result is 0xD77800. clNone and clDefault are positive
  // and pass through unchanged.
  if (Color < 0) return GetSysColor(Color & 0xFF);
  return Color;
}

namespace {
struct TColorName {
  TColor Color;
  const char* Name;
};
// The class library's colour names, in its order (clLtGray and clDkGray read but never write).
constexpr TColorName kColorNames[] = {
    {clBlack, "clBlack"}, {clMaroon, "clMaroon"}, {clGreen, "clGreen"}, {clOlive, "clOlive"},
    {clNavy, "clNavy"}, {clPurple, "clPurple"}, {clTeal, "clTeal"}, {clGray, "clGray"},
    {clSilver, "clSilver"}, {clRed, "clRed"}, {clLime, "clLime"}, {clYellow, "clYellow"},
    {clBlue, "clBlue"}, {clFuchsia, "clFuchsia"}, {clAqua, "clAqua"}, {clWhite, "clWhite"},
    {clMoneyGreen, "clMoneyGreen"}, {clSkyBlue, "clSkyBlue"}, {clCream, "clCream"}, {clMedGray, "clMedGray"},
    {clActiveBorder, "clActiveBorder"}, {clActiveCaption, "clActiveCaption"}, {clAppWorkSpace, "clAppWorkSpace"},
    {clBackground, "clBackground"}, {clBtnFace, "clBtnFace"}, {clBtnHighlight, "clBtnHighlight"},
    {clBtnShadow, "clBtnShadow"}, {clBtnText, "clBtnText"}, {clCaptionText, "clCaptionText"},
    {clDefault, "clDefault"}, {clGradientActiveCaption, "clGradientActiveCaption"},
    {clGradientInactiveCaption, "clGradientInactiveCaption"}, {clGrayText, "clGrayText"},
    {clHighlight, "clHighlight"}, {clHighlightText, "clHighlightText"}, {clHotLight, "clHotLight"},
    {clInactiveBorder, "clInactiveBorder"}, {clInactiveCaption, "clInactiveCaption"},
    {clInactiveCaptionText, "clInactiveCaptionText"}, {clInfoBk, "clInfoBk"}, {clInfoText, "clInfoText"},
    {clMenu, "clMenu"}, {clMenuBar, "clMenuBar"}, {clMenuHighlight, "clMenuHighlight"}, {clMenuText, "clMenuText"},
    {clNone, "clNone"}, {clScrollBar, "clScrollBar"}, {cl3DDkShadow, "cl3DDkShadow"}, {cl3DLight, "cl3DLight"},
    {clWindow, "clWindow"}, {clWindowFrame, "clWindowFrame"}, {clWindowText, "clWindowText"},
    {clLtGray, "clLtGray"}, {clDkGray, "clDkGray"}};
}  // namespace

std::string ColorToString(TColor Color) {
  // The first match wins, so entry order decides between names of equal value: 0x808080 gives
  // "clGray", not "clDkGray".
  for (const TColorName& n : kColorNames)
    if (n.Color == Color) return n.Name;
  // System index 25 has a table colour but no name, so it is written as "$FF000019".
  return "$" + IntToHex(uint32_t(Color), 8);
}

bool TryStringToColor(const std::string& S, TColor& Color) {
  const std::string t = Trim(S);
  for (const TColorName& n : kColorNames)
    if (SameText(t, n.Name)) {
      Color = n.Color;
      return true;
    }
  return TryStrToInt(t, Color);
}

TColor StringToColor(const std::string& S) {
  TColor c = 0;
  // The message quotes the text as it was passed in, before trimming.
  if (!TryStringToColor(S, c)) throw EConvertError("'" + S + "' is not a valid colour");
  return c;
}
