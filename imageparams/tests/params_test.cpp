/*
 * Pins down the behaviour of one image's parameter set: its defaults, the setters that keep
 * related fields equal, copying, clearing of metadata, and the record of who assigned a value.
 * Most tests build a TIOParams on the stack, change it through fields or setters and compare the
 * outcome. Tests that need an input/output component as owner install fake services through
 * IOServicesScope, which puts the earlier ones back. The services and the loading defaults are
 * shared by the whole process, so a test that changes them has to restore them before the next one
 * runs.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <utility>
#include "Classes.h"
#include "zvioparams.h"
#include "zvannot.h"
#include "zvdicomtags.h"
#include "zvdict.h"
#include "zvexif.h"
#include "zvicc.h"
#include "zvmakernote.h"
#include "zvmarkers.h"
#include "zvxBitmaps.h"

namespace zvt_params_test {

namespace {
// Comparing with exactly 1 makes a tag that was added twice fail as well, so a true result proves
// both presence and uniqueness.
bool HasTag(const TIOParams& P, Integer Tag) {
  return std::count(P.EXIF_Tags.begin(), P.EXIF_Tags.end(), Tag) == 1;
}

// A stand-in input/output component, recognised through the installed services.
class TFakeIO : public TObject {
 public:
  Integer W = 0, H = 0;
  bool HasBitmap = false;
  // Counts the calls of ResolutionChanged, so a test can tell that the owner was notified.
  Integer Refreshes = 0;
};

// Swaps the process-wide service hooks for ones that understand TFakeIO, for the lifetime of the
// object. The whole set is saved before any hook is replaced and written back on destruction, so
// an assertion that leaves the test early still restores it.
class IOServicesScope {
 public:
  IOServicesScope() {
    saved_ = GetIOParamsIOServices();
    auto& s = GetIOParamsIOServices();
    // This check is what makes the static_cast in the other two hooks valid: they may only be
    // handed objects it has accepted.
    s.IsIOComponent = [](TObject* O) { return dynamic_cast<TFakeIO*>(O) != nullptr; };
    // The return value tells whether there is a bitmap, and with it whether W and H are to be
    // used. Both are filled in either case.
    s.GetBitmapSize = [](TObject* O, Integer& W, Integer& H) {
      auto* io = static_cast<TFakeIO*>(O);
      W = io->W;
      H = io->H;
      return io->HasBitmap;
    };
    s.ResolutionChanged = [](TObject* O) { static_cast<TFakeIO*>(O)->Refreshes++; };
  }
  ~IOServicesScope() { GetIOParamsIOServices() = saved_; }

 private:
  TIOParamsIOServices saved_;
};
}  // namespace

TEST(IOParams, DefaultsOfAComponentsParameters) {
  // The scope has to exist before the parameters are constructed, because the constructor already
  // classifies its owner and asks for the bitmap size. Being declared first, it and io also
  // outlive p.
  IOServicesScope scope;
  TFakeIO io;
  io.HasBitmap = true;
  io.W = 40;
  io.H = 30;
  TIOParams p(&io);
  EXPECT_EQ(p.GetOwnerIO(), &io);
  EXPECT_EQ(p.DpiX, 300);
  EXPECT_EQ(p.DpiY, 300);
  // The EXIF resolution stays at 0 although the dpi defaults to 300: a reset does not run the
  // setters that couple the two.
  EXPECT_EQ(p.EXIF_XResolution, 0);
  EXPECT_EQ(p.EXIF_YResolution, 0);
  EXPECT_EQ(p.TIFF_Orientation, 1);
  EXPECT_EQ(p.EXIF_Orientation, 0);
  EXPECT_EQ(p.ImageIndex, 0);
  EXPECT_EQ(p.ImageCount, 0);
  EXPECT_EQ(p.GIF_Version, "GIF89a");
  EXPECT_EQ(p.Width, 40);
  EXPECT_EQ(p.Height, 30);
  EXPECT_GT(io.Refreshes, 0);
  // A component without a bitmap leaves the size as it was.
  io.HasBitmap = false;
  // 7 matches neither the fake's 40 nor the plain default of 0, so it shows that the reset left
  // the field alone rather than refilling it.
  p.Width = 7;
  p.SetDefaults();
  EXPECT_EQ(p.Width, 7);
}

TEST(IOParams, EveryCatalogueFieldHasItsDefault) {
  TIOParams p;
  // General
  EXPECT_EQ(p.BitsPerSample, 8);
  EXPECT_EQ(p.SamplesPerPixel, 3);
  EXPECT_TRUE(p.ReadMetadata);
  EXPECT_FALSE(p.NativePixelFormat);
  EXPECT_EQ(p.ColorMapCount(), 0);
  EXPECT_EQ(p.GetOwner(), nullptr);
  // TIFF
  EXPECT_EQ(p.TIFF_Compression, 0);
  // In this group -1 means that nothing is chosen or known, as 0 is already a usable index.
  EXPECT_EQ(p.TIFF_SubIndex, -1);
  EXPECT_EQ(p.TIFF_PhotometInterpret, 2);
  EXPECT_EQ(p.TIFF_PlanarConf, 1);
  EXPECT_EQ(p.TIFF_GetTile, -1);
  EXPECT_EQ(p.TIFF_PageNumber, -1);
  EXPECT_EQ(p.TIFF_PageCount, -1);
  EXPECT_EQ(p.TIFF_JPEGQuality, 80);
  EXPECT_EQ(p.TIFF_JPEGColorSpace, 2);
  EXPECT_EQ(p.TIFF_ZIPCompression, 1);
  EXPECT_EQ(p.TIFF_FillOrder, 1);
  EXPECT_TRUE(p.TIFF_ByteOrder);
  EXPECT_FALSE(p.TIFF_BigTIFF);
  // GIF, JPEG, JPEG 2000, PCX, BMP
  EXPECT_EQ(p.GIF_Action, 2);
  EXPECT_EQ(p.GIF_TranspColor, MakeRGB(0, 0, 0));
  EXPECT_EQ(p.JPEG_ColorSpace, 2);
  EXPECT_EQ(p.JPEG_Quality, 80);
  EXPECT_EQ(p.JPEG_Scale, 1);
  EXPECT_EQ(p.JPEG_ChromaSubsampling, 1);
  EXPECT_EQ(p.JPEG_ScaleUsed, 1);
  EXPECT_EQ(p.J2000_ColorSpace, 1);
  EXPECT_DOUBLE_EQ(p.J2000_Rate, 0.95);
  EXPECT_DOUBLE_EQ(p.J2000_Quality, 100.0);
  EXPECT_EQ(p.PCX_Version, 5);
  EXPECT_EQ(p.PCX_Compression, 1);
  EXPECT_EQ(p.BMP_Version, 1);
  EXPECT_EQ(p.BMP_Compression, 0);
  // Icons, PNG, DICOM, Targa
  EXPECT_EQ(p.ICO_Background, MakeRGB(255, 255, 255));
  EXPECT_EQ(p.CUR_Background, MakeRGB(255, 255, 255));
  EXPECT_EQ(p.ICO_BitCount[0], 8);
  // Only the first of the 16 icon entries has a depth by default; a zero depth and an empty size
  // leave the others unused.
  for (int i = 1; i < 16; ++i) EXPECT_EQ(p.ICO_BitCount[i], 0);
  for (const auto& sz : p.ICO_Sizes) EXPECT_EQ(sz, TSize{});
  EXPECT_EQ(p.PNG_Compression, 5);
  EXPECT_EQ(p.PNG_TextKeys.Count(), 0);
  EXPECT_EQ(p.DICOM_Range, zvdrWindow);
  EXPECT_EQ(p.DICOM_JPEGQuality, 80);
  EXPECT_DOUBLE_EQ(p.DICOM_J2000Rate, 0.07);
  EXPECT_DOUBLE_EQ(p.DICOM_RescaleSlope, 1.0);
  EXPECT_EQ(p.DICOM_Compression, 1);
  // The OrNull accessors look without creating. GetDicomTags would make the tag set here and the
  // check would prove nothing.
  EXPECT_EQ(p.DicomTagsOrNull(), nullptr);
  EXPECT_TRUE(p.TGA_Compressed);
  EXPECT_DOUBLE_EQ(p.TGA_AspectRatio, 1.0);
  EXPECT_DOUBLE_EQ(p.TGA_Gamma, 2.2);
  EXPECT_EQ(p.TGA_Date, CurrentDate());
  // EXIF and GPS
  EXPECT_EQ(p.EXIF_BrightnessValue, -1000);
  EXPECT_EQ(p.EXIF_CompressedBitsPerPixel, 0);
  EXPECT_EQ(p.EXIF_ExposureTime, -1);
  EXPECT_EQ(p.EXIF_WhitePoint[1], -1);
  EXPECT_EQ(p.EXIF_SubjectArea[3], -1);
  EXPECT_EQ(p.EXIF_ISOSpeedRatings[0], 0);
  EXPECT_TRUE(p.EXIF_Tags.empty());
  EXPECT_EQ(p.EXIF_Bitmap, nullptr);
  EXPECT_EQ(p.GPS_Altitude, 0);
  // Video, PostScript, PDF, RAW, raw pixels, PSD, HD Photo, layers, SVG
  EXPECT_EQ(p.PS_PaperWidth, 595);
  EXPECT_EQ(p.PS_PaperHeight, 842);
  EXPECT_EQ(p.PS_Compression, 1);
  EXPECT_EQ(p.PS_Title, "No Title");
  EXPECT_EQ(p.PDF_Compression, 2);
  EXPECT_DOUBLE_EQ(p.RAW_Gamma, 2.222);
  EXPECT_DOUBLE_EQ(p.RAW_GammaSlope, 4.5);
  EXPECT_TRUE(p.RAW_QuickInterpolate);
  EXPECT_EQ(p.RAW_OutputColorSpace, 1);
  EXPECT_EQ(p.RAW_HighlightMode, 1);
  EXPECT_EQ(p.BMPRAW_RowAlign, 8);
  EXPECT_TRUE(p.PSD_ReplaceLayers);
  EXPECT_TRUE(p.PSD_HasMergedImage);
  EXPECT_DOUBLE_EQ(p.HDP_ImageQuality, 0.9);
  EXPECT_EQ(p.RUZ_Compression, -1);
  EXPECT_TRUE(p.RUZ_BackgroundLayer);
  EXPECT_EQ(p.SVG_ImageCompression, 8);
}

TEST(IOParams, SetDefaultsRestoresChangedFieldsButNotJpegWarnings) {
  TIOParams p;
  p.TIFF_Compression = 5;
  p.PS_Title = "x";
  p.GIF_Comments.Add("c");
  p.ColorMap.resize(4);
  // A reset deliberately skips this counter, so the 3 must still be there after SetDefaults, while
  // the fields around it go back.
  p.JPEG_WarningCount = 3;
  p.SetExifFlash(1);
  // The getters are called for their side effect: they create the tag set and the input profile,
  // so that the reset has something to drop.
  p.GetDicomTags();
  p.GetImageICCProfile();
  p.JPEG_MarkerList->AddMarker(JPEG_APP0, "JFIF", 4);
  p.Dict->SetIntegerValue(u"k", 1);
  p.SetDefaults();
  EXPECT_EQ(p.TIFF_Compression, 0);
  EXPECT_EQ(p.PS_Title, "No Title");
  EXPECT_EQ(p.GIF_Comments.Count(), 0);
  EXPECT_EQ(p.ColorMapCount(), 0);
  EXPECT_EQ(p.JPEG_WarningCount, 3);
  EXPECT_TRUE(p.EXIF_Tags.empty());
  // Two kinds of holder behave differently on a reset. The DICOM tags and the profile are removed
  // and read as null, whereas the marker list and the dictionary remain as objects and are only
  // emptied.
  EXPECT_EQ(p.DicomTagsOrNull(), nullptr);
  EXPECT_EQ(p.InputICCProfileOrNull(), nullptr);
  EXPECT_EQ(p.JPEG_MarkerList->GetCount(), 0);
  EXPECT_TRUE(p.Dict->IsEmpty());
}

TEST(IOParams, LoadingDefaultsAndLzwHooksAreTakenAtEachReset) {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  // Only the address of this variable matters; it serves as a recognisable hook pointer and is
  // never called.
  int hook = 0;
  gs->TIFFLZWDecompress = &hook;
  gs->ParamDefaults->JPEGQuality = 55;
  gs->ParamDefaults->AutoOrientation = true;
  TIOParams p;
  EXPECT_EQ(p.TIFF_LZWDecompress, &hook);
  EXPECT_EQ(p.JPEG_Quality, 55);
  EXPECT_EQ(p.TIFF_JPEGQuality, 55);
  EXPECT_TRUE(p.JPEG_AutoOrientation);
  EXPECT_TRUE(p.TIFF_AutoOrientation);
  // Putting the global settings back serves two purposes: later tests rely on 80, false and no
  // hook, and the change lets the next lines show that an existing object notices it only at its
  // next reset.
  gs->TIFFLZWDecompress = nullptr;
  gs->ParamDefaults->JPEGQuality = 80;
  gs->ParamDefaults->AutoOrientation = false;
  EXPECT_EQ(p.TIFF_LZWDecompress, &hook);  // only the next reset sees the change
  p.SetDefaults();
  EXPECT_EQ(p.TIFF_LZWDecompress, nullptr);
  EXPECT_EQ(p.JPEG_Quality, 80);
}

TEST(IOParams, ResolutionSetters) {
  TIOParams p;
  // The whole-number dpi takes the integer part, so 72.9 becomes 72 and not 73, while the EXIF
  // field keeps the fraction.
  p.SetExifXResolution(72.9);
  EXPECT_EQ(p.DpiX, 72);
  EXPECT_DOUBLE_EQ(p.EXIF_XResolution, 72.9);
  // The coupling also works the other way: setting the dpi overwrites the 72.9, so no stale
  // fraction is left beside the new value.
  p.SetHorizontalDpi(96);
  EXPECT_EQ(p.DpiX, 96);
  EXPECT_EQ(p.EXIF_XResolution, 96);
  p.SetExifYResolution(150.5);
  EXPECT_EQ(p.DpiY, 150);
  EXPECT_DOUBLE_EQ(p.EXIF_YResolution, 150.5);
}

TEST(IOParams, CoupledSetters) {
  TIOParams p;
  // One call has to reach the general index and the copies kept per format. A format field left
  // out of the setter would still show 0 here.
  p.SetFrameIndex(4);
  for (Integer v : {p.ImageIndex, p.TIFF_ImageIndex, p.GIF_ImageIndex, p.DCX_ImageIndex, p.ICO_ImageIndex,
                    p.CUR_ImageIndex})
    EXPECT_EQ(v, 4);
  p.SetFrameCount(9);
  for (Integer v : {p.ImageCount, p.TIFF_ImageCount, p.GIF_ImageCount, p.AVI_FrameCount, p.MEDIAFILE_FrameCount})
    EXPECT_EQ(v, 9);
  p.SetExifOrientation(6);
  EXPECT_EQ(p.TIFF_Orientation, 6);
  // The two orientation setters mirror each other, so whichever ran last decides both fields: 6 is
  // replaced by 3 on the EXIF side too.
  p.SetTiffOrientation(3);
  EXPECT_EQ(p.EXIF_Orientation, 3);
  p.SetGetExifThumbnail(true);
  EXPECT_TRUE(p.GetThumbnail && p.JPEG_GetExifThumbnail && p.RAW_GetExifThumbnail && p.RUZ_GetThumbnail);
  // The four thumbnail switches are not symmetrical. The general setter turns all of them on;
  // clearing the RAW one leaves the general one on, clearing the JPEG one takes the general one
  // with it, and the RUZ one is untouched by either.
  p.SetRawGetExifThumbnail(false);
  EXPECT_TRUE(p.GetThumbnail);
  p.SetJpegGetExifThumbnail(false);
  EXPECT_FALSE(p.GetThumbnail || p.JPEG_GetExifThumbnail);
  EXPECT_TRUE(p.RUZ_GetThumbnail);
  p.SetAutoOrientation(true);
  EXPECT_TRUE(p.AutoOrientation && p.TIFF_AutoOrientation && p.JPEG_AutoOrientation);
}

TEST(IOParams, SampleFormatByPixelFormat) {
  struct Case {
    TZVPixelFormat Format;
    Integer Bits, Samples;
  };
  const Case cases[] = {{.Format = zv1g, .Bits = 1, .Samples = 1},     {.Format = zv8p, .Bits = 8, .Samples = 1},
                        {.Format = zv8g, .Bits = 8, .Samples = 1},     {.Format = zv16g, .Bits = 16, .Samples = 1},
                        {.Format = zv24RGB, .Bits = 8, .Samples = 3}};
  for (const auto& c : cases) {
    TIOParams p;
    p.SetSampleFormat(c.Format);
    EXPECT_EQ(p.BitsPerSample, c.Bits) << int(c.Format);
    EXPECT_EQ(p.SamplesPerPixel, c.Samples) << int(c.Format);
    // Only the 8-bit grey format changes the JPEG colour space. The other single-sample formats,
    // 1-bit, palette and 16-bit grey, keep the default of 2.
    EXPECT_EQ(p.JPEG_ColorSpace, c.Format == zv8g ? 1 : 2);
  }
}

TEST(IOParams, ExifSettersKeepThePresentTagSet) {
  TIOParams p;
  // Assigning the absent value must not register the tag, even though the setter was called.
  p.SetExifBrightnessValue(-1000);
  EXPECT_FALSE(HasTag(p, 37379));
  // -999 is the nearest whole number to the absent -1000, and it is set twice because HasTag would
  // reject a second entry for the same tag.
  p.SetExifBrightnessValue(-999);
  p.SetExifBrightnessValue(-999);
  EXPECT_TRUE(HasTag(p, 37379));
  p.SetExifBrightnessValue(-1000);
  EXPECT_FALSE(HasTag(p, 37379));
  p.SetExifCompressedBitsPerPixel(-1);  // its absent value is 0
  EXPECT_TRUE(HasTag(p, 37122));
  p.SetExifPixelXDimension(640);
  EXPECT_TRUE(HasTag(p, 40962));
  EXPECT_EQ(p.EXIF_PixelXDimension, 640);
  // Index 4 is answered with 0, while index 3 below returns what was stored in the field.
  EXPECT_EQ(p.GetRawMultiplier(4), 0);
  p.RAW_Multiplier[3] = 1.5;
  EXPECT_EQ(p.GetRawMultiplier(3), 1.5);
}

TEST(IOParams, AssignCopiesColourMapFramesAndHolders) {
  TIOParams src;
  src.ColorMap.resize(16);
  // Each entry differs in all its channels, for example entry 15 is (15, 30, 45), so a shifted or
  // shortened copy cannot compare equal.
  for (int i = 0; i < 16; ++i) src.ColorMap[i] = MakeRGB(Byte(i), Byte(2 * i), Byte(3 * i));
  src.SetFrameIndex(3);
  src.SetFrameCount(5);
  src.SetHorizontalDpi(200);
  src.SetExifOrientation(8);
  src.SetExifFNumber(2.8);
  src.JPEG_WarningCount = 7;
  src.PNG_TextKeys.Add("Title");
  src.TIFF_PhotoshopImageResources = {1, 2, 3};
  src.JPEG_MarkerList->AddMarker(JPEG_COM, "hello", 5);
  src.IPTC_Info->AddItem(2, 120, 3, "abc");
  src.GetDicomTags()->AddElement(0x0010, 0x0010, {}, "Doe", 3, dvPN);
  src.GetImageICCProfile()->LoadSRGBProfile();
  src.RadudizAnnotations->Data = {9, 9};
  src.EXIF_MakerNote->SetRawNote("note", 4);
  src.Dict->SetIntegerValue(u"answer", 42);
  src.EXIF_Bitmap = std::make_unique<TZVBitmap>(2, 2, zv24RGB);
  // A row of two 24-bit pixels holds six bytes; filling the second row lets the copy be checked at
  // its very last byte, index 5.
  std::memset(src.EXIF_Bitmap->GetScanline(1), 0x7F, 6);

  TIOParams dst;
  // The target starts with an output profile and a warning count of its own. The first must
  // disappear, as the source has no such profile; the second must survive, as warnings are not
  // copied.
  dst.GetOutputICCProfile();
  dst.JPEG_WarningCount = 1;
  dst.Assign(&src);
  ASSERT_EQ(dst.ColorMapCount(), 16);
  EXPECT_EQ(dst.ColorMap, src.ColorMap);
  for (Integer v : {dst.ImageIndex, dst.TIFF_ImageIndex, dst.GIF_ImageIndex, dst.DCX_ImageIndex,
                    dst.ICO_ImageIndex, dst.CUR_ImageIndex})
    EXPECT_EQ(v, 3);
  EXPECT_EQ(dst.ImageCount, 5);
  EXPECT_EQ(dst.DpiX, 200);
  // Only the horizontal dpi was set in the source, so the vertical one arrives as the default 300.
  EXPECT_EQ(dst.DpiY, 300);
  EXPECT_EQ(dst.TIFF_Orientation, 8);
  EXPECT_EQ(dst.EXIF_Orientation, 8);
  EXPECT_EQ(dst.EXIF_FNumber, 2.8);
  // The set of present tags travels with the values; without it a writer could not tell that the
  // F-number was given.
  EXPECT_TRUE(HasTag(dst, 33437));
  EXPECT_EQ(dst.JPEG_WarningCount, 1);
  EXPECT_EQ(dst.PNG_TextKeys.Count(), 1);
  EXPECT_EQ(dst.TIFF_PhotoshopImageResources, src.TIFF_PhotoshopImageResources);
  EXPECT_EQ(dst.JPEG_MarkerList->GetCount(), 1);
  EXPECT_EQ(dst.IPTC_Info->GetCount(), 1);
  ASSERT_NE(dst.DicomTagsOrNull(), nullptr);
  EXPECT_EQ(dst.DicomTagsOrNull()->GetElementTextOf(0x0010, 0x0010), "Doe");
  ASSERT_NE(dst.InputICCProfileOrNull(), nullptr);
  EXPECT_EQ(dst.InputICCProfileOrNull()->RawSize(), src.InputICCProfileOrNull()->RawSize());
  EXPECT_EQ(dst.OutputICCProfileOrNull(), nullptr);  // absent in the source
  EXPECT_EQ(dst.RadudizAnnotations->Data, src.RadudizAnnotations->Data);
  EXPECT_EQ(dst.EXIF_MakerNote->RawNoteSize(), 4);
  EXPECT_TRUE(dst.Dict->HasKey(u"answer"));
  ASSERT_NE(dst.EXIF_Bitmap, nullptr);
  // The thumbnail is held by a unique_ptr, so the copy needs a bitmap of its own. Equal pointers
  // would mean two owners and a double delete.
  EXPECT_NE(dst.EXIF_Bitmap.get(), src.EXIF_Bitmap.get());
  EXPECT_EQ(dst.EXIF_Bitmap->GetWidth(), 2);
  EXPECT_EQ(static_cast<Byte*>(dst.EXIF_Bitmap->GetScanline(1))[5], 0x7F);

  // Assigning an empty source checks the opposite direction: holders that exist in the target must
  // be removed, not just left unfilled.
  TIOParams empty;
  dst.Assign(&empty);
  EXPECT_EQ(dst.ColorMapCount(), 0);
  EXPECT_EQ(dst.DicomTagsOrNull(), nullptr);
  EXPECT_EQ(dst.EXIF_Bitmap, nullptr);
  EXPECT_EQ(dst.DpiX, 300);  // not the 0 of the empty source's EXIF resolution
}

TEST(IOParams, AssignCompressionInfoCopiesOnlyWritingOptions) {
  TIOParams src;
  src.TIFF_Compression = 5;
  src.JPEG_Quality = 33;
  src.PNG_Filter = 2;
  src.BitsPerSample = 1;
  // The coupled setter writes both orientation fields, and the check below reads the EXIF one to
  // see that the pair stays equal in the target.
  src.SetTiffOrientation(4);
  // Width and the GIF delay belong to the particular image rather than to how it is compressed, so
  // both must stay 0 in the target.
  src.Width = 99;
  src.GIF_DelayTime = 12;
  TIOParams dst;
  dst.AssignCompressionInfo(&src);
  EXPECT_EQ(dst.TIFF_Compression, 5);
  EXPECT_EQ(dst.JPEG_Quality, 33);
  EXPECT_EQ(dst.PNG_Filter, 2);
  EXPECT_EQ(dst.BitsPerSample, 1);
  EXPECT_EQ(dst.EXIF_Orientation, 4);
  EXPECT_EQ(dst.Width, 0);
  EXPECT_EQ(dst.GIF_DelayTime, 0);
}

TEST(IOParams, ClearMetadataByKind) {
  // Puts something into each kind of metadata that ClearMetadata can remove. Three JPEG segments
  // go in, one of them carrying a colour profile and one EXIF data, because those two are tied to
  // kinds of their own.
  auto fill = [](TIOParams& p) {
    p.JPEG_MarkerList->AddMarker(JPEG_APP0, "JFIF", 4);
    p.JPEG_MarkerList->AddMarker(JPEG_APP2, "ICC_PROFILE", 11);
    p.JPEG_MarkerList->AddMarker(JPEG_APP1, "Exif\0\0", 6);
    p.IPTC_Info->AddItem(2, 5, 1, "x");
    p.GetImageICCProfile()->LoadSRGBProfile();
    p.SetExifFlash(1);
    p.PNG_TextKeys.Add("k");
    p.TGA_Author = "me";
    p.GetDicomTags();
    p.DICOM_RescaleSlope = 3;
    p.GetImagingAnnotations();
    p.SetXmpText("{\"a\":1}");
  };
  TIOParams p;
  fill(p);
  // With the marker kind alone, the segment holding the ICC profile is spared and the count drops
  // from 3 to 1. It goes only when the ICC kind is named too, as in the next call.
  p.ClearMetadata(zvmdJpegMarkers);
  ASSERT_EQ(p.JPEG_MarkerList->GetCount(), 1);
  EXPECT_EQ(p.JPEG_MarkerList->GetMarkerType(0), JPEG_APP2);
  EXPECT_EQ(p.IPTC_Info->GetCount(), 1);
  p.ClearMetadata(zvmdJpegMarkers | zvmdICC);
  EXPECT_EQ(p.JPEG_MarkerList->GetCount(), 0);
  EXPECT_EQ(p.InputICCProfileOrNull(), nullptr);

  TIOParams q;
  fill(q);
  q.ClearMetadata(zvmdExif);
  EXPECT_TRUE(q.EXIF_Tags.empty());
  EXPECT_EQ(q.JPEG_MarkerList->GetCount(), 2);  // the EXIF segment went with the EXIF data
  // An empty mask means everything, not nothing, so a caller that computes the kinds must not pass
  // 0 to say that there is nothing to clear.
  q.ClearMetadata(0);
  EXPECT_EQ(q.JPEG_MarkerList->GetCount(), 0);
  EXPECT_EQ(q.IPTC_Info->GetCount(), 0);
  EXPECT_EQ(q.InputICCProfileOrNull(), nullptr);
  EXPECT_EQ(q.PNG_TextKeys.Count(), 0);
  EXPECT_EQ(q.TGA_Author, "");
  EXPECT_EQ(q.DicomTagsOrNull(), nullptr);
  EXPECT_EQ(q.DICOM_RescaleSlope, 1);
  EXPECT_EQ(q.ImagingAnnotationsOrNull(), nullptr);
  EXPECT_EQ(q.XMP_Text, "");
}

TEST(IOParams, ResetExifDeletesOnlyTheFirstExifSegment) {
  TIOParams p;
  p.JPEG_MarkerList->AddMarker(JPEG_APP1, "http://ns", 9);
  // Both EXIF segments have a letter right after the six-byte header, at index 6, so the check can
  // tell which of them was deleted. The first APP1 segment has other content and must be passed
  // over.
  p.JPEG_MarkerList->AddMarker(JPEG_APP1, "Exif\0\0A", 7);
  p.JPEG_MarkerList->AddMarker(JPEG_APP1, "Exif\0\0B", 7);
  p.EXIF_HasEXIFData = true;
  p.EXIF_MakerNote->SetRawNote("n", 1);
  p.ResetExif();
  ASSERT_EQ(p.JPEG_MarkerList->GetCount(), 2);
  // After the deletion the list holds the namespace segment and then B, which has moved from index
  // 2 to 1.
  EXPECT_EQ(p.JPEG_MarkerList->GetMarkerData(1)[6], 'B');
  EXPECT_FALSE(p.EXIF_HasEXIFData);
  EXPECT_EQ(p.EXIF_MakerNote->RawNoteSize(), 0);
}

TEST(IOParams, OptimizeForLoadSize) {
  TIOParams p;
  // A zero width gives no usable target size: the call returns false and the options stay at their
  // defaults.
  EXPECT_FALSE(p.OptimizeForLoadSize(0, 100, true));
  EXPECT_EQ(p.JPEG_Scale, 1);
  EXPECT_EQ(p.JPEG_DCTMethod, 0);
  EXPECT_EQ(p.J2000_Reduce, 0);
  EXPECT_FALSE(p.JPEG_GetExifThumbnail);

  // 120 by 120 is the largest size tested here for which the small EXIF thumbnail is good enough.
  // All the later calls reuse the same object, so they also show that switches turned on here are
  // turned off again.
  EXPECT_TRUE(p.OptimizeForLoadSize(120, 120, true));
  EXPECT_TRUE(p.JPEG_GetExifThumbnail);
  EXPECT_TRUE(p.GetThumbnail);
  EXPECT_EQ(p.JPEG_Scale, 0);
  EXPECT_EQ(p.JPEG_DCTMethod, 1);
  EXPECT_EQ(p.J2000_Reduce, -1);
  EXPECT_TRUE(p.RAW_HalfSize);
  EXPECT_TRUE(p.RAW_GetEmbeddedPreview);
  EXPECT_EQ(p.Width, 120);

  // One pixel more in width rules out the JPEG thumbnail, although the height is smaller. The RAW
  // thumbnail has a wider limit and is still accepted at 150 by 100, but no longer at 151.
  p.OptimizeForLoadSize(121, 90, true);
  EXPECT_FALSE(p.JPEG_GetExifThumbnail);
  EXPECT_TRUE(p.RAW_GetExifThumbnail);
  p.OptimizeForLoadSize(150, 100, true);
  EXPECT_TRUE(p.RAW_GetExifThumbnail);
  p.OptimizeForLoadSize(151, 100, true);
  EXPECT_FALSE(p.RAW_GetExifThumbnail);
  EXPECT_FALSE(p.OptimizeForLoadSize(300, 300, true));
  EXPECT_EQ(p.JPEG_DCTMethod, 0);  // width plus height of 500 and more keeps the default
  // At 1500 by 900 a half-size or preview image no longer serves, so the RAW shortcuts have to be
  // off.
  EXPECT_FALSE(p.OptimizeForLoadSize(1500, 900, true));
  EXPECT_FALSE(p.RAW_HalfSize);
  EXPECT_FALSE(p.RAW_GetEmbeddedPreview);
}

TEST(IOParams, FrameDelayByFormat) {
  TIOParams p;
  p.GIF_DelayTime = 7;
  p.FileType = zvfGIF;
  // GIF counts in hundredths of a second and the result is in milliseconds, so 7 becomes 70.
  EXPECT_EQ(p.GetFrameDelayTime(), 70);
  // The file type alone selects the source: the GIF delay is still 7, yet a PNG reports 0.
  p.FileType = zvfPNG;
  EXPECT_EQ(p.GetFrameDelayTime(), 0);
  p.FileType = zvfAVI;
  p.AVI_FrameDelayTime = 40.5;
  EXPECT_EQ(p.GetFrameDelayTime(), 40);  // half to even
  p.FileType = zvfDICOM;
  // This tag gives a rate in frames per second, so 25 turns into 1000 / 25 = 40 ms.
  p.GetDicomTags()->AddElement(0x0008, 0x2144, {}, "25", 2, dvIS);
  EXPECT_EQ(p.GetFrameDelayTime(), 40);
  // Both rates are now present and this one takes precedence: 1000 / 10 = 100 ms, not 40.
  p.GetDicomTags()->AddElement(0x0018, 0x0040, {}, "10", 2, dvIS);
  EXPECT_EQ(p.GetDicomFrameTime(), 100.0);
  TIOParams q;
  // This tag already holds a time in milliseconds and is passed through without a division,
  // fraction included.
  q.GetDicomTags()->AddElement(0x0018, 0x1063, {}, "33.5", 4, dvDS);
  EXPECT_DOUBLE_EQ(q.GetDicomFrameTime(), 33.5);
}

TEST(IOParams, DicomCompressionFollowsTheTransferSyntaxTag) {
  TIOParams p;
  // Without a tag set the choice is simply stored in the option; setting it must not create tags
  // as a side effect.
  p.SetDicomCompression(4);
  EXPECT_EQ(p.GetDicomCompression(), 4);
  EXPECT_EQ(p.DicomTagsOrNull(), nullptr);
  p.GetDicomTags();
  p.SetDicomCompression(9);
  // Twenty-two characters are the full length of the expected identifier, so whatever text may
  // follow it is ignored.
  EXPECT_EQ(p.DicomTagsOrNull()->GetElementTextOf(0x0002, 0x0010).substr(0, 22), "1.2.840.10008.1.2.4.90");
  EXPECT_EQ(p.GetDicomCompression(), 9);
  EXPECT_EQ(DicomTransferSyntaxUID(8), "1.2.840.10008.1.2.4.91");
  // A number without a transfer syntax yields an empty text instead of an error.
  EXPECT_EQ(DicomTransferSyntaxUID(11), "");
}

TEST(IOParams, NormalizesGpsCoordinates) {
  TIOParams p;
  p.GPS_LatitudeRef = "N";
  // Ninety minutes are one and a half degrees, so the carry gives 1 degree and 30 minutes. The
  // seconds come out of floating-point arithmetic, hence the tolerance in the check.
  p.GPS_LatitudeMinutes = 90;
  p.GPS_LongitudeRef = "S";
  p.GPS_LongitudeDegrees = 10.5;
  p.NormalizeGpsCoordinates();
  EXPECT_EQ(p.GPS_LatitudeDegrees, 1);
  EXPECT_EQ(p.GPS_LatitudeMinutes, 30);
  EXPECT_NEAR(p.GPS_LatitudeSeconds, 0, 1e-9);
  EXPECT_EQ(p.GPS_LatitudeRef, "N");
  // "S" on a longitude still negates; the longitude letters then give "W".
  EXPECT_EQ(p.GPS_LongitudeDegrees, 10);
  EXPECT_EQ(p.GPS_LongitudeMinutes, 30);
  EXPECT_EQ(p.GPS_LongitudeRef, "W");
  // A destination without reference and values is absent: it gets no reference.
  EXPECT_EQ(p.GPS_DestLatitudeRef, "");
  EXPECT_EQ(p.GPS_DestLongitudeRef, "");
  // With a reference and a value the destination now counts as present: 10.5 degrees south becomes
  // 10 degrees 30 minutes, and the sign survives as the letter S. The second call also runs over
  // the coordinates normalised before.
  p.GPS_DestLatitudeRef = "S";
  p.GPS_DestLatitudeDegrees = 10.5;
  p.NormalizeGpsCoordinates();
  EXPECT_EQ(p.GPS_DestLatitudeRef, "S");
  EXPECT_EQ(p.GPS_DestLatitudeDegrees, 10);
  EXPECT_EQ(p.GPS_DestLatitudeMinutes, 30);
}

TEST(IOParams, XmpTextIsParsedIntoTheDictionary) {
  TIOParams p;
  p.SetXmpText("<x:xmpmeta><rdf>1</rdf></x:xmpmeta>");
  EXPECT_TRUE(p.Dict->HasKey(u"XMP"));
  p.SetXmpText("");
  EXPECT_EQ(p.XMP_Text, "");
  // The text field and the dictionary can therefore differ after an empty packet; HasKey does not
  // tell whether XMP_Text is filled.
  EXPECT_TRUE(p.Dict->HasKey(u"XMP"));  // an empty packet leaves the earlier one
}

TEST(IOParams, ExifDates) {
  TIOParams p;
  p.EXIF_DateTimeOriginal = "2021:03:04 05:06:07";
  TDateTime expected = 0;
  ASSERT_TRUE(TryEncodeDateTime(2021, 3, 4, 5, 6, 7, expected));
  EXPECT_DOUBLE_EQ(p.GetExifDateTimeOriginal(), expected);
  p.SetExifDateTime(expected);
  EXPECT_EQ(p.EXIF_DateTime, "2021:03:04 05:06:07");
  // Zero stands for no date, so it is written as an empty text and not as the day the count starts
  // from.
  p.SetExifDateTime(0);
  EXPECT_EQ(p.EXIF_DateTime, "");
  // Besides malformed text these include well-formed dates that do not exist, such as 30 February,
  // month 13 and hour 25. All of them give 0 rather than being rolled over to a neighbouring date.
  for (const char* bad : {"", "0000:00:00 00:00:00", "2021:02:30 00:00:00", "2021:13:01 00:00:00", "garbage",
                          "2021:03:04 25:00:00"})
    EXPECT_EQ(ExifTextToDateTime(bad), 0) << bad;
  // Before the zero day of 30 December 1899 the day part is negative while the time fraction still
  // counts forward, so this moment is -1.5. Rounding that down to -2 would land on 28 December,
  // which the round trip would reveal.
  EXPECT_EQ(DateTimeToExifText(ExifTextToDateTime("1899:12:29 12:00:00")), "1899:12:29 12:00:00");
}

TEST(IOParams, OwnedByABitmapKeepsItsResolutionAndTakesItsSize) {
  TZVBitmap bmp(12, 7, zv24RGB);
  TIOParams p(&bmp);
  EXPECT_EQ(p.GetOwnerBitmap(), &bmp);
  EXPECT_EQ(p.GetOwnerIO(), nullptr);
  EXPECT_EQ(p.Width, 12);
  EXPECT_EQ(p.Height, 7);
  EXPECT_EQ(p.DpiX, 0);  // the bitmap's parameters keep their resolution across resets
  // The resolution is changed from 0 to show that the reset keeps the current value, not that it
  // writes a zero.
  p.DpiX = 150;
  p.SetDefaults();
  EXPECT_EQ(p.DpiX, 150);
  // Any other owner is not kept.
  TObject other;
  TIOParams q(&other);
  // An owner that is neither a bitmap nor an input/output component is dropped, so GetOwner gives
  // null instead of a pointer that no code path could use.
  EXPECT_EQ(q.GetOwner(), nullptr);
}

TEST(IOParams, AContainerCreatesAndFreesItsOwnParameters) {
  // The hooks are installed first, because the container is expected to create and free its
  // parameters from here on.
  InstallImageParamsHooks();
  TZVBitmap bmp(3, 2, zv24RGB);
  EXPECT_FALSE(bmp.HasParams());
  bmp.EnableParams(true);
  ASSERT_TRUE(bmp.HasParams());
  TIOParams* p = bmp.GetParams();
  EXPECT_EQ(p->GetOwnerBitmap(), &bmp);
  bmp.EnableParams(true);  // already there: the same object
  EXPECT_EQ(bmp.GetParams(), p);
  // The object behind p is given up here, so p must not be used after this line.
  bmp.EnableParams(false);
  EXPECT_EQ(bmp.GetParams(), nullptr);
  bmp.EnableParams(true);  // freed with the container
}

TEST(IOParams, ReadImageParamsNeedsAnInputOutputComponent) {
  TIOParams p;
  TMemoryStream s;
  // These parameters have no owner at all, so there is no component to do the reading and the call
  // has to throw, even with a valid stream.
  EXPECT_THROW(p.ReadImageParams(&s, zvfUnknown), EZVException);
}

TEST(ExifHeader, Recognition) {
  // The length is passed separately because the header contains zero bytes, at which a C string
  // would end.
  EXPECT_TRUE(IsExifHeader("Exif\0\0", 6));
  // Four bytes are enough when no more are there, but a fifth one has to match as well, which is
  // why "Exifx" is refused.
  EXPECT_TRUE(IsExifHeader("Exif", 4));
  EXPECT_FALSE(IsExifHeader("Exi", 3));
  EXPECT_FALSE(IsExifHeader("Exifx", 5));
  EXPECT_FALSE(IsExifHeader(nullptr, 10));
}

}  // namespace zvt_params_test

namespace zvt_params_test {

// Whose a value is follows who assigned it: within file work a reader or writer, outside it the
// application, whatever the value; a read gives back the application's value of an option a
// reader or writer stored; copies carry whose each value is.
TEST(IOParams, WhoseAValueIsFollowsWhoAssignedIt) {
  using F = TIOParamsFields;
  TIOParams p;
  EXPECT_FALSE(p.SetByApplication(&F::TIFF_Compression));  // a default is nobody's
  // A read fills the option and the depth: the file's.
  p.BeginRead();
  p.TIFF_Compression = 5;
  p.BitsPerSample = 1;
  // Storing through an element has to be attributed in the same way as storing a whole field.
  p.ICO_Sizes[0] = TSize{16, 16};
  p.EndFileWork();
  EXPECT_FALSE(p.SetByApplication(&F::TIFF_Compression));
  EXPECT_FALSE(p.SetByApplication(&F::BitsPerSample));
  // The same values assigned by the application are the application's; a next read keeps them.
  p.TIFF_Compression = 5;
  p.ICO_Sizes[0] = TSize{16, 16};
  EXPECT_TRUE(p.SetByApplication(&F::TIFF_Compression));
  // The copy receives the attribution along with the values: the compression arrives as the
  // application's, the depth as nobody's choice, although both were copied.
  TIOParams copy;
  copy.AssignCompressionInfo(&p);
  EXPECT_TRUE(copy.SetByApplication(&F::TIFF_Compression));
  EXPECT_FALSE(copy.SetByApplication(&F::BitsPerSample));
  p.BeginRead();
  EXPECT_EQ(p.TIFF_Compression, 5);
  // Reading through a const view selects the const element access, so the check looks at the
  // stored record without going through the assignable one.
  EXPECT_EQ(std::as_const(p.ICO_Sizes)[0].cx, 16);
  EXPECT_EQ(p.BitsPerSample, 8);  // what a file describes starts again from its default
  // A writer storing back the application's own value leaves it the application's; another value
  // is the file's until the next read gives the application's back.
  p.EndFileWork();
  // Unlike BeginRead, this only marks the following assignments as a reader's or writer's and
  // resets no options beforehand.
  p.BeginFileWork();
  p.TIFF_Compression = 5;
  p.GIF_FlagTranspColor = true;
  p.EndFileWork();
  EXPECT_TRUE(p.SetByApplication(&F::TIFF_Compression));
  EXPECT_FALSE(p.SetByApplication(&F::GIF_FlagTranspColor));
  p.BeginRead();
  // The application never assigned this flag, so what comes back is the default.
  EXPECT_FALSE(p.GIF_FlagTranspColor);
  p.EndFileWork();
}

// An element of an array field reads and assigns its members as the record's do, through the
// params as an application holds them: a member read leaves the field whose it was; a member given
// another value reaches the field (two in one expression both), which is then the application's.
TEST(IOParams, AnArrayFieldsElementMembersReadAndAssignAsTheRecordsDo) {
  using F = TIOParamsFields;
  TIOParams p;
  // Access goes through a pointer to the non-const object, so the assignable form of element
  // access is used even where a member is only read.
  TIOParams* params = &p;
  p.BeginRead();
  params->ICO_Sizes[0] = TSize{16, 16};
  params->ColorMap = {TRGB{.b = 3, .g = 2, .r = 1}, TRGB{.b = 30, .g = 20, .r = 10}};
  p.EndFileWork();
  EXPECT_EQ(params->ICO_Sizes[0].cx, 16);
  EXPECT_EQ(params->ColorMap[1].r, 10);
  // Two reads from the same element in one expression must not disturb each other: 16 + 16 gives
  // 32, and the field still belongs to the file afterwards.
  const Integer side = params->ICO_Sizes[0].cy + params->ICO_Sizes[0].cx;
  EXPECT_EQ(side, 32);
  EXPECT_FALSE(p.SetByApplication(&F::ICO_Sizes));
  EXPECT_FALSE(p.SetByApplication(&F::ColorMap));
  params->ICO_Sizes[0].cx = 64;
  // The comma keeps both changes in one full expression, so temporaries made by the first are
  // still alive during the second. Neither may write back an outdated copy of the record: g must
  // be 7 and b 30 + 1 = 31, with r still 10.
  params->ColorMap[1].g = 7, params->ColorMap[1].b += 1;
  EXPECT_EQ(std::as_const(p.ICO_Sizes)[0], (TSize{64, 16}));
  EXPECT_EQ(std::as_const(p.ColorMap)[1], (TRGB{.b = 31, .g = 7, .r = 10}));
  EXPECT_TRUE(p.SetByApplication(&F::ICO_Sizes));
  EXPECT_TRUE(p.SetByApplication(&F::ColorMap));
  // The application's size outlasts the next read, as an option it set.
  p.BeginRead();
  EXPECT_EQ(std::as_const(p.ICO_Sizes)[0], (TSize{64, 16}));
  p.EndFileWork();
}

}  // namespace zvt_params_test
