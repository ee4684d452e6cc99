// The TIFF reader: header, choice of the directory, every tag into the parameters (EXIF, GPS and
// interoperability directories included), the alpha mask, the bitmap's pixel format and the
// hand-off to the strip and tile walk.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "Classes.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvannot.h"
#include "zvbinary.h"
#include "zvcodecframe.h"
#include "zvexif.h"
#include "zvicc.h"
#include "zvioparams.h"
#include "zvlzw.h"
#include "zvmakernote.h"
#include "zvmarkers.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvstreamhelpers.h"
#include "zvtiff.h"
#include "zvtiffread_private.h"
#include "zvxBitmaps.h"

using namespace zvtiff;
namespace tt = tifftag;

namespace {

// ---- typed reads with defaults ----

Int64 IntAt(TZVTIFFIFDReader& R, Integer Tag, Int64 K, Int64 Default) {
  // The count test comes before the read, so a tag holding fewer values than the caller expects
  // gives Default for the missing ones. A YCbCrSubSampling tag with one value yields that value at
  // index 0 and the default at index 1.
  const Integer i = R.FindTag(Tag);
  if (i < 0 || K >= R.GetValueCount(i)) return Default;
  return R.ReadInteger(Tag, K, Default);
}

// Signed rationals read signed, everything else unsigned.
double RealAt(TZVTIFFIFDReader& R, Integer Tag, Int64 K, double Default) {
  // Same bounds as IntAt. The type stored in the file, not the tag, picks the reader, so an
  // exposure bias written as SRATIONAL keeps its minus sign.
  const Integer i = R.FindTag(Tag);
  if (i < 0 || K >= R.GetValueCount(i)) return Default;
  return R.GetDataType(i) == ttSRATIONAL ? R.ReadRational(Tag, K, Default) : R.ReadUnsignedRational(Tag, K, Default);
}

// ---- image structure ----

// False when the values differ.
bool ReadBitsPerSample(TTIFFReaderContext& C) {
  TZVTIFFIFDReader& R = C.MainReader;
  const Integer i = R.FindTag(tt::BitsPerSample);
  if (i < 0) {
    // The TIFF default for an absent tag is one bit, a bilevel page.
    C.BitsPerSample = 1;
    return true;
  }
  // The cap of 65536 keeps a damaged count from turning the comparison below into a very long
  // loop. Values past it are not compared.
  const Int64 n = std::min<Int64>(R.GetValueCount(i), 1 << 16);
  if (n <= 1) {
    C.BitsPerSample = static_cast<Integer>(R.ReadInteger(tt::BitsPerSample, 0, 1));
    return true;
  }
  Int64 prev = R.ReadInteger(tt::BitsPerSample, 0, 1);
  bool same = true;
  // Comparing each value with the one before it is enough to prove them all equal. 8, 8, 8 gives
  // true; 8, 8, 16 gives false with 16 left as the depth, which does no harm because ReadPage then
  // aborts the page.
  for (Int64 k = 1; k < n; ++k) {
    const Int64 v = R.ReadInteger(tt::BitsPerSample, k, 1);
    same = same && v == prev;
    prev = v;
  }
  C.BitsPerSample = static_cast<Integer>(prev & 0xFFFF);
  return same;
}

// 2^BitsPerSample entries of red, then green, then blue; only for depths up to 16 and within
// the tag's own values.
void ReadColorMap(TTIFFReaderContext& C) {
  C.ColorMap.clear();
  // BitsPerSample must be set before this call, since it sizes the table. The bounds also keep the
  // shift below small: 16 bits means at most 65536 entries.
  if (C.BitsPerSample < 1 || C.BitsPerSample > 16) return;
  const std::vector<Int64> v = C.MainReader.ReadInt64Array(tt::ColorMap);
  if (v.empty()) return;
  // The tag's values are three runs of equal length, so the smaller count also sets where green
  // and blue begin. At 8 bits a full tag has 768 values: count is 256, green starts at v[256] and
  // blue at v[512].
  const size_t count = std::min<size_t>(size_t(1) << C.BitsPerSample, v.size() / 3);
  Int64 largest = 0;
  // One maximum over all three runs, so that red, green and blue get the same shift and the
  // colours keep their balance.
  for (size_t k = 0; k < 3 * count; ++k) largest = std::max(largest, v[k] & 0xFFFF);
  // TIFF colour maps run from 0 to 65535, but some files hold 0 to 255. If no value reaches 256
  // they are taken as they are, otherwise the high byte is used: 65535 >> 8 is 255, and 255 in a
  // small-valued map stays 255. Shifting such a map would turn every entry black.
  const Integer shift = largest < 256 ? 0 : 8;
  C.ColorMap.resize(count);
  for (size_t k = 0; k < count; ++k) {
    C.ColorMap[k].r = static_cast<Byte>((v[k] & 0xFFFF) >> shift);
    C.ColorMap[k].g = static_cast<Byte>((v[count + k] & 0xFFFF) >> shift);
    C.ColorMap[k].b = static_cast<Byte>((v[2 * count + k] & 0xFFFF) >> shift);
  }
}

// Stores at most kMaxExtraSamples codes, however many the tag claims, and sets the count to match,
// so readers of ExtraSamples must stay below ExtraSampleCount. PageHasAlpha decides from both.
void ReadExtraSamples(TTIFFReaderContext& C) {
  TZVTIFFIFDReader& R = C.MainReader;
  const Integer i = R.FindTag(tt::ExtraSamples);
  // Values past the end of the file: the tag is ignored, as if absent.
  C.ExtraSampleCount =
      i < 0 || R.ValuesPastEnd(i) ? 0 : static_cast<Integer>(std::min<Int64>(R.GetValueCount(i), kMaxExtraSamples));
  for (Integer k = 0; k < C.ExtraSampleCount; ++k)
    C.ExtraSamples[k] = static_cast<Integer>(R.ReadInteger(tt::ExtraSamples, k, 0));
}

void ReadTransferFunction(TTIFFReaderContext& C) {
  C.TransferFunction.clear();
  if (C.BitsPerSample < 1 || C.BitsPerSample > 16) return;
  const std::vector<Int64> v = C.MainReader.ReadInt64Array(tt::TransferFunction);
  // The table is three curves of 2^BitsPerSample values each, 768 in total at 8 bits. Dividing by
  // 3 and multiplying again drops an incomplete last triple, so a tag of 767 values gives 765
  // entries.
  const size_t n = std::min<size_t>(size_t(3) << C.BitsPerSample, v.size() / 3 * 3);
  for (size_t k = 0; k < n; ++k) C.TransferFunction.push_back(static_cast<Word>(v[k]));
}

// Saturates instead of wrapping: an unsigned 4294967295 becomes 2147483647. A plain cast would
// give -1, which many fields here use for "absent".
Integer ClampToInt(Int64 V) { return static_cast<Integer>(std::clamp<Int64>(V, INT32_MIN, INT32_MAX)); }

void ReadJPEGFields(TTIFFReaderContext& C) {
  TZVTIFFIFDReader& R = C.MainReader;
  C.JPEGProc = ClampToInt(R.ReadInteger(tt::JPEGProc, 0, 0));
  C.JPEGInterchangeFormat = ClampToInt(R.ReadInteger(tt::JPEGInterchangeFormat, 0, 0));
  C.JPEGInterchangeFormatLength = ClampToInt(R.ReadInteger(tt::JPEGInterchangeFormatLength, 0, 0));
  C.JPEGRestartInterval = ClampToInt(R.ReadInteger(tt::JPEGRestartInterval, 0, 0));
  // The loop fills at most seven entries of each JPEG array, so SamplesPerPixel has to be read
  // before this function runs. A component for which a tag has no value gets 0.
  const Integer n = std::clamp(C.SamplesPerPixel, 0, 7);
  for (Integer k = 0; k < n; ++k) {
    C.JPEGLosslessPredictors[k] = ClampToInt(IntAt(R, tt::JPEGLosslessPredictors, k, 0));
    C.JPEGPointTransforms[k] = ClampToInt(IntAt(R, tt::JPEGPointTransforms, k, 0));
    C.JPEGQTables[k] = ClampToInt(IntAt(R, tt::JPEGQTables, k, 0));
    C.JPEGDCTables[k] = ClampToInt(IntAt(R, tt::JPEGDCTables, k, 0));
    C.JPEGACTables[k] = ClampToInt(IntAt(R, tt::JPEGACTables, k, 0));
  }
}

// The layout of a page: tiles or strips, samples, bits, planes; false when the bits per sample differ.
bool ReadImageStructure(TTIFFReaderContext& C, Integer GetTile) {
  TZVTIFFIFDReader& R = C.MainReader;
  // -1 stands for an absent side. One positive side is enough to call the page tiled, here and in
  // the later steps that repeat this test.
  C.TileWidth = ClampToInt(R.ReadInteger(tt::TileWidth, 0, -1));
  C.TileLength = ClampToInt(R.ReadInteger(tt::TileLength, 0, -1));
  const bool tiled = C.TileWidth > 0 || C.TileLength > 0;
  // When a single tile is asked for on a tiled page, the tile's size becomes the picture's size
  // for everything that follows: the parameters, the size check and the allocation. On a page of
  // strips the request has no effect.
  if (GetTile == -1 || !tiled) {
    C.Width = ClampToInt(R.ReadInteger(tt::ImageWidth, 0, 0));
    C.Height = ClampToInt(R.ReadInteger(tt::ImageLength, 0, 0));
  } else {
    C.Width = C.TileWidth;
    C.Height = C.TileLength;
  }
  C.SamplesPerPixel = ClampToInt(R.ReadInteger(tt::SamplesPerPixel, 0, 1));
  // A false result leaves the rest of the context unfilled, so the caller must stop there. The
  // depth is also needed by the photometric corrections, the colour map and the transfer function
  // further down.
  if (!ReadBitsPerSample(C)) return false;
  // Height has to be known first, because it is both the default and the upper limit. A page of
  // 100 rows with RowsPerStrip absent, 0, 250 or 4294967295 (the TIFF way to say "one strip") ends
  // up with 100.
  const Int64 rps = R.ReadInteger(tt::RowsPerStrip, 0, C.Height);
  C.RowsPerStrip = (rps > C.Height || rps <= 0 || rps == 0xFFFFFFFF) ? C.Height : static_cast<Integer>(rps);
  C.SampleFormat = static_cast<Word>(R.ReadInteger(tt::SampleFormat, 0, 1));
  // The 2 for an absent tag is provisional: for pages of one sample the two corrections below
  // replace it by 0 or 1. Other pages without the tag stay RGB.
  C.Photometric = static_cast<Word>(R.ReadInteger(tt::Photometric, 0, 2));
  C.PlanarConfig = static_cast<Word>(R.ReadInteger(tt::PlanarConfig, 0, 1));
  C.Orientation = static_cast<Word>(R.ReadInteger(tt::Orientation, 0, 1));
  C.Compression = static_cast<Word>(R.ReadInteger(tt::Compression, 0, 1));
  C.Predictor = ClampToInt(R.ReadInteger(tt::Predictor, 0, 1));
  C.T4Options = ClampToInt(R.ReadInteger(tt::T4Options, 0, 0));
  C.T6Options = ClampToInt(R.ReadInteger(tt::T6Options, 0, 0));
  C.FillOrder = ClampToInt(R.ReadInteger(tt::FillOrder, 0, 1));
  // Only 1 and 2 are defined; any other value is read as the usual order, with the high bit first.
  if (C.FillOrder != 1 && C.FillOrder != 2) C.FillOrder = 1;
  C.Software = R.ReadString(tt::Software, true);
  // Relies on SamplesPerPixel, set above, for the number of table entries to read.
  ReadJPEGFields(C);
  C.FirstExtraSample = ClampToInt(IntAt(R, tt::ExtraSamples, 0, 0));
  ReadExtraSamples(C);
  C.YCbCrSubsamplingH = ClampToInt(IntAt(R, tt::YCbCrSubSampling, 0, 0));
  C.YCbCrSubsamplingV = ClampToInt(IntAt(R, tt::YCbCrSubSampling, 1, 0));
  // Zero means that the tag is absent or holds a zero. Both become 2, the TIFF default, and later
  // code never sees a subsampling factor of zero.
  if (C.YCbCrSubsamplingH == 0) C.YCbCrSubsamplingH = 2;
  if (C.YCbCrSubsamplingV == 0) C.YCbCrSubsamplingV = 2;
  // Strip and tile arrays are both loaded whatever the layout, because DecodePixels falls back on
  // the strip arrays for a tiled page that lists its blocks there.
  C.StripOffsets = R.ReadInt64Array(tt::StripOffsets);
  C.StripByteCounts = R.ReadInt64Array(tt::StripByteCounts);
  C.TileOffsets = R.ReadInt64Array(tt::TileOffsets);
  C.TileByteCounts = R.ReadInt64Array(tt::TileByteCounts);
  // A bilevel page without photometric tag (2 is also the default) is white-is-zero.
  if (C.SamplesPerPixel == 1 && C.BitsPerSample == 1 && C.Compression >= 1 && C.Compression <= 4 &&
      C.Photometric == 2)
    C.Photometric = 0;
  // Any other page of one sample without the tag is grey, black at zero, as libtiff reads it.
  if (C.SamplesPerPixel == 1 && C.BitsPerSample > 1 && R.FindTag(tt::Photometric) < 0) C.Photometric = 1;
  C.JPEGTables = R.ReadData(tt::JPEGTables);
  // The map is loaded whatever the photometric value; its size follows from BitsPerSample alone.
  ReadColorMap(C);
  ReadTransferFunction(C);
  return true;
}

// ---- metadata hand-offs ----

void ReadMetadataTags(TTIFFReaderContext& C) {
  // IPTC and XMP follow the caller's ReadMetadata switch and are emptied before they are read, so
  // a parameter object that served an earlier page does not keep that page's text. The Photoshop
  // blocks, annotations and colour profile are read regardless of the switch.
  TZVTIFFIFDReader& R = C.MainReader;
  TIOParams* P = C.Params;
  if (P->ReadMetadata) {
    P->IPTC_Info->Clear();
    const std::vector<Byte> iptc = R.ReadData(tt::IPTC);
    if (!iptc.empty()) P->IPTC_Info->ParseBlock(iptc.data(), static_cast<Integer>(iptc.size()));
    P->SetXmpText("");
    const Integer x = R.FindTag(tt::XMP);
    // XMP is accepted only as BYTE or UNDEFINED data. With another type the text stays empty, as
    // set just above.
    if (x >= 0 && (R.GetDataType(x) == ttBYTE || R.GetDataType(x) == ttUNDEFINED)) {
      const std::vector<Byte> xmp = R.ReadData(tt::XMP);
      P->SetXmpText(AnsiString(xmp.begin(), xmp.end()));
    }
  }
  const std::vector<Byte> res = R.ReadData(tt::PhotoshopResources);
  P->TIFF_PhotoshopImageResources.assign(res.begin(), res.end());
  const std::vector<Byte> src = R.ReadData(tt::PhotoshopSourceData);
  P->TIFF_PhotoshopImageSourceData.assign(src.begin(), src.end());
  const std::vector<Byte> wang = R.ReadData(tt::ImagingAnnotation);
  if (!wang.empty()) P->GetImagingAnnotations()->LoadFromTagData(wang.data(), static_cast<Integer>(wang.size()));
  // The tag number of the program's own annotations is a setting, not a constant, so they are
  // found only when the file was written under the number now in force.
  const std::vector<Byte> own = R.ReadData(GetGlobalSettings()->AnnotationTiffTag);
  if (!own.empty()) P->RadudizAnnotations->LoadFromTagData(own.data(), static_cast<Integer>(own.size()));
  const std::vector<Byte> icc = R.ReadData(tt::ICCProfile);
  if (!icc.empty()) P->GetImageICCProfile()->LoadFromBuffer(icc.data(), static_cast<Int64>(icc.size()));
}

// Translates TIFF compression numbers into the parameters' own codes. Group 3 splits on bit 0 of
// T4Options, the two-dimensional flag: options 5 give code 3, options 4 give code 2. The two
// Deflate numbers keep separate codes, 8 giving 10 and 32946 giving 9, and anything unlisted
// becomes 11. T4Options must be read before this call.
Byte CompressionCode(const TTIFFReaderContext& C) {
  switch (C.Compression) {
    case 1: return 0;
    case 2: return 1;
    case 3: return (C.T4Options & 1) ? 3 : 2;
    case 4: return 4;
    case 5: return 5;
    case 6: return 6;
    case 7: return 7;
    case 8: return 10;
    case 32773: return 8;
    case 32946: return 9;
    default: return 11;
  }
}

double UnitFactor(TZVTIFFIFDReader& R) { return R.ReadInteger(tt::ResolutionUnit, 0, 2) == 3 ? 2.54 : 1.0; }

// Copies the layout from the context into the parameters and reads the descriptive tags. It has to
// follow ReadImageStructure, whose corrected values it takes, and to precede ReadMainExifFields,
// which reuses the image description stored here.
void ReadTIFFFields(TTIFFReaderContext& C, Integer PageCount, bool IsBigTIFF) {
  TZVTIFFIFDReader& R = C.MainReader;
  TIOParams* P = C.Params;
  P->BitsPerSample = C.BitsPerSample;
  P->SamplesPerPixel = C.SamplesPerPixel;
  P->Width = P->FileWidth = C.Width;
  P->Height = P->FileHeight = C.Height;
  P->TIFF_BigTIFF = IsBigTIFF;
  P->TIFF_ByteOrder = C.IntelByteOrder;
  P->SetFrameCount(PageCount);
  P->SetTiffOrientation(C.Orientation);
  P->TIFF_Compression = CompressionCode(C);
  // Codes 0 to 6 carry over unchanged and 8 (CIELab) is stored as 7. For any other value the
  // parameter is not assigned.
  if (C.Photometric <= 6) P->TIFF_PhotometInterpret = static_cast<Byte>(C.Photometric);
  else if (C.Photometric == 8) P->TIFF_PhotometInterpret = 7;
  P->TIFF_PlanarConf = C.PlanarConfig;
  P->TIFF_DocumentName = R.ReadString(tt::DocumentName, true);
  P->TIFF_ImageDescription = R.ReadString(tt::ImageDescription, true);
  P->TIFF_PageName = R.ReadString(tt::PageName, true);
  // The PageNumber tag holds two values, the page's number and the total; a missing one reads as
  // 0.
  P->TIFF_PageNumber = ClampToInt(IntAt(R, tt::PageNumber, 0, 0));
  P->TIFF_PageCount = ClampToInt(IntAt(R, tt::PageNumber, 1, 0));
  P->TIFF_FillOrder = C.FillOrder;
  P->TIFF_NewSubfileType = ClampToInt(R.ReadInteger(tt::NewSubfileType, 0, 0));
  const double f = UnitFactor(R);
  P->TIFF_XPos = ClampToInt(static_cast<Int64>(std::trunc(RealAt(R, tt::XPosition, 0, 0) * f)));
  P->TIFF_YPos = ClampToInt(static_cast<Int64>(std::trunc(RealAt(R, tt::YPosition, 0, 0) * f)));
  P->FreeColorMap();
  P->ColorMap.assign(C.ColorMap.begin(), C.ColorMap.end());
}

// ---- EXIF field tables ----
using F = TIOParamsExifFields;
// Each table row ties a tag to a field through a pointer to member, so one loop can fill many
// fields of the parameters. Supporting another simple tag takes one more row in the right table:
// the main tables are read from the main directory, the EXIF tables from the EXIF directory.
struct TTextTag { Word Tag; AnsiString F::*Field; };
// Absent is the value stored when the directory lacks the tag or the tag has no values. It must be
// one that the tag cannot hold for real wherever callers need to tell the two apart.
struct TIntTag { Word Tag; Integer F::*Field; Integer Absent; };
struct TRealTag { Word Tag; double F::*Field; double Absent; };

constexpr TTextTag kMainTexts[] = {{tt::Make, &F::EXIF_Make}, {tt::Model, &F::EXIF_Model},
                                   {tt::DateTime, &F::EXIF_DateTime}, {tt::Artist, &F::EXIF_Artist},
                                   {tt::Copyright, &F::EXIF_Copyright}};
// A missing unit becomes 2, inches. ReadResolution depends on this field and scales only for 3,
// centimetres.
constexpr TIntTag kMainInts[] = {{tt::ResolutionUnit, &F::EXIF_ResolutionUnit, 2},
                                 {tt::YCbCrPositioning, &F::EXIF_YCbCrPositioning, -1},
                                 {tt::Rating, &F::EXIF_Rating, -1}};
constexpr TTextTag kExifTexts[] = {
    {tt::ExifVersion, &F::EXIF_ExifVersion}, {tt::DateTimeOriginal, &F::EXIF_DateTimeOriginal},
    {tt::DateTimeDigitized, &F::EXIF_DateTimeDigitized}, {tt::SubsecTime, &F::EXIF_SubsecTime},
    {tt::SubsecTimeOriginal, &F::EXIF_SubsecTimeOriginal}, {tt::SubsecTimeDigitized, &F::EXIF_SubsecTimeDigitized},
    {tt::FlashPixVersion, &F::EXIF_FlashPixVersion}, {tt::RelatedSoundFile, &F::EXIF_RelatedSoundFile},
    {tt::ImageUniqueID, &F::EXIF_ImageUniqueID}, {tt::CameraOwnerName, &F::EXIF_CameraOwnerName},
    {tt::BodySerialNumber, &F::EXIF_BodySerialNumber}, {tt::LensMake, &F::EXIF_LensMake},
    {tt::LensModel, &F::EXIF_LensModel}, {tt::LensSerialNumber, &F::EXIF_LensSerialNumber}};
// -1 marks a missing value where real ones are not negative. Brightness and exposure bias may well
// be -1, so they use -1000 instead.
constexpr TRealTag kExifReals[] = {
    {tt::ExposureTime, &F::EXIF_ExposureTime, -1}, {tt::FNumber, &F::EXIF_FNumber, -1},
    {tt::CompressedBitsPerPixel, &F::EXIF_CompressedBitsPerPixel, 0},
    {tt::ShutterSpeedValue, &F::EXIF_ShutterSpeedValue, -1}, {tt::ApertureValue, &F::EXIF_ApertureValue, -1},
    {tt::BrightnessValue, &F::EXIF_BrightnessValue, -1000},
    {tt::ExposureBiasValue, &F::EXIF_ExposureBiasValue, -1000},
    {tt::MaxApertureValue, &F::EXIF_MaxApertureValue, -1000},
    {tt::SubjectDistance, &F::EXIF_SubjectDistance, -1}, {tt::FocalLength, &F::EXIF_FocalLength, -1},
    {tt::FocalPlaneXResolution, &F::EXIF_FocalPlaneXResolution, -1},
    {tt::FocalPlaneYResolution, &F::EXIF_FocalPlaneYResolution, -1},
    {tt::ExposureIndex, &F::EXIF_ExposureIndex, -1}, {tt::DigitalZoomRatio, &F::EXIF_DigitalZoomRatio, -1},
    {tt::Gamma, &F::EXIF_Gamma, -1}};
// 0 is a real reading for several of these, such as Flash (not fired) or WhiteBalance (automatic),
// hence -1 for "missing". The two pixel dimensions use 0, which no picture has.
constexpr TIntTag kExifInts[] = {
    {tt::ExposureProgram, &F::EXIF_ExposureProgram, -1}, {tt::MeteringMode, &F::EXIF_MeteringMode, -1},
    {tt::LightSource, &F::EXIF_LightSource, -1}, {tt::Flash, &F::EXIF_Flash, -1},
    {tt::ColorSpace, &F::EXIF_ColorSpace, -1}, {tt::PixelXDimension, &F::EXIF_PixelXDimension, 0},
    {tt::PixelYDimension, &F::EXIF_PixelYDimension, 0},
    {tt::FocalPlaneResolutionUnit, &F::EXIF_FocalPlaneResolutionUnit, -1},
    {tt::SensingMethod, &F::EXIF_SensingMethod, -1}, {tt::FileSource, &F::EXIF_FileSource, -1},
    {tt::SceneType, &F::EXIF_SceneType, -1}, {tt::ExposureMode, &F::EXIF_ExposureMode, -1},
    {tt::WhiteBalance, &F::EXIF_WhiteBalance, -1},
    {tt::FocalLengthIn35mmFilm, &F::EXIF_FocalLengthIn35mmFilm, -1},
    {tt::SceneCaptureType, &F::EXIF_SceneCaptureType, -1}, {tt::GainControl, &F::EXIF_GainControl, -1},
    {tt::Contrast, &F::EXIF_Contrast, -1}, {tt::Saturation, &F::EXIF_Saturation, -1},
    {tt::Sharpness, &F::EXIF_Sharpness, -1}, {tt::SubjectDistanceRange, &F::EXIF_SubjectDistanceRange, -1}};

// Assigns every field of the table whether or not the tag exists, so no text of an earlier page
// remains in a reused parameter object.
void ReadTexts(TZVTIFFIFDReader& R, TIOParams* P, const TTextTag* Table, size_t N) {
  for (size_t k = 0; k < N; ++k) P->*(Table[k].Field) = R.ReadString(Table[k].Tag, true);
}
// Takes only the first value of each tag and saturates it to 32 bits. Tags with several values,
// such as ISOSpeedRatings, are read apart from the tables.
void ReadInts(TZVTIFFIFDReader& R, TIOParams* P, const TIntTag* Table, size_t N) {
  for (size_t k = 0; k < N; ++k) P->*(Table[k].Field) = ClampToInt(IntAt(R, Table[k].Tag, 0, Table[k].Absent));
}

// The length of the target array decides how many values are read. If the tag has fewer, the
// remaining elements become -1, so a WhitePoint tag with one value gives that value and -1.
template <size_t N>
void ReadRealArray(TZVTIFFIFDReader& R, Word Tag, std::array<double, N>& Out) {
  for (size_t k = 0; k < N; ++k) Out[k] = RealAt(R, Tag, static_cast<Int64>(k), -1);
}

void ReadMainExifFields(TTIFFReaderContext& C) {
  TZVTIFFIFDReader& R = C.MainReader;
  TIOParams* P = C.Params;
  // Taken from the field that ReadTIFFFields has just filled, so that function must run first.
  // Software comes in the same way from ReadImageStructure through the context.
  P->EXIF_ImageDescription = P->TIFF_ImageDescription;
  ReadTexts(R, P, kMainTexts, std::size(kMainTexts));
  ReadInts(R, P, kMainInts, std::size(kMainInts));
  P->EXIF_Software = C.Software;
  ReadRealArray(R, tt::WhitePoint, P->EXIF_WhitePoint);
  ReadRealArray(R, tt::PrimaryChromaticities, P->EXIF_PrimaryChromaticities);
  ReadRealArray(R, tt::YCbCrCoefficients, P->EXIF_YCbCrCoefficients);
  ReadRealArray(R, tt::ReferenceBlackWhite, P->EXIF_ReferenceBlackWhite);
  P->EXIF_XPTitle = R.ReadWideString(tt::XPTitle);
  P->EXIF_XPComment = R.ReadWideString(tt::XPComment);
  P->EXIF_XPAuthor = R.ReadWideString(tt::XPAuthor);
  P->EXIF_XPKeywords = R.ReadWideString(tt::XPKeywords);
  P->EXIF_XPSubject = R.ReadWideString(tt::XPSubject);
}

// Finds the maker note's bytes in the stream and passes them on for parsing. The note is cleared
// before the first exit, so each early return leaves it empty and not holding the previous file's
// data.
void ReadMakerNoteTag(TTIFFReaderContext& C) {
  TIOParams* P = C.Params;
  TZVTIFFIFDReader& R = C.ExifReader;
  P->EXIF_MakerNote->Clear();
  const Byte mode = GetGlobalSettings()->MakerNoteMode;
  const Integer i = R.FindTag(tt::MakerNote);
  // Mode 0 switches maker notes off.
  if (mode == 0 || i < 0 || R.Stream == nullptr) return;
  const Int64 count = R.GetDataSize(i);
  // A note that fits the value field holds no directory.
  if (count <= R.ValueFieldSize || count > INT32_MAX) return;
  // Offsets in a directory count from the start of the TIFF, and BaseOffset turns them into stream
  // positions: with a TIFF starting at 30, an offset of 500 means position 530.
  const Int64 at = R.BaseOffset + static_cast<Int64>(R.GetValueOffset(i));
  // The order matters: once at is known to lie between 0 and the stream's size, Size() - at cannot
  // be negative. Comparing count with that remainder also avoids the sum at + count, which could
  // overflow.
  if (at < 0 || at > R.Stream->Size() || count > R.Stream->Size() - at) return;
  const AnsiString make = C.MainReader.ReadString(tt::Make, true);  // read first: it moves the stream
  R.Stream->SetPosition(at);
  P->EXIF_MakerNote->ReadMakerNote(R.Stream, static_cast<Integer>(count), R.IntelByteOrder, at, mode == 1, nullptr,
                                   C.MainReader.BaseOffset, make);
}

// The first 8 bytes name the character code, the rest is the comment.
void ReadUserComment(TTIFFReaderContext& C) {
  TIOParams* P = C.Params;
  const AnsiString s = C.ExifReader.ReadString(tt::UserComment, false);
  // Eight bytes or fewer leave no room for text after the code. The result is an empty comment
  // under the Unicode code.
  if (s.size() <= 8) {
    P->EXIF_UserCommentCode.assign(kUserCommentUnicode, 8);
    P->EXIF_UserComment.clear();
    return;
  }
  const AnsiString code = s.substr(0, 8);
  const AnsiString rest = s.substr(8);
  P->EXIF_UserCommentCode = code;
  WideString text;
  if (std::memcmp(code.data(), kUserCommentUnicode, 8) == 0) {
    // UTF-16 in the file's byte order.
    text.assign((rest.size() + 1) / 2, u'\0');
    // An odd number of bytes still gives its last character: 5 bytes make 3 units, the third
    // completed with a zero byte. The index test on the second byte keeps the read inside the
    // string.
    for (size_t k = 0; k < text.size(); ++k) {
      const Byte b[2] = {static_cast<Byte>(rest[2 * k]),
                         2 * k + 1 < rest.size() ? static_cast<Byte>(rest[2 * k + 1]) : Byte(0)};
      text[k] = static_cast<char16_t>(ZVLoad16(b, !C.ExifReader.IntelByteOrder));
    }
  } else if (std::memcmp(code.data(), kUserCommentAscii, 8) == 0 || std::memcmp(code.data(), kUserCommentJIS, 8) == 0 ||
             std::memcmp(code.data(), kUserCommentUndefined, 8) == 0) {
    text = Utf8ToUtf16(rest);
  } else {
    // The first 8 bytes are no known code, so they are taken for text written without a prefix.
    // The whole string is converted, not just the part after byte 8, or the comment would lose its
    // beginning.
    P->EXIF_UserCommentCode.assign(kUserCommentUndefined, 8);
    text = Utf8ToUtf16(s);
  }
  // The terminator writers add is not part of the text (kept, it would grow with every save).
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  P->EXIF_UserComment = text;
}

// Fills the fields that live in the EXIF directory. In EXIF mode that reader may be a copy of the
// main directory, see ReadSubDirectories; the code here is the same in both cases.
void ReadExifDirectoryFields(TTIFFReaderContext& C) {
  TZVTIFFIFDReader& R = C.ExifReader;
  TIOParams* P = C.Params;
  ReadTexts(R, P, kExifTexts, std::size(kExifTexts));
  for (const TRealTag& t : kExifReals) P->*(t.Field) = RealAt(R, t.Tag, 0, t.Absent);
  ReadInts(R, P, kExifInts, std::size(kExifInts));
  for (Integer k = 0; k < 2; ++k) P->EXIF_ISOSpeedRatings[k] = ClampToInt(IntAt(R, tt::ISOSpeedRatings, k, 0));
  // SubjectArea holds two, three or four values for a point, a circle or a rectangle. The -1 in
  // the unused places shows which of them it was.
  for (Integer k = 0; k < 4; ++k) P->EXIF_SubjectArea[k] = ClampToInt(IntAt(R, tt::SubjectArea, k, -1));
  P->EXIF_SubjectLocationX = ClampToInt(IntAt(R, tt::SubjectLocation, 0, -1));
  P->EXIF_SubjectLocationY = ClampToInt(IntAt(R, tt::SubjectLocation, 1, -1));
  ReadMakerNoteTag(C);
  ReadUserComment(C);
}

void ReadGPSFields(TTIFFReaderContext& C) {
  TZVTIFFIFDReader& R = C.GPSReader;
  TIOParams* P = C.Params;
  P->GPS_Tags.clear();
  if (R.EntryCount() == 0) return;
  // The list of tags found is kept because the values alone cannot show what was present: a
  // missing altitude and an altitude of 0 both read as 0.
  for (Integer i = 0; i < R.EntryCount(); ++i) P->GPS_Tags.push_back(R.Entry(i).Tag);
  P->GPS_VersionID = GPSVersionToText(R.ReadString(0, true));
  // A coordinate is three rationals: degrees, minutes, seconds. Only the degrees are read signed,
  // which keeps the sign in files that store a negative angle instead of relying on the reference
  // letter.
  auto coord = [&](Word Tag, double& D, double& M, double& S) {
    D = R.ReadRational(Tag, 0, 0);
    M = R.ReadUnsignedRational(Tag, 1, 0);
    S = R.ReadUnsignedRational(Tag, 2, 0);
  };
  auto text = [&](Word Tag) { return R.ReadString(Tag, true); };
  auto real = [&](Word Tag) { return R.ReadRational(Tag, 0, 0); };
  // The bare numbers from here on are the tag numbers of the EXIF GPS directory, where a reference
  // usually comes right before the value it belongs to: 1 and 2 for latitude, 3 and 4 for
  // longitude.
  P->GPS_LatitudeRef = text(1);
  coord(2, P->GPS_LatitudeDegrees, P->GPS_LatitudeMinutes, P->GPS_LatitudeSeconds);
  P->GPS_LongitudeRef = text(3);
  coord(4, P->GPS_LongitudeDegrees, P->GPS_LongitudeMinutes, P->GPS_LongitudeSeconds);
  // The reference is a number in the file, not a letter, so it is turned into a digit. A missing
  // one becomes "0", which means above sea level.
  P->GPS_AltitudeRef = IntToStr(static_cast<Integer>(R.ReadInteger(5, 0, 0)));
  P->GPS_Altitude = real(6);
  P->GPS_TimeStampHour = R.ReadRational(7, 0, 0);
  P->GPS_TimeStampMinute = R.ReadRational(7, 1, 0);
  P->GPS_TimeStampSecond = R.ReadRational(7, 2, 0);
  P->GPS_Satellites = text(8);
  P->GPS_Status = text(9);
  P->GPS_MeasureMode = text(10);
  P->GPS_DOP = real(11);
  P->GPS_SpeedRef = text(12);
  P->GPS_Speed = real(13);
  P->GPS_TrackRef = text(14);
  P->GPS_Track = real(15);
  P->GPS_ImgDirectionRef = text(16);
  P->GPS_ImgDirection = real(17);
  P->GPS_MapDatum = text(18);
  P->GPS_DestLatitudeRef = text(19);
  coord(20, P->GPS_DestLatitudeDegrees, P->GPS_DestLatitudeMinutes, P->GPS_DestLatitudeSeconds);
  P->GPS_DestLongitudeRef = text(21);
  coord(22, P->GPS_DestLongitudeDegrees, P->GPS_DestLongitudeMinutes, P->GPS_DestLongitudeSeconds);
  P->GPS_DestBearingRef = text(23);
  P->GPS_DestBearing = real(24);
  P->GPS_DestDistanceRef = text(25);
  P->GPS_DestDistance = real(26);
  // Tags 27 and 28 have no field here. If the file has them, they appear only in GPS_Tags.
  P->GPS_DateStamp = text(29);
  P->NormalizeGpsCoordinates();
}

void ReadResolution(TTIFFReaderContext& C) {
  TZVTIFFIFDReader& R = C.MainReader;
  TIOParams* P = C.Params;
  const TZVRadudizGlobalSettings* gs = GetGlobalSettings();
  // Depends on the unit that ReadMainExifFields stored. Dots per centimetre become dots per inch:
  // 100 per centimetre is 254 dpi.
  const double f = P->EXIF_ResolutionUnit == 3 ? 2.54 : 1.0;
  P->SetExifXResolution(RealAt(R, tt::XResolution, 0, gs->DefaultDpiX) * f);
  P->SetExifYResolution(RealAt(R, tt::YResolution, 0, gs->DefaultDpiY) * f);
  // Catches a resolution that is present but comes out as zero, which the default passed to RealAt
  // does not cover.
  if (P->DpiX == 0) P->SetHorizontalDpi(gs->DefaultDpiX);
  if (P->DpiY == 0) P->SetVerticalDpi(gs->DefaultDpiY);
}

// The order of the calls counts. ReadResolution needs the unit from ReadMainExifFields, and the
// orientation tag is added or removed after SyncExifTagsWithValues, so that the file's own
// directory has the last word on whether the tag exists.
void ReadExifFields(TTIFFReaderContext& C) {
  ReadMainExifFields(C);
  ReadExifDirectoryFields(C);
  C.Params->SyncExifTagsWithValues();
  ReadGPSFields(C);
  C.Params->EXIF_InteropIndex = C.InteropReader.ReadString(tt::InteropIndex, true);
  C.Params->EXIF_InteropVersion = C.InteropReader.ReadString(tt::InteropVersion, true);
  ReadResolution(C);
  C.Params->SetExifOrientation(C.Orientation);
  // A missing orientation reads as 1; a save writes the tag only for a file that had it.
  if (C.MainReader.FindTag(tt::Orientation) >= 0) C.Params->AddExifTag(tt::Orientation);
  else C.Params->RemoveExifTag(tt::Orientation);
}

// ---- directories ----

// A sub-directory reader: the main reader's stream and byte order, classic layout.
bool LoadSubDirectory(TZVTIFFIFDReader& Sub, const TZVTIFFIFDReader& From, Int64 Base, Int64 Offset) {
  Sub.Stream = From.Stream;
  Sub.IntelByteOrder = From.IntelByteOrder;
  Sub.BaseOffset = Base;
  Sub.IsBigTIFF = false;
  Sub.ValueFieldSize = 4;
  // Receives the directory count of this walk and is dropped. The caller's page count must come
  // from the main chain only.
  Integer walked = 0;
  return Sub.ReadIFD(0, walked, Offset);
}

// Whether the directory holds one of the EXIF tags of a main directory that a TIFF save writes
// only for EXIF data. Not among them: the description and the resolution, which every save
// writes, and the YCbCr coefficients, positioning and reference levels, which describe how the
// file stored its pixels (a save decides that anew).
bool HoldsMainExifTags(const TZVTIFFIFDReader& R) {
  static constexpr Word kTags[] = {tt::Orientation, tt::Make,       tt::Model,     tt::Software,  tt::DateTime,
                                   tt::Artist,      tt::Copyright,  tt::Rating,    tt::WhitePoint,
                                   tt::PrimaryChromaticities,       tt::XPTitle,   tt::XPComment, tt::XPAuthor,
                                   tt::XPKeywords,  tt::XPSubject};
  return std::any_of(std::begin(kTags), std::end(kTags), [&](Word Tag) { return R.FindTag(Tag) >= 0; });
}

// Loads the EXIF, GPS and interoperability directories that the chosen page points to, so the main
// reader must already hold that page. Along the way it decides whether the page counts as having
// EXIF data, which a save goes by.
void ReadSubDirectories(TTIFFReaderContext& C, bool ExifMode) {
  TZVTIFFIFDReader& M = C.MainReader;
  const Int64 exif = M.ReadInteger(tt::ExifIFD, 0, 0);
  // Every sub-directory counts from the TIFF's own start.
  if (exif > 0) {
    LoadSubDirectory(C.ExifReader, M, M.BaseOffset, exif);
    C.Params->EXIF_HasEXIFData = true;
  } else if (ExifMode) {
    // In EXIF mode the directory itself may hold the EXIF tags with no pointer to another one. The
    // EXIF reader then works on a copy of the main directory, and ReadExifDirectoryFields finds
    // the tags there.
    C.ExifReader.Assign(&M);
  }
  // The EXIF tags of the main directory (a camera's or a scanner's make, model, software, ...)
  // are EXIF data too, with or without an EXIF directory: a save writes them only then.
  if (HoldsMainExifTags(M)) C.Params->EXIF_HasEXIFData = true;
  // The result of the load is not asked for; the entry count tells whether anything usable came
  // in. A pointer to an unreadable or empty directory therefore does not mark the page as having
  // EXIF data.
  const Int64 gps = M.ReadInteger(tt::GPSIFD, 0, 0);
  if (gps > 0) {
    LoadSubDirectory(C.GPSReader, M, M.BaseOffset, gps);
    // A location is EXIF data too (a save writes it only then), with or without an EXIF directory.
    if (C.GPSReader.EntryCount() > 0) C.Params->EXIF_HasEXIFData = true;
  }
  // The pointer to this directory is stored in the EXIF directory, not in the main one, which is
  // why the EXIF reader has to be loaded first.
  const Int64 interop = C.ExifReader.ReadInteger(tt::InteropIFD, 0, 0);
  if (interop > 0) LoadSubDirectory(C.InteropReader, C.ExifReader, M.BaseOffset, interop);
}

// ---- pixels ----

bool PageHasAlpha(const TTIFFReaderContext& C) {
  // ExtraSamples codes 1 and 2 are associated and unassociated alpha. Some files leave the tag
  // out, so 8-bit pages of two samples and RGB pages of four count as having alpha without it. A
  // plain CMYK page (four samples, photometric 5, no extra samples) matches none of the cases, so
  // its black channel is not mistaken for alpha.
  const Integer spp = C.SamplesPerPixel;
  return (spp == 4 && C.FirstExtraSample == 2) || (spp >= 4 && C.ExtraSampleCount >= 1) ||
         (spp == 2 && C.BitsPerSample == 8) ||
         (spp >= 2 && C.ExtraSampleCount >= 1 && (C.ExtraSamples[0] == 1 || C.ExtraSamples[0] == 2)) ||
         (spp == 4 && C.Photometric == 2);
}

// Picks the format of the bitmap the caller receives. TemporaryFloat is set when the page has to
// be decoded as zv32f first and converted afterwards, because its values need their range
// normalized before they fit 8 bits.
TZVPixelFormat ChoosePixelFormat(const TTIFFReaderContext& C, bool Native, bool& TemporaryFloat) {
  const Integer bps = C.BitsPerSample, spp = C.SamplesPerPixel, pi = C.Photometric;
  const bool grey = pi == 0 || pi == 1;
  TemporaryFloat = false;
  // Bilevel pages stay at one bit even when native formats are not wanted. A one-bit palette page
  // (photometric 3) is excluded, since its two colours need not be black and white.
  if (bps == 1 && spp == 1 && pi != 3) return zv1g;
  if (!Native) {
    TemporaryFloat = bps == 32 && grey && C.SampleFormat == 3;
    return zv24RGB;
  }
  if (bps == 8 && spp == 1 && pi == 3) return zv8p;
  if (bps == 8 && spp == 1 && grey) return zv8g;
  // The number of samples is not tested here, so 16-bit grey with an alpha sample is zv16g as
  // well; the alpha goes to the mask.
  if (bps == 16 && grey) return zv16g;
  if (bps == 32 && grey && C.SampleFormat == 3) return zv32f;
  // There is no 12-bit format, so these samples go into 16-bit grey.
  if (bps == 12 && spp == 1 && grey) return zv16g;
  // At 8 bits, CMYK may bring further samples, such as alpha; at 16 bits only exactly four are
  // accepted.
  if (bps == 8 && spp >= 4 && pi == 5) return zvCMYK;
  if (bps == 16 && spp == 4 && pi == 5) return zvCMYK;
  if (bps == 16 && spp == 3 && pi == 2) return zvRGB48;
  // The fallback for everything else, among them 8-bit RGB, YCbCr and 4-bit palette pages. Their
  // samples are converted to 24-bit colour while decoding.
  return zv24RGB;
}

// Most decoded bytes one stored byte can give, for the size check.
Int64 MaxExpansion(Word Compression, Integer Width) {
  switch (Compression) {
    case tiffcomp::None: return 1;
    // A PackBits run of two bytes gives at most 128, so 128 for each stored byte is a generous
    // bound. Too high a bound only loosens the check, while one too low would refuse good files.
    case tiffcomp::PackBits: return 128;
    case tiffcomp::LZW: return 2731;
    case tiffcomp::AdobeDeflate:
    case tiffcomp::Deflate: return kZVMaxInflateRatio;
    // One bit of two-dimensional fax code can repeat the whole row above.
    case tiffcomp::CCITTHuffman:
    case tiffcomp::Group3:
    // The worst case is one bit per row, so one byte gives 8 rows of Width / 8 bytes, which is
    // Width bytes. For a fax line of 1728 pixels that is 8 x 216 = 1728.
    case tiffcomp::Group4: return std::max(Width, 64);
    // A JPEG block of 64 pixels takes a few bits at the least.
    default: return 1024;
  }
}

// Sample depths and counts any page can have; past them no product below is computed.
constexpr Integer kMaxBitsPerSample = 64, kMaxSamplesPerPixel = 1024;

// Judges the size a page claims against the bytes the stream really has, before memory is taken
// for it. The depth and sample limits come first because the products below are computed from
// both.
void CheckPageSize(TTIFFReaderContext& C, Int64 StreamSize) {
  TZVProgressRecord& pr = *C.Progress;
  if (C.BitsPerSample < 1 || C.BitsPerSample > kMaxBitsPerSample)
    ZVCodecFail(pr, kTIFFCodecName, "bits per sample", std::to_string(C.BitsPerSample) + ", at most 64");
  if (C.SamplesPerPixel < 1 || C.SamplesPerPixel > kMaxSamplesPerPixel)
    ZVCodecFail(pr, kTIFFCodecName, "samples per pixel", std::to_string(C.SamplesPerPixel) + ", at most 1024");
  TZVImageSize s;
  s.Width = C.Width;
  s.Height = C.Height;
  s.BitsPerPixel = static_cast<Integer>(std::min<Int64>(Int64(C.BitsPerSample) * C.SamplesPerPixel, 64));
  // A side past the limit is named by the size check before it looks at the bytes, which are not
  // computed then (the product could pass 64 bits).
  if (C.Width <= kZVMaxImageDimension && C.Height <= kZVMaxImageDimension)
    s.BytesNeeded = TIFFRowBytes(C, C.Width, std::max(C.SamplesPerPixel, 1)) * C.Height;
  // Counts everything after the TIFF's start, directories and metadata included. That is more than
  // the pixel data alone, so the comparison errs on the side of accepting.
  s.BytesPresent = std::max<Int64>(StreamSize - C.MainReader.BaseOffset, 0);
  s.MaxExpansion = MaxExpansion(C.Compression, C.Width);
  ZVCheckImageSize(kTIFFCodecName, s, *C.Progress);
  const bool tiled = C.TileWidth > 0 || C.TileLength > 0;
  // Tiles are judged on their own, as a small page can lie in a large tile: a 10 x 10 page in
  // tiles of 256 x 256 is valid. A page with only one tile side given has -1 for the other and is
  // tested here too.
  if (tiled && !ZVImageSizeWithinLimits(C.TileWidth, C.TileLength))
    ZVCodecFail(*C.Progress, kTIFFCodecName, "tiles", "tile size " + std::to_string(C.TileWidth) + " x " +
                                                  std::to_string(C.TileLength) + " is not usable");
}

// Supplies the names for the refusal message only; nullptr leaves the bare number. Old-style JPEG
// is listed because IsOldStyleJPEG turns down pages with a JPEGProc of 2 or more, and those end in
// CheckDecodable.
const char* CompressionName(Word Compression) {
  switch (Compression) {
    case tiffcomp::OldJPEG: return "old-style JPEG";
    case 9: return "JBIG (T.85)";
    case 10: return "JBIG2 (T.43)";
    case 32766: return "NeXT";
    case 32771: return "CCITT RLE word";
    case 32809: return "ThunderScan";
    case 32895: case 32896: case 32897: case 32898: return "IT8";
    case 32908: case 32909: return "Pixar";
    case 32947: return "Kodak DCS";
    case 34661: return "JBIG";
    case 34676: return "SGI LogLuv";
    case 34677: return "SGI LogLuv 24";
    case 34712: return "JPEG 2000";
    case 34887: return "LERC";
    case 34925: return "LZMA";
    case 50000: return "Zstandard";
    case 50001: return "WebP";
    case 50002: return "JPEG XL";
    default: return nullptr;
  }
}

// The gate in front of the strip and tile walk: a scheme not listed here is refused before any
// block is read. A newly supported compression therefore needs a case here as well as its decoder.
bool DecodableCompression(Word Compression) {
  switch (Compression) {
    case tiffcomp::None: case tiffcomp::CCITTHuffman: case tiffcomp::Group3: case tiffcomp::Group4:
    case tiffcomp::LZW: case tiffcomp::JPEG: case tiffcomp::AdobeDeflate: case tiffcomp::PackBits:
    case tiffcomp::Deflate: return true;
    default: return false;
  }
}

// A page the row decoder or the sample conversion would pass over is refused by name, never
// read as a blank picture.
void CheckDecodable(TTIFFReaderContext& C, TZVPixelFormat Target) {
  if (!DecodableCompression(C.Compression)) {
    const char* name = CompressionName(C.Compression);
    // For compression 34925 the text reads "compression 34925 (LZMA) is not supported"; for a
    // number without a name the brackets are left out.
    ZVCodecFail(*C.Progress, kTIFFCodecName, "compression",
                "compression " + std::to_string(C.Compression) + (name ? std::string(" (") + name + ")" : "") +
                    " is not supported");
  }
  // Target must be the format the rows are really decoded into, so a page that takes the detour
  // through floats is tested against zv32f. An empty answer means the layout can be converted.
  const std::string layout = UnsupportedSampleLayout(C, Target);
  if (!layout.empty()) ZVCodecFail(*C.Progress, kTIFFCodecName, "samples", layout + " is not supported");
}

void DecodePixels(TTIFFReaderContext& C, TZVBitmap* Bitmap) {
  const bool tiled = C.TileWidth > 0 || C.TileLength > 0;
  if (tiled) {
    // Some tiled files list their tiles under the strip tags. Offsets and byte counts are moved
    // over together, since each offset is paired with the count at the same index.
    if (C.TileOffsets.empty() && !C.StripOffsets.empty()) {
      C.TileOffsets = C.StripOffsets;
      C.TileByteCounts = C.StripByteCounts;
    }
    // Without offsets of either kind nothing is decoded. ReadPixels then reports the failure,
    // because no block bytes were read.
    if (!C.TileOffsets.empty()) ReadTIFFTiles(C, Bitmap);
    return;
  }
  if (C.StripOffsets.empty()) return C.Abort("strips", "the page lists no strips");
  ReadTIFFStrips(C, Bitmap);
}

std::string SizeText(const TTIFFReaderContext& C) {
  return std::to_string(C.Width) + " x " + std::to_string(C.Height);
}

// An interchange offset marks the page as old-style JPEG even if the compression tag says
// otherwise, except for LZW and new-style JPEG, where the offset is ignored. JPEGProc is 0 when
// absent and 1 for baseline; higher values, such as 14 for lossless, are not taken.
bool IsOldStyleJPEG(const TTIFFReaderContext& C) {
  return (C.Compression == tiffcomp::OldJPEG ||
          (C.JPEGInterchangeFormat != 0 && C.Compression != tiffcomp::LZW && C.Compression != tiffcomp::JPEG)) &&
         C.JPEGProc < 2;
}

// The name of a tag this page's pixels are read with (its layout, its blocks, the tables its
// compression or colours need); nullptr for a tag they do without.
const char* TagThePixelsNeed(const TTIFFReaderContext& C, Word Tag) {
  const bool oldStyleJPEG = IsOldStyleJPEG(C);
  // Tiles listed as strips are read as tiles.
  const bool tileArrays = (C.TileWidth > 0 || C.TileLength > 0) && C.MainReader.FindTag(tt::TileOffsets) >= 0;
  // The three fax codes are consecutive, 2 to 4, so a range test covers them.
  const bool fax = C.Compression >= tiffcomp::CCITTHuffman && C.Compression <= tiffcomp::Group4;
  // Tags returned without a condition matter to every page. The others count only if this page
  // uses them: a colour map cut off by the end of the file fails a palette page, but an RGB page
  // with the same damage is still read.
  switch (Tag) {
    case tt::ImageWidth: return "ImageWidth";
    case tt::ImageLength: return "ImageLength";
    case tt::BitsPerSample: return "BitsPerSample";
    case tt::Compression: return "Compression";
    case tt::Photometric: return "PhotometricInterpretation";
    case tt::FillOrder: return "FillOrder";
    case tt::SamplesPerPixel: return "SamplesPerPixel";
    case tt::RowsPerStrip: return "RowsPerStrip";
    case tt::PlanarConfig: return "PlanarConfiguration";
    case tt::Predictor: return "Predictor";
    case tt::TileWidth: return "TileWidth";
    case tt::TileLength: return "TileLength";
    case tt::SampleFormat: return "SampleFormat";
    case tt::T4Options: return fax ? "T4Options" : nullptr;
    case tt::T6Options: return fax ? "T6Options" : nullptr;
    case tt::StripOffsets: return tileArrays ? nullptr : "StripOffsets";
    case tt::StripByteCounts: return tileArrays ? nullptr : "StripByteCounts";
    case tt::TileOffsets: return tileArrays ? "TileOffsets" : nullptr;
    case tt::TileByteCounts: return tileArrays ? "TileByteCounts" : nullptr;
    case tt::ColorMap: return C.Photometric == 3 ? "ColorMap" : nullptr;
    case tt::YCbCrSubSampling: return C.Photometric == 6 ? "YCbCrSubSampling" : nullptr;
    case tt::JPEGTables: return C.Compression == tiffcomp::JPEG ? "JPEGTables" : nullptr;
    case tt::JPEGInterchangeFormat: return oldStyleJPEG ? "JPEGInterchangeFormat" : nullptr;
    case tt::JPEGInterchangeFormatLength: return oldStyleJPEG ? "JPEGInterchangeFormatLength" : nullptr;
    case tt::JPEGQTables: return oldStyleJPEG ? "JPEGQTables" : nullptr;
    case tt::JPEGDCTables: return oldStyleJPEG ? "JPEGDCTables" : nullptr;
    case tt::JPEGACTables: return oldStyleJPEG ? "JPEGACTables" : nullptr;
    default: return nullptr;
  }
}

// Every tag whose values lie past the end of the file (a file cut short in its directory's data)
// was read as absent. One the pixels are read with fails the page, naming it, instead of reading
// the page without it (with no strips, or black for want of a colour map); any other keeps its
// default. False when the page fails.
bool CheckTagsInFile(TTIFFReaderContext& C) {
  const TZVTIFFIFDReader& R = C.MainReader;
  // The first needed tag in directory order ends the search, so the error names one tag even if
  // several are cut off. ReadImageStructure must have run, as TagThePixelsNeed looks at the
  // compression, the photometric value and the tile sides.
  for (Integer i = 0; i < R.EntryCount(); ++i) {
    if (!R.ValuesPastEnd(i)) continue;
    const Word tag = R.Entry(i).Tag;
    const char* name = TagThePixelsNeed(C, tag);
    if (!name) continue;
    C.Abort("directory", std::string(name) + " (tag " + std::to_string(tag) + "): " + R.PastEndReason(i));
    return false;
  }
  return true;
}

// Turns the page, and the mask with it (as a grey image of its own), by its orientation.
void AutoOrient(TTIFFReaderContext& C, TZVBitmap* Bitmap, std::unique_ptr<TZVMask>& Mask) {
  // The mask makes a detour through a grey bitmap because the turning routine works on bitmaps.
  // Both have to go through the same orientation, or the transparency would no longer lie over its
  // pixels.
  ApplyExifOrientation(Bitmap, C.Orientation);
  if (Mask && Mask->HasBits()) {
    const Integer w = Mask->Width(), h = Mask->Height();
    TZVBitmap plane(w, h, zv8g);
    for (Integer y = 0; y < h; ++y) std::memcpy(plane.GetScanline(y), Mask->GetScanline(y), static_cast<size_t>(w));
    ApplyExifOrientation(&plane, C.Orientation);
    auto turned = std::make_unique<TZVMask>();
    // The size comes from the turned plane, not from the old mask: orientation 6 is a quarter turn
    // and makes a 300 x 200 mask 200 x 300.
    turned->Allocate(plane.Width(), plane.Height(), 8);
    for (Integer y = 0; y < plane.Height(); ++y)
      std::memcpy(turned->GetScanline(y), plane.constScanLine(y), static_cast<size_t>(plane.Width()));
    // Turning moves values without changing them, so the flag can be carried over instead of
    // scanning the mask again.
    turned->Full = Mask->Full;
    Mask = std::move(turned);
  }
  // Reset only after the bitmap and the mask have both been turned, since the second call still
  // needs the original value.
  C.Orientation = 1;
  // The picture is upright now: a save that wrote the file's orientation would turn it again.
  C.Params->SetExifOrientation(1);
}

// After the layout: alpha, allocation, pixels, orientation.
void ReadPixels(TTIFFReaderContext& C, TZVBitmap* Bitmap, std::unique_ptr<TZVMask>& AlphaMask, bool ThumbnailOnly) {
  TIOParams* P = C.Params;
  // The page's size is believed before the mask or the bitmap take memory for it.
  if (C.Width > 0 && C.Height > 0) CheckPageSize(C, C.StreamSize);
  // The caller may pass in a mask of its own, which is then sized and filled even if the page has
  // no alpha. Otherwise one is created only when PageHasAlpha says so. With no mask at all,
  // IgnoreAlpha is set so that the decoding steps agree.
  if (!C.IgnoreAlpha) {
    if (PageHasAlpha(C) && !AlphaMask) AlphaMask = std::make_unique<TZVMask>();
    if (AlphaMask) {
      AlphaMask->Allocate(C.Width, C.Height, 8);
      // Starts opaque. The ordinary path resets the rows in ZVClearRows further down; the
      // old-style JPEG branch does not pass that call.
      AlphaMask->Fill(255);
    } else {
      C.IgnoreAlpha = true;
    }
  }
  // A borrowed pointer: the caller's unique_ptr keeps the ownership. AutoOrient may replace the
  // mask object, so this pointer must not be used after it.
  C.AlphaMask = C.IgnoreAlpha ? nullptr : AlphaMask.get();
  if (ThumbnailOnly && (C.Width > 400 || C.Height > 400))
    return C.Abort("thumbnail", "the page is " + SizeText(C) + ", a thumbnail at most 400 x 400");
  if (IsOldStyleJPEG(C)) {
    ReadTIFFOldJPEG(C, Bitmap);
  } else {
    // ReadPage lets a zero size pass for thumbnails. An old-style JPEG may go on without a size
    // from the tags, every other page ends here.
    if (C.Width <= 0 || C.Height <= 0) return C.Abort("size", "the page is " + SizeText(C));
    // Bilevel pages with compression 1 to 4 were already set to white-is-zero in
    // ReadImageStructure. What arrives here with a 2 uses another scheme, LZW for example, and is
    // read as black-is-zero; the parameter is changed too, so that it matches the pixels.
    if (C.BitsPerSample == 1 && C.SamplesPerPixel == 1 && C.Photometric == 2) {
      C.Photometric = 1;
      P->TIFF_PhotometInterpret = 1;
    }
    // The limit concerns samples stored in separate planes only; interleaved pages may have more
    // samples than kMaxPlanes.
    if (C.PlanarConfig == 2 && C.SamplesPerPixel > kMaxPlanes)
      ZVCodecFail(*C.Progress, kTIFFCodecName, "planes", std::to_string(C.SamplesPerPixel) + " planes, at most 10");
    bool temporaryFloat = false;
    const TZVPixelFormat format = ChoosePixelFormat(C, P->NativePixelFormat, temporaryFloat);
    // Asked before the allocation below, so a page that cannot be decoded costs no memory and
    // leaves the bitmap unallocated by this step.
    CheckDecodable(C, temporaryFloat ? zv32f : format);
    std::unique_ptr<TZVBitmap> temporary;
    // All decoding goes to target, which is either the caller's bitmap or the temporary float one.
    // Bitmap itself must not be assumed to hold pixels before the conversion at the end of this
    // branch.
    TZVBitmap* target = Bitmap;
    if (temporaryFloat) {
      temporary = std::make_unique<TZVBitmap>();
      target = temporary.get();
    }
    ZVAllocateImage(*target, C.Width, C.Height, temporaryFloat ? zv32f : format, *C.Progress, kTIFFCodecName, "image");
    // Strips may end early and tiles may be missing: what is not decoded is black, transparent
    // where there is alpha; decoded pixels without alpha samples are made opaque as they land.
    ZVClearRows(*target, 0, C.Height, C.AlphaMask);
    if (format == zv8p) {
      // Both the loop and the count stop at 256, the most an 8-bit index can address, or earlier
      // if the file's map is shorter.
      for (size_t k = 0; k < C.ColorMap.size() && k < 256; ++k)
        target->SetPaletteEntry(static_cast<Integer>(k), C.ColorMap[k]);
      target->SetPaletteUsed(static_cast<Integer>(std::min<size_t>(C.ColorMap.size(), 256)));
    }
    // Strips write whole rows: file storage need not read them first. Tiles write parts of rows.
    const bool tiled = C.TileWidth > 0 || C.TileLength > 0;
    {
      TZVAccessScope access(target, tiled ? target->Access : Byte(2));
      DecodePixels(C, target);
    }
    // Blocks that all lie outside the file would give an empty picture: no success.
    if (C.BlockBytesRead == 0 && !C.Aborted()) {
      // An aborted page is left out because it already has its own reason. The message gives the
      // number of blocks listed, for instance "none of the 12 strips lies within the file".
      const size_t blocks = tiled ? C.TileOffsets.size() : C.StripOffsets.size();
      ZVCodecFail(*C.Progress, kTIFFCodecName, tiled ? "tiles" : "strips",
                  "none of the " + std::to_string(blocks) + (tiled ? " tiles" : " strips") +
                      " lies within the file");
    }
    if (C.AlphaMask) C.AlphaMask->UpdateFullFlag();
    // Applies to the temporary bitmap and to a native zv32f result alike. It has to come before
    // the conversion to 24 bits, which takes its values from the normalized range.
    if (target->PixelFormat() == zv32f) target->NormalizeFloatRange();
    if (temporary) {
      ZVAllocateImage(*Bitmap, C.Width, C.Height, zv24RGB, *C.Progress, kTIFFCodecName, "image");
      Bitmap->CopyConvertFrom(temporary.get());
    }
  }
  if (P->TIFF_AutoOrientation && !Bitmap->IsEmpty()) AutoOrient(C, Bitmap, AlphaMask);
}

// Runs after every read, failed ones included. A profile that still holds a transform has it
// released and is not passed on; one without a transform goes to the bitmap, provided pixels were
// asked for.
void FinishProfile(TIOParams* P, TZVBitmap* Bitmap, bool ParamsOnly) {
  TZVICC* profile = P->InputICCProfileOrNull();
  if (!profile) return;
  if (profile->HasTransform()) profile->FreeTransform();
  else if (Bitmap && !ParamsOnly) Bitmap->ICCProfile()->Assign(profile);
}

// Runs the whole read of one page in a fixed order: header, directory, sub-directories, layout,
// metadata, then the pixels. Each step uses what the one before left in the context. Because the
// parameters are filled before the pixel checks, a page that fails in those checks has still
// delivered its metadata.
void ReadPage(TTIFFReaderContext& C, TZVBitmap* Bitmap, TStream* Stream, Integer& PageCount,
              std::unique_ptr<TZVMask>& AlphaMask, const TTIFFReadOptions& O) {
  TIOParams* P = C.Params;
  TZVTIFFIFDReader& M = C.MainReader;
  bool intel = true, big = false;
  Integer fieldSize = 4;
  Int64 first = 0;
  // The failed header read has moved the stream, so the position is kept and restored for
  // InspectTIFFHeader, which looks at the same bytes to name the problem.
  const Int64 headerAt = Stream->Position();
  if (!ReadTIFFHeader(Stream, O.Header, intel, big, fieldSize, first)) {
    if (O.Header) return C.Abort("header", "no \"II\" or \"MM\" header pointing to a directory within the stream");
    Stream->SetPosition(headerAt);
    return C.Abort("header", InspectTIFFHeader(Stream).Problem);
  }
  M.IntelByteOrder = intel;
  M.IsBigTIFF = big;
  M.ValueFieldSize = fieldSize;
  C.IntelByteOrder = intel;
  // The page asked for is a directory that the chain points to but that cannot be read: an error
  // (a page past the chain's end is not, the caller sees the page count).
  const auto cutPage = [&] { C.Abort(("directory at offset " + std::to_string(M.CutOffset)).c_str(), M.CutProblem); };
  if (!M.ReadIFD(P->TIFF_ImageIndex, PageCount, first)) {
    if (M.CutIndex >= 0 && M.CutIndex == P->TIFF_ImageIndex) cutPage();  // -1: nothing was cut
    return;
  }
  // A SubIndex of 0 or more selects one of the directories listed in the page's SubIFDs tag. It is
  // loaded into the same reader, so everything after this line works on the sub-image. An index
  // the tag does not have gives offset 0 and the page itself stays selected.
  if (P->TIFF_SubIndex >= 0) {
    const Int64 sub = IntAt(M, tt::SubIFDs, P->TIFF_SubIndex, 0);
    Integer scratch = 0;
    // The sub-directory is read as index 0 of a chain of its own, which is why the cut index is
    // compared with 0. The scratch counter keeps PageCount at the number of pages in the main
    // chain.
    if (sub > 0 && !M.ReadIFD(0, scratch, sub) && M.CutIndex == 0) return cutPage();
  }
  ReadSubDirectories(C, O.ExifMode);
  if (!ReadImageStructure(C, P->TIFF_GetTile))
    return C.Abort("samples", "the samples of a pixel have different bit depths");
  ReadMetadataTags(C);
  ReadTIFFFields(C, PageCount, big);
  ReadExifFields(C);
  // Before the page's size is judged: a size past the end of the file is named as such.
  if (!O.ParamsOnly && !CheckTagsInFile(C)) return;
  // Thumbnail reads are excused here and meet the size test in ReadPixels, after the branch for
  // old-style JPEG.
  if ((P->Width == 0 || P->Height == 0) && !O.ThumbnailOnly)
    return C.Abort("size", "the page is " + std::to_string(P->Width) + " x " + std::to_string(P->Height));
  // The LZW decoder is obtained through the parameters and may not be installed. This stands
  // before the ParamsOnly return, so reading only the parameters of an LZW page needs the decoder
  // too.
  if (C.Compression == tiffcomp::LZW) {
    C.LZWDecompress = TIFFLZWDecompressOf(P);
    if (!C.LZWDecompress) return C.Abort("compression", "the page is LZW-compressed and no LZW decoder is installed");
  }
  C.IgnoreAlpha = O.IgnoreAlpha;
  if (O.ParamsOnly) return;
  C.StreamSize = Stream->Size();
  ReadPixels(C, Bitmap, AlphaMask, O.ThumbnailOnly);
}

// The page read with the frame's errors raised, for the metadata parsers (a damaged EXIF block
// is their exception); ReadTIFFStream is the reader's boundary over it.
void ReadTIFFPageOrRaise(TZVBitmap* Bitmap, TStream* Stream, Integer& PageCount, TIOParams* Params,
                         TZVProgressRecord& Progress, std::unique_ptr<TZVMask>& AlphaMask, TTIFFReadOptions O) {
  // Set before anything can fail, so a stream without a usable header reports zero pages.
  PageCount = 0;
  auto C = std::make_unique<TTIFFReaderContext>();
  C->Params = Params;
  C->Progress = &Progress;
  C->MainReader.Stream = Stream;
  // With relative offsets the TIFF begins at the current position inside a larger stream. If that
  // is position 30, a directory offset of 8 leads to 38. Otherwise offsets count from the start of
  // the stream.
  C->MainReader.BaseOffset = O.RelativeOffsets ? Stream->Position() : 0;
  // Without a bitmap only the parameters can be read. Forcing the option here means that
  // ReadPixels is never entered with a null bitmap; the options come by value, so the caller's
  // copy is not changed.
  if (!Bitmap) O.ParamsOnly = true;
  // The profile step is the cleanup half, so it also runs when ReadPage leaves with an exception.
  ZVFinally([&] { ReadPage(*C, Bitmap, Stream, PageCount, AlphaMask, O); },
            [&] { FinishProfile(Params, Bitmap, O.ParamsOnly); });
}

}  // namespace

