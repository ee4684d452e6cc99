// TIOParams: the description and options of one image as read from a file or to be written,
// with the options of every file format and the metadata holders.
#pragma once
#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Lists.h"
#include "SysTypes.h"
#include "zvformats.h"
#include "zvparamvalue.h"
#include "zvpixels.h"
#include "zvsettings.h"

class TObject;
class TStream;
class TZVBitmap;
class TZVDictionary;
class TZVICC;
class TZVMarkerList;
class TZVIPTCInfoList;
class TZVTagsHandler;
class TZVImagingAnnot;
class TZVRadudizAnnot;
class TZVDicomTags;

enum TZVDicomRange : uint8_t { zvdrWindow = 0, zvdrSetBlackWhite = 1, zvdrKeepValues = 2 };

struct TZVWicCodecInfo {
  WideString FriendlyName, Author, Version;
  bool operator==(const TZVWicCodecInfo&) const = default;
};

// Kinds of metadata that ClearMetadata clears, as bits; 0 means all.
constexpr Integer zvmdAnnotations = 1, zvmdDicom = 2, zvmdExif = 4, zvmdICC = 8, zvmdIPTC = 16,
                  zvmdJpegMarkers = 32, zvmdXmp = 64, zvmdTexts = 128;

// What a parameter object needs of an owning input/output component, which lives in a higher
// library; that library installs these at start-up. Unset entries mean no such component exists.
struct TIOParamsIOServices {
  // Whether Owner is an input/output component.
  bool (*IsIOComponent)(TObject* Owner) = nullptr;
  // The size of the component's working bitmap; false when it has none.
  bool (*GetBitmapSize)(TObject* IO, Integer& Width, Integer& Height) = nullptr;
  // Refreshes the measurement units of the component's attached view when it is a vector view.
  void (*ResolutionChanged)(TObject* IO) = nullptr;
  // Fills Params from the stream without pixels through a temporary component (FileType 0 detects).
  bool (*ProbeStream)(TIOParams* Params, TStream* Stream, TZVFileFormat FileType) = nullptr;
};
TIOParamsIOServices& GetIOParamsIOServices();

// The start-up of this library: lets the container (below it) free and copy the parameters it
// carries and reach their colour profiles. Call once at start-up, before any image is loaded.
void InstallImageParamsHooks();

// What the params hold in each of their plain fields, and so what a read does with it. This list
// is the one place that says it: a field is declared here, with its role, or not at all.
//  - Describes: what a file says of its picture and no application sets (samples, stored size,
//    palette, resolution, frame counts and delays, the scale a JPEG was read at, a cursor's hot
//    spot, the camera, the codec): every read starts it from its default and the reader fills it.
//  - Option: an application's choice (how to read, how to write), which a read of its format may
//    also fill from the file, so that the file saved again keeps its layout, and which a writer
//    may store back. What a read or a write stored lasts until the next read, which gives back the
//    application's own value; what the application assigned itself stays, whatever its value.
//  - Metadata: cleared with the metadata before every read (ClearMetadata).
//  - Kept: the component's record of its last operation (file name and type, the picture's size,
//    the JPEG reader's warnings), left as the operation left it.
enum class TZVParamRole : uint8_t { Describes, Option, Metadata, Kept };

using TZVIconSizes = std::array<TSize, 16>;
using TZVIconBitCounts = std::array<Integer, 16>;
using TZVRawMultipliers = std::array<double, 4>;

// The elements of the array fields that hold records, with the records' members: an icon size
// (ICO_Sizes) and a palette colour (ColorMap).
template <>
class TZVParamElement<TSize> : public TZVParamRecordElement<TSize> {
 public:
  TZVParamElement(TSize& Element, bool& Written)
      : TZVParamRecordElement(Element, Written), cx(Element.cx), cy(Element.cy) {}
  TZVParamElement& operator=(const TSize& Value) {
    Assign(Value);
    return *this;
  }
  TZVParamElement& operator=(const TZVParamElement& Source) { return *this = static_cast<const TSize&>(Source); }
  Integer &cx, &cy;
};
template <>
class TZVParamElement<TRGB> : public TZVParamRecordElement<TRGB> {
 public:
  TZVParamElement(TRGB& Element, bool& Written)
      : TZVParamRecordElement(Element, Written), b(Element.b), g(Element.g), r(Element.r) {}
  TZVParamElement& operator=(const TRGB& Value) {
    Assign(Value);
    return *this;
  }
  TZVParamElement& operator=(const TZVParamElement& Source) { return *this = static_cast<const TRGB&>(Source); }
  Byte &b, &g, &r;
};

