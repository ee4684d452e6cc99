// AVI files read frame by frame: the first video stream's header, its format and its frame index,
// and each frame handed out as a packed DIB. This is what the component's AVI reading stands on
// in place of the platform's AVI file functions and their frame decompressor.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"

class TStream;

// The video stream header's values that a reader needs.
struct TZVAVIStreamInfo {
  uint32_t Handler = 0;  // the codec's four-character code of the stream header
  uint32_t Scale = 0;
  uint32_t Rate = 0;    // Rate / Scale frames per second
  uint32_t Length = 0;  // frames
};

// One AVI file opened for frame reading. Every size, count and offset read from the file is
// checked against its chunk and the file; an index entry outside the "movi" lists is refused.
// Frames come as packed DIBs (40-byte header, colour table or masks, bottom-up rows):
// uncompressed and bit-field frames as stored, RLE8 and RLE4 decoded to 8 and 4 bits with the
// stream's palette, MJPEG and every codec that libavcodec decodes as 24 bits.
class TZVAVIFile {
 public:
  TZVAVIFile();
  ~TZVAVIFile();
  TZVAVIFile(const TZVAVIFile&) = delete;
  TZVAVIFile& operator=(const TZVAVIFile&) = delete;

  // False, with the reason in Error(), when the file cannot be read, is no AVI file, has no
  // video stream or its headers do not fit.
  bool Open(const std::string& FileName);
  // The same over a stream the reader takes over (read from its start).
  bool OpenStream(std::unique_ptr<TStream> Stream);
  const TZVAVIStreamInfo& Info() const;
  // Frames the index (or the walk of "movi") found.
  Integer IndexedFrames() const;
  // The stream's format: its information header and colour table (or masks) as stored.
  const std::vector<Byte>& Format() const;
  // Frame Index as a packed DIB in Dib (reused; resized as needed); false when the frame is not
  // there or nothing decodes it (the reason in Error()).
  bool GetFrame(Integer Index, std::vector<Byte>& Dib);
  const std::string& Error() const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> F;
};
