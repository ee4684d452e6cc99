// The EXIF, GPS and interoperability directories of a written TIFF structure (the TIFF writer's
// and the EXIF block's), their relocation, and the tags-only structure an EXIF block holds.
// Each sub-directory's out-of-line data is collected in a private stream, the directory is written
// to the target, its offsets shifted by where the data lands, and the data appended behind it.
#include <algorithm>
#include <cstring>
#include "Classes.h"
#include "StrUtils.h"
#include "zvbinary.h"
#include "zvfilebuf.h"
#include "zvioparams.h"
#include "zvjpeg.h"
#include "zvmakernote.h"
#include "zvsettings.h"
#include "zvstreamhelpers.h"
#include "zvtexthelpers.h"
#include "zvtiff.h"
#include "zvtiffdir.h"
#include "zvxBitmaps.h"

namespace tt = tifftag;

namespace {

bool IsPresent(const TIOParams* P, Word Tag) {
  return std::find(P->EXIF_Tags.begin(), P->EXIF_Tags.end(), Tag) != P->EXIF_Tags.end();
}

// Negative values need the signed type: a RATIONAL holding them reads back as a huge number.
void AddSignedRational(TZVTIFFIFDWriter& W, TStream* S, bool& Err, Word Tag, const TIOParams* P, double Value) {
  // The presence test comes first, so a tag the read file did not have leaves neither an entry nor
  // orphaned bytes in S.
  if (!IsPresent(P, Tag)) return;
  Integer num = 0, den = 1;
  DoubleToRational(num, den, Value, 5e-9);
  // The eight value bytes go to an even position, as TIFF asks of out-of-line values. The position
  // counts from the start of S, and the entry keeps it until the directory is relocated.
  const Int64 at = WordAlignStream(S, Err);
  Byte b[8];
  // Casting to DWord keeps the two's complement bits, so a numerator of -1 is stored as FF FF FF
  // FF and reads back as -1 under the SRATIONAL type.
  ZVStoreLE32(b, static_cast<DWord>(num));
  ZVStoreLE32(b + 4, static_cast<DWord>(den));
  StreamWriteWithErrorFlag(S, Err, b, 8);
  W.AddEntry(Tag, ttSRATIONAL, 1, static_cast<DWord>(at));
}

template <size_t N>
bool AnySet(const std::array<double, N>& V) {
  // -1 marks a component that was not set. One component with another value is enough to have the
  // whole array written, the remaining -1 entries included.
  for (double d : V)
    if (d != -1) return true;
  return false;
}

// Collects the descriptive tags of the main directory in M, while values too long for an entry go
// to S. The order of the calls does not follow the tag numbers; WriteTIFFDirectory sorts the
// entries later. Where null stands in place of the list of read tags, the condition in front of
// the call decides alone whether the tag goes out.
void AddMainTags(TZVTIFFIFDWriter& M, TStream* S, TIOParams* P, bool& Err) {
  M.AddAscii(S, Err, tt::ImageDescription, P->EXIF_ImageDescription);
  if (P->EXIF_XResolution != 0) M.AddRational(S, Err, tt::XResolution, nullptr, P->EXIF_XResolution);
  if (P->EXIF_YResolution != 0) M.AddRational(S, Err, tt::YResolution, nullptr, P->EXIF_YResolution);
  // A missing orientation means 1: the tag goes out for a file that had it, or for an image
  // given another orientation.
  if (IsPresent(P, tt::Orientation) || P->TIFF_Orientation != 1)
    M.AddShort(tt::Orientation, static_cast<Word>(P->TIFF_Orientation), nullptr);
  // The resolution is the image's own (its DPI): its unit goes with it.
  if (P->EXIF_XResolution != 0 || P->EXIF_YResolution != 0) M.AddShort(tt::ResolutionUnit, 2, nullptr);
  M.AddAscii(S, Err, tt::Software, P->EXIF_Software);
  // A rating of 0 is a value and is written; a negative one means that there is none.
  if (P->EXIF_Rating >= 0) M.AddShort(tt::Rating, static_cast<Word>(P->EXIF_Rating), nullptr);
  M.AddWideString(S, Err, tt::XPTitle, P->EXIF_XPTitle);
  M.AddWideString(S, Err, tt::XPComment, P->EXIF_XPComment);
  M.AddWideString(S, Err, tt::XPAuthor, P->EXIF_XPAuthor);
  M.AddWideString(S, Err, tt::XPKeywords, P->EXIF_XPKeywords);
  M.AddWideString(S, Err, tt::XPSubject, P->EXIF_XPSubject);
  M.AddAscii(S, Err, tt::Artist, P->EXIF_Artist);
  M.AddAscii(S, Err, tt::Make, P->EXIF_Make);
  M.AddAscii(S, Err, tt::Model, P->EXIF_Model);
  M.AddAscii(S, Err, tt::DateTime, P->EXIF_DateTime);
  if (AnySet(P->EXIF_WhitePoint))
    M.AddRationalArray(S, Err, tt::WhitePoint, {P->EXIF_WhitePoint.begin(), P->EXIF_WhitePoint.end()});
  if (P->EXIF_YCbCrPositioning != -1)
    M.AddShort(tt::YCbCrPositioning, static_cast<Word>(P->EXIF_YCbCrPositioning), nullptr);
  if (AnySet(P->EXIF_PrimaryChromaticities))
    M.AddRationalArray(S, Err, tt::PrimaryChromaticities,
                       {P->EXIF_PrimaryChromaticities.begin(), P->EXIF_PrimaryChromaticities.end()});
  if (AnySet(P->EXIF_YCbCrCoefficients))
    M.AddRationalArray(S, Err, tt::YCbCrCoefficients, {P->EXIF_YCbCrCoefficients.begin(), P->EXIF_YCbCrCoefficients.end()});
  if (AnySet(P->EXIF_ReferenceBlackWhite))
    M.AddRationalArray(S, Err, tt::ReferenceBlackWhite,
                       {P->EXIF_ReferenceBlackWhite.begin(), P->EXIF_ReferenceBlackWhite.end()});
  M.AddAscii(S, Err, tt::Copyright, P->EXIF_Copyright);
}

// Fills E with the camera and exposure tags and D with their out-of-line data. Fields follow one
// of two schemes: some are handed over with the list of tags the file had, others carry a marker
// for "not set" (-1, zero or an empty text) that is tested here. A new field has to use the scheme
// that matches its default value.
void AddExifValueTags(TZVTIFFIFDWriter& E, TStream* D, TIOParams* P, bool& Err) {
  const TZVTIFFIFDWriter::TTagList* present = &P->EXIF_Tags;
  auto rational = [&](Word Tag, double V) { E.AddRational(D, Err, Tag, present, V); };
  auto shortP = [&](Word Tag, Integer V) { E.AddShort(Tag, static_cast<Word>(V), present); };
  // Zero is a real choice for these tags, so -1 is the marker for a missing value and 0 still goes
  // out.
  auto shortSet = [&](Word Tag, Integer V) {
    if (V != -1) E.AddShort(Tag, static_cast<Word>(V), nullptr);
  };
  rational(tt::ExposureTime, P->EXIF_ExposureTime);
  rational(tt::FNumber, P->EXIF_FNumber);
  shortP(tt::ExposureProgram, P->EXIF_ExposureProgram);
  const auto& iso = P->EXIF_ISOSpeedRatings;
  // The second speed decides the count: {100, 200} gives two values, {100, 0} gives the single
  // value 100, and {0, 0} writes no tag.
  if (iso[1] != 0) E.AddShortArray(D, Err, tt::ISOSpeedRatings, {Word(iso[0]), Word(iso[1])});
  else if (iso[0] != 0) E.AddShortArray(D, Err, tt::ISOSpeedRatings, {Word(iso[0])});
  // AddShortAscii gets no data stream, so the text has to fit the four value bytes of the entry
  // itself, as a version such as "0230" does.
  if (!P->EXIF_ExifVersion.empty()) E.AddShortAscii(tt::ExifVersion, P->EXIF_ExifVersion);
  E.AddAscii(D, Err, tt::DateTimeOriginal, P->EXIF_DateTimeOriginal);
  E.AddAscii(D, Err, tt::DateTimeDigitized, P->EXIF_DateTimeDigitized);
  rational(tt::CompressedBitsPerPixel, P->EXIF_CompressedBitsPerPixel);
  AddSignedRational(E, D, Err, tt::ShutterSpeedValue, P, P->EXIF_ShutterSpeedValue);
  rational(tt::ApertureValue, P->EXIF_ApertureValue);
  AddSignedRational(E, D, Err, tt::BrightnessValue, P, P->EXIF_BrightnessValue);
  AddSignedRational(E, D, Err, tt::ExposureBiasValue, P, P->EXIF_ExposureBiasValue);
  rational(tt::MaxApertureValue, P->EXIF_MaxApertureValue);
  rational(tt::SubjectDistance, P->EXIF_SubjectDistance);
  shortP(tt::MeteringMode, P->EXIF_MeteringMode);
  shortP(tt::LightSource, P->EXIF_LightSource);
  shortP(tt::Flash, P->EXIF_Flash);
  rational(tt::FocalLength, P->EXIF_FocalLength);
  E.AddAscii(D, Err, tt::SubsecTime, P->EXIF_SubsecTime);
  E.AddAscii(D, Err, tt::SubsecTimeOriginal, P->EXIF_SubsecTimeOriginal);
  E.AddAscii(D, Err, tt::SubsecTimeDigitized, P->EXIF_SubsecTimeDigitized);
  if (!P->EXIF_FlashPixVersion.empty()) E.AddShortAscii(tt::FlashPixVersion, P->EXIF_FlashPixVersion);
  shortP(tt::ColorSpace, P->EXIF_ColorSpace);
  shortP(tt::PixelXDimension, P->EXIF_PixelXDimension);
  shortP(tt::PixelYDimension, P->EXIF_PixelYDimension);
  E.AddAscii(D, Err, tt::RelatedSoundFile, P->EXIF_RelatedSoundFile);
  rational(tt::FocalPlaneXResolution, P->EXIF_FocalPlaneXResolution);
  rational(tt::FocalPlaneYResolution, P->EXIF_FocalPlaneYResolution);
  shortP(tt::FocalPlaneResolutionUnit, P->EXIF_FocalPlaneResolutionUnit);
  rational(tt::ExposureIndex, P->EXIF_ExposureIndex);
  shortP(tt::SensingMethod, P->EXIF_SensingMethod);
  E.AddUndefined(tt::FileSource, static_cast<Byte>(P->EXIF_FileSource), present);
  E.AddUndefined(tt::SceneType, static_cast<Byte>(P->EXIF_SceneType), present);
  shortSet(tt::ExposureMode, P->EXIF_ExposureMode);
  shortSet(tt::WhiteBalance, P->EXIF_WhiteBalance);
  if (P->EXIF_DigitalZoomRatio != -1) E.AddRational(D, Err, tt::DigitalZoomRatio, nullptr, P->EXIF_DigitalZoomRatio);
  shortSet(tt::FocalLengthIn35mmFilm, P->EXIF_FocalLengthIn35mmFilm);
  shortSet(tt::SceneCaptureType, P->EXIF_SceneCaptureType);
  shortSet(tt::GainControl, P->EXIF_GainControl);
  shortSet(tt::Contrast, P->EXIF_Contrast);
  shortSet(tt::Saturation, P->EXIF_Saturation);
  shortSet(tt::Sharpness, P->EXIF_Sharpness);
  shortSet(tt::SubjectDistanceRange, P->EXIF_SubjectDistanceRange);
  E.AddAscii(D, Err, tt::ImageUniqueID, P->EXIF_ImageUniqueID);
  E.AddAscii(D, Err, tt::CameraOwnerName, P->EXIF_CameraOwnerName);
  E.AddAscii(D, Err, tt::BodySerialNumber, P->EXIF_BodySerialNumber);
  E.AddAscii(D, Err, tt::LensMake, P->EXIF_LensMake);
  E.AddAscii(D, Err, tt::LensModel, P->EXIF_LensModel);
  E.AddAscii(D, Err, tt::LensSerialNumber, P->EXIF_LensSerialNumber);
  if (P->EXIF_Gamma != -1) E.AddRational(D, Err, tt::Gamma, nullptr, P->EXIF_Gamma);
  const auto& a = P->EXIF_SubjectArea;
  // The last component that is set gives the count, which in EXIF tells the shape: two values are
  // a point, three a circle, four a rectangle. For example {120, 80, 40, -1} gives 3 and writes
  // 120, 80, 40. A first component on its own gives 0, since one coordinate describes no area.
  const size_t areas = a[3] != -1 ? 4 : a[2] != -1 ? 3 : a[1] != -1 ? 2 : 0;
  std::vector<Word> area;
  for (size_t k = 0; k < areas; ++k) area.push_back(static_cast<Word>(a[k]));
  E.AddShortArray(D, Err, tt::SubjectArea, area);
  // A location needs both coordinates; with one of them at -1 the tag is left out.
  if (P->EXIF_SubjectLocationX != -1 && P->EXIF_SubjectLocationY != -1)
    E.AddShortArray(D, Err, tt::SubjectLocation,
                    {Word(P->EXIF_SubjectLocationX), Word(P->EXIF_SubjectLocationY)});
}

// Writes a directory, shifts its offsets by where Data will land, then appends Data. Make: the
// structure's, which tells the layout of a maker note that names no maker.
Int64 WriteDirectoryWithData(TZVTIFFIFDWriter& W, TStream* Target, TMemoryStream& Data, bool& Err,
                             const AnsiString& Make) {
  // The directory is written first because the shift depends on where it lands and on its entry
  // count: 2 bytes of count, 12 for each entry, 4 for the next link. With the directory at 8 and
  // 10 entries the shift is 8 + 2 + 120 + 4 = 134, so data at offset 20 is later found at 154. The
  // shift is even when the directory position is, which keeps aligned data aligned.
  const Int64 at = WriteTIFFDirectory(W, Target, Err);
  // This has to run before Data is copied, because it also corrects offsets inside Data, those of
  // maker notes and nested directories.
  RelocateTIFFDirectory(&Data, Target, true, at + 2 + 12 * Int64(W.GetCount()) + 4, at, Make);
  // The data must begin exactly at the shift used above, directly behind the next link, or the
  // relocated offsets miss their values.
  Target->Seek(0, soEnd);
  if (Data.Size() > 0) StreamWriteWithErrorFlag(Target, Err, Data.Memory(), Data.Size());
  return at;
}

void RelocateDirectory(TStream* Data, TStream* Dir, bool LE, Int64 Shift, Int64 At, Integer Depth,
                       const AnsiString& Make);
}  // namespace