// X(Role, Type, Name, Default) for every plain field, general and per format.
#define ZV_IOPARAMS_FIELDS(X) \
  /* ---- General fields ---- */ \
  X(Describes, Integer, BitsPerSample, 8) \
  X(Describes, Integer, SamplesPerPixel, 3) \
  X(Kept, Integer, Width, 0) \
  X(Kept, Integer, Height, 0) \
  X(Describes, Integer, FileWidth, 0) \
  X(Describes, Integer, FileHeight, 0) \
  X(Kept, WideString, FileName, {}) \
  X(Kept, TZVFileFormat, FileType, zvfUnknown) \
  X(Option, Integer, ImageIndex, 0) \
  X(Describes, Integer, ImageCount, 0) \
  X(Option, bool, GetThumbnail, false) \
  X(Option, bool, ReadMetadata, true) \
  X(Option, bool, IsResource, false) \
  X(Option, bool, AutoOrientation, false) \
  X(Option, bool, NativePixelFormat, false) \
  X(Describes, Integer, DpiX, 0) \
  X(Describes, Integer, DpiY, 0) \
  X(Describes, TZVArrayOfTRGB, ColorMap, {}) /* the palette; its size is the colour-map count */ \
  /* ---- TIFF ---- */ \
  X(Option, Byte, TIFF_Compression, 0) \
  X(Option, Integer, TIFF_ImageIndex, 0) \
  X(Option, Integer, TIFF_SubIndex, -1) \
  X(Option, Integer, TIFF_NewSubfileType, 0) \
  X(Option, Byte, TIFF_PhotometInterpret, 2) \
  X(Option, Integer, TIFF_PlanarConf, 1) \
  X(Option, Integer, TIFF_XPos, 0) \
  X(Option, Integer, TIFF_YPos, 0) \
  X(Option, Integer, TIFF_GetTile, -1) \
  X(Metadata, AnsiString, TIFF_DocumentName, {}) \
  X(Metadata, AnsiString, TIFF_ImageDescription, {}) \
  X(Metadata, AnsiString, TIFF_PageName, {}) \
  X(Option, Integer, TIFF_PageNumber, -1) \
  X(Option, Integer, TIFF_PageCount, -1) \
  X(Option, Integer, TIFF_Orientation, 1) \
  X(Option, TZVCodecHook, TIFF_LZWDecompress, nullptr) \
  X(Option, TZVCodecHook, TIFF_LZWCompress, nullptr) \
  X(Option, bool, TIFF_AutoOrientation, false) \
  X(Option, Integer, TIFF_JPEGQuality, 80) \
  X(Option, Byte, TIFF_JPEGColorSpace, 2) \
  X(Option, Integer, TIFF_ZIPCompression, 1) \
  X(Option, Integer, TIFF_StripCount, 0) \
  X(Describes, Integer, TIFF_ImageCount, 0) \
  X(Option, Integer, TIFF_FillOrder, 1) \
  X(Option, bool, TIFF_ByteOrder, true) \
  X(Option, TZVArrayOfByte, TIFF_PhotoshopImageResources, {}) \
  X(Option, TZVArrayOfByte, TIFF_PhotoshopImageSourceData, {}) \
  X(Option, bool, TIFF_BigTIFF, false) \
  /* ---- DCX ---- */ \
  X(Option, Integer, DCX_ImageIndex, 0) \
  /* ---- GIF ---- */ \
  X(Option, AnsiString, GIF_Version, "GIF89a") \
  X(Option, Integer, GIF_ImageIndex, 0) \
  X(Option, Integer, GIF_XPos, 0) \
  X(Option, Integer, GIF_YPos, 0) \
  X(Option, Integer, GIF_DelayTime, 0) \
  X(Option, bool, GIF_FlagTranspColor, false) \
  X(Option, TRGB, GIF_TranspColor, {}) \
  X(Option, bool, GIF_Interlaced, false) \
  X(Option, Integer, GIF_WinWidth, 0) \
  X(Option, Integer, GIF_WinHeight, 0) \
  X(Option, TRGB, GIF_Background, {}) \
  X(Option, Integer, GIF_Ratio, 0) \
  X(Option, Byte, GIF_Action, 2) \
  X(Option, bool, GIF_RAWLoad, false) \
  X(Option, TZVCodecHook, GIF_LZWDecompress, nullptr) \
  X(Option, TZVCodecHook, GIF_LZWCompress, nullptr) \
  X(Describes, Integer, GIF_ImageCount, 0) \
  /* ---- JPEG ---- */ \
  X(Option, Byte, JPEG_ColorSpace, 2) \
  X(Option, Integer, JPEG_Quality, 80) \
  X(Option, Byte, JPEG_DCTMethod, 0) \
  X(Option, Byte, JPEG_ChromaSubsampling, 1) \
  X(Option, bool, JPEG_OptimalHuffman, false) \
  X(Option, Integer, JPEG_Smooth, 0) \
  X(Option, bool, JPEG_Progressive, false) \
  X(Option, Byte, JPEG_Scale, 1) \
  X(Describes, Integer, JPEG_ScaleUsed, 1) \
  X(Kept, Integer, JPEG_WarningCount, 0) /* set only by the JPEG reader; never reset, copied or stored */ \
  X(Kept, Integer, JPEG_WarningCode, 0) \
  X(Option, bool, JPEG_AutoOrientation, false) \
  X(Option, bool, JPEG_GetExifThumbnail, false) \
  /* ---- JPEG 2000 ---- */ \
  X(Option, Byte, J2000_ColorSpace, 1) \
  X(Option, double, J2000_Rate, 0.95) \
  X(Option, Byte, J2000_ScalableBy, 0) \
  X(Option, Integer, J2000_SubSamplingH, 1) \
  X(Option, Integer, J2000_SubSamplingV, 1) \
  X(Option, Integer, J2000_Reduce, 0) \
  X(Option, double, J2000_Quality, 100.0) \
  /* ---- PCX ---- */ \
  X(Option, Integer, PCX_Version, 5) \
  X(Option, Byte, PCX_Compression, 1) \
  /* ---- BMP ---- */ \
  X(Option, Byte, BMP_Version, 1) \
  X(Option, Byte, BMP_Compression, 0) \
  X(Option, bool, BMP_HandleTransparency, false) \
  /* ---- Icons and cursors ---- */ \
  X(Option, Integer, ICO_ImageIndex, 0) \
  X(Option, TRGB, ICO_Background, (TRGB{255, 255, 255})) \
  X(Option, Byte, ICO_Format, 0) \
  X(Option, Integer, CUR_ImageIndex, 0) \
  X(Describes, Integer, CUR_XHotSpot, 0) \
  X(Describes, Integer, CUR_YHotSpot, 0) \
  X(Option, TRGB, CUR_Background, (TRGB{255, 255, 255})) \
  X(Option, TZVIconSizes, ICO_Sizes, {}) \
  X(Option, TZVIconBitCounts, ICO_BitCount, (TZVIconBitCounts{8})) \
  /* ---- PNG ---- */ \
  X(Option, bool, PNG_Interlaced, false) \
  X(Option, TRGB, PNG_Background, {}) \
  X(Option, Byte, PNG_Filter, 0) \
  X(Option, Integer, PNG_Compression, 5) \
  /* ---- DICOM ---- */ \
  X(Describes, double, DICOM_ValueOffset, 0) \
  X(Option, Byte, DICOM_Range, zvdrWindow) \
  X(Option, Integer, DICOM_JPEGQuality, 80) \
  X(Option, double, DICOM_J2000Rate, 0.07) \
  X(Metadata, double, DICOM_RescaleIntercept, 0) \
  X(Metadata, double, DICOM_RescaleSlope, 1.0) \
  X(Metadata, double, DICOM_WindowCenter, 0) \
  X(Metadata, double, DICOM_WindowWidth, 0) \
  X(Option, Byte, DICOM_Compression, 1) \
  /* ---- Targa ---- */ \
  X(Option, Integer, TGA_XPos, 0) \
  X(Option, Integer, TGA_YPos, 0) \
  X(Option, bool, TGA_Compressed, true) \
  X(Metadata, AnsiString, TGA_Descriptor, {}) \
  X(Metadata, AnsiString, TGA_Author, {}) \
  X(Option, TDateTime, TGA_Date, 0) \
  X(Metadata, AnsiString, TGA_ImageName, {}) \
  X(Option, TRGB, TGA_Background, {}) \
  X(Option, double, TGA_AspectRatio, 1.0) \
  X(Option, double, TGA_Gamma, 2.2) \
  X(Option, bool, TGA_GrayLevel, false) \
  /* ---- XMP ---- */ \
  X(Metadata, AnsiString, XMP_Text, {}) \
  /* ---- Video files ---- */ \
  X(Describes, Integer, AVI_FrameCount, 0) \
  X(Describes, double, AVI_FrameDelayTime, 0) \
  X(Describes, Integer, MEDIAFILE_FrameCount, 0) \
  X(Describes, double, MEDIAFILE_FrameDelayTime, 0) \
  /* ---- PostScript ---- */ \
  X(Option, Integer, PS_PaperWidth, 595) \
  X(Option, Integer, PS_PaperHeight, 842) \
  X(Option, Byte, PS_Compression, 1) \
  X(Option, AnsiString, PS_Title, "No Title") \
  /* ---- PDF ---- */ \
  X(Option, Integer, PDF_PaperWidth, 595) \
  X(Option, Integer, PDF_PaperHeight, 842) \
  X(Option, Integer, PDF_PaperMargin, 0) \
  X(Option, Byte, PDF_Compression, 2) \
  X(Option, AnsiString, PDF_Title, {}) \
  X(Option, AnsiString, PDF_Author, {}) \
  X(Option, AnsiString, PDF_Subject, {}) \
  X(Option, AnsiString, PDF_Keywords, {}) \
  X(Option, AnsiString, PDF_Creator, {}) \
  X(Option, AnsiString, PDF_Producer, {}) \
  /* ---- Camera RAW ---- */ \
  X(Option, bool, RAW_HalfSize, false) \
  X(Option, double, RAW_Gamma, 2.222) \
  X(Option, double, RAW_GammaSlope, 4.5) \
  X(Option, double, RAW_Bright, 1.0) \
  X(Option, double, RAW_RedScale, 1.0) \
  X(Option, double, RAW_BlueScale, 1.0) \
  X(Option, bool, RAW_QuickInterpolate, true) \
  X(Option, Byte, RAW_InterpolationQuality, 0) \
  X(Option, bool, RAW_UseAutoWB, false) \
  X(Option, bool, RAW_UseCameraWB, false) \
  X(Option, bool, RAW_FourColorRGB, false) \
  X(Option, Byte, RAW_OutputColorSpace, 1) \
  X(Option, bool, RAW_GetEmbeddedPreview, false) \
  X(Describes, AnsiString, RAW_Camera, {}) \
  X(Option, bool, RAW_GetExifThumbnail, false) \
  X(Option, bool, RAW_AutoAdjustColors, false) \
  X(Option, AnsiString, RAW_ExtraParams, {}) \
  X(Option, Byte, RAW_HighlightMode, 1) \
  X(Option, Byte, RAW_EngineOption, 0) \
  X(Option, TZVRawMultipliers, RAW_Multiplier, (TZVRawMultipliers{0, 0, 0, 0})) \
  /* ---- Headerless raw pixels ---- */ \
  X(Option, Byte, BMPRAW_ChannelOrder, 0) \
  X(Option, Byte, BMPRAW_Planes, 0) \
  X(Option, Integer, BMPRAW_RowAlign, 8) \
  X(Option, Integer, BMPRAW_HeaderSize, 0) \
  X(Option, Byte, BMPRAW_DataFormat, 0) \
  /* ---- PSD ---- */ \
  X(Option, bool, PSD_LoadLayers, false) \
  X(Option, bool, PSD_ReplaceLayers, true) \
  X(Describes, bool, PSD_HasPremultipliedAlpha, false) \
  X(Option, bool, PSD_HasMergedImage, true) \
  X(Option, bool, PSD_LargeDocumentFormat, false) \
  X(Option, AnsiString, PSD_SelectLayer, {}) \
  /* ---- HD Photo and the platform imaging component ---- */ \
  X(Option, double, HDP_ImageQuality, 0.9) \
  X(Option, bool, HDP_Lossless, false) \
  X(Describes, TZVWicCodecInfo, WIC_CodecInfo, {}) \
  /* ---- Layers file and SVG output ---- */ \
  X(Option, Integer, RUZ_Compression, -1) \
  X(Option, WideString, RUZ_Descriptor, {}) \
  X(Option, bool, RUZ_GetThumbnail, false) \
  X(Option, bool, RUZ_BackgroundLayer, true) \
  X(Option, Integer, SVG_ImageCompression, 8) \
  X(Describes, Integer, RUZ_LayerCount, 0) \
  X(Describes, Integer, RUZ_Version, 0)

