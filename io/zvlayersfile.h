// The container of the layers file: a 25-byte header (magic, version, image compression, layer
// count), the size and description of the whole stack, whether the background is stored, an
// optional PNG thumbnail of the merged image, then one layer record per layer, bottom first.
// The records are the layer model's own (TZVLayer::SaveToStream / LoadFromStream); this unit
// writes and reads what lies around them. All integers are 32-bit little-endian.
//
// The file also arrives from the undo store and the clipboard, so the reader checks every count
// and length against the bytes left and a sane limit before it reads or allocates: a header that
// does not fit gives false, never an allocation, a crash or a hang.
#pragma once
#include <string>

#include "SysTypes.h"

class TStream;
class TZVBitmap;
class TIOParams;

inline constexpr char kZVLayersFileMagic[] = "ZEVIDORERUDOV";
inline constexpr Integer kZVLayersFileMagicLength = 13;
inline constexpr Integer kZVLayersFileVersion = 8006;
// Oldest version with stack size, description and thumbnail flag; with the background flag;
// with the thumbnail's size field; with layer records that carry their kind.
inline constexpr Integer kZVLayersVersionDescribed = 7000;
inline constexpr Integer kZVLayersVersionBackgroundFlag = 8002;
inline constexpr Integer kZVLayersVersionThumbnailSize = 7003;
inline constexpr Integer kZVLayersVersionRecords = 6400;

struct TZVLayersFileHeader {
  Integer Version = kZVLayersFileVersion;
  // Image-layer bitmap coding handed to every record: -1 zlib raw, -2 raw, 1 PNG, else a format id.
  Integer Compression = -1;
  Integer LayerCount = 0;
  // GetLayersWidth / GetLayersHeight of the whole stack, whatever subset is written.
  Integer LayersWidth = 0, LayersHeight = 0;
  std::u16string Description;
  // The first record is layer 0.
  bool HasBackground = true;
  bool HasThumbnail = false;
};

// The 25-byte header, the stack size, the description and the has-background byte.
void WriteLayersFileHead(TStream* Stream, const TZVLayersFileHeader& Header);
// The has-thumbnail byte, then, with a thumbnail, its size field (bytes from the field's start to
// the end of the PNG, back-patched) and the bitmap saved as PNG.
void WriteLayersFileThumbnail(TStream* Stream, TZVBitmap* Thumbnail);

// Reads the header up to the first record. False when the magic differs (after 25 bytes were
// read), the version is not above 0, or a count, length or size is negative, larger than the
// bytes left or past its limit. Without ReadThumbnailFlag the has-thumbnail byte is not read and
// counts as 0. A thumbnail is loaded into Thumbnail when one is passed (nil skips it); a passed
// bitmap is emptied when the file holds none. Older versions read as they were written: below
// 7000 only the 25 bytes, 7000 to 7002 a thumbnail without its size field.
bool ReadLayersFileHeader(TStream* Stream, TZVLayersFileHeader& Header, bool ReadThumbnailFlag, TZVBitmap* Thumbnail);

// The header's compression, layer count, version and description into Params; from the described
// versions on, the stack's size as the image's (and original) size.
void LayersFileHeaderToParams(const TZVLayersFileHeader& Header, TIOParams* Params);

// The size at which a merged image of Width x Height is stored as thumbnail under Limit: width
// Limit when it is narrower than high and wider than Limit, else height Limit when higher than
// Limit, the other side keeping the ratio. False (no thumbnail) for a limit below 1 or an image
// narrower or lower than 5 pixels.
bool LayersThumbnailSize(Integer Width, Integer Height, Integer Limit, Integer& NewWidth, Integer& NewHeight);