Int64 WriteTIFFDirectory(TZVTIFFIFDWriter& Writer, TStream* Stream, bool& ErrorFlag) {
  Stream->Seek(0, soEnd);
  const Int64 at = WordAlignStream(Stream, ErrorFlag);
  // TIFF requires ascending tag numbers, while the callers add entries in whatever order suits
  // them.
  Writer.SortEntries();
  Byte count[2];
  ZVStoreLE16(count, static_cast<Word>(Writer.GetCount()));
  StreamWriteWithErrorFlag(Stream, ErrorFlag, count, 2);
  const std::vector<Byte> entries = Writer.EntryBytes();
  if (!entries.empty()) StreamWriteWithErrorFlag(Stream, ErrorFlag, entries.data(), static_cast<Int64>(entries.size()));
  // Zero ends the chain of directories. WriteExifTIFFStructure later overwrites these four bytes
  // when a thumbnail page follows, so they must stay directly behind the last entry.
  const Byte next[4] = {0, 0, 0, 0};
  StreamWriteWithErrorFlag(Stream, ErrorFlag, next, 4);
  return at;
}

void WriteUserCommentTag(TZVTIFFIFDWriter& ExifWriter, TStream* ExifData, const AnsiString& Code, bool& ErrorFlag,
                         const WideString& Text) {
  // The length is given explicitly because the code ends in a zero byte; built as a C string it
  // would have 7 characters and fail the 8-byte test below.
  const AnsiString unicode(kUserCommentUnicode, 8);
  const AnsiString code = Code.empty() ? unicode : Code;
  // A code of any other length would shift the start of the text for a reader, so no tag is
  // written then.
  if (Text.empty() || code.size() != 8) return;
  std::vector<Byte> data(code.begin(), code.end());
  if (code == unicode) {
    // The text is stored as UTF-16 with the low byte first, matching the little-endian structure,
    // and closed by a 16-bit zero. "Hi" takes 8 + 4 + 2 = 14 bytes.
    for (char16_t ch : Text) data.insert(data.end(), {static_cast<Byte>(ch), static_cast<Byte>(ch >> 8)});
    data.insert(data.end(), {0, 0});
  } else {
    const AnsiString t = Utf16ToUtf8(Text);
    data.insert(data.end(), t.begin(), t.end());
    data.push_back(0);
  }
  ExifWriter.AddByteArray(ExifData, ErrorFlag, tt::UserComment, data, ttUNDEFINED);
}

