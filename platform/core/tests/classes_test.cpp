#include <gtest/gtest.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>
#include "Classes.h"
#include "Colors.h"
#include "IniFiles.h"
#include "Lists.h"
#include "SysUtils.h"
#include "zvscopeexit.h"
#include "zvtestpipe.h"
#include "zvtestunprivileged.h"

TEST(Round, TiesGoToEven) {
  struct { double in; Int64 out; } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-0.5, 0}, {-1.5, -2}, {2.4999, 2}, {2.5001, 3}};
  for (auto c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_EQ(Trunc(2.7), 2);
  EXPECT_EQ(MulDiv(10, 3, 4), 8);   // 7.5 rounds away from zero
  EXPECT_EQ(MulDiv(-10, 3, 4), -8);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(MemoryStream, WriteSeekReadAndGaps) {
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  m.SetPosition(5);
  m.WriteBuffer("z", 1);
  EXPECT_EQ(m.Size(), 6);
  m.SetPosition(0);
  char buf[6];
  m.ReadBuffer(buf, 6);
  EXPECT_EQ(std::string(buf, 6), std::string("abc\0\0z", 6));
  EXPECT_THROW(m.ReadBuffer(buf, 1), EReadError);
}

TEST(FileStream, CreateOpenAndErrorTexts) {
  std::string name = testing::TempDir() + "/fs_test.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("hello", 5);
  }
  TFileStream r(name, fmOpenRead);
  EXPECT_EQ(r.Size(), 5);
  try {
    TFileStream bad("/nonexistent-dir/x", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"/nonexistent-dir/x\". ", 0), 0u);
  }
  EXPECT_THROW(TFileStream("/nonexistent-dir/x", fmCreate), EFCreateError);
}

TEST(Colors, SystemColoursResolve) {
  EXPECT_EQ(ColorToRGB(clRed), clRed);
  EXPECT_EQ(ColorToRGB(clBtnFace), 0xF0F0F0);
  EXPECT_EQ(ColorToRGB(clWindow), 0xFFFFFF);
}

TEST(FileStream, OpenModesAndDirectories) {
  std::string name = testing::TempDir() + "/fs_modes.bin";
  {
    TFileStream f(name, fmCreate);
    f.WriteBuffer("abcdef", 6);
  }
  {
    // Opening for writing keeps the content; writes overwrite in place.
    TFileStream w(name, fmOpenWrite | fmShareDenyNone);
    w.SetPosition(2);
    w.WriteBuffer("XY", 2);
    char c;
    EXPECT_EQ(w.Read(&c, 1), 0);  // write-only
  }
  {
    TFileStream r(name, fmOpenRead | fmShareDenyWrite);
    char buf[6];
    r.ReadBuffer(buf, 6);
    EXPECT_EQ(std::string(buf, 6), "abXYef");
    try {
      r.WriteBuffer("z", 1);
      FAIL();
    } catch (const EWriteError& e) {
      EXPECT_STREQ(e.what(), "Stream write error (Bad file descriptor)");
    }
    try {
      r.ReadBuffer(buf, 1);
      FAIL();
    } catch (const EReadError& e) {
      EXPECT_STREQ(e.what(), "Stream read error");
    }
  }
  {
    TFileStream rw(name, fmOpenReadWrite);
    rw.SetSize(3);
    EXPECT_EQ(rw.Size(), 3);
    EXPECT_EQ(rw.Position(), 3);
  }
  // A folder is no file, even though POSIX lets it be opened for reading.
  EXPECT_THROW(TFileStream(testing::TempDir(), fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(testing::TempDir(), fmCreate), EFCreateError);
}

// Reading takes regular files only and never waits: a named pipe (whose open() waits for a
// writer) and a device, also behind a link, are refused at once with the reason, and a settings
// file of that kind reads as no settings. A regular file behind a link reads as it is.
TEST(FileStream, ReadingTakesRegularFilesOnlyAndNeverWaits) {
  namespace fs = std::filesystem;
  const std::string dir = testing::TempDir() + "/not-regular";
  fs::remove_all(dir);
  fs::create_directories(dir);
  zvtest::TPipeWatch pipe(dir + "/pipe.ini");
  const std::vector<std::string> names =
      zvtest::NamesOfNoRegularFile(pipe, dir + "/pipe-link.ini", "/dev/zero", dir + "/zero.ini");
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    try {
      TFileStream f(name, fmOpenRead | fmShareDenyWrite);
      ADD_FAILURE() << "opened";
    } catch (const EFNotRegularFile& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + name + "\". It is not a regular file");
    }
    TIniFile ini(name);
    EXPECT_EQ(ini.ReadString("a", "b", "none"), "none");
  }
  std::ofstream(dir + "/real.ini") << "[a]\nb=here\n";
  fs::create_symlink(dir + "/real.ini", dir + "/real-link.ini");
  TFileStream f(dir + "/real-link.ini", fmOpenRead);
  EXPECT_EQ(f.Size(), 11);
  EXPECT_EQ(::fcntl(f.Handle(), F_GETFL) & O_NONBLOCK, 0);  // reads wait for their data as ever
  EXPECT_EQ(TIniFile(dir + "/real-link.ini").ReadString("a", "b", "none"), "here");
  EXPECT_FALSE(pipe.Stuck()) << "a reader waited on the named pipe";
}