// The plain fields of TIOParams (general and per-format), kept apart from the owned holders so
// that defaults and copies reach every one of them. Each notes that it was assigned
// (TZVParamValue): whose its value is, is a fact recorded when it is assigned.
struct TIOParamsFields {
#define ZV_IOPARAMS_DECLARE(Role, Type, Name, Default) TZVParamValue<Type> Name{Default};
  ZV_IOPARAMS_FIELDS(ZV_IOPARAMS_DECLARE)
#undef ZV_IOPARAMS_DECLARE
};

// The EXIF, GPS and interoperability fields; ResetExif restores them all.
struct TIOParamsExifFields {
  bool EXIF_HasEXIFData = false;
  Integer EXIF_Orientation = 0;
  AnsiString EXIF_ImageDescription, EXIF_Make, EXIF_Model;
  double EXIF_XResolution = 0, EXIF_YResolution = 0;
  Integer EXIF_ResolutionUnit = 0;
  AnsiString EXIF_Software, EXIF_Artist, EXIF_DateTime;
  std::array<double, 2> EXIF_WhitePoint{-1, -1};
  std::array<double, 6> EXIF_PrimaryChromaticities{-1, -1, -1, -1, -1, -1};
  std::array<double, 3> EXIF_YCbCrCoefficients{-1, -1, -1};
  Integer EXIF_YCbCrPositioning = -1;
  std::array<double, 6> EXIF_ReferenceBlackWhite{-1, -1, -1, -1, -1, -1};
  AnsiString EXIF_Copyright;
  double EXIF_ExposureTime = -1, EXIF_FNumber = -1;
  Integer EXIF_ExposureProgram = -1;
  std::array<Integer, 2> EXIF_ISOSpeedRatings{0, 0};
  AnsiString EXIF_ExifVersion, EXIF_DateTimeOriginal, EXIF_DateTimeDigitized;
  double EXIF_CompressedBitsPerPixel = 0;
  double EXIF_ShutterSpeedValue = -1, EXIF_ApertureValue = -1;
  double EXIF_BrightnessValue = -1000, EXIF_ExposureBiasValue = -1000, EXIF_MaxApertureValue = -1000;
  double EXIF_SubjectDistance = -1;
  Integer EXIF_MeteringMode = -1, EXIF_LightSource = -1, EXIF_Flash = -1;
  double EXIF_FocalLength = -1;
  AnsiString EXIF_SubsecTime, EXIF_SubsecTimeOriginal, EXIF_SubsecTimeDigitized;
  AnsiString EXIF_FlashPixVersion;
  Integer EXIF_ColorSpace = -1;
  Integer EXIF_PixelXDimension = 0, EXIF_PixelYDimension = 0;
  AnsiString EXIF_RelatedSoundFile;
  double EXIF_FocalPlaneXResolution = -1, EXIF_FocalPlaneYResolution = -1;
  Integer EXIF_FocalPlaneResolutionUnit = -1;
  double EXIF_ExposureIndex = -1;
  Integer EXIF_SensingMethod = -1, EXIF_FileSource = -1, EXIF_SceneType = -1;
  WideString EXIF_UserComment;
  AnsiString EXIF_UserCommentCode;
  Integer EXIF_Rating = -1;
  WideString EXIF_XPTitle, EXIF_XPComment, EXIF_XPAuthor, EXIF_XPKeywords, EXIF_XPSubject;
  Integer EXIF_ExposureMode = -1, EXIF_WhiteBalance = -1;
  double EXIF_DigitalZoomRatio = -1;
  Integer EXIF_FocalLengthIn35mmFilm = -1, EXIF_SceneCaptureType = -1, EXIF_GainControl = -1;
  Integer EXIF_Contrast = -1, EXIF_Saturation = -1, EXIF_Sharpness = -1;
  Integer EXIF_SubjectDistanceRange = -1;
  AnsiString EXIF_ImageUniqueID;
  AnsiString EXIF_InteropIndex, EXIF_InteropVersion;
  AnsiString EXIF_CameraOwnerName, EXIF_BodySerialNumber;
  AnsiString EXIF_LensMake, EXIF_LensModel, EXIF_LensSerialNumber;
  double EXIF_Gamma = -1;
  std::array<Integer, 4> EXIF_SubjectArea{-1, -1, -1, -1};
  Integer EXIF_SubjectLocationX = -1, EXIF_SubjectLocationY = -1;