// Runs the read inside the codec frame's boundary, with Progress as the place where the outcome is
// seen. Callers that want the exceptions themselves use ReadTIFFPageOrRaise, as the EXIF service
// below does.
void ReadTIFFStream(TZVBitmap* Bitmap, TStream* Stream, Integer& PageCount, TIOParams* Params,
                    TZVProgressRecord& Progress, std::unique_ptr<TZVMask>& AlphaMask, const TTIFFReadOptions& Options) {
  ZVReadWithinBoundary(Progress,
                       [&] { ReadTIFFPageOrRaise(Bitmap, Stream, PageCount, Params, Progress, AlphaMask, Options); });
}

// Gathers the separate flags into an options record and forwards to the overload above, so both
// forms behave alike.
void ReadTIFFStream(TZVBitmap* Bitmap, TStream* Stream, Integer& PageCount, TIOParams* Params,
                    TZVProgressRecord& Progress, bool ParamsOnly, std::unique_ptr<TZVMask>& AlphaMask,
                    bool RelativeOffsets, bool IgnoreAlpha, bool ThumbnailOnly, bool ExifMode,
                    const TTIFFHeaderRecord* Header) {
  ReadTIFFStream(Bitmap, Stream, PageCount, Params, Progress, AlphaMask,
                 {.ParamsOnly = ParamsOnly,
                  .RelativeOffsets = RelativeOffsets,
                  .IgnoreAlpha = IgnoreAlpha,
                  .ThumbnailOnly = ThumbnailOnly,
                  .ExifMode = ExifMode,
                  .Header = Header});
}