namespace {
std::string WrittenText(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

// Every way the class library writes a file by name; each raises when it cannot.
const std::pair<const char*, std::function<void(const std::string&)>> kFileWriters[] = {
    {"created stream", [](const std::string& Name) { TFileStream(Name, fmCreate).WriteBuffer("new", 3); }},
    {"replacing stream",
     [](const std::string& Name) {
       TReplacingFileStream f(Name);
       f.WriteBuffer("new", 3);
       f.Commit();
     }},
    {"memory stream",
     [](const std::string& Name) {
       TMemoryStream m;
       m.WriteBuffer("new", 3);
       m.SaveToFile(Name);
     }},
    {"string list",
     [](const std::string& Name) {
       TStringList l;
       l.Add("new");
       l.SaveToFile(Name);
     }},
    {"settings file",
     [](const std::string& Name) {
       TIniFile ini(Name);
       ini.WriteString("a", "b", "new");
     }},
};
}  // namespace

// Writing takes regular files (or new names) only and never waits: a named pipe (which would
// wait for a reader, or swallow what it is given) and a device, also behind a link, are refused
// at once with the reason, and stay what they are.
TEST(FileStream, WritingTakesRegularFilesOnlyAndNeverWaits) {
  namespace fs = std::filesystem;
  const std::string dir = testing::TempDir() + "/not-regular-write";
  fs::remove_all(dir);
  fs::create_directories(dir);
  zvtest::TPipeWatch pipe(dir + "/pipe.ini");
  const std::vector<std::string> names =
      zvtest::NamesOfNoRegularFile(pipe, dir + "/pipe-link.ini", "/dev/null", dir + "/null.ini");
  for (const std::string& name : names) {
    for (const auto& [what, write] : kFileWriters) {
      SCOPED_TRACE(name + ": " + what);
      try {
        write(name);
        ADD_FAILURE() << "written";
      } catch (const EIniFileException& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + name);
      } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + name + "\". It is not a regular file");
      }
    }
  }
  // Nothing keeps the pipe open for reading.
  EXPECT_EQ(::open(pipe.Path().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC), -1);
  EXPECT_EQ(fs::status(pipe.Path()).type(), fs::file_type::fifo);
  EXPECT_FALSE(pipe.Stuck()) << "a writer waited on the named pipe";
  // A regular file behind a link is written where the link leads; the link stays.
  std::ofstream(dir + "/real.txt") << "old";
  fs::create_symlink(dir + "/real.txt", dir + "/real-link.txt");
  for (const auto& [what, write] : kFileWriters) {
    SCOPED_TRACE(what);
    write(dir + "/real-link.txt");
    EXPECT_TRUE(fs::is_symlink(dir + "/real-link.txt"));
    EXPECT_NE(WrittenText(dir + "/real.txt").find("new"), std::string::npos);
    std::ofstream(dir + "/real.txt") << "old";
  }
}

// A file the user may not write is not replaced by any writer: it fails with the system's reason
// and the old file stays, as the shell's "printf x > file" does. A file the user may write is
// replaced with its permissions kept. (Root may write anything: the check runs as a user without
// that right.)
TEST(FileStream, AFileTheUserMayNotWriteStaysAsItWas) {
  zvtest::TUnprivilegedFolder dir("readonly-write");
  const std::string failures = zvtest::RunUnprivileged([&] {
    std::string out;
    for (const auto& [what, write] : kFileWriters) {
      const std::string name = dir / "locked.ini";
      { std::ofstream(name) << "old"; }
      ::chmod(name.c_str(), 0444);
      std::string reason = "written";
      try {
        write(name);
      } catch (const EIniFileException& e) {
        reason = e.what();
      } catch (const EFCreateError& e) {
        reason = e.what();
      }
      const bool named = reason == "Unable to write to " + name ||
                         reason == "Cannot create file \"" + name + "\". Permission denied";
      if (!named) out += std::string(what) + ": " + reason + "\n";
      if (WrittenText(name) != "old") out += std::string(what) + ": the old file was replaced\n";
      struct stat st {};
      if (::stat(name.c_str(), &st) != 0 || (st.st_mode & 0777) != 0444) out += std::string(what) + ": mode changed\n";
      ::unlink(name.c_str());
      // One the user may write is replaced, its permissions kept.
      { std::ofstream(name) << "old"; }
      ::chmod(name.c_str(), 0640);
      try {
        write(name);
      } catch (const std::exception& e) {
        out += std::string(what) + ": a writable file: " + e.what() + "\n";
      }
      if (WrittenText(name).find("new") == std::string::npos) out += std::string(what) + ": not replaced\n";
      if (::stat(name.c_str(), &st) != 0 || (st.st_mode & 0777) != 0640) out += std::string(what) + ": mode lost\n";
      // In a folder the user may not write, a file they may write is still written (in place).
      { std::ofstream(name) << "old"; }
      ::chmod(dir.Path().c_str(), 0555);
      try {
        write(name);
      } catch (const std::exception& e) {
        out += std::string(what) + ": a writable file in a locked folder: " + e.what() + "\n";
      }
      ::chmod(dir.Path().c_str(), 0755);
      if (WrittenText(name).find("new") == std::string::npos) out += std::string(what) + ": not written in a locked folder\n";
      ::unlink(name.c_str());
    }
    return out;
  });
  EXPECT_EQ(failures, "");
}