void WriteMakerNoteTag(TZVTIFFIFDWriter& ExifWriter, TStream* ExifData, Word Tag, bool& ErrorFlag,
                       TZVTagsHandler* Handler) {
  if (!Handler) return;
  const Byte mode = GetGlobalSettings()->MakerNoteMode;
  const Int64 rebuilt = Handler->RebuiltIFD.Size();
  // Mode 3 stores the note's raw bytes. Mode 2 does so when the rebuilt directory has fewer than
  // 12 bytes, the size of one directory entry. The other modes go on to the rebuilt note.
  if (mode == 3 || (mode == 2 && rebuilt < 12)) {
    if (Handler->RawNoteSize() > 0) ExifWriter.AddByteArray(ExifData, ErrorFlag, Tag, Handler->RawNote(), ttUNDEFINED);
    return;
  }
  if (rebuilt <= 12) return;
  ExifData->Seek(0, soEnd);
  // The position is taken before the note is written, because the entry needs its start. It counts
  // from the start of ExifData, and RelocateDirectory later adjusts both this entry and the note.
  const Int64 at = WordAlignStream(ExifData, ErrorFlag);
  const Integer n = Handler->WriteMakerNote(ExifData, 0);
  // UNDEFINED values are one byte each, so the entry's count is the length of the note in bytes.
  ExifWriter.AddEntry(Tag, ttUNDEFINED, static_cast<DWord>(n), static_cast<DWord>(at));
}

