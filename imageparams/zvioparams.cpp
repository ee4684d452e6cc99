#include "zvioparams.h"
#include "zvcms.h"
#include <algorithm>
#include <cmath>
#include "StrUtils.h"
#include "zvannot.h"
#include "zvdicomtags.h"
#include "zvdict.h"
#include "zvexif.h"
#include "zvicc.h"
#include "zvmakernote.h"
#include "zvmarkers.h"
#include "zvxBitmapHooks.h"
#include "zvxBitmaps.h"

namespace {
// EXIF fields whose setters keep the present-tag set: the tag is present while the value differs
// from the field's absent value. The setters and SyncExifTagsWithValues read this one table.
template <class T>
struct TExifTag {
  Integer Tag;
  T TIOParamsExifFields::*Field;
  T Absent;
};
using F = TIOParamsExifFields;
constexpr TExifTag<double> kExifRealTags[] = {
    {33434, &F::EXIF_ExposureTime, -1},         {33437, &F::EXIF_FNumber, -1},
    {37122, &F::EXIF_CompressedBitsPerPixel, 0}, {37377, &F::EXIF_ShutterSpeedValue, -1},
    {37378, &F::EXIF_ApertureValue, -1},         {37379, &F::EXIF_BrightnessValue, -1000},
    {37380, &F::EXIF_ExposureBiasValue, -1000},  {37381, &F::EXIF_MaxApertureValue, -1000},
    {37382, &F::EXIF_SubjectDistance, -1},       {37386, &F::EXIF_FocalLength, -1},
    {41486, &F::EXIF_FocalPlaneXResolution, -1}, {41487, &F::EXIF_FocalPlaneYResolution, -1},
    {41493, &F::EXIF_ExposureIndex, -1},
};
constexpr TExifTag<Integer> kExifIntTags[] = {
    {34850, &F::EXIF_ExposureProgram, -1}, {37383, &F::EXIF_MeteringMode, -1},
    {37384, &F::EXIF_LightSource, -1},     {37385, &F::EXIF_Flash, -1},
    {40961, &F::EXIF_ColorSpace, -1},      {40962, &F::EXIF_PixelXDimension, 0},
    {40963, &F::EXIF_PixelYDimension, 0},  {41488, &F::EXIF_FocalPlaneResolutionUnit, -1},
    {41495, &F::EXIF_SensingMethod, -1},   {41728, &F::EXIF_FileSource, -1},
    {41729, &F::EXIF_SceneType, -1},
};
// The table entry of a field; evaluated at compile time, so a setter of a field missing from
// the table does not build.
template <class T, size_t N>
constexpr const TExifTag<T>& FindExifTag(const TExifTag<T> (&Table)[N], T F::*Field) {
  for (const auto& t : Table)
    if (t.Field == Field) return t;
  throw "the field has no entry in the EXIF tag table";
}
constexpr const TExifTag<double>& ExifTagOf(double F::*Field) { return FindExifTag(kExifRealTags, Field); }
constexpr const TExifTag<Integer>& ExifTagOf(Integer F::*Field) { return FindExifTag(kExifIntTags, Field); }
static_assert(std::size(kExifRealTags) + std::size(kExifIntTags) == 24);

const char* const kDicomTransferSyntaxes[] = {
    "1.2.840.10008.1.2",        "1.2.840.10008.1.2.1",      "1.2.840.10008.1.2.2",
    "1.2.840.10008.1.2.5",      "1.2.840.10008.1.2.4.57",   "1.2.840.10008.1.2.4.70",
    "1.2.840.10008.1.2.4.50",   "1.2.840.10008.1.2.4.51",   "1.2.840.10008.1.2.4.91",
    "1.2.840.10008.1.2.4.90",   "1.2.840.10008.1.2.4.100",
};

TIOParamDefaults& LoadingDefaults() {
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  static TIOParamDefaults fallback;
  return gs->ParamDefaults ? *gs->ParamDefaults : fallback;
}

// Every plain field with its role (the list in the header), and how to compare and copy it.
struct TFieldRow {
  TZVParamRole Role;
  bool (*Same)(const TIOParamsFields& A, const TIOParamsFields& B);
  void (*Take)(TIOParamsFields& Target, const TIOParamsFields& Source);
};
template <auto Field>
bool SameField(const TIOParamsFields& A, const TIOParamsFields& B) {
  return A.*Field == B.*Field;
}
template <auto Field>
void TakeField(TIOParamsFields& Target, const TIOParamsFields& Source) {
  Target.*Field = Source.*Field;
}
#define ZV_IOPARAMS_ROW(Role, Type, Name, Default) \
  {TZVParamRole::Role, &SameField<&TIOParamsFields::Name>, &TakeField<&TIOParamsFields::Name>},
constexpr TFieldRow kFieldRows[] = {ZV_IOPARAMS_FIELDS(ZV_IOPARAMS_ROW)};
#undef ZV_IOPARAMS_ROW

template <typename T>
std::unique_ptr<T> CopyHolder(const std::unique_ptr<T>& Source, std::unique_ptr<T> Current) {
  if (!Source) return nullptr;
  if (!Current) Current = std::make_unique<T>();
  Current->Assign(Source.get());
  return Current;
}

}  // namespace

