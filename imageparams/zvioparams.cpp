#include "zvioparams.h"
#include "zvcms.h"
#include <algorithm>
#include <cmath>
#include <utility>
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

// Every plain field with its role (the list in the header), and what the bookkeeping of whose
// its value is does with it.
using M = TZVParamMarks;
// Target takes Source's value and keeps its own marks.
template <class V>
void TakeValue(V& Target, const V& Source) {
  const bool written = M::Written(Target);
  Target = Source;
  M::Written(Target) = written;
}
struct TFieldRow {
  TZVParamRole Role;
  // Takes note of the assignments since the last note (Noted, and Application for the
  // application's, follow the value). Outside file work (File false) an assignment makes the
  // value the application's whatever it is; within it, a value a reader or writer changed becomes
  // the file's, and one it stored as it was keeps its owner (a writer storing back the
  // application's own choice does not make it the file's).
  void (*Note)(TIOParamsFields& Now, TIOParamsFields& Application, TIOParamsFields& Noted, bool File);
  // The field takes the application's value back where a reader or writer stored another (Always:
  // whoever assigned it).
  void (*GiveBack)(TIOParamsFields& Now, const TIOParamsFields& Application, TIOParamsFields& Noted, bool Always);
  // The field takes Source's value as nobody's (a default), noted so.
  void (*Reset)(TIOParamsFields& Now, const TIOParamsFields& Source, TIOParamsFields& Noted);
  // Value and marks, as Source has them.
  void (*Copy)(TIOParamsFields& Target, const TIOParamsFields& Source);
  // Forgets whose the value is: nobody's, or (Assigned) assigned since the last note.
  void (*Forget)(TIOParamsFields& Now, bool Assigned);
  // Whose the value is, as Source has it (the value stays).
  void (*CopyMarks)(TIOParamsFields& Target, const TIOParamsFields& Source);
  // Whether the value differs from the one noted.
  bool (*Changed)(const TIOParamsFields& Now, const TIOParamsFields& Noted);
  // Before takes the value noted, with whose it was (Now's owner, before the next note); not when
  // StoredBefore, an earlier write stored that value and nobody assigned it since: Before holds
  // what it was before that write.
  void (*KeepNoted)(TIOParamsFields& Before, const TIOParamsFields& Now, const TIOParamsFields& Noted,
                    bool StoredBefore);
};
template <auto Field>
void NoteField(TIOParamsFields& Now, TIOParamsFields& Application, TIOParamsFields& Noted, bool File) {
  auto& f = Now.*Field;
  const bool changed = !ZVSameParamValue(f, Noted.*Field);
  if (File ? changed : M::Written(f) || changed) {
    M::Owner(f) = File ? TZVParamOwner::File : TZVParamOwner::Application;
    if (!File) {
      TakeValue(Application.*Field, f);
      M::Owner(Application.*Field) = TZVParamOwner::Application;
    }
    if (changed) TakeValue(Noted.*Field, f);
  }
  M::Written(f) = false;
}
template <auto Field>
void GiveBackField(TIOParamsFields& Now, const TIOParamsFields& Application, TIOParamsFields& Noted, bool Always) {
  auto& f = Now.*Field;
  if (!Always && M::Owner(f) != TZVParamOwner::File) return;
  TakeValue(f, Application.*Field);
  M::Written(f) = false;
  M::Owner(f) = M::Owner(Application.*Field);
  TakeValue(Noted.*Field, f);
}
template <auto Field>
void ResetField(TIOParamsFields& Now, const TIOParamsFields& Source, TIOParamsFields& Noted) {
  auto& f = Now.*Field;
  TakeValue(f, Source.*Field);
  M::Written(f) = false;
  M::Owner(f) = TZVParamOwner::None;
  TakeValue(Noted.*Field, f);
}
template <auto Field>
void CopyFieldMarks(TIOParamsFields& Target, const TIOParamsFields& Source) {
  M::Written(Target.*Field) = M::Written(Source.*Field);
  M::Owner(Target.*Field) = M::Owner(Source.*Field);
}
template <auto Field>
void CopyField(TIOParamsFields& Target, const TIOParamsFields& Source) {
  TakeValue(Target.*Field, Source.*Field);
  CopyFieldMarks<Field>(Target, Source);
}
template <auto Field>
void ForgetField(TIOParamsFields& Now, bool Assigned) {
  M::Written(Now.*Field) = Assigned;
  M::Owner(Now.*Field) = TZVParamOwner::None;
}
template <auto Field>
bool FieldChanged(const TIOParamsFields& Now, const TIOParamsFields& Noted) {
  return !ZVSameParamValue(Now.*Field, Noted.*Field);
}
template <auto Field>
void KeepNotedField(TIOParamsFields& Before, const TIOParamsFields& Now, const TIOParamsFields& Noted,
                    bool StoredBefore) {
  if (StoredBefore && M::Owner(Now.*Field) == TZVParamOwner::File) return;
  TakeValue(Before.*Field, Noted.*Field);
  M::Owner(Before.*Field) = M::Owner(Now.*Field);
}
#define ZV_IOPARAMS_ROW(Role, Type, Name, Default)                                            \
  {TZVParamRole::Role,                      &NoteField<&TIOParamsFields::Name>,              \
   &GiveBackField<&TIOParamsFields::Name>,  &ResetField<&TIOParamsFields::Name>,             \
   &CopyField<&TIOParamsFields::Name>,      &ForgetField<&TIOParamsFields::Name>,            \
   &CopyFieldMarks<&TIOParamsFields::Name>, &FieldChanged<&TIOParamsFields::Name>,           \
   &KeepNotedField<&TIOParamsFields::Name>},
