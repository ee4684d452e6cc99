// The image library's one object of library-wide configuration, reached through GetGlobalSettings.
#pragma once
#include <atomic>
#include <array>
#include <string>
#include <vector>
#include "Colors.h"
#include "hyzvdefs.h"
#include "SysTypes.h"

class TPen;
class TFont;
class TGraphic;

using TZVLanguageId = Byte;
// Codec hooks whose exact signatures belong to the codecs that install them.
using TZVCodecHook = void*;
// Row converter that the JPEG and TIFF codecs call (installed by the colour-management unit).
class TIOParams;
using TZVConvertPixelRowProc = void (*)(const void* Source, Integer SourceKind, void* Dest, TIOParams* Params,
                                        Integer Count, Integer TargetKind);
using TZVCenterWindowProc = void (*)(void* WindowHandle);


// Key shortcut: virtual key in the low byte, modifier bits above.
#include "ShortCuts.h"

class TZVWordTransitionParams {
 public:
  std::string Text = "A";
  std::string FontName = "Arial";
  // The font-style set as the bits of TFontStyles (Canvas.h): bit 0 bold, 1 italic, 2 underline,
  // 3 strike-out. Kept as bits so that this header needs no drawing header.
  Byte Style = 1;
  Word Size = 200;
};

class TZVHintStyle {
 public:
  TColor BorderColor = cl3DDkShadow;
  TColor FillColor = 0xFFFFFF;
  Integer FillTransparency = 128;
};

class TIOParamDefaults {
 public:
  bool AutoOrientation = false;
  bool CameraRawHalfSize = false;
  bool UseEmbeddedPreview = false;
  Byte JPEGDCTMethod = 0;
  Integer JPEGQuality = 80;
  Byte JPEGScale = 1;
};

class TZVRadudizGlobalSettings {
 public:
  TZVRadudizGlobalSettings();
  ~TZVRadudizGlobalSettings();
  TZVRadudizGlobalSettings(const TZVRadudizGlobalSettings&) = delete;
  TZVRadudizGlobalSettings& operator=(const TZVRadudizGlobalSettings&) = delete;