void InstallImageParamsHooks() {
  // The container owns the object and frees it through ZVFreeIOParams.
  ZVCreateIOParams = [](TZVBitmap* Owner) { return new TIOParams(Owner); };
  ZVSetIOParamsDpi = [](TIOParams* P, Integer X, Integer Y) {
    if (X > 0) P->SetHorizontalDpi(X);
    if (Y > 0) P->SetVerticalDpi(Y);
  };
  ZVFreeIOParams = [](TIOParams* P) { delete P; };
  ZVAssignIOParams = [](TIOParams* Dest, TIOParams* Source) { Dest->Assign(Source); };
  ZVParamsProfilesHook = [](TIOParams* P, TZVParamsProfiles& R) {
    R.Input = P->InputICCProfileOrNull();
    R.Second = P->DefaultICCProfileOrNull();
    R.Default = P->GetDefaultICCProfile();
  };
}

TIOParamsIOServices& GetIOParamsIOServices() {
  static TIOParamsIOServices services;
  return services;
}

AnsiString DicomTransferSyntaxUID(Integer Index) {
  if (Index < 0 || Index >= static_cast<Integer>(std::size(kDicomTransferSyntaxes))) return {};
  return kDicomTransferSyntaxes[Index];
}

TIOParams::TIOParams(TObject* Owner) {
  if (Owner != nullptr) {
    const auto& io = GetIOParamsIOServices();
    if (dynamic_cast<TZVBitmap*>(Owner) != nullptr) {
      FOwner = Owner;
      FOwnerKind = TOwnerKind::Bitmap;
    } else if (io.IsIOComponent && io.IsIOComponent(Owner)) {
      FOwner = Owner;
      FOwnerKind = TOwnerKind::IO;
    }
  }
  Dict = std::make_unique<TZVDictionary>(103, false);
  JPEG_MarkerList = std::make_unique<TZVMarkerList>();
  IPTC_Info = std::make_unique<TZVIPTCInfoList>();
  RadudizAnnotations = std::make_unique<TZVRadudizAnnot>(this);
  EXIF_MakerNote = std::make_unique<TZVTagsHandler>();
  SetDefaults();
}

TIOParams::~TIOParams() = default;

TObject* TIOParams::GetOwnerIO() const { return FOwnerKind == TOwnerKind::IO ? FOwner : nullptr; }

TZVBitmap* TIOParams::GetOwnerBitmap() const {
  return FOwnerKind == TOwnerKind::Bitmap ? static_cast<TZVBitmap*>(FOwner) : nullptr;
}