void WriteInteropDirectory(TZVTIFFIFDWriter& ExifWriter, TStream* ExifData, TIOParams* Params, bool& ErrorFlag) {
  TZVTIFFIFDWriter iw;
  // The data stream of the EXIF directory is used here too, not a private one. Values and
  // directory then count from the same start as the other EXIF data and need no shift of their own
  // at this stage.
  iw.AddAscii(ExifData, ErrorFlag, tt::InteropIndex, Params->EXIF_InteropIndex);
  if (!Params->EXIF_InteropVersion.empty()) iw.AddShortAscii(tt::InteropVersion, Params->EXIF_InteropVersion);
  // Positions inside the EXIF data are relocated with the EXIF directory.
  ExifWriter.AddLong(tt::InteropIFD, static_cast<DWord>(WriteTIFFDirectory(iw, ExifData, ErrorFlag)));
}

namespace {
// Which GPS tags a save writes: those of the directory that was read, and those whose field an
// application set, that is holds something other than what a read leaves for a missing tag.
struct TGpsPresence {
  // Borrowed; the parameters must outlive this object.
  const TIOParams* P;
  // An empty tag list stands for "no GPS directory was read", in which case a text needs no
  // comparison with the default a read would leave.
  bool Read() const { return !P->GPS_Tags.empty(); }
  bool Had(Word Tag) const { return std::find(P->GPS_Tags.begin(), P->GPS_Tags.end(), Tag) != P->GPS_Tags.end(); }
  // A text that a read gives a missing tag (LeftForMissing) counts as set only where no
  // directory was read; an empty text is never written.
  bool Text(Word Tag, const AnsiString& Value, const AnsiString& LeftForMissing = AnsiString()) const {
    // With "0" as the text left for a missing tag: after a read without the tag, "0" is held back
    // and "1" is written; when no directory was read, "0" is written as well.
    return !Value.empty() && (Had(Tag) || !Read() || Value != LeftForMissing);
  }
  // Zero is both a real value (a time of 00:00:00) and what a missing tag reads as.
  bool Numbers(Word Tag, const std::vector<double>& Values) const {
    return Had(Tag) || std::any_of(Values.begin(), Values.end(), [](double V) { return V != 0; });
  }
};
}  // namespace