namespace {
std::string FailureOf(const std::function<void()>& Write) {
  try {
    Write();
  } catch (const std::exception& e) {
    return e.what();
  }
  return std::string();
}

std::string NamesIn(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string all;
  for (const std::string& n : names) all += n + " ";
  return all;
}
}  // namespace

// A save keeps the file's owner and group, as it keeps its mode: root saving onto a user's file, a
// user saving onto a group-shared file of another owner, and a user saving a file of another owner
// that they may write in a shared folder with the sticky bit (as the temporary folder), where the
// shell writes it too.
TEST(FileStream, ASavedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another owner are made as root";
  const uid_t user = zvtest::UnprivilegedUid();
  const gid_t group = zvtest::UnprivilegedGid();
  struct TCase {
    const char* What;
    bool Sticky;
    uid_t Owner;
    gid_t Group;
    mode_t Mode;
    bool ByUser;
  };
  const TCase cases[] = {
      {"root onto a user's file", false, user, group, 0644, false},
      {"a user onto a group-shared file", false, 0, group, 0664, true},
      {"a user onto another's file in a sticky folder", true, 0, 0, 0666, true},
  };
  zvtest::TUnprivilegedFolder dir("owner-kept");
  for (const TCase& c : cases) {
    if (c.Sticky) {
      ASSERT_EQ(::chown(dir.Path().c_str(), 0, 0), 0);
      ASSERT_EQ(::chmod(dir.Path().c_str(), 01777), 0);
    }
    for (const auto& [what, write] : kFileWriters) {
      SCOPED_TRACE(std::string(c.What) + ": " + what);
      const std::string name = dir / "shared.txt";
      { std::ofstream(name) << "old"; }
      ASSERT_EQ(::chown(name.c_str(), c.Owner, c.Group), 0);
      ASSERT_EQ(::chmod(name.c_str(), c.Mode), 0);
      const auto save = [&, &write = write] { return FailureOf([&] { write(name); }); };
      EXPECT_EQ(c.ByUser ? zvtest::RunUnprivileged(save) : save(), "");
      EXPECT_NE(WrittenText(name).find("new"), std::string::npos);
      struct stat st {};
      ASSERT_EQ(::stat(name.c_str(), &st), 0);
      EXPECT_EQ(st.st_uid, c.Owner);
      EXPECT_EQ(st.st_gid, c.Group);
      EXPECT_EQ(st.st_mode & 07777, c.Mode);
      EXPECT_EQ(NamesIn(dir.Path()), "shared.txt ");
      ::unlink(name.c_str());
    }
  }
}

// Every name the system takes is saved: a new name of the longest length, an existing file of 240
// characters (which leave no room for a temporary name made from them), and a short link to it.
TEST(FileStream, NamesUpToTheLongestAreSaved) {
  namespace fs = std::filesystem;
  const std::string dir = testing::TempDir() + "/long-names";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string longest = dir + "/" + std::string(251, 'n') + ".txt";
  const std::string long240 = dir + "/" + std::string(236, 'l') + ".txt";
  fs::create_symlink(long240, dir + "/short.txt");
  for (const auto& [what, write] : kFileWriters) {
    SCOPED_TRACE(what);
    EXPECT_EQ(FailureOf([&, &write = write] { write(longest); }), "");
    EXPECT_NE(WrittenText(longest).find("new"), std::string::npos);
    for (const std::string& name : {long240, dir + "/short.txt"}) {
      { std::ofstream(long240) << "old"; }
      EXPECT_EQ(FailureOf([&, &write = write] { write(name); }), "") << name;
      EXPECT_NE(WrittenText(long240).find("new"), std::string::npos) << name;
    }
    EXPECT_TRUE(fs::is_symlink(dir + "/short.txt"));
    fs::remove(longest);
    fs::remove(long240);
    EXPECT_EQ(NamesIn(dir), "short.txt ");
  }
}

