#include "zvcameraraw.h"

#include "Classes.h"
#include "zvioparams.h"
#include "zvsettings.h"
#include "zvtexthelpers.h"
#include "zvwic.h"

namespace {

std::string RawNumberText(double V) { return FloatToTextFormatted(V, ffGeneral, 15, 0); }

// Engines 1 and 3 need the add-on, which is never present here.
[[noreturn]] void RawNeedAddOn() { throw EZVRAWException(RAWMissingAddOnText()); }

}  // namespace

std::string RAWMissingAddOnText() {
  return "A required library file (zvvision.dll, zvvision32.dll, zazuv.dll or zazuv32.dll) was not found, or is "
         "outdated (Version expected: 5.1.1.0)";
}

std::vector<std::string> BuildRAWEngineArguments(const TIOParams& P, bool ParamsOnly) {
  std::vector<std::string> a = {"par.000"};
  if (ParamsOnly) {
    a.push_back("-i");
  } else {
    if (P.NativePixelFormat) a.push_back("-6");
    if (P.RAW_HalfSize) a.push_back("-h");
    if (P.RAW_QuickInterpolate) a.insert(a.end(), {"-q", "0"});
    if (P.RAW_UseAutoWB) a.push_back("-a");
    if (P.RAW_UseCameraWB) a.push_back("-w");
    if (P.RAW_Bright != 1) a.insert(a.end(), {"-b", RawNumberText(P.RAW_Bright)});
    if (P.RAW_Gamma != 2.222) a.insert(a.end(), {"-g", RawNumberText(P.RAW_Gamma), "4.5"});
    if (P.RAW_RedScale != 1 || P.RAW_BlueScale != 1)
      a.insert(a.end(), {"-C", RawNumberText(P.RAW_RedScale), RawNumberText(P.RAW_BlueScale)});
    if (P.RAW_FourColorRGB) a.push_back("-f");
    if (P.RAW_OutputColorSpace != 1) a.insert(a.end(), {"-o", std::to_string(P.RAW_OutputColorSpace)});
    if (P.RAW_Multiplier[0] != 0 || P.RAW_Multiplier[1] != 0 || P.RAW_Multiplier[2] != 0 || P.RAW_Multiplier[3] != 0) {
      a.push_back("-r");
      for (double m : P.RAW_Multiplier) a.push_back(RawNumberText(m));
    }
    if (!P.AutoOrientation) a.insert(a.end(), {"-t", "0"});
    const std::string& extra = P.RAW_ExtraParams;
    for (size_t i = 0; i < extra.size();) {
      while (i < extra.size() && extra[i] == ' ') ++i;
      size_t j = i;
      while (j < extra.size() && extra[j] != ' ') ++j;
      if (j > i) a.push_back(extra.substr(i, j - i));
      i = j;
    }
  }
  a.push_back("par.111");
  return a;
}

void ReadCameraRawStream(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                         TZVProgressRecord& Progress) {
  switch (GetGlobalSettings()->GetCameraRawEngine()) {
    case 1:
    case 3:
      if (Progress.Aborting) *Progress.Aborting = true;
      RawNeedAddOn();
    case 2: ReadWICStream(Stream, zvfRAW, Bitmap, ParamsOnly, Progress, Params); break;
    default: break;
  }
}

bool IsCameraRawStream(TStream* Stream) {
  (void)Stream;
  const Byte engine = GetGlobalSettings()->GetCameraRawEngine();
  if (engine == 1 || engine == 3) RawNeedAddOn();
  return false;
}

namespace {
void RegistryReadCameraRaw(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                           TZVProgressRecord& Progress) {
  ReadCameraRawStream(Stream, Bitmap, Params, ParamsOnly, Progress);
}
}  // namespace

const TZVCodecEntry kCameraRawCodec = {.FileType = zvfRAW, .ReadProc = RegistryReadCameraRaw};