  TZVLanguageId WordsLanguage = 0;
  // -1: the machine's count, filled in by the first GetProcessorCoreCount (worker threads may
  // ask at the same time).
  std::atomic<Integer> ProcessorCoreCount{-1};
  Integer RawReadBufferSize = 1024;
  // System version code: 0 95, 1 98, 2 Me, 3 NT4, 4 2000, 5 XP, 6 5.2, 7 Vista, 8 7, 9 8,
  // 10 10.0, 11 other. Set by the constructor (see there).
  Byte WindowsVersion = 10;
  bool UnicodeFileAPI = true;
  TResampleFilter PreviewZoomFilter = rfFastLinear;
  TResampleFilter DefaultResampleFilter = rfFastLinear;
  TZVCenterWindowProc CenterWindowCallback = nullptr;
  TFont* DefaultUIFont = nullptr;
  Int64 MinFileSize = -1;
  bool FallBackToFileStorage = true;
  bool AllowSegmentedMemory = true;
  bool UseGDIPlus = true;
  bool DialogButtonGlyphs = false;
  TZVBackgroundStyle DialogViewBackgroundStyle = zvbsSolid;
  TColor DialogViewBackground = clBtnFace;
  std::string VideoPreviewExtensions = "mpg,mpeg,wmv,avi";
  Integer ScreenColorDepth = 32;
  bool RemoteSession = false;
  Integer ScreenDpiX = 96, ScreenDpiY = 96;
  Integer DefaultDpiX = 300, DefaultDpiY = 300;
  bool MMXAvailable = false;
  Integer EdgeWidth = 2, EdgeHeight = 2;
  Integer BorderWidth = 1, BorderHeight = 1;
  Integer HScrollHeight = 17;
  Integer PixelGridMinZoom = 400;
  Integer ThumbnailHintHidePause = 10000;
  Integer GuideLineHighlightStep = 0;
  Integer GuideLineSpacing = 5;
  // Created here; a unit that frees it earlier clears the field.
  TPen* GridPen = nullptr;
  TColor GuideGridColor = 0xA0A0A0;
  std::string VideoFileMasks =
      "*.AVI;*.MPG;*.MPE;*.MPEG;*.WMV;*.ASF;*.IVF;*.WM;*.MP4;*.MOV;*.QT;*.RM;*.M2TS;*.MTS;*.MOD;";
  TZVCodecHook GIFLZWDecompress = nullptr, GIFLZWCompress = nullptr;
  TZVCodecHook TIFFLZWDecompress = nullptr, TIFFLZWCompress = nullptr;
  bool CMYKColorManagement = true;
  bool UseRTLFileExists = false;
  Integer MaxMetafileSize = 8000;
  std::string TempDirectory;
  TZVConvertPixelRowProc ConvertPixelRowHook = nullptr;
  bool ApplyColorProfileOnLoad = false;
  Integer QuantizerMethod = -1;
  Integer NeuQuantQuality = -1;
  Integer AnnotationTiffTag = 40101;
  bool StreamRelativeOrigin = false;
  TResampleFilter TransitionFilter = rfNone;
  Integer GrayWeightR = 21, GrayWeightG = 71, GrayWeightB = 8;
  Byte AdobeRGBHandling = 2;
  Byte MakerNoteMode = 1;
  TZVWordTransitionParams* WordTransitionParams = nullptr;
  bool TransitionsAlternative = false;
  Byte TransitionShape = 15;
  bool CMYKDisplayColorManagement = true;
  Integer ParamsPreviewWidth = 0, ParamsPreviewHeight = 0;
  Integer MaxThreads = 4;
  Int64 ThreadingMinPixels = 65536;
  bool DicomKeepPixelData = false;
  Integer JPEG2000MaxMemory = 300000000;
  Byte DialogBackgroundStyle = 0;
  TGraphic* DialogBackgroundGraphic = nullptr;
  std::string ProxyAddress;
  // Proxy credentials: handed only to the proxy connection; never logged, shown or written
  // anywhere, and wiped from memory when the settings are freed.
  std::string ProxyUserName, ProxyPassword;
  Byte CameraRawEngine = 0;
  Integer PreviewMinHeight = 800, PreviewMinWidth = 800;
  Integer OpenDialogMaxFiles = 1000;
  std::string WICExtensions;
  bool DateFromExif = false;
  Integer LayersThumbnailSize = 250;
  Byte DefaultLayerShape = 0;
  std::string DefaultTextLayerText;
  bool DefaultTextLayerFormatting = false;
  bool AnnotationTextUTF8 = true;
  Integer MeasureDecimals = 2;
  TIOParamDefaults* ParamDefaults = nullptr;
  TZVUnits DefaultRulerUnits = zvuPixels;
  Integer ShapeAngleStep = 4;
  Integer SoftShadowAlphaThreshold = 50;
  bool LayerPropertiesAdvanced = false;
  Integer LayerPropertiesWidth = 0, LayerPropertiesHeight = 0;
  Integer RotationGripReach = 70;
  std::string DebugLog;
  std::string AddOnLog;  // only the add-on loader appends to it
  TZVHintStyle* HintStyle = nullptr;
  std::string ColorDialogCustomColors;
  bool UsePlainOpenDialog = false;
  Integer ClickTolerance = 10;
  std::array<TShortCut, 12> TextShortcuts{};
  TZVMeasureUnits MeasureUnitNames;

  // The custom colours of the colour dialog, or the sixteen default lines when none are set.
  std::string GetCustomColors() const;
  Byte GetDialogBackgroundStyle() const;
  bool GetUseGDIPlus() const { return UseGDIPlus; }
  Byte GetCameraRawEngine() const;
};

// The one settings object, created with its defaults on first call (once, whichever thread
// asks first); never null.
TZVRadudizGlobalSettings* GetGlobalSettings();
// Frees the settings; only the library shut-down calls it.
void FreeGlobalSettings();
// True when WordsLanguage is 1 (English), or 0 and the system's primary language is English.
bool IsLanguageEnglish();
// The library has no themed colour table: returns Default unchanged.
TColor LookupThemeColor(Integer ElementId, TColor Default, bool Flag);
// Whether the platform's visual themes are on.
bool AreThemesActive();

// Hooks filled by higher subsystems; set at start-up only (threads read them without a lock).
// Whether the optional camera-RAW add-on library can be loaded (input/output component).
extern bool (*ZVAddOnLibraryAvailable)();
// Width and height of a graphic, for the dialog background check (platform graphics).
extern bool (*ZVGraphicIsEmpty)(TGraphic* Graphic);
// Frees a graphic owned by the settings (platform graphics).
extern void (*ZVFreeGraphic)(TGraphic* Graphic);