void TIOParams::SetDefaults() {
  // Kept across the reset: only the JPEG reader sets the warning fields; size and resolution
  // follow the owner below.
  const Integer warnCount = JPEG_WarningCount, warnCode = JPEG_WarningCode;
  const Integer oldWidth = Width, oldHeight = Height, oldDpiX = DpiX, oldDpiY = DpiY;

  Dict->Clear();
  static_cast<TIOParamsFields&>(*this) = TIOParamsFields{};
  FReads.reset();  // every value is the application's again
  JPEG_WarningCount = warnCount;
  JPEG_WarningCode = warnCode;

  // Size from the owner; with no owner, or a component without a bitmap, it stays.
  Width = oldWidth;
  Height = oldHeight;
  try {
    if (FOwnerKind == TOwnerKind::IO) {
      const auto& io = GetIOParamsIOServices();
      Integer w = 0, h = 0;
      if (io.GetBitmapSize && io.GetBitmapSize(FOwner, w, h)) {
        Width = w;
        Height = h;
      }
    } else if (FOwnerKind == TOwnerKind::Bitmap) {
      auto* bmp = static_cast<TZVBitmap*>(FOwner);
      Width = bmp->GetWidth();
      Height = bmp->GetHeight();
    }
  } catch (const std::exception&) {
    Width = 0;
    Height = 0;
  }

  if (FOwnerKind == TOwnerKind::Bitmap) {
    DpiX = oldDpiX;
    DpiY = oldDpiY;
  } else {
    SetHorizontalDpi(GetGlobalSettings()->DefaultDpiX);
    SetVerticalDpi(GetGlobalSettings()->DefaultDpiY);
  }

  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  TIFF_LZWDecompress = gs->TIFFLZWDecompress;
  TIFF_LZWCompress = gs->TIFFLZWCompress;
  GIF_LZWDecompress = gs->GIFLZWDecompress;
  GIF_LZWCompress = gs->GIFLZWCompress;
  const TIOParamDefaults& def = LoadingDefaults();
  AutoOrientation = def.AutoOrientation;
  TIFF_AutoOrientation = def.AutoOrientation;
  JPEG_AutoOrientation = def.AutoOrientation;
  TIFF_JPEGQuality = def.JPEGQuality;
  JPEG_Quality = def.JPEGQuality;
  JPEG_DCTMethod = def.JPEGDCTMethod;
  JPEG_Scale = def.JPEGScale;
  RAW_HalfSize = def.CameraRawHalfSize;
  RAW_GetEmbeddedPreview = def.UseEmbeddedPreview;
  TGA_Date = CurrentDate();

  JPEG_MarkerList->Clear();
  IPTC_Info->Clear();
  GIF_Comments.Clear();
  PNG_TextKeys.Clear();
  PNG_TextValues.Clear();
  PXM_Comments.Clear();
  DICOM_Tags.reset();
  ImagingAnnotations.reset();
  InputICCProfile.reset();
  DefaultICCProfile.reset();
  OutputICCProfile.reset();
  RadudizAnnotations->Clear();
  SetFrameIndex(0);
  SetFrameCount(0);
  SetTiffOrientation(1);
  ResetExif();
}

void TIOParams::Assign(const TIOParams* Source) {
  if (Source == nullptr || Source == this) return;
  const Integer warnCount = JPEG_WarningCount, warnCode = JPEG_WarningCode;

  Dict->Assign(Source->Dict.get());
  static_cast<TIOParamsFields&>(*this) = static_cast<const TIOParamsFields&>(*Source);
  // A copy holds the same values from the same places: what a read left goes back at the next.
  FReads = Source->FReads ? std::make_unique<TReadMarks>(*Source->FReads) : nullptr;
  JPEG_WarningCount = warnCount;
  JPEG_WarningCode = warnCode;
  SetHorizontalDpi(Source->DpiX);
  SetVerticalDpi(Source->DpiY);
  SetFrameIndex(Source->CUR_ImageIndex);
  SetFrameCount(Source->AVI_FrameCount);
  SetJpegGetExifThumbnail(Source->JPEG_GetExifThumbnail);
  GIF_Comments.Assign(Source->GIF_Comments);
  PNG_TextKeys.Assign(Source->PNG_TextKeys);
  PNG_TextValues.Assign(Source->PNG_TextValues);
  PXM_Comments.Assign(Source->PXM_Comments);

  JPEG_MarkerList->Assign(Source->JPEG_MarkerList.get());
  // A copy of the whole state: the records, and whether they were changed since they were read.
  IPTC_Info->Assign(Source->IPTC_Info.get());
  IPTC_Info->UserChanged = Source->IPTC_Info->UserChanged;
  DICOM_Tags = CopyHolder(Source->DICOM_Tags, std::move(DICOM_Tags));
  ImagingAnnotations = CopyHolder(Source->ImagingAnnotations, std::move(ImagingAnnotations));
  if (ImagingAnnotations) ImagingAnnotations->Parent = this;
  InputICCProfile = CopyHolder(Source->InputICCProfile, std::move(InputICCProfile));
  DefaultICCProfile = CopyHolder(Source->DefaultICCProfile, std::move(DefaultICCProfile));
  OutputICCProfile = CopyHolder(Source->OutputICCProfile, std::move(OutputICCProfile));
  RadudizAnnotations->Clear();
  RadudizAnnotations->Assign(Source->RadudizAnnotations.get());
  SetDicomCompression(Source->GetDicomCompression());

  CopyExifFields(Source, this, true);
  // The EXIF copy sets the resolution from the EXIF values, which are 0 when the file had none;
  // the copy keeps the source's resolution and orientation as they are.
  DpiX = Source->DpiX;
  DpiY = Source->DpiY;
  TIFF_Orientation = Source->TIFF_Orientation;
}

