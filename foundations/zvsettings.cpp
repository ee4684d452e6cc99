#include "zvsettings.h"

bool (*ZVAddOnLibraryAvailable)() = nullptr;
bool (*ZVGraphicIsEmpty)(TGraphic*) = nullptr;
void (*ZVFreeGraphic)(TGraphic*) = nullptr;

namespace {
TZVRadudizGlobalSettings* g_settings = nullptr;
}

TZVRadudizGlobalSettings::TZVRadudizGlobalSettings() {
  const char keys[12] = {'L', 'E', 'R', 'J', 'C', 'X', 'V', 'F', 'B', 'I', 'U', 'G'};
  for (int i = 0; i < 12; ++i) TextShortcuts[i] = static_cast<TShortCut>(scCtrl | keys[i]);
  MeasureUnitNames = {"pixels", "inches", "km", "m", "cm", "mm", "microns", "nanometers", "feet", "yards", "miles"};
  WordTransitionParams = new TZVWordTransitionParams();
  HintStyle = new TZVHintStyle();
  ParamDefaults = new TIOParamDefaults();
}

TZVRadudizGlobalSettings::~TZVRadudizGlobalSettings() {
  delete HintStyle;
  delete WordTransitionParams;
  if (DialogBackgroundGraphic && ZVFreeGraphic) ZVFreeGraphic(DialogBackgroundGraphic);
  delete ParamDefaults;
}

std::string TZVRadudizGlobalSettings::GetCustomColors() const {
  if (!ColorDialogCustomColors.empty()) return ColorDialogCustomColors;
  return "ColorA=D670DA\r\nColorB=8B3D48\r\nColorC=FF901E\r\nColorD=ED9564\r\nColorE=EBCE87\r\n"
         "ColorF=908070\r\nColorG=4F4F2F\r\nColorH=2F6B55\r\nColorI=008080\r\nColorJ=7FFF00\r\n"
         "ColorK=00FC7C\r\nColorL=32CD9A\r\nColorM=B9DAFF\r\nColorN=00D7FF\r\nColorO=20A5DA\r\n"
         "ColorP=1E69D2";
}

Byte TZVRadudizGlobalSettings::GetDialogBackgroundStyle() const {
  if (DialogBackgroundStyle == 3 &&
      (DialogBackgroundGraphic == nullptr || (ZVGraphicIsEmpty && ZVGraphicIsEmpty(DialogBackgroundGraphic))))
    return 0;
  return DialogBackgroundStyle;
}

Byte TZVRadudizGlobalSettings::GetCameraRawEngine() const {
  if (CameraRawEngine != 0) return CameraRawEngine;
  return (ZVAddOnLibraryAvailable && ZVAddOnLibraryAvailable()) ? 1 : 2;
}

TZVRadudizGlobalSettings* GetGlobalSettings() {
  if (!g_settings) g_settings = new TZVRadudizGlobalSettings();
  return g_settings;
}

void FreeGlobalSettings() {
  delete g_settings;
  g_settings = nullptr;
}
