// CMYK conversions in both directions, through a global colour transform between the built-in
// CMYK profile and sRGB when CMYKColorManagement asks for it, else by plain formulas; and the
// general row converter that decoders call through the settings' ConvertPixelRowHook.
//
// CMYK pixels are four bytes C, M, Y, K, each stored as 255 - ink; a packed CMYK value holds C
// in its lowest byte. Packed RGB holds red in bits 16-23, green 8-15, blue 0-7.
#pragma once
#include "SysTypes.h"
#include "zvpixels.h"
#include "zvsettings.h"

class TZVICC;
class TIOParams;

// Creates the global CMYK and sRGB profiles and their transforms once (thread-safe); true when
// the CMYK profile is usable. Later calls do not reload.
bool InitCMYKTransforms();
// Frees the global profiles and transforms (library shut-down); a later call of
// InitCMYKTransforms creates them again.
void FreeCMYKTransforms();
// The global profiles, or nullptr before InitCMYKTransforms or when unusable.
TZVICC* GlobalCMYKProfile();
TZVICC* GlobalSRGBProfile();

void CMYKToRGB(DWord CMYK, TRGB& RGB);
// Weights: nullptr, or one per pixel, 0..262144 (262144 = full replacement).
void CMYKRowToRGB(const void* Source, TRGB* Dest, Integer Count, const Integer* Weights);
// Through Profile's prepared CMYK-to-RGB transform (codes 2 to 1); without one, the plain formula.
void CMYKRowToRGBManaged(const void* Source, TRGB* Dest, Integer Count, TZVICC* Profile, const Integer* Weights);
DWord RGBToCMYK(DWord RGB);
void RGBRowToCMYK(const TRGB* Source, void* Dest, Integer Count);

// What the row converter needs of an image parameter set. The parameter object lives above the
// foundations, so its library installs ZVParamsProfilesHook at start-up; without the hook the
// parameters are ignored.
struct TZVParamsProfiles {
  TZVICC* Input = nullptr;    // the embedded input profile, when the parameters hold one
  TZVICC* Second = nullptr;   // the parameters' second profile, when they hold one
  TZVICC* Default = nullptr;  // the default (sRGB) destination profile, created on demand
};
// Set at start-up only.
extern void (*ZVParamsProfilesHook)(TIOParams* Params, TZVParamsProfiles& Profiles);

// Source kinds: 0 RGB bytes red first, 1 TRGB, 2 stored CMYK, 3 reserved, 4 CIELab, 5 grey,
// 6 16-bit grey little-endian, 7 RGB 16-bit little-endian, 8 RGB 16-bit big-endian, 9 YCbCr.
// TargetKind 1 is a TRGB row; from kind 1 also 2 CMYK, 4 CIELab, 5 grey byte, 6 16-bit grey.
void ConvertPixelRow(const void* Source, Integer SourceKind, void* Dest, TIOParams* Params, Integer Count,
                     Integer TargetKind);

// ConvertPixelRow in the form of the settings' hook type.
TZVConvertPixelRowProc DefaultConvertPixelRowHook();
// The row converter the codecs call: the settings' hook, or ConvertPixelRow when none is set.
TZVConvertPixelRowProc ConvertPixelRowHookInUse();
// Installs DefaultConvertPixelRowHook into the global settings.
void InstallColorManagementDefaults();