  // ---- GPS ----
  AnsiString GPS_VersionID;
  AnsiString GPS_LatitudeRef;
  double GPS_LatitudeDegrees = 0, GPS_LatitudeMinutes = 0, GPS_LatitudeSeconds = 0;
  AnsiString GPS_LongitudeRef;
  double GPS_LongitudeDegrees = 0, GPS_LongitudeMinutes = 0, GPS_LongitudeSeconds = 0;
  AnsiString GPS_AltitudeRef;
  double GPS_Altitude = 0;
  double GPS_TimeStampHour = 0, GPS_TimeStampMinute = 0, GPS_TimeStampSecond = 0;
  AnsiString GPS_Satellites, GPS_Status, GPS_MeasureMode;
  double GPS_DOP = 0;
  AnsiString GPS_SpeedRef;
  double GPS_Speed = 0;
  AnsiString GPS_TrackRef;
  double GPS_Track = 0;
  AnsiString GPS_ImgDirectionRef;
  double GPS_ImgDirection = 0;
  AnsiString GPS_MapDatum;
  AnsiString GPS_DestLatitudeRef;
  double GPS_DestLatitudeDegrees = 0, GPS_DestLatitudeMinutes = 0, GPS_DestLatitudeSeconds = 0;
  AnsiString GPS_DestLongitudeRef;
  double GPS_DestLongitudeDegrees = 0, GPS_DestLongitudeMinutes = 0, GPS_DestLongitudeSeconds = 0;
  AnsiString GPS_DestBearingRef;
  double GPS_DestBearing = 0;
  AnsiString GPS_DestDistanceRef;
  double GPS_DestDistance = 0;
  AnsiString GPS_DateStamp;