// The plain numbers below are the tag numbers of the GPS directory. Entries gather in g and longer
// values in data; both reach Stream in one step at the end, so nothing is written when no tag
// qualifies.
void WriteGPSDirectory(TZVTIFFIFDWriter& MainWriter, TStream* Stream, TIOParams* Params, bool& ErrorFlag) {
  const TIOParams* P = Params;
  const TGpsPresence has{P};
  TZVTIFFIFDWriter g;
  TMemoryStream data;
  bool& e = ErrorFlag;
  auto ascii = [&](Word Tag, const AnsiString& Text) {
    // These texts are one letter or digit and fit the entry, so no data stream is passed.
    if (has.Text(Tag, Text)) g.AddShortAscii(Tag, Text);
  };
  // A reference and its numbers: the numbers go with a written reference, or on their own.
  auto pair = [&](Word Tag, const AnsiString& Ref, const std::vector<double>& Values) {
    const bool ref = has.Text(Tag, Ref);
    if (ref) g.AddShortAscii(Tag, Ref);
    // In the GPS numbering a value follows its reference directly, for example 1 for the latitude
    // reference and 2 for the latitude. A written reference brings its numbers along even when
    // they are all zero, so a latitude of 0 degrees north survives.
    if (ref || has.Numbers(static_cast<Word>(Tag + 1), Values))
      g.AddRationalArray(&data, e, static_cast<Word>(Tag + 1), Values);
  };
  // A directory read without a version reads as the one an empty version names.
  if (has.Text(0, P->GPS_VersionID, GPSVersionToText(AnsiString())))
    g.AddShortBytes(0, TextToGPSVersion(P->GPS_VersionID));
  pair(1, P->GPS_LatitudeRef, {P->GPS_LatitudeDegrees, P->GPS_LatitudeMinutes, P->GPS_LatitudeSeconds});
  pair(3, P->GPS_LongitudeRef, {P->GPS_LongitudeDegrees, P->GPS_LongitudeMinutes, P->GPS_LongitudeSeconds});
  // A missing altitude reference reads as "0" (above sea level).
  const bool altitudeRef = has.Text(5, P->GPS_AltitudeRef, "0");
  // Unlike the other references this one is a number of type BYTE, so the text is converted: "1"
  // becomes 1, and text that is no number becomes 0.
  if (altitudeRef) g.AddByte(5, static_cast<Byte>(StrToIntDef(P->GPS_AltitudeRef, 0)));
  if (altitudeRef || has.Numbers(6, {P->GPS_Altitude})) g.AddRationalArray(&data, e, 6, {P->GPS_Altitude});
  const std::vector<double> time = {P->GPS_TimeStampHour, P->GPS_TimeStampMinute, P->GPS_TimeStampSecond};
  // Midnight is all zeros, so it goes out when the tag was read, but not when an application has
  // merely set the time to 00:00:00.
  if (has.Numbers(7, time)) g.AddRationalArray(&data, e, 7, time);
  g.AddAscii(&data, e, 8, P->GPS_Satellites);
  ascii(9, P->GPS_Status);
  ascii(10, P->GPS_MeasureMode);
  if (has.Numbers(11, {P->GPS_DOP})) g.AddRationalArray(&data, e, 11, {P->GPS_DOP});
  pair(12, P->GPS_SpeedRef, {P->GPS_Speed});
  pair(14, P->GPS_TrackRef, {P->GPS_Track});
  pair(16, P->GPS_ImgDirectionRef, {P->GPS_ImgDirection});
  g.AddAscii(&data, e, 18, P->GPS_MapDatum);
  pair(19, P->GPS_DestLatitudeRef, {P->GPS_DestLatitudeDegrees, P->GPS_DestLatitudeMinutes, P->GPS_DestLatitudeSeconds});
  pair(21, P->GPS_DestLongitudeRef,
       {P->GPS_DestLongitudeDegrees, P->GPS_DestLongitudeMinutes, P->GPS_DestLongitudeSeconds});
  pair(23, P->GPS_DestBearingRef, {P->GPS_DestBearing});
  pair(25, P->GPS_DestDistanceRef, {P->GPS_DestDistance});
  g.AddAscii(&data, e, 29, P->GPS_DateStamp);
  if (g.GetCount() == 0) return;
  // The pointer is a position in Stream. If Stream is itself a data block that is appended
  // elsewhere, as in WriteExifTIFFStructure, a later relocation moves the pointer and the
  // directory's offsets together.
  MainWriter.AddLong(tt::GPSIFD, static_cast<DWord>(WriteDirectoryWithData(g, Stream, data, e, P->EXIF_Make)));
}

