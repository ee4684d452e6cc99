#include "zvfilebuf.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <fpu_control.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <xmmintrin.h>
#include "HugePages.h"
#include "StrUtils.h"
#include "zvtexthelpers.h"
#include "zvsettings.h"
#include "zverrortext.h"

// ---- Large blocks ----

namespace {
// The origin byte sits in front of the caller's block; the header is 16 bytes so that the
// block keeps the allocator's alignment for any pixel type laid over it.
constexpr size_t kLargeHeader = 16;
constexpr Int64 kLargeBlockLimit = 0x100000;
enum : Byte { kFromHeap = 0, kFromPool = 1, kMapped = 2 };

// Blocks of a huge page or more are mapped on huge pages; the mapping's length is kept in the
// header. nil when the kernel refuses.
Byte* MapHugeBlock(size_t Total) {
  size_t length = 0;
  auto* p = static_cast<Byte*>(AllocHugePages(Total, &length));
  if (p) std::memcpy(p + 8, &length, sizeof length);
  return p;
}
}  // namespace

void* AllocLargeBlock(bool Force, Int64 Size) {
  if (Size < 0 || static_cast<UInt64>(Size) > static_cast<UInt64>(PTRDIFF_MAX) - 64) return nullptr;
  const size_t total = static_cast<size_t>(Size) + kLargeHeader;
  Byte* p = nullptr;
  Byte origin = kFromPool;
  if (!Force && Size < kLargeBlockLimit) {
    p = static_cast<Byte*>(std::malloc(total));
    origin = kFromHeap;
  }
  if (!p && total >= kHugePageSize) {
    p = MapHugeBlock(total);
    origin = kMapped;
  }
  if (!p) {
    p = static_cast<Byte*>(GlobalAllocZeroed(total));
    origin = kFromPool;
  }
  if (!p) return nullptr;
  p[0] = origin;
  return p + kLargeHeader;
}

void FreeLargeBlock(void*& P) {
  if (!P) return;
  void* base = static_cast<Byte*>(P) - kLargeHeader;
  switch (*static_cast<Byte*>(base)) {
    case kFromPool: GlobalFreeAndNil(base); break;
    case kMapped: {
      size_t length = 0;
      std::memcpy(&length, static_cast<Byte*>(base) + 8, sizeof length);
      FreeHugePages(base, length);
      break;
    }
    default: std::free(base); break;
  }
  P = nullptr;
}

// ---- Temporary names and files ----

std::string GetTempFolder() {
  const std::string& fromSettings = GetGlobalSettings()->TempDirectory;
  if (!fromSettings.empty()) return fromSettings;
  std::string dir;
  if (const char* env = std::getenv("TMPDIR"); env && *env) dir = env;
  else dir = "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

// The process-wide generator starts from the same seed in every process, so two programs (or a
// program and its forked child) would draw the same names and race for them. Each process mixes
// in a value of its own, drawn again after a fork.
static uint32_t ProcessNameSalt() {
  static std::mutex lock;
  static pid_t owner = 0;
  static uint32_t salt = 0;
  std::lock_guard<std::mutex> g(lock);
  if (owner != ::getpid()) {
    owner = ::getpid();
    std::random_device device;
    salt = device() ^ (static_cast<uint32_t>(owner) * 2654435761u);
  }
  return salt;
}

std::string MakeUniqueTempFileName(const std::string& Prefix, const std::string& Directory,
                                   const std::string& Extension) {
  const std::string prefix = Prefix.empty() ? std::string("~zvtemp") : Prefix;
  const std::string dir = Directory.empty() ? GetTempFolder() : Directory;
  const std::string ext = Extension.empty() ? std::string(".tmp") : Extension;
  std::string name;
  do {
    char hex[16];
    const uint32_t drawn = static_cast<uint32_t>(Random(0x7FFFFFFF)) ^ ProcessNameSalt();
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(drawn % 0x7FFFFFFFu));
    name = dir + prefix + "-" + hex + ext;
  } while (FileExistsAnsi(name));
  return name;
}

