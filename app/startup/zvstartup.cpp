#include "zvstartup.h"

#include "KvFrameController.h"
#include "radudizio.h"
#include "radudizproc_hooks.h"
#include "radudizview.h"
#include "zvcodecsstartup.h"
#include "zvgdiplus.h"
#include "zvmviewstrip.h"
#include "zvsettings.h"
#include "zvtextctrl.h"
#include "zvvect.h"
#include "zvwords.h"
#include "zvwordtable.h"

void InstallLibraries() {
  // The view's makers and dialogs for the input/output component.
  InstallViewHooks();
  // After the view's: the editor takes the open dialog's preview over from the plain view.
  InstallVectorHooks();
  // The open dialog's strip of frames.
  InstallThumbnailHooks();
  InstallKvControls();
  InstallTranslations();
}

namespace {

// Every step that reads or changes the global settings runs after InitUtilitiesStatic has made
// them and before FreeGlobalSettings frees them. The vector editor's clipboard formats come
// before the image library, the input/output component's step before the registry it adds
// formats to.
constexpr TZVStartUpStep kStartUp[] = {
    {"InitGDIPlusStatic", InitGDIPlusStatic},
    {"InitUtilitiesStatic", InitUtilitiesStatic},
    {"RegisterVectClipboardFormat", RegisterVectClipboardFormat},
    {"RegisterTextMemoClipboardFormat", RegisterTextMemoClipboardFormat},
    {"ImageIOStaticInit", ImageIOStaticInit},
    {"InitializeImageLibrary", InitializeImageLibrary},
    {"InitImageProcessing", InstallProcessingHooks},
    {"SetUpInvertPen", SetUpInvertPen},
    {"LoadGestureFunctions", LoadGestureFunctions},
};

// The reverse of the start-up, the global settings freed last.
constexpr TZVStartUpStep kShutDown[] = {
    {"UnloadGestureFunctions", UnloadGestureFunctions},
    {"FreeInvertPen", FreeInvertPen},
    {"ImageIOStaticFinal", ImageIOStaticFinal},
    {"FinalizeImageLibrary", FinalizeImageLibrary},
    {"FinalizeTextControlStatics", FinalizeTextControlStatics},
    {"FreeExtendedObjectClassRegistry", FreeExtendedObjectClassRegistry},
    {"FinalizeUtilitiesStatic", FinalizeUtilitiesStatic},
    {"FinalizeGDIPlusStatic", FinalizeGDIPlusStatic},
    {"FreeGlobalSettings", FreeGlobalSettings},
};

constexpr TZVStartUpOrder kOrder{kStartUp, kShutDown};

int gUnitInits = 0, gUnitFinals = 0;

}  // namespace

const TZVStartUpOrder& LibraryStartUpOrder() { return kOrder; }

void LibraryStaticInit() { RunLibraryStartUp(kOrder); }

void LibraryStaticFinalize() { RunLibraryShutDown(); }

void InitializeUtilitiesUnit() {
  if (gUnitInits++ != 0) return;
  ZVCurrentWordsLanguage = ZVNoWordsLanguage;
  LibraryStaticInit();
}

void FinalizeUtilitiesUnit() {
  if (gUnitInits == 0 || gUnitFinals++ != 0) return;
  LibraryStaticFinalize();
}
