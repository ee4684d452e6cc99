/*
 * Checks the library's settings object: its defaults, the values it reads from the system on
 * construction, the life of the process-wide instance, and the getters that work out an answer
 * from several sources. Tests of plain values build a local object, so changes made elsewhere
 * cannot reach them. The others go through GetGlobalSettings or replace process-wide hooks and the
 * locale name, and must put back what they change. Freeing the shared object makes earlier
 * pointers to it invalid, so each test fetches it anew.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>
#include "Canvas.h"
#include "SysInfo.h"
#include "zvsettings.h"
#include "zvsyshelpers.h"
#include "zvthreads.h"

namespace zvt_settings_test {

namespace {
// One row of the defaults table. Int64 is wide enough to hold booleans, enumerations, sizes and
// colours side by side, and Field names the setting when a comparison fails.
struct TIntDefault {
  const char* Field;
  Int64 Actual;
  Int64 Expected;
};
// The text counterpart; std::string members make the comparison one of contents, not of pointers.
struct TTextDefault {
  const char* Field;
  std::string Actual;
  std::string Expected;
};
}  // namespace

TEST(GlobalSettings, EveryDefaultOfTheTable) {
  // A fresh local object, since the shared one may already carry changes from other tests.
  TZVRadudizGlobalSettings s;
  // Pointers are entered as a comparison with nullptr, so an expected 0 means unset. Colours with
  // the top bit set go through uint32_t first: widened from a signed 32-bit value, 0xFF00000F
  // would become negative and not match.
  const TIntDefault ints[] = {
      {"WordsLanguage", s.WordsLanguage, 0},
      {"ProcessorCoreCount", s.ProcessorCoreCount, -1},
      {"RawReadBufferSize", s.RawReadBufferSize, 1024},
      {"WindowsVersion", s.WindowsVersion, 10},
      {"UnicodeFileAPI", s.UnicodeFileAPI, 1},
      {"PreviewZoomFilter", s.PreviewZoomFilter, rfFastLinear},
      {"DefaultResampleFilter", s.DefaultResampleFilter, 9},
      {"CenterWindowCallback", s.CenterWindowCallback != nullptr, 0},
      {"DefaultUIFont", s.DefaultUIFont != nullptr, 0},
      {"MinFileSize", s.MinFileSize, -1},
      {"FallBackToFileStorage", s.FallBackToFileStorage, 1},
      {"AllowSegmentedMemory", s.AllowSegmentedMemory, 1},
      {"UseGDIPlus", s.UseGDIPlus, 1},
      {"DialogButtonGlyphs", s.DialogButtonGlyphs, 0},
      {"DialogViewBackgroundStyle", s.DialogViewBackgroundStyle, zvbsSolid},
      {"DialogViewBackground", static_cast<uint32_t>(s.DialogViewBackground), 0xFF00000F},
      {"DefaultDpiX", s.DefaultDpiX, 300},
      {"DefaultDpiY", s.DefaultDpiY, 300},
      {"PixelGridMinZoom", s.PixelGridMinZoom, 400},
      {"ThumbnailHintHidePause", s.ThumbnailHintHidePause, 10000},
      {"GuideLineHighlightStep", s.GuideLineHighlightStep, 0},
      {"GuideLineSpacing", s.GuideLineSpacing, 5},
      {"GuideGridColor", s.GuideGridColor, 0xA0A0A0},
      {"GIFLZWDecompress", s.GIFLZWDecompress != nullptr, 0},
      {"GIFLZWCompress", s.GIFLZWCompress != nullptr, 0},
      {"TIFFLZWDecompress", s.TIFFLZWDecompress != nullptr, 0},
      {"TIFFLZWCompress", s.TIFFLZWCompress != nullptr, 0},
      {"CMYKColorManagement", s.CMYKColorManagement, 1},
      {"UseRTLFileExists", s.UseRTLFileExists, 0},
      {"MaxMetafileSize", s.MaxMetafileSize, 8000},
      {"ApplyColorProfileOnLoad", s.ApplyColorProfileOnLoad, 0},
      {"QuantizerMethod", s.QuantizerMethod, -1},
      {"NeuQuantQuality", s.NeuQuantQuality, -1},
      {"AnnotationTiffTag", s.AnnotationTiffTag, 40101},
      {"StreamRelativeOrigin", s.StreamRelativeOrigin, 0},
      {"TransitionFilter", s.TransitionFilter, rfNone},
      {"GrayWeightR", s.GrayWeightR, 21},
      {"GrayWeightG", s.GrayWeightG, 71},
      {"GrayWeightB", s.GrayWeightB, 8},
      {"AdobeRGBHandling", s.AdobeRGBHandling, 2},
      {"MakerNoteMode", s.MakerNoteMode, 1},
      {"TransitionsAlternative", s.TransitionsAlternative, 0},
      {"TransitionShape", s.TransitionShape, 15},
      {"CMYKDisplayColorManagement", s.CMYKDisplayColorManagement, 1},
      {"ParamsPreviewWidth", s.ParamsPreviewWidth, 0},
      {"ParamsPreviewHeight", s.ParamsPreviewHeight, 0},
      {"MaxThreads", s.MaxThreads, 4},
      {"ThreadingMinPixels", s.ThreadingMinPixels, 65536},
      {"DicomKeepPixelData", s.DicomKeepPixelData, 0},
      {"JPEG2000MaxMemory", s.JPEG2000MaxMemory, 300000000},
      {"DialogBackgroundStyle", s.DialogBackgroundStyle, 0},
      {"DialogBackgroundGraphic", s.DialogBackgroundGraphic != nullptr, 0},
      {"CameraRawEngine", s.CameraRawEngine, 0},
      {"PreviewMinHeight", s.PreviewMinHeight, 800},
      {"PreviewMinWidth", s.PreviewMinWidth, 800},
      {"OpenDialogMaxFiles", s.OpenDialogMaxFiles, 1000},
      {"DateFromExif", s.DateFromExif, 0},
      {"LayersThumbnailSize", s.LayersThumbnailSize, 250},
      {"DefaultLayerShape", s.DefaultLayerShape, 0},
      {"DefaultTextLayerFormatting", s.DefaultTextLayerFormatting, 0},
      {"AnnotationTextUTF8", s.AnnotationTextUTF8, 1},
      {"MeasureDecimals", s.MeasureDecimals, 2},
      {"DefaultRulerUnits", s.DefaultRulerUnits, zvuPixels},
      {"ShapeAngleStep", s.ShapeAngleStep, 4},
      {"SoftShadowAlphaThreshold", s.SoftShadowAlphaThreshold, 50},
      {"LayerPropertiesAdvanced", s.LayerPropertiesAdvanced, 0},
      {"LayerPropertiesWidth", s.LayerPropertiesWidth, 0},
      {"LayerPropertiesHeight", s.LayerPropertiesHeight, 0},
      {"RotationGripReach", s.RotationGripReach, 70},
      {"UsePlainOpenDialog", s.UsePlainOpenDialog, 0},
      {"ClickTolerance", s.ClickTolerance, 10},
      // Sub-objects made by the constructor, with their own defaults.
      {"WordTransitionParams.Size", s.WordTransitionParams->Size, 200},
      {"HintStyle.BorderColor", static_cast<uint32_t>(s.HintStyle->BorderColor), 0xFF000015},
      {"HintStyle.FillColor", s.HintStyle->FillColor, 0xFFFFFF},
      {"HintStyle.FillTransparency", s.HintStyle->FillTransparency, 128},
      {"ParamDefaults.AutoOrientation", s.ParamDefaults->AutoOrientation, 0},
      {"ParamDefaults.CameraRawHalfSize", s.ParamDefaults->CameraRawHalfSize, 0},
      {"ParamDefaults.UseEmbeddedPreview", s.ParamDefaults->UseEmbeddedPreview, 0},
      {"ParamDefaults.JPEGDCTMethod", s.ParamDefaults->JPEGDCTMethod, 0},
      {"ParamDefaults.JPEGQuality", s.ParamDefaults->JPEGQuality, 80},
      {"ParamDefaults.JPEGScale", s.ParamDefaults->JPEGScale, 1},
  };
  // EXPECT instead of ASSERT lets one run report every default that differs.
  for (const auto& d : ints) EXPECT_EQ(d.Actual, d.Expected) << d.Field;

  const TTextDefault texts[] = {
      {"VideoPreviewExtensions", s.VideoPreviewExtensions, "mpg,mpeg,wmv,avi"},
      {"VideoFileMasks", s.VideoFileMasks,
       "*.AVI;*.MPG;*.MPE;*.MPEG;*.WMV;*.ASF;*.IVF;*.WM;*.MP4;*.MOV;*.QT;*.RM;*.M2TS;*.MTS;*.MOD;"},
      {"TempDirectory", s.TempDirectory, ""},
      {"ProxyAddress", s.ProxyAddress, ""},
      {"ProxyUserName", s.ProxyUserName, ""},
      {"ProxyPassword", s.ProxyPassword, ""},
      {"WICExtensions", s.WICExtensions, ""},
      {"DefaultTextLayerText", s.DefaultTextLayerText, ""},
      {"DebugLog", s.DebugLog, ""},
      {"ColorDialogCustomColors", s.ColorDialogCustomColors, ""},
      {"WordTransitionParams.Text", s.WordTransitionParams->Text, "A"},
      {"WordTransitionParams.FontName", s.WordTransitionParams->FontName, "Arial"},
  };
  for (const auto& d : texts) EXPECT_EQ(d.Actual, d.Expected) << d.Field;

  ASSERT_NE(s.GridPen, nullptr);  // a plain pen until the view unit sets it up
  EXPECT_EQ(s.GridPen->Mode(), pmCopy);
  TFontStyles wordStyle;
  // The style is stored as a bare bit set, so it is put back into a TFontStyles to compare it with
  // a set of named styles.
  wordStyle.Bits = s.WordTransitionParams->Style;
  EXPECT_TRUE(wordStyle == TFontStyles{fsBold});
  const char* units[] = {"pixels", "inches", "km", "m", "cm", "mm", "microns", "nanometers", "feet", "yards", "miles"};
  for (int i = 0; i < 11; ++i) EXPECT_EQ(s.MeasureUnitNames[i], units[i]) << i;
  // Each shortcut is the Ctrl flag combined with the code of its letter, so the order of the
  // letters is the order of the array. The loop stops at 12 to leave out the string's terminating
  // zero.
  const char keys[] = "LERJCXVFBIUG";
  for (int i = 0; i < 12; ++i) EXPECT_EQ(s.TextShortcuts[i], scCtrl | keys[i]) << i;
}

namespace {
// Every value differs from the desktop default, and the two resolutions differ from each other, so
// both an ignored hook and swapped axes are noticed.
bool ScreenOf1990(TSysScreenInfo& i) {
  i.BitsPerPixel = 8;
  i.DpiX = 120;
  i.DpiY = 72;
  i.RemoteSession = true;
  return true;
}
// Deriving the value from the metric gives each one its own number, which exposes a field filled
// from the wrong metric.
bool ThickMetrics(TSysMetric m, Integer& v) {
  v = 10 + static_cast<Integer>(m);
  return true;
}
}  // namespace

TEST(GlobalSettings, CreationReadsScreenProcessorAndMetrics) {
  {
    // Relies on both hooks being null at this point.
    TZVRadudizGlobalSettings s;  // no windowing layer: the defaults of a desktop
    EXPECT_EQ(s.ScreenColorDepth, 32);
    EXPECT_EQ(s.ScreenDpiX, 96);
    EXPECT_EQ(s.ScreenDpiY, 96);
    EXPECT_FALSE(s.RemoteSession);
    EXPECT_EQ(s.EdgeWidth, 2);
    EXPECT_EQ(s.EdgeHeight, 2);
    EXPECT_EQ(s.BorderWidth, 1);
    EXPECT_EQ(s.BorderHeight, 1);
    EXPECT_EQ(s.HScrollHeight, 17);
    EXPECT_EQ(s.MMXAvailable, SysCpuHasMMX());
  }
  // The hooks matter only while the constructor runs. They are cleared straight after it, before
  // any check, so later objects see the defaults again; the checks then show that the object kept
  // its own copies.
  ZVScreenInfoHook = ScreenOf1990;
  ZVSysMetricHook = ThickMetrics;
  TZVRadudizGlobalSettings s;
  ZVScreenInfoHook = nullptr;
  ZVSysMetricHook = nullptr;
  EXPECT_EQ(s.ScreenColorDepth, 8);
  EXPECT_EQ(s.ScreenDpiX, 120);
  EXPECT_EQ(s.ScreenDpiY, 72);
  EXPECT_TRUE(s.RemoteSession);
  EXPECT_EQ(s.EdgeWidth, 10 + smEdgeWidth);
  EXPECT_EQ(s.EdgeHeight, 10 + smEdgeHeight);
  EXPECT_EQ(s.BorderWidth, 10 + smBorderWidth);
  EXPECT_EQ(s.BorderHeight, 10 + smBorderHeight);
  EXPECT_EQ(s.HScrollHeight, 10 + smHScrollHeight);
}

// Other tests of this executable use the process-wide object, so it is not freed here.
TEST(GlobalSettings, OneObjectWithItsDefaults) {
  TZVRadudizGlobalSettings* a = GetGlobalSettings();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetGlobalSettings(), a);
  EXPECT_EQ(a->DefaultDpiX, 300);
  EXPECT_EQ(a->DefaultDpiY, 300);
  // The weights are percentages, 21 + 71 + 8, so a change to one has to be balanced in the others
  // or grey values would get lighter or darker.
  EXPECT_EQ(a->GrayWeightR + a->GrayWeightG + a->GrayWeightB, 100);
  EXPECT_EQ(a->MaxThreads, 4);
}

// The default interface font belongs to the settings that hold it: LeakSanitizer reports it
// when freeing the settings leaves it behind.
TEST(GlobalSettings, FreeingThemFreesTheDefaultUIFont) {
  // This call is what creates the font; without it there would be nothing to free and the test
  // would prove nothing.
  ASSERT_NE(GetDefaultUIFont(), nullptr);
  FreeGlobalSettings();
  // The getter builds a new object after the old one is freed, and that object starts without a
  // font.
  EXPECT_EQ(GetGlobalSettings()->DefaultUIFont, nullptr);
}

TEST(GlobalSettings, ThreadsAskingFirstShareOneObjectAndOneCoreCount) {
  // Without this an earlier test would already have created the object, and the threads would not
  // compete to create it.
  FreeGlobalSettings();  // start from no object
  constexpr int kThreads = 8;
  // Both vectors get their full size before the threads start. Each thread then writes only its
  // own element, so no lock is needed and no reallocation can move the storage under it.
  std::vector<TZVRadudizGlobalSettings*> seen(kThreads);
  std::vector<Integer> cores(kThreads);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop changes it while threads are running; the
  // vectors are captured by reference and outlive the threads.
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      seen[size_t(i)] = GetGlobalSettings();
      cores[size_t(i)] = GetProcessorCoreCount();
    });
  // Joining first makes the threads' writes visible here and ends their use of the vectors.
  for (auto& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(seen[size_t(i)], GetGlobalSettings());
    EXPECT_EQ(cores[size_t(i)], GetGlobalSettings()->ProcessorCoreCount.load());
  }
  // The stored count starts at -1, so a value of at least 1 shows that it was really determined.
  EXPECT_GE(cores[0], 1);
}

TEST(GlobalSettings, CustomColorsAndDialogBackground) {
  TZVRadudizGlobalSettings s;
  std::string def = s.GetCustomColors();
  // One entry is 13 characters, and its line break makes 15. The last entry has no break after it,
  // which is why the end of the text is compared over 13 characters only.
  EXPECT_EQ(def.substr(0, 15), "ColorA=D670DA\r\n");
  EXPECT_EQ(def.substr(def.size() - 13), "ColorP=1E69D2");
  // Counting starts at 1 because 16 entries are separated by only 15 breaks; each step of 2 moves
  // past the break just found.
  size_t lines = 1;
  for (size_t p = 0; (p = def.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 16u);
  s.ColorDialogCustomColors = "ColorA=FFFFFF";
  // A stored text replaces the whole default list; the missing entries are not filled in.
  EXPECT_EQ(s.GetCustomColors(), "ColorA=FFFFFF");

  // Style 3 needs a graphic, and with none set the getter answers 0. Style 2 has no such condition
  // and is returned as stored.
  s.DialogBackgroundStyle = 3;
  EXPECT_EQ(s.GetDialogBackgroundStyle(), 0);  // no graphic
  s.DialogBackgroundStyle = 2;
  EXPECT_EQ(s.GetDialogBackgroundStyle(), 2);
  EXPECT_TRUE(s.GetUseGDIPlus());
  s.UseGDIPlus = false;
  EXPECT_FALSE(s.GetUseGDIPlus());
  EXPECT_EQ(LookupThemeColor(5, 0x123456, true), 0x123456);
}

namespace {
// Fixed answers for the add-on hook, so the result does not depend on what is installed.
bool AddOnPresent() { return true; }
bool AddOnMissing() { return false; }
}  // namespace

TEST(GlobalSettings, CameraRawEngineResolvesAtEachCall) {
  TZVRadudizGlobalSettings s;
  // The hook is shared by the whole process and is put back at the end. The checks in between are
  // EXPECTs, so a failed one does not skip that.
  auto saved = ZVAddOnLibraryAvailable;
  ZVAddOnLibraryAvailable = nullptr;
  EXPECT_EQ(s.GetCameraRawEngine(), 2);
  ZVAddOnLibraryAvailable = AddOnMissing;
  EXPECT_EQ(s.GetCameraRawEngine(), 2);
  ZVAddOnLibraryAvailable = AddOnPresent;
  // The same object answered 2 a moment ago, so the choice cannot be cached while the setting is
  // 0: 1 with the add-on, 2 without it or without a hook.
  EXPECT_EQ(s.GetCameraRawEngine(), 1);
  // A setting other than 0 is an explicit choice and is returned without regard to the add-on.
  s.CameraRawEngine = 3;
  EXPECT_EQ(s.GetCameraRawEngine(), 3);
  ZVAddOnLibraryAvailable = saved;
}

TEST(GlobalSettings, IsLanguageEnglishFollowsSettingThenLocale) {
  // IsLanguageEnglish takes no argument and reads the shared settings, so the test has to change
  // those and restore them.
  TZVRadudizGlobalSettings* s = GetGlobalSettings();
  const TZVLanguageId saved = s->WordsLanguage;
  // Language 0 leaves the decision to the locale, where "C" counts as English. Any other language
  // decides alone: 1 is English even under a German locale, and 3 is not even under an American
  // one.
  struct { TZVLanguageId lang; const char* locale; bool english; } cases[] = {
      {0, "de_DE.UTF-8", false}, {0, "en_GB.UTF-8", true}, {0, "C", true},
      {1, "de_DE.UTF-8", true},  {3, "en_US.UTF-8", false}, {0, "zh_CN", false}};
  for (const auto& c : cases) {
    s->WordsLanguage = c.lang;
    SetSysLocaleName(c.locale);
    EXPECT_EQ(IsLanguageEnglish(), c.english) << int(c.lang) << " " << c.locale;
  }
  // Both the locale name and the language are process-wide, and leaving either changed would
  // affect later tests.
  ResetSysLocaleName();
  s->WordsLanguage = saved;
}

}  // namespace zvt_settings_test
