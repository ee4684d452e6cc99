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

// ---- EXIF block and XMP packet (zvexifblock.cpp) ----

class TStream;

// What the EXIF block routines need of the TIFF codec, which lives in a higher library and
// installs these at start-up. Without them no block is read or built.
struct TZVExifTIFFServices {
  // Runs the TIFF reader over Stream from its position (RelativeOffsets: offsets count from there)
  // into Bitmap (may be null with ParamsOnly) and Params; true when it did not abort.
  bool (*ReadTIFF)(TZVBitmap* Bitmap, TStream* Stream, TIOParams* Params, bool ParamsOnly, bool RelativeOffsets,
                   bool ThumbnailOnly, bool ExifMode) = nullptr;
  // Writes the EXIF data of Params as a little-endian TIFF structure from position 0 of Stream
  // (tags only); false on a short write.
  bool (*WriteExifStructure)(TStream* Stream, TIOParams* Params) = nullptr;
};
TZVExifTIFFServices& GetExifTIFFServices();

// The 28-character XMP namespace identifier that, with its zero byte, starts an XMP APP1 payload.
inline constexpr char kXmpNamespace[] = "http://ns.adobe.com/xap/1.0/";
inline constexpr Integer kXmpHeaderSize = 29;

// The EXIF fields of Params as a TIFF structure (offsets from its header), behind "Exif" 00 00 when
// WithHeader (a JPEG segment's payload: directories nested in the maker note are left out where
// they would not fit one). Raises EZVException when the TIFF services are missing or writing fails.
std::vector<Byte> BuildExifBlock(TIOParams* Params, bool WithHeader);
// Reads an EXIF block into Params (fields, EXIF_HasEXIFData, the thumbnail of its second directory
// in EXIF_Bitmap). 0 when a header was expected and is missing (Params unchanged), else 1.
Integer ParseExifBlock(const void* Data, Integer Length, TIOParams* Params, bool WithHeader);
// The stream position of a TIFF header holding camera metadata anywhere in the stream, or -1;
// the stream position is kept.
Int64 FindExifInStream(TStream* Stream);
// Reads the EXIF fields of the TIFF structure at the stream position (camera files) and keeps the
// narrower of the images of its first two directories as thumbnail; with XMP also its XMP text.
// Returns 1; the stream position is kept.
Integer ReadExifAndThumbnail(TStream* Stream, TIOParams* Params, bool WithXmp);
// Reads the tags of the TIFF structure at the stream position into Params. Returns 1; the stream
// position is kept.
Integer ReadTiffTagsIntoParams(TStream* Stream, TIOParams* Params);

// The start of the XMP packet of an APP1 payload, or null when it is none.
const Byte* FindXmpPacket(const void* Data, Integer Length);
// The packet of an APP1 payload into Params' XMP text; false when the payload holds none.
bool ReadXmpFromApp1(const void* Data, Integer Length, TIOParams* Params);
// The APP1 payload of Params' XMP text: identifier, zero byte, text.
std::vector<Byte> BuildXmpApp1(const TIOParams* Params);
