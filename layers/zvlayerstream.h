// The layer record stream. A record is the common part written by TZVLayer followed by the
// kind's own part; it starts with its own total size, so a reader can skip it, and with its kind,
// so a reader can create a matching layer before loading it. All integers are little-endian.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvsyshelpers.h"

class TStream;
class TZVBitmap;

// Reads fields of one record through the bounded reader, checking every field and every stored
// length against the end of the record (or of the stream) before it reads or allocates; a field
// that does not fit raises EZVException naming it. Parts that stream readers read (fonts, image
// blocks) go through Stream(), which ends where the record does; Finish hands the stream back
// behind the last byte taken.
class TZVLayerRecordReader {
 public:
  // Over Stream from its position up to the absolute position End; Start is where the record began.
  TZVLayerRecordReader(TStream* Stream, Int64 Start, Int64 End);
  TZVLayerRecordReader(const TZVLayerRecordReader&) = delete;
  TZVLayerRecordReader& operator=(const TZVLayerRecordReader&) = delete;
  ~TZVLayerRecordReader();
  Int64 Left();
  void Need(Int64 Count, const char* What);
  void Bytes(void* Buffer, Int64 Count, const char* What);
  std::vector<Byte> TakeBytes(Int64 Count, const char* What);
  void Skip(Int64 Count, const char* What);
  Integer I32(const char* What);
  Byte U8(const char* What);
  double F64(const char* What);
  // An int32 count of UnitSize-byte items, not negative and within the record.
  Integer Length(const char* What, Int64 UnitSize);
  // An int32 position, refused beyond the library's dimension limit on either side.
  Integer Position(const char* What);
  // A wide-string record, returned as UTF-8.
  std::string WideString(const char* What);
  // The record's bytes from the reader's position, as a stream for the parts stream readers read.
  TStream* Stream();
  void Finish();
  Int64 Start() const { return FStart; }
  Int64 End() const { return FEnd; }

 private:
  std::unique_ptr<TZVBinaryReader> FIn;
  std::unique_ptr<TStream> FView;
  Int64 FBase, FStart, FEnd;
};

void LayerRecordPutI32(std::vector<Byte>& Buffer, Integer Value);
void LayerRecordPutU8(std::vector<Byte>& Buffer, Byte Value);
void LayerRecordPutF64(std::vector<Byte>& Buffer, double Value);

// Reads the record size, version, kind and GUID of the next record; Kind is the low byte of the
// stored kind. With Restore the position is put back.
void PeekLayerRecordHeader(TStream* Stream, bool Restore, Integer& Size, Byte& Kind, TGUID& Guid);
// True when a layers file starts here ("ZEVIDORERUDOV" and a version above 0); the position stays.
bool IsLayersStream(TStream* Stream);

// An image block of Length bytes: FormatCode -2 a raw bitmap block, -1 the same deflated.
void LoadLayerImageBlock(TStream* Stream, Integer Length, Integer FormatCode, TZVBitmap* Bitmap);
// Writes the int32 length and the block.
void SaveLayerImageBlock(TStream* Stream, Integer FormatCode, TZVBitmap* Bitmap);
// An image encoded in a file format, through the reader or writer that the codec library
// installed into the format registry at start-up (layers stand below the codecs). Length is the
// number of bytes the decoder may see. Native keeps the stored pixel format (mask layers).
void LoadLayerImageEncoded(TStream* Stream, Int64 Length, Integer FormatCode, TZVBitmap* Bitmap, bool Native);
void SaveLayerImageEncoded(TStream* Stream, Integer FormatCode, TZVBitmap* Bitmap);