constexpr TFieldRow kFieldRows[] = {ZV_IOPARAMS_FIELDS(ZV_IOPARAMS_ROW)};
#undef ZV_IOPARAMS_ROW

// Every field's value and marks, as Source has them.
void CopyFields(TIOParamsFields& Target, const TIOParamsFields& Source) {
  for (const TFieldRow& row : kFieldRows) row.Copy(Target, Source);
}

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
  CopyFields(*this, TIOParamsFields{});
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
  // Every value is a default again, nobody's; file work under way goes on.
  ForgetOwners(false);
  if (FWhose) {
    CopyFields(FWhose->Application, *this);
    CopyFields(FWhose->Noted, *this);
    FWhose->Stored.clear();
  }
}

void TIOParams::Assign(const TIOParams* Source) {
  if (Source == nullptr || Source == this) return;
  const Integer warnCount = JPEG_WarningCount, warnCode = JPEG_WarningCode;

  Dict->Assign(Source->Dict.get());
  CopyFields(*this, *Source);
  // A copy holds the same values from the same places: what a reader or writer stored goes back at
  // the next read, what the application assigned stays. File work under way here goes on.
  const bool inside = FWhose && FWhose->Inside;
  if (Source->FWhose) {
    FWhose = std::make_unique<TWhose>(*Source->FWhose);
    FWhose->Inside = inside;
    FWhose->ReadBegun = inside && FWhose->ReadBegun;
  } else if (inside) {
    FWhose = std::make_unique<TWhose>(*this);
    FWhose->Inside = true;
  } else {
    FWhose.reset();
  }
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
  // The coupled setters above assigned again what the copy took: whose each value is stays the
  // source's.
  for (const TFieldRow& row : kFieldRows) row.CopyMarks(*this, *Source);
}

template <class V>
void TIOParams::TakeField(V TIOParamsFields::*Field, const TIOParams& Source) {
  const V& s = Source.*Field;
  // Whose the source's value is now (an assignment since its last note counts as its next note
  // will count it), and the application's own value where a reader or writer stored another.
  TZVParamOwner owner = M::Owner(s);
  if (!Source.FWhose) {
    if (M::Written(s)) owner = TZVParamOwner::Application;
  } else if (Source.FWhose->Inside ? !ZVSameParamValue(s, Source.FWhose->Noted.*Field)
                                   : M::Written(s) || !ZVSameParamValue(s, Source.FWhose->Noted.*Field)) {
    owner = Source.FWhose->Inside ? TZVParamOwner::File : TZVParamOwner::Application;
  }
  const V& applications = owner == TZVParamOwner::File && Source.FWhose ? Source.FWhose->Application.*Field : s;
  if (!FWhose) FWhose = std::make_unique<TWhose>(*this);
  V& f = this->*Field;
  TakeValue(f, s);
  M::Written(f) = false;
  M::Owner(f) = owner;
  TakeValue(FWhose->Noted.*Field, f);
  if (owner != TZVParamOwner::File) {
    TakeValue(FWhose->Application.*Field, f);
    M::Owner(FWhose->Application.*Field) = owner;
  } else if (Source.FWhose) {
    TakeValue(FWhose->Application.*Field, applications);
    M::Owner(FWhose->Application.*Field) = M::Owner(applications);
  }
}