  // Present-tag set: the value-tracked EXIF tags (kept by the EXIF setters) and the main
  // directory's orientation (274) when the file held it.
  std::vector<Integer> EXIF_Tags;
  // The tags of the GPS directory as it was read (empty when none was read). A save writes a
  // GPS tag that the directory had, or one whose field an application set.
  std::vector<Integer> GPS_Tags;
};

class TIOParams : public TIOParamsFields, public TIOParamsExifFields {
 public:
  // Owner is kept only when it is an input/output component or a TZVBitmap.
  explicit TIOParams(TObject* Owner = nullptr);
  ~TIOParams();
  TIOParams(const TIOParams&) = delete;
  TIOParams& operator=(const TIOParams&) = delete;

  void SetDefaults();
  void Assign(const TIOParams* Source);
  void AssignCompressionInfo(const TIOParams* Source);
  void ClearMetadata(Integer Kinds);
  // The edges of an operation on a file (the input/output component's load, probe or save): what
  // is assigned to the fields between them is a reader's or a writer's, the file's; what is
  // assigned outside them is the application's. A second begin before the end counts once.
  // Picture, when given, stamps the picture the operation works on (the same stamp, the same
  // picture), asked only when needed: what a write (file work without a read) stored describes
  // the picture it wrote, and an operation that begins on another picture finds each field such
  // writes stored, and the application did not assign since, as it was before them. Saving the
  // same picture again goes on from what the writes stored; a read ends their record.
  void BeginFileWork(const std::function<UInt64()>& Picture = {});
  void EndFileWork(const std::function<UInt64()>& Picture = {});
  // A read (load or probe) begins, within file work (begun here when none is under way): the
  // fields that describe a picture go back to their defaults and the XMP packet a reader parsed
  // into Dict is removed; each option that a read or a write stored takes back the application's
  // value (a second attempt within one operation, as a retry by content, takes back the first
  // attempt's too), and each the application assigned keeps it. With ClearMetadata(0) before
  // every read, what the object then describes comes from that file alone, beside the
  // application's own options.
  void BeginRead();
  // Whose Field's value is: the application's (assigned through the field outside file work, or
  // by Assign from an object where it was), the file's (a reader's or a writer's), or nobody's
  // (its default).
  template <class T, bool C>
  TZVParamOwner Whose(TZVParamValue<T, C> TIOParamsFields::*Field) const {
    const TZVParamValue<T, C>& f = this->*Field;
    const TZVParamOwner owner = TZVParamMarks::Owner(f);
    if (!FWhose) return TZVParamMarks::Written(f) ? TZVParamOwner::Application : owner;
    const bool changed = !ZVSameParamValue(f, FWhose->Noted.*Field);
    if (FWhose->Inside) return changed ? TZVParamOwner::File : owner;
    return TZVParamMarks::Written(f) || changed ? TZVParamOwner::Application : owner;
  }
  template <class T, bool C>
  bool SetByApplication(TZVParamValue<T, C> TIOParamsFields::*Field) const {
    return Whose(Field) == TZVParamOwner::Application;
  }
  void ResetExif();
  void FreeColorMap();
  bool OptimizeForLoadSize(Integer WantedWidth, Integer WantedHeight, bool AllowThumbnail);

