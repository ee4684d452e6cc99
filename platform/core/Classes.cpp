#include "Classes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <filesystem>
#include <atomic>
#include <cstdio>
#include <random>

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
    if (!CreateBeside(0666)) RaiseWriteOpenError(FileName, errno);
    return;
  }
  // A rename replaces the name, not the file: it would part hard links, and the new file must get
  // the old one's owner, group and permissions, or the owner may be locked out of their own file.
  if (st.st_nlink == 1 && CreateBeside(0600)) {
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

void TReplacingFileStream::WriteInPlace(const std::string& FileName) {
  FHandle = OpenFileForWriting(FTarget, O_RDWR);
  if (FHandle < 0) RaiseWriteOpenError(FileName, errno);
  int error = KeepOldBytes();
  if (error == 0 && ::ftruncate(FHandle, 0) != 0) error = errno;
  if (error != 0) {
    ::close(FHandle);
    FHandle = -1;
    RaiseWriteOpenError(FileName, error);
  }
  FInPlace = true;
}

// Copies the old bytes aside: into an unnamed file in the temporary folder, or into memory where
// that folder takes no such file (full, or none). 0, or the errno of why they could not be kept.
int TReplacingFileStream::KeepOldBytes() {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) return errno;
  FKeptSize = st.st_size;
  if (FKeptSize == 0) return 0;
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  std::vector<char> buffer(static_cast<size_t>(std::min<Int64>(FKeptSize, 1 << 20)));
  auto copy = [&](int To) {
    for (Int64 at = 0; at < FKeptSize;) {
      const ssize_t n = ::pread(FHandle, buffer.data(),
                                static_cast<size_t>(std::min<Int64>(FKeptSize - at, Int64(buffer.size()))), at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n == 0 ? EIO : errno;  // a file cut short meanwhile is not kept half
      for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::pwrite(To, buffer.data() + done, static_cast<size_t>(n - done), at + done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return w == 0 ? ENOSPC : errno;
        done += w;
      }
      at += n;
    }
    return 0;
  };
  int error = ENOENT;
  if (!ec) {
    FKept = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (FKept < 0) {
      // A file system without unnamed files: a named one, unlinked at once.
      std::string pattern = (folder / "zvkept-XXXXXX").string();
      FKept = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (FKept >= 0) ::unlink(pattern.c_str());
    }
    error = FKept < 0 ? errno : copy(FKept);
    if (error == 0) return 0;
    if (FKept >= 0) ::close(FKept);
    FKept = -1;
  }
  try {
    FKeptBytes.resize(static_cast<size_t>(FKeptSize));
  } catch (const std::bad_alloc&) {
    return error;
  }
  for (Int64 at = 0; at < FKeptSize;) {
    const ssize_t n = ::pread(FHandle, FKeptBytes.data() + at, static_cast<size_t>(FKeptSize - at), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0 ? EIO : errno;
    at += n;
  }
  return 0;
}

// The old bytes back where they were, as far as the system lets: their blocks were freed by the
// truncation, so a file system that was full has room for them again.
void TReplacingFileStream::PutOldBytesBack() {
  if (::ftruncate(FHandle, 0) != 0) return;
  std::vector<char> buffer(FKept >= 0 ? static_cast<size_t>(std::min<Int64>(FKeptSize, 1 << 20)) : 0);
  for (Int64 at = 0; at < FKeptSize;) {
    const char* from = buffer.data();
    Int64 n = FKeptSize - at;
    if (FKept >= 0) {
      const ssize_t r =
          ::pread(FKept, buffer.data(), static_cast<size_t>(std::min<Int64>(n, Int64(buffer.size()))), at);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return;
      n = r;
    } else {
      from = reinterpret_cast<const char*>(FKeptBytes.data()) + at;
    }
    for (Int64 done = 0; done < n;) {
      const ssize_t w = ::pwrite(FHandle, from + done, static_cast<size_t>(n - done), at + done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return;
      done += w;
    }
    at += n;
  }
}

TReplacingFileStream::~TReplacingFileStream() {
  if (FHandle >= 0) {
    if (FInPlace && !FCommitted) PutOldBytesBack();
    ::close(FHandle);
  }
  if (FKept >= 0) ::close(FKept);
  if (!FCommitted && !FTemp.empty()) ::unlink(FTemp.c_str());
}

void TReplacingFileStream::Commit() {
  const int fd = FHandle;
  FHandle = -1;
  if (::close(fd) != 0) RaiseWriteOpenError(FTarget, errno);
  if (!FTemp.empty() && ::rename(FTemp.c_str(), FTarget.c_str()) != 0) RaiseWriteOpenError(FTarget, errno);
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