// Leaves MainWriter unwritten: the caller adds its own entries if it has some and writes the main
// directory afterwards. Stream receives the long values of the main tags, then the EXIF directory
// with its data, then the GPS directory.
void WriteEXIFTags(TZVTIFFIFDWriter& MainWriter, TStream* Stream, TIOParams* Params, bool& ErrorFlag) {
  Stream->Seek(0, soEnd);
  AddMainTags(MainWriter, Stream, Params, ErrorFlag);
  TZVTIFFIFDWriter ew;
  // Offsets of the EXIF entries count from the start of this stream until WriteDirectoryWithData
  // shifts them to its place in Stream.
  TMemoryStream data;
  AddExifValueTags(ew, &data, Params, ErrorFlag);
  WriteUserCommentTag(ew, &data, Params->EXIF_UserCommentCode, ErrorFlag, Params->EXIF_UserComment);
  WriteMakerNoteTag(ew, &data, tt::MakerNote, ErrorFlag, Params->EXIF_MakerNote.get());
  if (!Params->EXIF_InteropIndex.empty()) WriteInteropDirectory(ew, &data, Params, ErrorFlag);
  // A directory without entries is no valid TIFF (libtiff refuses it): an EXIF directory with
  // nothing to hold is left out.
  if (ew.GetCount() > 0)
    MainWriter.AddLong(tt::ExifIFD,
                       static_cast<DWord>(WriteDirectoryWithData(ew, Stream, data, ErrorFlag, Params->EXIF_Make)));
  if (!Params->GPS_VersionID.empty()) WriteGPSDirectory(MainWriter, Stream, Params, ErrorFlag);
}