AnsiString GPSVersionToText(const AnsiString& Bytes) {
  const AnsiString b = Bytes.empty() ? AnsiString("\x02\x02\x00\x00", 4) : Bytes;
  AnsiString out;
  for (size_t k = 0; k < b.size(); ++k) {
    if (k) out += '.';
    // The cast to Byte keeps values from 128 up positive where char is signed; 200 would otherwise
    // print as -56.
    out += std::to_string(static_cast<Byte>(b[k]));
  }
  return out;
}

// The inverse of GPSVersionToText, always returning four bytes. "2.3" gives 2, 3, 0, 0; a part
// that is not a number counts as 0, so "2.x.1" gives 2, 0, 1, 0; parts after the fourth are cut
// off. Empty text gives four zeros, not the default version.
std::vector<Byte> TextToGPSVersion(const AnsiString& Text) {
  std::vector<Byte> out;
  size_t start = 0;
  // Allowing start to equal the size lets a trailing dot count as one more, empty part, which
  // becomes 0. The loop ends through the break once no dot is left.
  while (start <= Text.size() && !Text.empty()) {
    const size_t dot = Text.find('.', start);
    const AnsiString part = Text.substr(start, dot == AnsiString::npos ? AnsiString::npos : dot - start);
    Integer v = 0;
    if (!TryStrToInt(part, v)) v = 0;
    // Keeps the low byte only, so a part of 300 is stored as 44.
    out.push_back(static_cast<Byte>(v));
    if (dot == AnsiString::npos) break;
    start = dot + 1;
  }
  out.resize(4, 0);
  return out;
}