// A save onto one of two hard-linked names leaves one file: the other name sees the new bytes.
TEST(FileStream, HardLinkedNamesStayOneFile) {
  namespace fs = std::filesystem;
  const std::string dir = testing::TempDir() + "/hard-links";
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& [what, write] : kFileWriters) {
    SCOPED_TRACE(what);
    { std::ofstream(dir + "/one.txt") << "old"; }
    ASSERT_EQ(::link((dir + "/one.txt").c_str(), (dir + "/two.txt").c_str()), 0);
    write(dir + "/one.txt");
    EXPECT_NE(WrittenText(dir + "/two.txt").find("new"), std::string::npos);
    EXPECT_EQ(fs::hard_link_count(dir + "/one.txt"), 2u);
    EXPECT_EQ(NamesIn(dir), "one.txt two.txt ");
    fs::remove(dir + "/one.txt");
    fs::remove(dir + "/two.txt");
  }
}

// A save written in place (a folder the user may not write, a hard-linked file) that fails half-way
// leaves the old bytes as they were, and says why: a file grown past the size the system allows,
// as a full disk would, or a writer that stops with an error of its own.
TEST(FileStream, AFailedSaveInPlaceLeavesTheOldBytes) {
  zvtest::TUnprivilegedFolder dir("in-place-failure");
  const std::string failures = zvtest::RunUnprivileged([&] {
    std::string out;
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{5 << 18, 5 << 18};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("setrlimit: ") + std::strerror(errno);
    // Old bytes of more than one copying buffer, each in its place.
    std::string old(9 << 17, 'o'), big(3 << 19, 'n');
    for (size_t i = 0; i < old.size(); i += 4096) old[i] = char('a' + i / 4096 % 26);
    const std::pair<const char*, std::function<void(const std::string&)>> writers[] = {
        {"replacing stream",
         [&](const std::string& Name) {
           TReplacingFileStream f(Name);
           f.WriteBuffer(big.data(), Int64(big.size()));
           f.Commit();
         }},
        {"memory stream",
         [&](const std::string& Name) {
           TMemoryStream m;
           m.WriteBuffer(big.data(), Int64(big.size()));
           m.SaveToFile(Name);
         }},
        {"string list",
         [&](const std::string& Name) {
           TStringList l;
           l.Add(big);
           l.SaveToFile(Name);
         }},
        {"a writer that stops",
         [&](const std::string& Name) {
           TReplacingFileStream f(Name);
           f.WriteBuffer(big.data(), 1000);
           throw EWriteError("stopped");
         }},
    };
    const std::string name = dir / "kept.txt", other = dir / "other.txt";
    // Without a temporary folder the old bytes are kept in memory.
    for (const bool linked : {false, true, false}) {
      if (linked) ::setenv("TMPDIR", "/nonexistent-temporary-folder", 1);
      for (const auto& [what, write] : writers) {
        const std::string route = std::string(linked ? "hard link" : "locked folder") + ", " + what + ": ";
        { std::ofstream(name) << old; }
        if (linked) ::link(name.c_str(), other.c_str());
        else ::chmod(dir.Path().c_str(), 0555);
        const std::string failure = FailureOf([&, &write = write] { write(name); });
        ::chmod(dir.Path().c_str(), 0755);
        const bool stopped = std::string(what) == "a writer that stops";
        if (failure != (stopped ? "stopped" : "Stream write error (File too large)")) out += route + failure + "\n";
        if (WrittenText(name) != old) out += route + "the old bytes were lost\n";
        if (linked && WrittenText(other) != old) out += route + "the other name lost the old bytes\n";
        const std::string left = NamesIn(dir.Path());
        if (left != (linked ? "kept.txt other.txt " : "kept.txt ")) out += route + "left " + left + "\n";
        ::unlink(name.c_str());
        ::unlink(other.c_str());
      }
    }
    return out;
  });
  EXPECT_EQ(failures, "");
}

// A real full disk, a small file system mounted for the test in a child of its own: a save in place
// (a folder the user may not write) that runs out of room puts the old bytes back, also when the
// temporary folder is on that full disk (the old bytes are then kept in memory).
TEST(FileStream, AFullDiskLeavesTheOldBytesInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "the small file system is mounted as root";
  zvtest::TUnprivilegedFolder dir("full-disk");
  const std::string old(3000, 'o'), name = dir / "kept.txt";
  const auto mountFull = [&]() -> std::string {
    // The mount lives in the child's own namespace and goes with it.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("zvfull", dir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0)
      return std::string("no mount here: ") + std::strerror(errno);
    { std::ofstream(name) << old; }
    ::chown(dir.Path().c_str(), zvtest::UnprivilegedUid(), zvtest::UnprivilegedGid());
    ::chown(name.c_str(), zvtest::UnprivilegedUid(), zvtest::UnprivilegedGid());
    const int filler = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    ::close(filler);
    ::chmod(dir.Path().c_str(), 0555);
    return std::string();
  };
  const std::string failures = zvtest::RunUnprivileged(
      [&] {
        std::string out;
        const std::string big(256 << 10, 'n');
        for (const std::string& temp : {std::string("/tmp"), dir.Path()}) {
          ::setenv("TMPDIR", temp.c_str(), 1);
          const std::string failure = FailureOf([&] {
            TReplacingFileStream f(name);
            f.WriteBuffer(big.data(), Int64(big.size()));
            f.Commit();
          });
          if (failure != "Stream write error (No space left on device)") out += temp + ": " + failure + "\n";
          if (WrittenText(name) != old) out += temp + ": the old bytes were lost\n";
        }
        return out;
      },
      20000, mountFull);
  if (failures.rfind("no mount here", 0) == 0)
    GTEST_SKIP() << failures << " (the failing write is tried by AFailedSaveInPlaceLeavesTheOldBytes)";
  EXPECT_EQ(failures, "");
}

