// TIOParams: the description and options of one image as read from a file or to be written,
// with the options of every file format and the metadata holders.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>
#include "Lists.h"
#include "SysTypes.h"
#include "zvformats.h"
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

// The plain fields of TIOParams (general and per-format), kept apart from the owned holders so
// that defaults and copies reach every one of them.
struct TIOParamsFields {
  // ---- General fields ----
  Integer BitsPerSample = 8;
  Integer SamplesPerPixel = 3;
  Integer Width = 0, Height = 0;
  Integer FileWidth = 0, FileHeight = 0;
  WideString FileName;
  TZVFileFormat FileType = zvfUnknown;
  Integer ImageIndex = 0;
  Integer ImageCount = 0;
  bool GetThumbnail = false;
  bool ReadMetadata = true;
  bool IsResource = false;
  bool AutoOrientation = false;
  bool NativePixelFormat = false;
  Integer DpiX = 0, DpiY = 0;
  TZVArrayOfTRGB ColorMap;  // the palette; its size is the colour-map count

  // ---- TIFF ----
  Byte TIFF_Compression = 0;
  Integer TIFF_ImageIndex = 0;
  Integer TIFF_SubIndex = -1;
  Integer TIFF_NewSubfileType = 0;
  Byte TIFF_PhotometInterpret = 2;
  Integer TIFF_PlanarConf = 1;
  Integer TIFF_XPos = 0, TIFF_YPos = 0;
  Integer TIFF_GetTile = -1;
  AnsiString TIFF_DocumentName, TIFF_ImageDescription, TIFF_PageName;
  Integer TIFF_PageNumber = -1, TIFF_PageCount = -1;
  Integer TIFF_Orientation = 1;
  TZVCodecHook TIFF_LZWDecompress = nullptr, TIFF_LZWCompress = nullptr;
  bool TIFF_AutoOrientation = false;
  Integer TIFF_JPEGQuality = 80;
  Byte TIFF_JPEGColorSpace = 2;
  Integer TIFF_ZIPCompression = 1;
  Integer TIFF_StripCount = 0;
  Integer TIFF_ImageCount = 0;
  Integer TIFF_FillOrder = 1;
  bool TIFF_ByteOrder = true;
  TZVArrayOfByte TIFF_PhotoshopImageResources, TIFF_PhotoshopImageSourceData;
  bool TIFF_BigTIFF = false;

  // ---- DCX ----
  Integer DCX_ImageIndex = 0;

  // ---- GIF ----
  AnsiString GIF_Version = "GIF89a";
  Integer GIF_ImageIndex = 0;
  Integer GIF_XPos = 0, GIF_YPos = 0;
  Integer GIF_DelayTime = 0;
  bool GIF_FlagTranspColor = false;
  TRGB GIF_TranspColor{};
  bool GIF_Interlaced = false;
  Integer GIF_WinWidth = 0, GIF_WinHeight = 0;
  TRGB GIF_Background{};
  Integer GIF_Ratio = 0;
  Byte GIF_Action = 2;
  bool GIF_RAWLoad = false;
  TZVCodecHook GIF_LZWDecompress = nullptr, GIF_LZWCompress = nullptr;
  Integer GIF_ImageCount = 0;

  // ---- JPEG ----
  Byte JPEG_ColorSpace = 2;
  Integer JPEG_Quality = 80;
  Byte JPEG_DCTMethod = 0;
  Byte JPEG_ChromaSubsampling = 1;
  bool JPEG_OptimalHuffman = false;
  Integer JPEG_Smooth = 0;
  bool JPEG_Progressive = false;
  Byte JPEG_Scale = 1;
  Integer JPEG_ScaleUsed = 1;
  Integer JPEG_WarningCount = 0;  // set only by the JPEG reader; never reset, copied or stored
  Integer JPEG_WarningCode = 0;
  bool JPEG_AutoOrientation = false;
  bool JPEG_GetExifThumbnail = false;

  // ---- JPEG 2000 ----
  Byte J2000_ColorSpace = 1;
  double J2000_Rate = 0.95;
  Byte J2000_ScalableBy = 0;
  Integer J2000_SubSamplingH = 1, J2000_SubSamplingV = 1;
  Integer J2000_Reduce = 0;
  double J2000_Quality = 100.0;

  // ---- PCX ----
  Integer PCX_Version = 5;
  Byte PCX_Compression = 1;

  // ---- BMP ----
  Byte BMP_Version = 1;
  Byte BMP_Compression = 0;
  bool BMP_HandleTransparency = false;

  // ---- Icons and cursors ----
  Integer ICO_ImageIndex = 0;
  TRGB ICO_Background{255, 255, 255};
  Byte ICO_Format = 0;
  Integer CUR_ImageIndex = 0;
  Integer CUR_XHotSpot = 0, CUR_YHotSpot = 0;
  TRGB CUR_Background{255, 255, 255};
  std::array<TSize, 16> ICO_Sizes{};
  std::array<Integer, 16> ICO_BitCount{8};