void TIOParams::AssignCompressionInfo(const TIOParams* Source) {
  if (Source == nullptr || Source == this) return;
  const TIOParams& S = *Source;
  BitsPerSample = S.BitsPerSample;
  SamplesPerPixel = S.SamplesPerPixel;
  TIFF_Compression = S.TIFF_Compression;
  TIFF_PhotometInterpret = S.TIFF_PhotometInterpret;
  TIFF_PlanarConf = S.TIFF_PlanarConf;
  SetTiffOrientation(S.TIFF_Orientation);
  TIFF_LZWDecompress = S.TIFF_LZWDecompress;
  TIFF_LZWCompress = S.TIFF_LZWCompress;
  TIFF_AutoOrientation = S.TIFF_AutoOrientation;
  TIFF_JPEGQuality = S.TIFF_JPEGQuality;
  TIFF_JPEGColorSpace = S.TIFF_JPEGColorSpace;
  TIFF_FillOrder = S.TIFF_FillOrder;
  TIFF_ZIPCompression = S.TIFF_ZIPCompression;
  TIFF_StripCount = S.TIFF_StripCount;
  GIF_Interlaced = S.GIF_Interlaced;
  GIF_LZWDecompress = S.GIF_LZWDecompress;
  GIF_LZWCompress = S.GIF_LZWCompress;
  JPEG_ColorSpace = S.JPEG_ColorSpace;
  JPEG_Quality = S.JPEG_Quality;
  JPEG_DCTMethod = S.JPEG_DCTMethod;
  JPEG_ChromaSubsampling = S.JPEG_ChromaSubsampling;
  JPEG_OptimalHuffman = S.JPEG_OptimalHuffman;
  JPEG_Smooth = S.JPEG_Smooth;
  JPEG_Progressive = S.JPEG_Progressive;
  J2000_ColorSpace = S.J2000_ColorSpace;
  J2000_Rate = S.J2000_Rate;
  J2000_ScalableBy = S.J2000_ScalableBy;
  J2000_SubSamplingH = S.J2000_SubSamplingH;
  J2000_SubSamplingV = S.J2000_SubSamplingV;
  J2000_Reduce = S.J2000_Reduce;
  J2000_Quality = S.J2000_Quality;
  PCX_Version = S.PCX_Version;
  PCX_Compression = S.PCX_Compression;
  BMP_Version = S.BMP_Version;
  BMP_Compression = S.BMP_Compression;
  BMP_HandleTransparency = S.BMP_HandleTransparency;
  PNG_Interlaced = S.PNG_Interlaced;
  PNG_Filter = S.PNG_Filter;
  PNG_Compression = S.PNG_Compression;
  TGA_Compressed = S.TGA_Compressed;
  TGA_GrayLevel = S.TGA_GrayLevel;
  PS_Compression = S.PS_Compression;
  PDF_Compression = S.PDF_Compression;
  DICOM_Range = S.DICOM_Range;
  SetDicomCompression(S.GetDicomCompression());
  DICOM_JPEGQuality = S.DICOM_JPEGQuality;
  DICOM_J2000Rate = S.DICOM_J2000Rate;
}