namespace {
// The old file of Size bytes, each 4096-byte block marked, so that a block out of place shows.
std::string OldBytes(size_t Size) {
  std::string old(Size, 'o');
  for (size_t i = 0; i < old.size(); i += 4096) old[i] = char('a' + i / 4096 % 26);
  return old;
}

bool SetFileSizeLimit(rlim_t Limit) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
  limit.rlim_cur = Limit;
  return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}
}  // namespace

// Under a file-size limit (as a shell, a service or a sandbox sets it) with its signal at the
// default, which ends the process: a save past the limit fails with the reason and keeps the old
// bytes, on the rename route, in place (a hard-linked file) and on a worker thread; an old file
// larger than the limit is not written in place at all (it could not be put back), while beside it
// it is replaced. The thread's signal mask stays as it was, and a signal the application had pending
// stays pending.
TEST(FileStream, AFileSizeLimitFailsTheSaveAndKeepsTheOldFile) {
  zvtest::TUnprivilegedFolder dir("size-limit");
  const std::string failures = zvtest::RunUnprivileged([&] {
    std::string out;
    ::signal(SIGXFSZ, SIG_DFL);
    const rlim_t limit = 256 << 10;
    const std::string big(3 * limit, 'n');
    const auto save = [](const std::string& Name, const std::string& Bytes) {
      TReplacingFileStream f(Name);
      f.WriteBuffer(Bytes.data(), Int64(Bytes.size()));
      f.Commit();
    };
    const std::pair<const char*, std::function<void(const std::string&, const std::string&)>> writers[] = {
        {"replacing stream", save},
        {"memory stream",
         [](const std::string& Name, const std::string& Bytes) {
           TMemoryStream m;
           m.WriteBuffer(Bytes.data(), Int64(Bytes.size()));
           m.SaveToFile(Name);
         }},
        {"string list",
         [](const std::string& Name, const std::string& Bytes) {
           TStringList l;
           l.Add(Bytes);
           l.SaveToFile(Name);
         }},
        {"worker thread",
         [&](const std::string& Name, const std::string& Bytes) {
           std::string failure;
           std::thread([&] { failure = FailureOf([&] { save(Name, Bytes); }); }).join();
           if (!failure.empty()) throw EWriteError(failure);
         }},
    };
    const std::string name = dir / "kept.png", other = dir / "other.png";
    const std::string tooLarge = "Stream write error (File too large)";
    const std::string notPutBack = "Cannot create file \"" + name +
                                   "\". File too large: it is larger than this process may write, so its old "
                                   "contents could not be put back if the save failed";
    struct TCase {
      const char* What;
      bool Linked;
      size_t OldSize;
      const std::string& New;
      const std::string& Failure;
    };
    const std::string none, small = "new";
    const TCase cases[] = {
        {"beside", false, 100 << 10, big, tooLarge},
        {"in place", true, 100 << 10, big, tooLarge},
        {"in place, the old file past the limit", true, 2 * limit, small, notPutBack},
        {"beside, the old file past the limit", false, 2 * limit, small, none},
    };
    for (const TCase& c : cases) {
      for (const auto& [what, write] : writers) {
        const std::string route = std::string(c.What) + ", " + what + ": ";
        const std::string old = OldBytes(c.OldSize);
        SetFileSizeLimit(RLIM_INFINITY);
        { std::ofstream(name) << old; }
        if (c.Linked) ::link(name.c_str(), other.c_str());
        if (!SetFileSizeLimit(limit)) return std::string("setrlimit: ") + std::strerror(errno);
        const std::string failure = FailureOf([&, &write = write] { write(name, c.New); });
        SetFileSizeLimit(RLIM_INFINITY);
        if (failure != c.Failure) out += route + failure + "\n";
        const std::string now = WrittenText(name);
        if (c.Failure.empty() ? now.find("new") != 0 : now != old) out += route + "the file holds the wrong bytes\n";
        if (c.Linked && WrittenText(other) != now) out += route + "the other name holds other bytes\n";
        const std::string left = NamesIn(dir.Path());
        if (left != (c.Linked ? "kept.png other.png " : "kept.png ")) out += route + "left " + left + "\n";
        ::unlink(name.c_str());
        ::unlink(other.c_str());
      }
    }
    sigset_t mask, pending;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    ::sigpending(&pending);
    if (sigismember(&mask, SIGXFSZ) == 1 || sigismember(&pending, SIGXFSZ) == 1) out += "the signal mask changed\n";
    // A signal the application holds back and has pending is not taken by the save.
    sigset_t xfsz;
    sigemptyset(&xfsz);
    sigaddset(&xfsz, SIGXFSZ);
    ::pthread_sigmask(SIG_BLOCK, &xfsz, nullptr);
    ::raise(SIGXFSZ);
    SetFileSizeLimit(limit);
    if (FailureOf([&] { save(name, big); }) != tooLarge) out += "with a pending signal: not refused\n";
    ::sigpending(&pending);
    if (sigismember(&pending, SIGXFSZ) != 1) out += "the application's pending signal was taken\n";
    const timespec now{0, 0};
    ::sigtimedwait(&xfsz, nullptr, &now);
    ::pthread_sigmask(SIG_UNBLOCK, &xfsz, nullptr);
    return out;
  });
  EXPECT_EQ(failures, "");
}