namespace {
// Adapts the reader to the signature of the codec table. The page count is dropped, and the mask,
// which this signature cannot return, is merged into the bitmap's alpha plane. That is skipped
// after an abort, when the pixels may be incomplete.
void RegistryReadTIFF(TStream* Stream, TZVBitmap* Bitmap, TIOParams* Params, bool ParamsOnly,
                      TZVProgressRecord& Progress) {
  std::unique_ptr<TZVMask> mask;
  Integer pages = 0;
  ReadTIFFStream(Bitmap, Stream, pages, Params, Progress, mask, {.ParamsOnly = ParamsOnly, .IgnoreAlpha = ParamsOnly});
  if (mask && Bitmap && !ParamsOnly && !ZVAborted(Progress)) ZVMaskToAlphaPlane(*mask, *Bitmap);
}
}  // namespace

const TZVCodecEntry kTIFFCodec = {.FileType = zvfTIFF, .ReadProc = RegistryReadTIFF, .WriteProc = RegistryWriteTIFFPage};

// Fills the table through which the EXIF code calls the TIFF reader and writer. It has to run
// before that code needs either of them.
void InstallTIFFExifServices() {
  TZVExifTIFFServices& s = GetExifTIFFServices();
  s.ReadTIFF = [](TZVBitmap* Bitmap, TStream* Stream, TIOParams* Params, bool ParamsOnly, bool RelativeOffsets,
                  bool ThumbnailOnly, bool ExifMode) {
    // The service has no progress argument, so it makes its own record with a local abort flag.
    // That flag is the only trace of an abort that raises no exception, and it becomes the return
    // value.
    TZVAbortFlag aborted{false};
    TZVProgressRecord progress;
    progress.Aborting = &aborted;
    std::unique_ptr<TZVMask> mask;
    Integer pages = 0;
    // Calls the raising form, so an exception from a damaged block reaches the service's caller.
    // With IgnoreAlpha set no mask is created, and the local one stays empty.
    ReadTIFFPageOrRaise(Bitmap, Stream, pages, Params, progress, mask,
                        {.ParamsOnly = ParamsOnly,
                         .RelativeOffsets = RelativeOffsets,
                         .IgnoreAlpha = true,
                         .ThumbnailOnly = ThumbnailOnly,
                         .ExifMode = ExifMode});
    return !aborted.load();
  };
  s.WriteExifStructure = WriteExifTIFFStructure;
}