  TObject* GetOwner() const { return FOwner; }
  TObject* GetOwnerIO() const;  // the owner when it is an input/output component
  TZVBitmap* GetOwnerBitmap() const;

  // Coupled setters.
  void SetHorizontalDpi(Integer Value);
  void SetVerticalDpi(Integer Value);
  void SetExifXResolution(double Value);
  void SetExifYResolution(double Value);
  void SetFrameIndex(Integer Value);
  void SetFrameCount(Integer Value);
  void SetAutoOrientation(bool Value);
  void SetGetExifThumbnail(bool Value);
  void SetJpegGetExifThumbnail(bool Value);
  void SetRawGetExifThumbnail(bool Value);
  void SetTiffOrientation(Integer Value);
  void SetExifOrientation(Integer Value);
  void SetSampleFormat(TZVPixelFormat PixelFormat);
  void SetXmpText(const AnsiString& Text);
  void SetDicomCompression(Integer Index);
  Integer GetDicomCompression() const;

  // EXIF setters that keep EXIF_Tags in step with the values.
  void AddExifTag(Integer Tag);
  // Adds or removes the tag of every value-tracked EXIF field by whether it holds its absent value.
  void SyncExifTagsWithValues();
  void RemoveExifTag(Integer Tag);
  void SetExifExposureTime(double Value);
  void SetExifFNumber(double Value);
  void SetExifExposureProgram(Integer Value);
  void SetExifCompressedBitsPerPixel(double Value);
  void SetExifShutterSpeedValue(double Value);
  void SetExifApertureValue(double Value);
  void SetExifBrightnessValue(double Value);
  void SetExifExposureBiasValue(double Value);
  void SetExifMaxApertureValue(double Value);
  void SetExifSubjectDistance(double Value);
  void SetExifMeteringMode(Integer Value);
  void SetExifLightSource(Integer Value);
  void SetExifFlash(Integer Value);
  void SetExifFocalLength(double Value);
  void SetExifColorSpace(Integer Value);
  void SetExifPixelXDimension(Integer Value);
  void SetExifPixelYDimension(Integer Value);
  void SetExifFocalPlaneXResolution(double Value);
  void SetExifFocalPlaneYResolution(double Value);
  void SetExifFocalPlaneResolutionUnit(Integer Value);
  void SetExifExposureIndex(double Value);
  void SetExifSensingMethod(Integer Value);
  void SetExifFileSource(Integer Value);
  void SetExifSceneType(Integer Value);
  void SetExifGamma(double Value) { EXIF_Gamma = Value; }
  void SetExifSubjectLocationX(Integer Value) { EXIF_SubjectLocationX = Value; }
  void SetExifSubjectLocationY(Integer Value) { EXIF_SubjectLocationY = Value; }
  // Indexed accessors; the caller keeps the index in range.
  void SetExifISOSpeedRatings(Integer Index, Integer Value) { EXIF_ISOSpeedRatings[Index] = Value; }
  Integer GetExifISOSpeedRatings(Integer Index) const { return EXIF_ISOSpeedRatings[Index]; }
  void SetExifSubjectArea(Integer Index, Integer Value) { EXIF_SubjectArea[Index] = Value; }
  Integer GetExifSubjectArea(Integer Index) const { return EXIF_SubjectArea[Index]; }
  void SetExifWhitePoint(Integer Index, double Value) { EXIF_WhitePoint[Index] = Value; }
  double GetExifWhitePoint(Integer Index) const { return EXIF_WhitePoint[Index]; }
  void SetExifPrimaryChromaticities(Integer Index, double Value) { EXIF_PrimaryChromaticities[Index] = Value; }
  double GetExifPrimaryChromaticities(Integer Index) const { return EXIF_PrimaryChromaticities[Index]; }
  void SetExifYCbCrCoefficients(Integer Index, double Value) { EXIF_YCbCrCoefficients[Index] = Value; }
  double GetExifYCbCrCoefficients(Integer Index) const { return EXIF_YCbCrCoefficients[Index]; }
  void SetExifReferenceBlackWhite(Integer Index, double Value) { EXIF_ReferenceBlackWhite[Index] = Value; }
  double GetExifReferenceBlackWhite(Integer Index) const { return EXIF_ReferenceBlackWhite[Index]; }
  double GetRawMultiplier(Integer Index) const;