// The settings file is saved as every file by name is: under a file-size limit with its signal at
// the default, or with the rest of a hard-linked file's save failing, the old settings stay whole
// under both names and the failure is raised.
TEST(FileStream, ASettingsFileSaveThatFailsKeepsTheOldSettings) {
  zvtest::TUnprivilegedFolder dir("settings-limit");
  const std::string failures = zvtest::RunUnprivileged([&] {
    std::string out;
    ::signal(SIGXFSZ, SIG_DFL);
    const std::string name = dir / "kept.ini", other = dir / "other.ini";
    const std::string old = "[a]\r\nb=" + std::string(40 << 10, 'o') + "\r\n";
    for (const bool linked : {false, true}) {
      const std::string route = linked ? "hard link: " : "beside: ";
      { std::ofstream(name) << old; }
      if (linked) ::link(name.c_str(), other.c_str());
      if (!SetFileSizeLimit(64 << 10)) return std::string("setrlimit: ") + std::strerror(errno);
      const std::string failure = FailureOf([&] { TIniFile(name).WriteString("a", "c", std::string(100 << 10, 'n')); });
      SetFileSizeLimit(RLIM_INFINITY);
      if (failure != "Unable to write to " + name) out += route + failure + "\n";
      if (WrittenText(name) != old) out += route + "the old settings were lost\n";
      if (linked && WrittenText(other) != old) out += route + "the other name lost the old settings\n";
      const std::string left = NamesIn(dir.Path());
      if (left != (linked ? "kept.ini other.ini " : "kept.ini ")) out += route + "left " + left + "\n";
      ::unlink(name.c_str());
      ::unlink(other.c_str());
    }
    return out;
  });
  EXPECT_EQ(failures, "");
}

// A rename the system refuses, though the user may write the file, saves it in place with nothing
// left beside it: a folder with the append-only attribute (whose temporary files could not be
// removed), as the shell's "printf x > file" writes there.
TEST(FileStream, AnAppendOnlyFolderIsSavedInPlace) {
  zvtest::TUnprivilegedFolder dir("append-only");
  const std::string name = dir / "target.txt";
  { std::ofstream(name) << "old"; }
  const int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  int flags = 0;
  if (::ioctl(folder, FS_IOC_GETFLAGS, &flags) != 0) {
    ::close(folder);
    GTEST_SKIP() << "the file system keeps no attributes: " << std::strerror(errno);
  }
  const int kept = flags;
  flags |= FS_APPEND_FL;
  if (::ioctl(folder, FS_IOC_SETFLAGS, &flags) != 0) {
    ::close(folder);
    GTEST_SKIP() << "the append-only attribute is refused here: " << std::strerror(errno);
  }
  const auto unlock = ZVOnScopeExit([&] {
    int back = kept;
    ::ioctl(folder, FS_IOC_SETFLAGS, &back);
    ::close(folder);
  });
  for (const auto& [what, write] : kFileWriters) {
    SCOPED_TRACE(what);
    { std::ofstream(name) << "old"; }
    EXPECT_EQ(FailureOf([&, &write = write] { write(name); }), "");
    EXPECT_NE(WrittenText(name).find("new"), std::string::npos);
    EXPECT_EQ(NamesIn(dir.Path()), "target.txt ");
  }
  // A new name, too, is made with nothing beside it.
  const std::string fresh = dir / "fresh.txt";
  EXPECT_EQ(FailureOf([&] { std::get<1>(kFileWriters[1])(fresh); }), "");
  EXPECT_EQ(WrittenText(fresh), "new");
  EXPECT_EQ(NamesIn(dir.Path()), "fresh.txt target.txt ");
}