void TIOParams::AssignCompressionInfo(const TIOParams* Source) {
  if (Source == nullptr || Source == this) return;
  const TIOParams& S = *Source;
  // Each copied with whose it is: a depth or an option that a read left stays the file's.
  using P = TIOParamsFields;
  TakeField(&P::BitsPerSample, S);
  TakeField(&P::SamplesPerPixel, S);
  TakeField(&P::TIFF_Compression, S);
  TakeField(&P::TIFF_PhotometInterpret, S);
  TakeField(&P::TIFF_PlanarConf, S);
  SetTiffOrientation(S.TIFF_Orientation);
  TakeField(&P::TIFF_LZWDecompress, S);
  TakeField(&P::TIFF_LZWCompress, S);
  TakeField(&P::TIFF_AutoOrientation, S);
  TakeField(&P::TIFF_JPEGQuality, S);
  TakeField(&P::TIFF_JPEGColorSpace, S);
  TakeField(&P::TIFF_FillOrder, S);
  TakeField(&P::TIFF_ZIPCompression, S);
  TakeField(&P::TIFF_StripCount, S);
  TakeField(&P::GIF_Interlaced, S);
  TakeField(&P::GIF_LZWDecompress, S);
  TakeField(&P::GIF_LZWCompress, S);
  TakeField(&P::JPEG_ColorSpace, S);
  TakeField(&P::JPEG_Quality, S);
  TakeField(&P::JPEG_DCTMethod, S);
  TakeField(&P::JPEG_ChromaSubsampling, S);
  TakeField(&P::JPEG_OptimalHuffman, S);
  TakeField(&P::JPEG_Smooth, S);
  TakeField(&P::JPEG_Progressive, S);
  TakeField(&P::J2000_ColorSpace, S);
  TakeField(&P::J2000_Rate, S);
  TakeField(&P::J2000_ScalableBy, S);
  TakeField(&P::J2000_SubSamplingH, S);
  TakeField(&P::J2000_SubSamplingV, S);
  TakeField(&P::J2000_Reduce, S);
  TakeField(&P::J2000_Quality, S);
  TakeField(&P::PCX_Version, S);
  TakeField(&P::PCX_Compression, S);
  TakeField(&P::BMP_Version, S);
  TakeField(&P::BMP_Compression, S);
  TakeField(&P::BMP_HandleTransparency, S);
  TakeField(&P::PNG_Interlaced, S);
  TakeField(&P::PNG_Filter, S);
  TakeField(&P::PNG_Compression, S);
  TakeField(&P::TGA_Compressed, S);
  TakeField(&P::TGA_GrayLevel, S);
  TakeField(&P::PS_Compression, S);
  TakeField(&P::PDF_Compression, S);
  TakeField(&P::DICOM_Range, S);
  SetDicomCompression(S.GetDicomCompression());
  TakeField(&P::DICOM_JPEGQuality, S);
  TakeField(&P::DICOM_J2000Rate, S);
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

void TIOParams::NoteAssignments(bool File) {
  for (const TFieldRow& row : kFieldRows) row.Note(*this, FWhose->Application, FWhose->Noted, File);
}

void TIOParams::ForgetOwners(bool Assigned) {
  for (const TFieldRow& row : kFieldRows) row.Forget(*this, Assigned);
}

void TIOParams::BeginFileWork(const std::function<UInt64()>& Picture) {
  if (!FWhose) FWhose = std::make_unique<TWhose>(*this);
  if (FWhose->Inside) return;
  NoteAssignments(false);
  std::vector<bool>& stored = FWhose->Stored;
  if (Picture && !stored.empty() && Picture() != FWhose->WrittenPicture) {
    // Another picture: what the writes stored describes the one they wrote. A field assigned
    // since is the application's, and stays.
    for (size_t i = 0; i < stored.size(); ++i)
      if (stored[i]) kFieldRows[i].GiveBack(*this, FWhose->BeforeWrites, FWhose->Noted, false);
    stored.clear();
  }
  FWhose->Inside = true;
  FWhose->ReadBegun = false;
}

void TIOParams::NoteStoredByWrite(const std::function<UInt64()>& Picture) {
  std::vector<bool>& stored = FWhose->Stored;
  bool any = false;
  for (size_t i = 0; i < std::size(kFieldRows); ++i) {
    const TFieldRow& row = kFieldRows[i];
    if (row.Role == TZVParamRole::Kept || !row.Changed(*this, FWhose->Noted)) continue;
    if (stored.empty()) stored.resize(std::size(kFieldRows));
    row.KeepNoted(FWhose->BeforeWrites, *this, FWhose->Noted, stored[i]);
    stored[i] = true;
    any = true;
  }
  if (any) FWhose->WrittenPicture = Picture();
}

void TIOParams::EndFileWork(const std::function<UInt64()>& Picture) {
  if (!FWhose || !FWhose->Inside) return;
  if (!FWhose->ReadBegun && Picture) NoteStoredByWrite(Picture);
  NoteAssignments(true);
  FWhose->Inside = false;
  FWhose->ReadBegun = false;
}

void TIOParams::BeginRead() {
  BeginFileWork();
  // Within one operation nothing but its reads assigned the options since the first began.
  const bool again = std::exchange(FWhose->ReadBegun, true);
  FWhose->Stored.clear();  // what writes stored goes back with the rest, or is read anew
  for (const TFieldRow& row : kFieldRows)
    if (row.Role == TZVParamRole::Option) row.GiveBack(*this, FWhose->Application, FWhose->Noted, again);
  static const TIOParamsFields kDefaults;
  for (const TFieldRow& row : kFieldRows)
    if (row.Role == TZVParamRole::Describes) row.Reset(*this, kDefaults, FWhose->Noted);
  SetFrameCount(0);
  // The XMP packet a reader parsed (its text is metadata; an empty one leaves the parsed packet).
  Dict->RemoveKey(u"XMP");
  // A file without a resolution has the global default.
  SetHorizontalDpi(GetGlobalSettings()->DefaultDpiX);
  SetVerticalDpi(GetGlobalSettings()->DefaultDpiY);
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
  Integer bits = 0, samples = 0;
  PixelFormatToSampleLayout(PixelFormat, bits, samples);
  BitsPerSample = bits;
  SamplesPerPixel = samples;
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