namespace {
// Sub-directories nest at most this deep in what the writers produce.
constexpr Integer kMaxRelocationDepth = 4;

// Adds Shift to each offset in the directory at At of Dir and, through recursion, in the
// directories it points to. Sub-directories and maker notes are looked up in Data by their old
// positions, so this works while Data still starts at its own zero.
void RelocateDirectory(TStream* Data, TStream* Dir, bool LE, Int64 Shift, Int64 At, Integer Depth,
                       const AnsiString& Make) {
  // The depth limit ends the recursion when damaged pointers form a loop, and the position test
  // keeps the count inside the stream.
  if (Depth > kMaxRelocationDepth || At < 0 || At + 2 > Dir->Size()) return;
  const Int64 saved = Dir->Position();
  Dir->SetPosition(At);
  const Word count = ReadWordOrdered(Dir, !LE);
  // A directory that claims more entries than the stream holds is left entirely unchanged.
  if (At + 2 + 12 * Int64(count) > Dir->Size()) {
    Dir->SetPosition(saved);
    return;
  }
  std::vector<Byte> e(12 * size_t(count));
  // The entries are read as one block, so the stream positions that nested calls use do not
  // disturb the loop.
  Dir->ReadBuffer(e.data(), static_cast<Int64>(e.size()));
  auto get = [&](const Byte* P, Integer N) {
    UInt64 v = 0;
    // Byte k gets the weight of its place in the given order: the bytes 2A 01 give 0x012A in
    // little-endian and 0x2A01 in big-endian order.
    for (Integer k = 0; k < N; ++k) v |= UInt64(P[k]) << (8 * (LE ? k : N - 1 - k));
    return v;
  };
  auto put32 = [&](Byte* P, DWord V) {
    for (Integer k = 0; k < 4; ++k) P[k] = static_cast<Byte>(V >> (8 * (LE ? k : 3 - k)));
  };
  for (Word i = 0; i < count; ++i) {
    Byte* p = e.data() + 12 * size_t(i);
    const Word tag = static_cast<Word>(get(p, 2)), type = static_cast<Word>(get(p + 2, 2));
    const DWord n = static_cast<DWord>(get(p + 4, 4)), value = static_cast<DWord>(get(p + 8, 4));
    // Values of up to four bytes sit in the entry itself: two SHORTs take 4 bytes and are inline,
    // three take 6 and are stored by offset. The product is formed in 64 bits because a count can
    // fill 32 bits.
    const bool inlineValue = Int64(GetTIFFTypeSize(type)) * n < 5;
    // A maker note can hold offsets of its own, so it is handled before the inline test and
    // corrected in Data at its old position before its pointer changes.
    if (tag == tt::MakerNote) {
      TZVTagsHandlerRelocator(Data, LE, static_cast<Integer>(Shift), value, static_cast<Integer>(n), Make).Relocate();
    } else if (inlineValue) {
      // An inline value is data and must stay as it is, or an orientation of 1 would turn into 135
      // under a shift of 134. Pointers to sub-directories are the exception: a single LONG fits
      // inline, yet it is a position.
      if (tag != tt::ExifIFD && tag != tt::GPSIFD && tag != tt::InteropIFD) continue;
      // A sub-directory lies in Data, so Data serves as the directory stream as well. The same
      // shift applies because the whole block moves as one. With a shift of 134, a directory at
      // 200 with a value at 300 ends up pointed to at 334 and pointing to 434.
      RelocateDirectory(Data, Data, LE, Shift, value, Depth + 1, Make);
    }
    put32(p + 8, static_cast<DWord>(value + Shift));
  }
  // The entries go back over the old ones, behind the count, which does not change.
  Dir->SetPosition(At + 2);
  Dir->WriteBuffer(e.data(), static_cast<Int64>(e.size()));
  // Callers, nested ones included, find the directory stream where they left it.
  Dir->SetPosition(saved);
}
}  // namespace

void RelocateTIFFDirectory(TStream* DataStream, TStream* DirectoryStream, bool LittleEndian, Int64 Shift,
                           Int64 DirectoryPosition, const AnsiString& Make) {
  // The directory given counts as depth 0; each level of sub-directories adds one.
  RelocateDirectory(DataStream, DirectoryStream, LittleEndian, Shift, DirectoryPosition, 0, Make);
}