  void SetExifDateTime(TDateTime Value);
  TDateTime GetExifDateTimeOriginal() const;

  Int64 GetFrameDelayTime();
  double GetDicomFrameTime();

  // Lazily created holders.
  TZVICC* GetImageICCProfile();
  TZVICC* GetOutputICCProfile();
  TZVICC* GetDefaultICCProfile();
  TZVImagingAnnot* GetImagingAnnotations();
  TZVDicomTags* GetDicomTags();
  TZVICC* InputICCProfileOrNull() const { return InputICCProfile.get(); }
  TZVICC* OutputICCProfileOrNull() const { return OutputICCProfile.get(); }
  TZVICC* DefaultICCProfileOrNull() const { return DefaultICCProfile.get(); }
  TZVImagingAnnot* ImagingAnnotationsOrNull() const { return ImagingAnnotations.get(); }
  TZVDicomTags* DicomTagsOrNull() const { return DICOM_Tags.get(); }

  void NormalizeGpsCoordinates();
  bool ReadImageParams(TStream* Stream, TZVFileFormat FileType);

  // The whole parameter set as a versioned record stream, written strictly in sequence (the
  // stream may be a compression stream). LoadFromStream reads streams of every earlier version;
  // with CheckMagic the magic comes first, else the stream begins at the version. A damaged,
  // foreign or later stream raises EZVException and leaves the parameters as they were.
  void SaveToStream(TStream* Stream);
  void LoadFromStream(TStream* Stream, bool CheckMagic = true);
  static constexpr Integer StreamVersion = 87;

