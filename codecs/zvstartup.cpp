#include "zvstartup.h"

#include <memory>
#include <mutex>
#include "PlatformHooks.h"
#include "radudizproc_dib.h"
#include "radudizproc_hooks.h"
#include "radudizproc_rotate.h"
#include "zvannot.h"
#include "zvblend.h"
#include "zvccitt.h"
#include "zvcodecs.h"
#include "zvdownload.h"
#include "zvformats.h"
#include "zvgdiplus.h"
#include "zvioparams.h"
#include "zvlibrary.h"
#include "zvmagick.h"
#include "zvsettings.h"
#include "zvstreamhelpers.h"
#include "zvsyshelpers.h"
#include "zvwordtable.h"
#include "zvxBitmaps.h"
#include "zvxLayers.h"

std::function<void(const std::string& Step)> ZVLibraryStepTrace;

namespace {

// The marker, count and lock of the start-up. The lock is made by the first start-up and freed
// by the last shut-down, like the counted state it guards.
std::string gMarker;
int gCount = 0;
std::unique_ptr<std::mutex> gLock;

TZVStartUpStep gSlots[zvsSlotCount];

// A step of this table runs Run, or the step registered in Slot when Run is null.
struct TStep {
  const char* Name;
  void (*Run)();
  TZVStartUpSlot Slot = zvsSlotCount;
};

void Trace(const char* Name) {
  if (ZVLibraryStepTrace && Name) ZVLibraryStepTrace(Name);
}

void InitUtilitiesStatic() {
  // Before the settings, which take the screen values through these hooks.
  InstallPlatformHooks();
  GetGlobalSettings();
  BuildCosineTable();
}

// The format registry with every codec's entry, the hooks through which the container reaches
// the image parameters, and the annotations' picture conversions.
void InitializeImageLibrary() {
  InstallImageParamsHooks();
  // Annotations carry their pictures as packed DIBs.
  TZVAnnotationServices& annot = GetAnnotationServices();
  annot.DIBToBitmap = [](const Byte* Dib, Int64 Length, TZVBitmap* Bitmap) {
    CopyPackedDIBToBitmap(Dib, Length, Bitmap);
  };
  annot.BitmapToDIB = [](TZVBitmap* Bitmap, Integer DpiX, Integer DpiY) {
    return _CopyBitmaptoDIBEx(Bitmap, 0, 0, 0, 0, DpiX, DpiY);
  };
  // Images read upright by their EXIF orientation turn by quarter turns: exact moves of the
  // pixels, in every pixel format; the alpha plane turns with them (the kernel moves only pixels).
  GetOrientationOps().RotateShearRGB = [](TZVBitmap* Bitmap, bool, TRGB Background, double Angle) {
    std::unique_ptr<TZVBitmap> alpha;
    if (Bitmap && Bitmap->HasAlphaChannel()) alpha = Bitmap->DetachAlphaChannel(false);
    RotateFast(Bitmap, PackRGB(Background.r, Background.g, Background.b), nullptr, {}, Angle);
    if (alpha) {
      RotateFast(alpha.get(), 0, nullptr, {}, Angle);
      Bitmap->ReplaceAlphaChannel(std::move(alpha));
    }
  };
  InstallBuiltInCodecs();
  InitializeFileFormats();
  LoadWinINet();
}

void FinalizeImageLibrary() {
  FreeLayerScratchBitmap();
  FreeFileFormats();
  UninstallCodecs();
  FreeCCITTDecodeTrees();
  UnloadWinINet();
  UnloadImageMagickLibraries();
  CloseDebugLog();
}

void FinalizeUtilitiesStatic() {
  FreeDefaultUIFont();
  ReleaseWordTable();
}

// The start-up steps in their order; the libraries that are not part of this build (text
// control, fax codec) have no step yet.
constexpr TStep kStartUp[] = {
    {"InitGDIPlusStatic", InitGDIPlusStatic},
    {"InitUtilitiesStatic", InitUtilitiesStatic},
    {nullptr, nullptr, zvsVector},
    {nullptr, nullptr, zvsImageIO},
    {"InitializeImageLibrary", InitializeImageLibrary},
    {"InitImageProcessing", InstallProcessingHooks},
    {nullptr, nullptr, zvsView},
    {"LoadGestureFunctions", LoadGestureFunctions},
};

// The shut-down steps: the reverse of the start-up, the global settings freed last.
constexpr TStep kShutDown[] = {
    {"UnloadGestureFunctions", UnloadGestureFunctions},
    {nullptr, nullptr, zvsView},
    {nullptr, nullptr, zvsImageIO},
    {"FinalizeImageLibrary", FinalizeImageLibrary},
    {nullptr, nullptr, zvsVector},
    {"FinalizeUtilitiesStatic", FinalizeUtilitiesStatic},
    {"FinalizeGDIPlusStatic", FinalizeGDIPlusStatic},
    {"FreeGlobalSettings", FreeGlobalSettings},
};

void RunStep(const TStep& S, bool StartingUp) {
  const char* name = S.Name;
  void (*run)() = S.Run;
  if (!run) {
    const TZVStartUpStep& r = gSlots[S.Slot];
    name = StartingUp ? r.InitName : r.FinalName;
    run = StartingUp ? r.Init : r.Final;
    if (!run) return;
  }
  Trace(name);
  run();
}

}  // namespace

void RegisterLibraryStartUpStep(TZVStartUpSlot Slot, const TZVStartUpStep& Step) {
  if (Slot < 0 || Slot >= zvsSlotCount) return;
  std::unique_lock<std::mutex> guard;
  if (gLock) guard = std::unique_lock<std::mutex>(*gLock);
  gSlots[Slot] = Step;
  if (gMarker == "STATICINIT" && gCount > 0 && Step.Init) {
    Trace(Step.InitName);
    Step.Init();
  }
}

void LibraryStaticInit() {
  if (gMarker != "STATICINIT") {
    gMarker = "STATICINIT";
    gCount = 0;
    gLock = std::make_unique<std::mutex>();
  }
  std::lock_guard<std::mutex> guard(*gLock);
  if (gCount == 0) {
    for (const TStep& s : kStartUp) RunStep(s, true);
  }
  ++gCount;
}

void LibraryStaticFinalize() {
  if (gMarker != "STATICINIT") return;
  bool ran = false;
  {
    std::lock_guard<std::mutex> guard(*gLock);
    if (--gCount == 0) {
      for (const TStep& s : kShutDown) RunStep(s, false);
      gMarker.clear();
      ran = true;
    }
  }
  if (ran) gLock.reset();
}

namespace {
int gUnitInits = 0, gUnitFinals = 0;
}  // namespace

void InitializeUtilitiesUnit() {
  if (gUnitInits++ != 0) return;
  ZVCurrentWordsLanguage = ZVNoWordsLanguage;
  LibraryStaticInit();
}

void FinalizeUtilitiesUnit() {
  if (gUnitInits == 0 || gUnitFinals++ != 0) return;
  LibraryStaticFinalize();
}

int LibraryStartUpCount() { return gMarker == "STATICINIT" ? gCount : 0; }
