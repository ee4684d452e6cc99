#include "zvcodecsstartup.h"

#include <memory>
#include "radudizproc_dib.h"
#include "radudizproc_hooks.h"
#include "radudizproc_rotate.h"
#include "zvannot.h"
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
#include "zvxBitmaps.h"
#include "zvxLayers.h"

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

namespace {

// The library's order with only the steps of the libraries up to the codecs.
constexpr TZVStartUpStep kStartUp[] = {
    {"InitGDIPlusStatic", InitGDIPlusStatic},
    {"InitUtilitiesStatic", InitUtilitiesStatic},
    {"InitializeImageLibrary", InitializeImageLibrary},
    {"InitImageProcessing", InstallProcessingHooks},
    {"LoadGestureFunctions", LoadGestureFunctions},
};

constexpr TZVStartUpStep kShutDown[] = {
    {"UnloadGestureFunctions", UnloadGestureFunctions},
    {"FinalizeImageLibrary", FinalizeImageLibrary},
    {"FinalizeUtilitiesStatic", FinalizeUtilitiesStatic},
    {"FinalizeGDIPlusStatic", FinalizeGDIPlusStatic},
    {"FreeGlobalSettings", FreeGlobalSettings},
};

constexpr TZVStartUpOrder kOrder{kStartUp, kShutDown};

}  // namespace

const TZVStartUpOrder& CodecsStartUpOrder() { return kOrder; }

void CodecsStaticInit() { RunLibraryStartUp(kOrder); }

void CodecsStaticFinalize() { RunLibraryShutDown(); }
