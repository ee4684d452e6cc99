/*
 * Checks the storage layer for large data: big memory blocks, temporary file names and files,
 * stream helpers, and a buffer that hands out blocks of a file or of memory. Tests that create
 * files point the global temporary folder at a directory of their own and count its entries to
 * show that nothing is left behind. The buffer follows one cycle: create storage, acquire a block
 * by access mode, size and offset, then release it, which writes it back if it was acquired for
 * writing. Several tests change process-wide state, such as settings, TMPDIR or the FPU control
 * word, and put it back before they end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fpu_control.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "zvfilebuf.h"
#include "zvsettings.h"

namespace zvt_filebuf_test {

namespace {

// Points the temporary folder at a private directory for the duration of a test.
class TempFolderScope {
 public:
  TempFolderScope() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zvfbtestXXXXXX";
    Dir = ::mkdtemp(tmpl);
    Saved = GetGlobalSettings()->TempDirectory;
    // The setting is used as a plain prefix for file names, hence the closing slash.
    GetGlobalSettings()->TempDirectory = Dir + "/";
  }
  ~TempFolderScope() {
    GetGlobalSettings()->TempDirectory = Saved;
    std::filesystem::remove_all(Dir);
  }
  // Counts directory entries, so a file that is still open but already unlinked is not included.
  size_t FileCount() const {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(Dir)) { (void)e; ++n; }
    return n;
  }
  std::string Dir, Saved;
};

TEST(FileBufLargeBlock, SmallAndLargeBlocksAreUsableAndFreed) {
  // 0xFFFFF and 0x100000 lie on either side of 1 MiB, so both sides of that size are covered; a
  // size of zero must still give a pointer that can be freed.
  for (Int64 size : {Int64(0), Int64(10), Int64(0xFFFFF), Int64(0x100000), Int64(3 << 20)}) {
    void* p = AllocLargeBlock(false, size);
    ASSERT_NE(p, nullptr) << size;
    std::memset(p, 0xAB, static_cast<size_t>(size));
    FreeLargeBlock(p);
    // FreeLargeBlock takes the pointer by reference and clears it.
    EXPECT_EQ(p, nullptr);
  }
  // The first argument requests pool memory even for a small block such as these 100 bytes.
  void* forced = AllocLargeBlock(true, 100);
  ASSERT_NE(forced, nullptr);
  EXPECT_EQ(static_cast<Byte*>(forced)[99], 0);  // pool memory is zero-filled
  FreeLargeBlock(forced);
  // Sizes that cannot be served give null, not an exception.
  EXPECT_EQ(AllocLargeBlock(false, -1), nullptr);
  EXPECT_EQ(AllocLargeBlock(false, INT64_MAX), nullptr);
}

// The flags the kernel lists for the mapping that holds Address; empty when not found.
std::string MappingFlags(const void* Address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto a = reinterpret_cast<uintptr_t>(Address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long lo = 0, hi = 0;
    // Tells the header line of a mapping from the field lines below it: a header has a blank
    // before its first colon, while a field such as Size: has the colon first.
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2 && line.find(':') > line.find(' ')) {
      // The upper bound is exclusive, so an address equal to hi belongs to the next mapping.
      inside = a >= lo && a < hi;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

TEST(FileBufLargeBlock, BigBlocksStartOnHugePagesAndAskForThem) {
  const Int64 size = Int64(5) << 20;
  void* p = AllocLargeBlock(false, size);
  ASSERT_NE(p, nullptr);
  const auto addr = reinterpret_cast<uintptr_t>(p);
  EXPECT_EQ(addr % 16, 0u);
  // The block starts 16 bytes past a 2 MiB boundary, for example at 0x200010 for a mapping at
  // 0x200000, so the pointer itself is aligned to 16 only.
  EXPECT_EQ((addr - 16) % (uintptr_t(2) << 20), 0u);
  auto* b = static_cast<Byte*>(p);
  EXPECT_EQ(b[0], 0);
  EXPECT_EQ(b[size - 1], 0);  // zero-filled to the last byte
  std::memset(p, 0x5A, static_cast<size_t>(size));
  const std::string flags = MappingFlags(p);
  // The hg flag marks a mapping that was advised to use huge pages. If no flags line was found,
  // the check is skipped instead of failing.
  if (!flags.empty()) { EXPECT_NE(flags.find(" hg"), std::string::npos) << flags; }
  FreeLargeBlock(p);
  EXPECT_EQ(p, nullptr);
}

TEST(FileBufTempName, DefaultsAndUniqueness) {
  TempFolderScope scope;
  std::string name = MakeUniqueTempFileName();
  const std::string head = scope.Dir + "/~zvtemp-";
  ASSERT_EQ(name.substr(0, head.size()), head);
  std::string hex = name.substr(head.size(), 8);
  for (char c : hex) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << name;
  EXPECT_EQ(name.substr(head.size() + 8), ".tmp");
  // Only the text is built here and no file is created. A given prefix takes the place of ~zvtemp
  // and is followed by the same dash.
  EXPECT_EQ(MakeUniqueTempFileName("IMG", "/x/", ".raw").substr(0, 7), "/x/IMG-");
}

// Every process starts the process-wide generator from the same seed: a forked child (like a
// second program) must still draw names of its own, or both race for one file.
TEST(FileBufTempName, AnotherProcessDrawsOtherNames) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::string name = MakeUniqueTempFileName("", "/x/", "");
    const ssize_t written = write(fds[1], name.data(), name.size());
    // _exit skips the exit handlers and stdio flushing that the child inherited from the test
    // runner, which would otherwise run a second time.
    _exit(written == ssize_t(name.size()) ? 0 : 1);
  }
  // The parent must drop its own write end. Otherwise, if the child ended without writing, the
  // read below would wait forever instead of returning 0.
  close(fds[1]);
  const std::string mine = MakeUniqueTempFileName("", "/x/", "");
  char buffer[256] = {};
  const ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_GT(got, 0);
  EXPECT_NE(std::string(buffer, size_t(got)), mine);
}

TEST(FileBufTempName, FallsBackToTmpdirThenTmp) {
  std::string saved = GetGlobalSettings()->TempDirectory;
  GetGlobalSettings()->TempDirectory.clear();
  const char* env = std::getenv("TMPDIR");
  // The value is copied because setenv may invalidate the pointer that getenv returned; afterwards
  // env only tells whether the variable was set.
  std::string savedEnv = env ? env : "";
  ::setenv("TMPDIR", "/var/tmp", 1);
  // A closing slash is added when the variable lacks one.
  EXPECT_EQ(GetTempFolder(), "/var/tmp/");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(GetTempFolder(), "/tmp/");
  if (env) ::setenv("TMPDIR", savedEnv.c_str(), 1);
  GetGlobalSettings()->TempDirectory = saved;
}

TEST(FileBufTempFile, CreatedPrivateExclusiveAndGoneOnClose) {
  TempFolderScope scope;
  std::string existing = scope.Dir + "/taken.tmp";
  { FILE* f = std::fopen(existing.c_str(), "w"); std::fclose(f); }
  // The braces matter: with parentheses the statement would declare a new variable called existing
  // instead of opening the file.
  EXPECT_THROW(TZVTemporaryFileStream{existing}, EInOutError);  // never replaces a file
  try {
    TZVTemporaryFileStream s{existing};
  } catch (const EInOutError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to create " + existing);
  }
  {
    std::string name;
    auto s = TZVTemporaryFileStream::CreateUnique("UND", &name);
    struct stat st;
    // The file is examined through its handle because its name is already gone from the folder.
    ASSERT_EQ(::fstat(s->Handle(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(scope.FileCount(), 1u);  // only "taken.tmp": the new file has no name left
    s->WriteBuffer("abc", 3);
    EXPECT_EQ(s->Size(), 3);
  }
  EXPECT_EQ(scope.FileCount(), 1u);
}

TEST(FileBufWideFile, OpenModesAndErrors) {
  TempFolderScope scope;
  std::u16string name = std::u16string(scope.Dir.begin(), scope.Dir.end()) + u"/w\u00e9.bin";
  {
    // Mode 0xFFFF creates the file, and the UTF-16 name reaches the file system as UTF-8, so the
    // accented letter becomes the bytes C3 A9.
    TZVWideFileStream s(name, 0xFFFF);
    s.WriteBuffer("xyz", 3);
  }
  EXPECT_TRUE(std::filesystem::exists(scope.Dir + "/w\xc3\xa9.bin"));
  {
    TZVWideFileStream s(name, 0x0040);
    char buf[3];
    s.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "xyz");
  }
  // The file exists at this point, so these failures come from the mode values: first the access
  // part, then the sharing part.
  EXPECT_THROW(TZVWideFileStream(name, 0x0003), EFOpenError);
  EXPECT_THROW(TZVWideFileStream(name, 0x0050), EFOpenError);
  EXPECT_EQ(OpenWideFile(name, 3), -1);
  try {
    TZVWideFileStream s(std::u16string(scope.Dir.begin(), scope.Dir.end()) + u"/missing", 0);
    FAIL();
  } catch (const EFOpenError& e) {
    // Only the start of the message is compared, since the rest depends on the system.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + scope.Dir + "/missing\". ", 0), 0u) << e.what();
  }
}

TEST(FileBufStreamOps, WriteLineErrorFlagAndFind) {
  TMemoryStream m;
  StreamWriteLine(&m, "ab");
  EXPECT_EQ(m.Size(), 4);
  EXPECT_EQ(std::memcmp(m.Memory(), "ab\r\n", 4), 0);

  Byte fixed[2];
  TCustomMemoryStream small;
  small.SetPointer(fixed, 2);
  bool flag = false;
  StreamWriteWithErrorFlag(&small, flag, "x", 1);
  EXPECT_FALSE(flag);
  // One of the two bytes is already used, so writing two more runs past the end of the fixed
  // memory; the helper records this in the flag and does not throw.
  StreamWriteWithErrorFlag(&small, flag, "yz", 2);
  EXPECT_TRUE(flag);
  StreamWriteWithErrorFlag(&small, flag, "", 0);
  EXPECT_TRUE(flag);  // never cleared

  struct Case { const char* data; const char* pattern; Int64 expected; };
  for (Case c : {Case{"xx<<yy<<", "<<", 2}, Case{"aaab", "aab", -1}, Case{"abc", "zz", -1}}) {
    TMemoryStream s;
    s.WriteBuffer(c.data, static_cast<Int64>(std::strlen(c.data)));
    // Writing left the position at the end, so the search needs a rewind first. It reports the
    // offset of the first match, 2 in the first case.
    s.SetPosition(0);
    EXPECT_EQ(FindBytesInStream(&s, c.pattern, s.Size()), c.expected) << c.data;
  }
}

TEST(FileBufBuffer, BlocksReadAndWriteBackByAccessBits) {
  TempFolderScope scope;
  for (bool useFile : {true, false}) {
    TZVFileBuffer fb;
    ASSERT_TRUE(fb.CreateStorage("IMG", useFile, 64));
    EXPECT_EQ(fb.UsesFile(), useFile);
    std::vector<Byte> pattern(64);
    // Each byte equals its own offset, so any later value shows whether that place was
    // overwritten.
    for (int i = 0; i < 64; ++i) pattern[i] = Byte(i);
    fb.WriteBytesAt(pattern.data(), 64, 0);

    // Write-only: not read, but written back.
    auto* w = static_cast<Byte*>(fb.AcquireBlock(TZVFileBuffer::kWrite, 8, 8));
    ASSERT_NE(w, nullptr);
    std::memset(w, 0xEE, 8);
    // Read-only: read, never written back.
    auto* r = static_cast<Byte*>(fb.AcquireBlock(TZVFileBuffer::kRead, 8, 16));
    EXPECT_EQ(r[0], 16);
    // This change must be lost on release. Since that holds for memory storage too, a block is a
    // copy there and not a pointer into the storage.
    std::memset(r, 0x55, 8);
    EXPECT_EQ(fb.BlockCount(), 2);
    fb.ReleaseBlock(r);
    fb.ReleaseBlock(w);
    fb.ReleaseBlock(nullptr);
    EXPECT_EQ(fb.BlockCount(), 0);

    // Access 3 sets both bits, so the block is loaded first: bytes 8 to 15 show the written 0xEE,
    // and byte 16 still has its old value, not 0x55.
    auto* rw = static_cast<Byte*>(fb.AcquireBlock(3, 64, 0));
    EXPECT_EQ(rw[7], 7);
    EXPECT_EQ(rw[8], 0xEE);
    EXPECT_EQ(rw[15], 0xEE);
    EXPECT_EQ(rw[16], 16);
    fb.ReleaseAllBlocks();

    TMemoryStream out;
    // Here a count of 0 means the whole storage, whereas CopyBytesTo below copies nothing for a
    // count of 0.
    fb.WriteBytesToStream(&out, 0, 0);
    EXPECT_EQ(out.Size(), 64);
    fb.ReleaseStorage();
    EXPECT_FALSE(fb.HasStorage());
  }
  EXPECT_EQ(scope.FileCount(), 0u);
}

TEST(FileBufBuffer, CopyBytesToUsesMegabyteChunks) {
  TempFolderScope scope;
  const Int64 n = 2621440;  // 2.5 MiB
  TZVFileBuffer a, b;
  ASSERT_TRUE(a.CreateStorage("IMG", true, n));
  ASSERT_TRUE(b.CreateStorage("IMG", true, n));
  std::vector<Byte> data(static_cast<size_t>(n));
  for (size_t i = 0; i < data.size(); ++i) data[i] = Byte(i * 7);
  a.WriteBytesAt(data.data(), n, 0);
  void* pending = a.AcquireBlock(TZVFileBuffer::kWrite, 4, 0);
  std::memset(pending, 9, 4);  // taken back (written) before the copy
  // The result is the number of chunks: two of 1 MiB and one of half a MiB. The call also ends the
  // pending block, so that pointer must not be used afterwards.
  EXPECT_EQ(a.CopyBytesTo(&b, n, 0), 3);
  EXPECT_EQ(a.CopyBytesTo(&b, 0, 0), 0);
  auto* back = static_cast<Byte*>(b.AcquireBlock(TZVFileBuffer::kRead, n, 0));
  EXPECT_EQ(back[0], 9);
  EXPECT_EQ(std::memcmp(back + 4, data.data() + 4, static_cast<size_t>(n - 4)), 0);
  b.ReleaseBlock(back);
}

TEST(FileBufBuffer, FailureIsFalseNotException) {
  std::string saved = GetGlobalSettings()->TempDirectory;
  GetGlobalSettings()->TempDirectory = "/nonexistent-dir/";
  TZVFileBuffer fb;
  EXPECT_FALSE(fb.CreateStorage("IMG", true, 10));
  EXPECT_FALSE(fb.HasStorage());
  GetGlobalSettings()->TempDirectory = saved;
  EXPECT_FALSE(fb.CreateStorage("IMG", false, -5));
}

// A file whose space was never claimed would drop rows written back once the disk is full:
// storage that the disk cannot hold fails at creation.
TEST(FileBufBuffer, StorageLargerThanTheFreeDiskSpaceFails) {
  TempFolderScope t;
  struct statvfs fs {};
  ASSERT_EQ(::statvfs(t.Dir.c_str(), &fs), 0);
  // Computed in long double because the product of block count and block size could overflow a
  // 64-bit integer.
  const long double free = static_cast<long double>(fs.f_bavail) * fs.f_frsize;
  TZVFileBuffer fb;
  // Int64 ends near 9.22e18, so below this bound the cast and the extra 1 GiB both fit. That
  // margin also keeps the request too large if some space is freed meanwhile.
  if (free < 9.0e18L) {
    EXPECT_FALSE(fb.CreateStorage("IMG", true, static_cast<Int64>(free) + (Int64(1) << 30)));
    EXPECT_FALSE(fb.HasStorage());
  }
  ASSERT_TRUE(fb.CreateStorage("IMG", true, 1 << 20));
  EXPECT_TRUE(fb.UsesFile());
  // Memory storage is not limited by the disk.
  EXPECT_TRUE(fb.CreateStorage("IMG", false, 16));
}

TEST(FileBufFPExceptions, MasksAndRestores) {
  fpu_control_t before;
  _FPU_GETCW(before);
  // One exception is unmasked on purpose, so that the guard has something to change and its
  // destructor something to restore.
  fpu_control_t unmasked = static_cast<fpu_control_t>(before & ~0x04);  // unmask zero-divide
  _FPU_SETCW(unmasked);
  {
    TZVFPExceptionsDisabler d;
    fpu_control_t cw;
    _FPU_GETCW(cw);
    // The low six bits of the x87 control word mask one exception each, so 0x3F means all are
    // masked.
    EXPECT_EQ(cw & 0x3F, 0x3F);
  }
  fpu_control_t after;
  _FPU_GETCW(after);
  EXPECT_EQ(after, unmasked);
  _FPU_SETCW(before);
}

}  // namespace

}  // namespace zvt_filebuf_test