void TIOParams::ClearMetadata(Integer Kinds) {
  if (Kinds == 0) Kinds = ~0;
  if (Kinds & zvmdIPTC) IPTC_Info->Clear();
  if (Kinds & zvmdAnnotations) {
    ImagingAnnotations.reset();
    RadudizAnnotations->Clear();
  }
  if (Kinds & zvmdJpegMarkers) {
    // ICC profile chunks travel in APP2 markers; they go only with the profile.
    if (Kinds & zvmdICC) JPEG_MarkerList->Clear();
    else JPEG_MarkerList->KeepMarkersOf({JPEG_APP2});
  }
  if (Kinds & zvmdExif) ResetExif();
  if (Kinds & zvmdDicom) {
    DICOM_Tags.reset();
    DICOM_RescaleIntercept = 0;
    DICOM_RescaleSlope = 1;
    DICOM_WindowCenter = 0;
    DICOM_WindowWidth = 0;
  }
  if (Kinds & zvmdTexts) {
    GIF_Comments.Clear();
    PNG_TextKeys.Clear();
    PNG_TextValues.Clear();
    PXM_Comments.Clear();
    TIFF_DocumentName.clear();
    TIFF_ImageDescription.clear();
    TIFF_PageName.clear();
    TGA_Descriptor.clear();
    TGA_Author.clear();
    TGA_ImageName.clear();
  }
  if (Kinds & zvmdXmp) SetXmpText("");
  if (Kinds & zvmdICC) InputICCProfile.reset();
}

void TIOParams::BeginRead() {
  const TIOParamsFields& self = *this;
  if (!FReads) FReads = std::make_unique<TReadMarks>(TReadMarks{self, self, false});
  for (const TFieldRow& row : kFieldRows) {
    if (row.Role != TZVParamRole::Option) continue;
    // Within one operation nothing but its reads wrote the fields since the first began.
    if (FReads->Open || row.Same(self, FReads->Left)) row.Take(*this, FReads->Application);
  }
  if (!FReads->Open) FReads->Application = self;
  FReads->Open = true;
  static const TIOParamsFields kDefaults;
  for (const TFieldRow& row : kFieldRows)
    if (row.Role == TZVParamRole::Describes) row.Take(*this, kDefaults);
  SetFrameCount(0);
  // The XMP packet a reader parsed (its text is metadata; an empty one leaves the parsed packet).
  Dict->RemoveKey(u"XMP");
  // A file without a resolution has the global default.
  SetHorizontalDpi(GetGlobalSettings()->DefaultDpiX);
  SetVerticalDpi(GetGlobalSettings()->DefaultDpiY);
}

void TIOParams::EndRead() {
  if (!FReads || !FReads->Open) return;
  FReads->Left = *this;
  FReads->Open = false;
}

void TIOParams::ResetExif() {
  static_cast<TIOParamsExifFields&>(*this) = TIOParamsExifFields{};
  EXIF_Bitmap.reset();
  EXIF_MakerNote->Clear();
  for (Integer i = 0; i < JPEG_MarkerList->GetCount(); ++i) {
    if (JPEG_MarkerList->GetMarkerType(i) == JPEG_APP1 &&
        IsExifHeader(JPEG_MarkerList->GetMarkerData(i), JPEG_MarkerList->GetMarkerLength(i))) {
      JPEG_MarkerList->DeleteMarker(i);
      break;
    }
  }
}

void TIOParams::FreeColorMap() { ColorMap.clear(); }

