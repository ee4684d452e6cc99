// Buffered read and write streams in front of any stream, the stream interface for codecs
// written in C, and the colour-table routines of 8-bit platform bitmaps.
#pragma once
#include <string>
#include <atomic>
#include <vector>
#include "Classes.h"
#include "SysTypes.h"

class TBitmap;
class TZVBitmap;

// A read-ahead buffer in front of Source (not owned). With RelativeOrigin the source's
// position at creation counts as 0. Reads past the end return fewer bytes and set AtEnd.
class TZVBufferedReadStream : public TStream {
 public:
  TZVBufferedReadStream(TStream* Source, bool RelativeOrigin, Integer BufferSize);
  // Leaves the source where the reader stopped.
  ~TZVBufferedReadStream() override;

  Int64 Read(void* Buffer, Int64 Count) override;
  // Raises EZVException: the stream is read-only.
  Int64 Write(const void* Buffer, Int64 Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  Int64 Size() override { return FBufferSize > 0 ? FSize - FOrigin : FSource->Size(); }

  void SetBufferSize(Integer Size);
  void FillBuffer();
  bool AtEnd() const { return FAtEnd; }

 private:
  TStream* FSource;
  Integer FBufferSize = 0;
  Int64 FPosition = 0;  // absolute position in the source
  Integer FBufferPos = 0;
  Int64 FSize = 0;
  Int64 FOrigin = 0;
  bool FAtEnd = false;
  std::vector<Byte> FBuffer;
};

// Collects small writes before they reach Target (not owned).
class TZVBufferedWriteStream : public TStream {
 public:
  TZVBufferedWriteStream(TStream* Target, Integer BufferSize);
  ~TZVBufferedWriteStream() override;

  // Raises EZVException: the stream is write-only.
  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  void Flush();

 private:
  TStream* FTarget;
  std::vector<Byte> FBuffer;
  Integer FUsed = 0;
};

// Result codes of the stream interface: 0 success, anything else a failure.
constexpr Integer ZV_S_OK = 0;
constexpr Integer ZV_E_UNEXPECTED = static_cast<Integer>(0x8000FFFF);

// A reference-counted stream interface for codecs that cannot use the stream classes. No
// method lets an exception escape.
class IZVStreamAccess {
 public:
  virtual Integer AddRef() = 0;
  // Frees the object when the count drops to 0.
  virtual Integer Release() = 0;
  virtual Integer GetSize(Int64& Size) = 0;
  // Origin 0 from the beginning, 1 from the current position, 2 from the end.
  virtual Integer Seek(Int64 Offset, Integer Origin) = 0;
  virtual Integer GetPosition(Int64& Position) = 0;
  // Done receives the bytes moved. A read that ends early at the end of the stream succeeds;
  // a failed read and a short write report failure.
  virtual Integer Read(void* Buffer, Int64 Count, Int64& Done) = 0;
  virtual Integer Write(const void* Buffer, Int64 Count, Int64& Done) = 0;
  // Value: the next byte, or -1 at the end or on a failure.
  virtual Integer GetByte(Integer& Value) = 0;
  // Flag: -1 at the end of the stream, else 0.
  virtual Integer IsEndOfStream(Integer& Flag) = 0;
 protected:
  virtual ~IZVStreamAccess() = default;
};

// IZVStreamAccess over a stream (not owned). Create with new; the last Release frees it.
class TZVVCLStreamProvider : public IZVStreamAccess {
 public:
  explicit TZVVCLStreamProvider(TStream* Stream) : FStream(Stream) {}
  Integer AddRef() override { return ++FRefCount; }
  Integer Release() override;
  Integer GetSize(Int64& Size) override;
  Integer Seek(Int64 Offset, Integer Origin) override;
  Integer GetPosition(Int64& Position) override;
  Integer Read(void* Buffer, Int64 Count, Int64& Done) override;
  Integer Write(const void* Buffer, Int64 Count, Int64& Done) override;
  Integer GetByte(Integer& Value) override;
  Integer IsEndOfStream(Integer& Flag) override;
  TStream* Stream() const { return FStream; }
  // Why the last call that answered ZV_E_UNEXPECTED failed ("" when none has).
  const std::string& LastError() const { return FLastError; }

 private:
  template <class F>
  Integer Answer(F&& Body);
  TStream* FStream;
  std::atomic<Integer> FRefCount{0};
  std::string FLastError;
};

// 8-bit platform bitmaps: the grey colour table (entry i = i, i, i) and the colour-on-colour
// stretch mode; whether the table is that ramp (true for an empty table); and a copy of the
// table into a zv8p container's palette.
void SetTBitmapGrayPalette(TBitmap* Bitmap);
bool IsTBitmapGrayPalette(TBitmap* Bitmap);
void CopyTBitmapPaletteTo(TBitmap* Bitmap, TZVBitmap* Target);
