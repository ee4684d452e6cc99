// PostScript writer (Level 2 documents with structuring comments, one image page per call) and
// the content tests of Windows metafiles. There is no PostScript reader.
//
// A document is written in three steps: BeginPSWrite writes the header, each WritePSPage adds a
// page at the end and rewrites the "%%Pages: " count in place, EndPSWrite writes the trailer.
// Every line ends with CR LF; the page data are 7-bit ASCII (ASCII base-85).
#pragma once
#include <ctime>
#include <memory>
#include <string>
#include "SysTypes.h"
#include "zvformats.h"

class TStream;
class TZVBitmap;
class TIOParams;
struct TZVProgressRecord;

// Where the document's parts are: the "%%Pages: " line and the end of what is written so far.
struct TZVPSWriteState {
  Int64 PagesLinePosition = 0;
  Int64 EndPosition = 0;
};

// Writes the header at the stream position (title, creation date, paper size of Params).
std::unique_ptr<TZVPSWriteState> BeginPSWrite(TStream* Stream, TIOParams* Params);
// Adds Bitmap as the next page, fitted into the paper of Params; the stream must be readable and
// seekable, since the page count is read back from it. Pixel formats other than bilevel and
// 24-bit colour are written from a 24-bit copy; the bitmap itself is only read. Params'
// BitsPerSample and SamplesPerPixel take the layout written.
void WritePSPage(TZVPSWriteState& State, TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params,
                 TZVProgressRecord& Progress);
// Writes the trailer and frees State; nothing when State is empty.
void EndPSWrite(std::unique_ptr<TZVPSWriteState>& State, TStream* Stream);
// A one-page document: begin, one page, end. The registry's writer.
void WritePSStream(TStream* Stream, const TZVBitmap& Bitmap, TIOParams* Params, TZVProgressRecord& Progress);

// The value of a structuring comment: control characters and bytes outside 7-bit ASCII left out,
// so a value can neither end its comment line nor break the document's 7-bit promise.
std::string PSCommentValue(const std::string& Text);
// "ddd mmm dd hh:nn:ss yyyy" with English day and month names whatever the locale.
std::string PSCreationDateText(const std::tm& When);

// Content tests of enhanced and placeable/plain Windows metafiles at the stream position; both
// restore the position. A stream too short for the header is not that format.
bool IsEMFStream(TStream* Stream);
bool IsWMFStream(TStream* Stream);

extern const TZVCodecEntry kPSCodec;