bool TIOParams::OptimizeForLoadSize(Integer W, Integer H, bool AllowThumbnail) {
  const bool invalid = W < 1 || H < 1;
  const TIOParamDefaults& def = LoadingDefaults();
  TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  JPEG_Scale = invalid ? def.JPEGScale : 0;
  SetJpegGetExifThumbnail(!invalid && AllowThumbnail && W <= 120 && H <= 120);
  JPEG_DCTMethod = (invalid || W + H >= 500) ? def.JPEGDCTMethod : 1;
  Width = W;
  Height = H;
  RAW_HalfSize = invalid ? def.CameraRawHalfSize : (W <= 1400 && H <= 1400);
  RAW_GetEmbeddedPreview = invalid ? def.UseEmbeddedPreview
                                   : (W <= gs->PreviewMinWidth && H <= gs->PreviewMinHeight);
  SetRawGetExifThumbnail(!invalid && AllowThumbnail && W <= 150 && H <= 100);
  J2000_Reduce = invalid ? 0 : -1;
  RUZ_GetThumbnail = !invalid && W <= gs->LayersThumbnailSize && H <= gs->LayersThumbnailSize;
  return RUZ_GetThumbnail;
}

void TIOParams::SetHorizontalDpi(Integer Value) {
  DpiX = Value;
  EXIF_XResolution = Value;
  const auto& io = GetIOParamsIOServices();
  if (FOwnerKind == TOwnerKind::IO && io.ResolutionChanged) io.ResolutionChanged(FOwner);
}

void TIOParams::SetVerticalDpi(Integer Value) {
  DpiY = Value;
  EXIF_YResolution = Value;
  const auto& io = GetIOParamsIOServices();
  if (FOwnerKind == TOwnerKind::IO && io.ResolutionChanged) io.ResolutionChanged(FOwner);
}

void TIOParams::SetExifXResolution(double Value) {
  SetHorizontalDpi(static_cast<Integer>(Trunc(Value)));
  EXIF_XResolution = Value;
}

void TIOParams::SetExifYResolution(double Value) {
  SetVerticalDpi(static_cast<Integer>(Trunc(Value)));
  EXIF_YResolution = Value;
}

void TIOParams::SetFrameIndex(Integer Value) {
  ImageIndex = TIFF_ImageIndex = GIF_ImageIndex = DCX_ImageIndex = ICO_ImageIndex = CUR_ImageIndex = Value;
}

void TIOParams::SetFrameCount(Integer Value) {
  ImageCount = TIFF_ImageCount = GIF_ImageCount = AVI_FrameCount = MEDIAFILE_FrameCount = Value;
}

void TIOParams::SetAutoOrientation(bool Value) {
  AutoOrientation = TIFF_AutoOrientation = JPEG_AutoOrientation = Value;
}

void TIOParams::SetGetExifThumbnail(bool Value) {
  GetThumbnail = JPEG_GetExifThumbnail = RAW_GetExifThumbnail = RUZ_GetThumbnail = Value;
}

void TIOParams::SetJpegGetExifThumbnail(bool Value) { GetThumbnail = JPEG_GetExifThumbnail = Value; }

void TIOParams::SetRawGetExifThumbnail(bool Value) { RAW_GetExifThumbnail = Value; }

void TIOParams::SetTiffOrientation(Integer Value) { TIFF_Orientation = EXIF_Orientation = Value; }

void TIOParams::SetExifOrientation(Integer Value) { TIFF_Orientation = EXIF_Orientation = Value; }

void TIOParams::SetSampleFormat(TZVPixelFormat PixelFormat) {
  PixelFormatToSampleLayout(PixelFormat, BitsPerSample, SamplesPerPixel);
  if (PixelFormat == zv8g) JPEG_ColorSpace = 1;
}

void TIOParams::SetXmpText(const AnsiString& Text) {
  XMP_Text = Text;
  auto parsed = std::make_unique<TZVDictionary>(103, false);
  parsed->LoadFromText(Utf8ToUtf16(Text));
  if (!parsed->IsEmpty()) Dict->SetDictionaryValue(u"XMP", parsed.release());
}

void TIOParams::SetDicomCompression(Integer Index) {
  DICOM_Compression = static_cast<Byte>(Index);
  if (DICOM_Tags) DICOM_Tags->SetString(0x0002, 0x0010, true, DicomTransferSyntaxUID(Index));
}

Integer TIOParams::GetDicomCompression() const {
  if (DICOM_Tags) {
    const AnsiString uid = Trim(DICOM_Tags->GetElementTextOf(0x0002, 0x0010));
    for (Integer i = 0; i <= 10; ++i)
      if (uid == kDicomTransferSyntaxes[i]) return i;
  }
  return DICOM_Compression;
}

