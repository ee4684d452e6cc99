// DICOM medical images: the data dictionary, the reader (data elements into the tag list of
// TIOParams, then one frame of pixel data: native, RLE, JPEG, lossless JPEG, JPEG 2000), the
// library's own lossless JPEG decoder and the writer of one or more frames.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include "SysTypes.h"
#include "zvformats.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TIOParams;

// ---- Data dictionary ----------------------------------------------------------------------------

// One row: group, element and the VR word (its low byte the VR code of TZVDicomVR).
struct TZVDicomDictEntry {
  Word Group, Element, VR;
};
// The rows in (group, element) order (scripts/gen_dicom_dict.py writes them).
extern const TZVDicomDictEntry kDicomDictionary[];
extern const size_t kDicomDictionarySize;
// The row of (Group, Element), or none.
const TZVDicomDictEntry* FindDICOMDictionaryEntry(Word Group, Word Element);

// ---- Reader -------------------------------------------------------------------------------------

// Whether the 4 bytes 128 bytes after the stream position are "DICM". The position is restored.
bool IsDICOMStream(TStream* Stream);

// Reads the data set at the stream position (with or without the preamble) into Params' DICOM
// tags and decodes frame ImageIndex into Bitmap (ParamsOnly: only Params are filled). Failures
// follow the readers' rule (zvcodecframe.h).
void ReadDICOMStream(TStream* Stream, TIOParams* Params, TZVBitmap* Bitmap, bool ParamsOnly,
                     TZVProgressRecord& Progress);
// The same, raising the failure's EZVException after setting the abort flag (the registry and
// the tests, which want the message).
void ReadDICOMStreamRaising(TStream* Stream, TIOParams* Params, TZVBitmap* Bitmap, bool ParamsOnly,
                            TZVProgressRecord& Progress);
// The frames of a DICOM file or stream (the stream's position is restored); 0 when it does not read.
Integer GetDICOMFileFrameCount(const std::string& FileName);
Integer GetDICOMStreamFrameCount(TStream* Stream);

// ---- Lossless JPEG (ITU-T T.81 lossless process, Huffman coding) --------------------------------

// Decodes ByteCount bytes at the stream position into Out16 (precision above 8) or Out8
// (precision 8): a contiguous raster of Capacity samples, lines top first, components
// interleaved. False for a stream it rejects, a frame that does not fit Capacity, more than 4
// tables or components, a precision whose output was not given. A stream without a lossless
// frame (SOF3) decodes nothing and gives true. Progress gets percentages as they change.
bool DecodeLosslessJPEG(TStream* Stream, Word* Out16, Byte* Out8, Int64 Capacity,
                        const std::function<void(Integer Percent)>& Progress, Integer ByteCount);
// The same over bytes in memory.
bool DecodeLosslessJPEGBuffer(const Byte* Data, size_t Count, Word* Out16, Byte* Out8, Int64 Capacity,
                              const std::function<void(Integer Percent)>& Progress);
// The lines of a picture a frame is decoded into where they lie: line Y at Line16(Y) (precision
// above 8) or Line8(Y), components interleaved; each line stays valid while the next is decoded.
struct TLosslessJPEGLines {
  Integer Lines = 0, SamplesPerLine = 0, Components = 0;
  std::function<Word*(Integer)> Line16;
  std::function<Byte*(Integer)> Line8;
};
// Decodes the frame over those lines, every sample written. False, before any line is touched,
// for what DecodeLosslessJPEGBuffer rejects, a stream without a lossless frame, and a frame of
// another shape than Into's; false too when the line getter for its precision is not given.
bool DecodeLosslessJPEGLines(const Byte* Data, size_t Count, const TLosslessJPEGLines& Into,
                             const std::function<void(Integer Percent)>& Progress);

// ---- Writer -------------------------------------------------------------------------------------

struct TZVDicomWriteContext;
struct TZVDicomWriteContextDeleter {
  void operator()(TZVDicomWriteContext* Context) const;
};
using TZVDicomWriteContextPtr = std::unique_ptr<TZVDicomWriteContext, TZVDicomWriteContextDeleter>;

// Writes the preamble, "DICM" and the elements of Params' tag list, normalised for an image of
// Params' size and samples (the list is changed in place). Raises EZVException, before anything
// is written, for an image it cannot describe (a side past Rows' and Columns' 65535 among them).
TZVDicomWriteContextPtr BeginDICOMWrite(TStream* Stream, TIOParams* Params, Integer FrameCount,
                                        TZVProgressRecord& Progress);
// Writes one frame (zv1g, zv8g, zv16g or zv24RGB); calls past the declared count write nothing.
void WriteDICOMFrame(TZVDicomWriteContext* Context, const TZVBitmap& Bitmap);
// Closes the pixel data and frees the context; none does nothing.
void EndDICOMWrite(TZVDicomWriteContextPtr Context);

// PackBits of one row as the DICOM RLE writer packs it into Out (room for Count + Count / 128 + 2
// bytes); returns the bytes written.
Integer DicomPackBitsRow(const Byte* In, Integer Count, Byte* Out);

// Installs the dictionary's VRs for the tag list's setters (start-up; the reader and the writer
// make sure of it too). Runs once.
void InstallDICOMDictionary();

extern const TZVCodecEntry kDICOMCodec;
