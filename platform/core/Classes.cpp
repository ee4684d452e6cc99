#include "Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <filesystem>
#include <atomic>
#include <cstdio>
#include <random>
#include "zvscopeexit.h"

Int64 TStream::Size() {
  Int64 pos = Seek(0, soCurrent);
  Int64 end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(Int64) {}

namespace {
std::string WithReason(const char* Text, const TStream& Stream) {
  const std::string why = Stream.FailureReason();
  return why.empty() ? std::string(Text) : std::string(Text) + " (" + why + ")";
}
}  // namespace

void TStream::ReadBuffer(void* Buffer, Int64 Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(WithReason(SReadError, *this));
}

void TStream::WriteBuffer(const void* Buffer, Int64 Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(WithReason(SWriteError, *this));
}

Int64 TStream::CopyFrom(TStream* Source, Int64 Count) {
  if (Count == 0) {
    Source->SetPosition(0);
    Count = Source->Size();
  }
  const Int64 kMax = 0xF000;
  std::vector<Byte> buf(static_cast<size_t>(Count < kMax ? (Count > 0 ? Count : 1) : kMax));
  Int64 result = Count;
  while (Count > 0) {
    Int64 n = Count > kMax ? kMax : Count;
    Source->ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    Count -= n;
  }
  return result;
}

// ---- THandleStream ----

namespace {
// The largest file this process may write (RLIMIT_FSIZE), or INT64_MAX without a limit.
Int64 FileSizeLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > rlim_t(INT64_MAX))
    return INT64_MAX;
  return static_cast<Int64>(limit.rlim_cur);
}