// A file mounted over another (as container volumes and sandboxes hand out files) cannot be renamed
// over: it is saved in place, also when the mount came while the save was written, and nothing is
// left beside it. The mount lives in a child's own namespace.
TEST(FileStream, AFileMountedOverAnotherIsSavedInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "the file is mounted as root";
  zvtest::TUnprivilegedFolder dir("mounted-file");
  const std::string source = dir / "volume.txt", name = dir / "target.txt";
  const auto bind = [&](const std::string& Over) {
    return ::mount(source.c_str(), Over.c_str(), nullptr, MS_BIND, nullptr) == 0;
  };
  const auto mountOver = [&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return std::string("no mount here: ") + std::strerror(errno);
    for (const std::string& n : {source, name}) {
      { std::ofstream(n) << "old"; }
      ::chown(n.c_str(), zvtest::UnprivilegedUid(), zvtest::UnprivilegedGid());
    }
    // Mounted while the save is written: the rename at its end is refused.
    const std::string later = dir / "later.txt";
    { std::ofstream(later) << "old"; }
    const std::string failure = FailureOf([&] {
      TReplacingFileStream f(later);
      f.WriteBuffer("new", 3);
      if (!bind(later)) throw EFCreateError(std::string("no mount here: ") + std::strerror(errno));
      f.Commit();
    });
    if (failure.rfind("no mount here", 0) == 0) return failure;
    if (failure != "") return "mounted meanwhile: " + failure;
    if (WrittenText(source) != "new") return "mounted meanwhile: not saved";
    if (::umount(later.c_str()) != 0 || ::unlink(later.c_str()) != 0) return "later.txt stays";
    if (!bind(name)) return std::string("no mount here: ") + std::strerror(errno);
    return std::string();
  };
  const std::string failures = zvtest::RunUnprivileged(
      [&] {
        std::string out;
        for (const auto& [what, write] : kFileWriters) {
          { std::ofstream(name) << "old"; }
          const std::string failure = FailureOf([&, &write = write] { write(name); });
          if (!failure.empty()) out += std::string(what) + ": " + failure + "\n";
          if (WrittenText(source).find("new") == std::string::npos) out += std::string(what) + ": not saved\n";
          const std::string left = NamesIn(dir.Path());
          if (left != "target.txt volume.txt ") out += std::string(what) + ": left " + left + "\n";
        }
        return out;
      },
      20000, mountOver);
  if (failures.rfind("no mount here", 0) == 0) GTEST_SKIP() << failures;
  EXPECT_EQ(failures, "");
}

// A file the user may write but not read (another owner's, shared by group; one's own write-only
// file with a second name) cannot have its old bytes kept while it is written in place: the save is
// refused before it touches the file, saying why.
TEST(FileStream, AFileTheUserMayWriteButNotReadIsRefusedWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "files of another owner are made as root";
  zvtest::TUnprivilegedFolder dir("write-only");
  const std::string name = dir / "target.txt", other = dir / "other.txt";
  struct TCase {
    const char* What;
    uid_t Owner;
    mode_t Mode;
    bool Linked;
  };
  const TCase cases[] = {
      {"another's file shared by group", 0, 0620, false},
      {"one's own with a second name", zvtest::UnprivilegedUid(), 0222, true},
  };
  for (const TCase& c : cases) {
    for (const auto& [what, write] : kFileWriters) {
      if (std::string(what) == "created stream" || std::string(what) == "settings file") continue;  // in place
      SCOPED_TRACE(std::string(c.What) + ": " + what);
      { std::ofstream(name) << "old"; }
      ASSERT_EQ(::chown(name.c_str(), c.Owner, zvtest::UnprivilegedGid()), 0);
      ASSERT_EQ(::chmod(name.c_str(), c.Mode), 0);
      if (c.Linked) {
        ASSERT_EQ(::link(name.c_str(), other.c_str()), 0);
      }
      EXPECT_EQ(zvtest::RunUnprivileged([&, &write = write] { return FailureOf([&] { write(name); }); }),
                "Cannot create file \"" + name +
                    "\". It may be written but not read, so its old contents could not be kept to put back if the "
                    "save failed");
      EXPECT_EQ(WrittenText(name), "old");
      EXPECT_EQ(NamesIn(dir.Path()), c.Linked ? "other.txt target.txt " : "target.txt ");
      ::unlink(name.c_str());
      ::unlink(other.c_str());
    }
  }
}

