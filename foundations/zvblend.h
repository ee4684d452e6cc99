// Blend operations: how one RGB pixel is laid over another by every mode other than plain alpha
// mixing. The numeric values are stored with each layer, so they never change.
#pragma once
#include "SysTypes.h"
#include "zvpixels.h"

enum TZVBlendOperation : uint8_t {
  zvboNormal, zvboAdd, zvboDifference, zvboDivide, zvboMultiply, zvboOr, zvboAnd, zvboXor,
  zvboLighten, zvboDarken, zvboAverage, zvboScreen, zvboNegation, zvboExclusion, zvboOverlay,
  zvboHardLight, zvboSoftLightSqrt, zvboSoftLight, zvboColorDodge, zvboColorBurn,
  zvboInverseColorDodge, zvboInverseColorBurn, zvboSoftDodge, zvboSoftBurn, zvboReflect, zvboGlow,
  zvboFreeze, zvboHeat, zvboLinearBurn, zvboInterpolation, zvboLinearLight, zvboRedChannel,
  zvboGreenChannel, zvboBlueChannel, zvboHue, zvboSaturation, zvboColor, zvboLuminosity,
  zvboAnaglyphGray, zvboCopyRGB, zvboAnaglyphMatrix, zvboEvenRows, zvboOddRows, zvboLumaYCbCr
};
constexpr int kZVBlendOperationCount = 44;
static_assert(zvboLumaYCbCr + 1 == kZVBlendOperationCount);

// 256 entries Round(64 - 64 cos(i pi / 255)); filled by BuildCosineTable (also done once when
// the library is loaded, so it is ready before the start-up runs).
extern Integer ZVCosineTable[256];
void BuildCosineTable();

// Blends Source into Dest in place. Row is the destination row (used by the row-interleave
// operations only). Values of 44 and above leave Dest unchanged.
void BlendRGB(const TRGB& Source, TRGB& Dest, TZVBlendOperation Operation, Integer Row);
// The same on unaligned 3-byte pixels (blue, green, red); Source is left unchanged.
void BlendRGBBytes(const void* Source, void* Dest, TZVBlendOperation Operation, Integer Row);
