// What the DICOM element reader hands to the pixel decoding: the read context with the image
// attributes it captured and the stream positions of the pixel data.
#pragma once
#include <climits>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "zvbinary.h"
#include "zvpixels.h"

class TIOParams;
class TZVBitmap;
class TZVDicomTags;

namespace zvdicom {

inline constexpr const char* kDICOMCodecName = "DICOM";
inline constexpr double kNotSet = 10000000.0;  // window centre or width not given
inline constexpr Integer kNoPixelValue = INT_MAX;
// Item and sequence delimiters of encapsulated data and sequences (group FFFE).
inline constexpr Word kItemGroup = 0xFFFE, kItem = 0xE000, kItemEnd = 0xE00D, kSequenceEnd = 0xE0DD;

// Transfer syntaxes by what decodes them.
enum class TSyntax { Native, RLE, JPEG, Lossless, JPEG2000, Video, Unknown };
TSyntax SyntaxOf(const std::string& Uid);

// Explicit VRs whose length has 4 bytes after two reserved ones (UR too: the standard gives it
// the long form, and files carry it so).
bool HasLongLength(Byte VR);
// The width of the numbers a value holds, for turning values between the file's big-endian
// form and the tag list's little-endian one; 1 for bytes and texts.
Integer SwapWidth(Byte VR);
void SwapValues(std::vector<Byte>& Data, Integer Width);

// One palette table as the file gives it: its value (little-endian words) and its descriptor.
// Without a descriptor it holds 2^bits allocated entries of 16 bits for the values from 0.
struct TPaletteTable {
  std::vector<Byte> Data;
  bool Described = false;
  Integer Entries = 0;      // 1 to 65,536 (the descriptor's 0 means 65,536)
  Integer FirstMapped = 0;  // the pixel value of entry 0
  Integer Bits = 16;        // of one entry: 8 or 16
};

struct TReadContext {
  TReadContext(TStream* Stream, TIOParams* P, TZVBitmap* B, TZVProgressRecord& Pr)
      : Params(P), Bitmap(B), Progress(Pr), R(Stream) {
    Size = R.Remaining();
  }
  TIOParams* Params;
  TZVBitmap* Bitmap;
  TZVProgressRecord& Progress;
  TZVBinaryReader R;
  Int64 Size = 0;

  bool NoPreamble = false, LittleEndian = true;
  std::string TransferSyntax;
  Int64 JpegPos = -1, PixelPos = -1;
  Int64 PixelLength = -1;  // the pixel data value's length; -1 undefined
  Byte PixelVR = 0;        // the pixel data's VR as the file gives it (OB or OW)
  // The pixel data value with the bytes of each word swapped back, when the reader moved onto it.
  std::vector<Byte> Unswapped;
  // A deflated data set once inflated: the reader moves onto it after the file meta group.
  std::vector<Byte> Inflated;
  bool DataSetInflated = false;
  Integer Elements = 0;  // the elements read so far, sequence items included

  Integer SamplesPerPixel = 1;
  std::string Photometric;
  Integer PlanarConfiguration = 0, Frames = 1, PixelRepresentation = 0;
  Integer Rows = 0, Columns = 0, BitsAllocated = 0, BitsStored = 0, BytesPerSample = 0;
  TPaletteTable Red, Green, Blue;
  double WindowCenter = kNotSet, WindowWidth = kNotSet;
  double Intercept = 0, Slope = 1;
  Integer Smallest = kNoPixelValue, Largest = kNoPixelValue;
};

// 12-bit JPEG frames (extended process, one grey component of Width x Height) through the 12-bit
// IJG library, when the build has one: samples into Out, or false and the library's reason.
bool HaveJPEG12();
bool DecodeJPEG12(const Byte* Data, size_t Count, Integer Width, Integer Height, std::vector<Word>& Out,
                  std::string& Why);

// Publishes the attributes into Params and (unless ParamsOnly) decodes the wanted frame.
void DecodePixelData(TReadContext& C, bool ParamsOnly);

}  // namespace zvdicom
