/*
 * Converts between calendar dates, day-count date-times and EXIF date text, tests for the EXIF
 * signature, and copies the EXIF state of one parameter object into another. Text parsing passes
 * its numbers to the range-checked encoder, which counts days from 1970 and shifts them to the
 * 1899-12-30 epoch; formatting runs the same path backwards. The value 0 doubles as "no date" in
 * both directions. The block reader fills a scratch parameter object and uses the field copy to
 * move the result into the caller's.
 */
#include "zvexif.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include "StrUtils.h"
#include "zvmakernote.h"
#include "zvxBitmaps.h"

namespace {
constexpr Int64 kMSecsPerDay = 86400000;

// Days from 1970-01-01 of a proleptic Gregorian date.
Int64 DaysFromCivil(Int64 y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day falls at its end; January and February belong to
  // the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and
  // the result is 0.
  y -= m <= 2;
  const Int64 era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<Int64>(doe) - 719468;
}

void CivilFromDays(Int64 z, Integer& Year, Integer& Month, Integer& Day) {
  z += 719468;
  // Subtracting 146096 makes the division round down for negative z: -1 gives era -1. Plain
  // truncation would give 0, and the unsigned doe would wrap.
  const Int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days before dividing by 365. On the last day of an era, doe
  // 146096 becomes 145999 and yields year 399, not 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const Int64 y = static_cast<Int64>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  Day = static_cast<Integer>(doy - (153 * mp + 2) / 5 + 1);
  Month = static_cast<Integer>(mp < 10 ? mp + 3 : mp - 9);
  Year = static_cast<Integer>(y + (Month <= 2));
}

constexpr Int64 kDelphiEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01

bool IsLeapYear(Integer Y) { return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0; }

// A deep copy of a thumbnail: image, palette and profile through the container, then its alpha
// plane.
std::unique_ptr<TZVBitmap> CopyBitmap(TZVBitmap* Source) {
  auto copy = std::make_unique<TZVBitmap>();
  copy->AssignImage(Source);
  TZVBitmap* alpha = Source->GetAlphaChannelOrNil();
  if (alpha != nullptr && !copy->IsEmpty()) {
    TZVBitmap* plane = copy->GetAlphaChannel();
    plane->AssignImage(alpha);
    plane->Full = alpha->Full;
  }
  return copy;
}
}  // namespace

bool TryEncodeDateTime(Integer Year, Integer Month, Integer Day, Integer Hour, Integer Minute,
                       Integer Second, TDateTime& Result) {
  static const Integer kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A refused date leaves Result untouched, so callers set it to 0 beforehand.
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1) return false;
  const Integer dim = kDays[Month - 1] + (Month == 2 && IsLeapYear(Year) ? 1 : 0);
  if (Day > dim || Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59)
    return false;
  const Int64 days = DaysFromCivil(Year, static_cast<unsigned>(Month), static_cast<unsigned>(Day)) + kDelphiEpochOffset;
  const double time = (Hour * 3600.0 + Minute * 60.0 + Second) / 86400.0;
  // Before the epoch the time counts away from zero, as in the class library.
  Result = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
  return true;
}

void DecodeDateTime(TDateTime Value, Integer& Year, Integer& Month, Integer& Day, Integer& Hour,
                    Integer& Minute, Integer& Second) {
  // Rounded to milliseconds first, as the class library does.
  const Int64 ms = Round(std::fabs(Value) * static_cast<double>(kMSecsPerDay));
  Int64 days = ms / kMSecsPerDay;
  const Int64 t = ms % kMSecsPerDay;
  // Only the day takes the sign; the time of day stays positive, matching the encoder. For -1.25
  // the day is -1 and t is 6 hours, giving 1899-12-29 06:00.
  if (Value < 0) days = -days;
  CivilFromDays(days - kDelphiEpochOffset, Year, Month, Day);
  Hour = static_cast<Integer>(t / 3600000);
  Minute = static_cast<Integer>(t / 60000 % 60);
  Second = static_cast<Integer>(t / 1000 % 60);
}

TDateTime CurrentDate() {
  const std::time_t now = std::time(nullptr);
  std::tm tmv{};
  localtime_r(&now, &tmv);
  TDateTime r = 0;
  TryEncodeDateTime(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, 0, 0, 0, r);
  return r;
}

bool IsExifHeader(const void* Data, Integer Length) {
  // Four bytes are enough here, so ParseExifBlock also checks for six before it skips the full
  // header.
  if (Data == nullptr || Length < 4) return false;
  const char* p = static_cast<const char*>(Data);
  // The text runs to the first zero byte; "Exif" must be followed by one (or end the data).
  return std::memcmp(p, "Exif", 4) == 0 && (Length == 4 || p[4] == '\0');
}

TDateTime ExifTextToDateTime(const AnsiString& Text) {
  const AnsiString s = Trim(Text);
  if (s.empty() || s == "0000:00:00 00:00:00") return 0;
  // Fields are read by position; the separators are not compared, and text after the 19th
  // character is ignored.
  if (s.size() < 19) return 0;
  auto num = [&](size_t pos, size_t len, Integer& out) {
    return TryStrToInt(s.substr(pos, len), out);
  };
  Integer y, mo, d, h, mi, se;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi) || !num(17, 2, se))
    return 0;
  TDateTime r = 0;
  if (!TryEncodeDateTime(y, mo, d, h, mi, se, r)) return 0;
  return r;
}

AnsiString DateTimeToExifText(TDateTime Value) {
  if (Value == 0) return {};
  Integer y, mo, d, h, mi, se;
  DecodeDateTime(Value, y, mo, d, h, mi, se);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d:%02d:%02d %02d:%02d:%02d", y, mo, d, h, mi, se);
  return buf;
}

void CopyExifFields(const TIOParams* S, TIOParams* D, bool WithThumbnail) {
  if (S == nullptr || D == nullptr) throw EZVException("CopyExifFields needs two parameter objects");
  // Copying onto itself must stop here, or the reset below would destroy the source's thumbnail.
  if (S == D) return;
  if (WithThumbnail) {
    // A source without a thumbnail clears the destination's. Without WithThumbnail the
    // destination's bitmap object stays in place, which ParseExifBlock needs because it still
    // holds a pointer to it.
    D->EXIF_Bitmap.reset();
    if (S->EXIF_Bitmap) D->EXIF_Bitmap = CopyBitmap(S->EXIF_Bitmap.get());
  }
  // Every value and the present-tag set; then the setters' side effects.
  static_cast<TIOParamsExifFields&>(*D) = static_cast<const TIOParamsExifFields&>(*S);
  D->SyncExifTagsWithValues();
  D->EXIF_MakerNote->Assign(S->EXIF_MakerNote.get());
  D->SetExifOrientation(S->EXIF_Orientation);
  D->SetExifXResolution(S->EXIF_XResolution);
  D->SetExifYResolution(S->EXIF_YResolution);
}