  // ---- PNG ----
  bool PNG_Interlaced = false;
  TRGB PNG_Background{};
  Byte PNG_Filter = 0;
  Integer PNG_Compression = 5;

  // ---- DICOM ----
  double DICOM_ValueOffset = 0;
  Byte DICOM_Range = zvdrWindow;
  Integer DICOM_JPEGQuality = 80;
  double DICOM_J2000Rate = 0.07;
  double DICOM_RescaleIntercept = 0, DICOM_RescaleSlope = 1.0;
  double DICOM_WindowCenter = 0, DICOM_WindowWidth = 0;
  Byte DICOM_Compression = 1;

  // ---- Targa ----
  Integer TGA_XPos = 0, TGA_YPos = 0;
  bool TGA_Compressed = true;
  AnsiString TGA_Descriptor, TGA_Author;
  TDateTime TGA_Date = 0;
  AnsiString TGA_ImageName;
  TRGB TGA_Background{};
  double TGA_AspectRatio = 1.0;
  double TGA_Gamma = 2.2;
  bool TGA_GrayLevel = false;

  // ---- XMP ----
  AnsiString XMP_Text;

  // ---- Video files ----
  Integer AVI_FrameCount = 0;
  double AVI_FrameDelayTime = 0;
  Integer MEDIAFILE_FrameCount = 0;
  double MEDIAFILE_FrameDelayTime = 0;

  // ---- PostScript ----
  Integer PS_PaperWidth = 595, PS_PaperHeight = 842;
  Byte PS_Compression = 1;
  AnsiString PS_Title = "No Title";

  // ---- PDF ----
  Integer PDF_PaperWidth = 595, PDF_PaperHeight = 842;
  Integer PDF_PaperMargin = 0;
  Byte PDF_Compression = 2;
  AnsiString PDF_Title, PDF_Author, PDF_Subject, PDF_Keywords, PDF_Creator, PDF_Producer;

  // ---- Camera RAW ----
  bool RAW_HalfSize = false;
  double RAW_Gamma = 2.222, RAW_GammaSlope = 4.5;
  double RAW_Bright = 1.0, RAW_RedScale = 1.0, RAW_BlueScale = 1.0;
  bool RAW_QuickInterpolate = true;
  Byte RAW_InterpolationQuality = 0;
  bool RAW_UseAutoWB = false, RAW_UseCameraWB = false;
  bool RAW_FourColorRGB = false;
  Byte RAW_OutputColorSpace = 1;
  bool RAW_GetEmbeddedPreview = false;
  AnsiString RAW_Camera;
  bool RAW_GetExifThumbnail = false;
  bool RAW_AutoAdjustColors = false;
  AnsiString RAW_ExtraParams;
  Byte RAW_HighlightMode = 1;
  Byte RAW_EngineOption = 0;
  std::array<double, 4> RAW_Multiplier{0, 0, 0, 0};

  // ---- Headerless raw pixels ----
  Byte BMPRAW_ChannelOrder = 0;
  Byte BMPRAW_Planes = 0;
  Integer BMPRAW_RowAlign = 8;
  Integer BMPRAW_HeaderSize = 0;
  Byte BMPRAW_DataFormat = 0;

  // ---- PSD ----
  bool PSD_LoadLayers = false;
  bool PSD_ReplaceLayers = true;
  bool PSD_HasPremultipliedAlpha = false;
  bool PSD_HasMergedImage = true;
  bool PSD_LargeDocumentFormat = false;
  AnsiString PSD_SelectLayer;

  // ---- HD Photo and the platform imaging component ----
  double HDP_ImageQuality = 0.9;
  bool HDP_Lossless = false;
  TZVWicCodecInfo WIC_CodecInfo;

  // ---- Layers file and SVG output ----
  Integer RUZ_Compression = -1;
  WideString RUZ_Descriptor;
  bool RUZ_GetThumbnail = false;
  bool RUZ_BackgroundLayer = true;
  Integer SVG_ImageCompression = 8;
  Integer RUZ_LayerCount = 0;
  Integer RUZ_Version = 0;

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
  // Every field that a reader fills to describe the file it read (samples, palette, resolution,
  // frame count, each format's layout: colour spaces, compression, places, icon sizes, versions)
  // back to its default, and the XMP packet a reader parsed into Dict removed; the reading options
  // and the options only an application sets for writing are kept. With ClearMetadata(0) before
  // every read, what the object then describes comes from that file alone.
  void ResetFileDescription();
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

  TObject* FOwner = nullptr;
  enum class TOwnerKind : uint8_t { None, IO, Bitmap } FOwnerKind = TOwnerKind::None;

  std::unique_ptr<TZVDicomTags> DICOM_Tags;
  std::unique_ptr<TZVImagingAnnot> ImagingAnnotations;
  std::unique_ptr<TZVICC> InputICCProfile, DefaultICCProfile, OutputICCProfile;
};

// The DICOM transfer-syntax UID of a DICOM_Compression index (0..10), else empty.
AnsiString DicomTransferSyntaxUID(Integer Index);