// Under a file-size limit, a write past it sends SIGXFSZ, which by default ends the process: a
// failed save would take the program, and the old bytes it was about to put back, with it. While
// this lives the signal is held back from the calling thread alone, so the write fails with EFBIG
// and the stream raises as for a full disk; the signal the write left pending is taken away again
// before the thread's mask is restored. The process's dispositions are the application's and stay
// as they are, and so does a SIGXFSZ that was pending before.
class TFileSizeSignalHeld {
 public:
  TFileSizeSignalHeld() {
    if (FileSizeLimit() == INT64_MAX) return;
    sigemptyset(&FSignal);
    sigaddset(&FSignal, SIGXFSZ);
    if (::pthread_sigmask(SIG_BLOCK, &FSignal, &FMask) != 0) return;
    FHeld = true;
    sigset_t pending;
    FWasPending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
  }
  ~TFileSizeSignalHeld() {
    if (!FHeld) return;
    sigset_t pending;
    if (!FWasPending && ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1) {
      const timespec now{0, 0};
      while (::sigtimedwait(&FSignal, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &FMask, nullptr);
  }
  TFileSizeSignalHeld(const TFileSizeSignalHeld&) = delete;
  TFileSizeSignalHeld& operator=(const TFileSizeSignalHeld&) = delete;

 private:
  sigset_t FSignal{};
  sigset_t FMask{};
  bool FHeld = false;
  bool FWasPending = false;
};

// Copies the first Count bytes of the file From over those of the file To, at the same offsets,
// through a bounded buffer. 0, or the errno of the failure: EIO when From ends early (a file cut
// short meanwhile is not copied half), ENOSPC for a write that took nothing.
int CopyFileBytes(int From, int To, Int64 Count) {
  const TFileSizeSignalHeld held;
  std::vector<char> buffer(static_cast<size_t>(std::clamp<Int64>(Count, 1, 1 << 20)));
  for (Int64 at = 0; at < Count;) {
    const ssize_t n =
        ::pread(From, buffer.data(), static_cast<size_t>(std::min<Int64>(Count - at, Int64(buffer.size()))), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? EIO : errno;
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::pwrite(To, buffer.data() + done, static_cast<size_t>(n - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return w == 0 ? ENOSPC : errno;
      done += w;
    }
    at += n;
  }
  return 0;
}
}  // namespace

Int64 THandleStream::Read(void* Buffer, Int64 Count) {
  if (Count <= 0 || FHandle < 0) return 0;
  FLastError = 0;
  Int64 done = 0;
  auto* p = static_cast<char*>(Buffer);
  while (done < Count) {
    ssize_t n = ::read(FHandle, p + done, static_cast<size_t>(std::min<Int64>(Count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FLastError = errno;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

Int64 THandleStream::Write(const void* Buffer, Int64 Count) {
  if (Count <= 0 || FHandle < 0) return 0;
  FLastError = 0;
  Int64 done = 0;
  auto* p = static_cast<const char*>(Buffer);
  const TFileSizeSignalHeld held;
  while (done < Count) {
    // A full device takes what fits and refuses the rest: the next call says why (ENOSPC).
    ssize_t n = ::write(FHandle, p + done, static_cast<size_t>(std::min<Int64>(Count - done, 1 << 30)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FLastError = errno;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::string THandleStream::FailureReason() const {
  return FLastError != 0 ? std::string(std::strerror(FLastError)) : std::string();
}

Int64 THandleStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  int whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, static_cast<off_t>(Offset), whence);
  return r < 0 ? -1 : static_cast<Int64>(r);
}

void THandleStream::SetSize(Int64 NewSize) {
  Seek(NewSize, soBeginning);
  const TFileSizeSignalHeld held;  // growing past the limit signals as a write does
  if (::ftruncate(FHandle, static_cast<off_t>(NewSize)) != 0) throw EStreamError(std::strerror(errno));
}

// ---- TFileStream ----

static std::string FullPath(const std::string& name) {
  std::error_code ec;
  auto p = std::filesystem::absolute(name, ec);
  return ec ? name : p.string();
}

namespace {
// What the name leads to now, before it is opened: a device is not even opened (opening some has
// effects). 0 when it is a regular file or nothing, else the errno of the refusal.
int RefusedBeforeOpening(const std::string& FileName) {
  struct stat st {};
  if (::stat(FileName.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return 0;
  return S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
}

// The name may lead elsewhere by the time it is opened: the open gave O_NONBLOCK, which keeps a
// pipe from waiting, and the type of what was really opened decides. Fd, back in blocking mode,
// when it is a regular file; else it is closed and -1 returned with errno set.
int KeptWhenRegular(int Fd) {
  if (Fd < 0) return -1;  // a socket, or a pipe opened for writing alone, gives ENXIO
  struct stat st {};
  int error = 0;
  if (::fstat(Fd, &st) != 0) error = errno;
  else if (!S_ISREG(st.st_mode)) error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
  else if (const int flags = ::fcntl(Fd, F_GETFL); flags == -1 || ::fcntl(Fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
    error = errno;
  if (error == 0) return Fd;
  ::close(Fd);
  errno = error;
  return -1;
}

std::string ResolvedLinkTarget(const std::string& Name) {
  struct stat st {};
  if (::lstat(Name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (char* real = ::realpath(Name.c_str(), nullptr)) {
      std::string r(real);
      std::free(real);
      return r;
    }
  }
  return Name;
}

std::string ParentFolder(const std::string& Path) {
  const size_t p = Path.rfind('/');
  if (p == std::string::npos) return ".";
  if (p == 0) return "/";
  return Path.substr(0, p);
}
}  // namespace

int OpenFileForReading(const std::string& FileName) {
  if (const int refused = RefusedBeforeOpening(FileName)) {
    errno = refused;
    return -1;
  }
  return KeptWhenRegular(::open(FileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

int OpenFileForWriting(const std::string& FileName, int Flags, unsigned Mode) {
  if (const int refused = RefusedBeforeOpening(FileName)) {
    errno = refused;
    return -1;
  }
  return KeptWhenRegular(::open(FileName.c_str(), Flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, static_cast<mode_t>(Mode)));
}

void RaiseReadOpenError(const std::string& FileName, int Error) {
  const std::string text = "Cannot open file \"" + FullPath(FileName) + "\". ";
  if (Error == ENXIO) throw EFNotRegularFile(text + "It is not a regular file");
  throw EFOpenError(text + std::strerror(Error));
}

void RaiseWriteOpenError(const std::string& FileName, int Error) {
  const std::string text = "Cannot create file \"" + FullPath(FileName) + "\". ";
  throw EFCreateError(text + (Error == ENXIO ? std::string("It is not a regular file") : std::strerror(Error)));
}

TFileStream::TFileStream(const std::string& FileName, Word Mode) : THandleStream(-1), FFileName(FileName) {
  if ((Mode & fmCreate) == fmCreate) {
    FHandle = OpenFileForWriting(FileName, O_RDWR | O_CREAT | O_TRUNC);
    if (FHandle < 0) RaiseWriteOpenError(FileName, errno);
  } else if ((Mode & 3) == fmOpenRead) {
    FHandle = OpenFileForReading(FileName);
    if (FHandle < 0) RaiseReadOpenError(FileName, errno);
  } else {
    int acc = Mode & 3;
    int flags = acc == fmOpenWrite ? O_WRONLY : acc == fmOpenReadWrite ? O_RDWR : O_RDONLY;
    FHandle = ::open(FileName.c_str(), flags | O_CLOEXEC);
    if (FHandle < 0)
      throw EFOpenError("Cannot open file \"" + FullPath(FileName) + "\". " + std::strerror(errno));
    // A folder opens for reading on POSIX but is no file: refuse it as the platform does.
    struct stat st {};
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      throw EFOpenError("Cannot open file \"" + FullPath(FileName) + "\". " + std::strerror(EISDIR));
    }
  }
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

// ---- TReplacingFileStream ----

namespace {
// Old bytes kept in memory (where the temporary folder takes no file) up to this size; a bigger
// file is then not written in place at all.
constexpr Int64 kKeptInMemoryAtMost = Int64(256) << 20;

// Where a rename over Target is refused though the user may write the file: Target mounted over
// another file (as container volumes hand out files: EBUSY), or a folder with the append-only or
// immutable attribute (EPERM). The temporary file is then not made at all: in an append-only folder
// it could not be removed again.
bool RenameRefusedOver(const std::string& Target, const std::string& Folder) {
  struct statx sx {};
  if (::statx(AT_FDCWD, Target.c_str(), 0, STATX_BASIC_STATS, &sx) == 0 &&
      (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0)
    return true;
  const uint64_t locked = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return ::statx(AT_FDCWD, Folder.c_str(), 0, STATX_BASIC_STATS, &sx) == 0 &&
         (sx.stx_attributes_mask & sx.stx_attributes & locked) != 0;
}

[[noreturn]] void RaiseNotKept(const std::string& FileName, const std::string& Why) {
  throw EFCreateError("Cannot create file \"" + FullPath(FileName) + "\". " + Why);
}
}  // namespace

TReplacingFileStream::TReplacingFileStream(const std::string& FileName)
    : THandleStream(-1), FTarget(ResolvedLinkTarget(FileName)) {
  // The target is opened for writing (and closed untouched) first: what that open refuses (a pipe,
  // a device, a folder, a file the user may not write) is not replaced either.
  struct stat st {};
  const int probe = OpenFileForWriting(FTarget, O_WRONLY);
  const bool exists = probe >= 0;
  if (exists) {
    const bool known = ::fstat(probe, &st) == 0;
    ::close(probe);
    if (!known) RaiseWriteOpenError(FileName, EIO);
  } else if (errno != ENOENT) {
    RaiseWriteOpenError(FileName, errno);
  }
  if (!exists) {
    // Where nothing could be renamed, nothing would remove a temporary file either: the new file
    // is made under its own name.
    if (RenameRefusedOver(FTarget, ParentFolder(FTarget))) {
      FHandle = OpenFileForWriting(FTarget, O_RDWR | O_CREAT | O_EXCL, 0666);
      if (FHandle < 0) RaiseWriteOpenError(FileName, errno);
      FInPlace = FCreated = true;
    } else if (!CreateBeside(0666)) {
      RaiseWriteOpenError(FileName, errno);
    }
    return;
  }
  // A rename replaces the name, not the file: it would part hard links, and the new file must get
  // the old one's owner, group and permissions, or the owner may be locked out of their own file.
  if (st.st_nlink == 1 && !RenameRefusedOver(FTarget, ParentFolder(FTarget)) && CreateBeside(0600)) {
    struct stat now {};
    bool same = ::fstat(FHandle, &now) == 0;
    if (same && (now.st_uid != st.st_uid || now.st_gid != st.st_gid))
      same = ::fchown(FHandle, st.st_uid, st.st_gid) == 0;  // root, or a group of the user's own
    // After the owner: a change of owner clears the set-id bits.
    same = same && ::fchmod(FHandle, st.st_mode & 07777) == 0 && ::fstat(FHandle, &now) == 0 &&
           now.st_uid == st.st_uid && now.st_gid == st.st_gid && (now.st_mode & 07777) == (st.st_mode & 07777);
    if (same) return;
    ::close(FHandle);
    FHandle = -1;
    ::unlink(FTemp.c_str());
    FTemp.clear();
  }
  // The file the user may write stays the one file, as the shell's "printf x > file" keeps it.
  WriteInPlace(FileName);
}

// Creates the temporary file beside the target; false with errno set when it cannot be made.
bool TReplacingFileStream::CreateBeside(unsigned Mode) {
  const std::string folder = ParentFolder(FTarget);
  const size_t slash = FTarget.rfind('/');
  std::string base = slash == std::string::npos ? FTarget : FTarget.substr(slash + 1);
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  int error = EEXIST;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%08x%04x.tmp", rd(), counter.fetch_add(1) & 0xFFFF);
    FTemp = folder + "/." + base + suffix;
    // Readable too: a writer may read back what it wrote (a document's page count).
    FHandle = ::open(FTemp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(Mode));
    if (FHandle >= 0) return true;
    error = errno;
    // A name near the longest the folder takes leaves no room for the suffix: a short one serves.
    if (error == ENAMETOOLONG && base != "zv") {
      base = "zv";
      continue;
    }
    if (error != EEXIST) break;
  }
  FTemp.clear();
  errno = error;
  return false;
}

// Opens the target to be written where it stands, its old bytes kept aside first. Nothing is
// touched where they could not be put back: a file the user may write but not read, one larger
// than this process may write (under a file-size limit), or old bytes with no room aside.
void TReplacingFileStream::WriteInPlace(const std::string& FileName) {
  FHandle = OpenFileForWriting(FTarget, O_RDWR);
  if (FHandle < 0) {
    const int error = errno;
    // The probe opened it for writing alone: writable, but not readable.
    if (error == EACCES)
      RaiseNotKept(FileName,
                   "It may be written but not read, so its old contents could not be kept to put back "
                   "if the save failed");
    RaiseWriteOpenError(FileName, error);
  }
  struct stat st {};
  int error = ::fstat(FHandle, &st) != 0 ? errno : 0;
  if (error == 0 && st.st_size > FileSizeLimit()) {
    ::close(FHandle);
    FHandle = -1;
    RaiseNotKept(FileName, std::string(std::strerror(EFBIG)) +
                               ": it is larger than this process may write, so its old contents could not be put "
                               "back if the save failed");
  }
  const bool kept = error == 0 && (error = KeepOldBytes(st.st_size)) == 0;
  if (kept && ::ftruncate(FHandle, 0) != 0) error = errno;
  if (error != 0) {
    ::close(FHandle);
    FHandle = -1;
    if (kept) RaiseWriteOpenError(FileName, error);
    RaiseNotKept(FileName, "Its old contents could not be kept aside to put back if the save failed (" +
                               std::string(std::strerror(error)) + ")");
  }
  FInPlace = true;
}

namespace {
// An unnamed file in Folder, -1 with errno set where the folder takes none. Named, unlinked at
// once, on a file system without unnamed files, where Named allows (never in the target's folder,
// which may be append-only: the name could not be removed).
int UnnamedFileIn(const std::string& Folder, bool Named) {
  const int fd = ::open(Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || !Named) return fd;
  std::string pattern = Folder + "/zvkept-XXXXXX";
  const int named = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(pattern.c_str());
  return named;
}
}  // namespace

// Copies the Size old bytes aside: into an unnamed file in the temporary folder, else in the
// target's own folder (a hard-linked file's folder may take one), else into memory where they are
// not too many. 0, or the errno of why the temporary folder could not keep them.
int TReplacingFileStream::KeepOldBytes(Int64 Size) {
  FKeptSize = Size;
  if (Size == 0) return 0;
  const auto keepIn = [&](int Fd) {
    FKept = Fd;
    const int error = FKept < 0 ? errno : CopyFileBytes(FHandle, FKept, Size);
    if (error != 0 && FKept >= 0) ::close(FKept);
    if (error != 0) FKept = -1;
    return error;
  };
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  const int error = ec ? ENOENT : keepIn(UnnamedFileIn(temp.string(), true));
  if (error == 0 || keepIn(UnnamedFileIn(ParentFolder(FTarget), false)) == 0) return 0;
  if (Size <= kKeptInMemoryAtMost && keepIn(::memfd_create("zvkept", MFD_CLOEXEC)) == 0) return 0;
  return error;
}

// The old bytes back where they were, as far as the system lets: their blocks were freed by the
// truncation, so a file system that was full has room for them again.
void TReplacingFileStream::PutOldBytesBack() {
  if (::ftruncate(FHandle, 0) == 0 && FKeptSize > 0 && FKept >= 0) CopyFileBytes(FKept, FHandle, FKeptSize);
}

TReplacingFileStream::~TReplacingFileStream() {
  if (FHandle >= 0) {
    if (FInPlace && !FCommitted) PutOldBytesBack();
    ::close(FHandle);
  }
  if (FKept >= 0) ::close(FKept);
  if (!FCommitted && !FTemp.empty()) ::unlink(FTemp.c_str());
  // Emptied above; an append-only folder keeps even that.
  if (!FCommitted && FCreated) ::unlink(FTarget.c_str());
}

void TReplacingFileStream::Commit() {
  const int fd = FHandle;
  FHandle = -1;
  if (::close(fd) != 0) RaiseWriteOpenError(FTarget, errno);
  if (!FTemp.empty() && ::rename(FTemp.c_str(), FTarget.c_str()) != 0) {
    // Refused though the file may be written (mounted over while it was saved): the new bytes go
    // in place after all, the old ones kept aside as for any save in place; the destructor puts
    // them back and removes the temporary file when this fails.
    const int from = ::open(FTemp.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) RaiseWriteOpenError(FTarget, errno);
    const auto closeFrom = ZVOnScopeExit([from] { ::close(from); });
    struct stat st {};
    if (::fstat(from, &st) != 0) RaiseWriteOpenError(FTarget, errno);
    WriteInPlace(FTarget);
    if (const int error = CopyFileBytes(from, FHandle, st.st_size)) RaiseWriteOpenError(FTarget, error);
    const int written = FHandle;
    FHandle = -1;
    if (::close(written) != 0) RaiseWriteOpenError(FTarget, errno);
    ::unlink(FTemp.c_str());
  }
  FCommitted = true;
}

// ---- TCustomMemoryStream ----

Int64 TCustomMemoryStream::Read(void* Buffer, Int64 Count) {
  if (FPosition >= 0 && Count > 0) {
    Int64 n = FSize - FPosition;
    if (n > 0) {
      if (n > Count) n = Count;
      std::memcpy(Buffer, FMemory + FPosition, static_cast<size_t>(n));
      FPosition += n;
      return n;
    }
  }
  return 0;
}

Int64 TCustomMemoryStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning: FPosition = Offset; break;
    case soCurrent: FPosition += Offset; break;
    case soEnd: FPosition = FSize + Offset; break;
  }
  return FPosition;
}

Int64 TCustomMemoryStream::Write(const void* Buffer, Int64 Count) {
  // Caller memory is fixed in size: write only what fits.
  if (FPosition < 0 || Count <= 0) return 0;
  Int64 n = FSize - FPosition;
  if (n <= 0) return 0;
  if (n > Count) n = Count;
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

void TCustomMemoryStream::SaveToStream(TStream* Stream) {
  if (FSize != 0) Stream->WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& FileName) {
  TReplacingFileStream f(FileName);
  SaveToStream(&f);
  f.Commit();
}

void TCustomMemoryStream::SetPointer(void* Ptr, Int64 Size) {
  FMemory = static_cast<Byte*>(Ptr);
  FSize = Size;
}

// ---- TMemoryStream ----

TMemoryStream::~TMemoryStream() { Clear(); }

void TMemoryStream::Clear() {
  SetCapacity(0);
  FSize = 0;
  FPosition = 0;
}

void TMemoryStream::SetCapacity(Int64 NewCapacity) {
  if (NewCapacity == FCapacity) return;
  if (NewCapacity == 0) {
    std::free(FMemory);
    FMemory = nullptr;
    FCapacity = 0;
    return;
  }
  if (NewCapacity < 0 || static_cast<UInt64>(NewCapacity) > SIZE_MAX / 2) throw EStreamError(SMemoryStreamError);
  void* p = std::realloc(FMemory, static_cast<size_t>(NewCapacity));
  if (!p) throw EStreamError(SMemoryStreamError);
  FMemory = static_cast<Byte*>(p);
  FCapacity = NewCapacity;
}

void TMemoryStream::SetSize(Int64 NewSize) {
  if (NewSize < 0) throw EStreamError(SMemoryStreamError);
  Int64 old = FPosition;
  if (NewSize > FCapacity) SetCapacity((NewSize + 0x1FFF) & ~Int64(0x1FFF));
  FSize = NewSize;
  if (old > NewSize) Seek(0, soEnd);
}

Int64 TMemoryStream::Write(const void* Buffer, Int64 Count) {
  if (FPosition < 0 || Count <= 0) return 0;
  Int64 pos = FPosition + Count;
  if (pos > FSize) {
    if (pos > FCapacity) {
      // Grow geometrically so that many small writes stay linear.
      Int64 grow = FCapacity + FCapacity / 4;
      SetCapacity(((pos > grow ? pos : grow) + 0x1FFF) & ~Int64(0x1FFF));
    }
    if (FPosition > FSize) std::memset(FMemory + FSize, 0, static_cast<size_t>(FPosition - FSize));
    FSize = pos;
  }
  std::memcpy(FMemory + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition = pos;
  return Count;
}

void TMemoryStream::LoadFromStream(TStream* Stream) {
  Stream->SetPosition(0);
  Int64 n = Stream->Size();
  SetSize(n);
  if (n != 0) Stream->ReadBuffer(FMemory, n);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}