namespace {
// Writes a 4-byte little-endian value at Position and returns to the end.
void Patch32(TStream* Stream, Int64 Position, DWord Value, bool& Err) {
  Byte b[4];
  ZVStoreLE32(b, Value);
  Stream->SetPosition(Position);
  StreamWriteWithErrorFlag(Stream, Err, b, 4);
  Stream->Seek(0, soEnd);
}

// The thumbnail as the second directory: an old-style JPEG page whose JPEG stream the
// interchange tags name. Returns the directory's position, 0 when nothing was written.
Int64 WriteThumbnailPage(TStream* Stream, const TZVBitmap& Thumbnail, bool& Err) {
  // The JPEG is made in memory first, so a failed or stopped encoding leaves Stream untouched and
  // the main directory stays the last page.
  TMemoryStream jpeg;
  TIOParams params;
  // The encoder gets an abort flag of its own: a thumbnail that cannot be encoded is left out and
  // does not set Err.
  TZVAbortFlag aborted{false};
  TZVProgressRecord progress;
  progress.Aborting = &aborted;
  WriteJPEGStream(&jpeg, Thumbnail, &params, progress);
  // Zero is free to mean "nothing written", because the TIFF header occupies that position.
  if (aborted || jpeg.Size() == 0) return 0;
  Stream->Seek(0, soEnd);
  const Int64 at = WordAlignStream(Stream, Err);
  StreamWriteWithErrorFlag(Stream, Err, jpeg.Memory(), jpeg.Size());
  TZVTIFFIFDWriter w;
  w.AddLong(tt::ImageWidth, static_cast<DWord>(Thumbnail.Width()));
  w.AddLong(tt::ImageLength, static_cast<DWord>(Thumbnail.Height()));
  w.AddShort(tt::Compression, tiffcomp::OldJPEG, nullptr);
  // Everything of this page is written at its final position in a structure that starts at 0, so
  // its offsets need no relocation.
  w.AddLong(tt::JPEGInterchangeFormat, static_cast<DWord>(at));
  w.AddLong(tt::JPEGInterchangeFormatLength, static_cast<DWord>(jpeg.Size()));
  // The resolution is 72 dots per inch; unit 2 below stands for inches. Both rationals land in
  // Stream ahead of the directory.
  w.AddRational(Stream, Err, tt::XResolution, nullptr, 72);
  w.AddRational(Stream, Err, tt::YResolution, nullptr, 72);
  w.AddShort(tt::ResolutionUnit, 2, nullptr);
  return WriteTIFFDirectory(w, Stream, Err);
}
}  // namespace

bool WriteExifTIFFStructure(TStream* Stream, TIOParams* Params) {
  bool err = false;
  Stream->SetPosition(0);
  // "II" marks little-endian order and 42 is the TIFF signature. The last four bytes hold the
  // position of the first directory and are filled in once it is known.
  const Byte header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
  StreamWriteWithErrorFlag(Stream, err, header, 8);
  // The tags-only layout: the main directory right after the header, at offset 8, and the data
  // of its tags and sub-directories behind it.
  TZVTIFFIFDWriter main;
  TMemoryStream data;
  // Here the target of WriteEXIFTags is a memory stream, so the EXIF and GPS positions first count
  // from its start. The next call moves them a second time, nested directories included, to their
  // place behind the main directory.
  WriteEXIFTags(main, &data, Params, err);
  const Int64 at = WriteDirectoryWithData(main, Stream, data, err, Params->EXIF_Make);
  // The directory position goes into bytes 4 to 7 of the header; until then the structure has no
  // first page.
  Patch32(Stream, 4, static_cast<DWord>(at), err);
  if (Params->EXIF_Bitmap && !Params->EXIF_Bitmap->IsEmpty()) {
    const Int64 thumb = WriteThumbnailPage(Stream, *Params->EXIF_Bitmap, err);
    // The next link lies behind the count and the entries: with the directory at 8 and 10 entries,
    // at 8 + 2 + 120 = 130. Without a thumbnail page it keeps its zero and the chain ends with the
    // main directory.
    if (thumb > 0) Patch32(Stream, at + 2 + 12 * Int64(main.GetCount()), static_cast<DWord>(thumb), err);
  }
  // Short writes do not stop the steps above; they are gathered in err and reported here once.
  return !err;
}