void TIOParams::AddExifTag(Integer Tag) {
  if (std::find(EXIF_Tags.begin(), EXIF_Tags.end(), Tag) == EXIF_Tags.end()) EXIF_Tags.push_back(Tag);
}

void TIOParams::RemoveExifTag(Integer Tag) {
  EXIF_Tags.erase(std::remove(EXIF_Tags.begin(), EXIF_Tags.end(), Tag), EXIF_Tags.end());
}

void TIOParams::SetExifTagged(Integer Tag, bool Present) {
  if (Present) AddExifTag(Tag);
  else RemoveExifTag(Tag);
}

void TIOParams::SyncExifTagsWithValues() {
  for (const auto& t : kExifRealTags) SetExifTagged(t.Tag, this->*t.Field != t.Absent);
  for (const auto& t : kExifIntTags) SetExifTagged(t.Tag, this->*t.Field != t.Absent);
}

#define ZV_EXIF_SETTER(Name, Type, Field)                        \
  void TIOParams::Name(Type Value) {                             \
    constexpr const TExifTag<Type>& entry = ExifTagOf(&F::Field); \
    Field = Value;                                               \
    SetExifTagged(entry.Tag, Value != entry.Absent);             \
  }
ZV_EXIF_SETTER(SetExifExposureTime, double, EXIF_ExposureTime)
ZV_EXIF_SETTER(SetExifFNumber, double, EXIF_FNumber)
ZV_EXIF_SETTER(SetExifExposureProgram, Integer, EXIF_ExposureProgram)
ZV_EXIF_SETTER(SetExifCompressedBitsPerPixel, double, EXIF_CompressedBitsPerPixel)
ZV_EXIF_SETTER(SetExifShutterSpeedValue, double, EXIF_ShutterSpeedValue)
ZV_EXIF_SETTER(SetExifApertureValue, double, EXIF_ApertureValue)
ZV_EXIF_SETTER(SetExifBrightnessValue, double, EXIF_BrightnessValue)
ZV_EXIF_SETTER(SetExifExposureBiasValue, double, EXIF_ExposureBiasValue)
ZV_EXIF_SETTER(SetExifMaxApertureValue, double, EXIF_MaxApertureValue)
ZV_EXIF_SETTER(SetExifSubjectDistance, double, EXIF_SubjectDistance)
ZV_EXIF_SETTER(SetExifMeteringMode, Integer, EXIF_MeteringMode)
ZV_EXIF_SETTER(SetExifLightSource, Integer, EXIF_LightSource)
ZV_EXIF_SETTER(SetExifFlash, Integer, EXIF_Flash)
ZV_EXIF_SETTER(SetExifFocalLength, double, EXIF_FocalLength)
ZV_EXIF_SETTER(SetExifColorSpace, Integer, EXIF_ColorSpace)
ZV_EXIF_SETTER(SetExifPixelXDimension, Integer, EXIF_PixelXDimension)
ZV_EXIF_SETTER(SetExifPixelYDimension, Integer, EXIF_PixelYDimension)
ZV_EXIF_SETTER(SetExifFocalPlaneXResolution, double, EXIF_FocalPlaneXResolution)
ZV_EXIF_SETTER(SetExifFocalPlaneYResolution, double, EXIF_FocalPlaneYResolution)
ZV_EXIF_SETTER(SetExifFocalPlaneResolutionUnit, Integer, EXIF_FocalPlaneResolutionUnit)
ZV_EXIF_SETTER(SetExifExposureIndex, double, EXIF_ExposureIndex)
ZV_EXIF_SETTER(SetExifSensingMethod, Integer, EXIF_SensingMethod)
ZV_EXIF_SETTER(SetExifFileSource, Integer, EXIF_FileSource)
ZV_EXIF_SETTER(SetExifSceneType, Integer, EXIF_SceneType)
#undef ZV_EXIF_SETTER

double TIOParams::GetRawMultiplier(Integer Index) const {
  return Index >= 0 && Index <= 3 ? RAW_Multiplier[Index] : 0;
}

void TIOParams::SetExifDateTime(TDateTime Value) { EXIF_DateTime = DateTimeToExifText(Value); }