// Without a temporary folder the old bytes of a save in place are kept beside the file, where its
// folder takes an unnamed file (a hard-linked file), else in memory, but only up to a bound: a
// bigger file (sparse here) in a folder the user may not write is refused untouched, saying why,
// rather than held whole.
TEST(FileStream, OldBytesTooManyToKeepInMemoryRefuseTheSaveInPlace) {
  zvtest::TUnprivilegedFolder dir("kept-bound");
  const std::string failures = zvtest::RunUnprivileged([&] {
    std::string out;
    ::setenv("TMPDIR", "/nonexistent-temporary-folder", 1);
    const std::string name = dir / "big.bin", other = dir / "other.bin";
    const Int64 size = Int64(300) << 20;
    for (const bool linked : {true, false}) {
      const std::string route = linked ? "hard link: " : "locked folder: ";
      {
        TFileStream f(name, fmCreate);
        f.SetSize(size);
      }
      if (linked) ::link(name.c_str(), other.c_str());
      else ::chmod(dir.Path().c_str(), 0555);
      const std::string failure = FailureOf([&] {
        TReplacingFileStream f(name);
        f.WriteBuffer("new", 3);
        f.Commit();
      });
      ::chmod(dir.Path().c_str(), 0755);
      const std::string refused = "Cannot create file \"" + name +
                                  "\". Its old contents could not be kept aside to put back if the save failed "
                                  "(No such file or directory)";
      if (failure != (linked ? "" : refused)) out += route + failure + "\n";
      const Int64 now = Int64(std::filesystem::file_size(name));
      if (now != (linked ? 3 : size)) out += route + "the file holds " + std::to_string(now) + " bytes\n";
      if (NamesIn(dir.Path()) != (linked ? "big.bin other.bin " : "big.bin ")) out += route + "left " + NamesIn(dir.Path()) + "\n";
      ::unlink(name.c_str());
      ::unlink(other.c_str());
    }
    return out;
  });
  EXPECT_EQ(failures, "");
}

// A full file system: the write is refused, and the system's reason is kept and named.
TEST(FileStream, AFullDeviceNamesTheSystemsReason) {
  TFileStream full("/dev/full", fmOpenWrite);
  const char data[100] = {};
  EXPECT_EQ(full.Write(data, sizeof data), 0);
  EXPECT_EQ(full.FailureReason(), "No space left on device");
  try {
    full.WriteBuffer(data, sizeof data);
    FAIL();
  } catch (const EWriteError& e) {
    EXPECT_STREQ(e.what(), "Stream write error (No space left on device)");
  }
  // A stream that knows no reason keeps the plain text.
  TMemoryStream memory;
  EXPECT_EQ(memory.FailureReason(), "");
}

TEST(MemoryStream, FilesCopyAndFixedMemory) {
  std::string name = testing::TempDir() + "/ms_file.bin";
  TMemoryStream m;
  m.WriteBuffer("0123456789", 10);
  m.SaveToFile(name);
  TMemoryStream back;
  back.LoadFromFile(name);
  EXPECT_EQ(back.Size(), 10);
  EXPECT_EQ(back.Position(), 0);
  EXPECT_EQ(std::string(static_cast<char*>(back.Memory()), 10), "0123456789");

  // CopyFrom with count 0 copies the whole source from its start.
  TMemoryStream copy;
  m.SetPosition(7);
  EXPECT_EQ(copy.CopyFrom(&m, 0), 10);
  EXPECT_EQ(copy.Size(), 10);
  m.SetPosition(8);
  EXPECT_THROW(copy.CopyFrom(&m, 5), EReadError);

  // Shrinking moves a position past the end back to the end.
  m.SetPosition(9);
  m.SetSize(4);
  EXPECT_EQ(m.Position(), 4);
  char c;
  m.SetPosition(20);
  EXPECT_EQ(m.Read(&c, 1), 0);
  m.SetPosition(-1);
  EXPECT_EQ(m.Read(&c, 1), 0);
  EXPECT_EQ(m.Write("x", 1), 0);

  // Caller memory: writes stop at its end.
  char block[4] = {0, 0, 0, 0};
  TCustomMemoryStream fixed;
  fixed.SetPointer(block, 4);
  EXPECT_EQ(fixed.Write("abcdef", 6), 4);
  EXPECT_EQ(std::string(block, 4), "abcd");
  m.Clear();
  EXPECT_EQ(m.Size(), 0);
  EXPECT_EQ(m.Memory(), nullptr);
}

TEST(Round, NonFiniteAndHugeValuesSaturate) {
  EXPECT_EQ(Round(std::nan("")), 0);
  EXPECT_EQ(Trunc(std::numeric_limits<double>::infinity()), INT64_MAX);
  EXPECT_EQ(Round(-1e300), INT64_MIN);
  EXPECT_EQ(Trunc(1e30L), INT64_MAX);
  EXPECT_EQ(Round(-2.5L), -2);
}

TEST(Colors, TextFormsRoundTrip) {
  struct Case {
    TColor Color;
    const char* Text;
  } cases[] = {{clRed, "clRed"},         {clWindowText, "clWindowText"}, {clNone, "clNone"},
               {0x00123456, "$00123456"}, {TColor(0x02FF0000), "$02FF0000"}};
  for (const Case& c : cases) {
    EXPECT_EQ(ColorToString(c.Color), c.Text);
    EXPECT_EQ(StringToColor(c.Text), c.Color) << c.Text;
  }
  // Names compare without case; clLtGray reads though clSilver is what writes.
  EXPECT_EQ(StringToColor(" CLLTGRAY "), clSilver);
  EXPECT_EQ(StringToColor("255"), clRed);
  TColor c = 7;
  EXPECT_FALSE(TryStringToColor("clNoSuchColour", c));
  EXPECT_FALSE(TryStringToColor("", c));
  EXPECT_EQ(c, 7);
  EXPECT_THROW(StringToColor("red"), EConvertError);
}
