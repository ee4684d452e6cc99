// Large memory blocks, temporary files, the file buffer that lends out blocks of a
// temporary file as memory, wide-name file streams and a few small stream operations.
#pragma once
#include <atomic>
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "SysTypes.h"

// A block of Size bytes that may live outside the small-object heap. Blocks of 1 MiB or
// more (or any block when Force is set) come zero-filled from the large-block pool; smaller
// ones from the heap, falling back to the pool. Pool blocks of 2 MiB or more are mapped on a
// 2 MiB boundary (the block itself starts 16 bytes after it) and asked to be backed by
// transparent huge pages. nil when no memory is available.
void* AllocLargeBlock(bool Force, Int64 Size);
// Frees a block of AllocLargeBlock by the origin recorded in front of it; P becomes nil.
void FreeLargeBlock(void*& P);

// A file name in the temporary folder that does not exist yet: directory + prefix + "-" +
// 8 upper-case hex digits + extension. Empty arguments take "~zvtemp", the temporary folder
// (settings TempDirectory, else $TMPDIR, else /tmp) and ".tmp".
std::string MakeUniqueTempFileName(const std::string& Prefix = std::string(),
                                   const std::string& Directory = std::string(),
                                   const std::string& Extension = std::string());
// The folder temporary files go to, ending with a path separator unless the settings name
// one without it (then the prefix is glued to its last component, as callers expect).
std::string GetTempFolder();

// A stream over a temporary file that disappears when the stream is freed. The file is
// created exclusively with mode 0600 and unlinked at once, so no other process can open or
// replace it and nothing is left behind after a crash.
class TZVTemporaryFileStream : public THandleStream {
 public:
  // Raises EInOutError "Unable to create " + name when the file exists or cannot be made.
  explicit TZVTemporaryFileStream(const std::string& FileName);
  ~TZVTemporaryFileStream() override;
  TZVTemporaryFileStream(const TZVTemporaryFileStream&) = delete;
  TZVTemporaryFileStream& operator=(const TZVTemporaryFileStream&) = delete;
  // Creates a fresh unique file with the prefix in the temporary folder, drawing a new name
  // when another file took the one drawn. FileName receives the name used.
  static std::unique_ptr<TZVTemporaryFileStream> CreateUnique(const std::string& Prefix,
                                                              std::string* FileName = nullptr);
 private:
  struct TAdopt {};
  TZVTemporaryFileStream(TAdopt, int Handle) : THandleStream(Handle) {}
};

// Opens an existing file by a wide name. Mode bits 0-1: 0 read, 1 write, 2 read and write;
// bits 4-7: sharing 0x00..0x40. Invalid modes give -1 without touching the file system. Reading
// opens regular files only, as OpenFileForReading says (ENXIO for anything else).
int OpenWideFile(const std::u16string& FileName, Word Mode);
// Creates (or truncates) a file by a wide name for reading and writing; a regular file only, as
// OpenFileForWriting says (ENXIO for anything else); -1 on failure.
int CreateWideFile(const std::u16string& FileName);

// A file stream opened by a wide-character name. Mode 0xFFFF creates the file, any other
// mode opens it as OpenWideFile says. Raises EFCreateError or EFOpenError.
class TZVWideFileStream : public THandleStream {
 public:
  TZVWideFileStream(const std::u16string& FileName, Word Mode);
  ~TZVWideFileStream() override;
  TZVWideFileStream(const TZVWideFileStream&) = delete;
  TZVWideFileStream& operator=(const TZVWideFileStream&) = delete;
  const std::u16string& FileName() const { return FFileName; }
 private:
  std::u16string FFileName;
};

// Writes the text followed by CR LF.
void StreamWriteLine(TStream* Stream, const std::string& Text);
// Writes; sets ErrorFlag (never clears it) when fewer than Length bytes were written.
void StreamWriteWithErrorFlag(TStream* Stream, bool& ErrorFlag, const void* Data, Int64 Length);
void StreamWriteWithErrorFlag(TStream* Stream, std::atomic<bool>& ErrorFlag, const void* Data, Int64 Length);
// The position at or after the current one, below End, where Pattern starts; -1 when not
// found. After a mismatch the search goes on after the mismatching byte.
Int64 FindBytesInStream(TStream* Stream, const std::string& Pattern, Int64 End);

// Keeps a byte range in a temporary file (or in memory) and lends out blocks of it as
// memory. A block acquired with the read bit is filled from the storage; one with the write
// bit is written back when released. Blocks are independent and may overlap.
class TZVFileBuffer {
 public:
  static constexpr Byte kRead = 1, kWrite = 2;
  TZVFileBuffer() = default;
  ~TZVFileBuffer();
  TZVFileBuffer(const TZVFileBuffer&) = delete;
  TZVFileBuffer& operator=(const TZVFileBuffer&) = delete;

  // Makes a new storage of Size bytes: a temporary file when UseFile, else memory. Any
  // failure gives false.
  bool CreateStorage(const std::string& Prefix, bool UseFile, Int64 Size);
  void ResizeStorage(Int64 Size);
  bool HasStorage() const { return FStorage != nullptr; }
  // Lends out Size bytes from Position; nil when the memory cannot be had.
  void* AcquireBlock(Byte Access, Int64 Size, Int64 Position);
  void ReleaseBlock(void* Memory);
  void ReleaseAllBlocks();
  // Writes directly into the storage, past any lent-out block.
  void WriteBytesAt(const void* Data, Int64 Count, Int64 Position);
  // Copies Count bytes at Position into the same range of Dest, in 1 MiB chunks; returns the
  // number of chunks used (0 when nothing was copied).
  Integer CopyBytesTo(TZVFileBuffer* Dest, Int64 Count, Int64 Position);
  // Copies Count bytes from Position into Stream (Count 0: the whole storage).
  void WriteBytesToStream(TStream* Stream, Int64 Count, Int64 Position);
  void ReleaseStorage();

  const std::string& FileName() const { return FFileName; }
  Integer BlockCount() const { return static_cast<Integer>(FBlocks.size()); }
  bool UsesFile() const { return FFileHandle >= 0; }

 private:
  struct TBlock {
    Int64 Position;
    Int64 Size;
    void* Memory;
    Byte Access;
  };
  bool ReadAt(void* Data, Int64 Count, Int64 Position);
  bool WriteAt(const void* Data, Int64 Count, Int64 Position);

  std::string FFileName;
  std::vector<TBlock> FBlocks;
  std::unique_ptr<TStream> FStorage;
  int FFileHandle = -1;  // the storage's file, for positioned reads and writes
};

// Masks the processor's floating-point exceptions while it lives and restores the previous
// masks afterwards (around calls into code that may unmask them).
class TZVFPExceptionsDisabler {
 public:
  TZVFPExceptionsDisabler();
  ~TZVFPExceptionsDisabler();
  TZVFPExceptionsDisabler(const TZVFPExceptionsDisabler&) = delete;
  TZVFPExceptionsDisabler& operator=(const TZVFPExceptionsDisabler&) = delete;
 private:
  Byte FSavedMask = 0;
  uint32_t FSavedMxcsr = 0;
};
