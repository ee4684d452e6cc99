// The EXIF field set of TIOParams: copying it between parameter objects, recognising an EXIF
// header and converting EXIF date texts.
#pragma once
#include "zvioparams.h"

// Copies every EXIF, GPS and interoperability field, the maker note, the present-tag set and,
// WithThumbnail, the thumbnail bitmap. Values go through their setters, so the destination's
// general orientation and resolution follow them.
void CopyExifFields(const TIOParams* Source, TIOParams* Dest, bool WithThumbnail);
// At least 4 bytes whose zero-terminated text is "Exif".
bool IsExifHeader(const void* Data, Integer Length);
// "yyyy:mm:dd hh:mm:ss" to a date-time; empty, "0000:00:00 00:00:00" or invalid text gives 0.
TDateTime ExifTextToDateTime(const AnsiString& Text);
// 0 gives empty text, anything else "yyyy:mm:dd hh:mm:ss".
AnsiString DateTimeToExifText(TDateTime Value);

// Date helpers over TDateTime (days since 1899-12-30).
bool TryEncodeDateTime(Integer Year, Integer Month, Integer Day, Integer Hour, Integer Minute,
                       Integer Second, TDateTime& Result);
void DecodeDateTime(TDateTime Value, Integer& Year, Integer& Month, Integer& Day, Integer& Hour,
                    Integer& Minute, Integer& Second);
// Today's local date without time.
TDateTime CurrentDate();