TDateTime TIOParams::GetExifDateTimeOriginal() const { return ExifTextToDateTime(EXIF_DateTimeOriginal); }

Int64 TIOParams::GetFrameDelayTime() {
  const TZVFormatRow* row = FindFormatRow(FileType);
  return row && row->FrameDelay ? row->FrameDelay(*this) : 0;
}

double TIOParams::GetDicomFrameTime() {
  TZVDicomTags* tags = GetDicomTags();
  const Integer frameTime = StrToIntDef(Trim(tags->GetElementTextOf(0x0018, 0x0040)), 0);
  if (frameTime > 0) return 1000.0 / frameTime;
  const Integer recommended = StrToIntDef(Trim(tags->GetElementTextOf(0x0008, 0x2144)), 0);
  if (recommended > 0) return 1000.0 / recommended;
  return static_cast<double>(StrToFloatDef(Trim(tags->GetElementTextOf(0x0018, 0x1063)), 0));
}

TZVICC* TIOParams::GetImageICCProfile() {
  if (!InputICCProfile) InputICCProfile = std::make_unique<TZVICC>();
  return InputICCProfile.get();
}

TZVICC* TIOParams::GetOutputICCProfile() {
  if (!OutputICCProfile) OutputICCProfile = std::make_unique<TZVICC>();
  return OutputICCProfile.get();
}

TZVICC* TIOParams::GetDefaultICCProfile() {
  if (!DefaultICCProfile) {
    DefaultICCProfile = std::make_unique<TZVICC>();
    DefaultICCProfile->LoadSRGBProfile();
  }
  return DefaultICCProfile.get();
}

TZVImagingAnnot* TIOParams::GetImagingAnnotations() {
  if (!ImagingAnnotations) {
    ImagingAnnotations = std::make_unique<TZVImagingAnnot>();
    ImagingAnnotations->Parent = this;
  }
  return ImagingAnnotations.get();
}

TZVDicomTags* TIOParams::GetDicomTags() {
  if (!DICOM_Tags) DICOM_Tags = std::make_unique<TZVDicomTags>();
  return DICOM_Tags.get();
}

namespace {
// Rewrites one coordinate (reference letters such as "SN") in degrees, minutes and seconds.
// A coordinate without reference and values is absent, and stays so: it gets no reference.
void NormalizeCoordinate(const char* Letters, AnsiString& Ref, double& Deg, double& Min, double& Sec) {
  if (Ref.empty() && Deg == 0 && Min == 0 && Sec == 0) return;
  double v = Deg + Min / 60 + Sec / 3600;
  if (Ref == "W" || Ref == "S") v = -v;
  Ref = AnsiString(1, v >= 0 ? Letters[1] : Letters[0]);
  const double a = std::fabs(v);
  Deg = static_cast<double>(Trunc(a));
  Min = static_cast<double>(Trunc(Frac(a) * 60));
  Sec = Frac(Frac(a) * 60) * 60;
}
}  // namespace

void TIOParams::NormalizeGpsCoordinates() {
  NormalizeCoordinate("SN", GPS_LatitudeRef, GPS_LatitudeDegrees, GPS_LatitudeMinutes, GPS_LatitudeSeconds);
  NormalizeCoordinate("WE", GPS_LongitudeRef, GPS_LongitudeDegrees, GPS_LongitudeMinutes, GPS_LongitudeSeconds);
  NormalizeCoordinate("SN", GPS_DestLatitudeRef, GPS_DestLatitudeDegrees, GPS_DestLatitudeMinutes,
                      GPS_DestLatitudeSeconds);
  NormalizeCoordinate("WE", GPS_DestLongitudeRef, GPS_DestLongitudeDegrees, GPS_DestLongitudeMinutes,
                      GPS_DestLongitudeSeconds);
}

bool TIOParams::ReadImageParams(TStream* Stream, TZVFileFormat FileType) {
  const auto& io = GetIOParamsIOServices();
  if (!io.ProbeStream)
    throw EZVException("Cannot read image parameters: no input/output component is installed");
  return io.ProbeStream(this, Stream, FileType);
}
