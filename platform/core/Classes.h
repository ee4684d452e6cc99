// The class library's object root, notify events and streams.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "SysUtils.h"

class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

enum TSeekOrigin : uint8_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };
constexpr Word soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2;

// File open modes of the class library.
constexpr Word fmCreate = 0xFF00;
constexpr Word fmOpenRead = 0x0000;
constexpr Word fmOpenWrite = 0x0001;
constexpr Word fmOpenReadWrite = 0x0002;
constexpr Word fmShareCompat = 0x0000;
constexpr Word fmShareExclusive = 0x0010;
constexpr Word fmShareDenyWrite = 0x0020;
constexpr Word fmShareDenyRead = 0x0030;
constexpr Word fmShareDenyNone = 0x0040;

// Error texts of the class library's streams.
inline constexpr const char* SReadError = "Stream read error";
inline constexpr const char* SWriteError = "Stream write error";
inline constexpr const char* SMemoryStreamError = "Out of memory while expanding memory stream";

// Abstract byte stream. Counts and positions are 64-bit.
class TStream : public TObject {
 public:
  virtual Int64 Read(void* Buffer, Int64 Count) = 0;
  virtual Int64 Write(const void* Buffer, Int64 Count) = 0;
  virtual Int64 Seek(Int64 Offset, TSeekOrigin Origin) = 0;

  Int64 Position() { return Seek(0, soCurrent); }
  void SetPosition(Int64 Pos) { Seek(Pos, soBeginning); }
  virtual Int64 Size();
  virtual void SetSize(Int64 NewSize);

  // Raise EReadError / EWriteError when fewer bytes move than asked; the text names the
  // system's reason when the stream has one ("Stream write error (No space left on device)").
  void ReadBuffer(void* Buffer, Int64 Count);
  void WriteBuffer(const void* Buffer, Int64 Count);
  // Why the last read or write moved fewer bytes than asked, as the system gave it ("No space
  // left on device"); empty when the stream knows no reason.
  virtual std::string FailureReason() const { return std::string(); }
  // Copies Count bytes from Source (Count 0: all of Source from its start); returns the count.
  Int64 CopyFrom(TStream* Source, Int64 Count);
};

// A stream over an open POSIX file descriptor (not closed by this class).
class THandleStream : public TStream {
 public:
  explicit THandleStream(int Handle) : FHandle(Handle) {}
  int Handle() const { return FHandle; }
  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  void SetSize(Int64 NewSize) override;
  // The system's text for the error of the last failed or short read or write (strerror).
  std::string FailureReason() const override;

 protected:
  int FHandle = -1;
  // errno of the last read or write that failed, 0 when none did.
  int FLastError = 0;
};

// Opens an existing file for reading without ever waiting on it. Only a regular file (also
// behind a link) opens: a named pipe waits in open() for a writer that may never come, and a
// device or socket has no end to read to, so those are refused before anything reads them.
// The descriptor, or -1 with errno set: ENXIO for such a refusal, EISDIR for a folder.
int OpenFileForReading(const std::string& FileName);
// Raises for a failed OpenFileForReading of FileName with its errno Error: EFNotRegularFile ("It is
// not a regular file") for a name that leads to no regular file, else EFOpenError with the
// system's reason.
[[noreturn]] void RaiseReadOpenError(const std::string& FileName, int Error);

// Opens FileName for writing without ever waiting on it or writing into what is no file: only a
// regular file (also behind a link), or a new one when Flags hold O_CREAT, opens. A named pipe
// would wait in open() for a reader that may never come, or, opened read-write, take in a few
// bytes as its own reader and lose them; a device or socket is nothing to save into. Flags are
// open(2)'s access and creation flags (O_WRONLY or O_RDWR, O_CREAT, O_TRUNC), Mode the new
// file's permissions before the umask. The descriptor, or -1 with errno set: ENXIO for such a
// refusal, EISDIR for a folder, else the system's reason (EACCES for a file the user may not
// write).
int OpenFileForWriting(const std::string& FileName, int Flags, unsigned Mode = 0644);
// Raises EFCreateError for a failed OpenFileForWriting of FileName with its errno Error: "It is not
// a regular file" for a name that leads to no regular file, else the system's reason.
[[noreturn]] void RaiseWriteOpenError(const std::string& FileName, int Error);

