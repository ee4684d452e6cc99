// Conversions between RGB and the colour spaces the library's operations use: HSL, HSV in
// percent-like integers, full-range and studio-range YCbCr, CIELab (D65) and 48-bit RGB.
// Packed RGB values hold blue in bits 0-7, green in 8-15 and red in 16-23 (a TRGB read as an
// integer); only ColorToHexText takes a platform TColor (red in the low byte).
#pragma once
#include <string>
#include "Colors.h"
#include "SysTypes.h"
#include "zvpixels.h"

#pragma pack(push, 1)
// One zvCIELab pixel: L* x 2.55 unsigned, then a* and b* as signed bytes.
struct TZVCIELab {
  Byte L = 0;
  ShortInt a = 0;
  ShortInt b = 0;
  bool operator==(const TZVCIELab&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(TZVCIELab) == 3);

inline DWord PackedFromRGB(const TRGB& C) { return DWord(C.b) | (DWord(C.g) << 8) | (DWord(C.r) << 16); }
inline TRGB RGBFromPacked(DWord V) { return TRGB{Byte(V), Byte(V >> 8), Byte(V >> 16)}; }

// HSL as fractions in [0, 1]; hue 0 is red and one turn is 1.
void RGBToHSL(double& H, double& S, double& L, DWord RGB);
void HSLToRGB(TRGB& RGB, double H, double S, double L);
double HueToChannel(double h, double m2, double m1);

// HSV with hue 0..359, saturation and value 0..99.
void RGBToHSV99(Integer& H, Integer& S, Integer& V, DWord RGB);
void HSV99ToRGB(TRGB& RGB, Integer H, Integer S, Integer V);
void MaxMinOfThree(Integer a, Integer b, Integer c, Integer& Max, Integer& Min);

// Full-range (JFIF) YCbCr, computed in extended precision and truncated.
void RGBToYCbCr(Integer& Y, Integer& Cb, Integer& Cr, DWord RGB);
void YCbCrToRGB(TRGB& RGB, Integer Y, Integer Cb, Integer Cr);
// Studio-range (BT.601) YCbCr of video frames; Dest receives blue, green, red.
void VideoYCbCrToRGB(Integer Y, Integer Cb, Integer Cr, Byte* Dest);

Integer UnitToByte(double x);
// "#RRGGBB" of a platform colour; system colours are not resolved.
std::string ColorToHexText(TColor Color);

// sRGB <-> 3-byte CIELab with D65 white.
void RGBToCIELab(TZVCIELab& Lab, const TRGB& RGB);
void RGBToCIELab(TZVCIELab& Lab, DWord RGB);
void CIELabToRGB(TRGB& RGB, const TZVCIELab& Lab);
// RGBToCIELab of Count pixels, for whole images, several hundred times faster: the same formula in double
// precision, with the sRGB decoding and the channel weights from tables and the cube root from a
// straight line per 1/1024 of each power of two; the few pixels whose value lies too near a whole
// number for that go through RGBToCIELab. Its bytes are RGBToCIELab's. Source and Dest do not overlap
// (those few pixels are read again after the run is written).
void RGBRowToCIELab(const TRGB* Source, TZVCIELab* Dest, Integer Count);
// CIELabToRGB of Count pixels, for whole images, in the same way: the formula in double precision,
// L, a and b and the steps of the sRGB encoding from tables. Its bytes are CIELabToRGB's (all 2^24
// pixels checked; the tests hold a grid of them within one level).
void CIELabRowToRGB(const TZVCIELab* Source, TRGB* Dest, Integer Count);
// Each 8-bit channel widened by x 257.
void RGBToRGB48(TRGB48& Dest, const TRGB& RGB);
void RGBToRGB48(TRGB48& Dest, DWord RGB);