  Integer ColorMapCount() const { return static_cast<Integer>(ColorMap.size()); }

  // ---- Owned holders ----
  std::unique_ptr<TZVDictionary> Dict;
  std::unique_ptr<TZVMarkerList> JPEG_MarkerList;
  std::unique_ptr<TZVIPTCInfoList> IPTC_Info;
  std::unique_ptr<TZVRadudizAnnot> RadudizAnnotations;
  std::unique_ptr<TZVTagsHandler> EXIF_MakerNote;
  TStringList GIF_Comments, PNG_TextKeys, PNG_TextValues, PXM_Comments;
  std::unique_ptr<TZVBitmap> EXIF_Bitmap;

 private:
  friend void CopyExifFields(const TIOParams* Source, TIOParams* Dest, bool WithThumbnail);
  void SetExifTagged(Integer Tag, bool Present);

  // Whose the fields' values are: each field's marks say it, for the values found at the last
  // note (Noted); a field assigned or changed since is the file's within file work and the
  // application's outside it. Application holds the application's own value of each field, which
  // a read gives back where a reader or writer stored another. Null until the first file work:
  // then every assignment is the application's.
  struct TWhose {
    explicit TWhose(const TIOParamsFields& Now) : Application(Now), Noted(Now) {}
    TIOParamsFields Application, Noted;
    bool Inside = false;     // file work is under way
    bool ReadBegun = false;  // and a read began in it
    // The fields the writes of one picture stored since the last read (Stored, by row), each with
    // its value and owner before the first of those writes that stored it, and that picture's stamp.
    TIOParamsFields BeforeWrites;
    std::vector<bool> Stored;
    UInt64 WrittenPicture = 0;
  };
  std::unique_ptr<TWhose> FWhose;
  // Takes note of the assignments since the last note: the file's when File, else the application's.
  void NoteAssignments(bool File);
  // Every field's value becomes nobody's, or (Assigned) counts as assigned since the last note.
  void ForgetOwners(bool Assigned);
  // At the end of file work without a read: notes which fields it stored, and what they held before.
  void NoteStoredByWrite(const std::function<UInt64()>& Picture);
  // Field takes Source's value with whose it is (and the application's own value behind it).
  template <class V>
  void TakeField(V TIOParamsFields::*Field, const TIOParams& Source);


  TObject* FOwner = nullptr;
  enum class TOwnerKind : uint8_t { None, IO, Bitmap } FOwnerKind = TOwnerKind::None;

  std::unique_ptr<TZVDicomTags> DICOM_Tags;
  std::unique_ptr<TZVImagingAnnot> ImagingAnnotations;
  std::unique_ptr<TZVICC> InputICCProfile, DefaultICCProfile, OutputICCProfile;
};

// The DICOM transfer-syntax UID of a DICOM_Compression index (0..10), else empty.
AnsiString DicomTransferSyntaxUID(Integer Index);