// A stream over a named file; Mode is fmCreate or an open mode or'ed with a share mode. Opened
// for reading (fmOpenRead) it takes regular files only, as OpenFileForReading says, and raises
// EFNotRegularFile for anything else; created (fmCreate, truncated in place) likewise, as
// OpenFileForWriting says, raising EFCreateError.
class TFileStream : public THandleStream {
 public:
  TFileStream(const std::string& FileName, Word Mode);
  ~TFileStream() override;
  const std::string& FileName() const { return FFileName; }
 private:
  std::string FFileName;
};

// A file saved under a name, so that a save that fails half-way leaves the old file as it was.
// Only what could have been opened for writing is saved, as OpenFileForWriting says: a new name, or
// a regular file the user may write (behind a link: the file it leads to, the link kept). Anything
// else raises EFCreateError before a byte is written ("It is not a regular file" for a pipe, socket
// or device; "Permission denied" for a read-only file).
// A new name, and an existing file where nothing is lost by it, is written beside the target under
// a temporary name and put in its place by Commit (a crash mid-save leaves the old file whole); the
// new file takes the old one's permissions, owner and group. Where that would lose something (a
// file with several hard links, an owner or group the user cannot give the new file, a folder where
// no temporary file can be made, or a rename the system refuses: a file mounted over another, an
// append-only folder) the file is written in place, the old bytes kept aside until Commit and put
// back when the stream is destroyed without it. Where they could not be put back the file is not
// touched and the reason raised: one the user may write but not read, one larger than the process's
// file-size limit. A stream destroyed without Commit removes its temporary file. A write past that
// limit fails with "File too large" instead of ending the process.
class TReplacingFileStream : public THandleStream {
 public:
  explicit TReplacingFileStream(const std::string& FileName);
  ~TReplacingFileStream() override;
  TReplacingFileStream(const TReplacingFileStream&) = delete;
  TReplacingFileStream& operator=(const TReplacingFileStream&) = delete;
  // Closes the written file and, written beside the target, renames it over the target, or copies
  // it in place where the rename is refused; raises EFCreateError when that fails (the old file then
  // stays, unless the close of a file written in place failed).
  void Commit();
 private:
  bool CreateBeside(unsigned Mode);
  void WriteInPlace(const std::string& FileName);
  int KeepOldBytes(Int64 Size);
  void PutOldBytesBack();
  std::string FTarget, FTemp;
  bool FCommitted = false;
  // Written in place: the old bytes, in a file of their own (FKept, in memory where the temporary
  // folder takes none).
  bool FInPlace = false;
  // Made new under the target's name (no temporary file could be renamed): removed when not kept.
  bool FCreated = false;
  int FKept = -1;
  Int64 FKeptSize = 0;
};

// A stream over a block of memory that it does not grow; SetPointer points it at caller memory.
class TCustomMemoryStream : public TStream {
 public:
  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  Int64 Size() override { return FSize; }
  void* Memory() const { return FMemory; }
  void SaveToStream(TStream* Stream);
  void SaveToFile(const std::string& FileName);
  void SetPointer(void* Ptr, Int64 Size);
 protected:
  Byte* FMemory = nullptr;
  Int64 FSize = 0;
  Int64 FPosition = 0;
};

// A growable stream in memory that owns its block.
class TMemoryStream : public TCustomMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream() override;
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;
  Int64 Write(const void* Buffer, Int64 Count) override;
  void SetSize(Int64 NewSize) override;
  void Clear();
  void LoadFromStream(TStream* Stream);
  void LoadFromFile(const std::string& FileName);
  Int64 Capacity() const { return FCapacity; }
 private:
  void SetCapacity(Int64 NewCapacity);
  Int64 FCapacity = 0;
};