static int OpenExclusiveTemp(const std::string& FileName) {
  return ::open(FileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

TZVTemporaryFileStream::TZVTemporaryFileStream(const std::string& FileName) : THandleStream(-1) {
  FHandle = OpenExclusiveTemp(FileName);
  if (FHandle < 0) throw EInOutError("Unable to create " + FileName);
  ::unlink(FileName.c_str());
}

TZVTemporaryFileStream::~TZVTemporaryFileStream() {
  if (FHandle < 0) return;
  // Closing the unlinked file frees its pages there and then: some 20 ms for a big picture's, which
  // the end of a stroke whose undo step is given up, or any free of a big bitmap, would wait for.
  // A big file is closed beside the caller; its space is back a moment later.
  constexpr off_t kCloseBesideFrom = off_t(16) << 20;
  struct stat st {};
  if (::fstat(FHandle, &st) == 0 && st.st_size >= kCloseBesideFrom) {
    const int handle = FHandle;
    try {
      std::thread([handle] { ::close(handle); }).detach();
      return;
    } catch (const std::system_error&) {
      // No thread to be had: closed here, as a small one is.
    }
  }
  ::close(FHandle);
}

std::unique_ptr<TZVTemporaryFileStream> TZVTemporaryFileStream::CreateUnique(const std::string& Prefix,
                                                                             std::string* FileName) {
  // Another process may create the drawn name between the test and the creation: draw again.
  for (int attempt = 0;; ++attempt) {
    std::string name = MakeUniqueTempFileName(Prefix);
    const int fd = OpenExclusiveTemp(name);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      throw EInOutError("Unable to create " + name);
    }
    ::unlink(name.c_str());
    if (FileName) *FileName = name;
    return std::unique_ptr<TZVTemporaryFileStream>(new TZVTemporaryFileStream(TAdopt{}, fd));
  }
}

// ---- Wide-name files ----

int OpenWideFile(const std::u16string& FileName, Word Mode) {
  const int access = Mode & 3;
  const int share = Mode & 0xF0;
  if (access == 3 || share > 0x40) {
    errno = EINVAL;
    return -1;
  }
  // Reading takes regular files only and never waits on the name.
  if (access == 0) return OpenFileForReading(Utf16ToUtf8(FileName));
  const int flags = access == 1 ? O_WRONLY : O_RDWR;
  // Sharing modes have no counterpart in POSIX opens; files are opened unshared-agnostic.
  return ::open(Utf16ToUtf8(FileName).c_str(), flags | O_CLOEXEC);
}

int CreateWideFile(const std::u16string& FileName) {
  // Never into a pipe or a device, as for any file the user names.
  return OpenFileForWriting(Utf16ToUtf8(FileName), O_RDWR | O_CREAT | O_TRUNC);
}

static std::string ExpandedName(const std::string& Name) {
  std::error_code ec;
  auto p = std::filesystem::absolute(Name, ec);
  return ec ? Name : p.string();
}

TZVWideFileStream::TZVWideFileStream(const std::u16string& FileName, Word Mode)
    : THandleStream(-1), FFileName(FileName) {
  const bool create = Mode == 0xFFFF;
  FHandle = create ? CreateWideFile(FileName) : OpenWideFile(FileName, Mode);
  if (FHandle < 0) {
    const int error = errno;
    if (!create && (Mode & 3) == 0) RaiseReadOpenError(Utf16ToUtf8(FileName), error);
    if (create) RaiseWriteOpenError(Utf16ToUtf8(FileName), error);
    throw EFOpenError("Cannot open file \"" + ExpandedName(Utf16ToUtf8(FileName)) + "\". " + std::strerror(error));
  }
}

TZVWideFileStream::~TZVWideFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// ---- Stream operations ----

void StreamWriteLine(TStream* Stream, const std::string& Text) {
  Stream->WriteBuffer(Text.data(), static_cast<Int64>(Text.size()));
  Stream->WriteBuffer("\r\n", 2);
}

void StreamWriteWithErrorFlag(TStream* Stream, bool& ErrorFlag, const void* Data, Int64 Length) {
  if (Stream->Write(Data, Length) < Length) ErrorFlag = true;
}

void StreamWriteWithErrorFlag(TStream* Stream, std::atomic<bool>& ErrorFlag, const void* Data, Int64 Length) {
  if (Stream->Write(Data, Length) < Length) ErrorFlag = true;
}

Int64 FindBytesInStream(TStream* Stream, const std::string& Pattern, Int64 End) {
  if (Pattern.empty()) return -1;
  Int64 pos = Stream->Position();
  while (pos < End) {
    const Int64 start = pos;
    size_t i = 0;
    for (;;) {
      Byte b;
      if (Stream->Read(&b, 1) != 1) return -1;
      ++pos;
      if (b != static_cast<Byte>(Pattern[i])) break;
      if (++i == Pattern.size()) return start;
    }
  }
  return -1;
}

// ---- File buffer ----

TZVFileBuffer::~TZVFileBuffer() { ReleaseStorage(); }

namespace {
// A resized file is sparse: its blocks are only claimed when rows are written back, and a
// full disk would then drop them without a word. Claim the space up front, so that storage
// that cannot be had fails where the caller can still choose another.
bool ReserveFileSpace(int Handle, Int64 Size) {
  struct statvfs fs {};
  if (::fstatvfs(Handle, &fs) == 0) {
    const long double avail = static_cast<long double>(fs.f_bavail) * fs.f_frsize;
    if (static_cast<long double>(Size) > avail) return false;  // never fill the disk to find out
  }
  while (::fallocate(Handle, 0, 0, static_cast<off_t>(Size)) != 0) {
    if (errno == EINTR) continue;
    // Filesystems without reservation keep the sparse file, as before.
    return errno == EOPNOTSUPP || errno == ENOSYS;
  }
  return true;
}
}  // namespace

bool TZVFileBuffer::CreateStorage(const std::string& Prefix, bool UseFile, Int64 Size) {
  if (FStorage) ReleaseStorage();
  if (Size < 0) return false;
  try {
    if (UseFile) {
      auto file = TZVTemporaryFileStream::CreateUnique(Prefix, &FFileName);
      FFileHandle = file->Handle();
      FStorage = std::move(file);
    } else {
      FFileName = MakeUniqueTempFileName(Prefix);
      FStorage = std::make_unique<TMemoryStream>();
    }
    FStorage->SetSize(Size);
    if (FFileHandle >= 0 && Size > 0 && !ReserveFileSpace(FFileHandle, Size)) {
      ReleaseStorage();
      return false;
    }
    return true;
  } catch (...) {
    // The caller falls back to other storage on false; why goes to the debug log.
    ZVKeepBoundaryFailure("TZVFileBuffer: creating the storage");
    return false;
  }
}

void TZVFileBuffer::ResizeStorage(Int64 Size) {
  if (FStorage) FStorage->SetSize(Size);
}

bool TZVFileBuffer::ReadAt(void* Data, Int64 Count, Int64 Position) {
  if (FFileHandle >= 0) {
    auto* p = static_cast<char*>(Data);
    while (Count > 0) {
      ssize_t n = ::pread(FFileHandle, p, static_cast<size_t>(std::min<Int64>(Count, 1 << 30)), Position);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // past the end: the rest keeps what the block held
      p += n;
      Count -= n;
      Position += n;
    }
    return true;
  }
  FStorage->Seek(Position, soBeginning);
  return FStorage->Read(Data, Count) == Count;
}

bool TZVFileBuffer::WriteAt(const void* Data, Int64 Count, Int64 Position) {
  if (FFileHandle >= 0) {
    auto* p = static_cast<const char*>(Data);
    while (Count > 0) {
      ssize_t n = ::pwrite(FFileHandle, p, static_cast<size_t>(std::min<Int64>(Count, 1 << 30)), Position);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      Count -= n;
      Position += n;
    }
    return true;
  }
  FStorage->Seek(Position, soBeginning);
  return FStorage->Write(Data, Count) == Count;
}

void* TZVFileBuffer::AcquireBlock(Byte Access, Int64 Size, Int64 Position) {
  if (Size < 0 || Position < 0) return nullptr;
  void* mem = AllocLargeBlock(false, Size);
  if (!mem) return nullptr;
  if (FStorage && (Access & kRead)) ReadAt(mem, Size, Position);
  FBlocks.push_back(TBlock{Position, Size, mem, Access});
  return mem;
}

void TZVFileBuffer::ReleaseBlock(void* Memory) {
  if (!Memory) return;
  for (size_t i = FBlocks.size(); i-- > 0;) {
    if (FBlocks[i].Memory != Memory) continue;
    TBlock b = FBlocks[i];
    FBlocks.erase(FBlocks.begin() + static_cast<std::ptrdiff_t>(i));
    if (FStorage && (b.Access & kWrite)) WriteAt(b.Memory, b.Size, b.Position);
    FreeLargeBlock(b.Memory);
    return;
  }
}

void TZVFileBuffer::ReleaseAllBlocks() {
  while (!FBlocks.empty()) {
    TBlock& b = FBlocks.back();
    if (FStorage && (b.Access & kWrite)) WriteAt(b.Memory, b.Size, b.Position);
    FreeLargeBlock(b.Memory);
    FBlocks.pop_back();
  }
}

void TZVFileBuffer::WriteBytesAt(const void* Data, Int64 Count, Int64 Position) {
  if (FStorage && Count > 0) WriteAt(Data, Count, Position);
}

Integer TZVFileBuffer::CopyBytesTo(TZVFileBuffer* Dest, Int64 Count, Int64 Position) {
  if (!Dest || !FStorage || !Dest->FStorage || Count <= 0) return 0;
  ReleaseAllBlocks();
  Dest->ReleaseAllBlocks();
  constexpr Int64 kChunk = 0x100000;
  std::vector<Byte> buf(static_cast<size_t>(std::min(Count, kChunk)));
  Integer passes = 0;
  while (Count > 0) {
    const Int64 n = std::min(Count, kChunk);
    if (!ReadAt(buf.data(), n, Position)) throw EReadError(SReadError);
    if (!Dest->WriteAt(buf.data(), n, Position)) throw EWriteError(SWriteError);
    Position += n;
    Count -= n;
    ++passes;
  }
  return passes;
}

void TZVFileBuffer::WriteBytesToStream(TStream* Stream, Int64 Count, Int64 Position) {
  if (!FStorage) return;
  ReleaseAllBlocks();
  FStorage->Seek(Position, soBeginning);
  CopyStream(Stream, FStorage.get(), Count);
}

void TZVFileBuffer::ReleaseStorage() {
  if (!FStorage) {
    ReleaseAllBlocks();
    return;
  }
  ReleaseAllBlocks();
  // The temporary file was unlinked when it was made; closing it frees its space. Its name
  // is not deleted again: by now it may belong to someone else's file.
  FStorage.reset();
  FFileHandle = -1;
}

// ---- Floating-point exception masks ----

TZVFPExceptionsDisabler::TZVFPExceptionsDisabler() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  FSavedMask = static_cast<Byte>(cw & 0x3F);
  cw |= 0x3F;
  _FPU_SETCW(cw);
  // Doubles run on SSE on this processor: mask its exceptions alike.
  FSavedMxcsr = _mm_getcsr();
  _mm_setcsr(FSavedMxcsr | 0x1F80);
}

TZVFPExceptionsDisabler::~TZVFPExceptionsDisabler() {
  fpu_control_t cw;
  _FPU_GETCW(cw);
  cw = static_cast<fpu_control_t>((cw & ~0x3F) | FSavedMask);
  _FPU_SETCW(cw);
  _mm_setcsr((_mm_getcsr() & ~0x1F80u) | (FSavedMxcsr & 0x1F80u));
}
