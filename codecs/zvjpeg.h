// JPEG through libjpeg (6b interface): reading into a TZVBitmap with its TIOParams, writing from
// them, the ICC profile in APP2 chunks, and two routines on raw JPEG bytes (the start search and
// the length of a JPEG stream) that work without libjpeg.
#pragma once
#include <functional>
#include "SysTypes.h"
#include "SysUtils.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TIOParams;

// Raised for libjpeg's errors, with the text of libjpeg's message code.
class EZVJpegException : public Exception {
 public:
  using Exception::Exception;
};

// Position of the first FF D8 FF among the 150 positions from the stream position, or -1. The
// stream position is kept.
Int64 FindJPEGStart(TStream* Stream);
// Bytes from the stream position to the end of the JPEG stream that starts there (its
// end-of-image marker included when one is found); -1 for a segment whose length is below 2.
// The stream position is kept.
Integer JPEGStreamLength(TStream* Stream);
// The text of libjpeg's message Code ("?" for each value it would show): "" for the library's
// banners, "Corrupted" past the known codes.
std::string JPEGMessageText(Integer Code);

// The choices of ReadJPEGStream; the defaults are those of a top-level read of a JPEG file.
//   ParamsOnly     fill Params, decode no pixels
//   RawComponents  YCbCr without colour conversion, RGB in file order (for TIFF)
//   WithMetadata   parse IPTC, EXIF, XMP and annotations of the markers
//   ComplementCMYK every CMYK sample is 255 minus itself (the caller's samples are ink values)
//   ApplyColorProfile  the caller is the top-level reader: a profile applied to the pixels is
//                  marked as applied; else the profile is attached to the bitmap
//   ReadICCProfile gather the APP2 ICC chunks into the input profile first
//   MaxRows        the most rows to decode; negative: the bitmap's height
//   NativePixelFormat  grey as zv8g and CMYK as zvCMYK instead of zv24RGB
//   FancyUpsampling    subsampled components are interpolated; false: each sample is repeated
//                  over the pixels it covers (as TIFF readers upsample old-style JPEG YCbCr)
//   StoredRows     when set, the components as stored (no colour conversion nor complement,
//                  whatever colour space the markers name) go row by row to it (row index, the
//                  row's samples, pixels, components per pixel) instead of into the bitmap, which
//                  stays empty
// For JPEG data inside other files (TIFF strips and tiles): pass the tables stream, MaxRows and
// RawComponents as the container says.
struct TZVJPEGReadOptions {
  bool ParamsOnly = false;
  bool RawComponents = false;
  bool WithMetadata = true;
  bool ComplementCMYK = false;
  bool ApplyColorProfile = true;
  bool ReadICCProfile = true;
  Integer MaxRows = -1;
  bool NativePixelFormat = false;
  bool FancyUpsampling = true;
  std::function<void(Integer Row, const Byte* Samples, Integer Pixels, Integer Components)> StoredRows = nullptr;
};
// Reads the JPEG found within 150 bytes of the stream position (TablesStream, when given, holds
// only tables and is read first); returns the rows read. Failures follow the readers' rule
// (zvcodecframe.h).
Integer ReadJPEGStream(TStream* Stream, TStream* TablesStream, TZVBitmap* Bitmap, TIOParams* Params,
                       TZVProgressRecord& Progress, const TZVJPEGReadOptions& O);
// The same with the choices as separate arguments, in the order of the options.
inline Integer ReadJPEGStream(TStream* Stream, TStream* TablesStream, TZVBitmap* Bitmap, TIOParams* Params,
                              TZVProgressRecord& Progress, bool ParamsOnly, bool RawComponents, bool WithMetadata,
                              bool ComplementCMYK, bool ApplyColorProfile, bool ReadICCProfile, Integer MaxRows,
                              bool NativePixelFormat) {
  return ReadJPEGStream(Stream, TablesStream, Bitmap, Params, Progress,
                        {ParamsOnly, RawComponents, WithMetadata, ComplementCMYK, ApplyColorProfile, ReadICCProfile,
                         MaxRows, NativePixelFormat});
}
// Gathers the ICC profile of the APP2 "ICC_PROFILE" chunks at the stream position into the
// input profile of Params; the stream position is kept. Chunks numbered 0 or past their count
// are refused; a segment length below 2 ends the search.
void ReadJPEGICCProfile(TStream* Stream, TIOParams* Params);

// Writes Bitmap at the stream position with the choices of Params; the image is only read. An
// empty image or a short write sets the abort flag; libjpeg errors raise EZVJpegException (the
// abort flag set). Params' marker list is sorted and its APP2 chunks replaced by the profile.
void WriteJPEGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);
// The choices of WriteJPEGStream beyond Params; the defaults are those of a JPEG file.
//   ComplementCMYK every CMYK sample written is 255 minus the library's (the container's samples
//                  are ink values, as in TIFF)
struct TZVJPEGWriteOptions {
  bool ComplementCMYK = false;
};
void WriteJPEGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress,
                     const TZVJPEGWriteOptions& O);
// The JPEG data of a PDF or PostScript image, whose page declares grey or three colour components:
// grey stays grey, CMYK and YCCK are written as YCbCr colour; Params keep the caller's choice.
// Returns the colour space written.
Byte WriteDocumentJPEGStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);
// Replaces the APP2 markers of Params' marker list by the input profile in chunks of at most
// 32000 bytes ("ICC_PROFILE", 0, number, count, data).
void SplitICCToAPP2(TIOParams* Params);

// True when the stream position holds a JPEG start (FF D8 FF) or a "JFIF" block header.
bool IsJPEGStream(TStream* Stream);

// The registry's JPEG codec: the top-level reader (metadata and ICC) and the writer.
extern const TZVCodecEntry kJPEGCodec;
