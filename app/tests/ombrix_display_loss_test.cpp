// The tool's window losing its X server (the desktop session ending under it): the toolkit ends
// the process from inside the message loop, and that end must be a clean exit, not a memory
// fault in the teardown of the libraries while the window still lives, nor the end by a signal
// that a write to the gone server raises. The window runs in a child process on an X server of
// the test's own, which the test then stops, or whose connection the child breaks under a write.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ombrix_test_support.h"
#include "zvtestsupport.h"

extern char** environ;

namespace zvt_ombrix_display_loss_test {

using namespace ombrixtest;

namespace {

constexpr const char* kChildVariable = "ZV_DISPLAY_LOSS_CHILD";

// A process started with its standard output into a pipe (read end returned) and its errors into
// ErrorFile (when given); 0 when it cannot start.
pid_t Spawn(const std::vector<std::string>& Argv, const std::vector<std::string>& Env, int& Out,
            const std::string& ErrorFile = "") {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  if (!ErrorFile.empty()) posix_spawn_file_actions_addopen(&fa, 2, ErrorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args, env;
  for (const std::string& a : Argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : Env) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return 0;
  }
  Out = fds[0];
  return pid;
}

// Reads lines from Fd until one for which Take holds, within Ms milliseconds; that line without
// its line end, or empty on time-out or end of output.
template <typename F>
std::string ReadLineUntil(int Fd, int Ms, F Take) {
  std::string line;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{Fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char c = 0;
    if (read(Fd, &c, 1) != 1) break;
    if (c != '\n') {
      line += c;
    } else if (Take(line)) {
      return line;
    } else {
      line.clear();
    }
  }
  return std::string();
}

// The child's exit status, waiting at most Ms milliseconds (then it is killed: -1).
int WaitStatus(pid_t Pid, int Ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  int status = 0;
  while (waitpid(Pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return status;
}

}  // namespace

// The socket of this process's connection to X display Display (":N"), or -1.
int DisplaySocket(const std::string& Display) {
  const std::string suffix = "/.X11-unix/X" + Display.substr(1);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    sockaddr_un peer{};
    socklen_t size = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0 || peer.sun_family != AF_UNIX) continue;
    // An abstract address starts with a zero byte; a path one is a string.
    const std::size_t offset = offsetof(sockaddr_un, sun_path);
    if (size <= offset + 1) continue;
    const std::string path(peer.sun_path + 1, size - offset - 1);
    if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        path.find('\0') == std::string::npos)
      return fd;
  }
  return -1;
}

// The child's side: the tool's window shown on the display it was given, then its message loop
// until the display goes away. With the variable set to "write", the child itself breaks its
// connection's sending side and writes to it, so the first to meet the broken connection is a
// write.
// Run only by the cases below.
TEST(OmbrixLostDisplayOnScreen, WindowUntilTheDisplayGoes) {
  const char* mode = std::getenv(kChildVariable);
  if (!mode) return;
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  auto w = MakeWindow(MakeProgramFolder("display-loss"));
  w->Show();
  zvtest::PumpUntilShown([&] { return w->Visible(); });
  std::printf("shown\n");
  std::fflush(stdout);
  if (std::string(mode) == "write") {
    const int fd = DisplaySocket(std::getenv("DISPLAY"));
    std::printf("%s\n", fd < 0 ? "no display socket" : "writes break");
    std::fflush(stdout);
    if (fd >= 0) {
      shutdown(fd, SHUT_WR);
      // The next request on the connection, as the toolkit's library sends it (NoOperation,
      // one four-byte unit), before the reading side has seen the server go.
      const unsigned char noOperation[4] = {127, 0, 1, 0};
      if (writev(fd, std::array<iovec, 1>{iovec{const_cast<unsigned char*>(noOperation), 4}}.data(), 1) < 0)
        std::printf("the write failed: %s\n", std::strerror(errno));
      std::fflush(stdout);
    }
  }
  Application->Run();
  std::printf("the message loop ended\n");
}

namespace {

struct TChildEnd {
  std::string Shown, Said;
  int Status = -1;
  std::string Errors;
};

// The window run in a child process on an X server of its own. Mode "1": the server stops once
// the window shows; "write": the child breaks its connection under a write (see above).
TChildEnd RunWindowUntilItsDisplayBreaks(const std::string& Mode) {
  TChildEnd end;
  // An X server of our own, on the first free display number (it writes the number when ready).
  int xOut = -1;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const pid_t x = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, env, xOut,
                        "/dev/null");
  if (x == 0) {
    end.Errors = "cannot start Xvfb";
    return end;
  }
  const std::string display = ReadLineUntil(xOut, 10000, [](const std::string&) { return true; });
  if (display.empty()) {
    kill(x, SIGTERM);
    waitpid(x, nullptr, 0);
    close(xOut);
    end.Errors = "Xvfb gave no display number";
    return end;
  }

  std::erase_if(env, [](const std::string& v) {
    return v.rfind("DISPLAY=", 0) == 0 || v.rfind("XAUTHORITY=", 0) == 0 || v.rfind("ASAN_OPTIONS=", 0) == 0;
  });
  env.push_back("DISPLAY=:" + display);
  env.push_back(std::string(kChildVariable) + "=" + Mode);
  // A fault found by the sanitizer ends the child with a status of its own, told apart from the
  // toolkit's exit(1); the leak check does not apply to a process ended from under its windows.
  env.push_back("ASAN_OPTIONS=detect_leaks=0:exitcode=86");
  const char* tmp = std::getenv("TEST_TMPDIR");
  const std::string errors = std::string(tmp ? tmp : "/tmp/") + "display-loss-" + std::to_string(getpid()) + ".txt";
  int childOut = -1;
  const pid_t child = Spawn({"/proc/self/exe", "--gtest_filter=OmbrixLostDisplayOnScreen.*"}, env, childOut, errors);
  if (child != 0) {
    end.Shown = ReadLineUntil(childOut, 30000, [](const std::string& l) { return l == "shown"; });
    if (Mode == "write") end.Said = ReadLineUntil(childOut, 10000, [](const std::string&) { return true; });
    if (Mode != "write") kill(x, SIGTERM);
    end.Status = WaitStatus(child, 30000);
    close(childOut);
  }
  kill(x, SIGTERM);
  waitpid(x, nullptr, 0);
  close(xOut);
  end.Errors = ReadBytes(errors);
  std::remove(errors.c_str());
  return end;
}

// The end the toolkit gives a process whose display connection broke: exit(1), no signal, no
// fault found by the sanitizer.
void ExpectTheToolkitsEnd(const TChildEnd& End) {
  EXPECT_EQ(End.Shown, "shown") << End.Errors;
  ASSERT_TRUE(End.Status != -1) << "the tool did not end when its display went away\n" << End.Errors;
  EXPECT_FALSE(WIFSIGNALED(End.Status)) << "signal " << WTERMSIG(End.Status) << "\n" << End.Errors;
  ASSERT_TRUE(WIFEXITED(End.Status)) << End.Errors;
  EXPECT_EQ(WEXITSTATUS(End.Status), 1) << End.Errors;
  EXPECT_EQ(End.Errors.find("Sanitizer"), std::string::npos) << End.Errors;
}

bool OnX() {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  return qpa && std::string(qpa) == "xcb";
}

}  // namespace

TEST(OmbrixOnScreen, LosingTheDisplayEndsTheToolWithoutAMemoryFault) {
  if (!OnX()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  ExpectTheToolkitsEnd(RunWindowUntilItsDisplayBreaks("1"));
}

// A write is as likely as a read to meet the gone server first; it must not end the tool by
// SIGPIPE before the toolkit ends it.
TEST(OmbrixOnScreen, AWriteToABrokenDisplayEndsTheToolAsTheToolkitDoes) {
  if (!OnX()) GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  const TChildEnd end = RunWindowUntilItsDisplayBreaks("write");
  EXPECT_EQ(end.Said, "writes break") << end.Errors;
  ExpectTheToolkitsEnd(end);
}

}  // namespace zvt_ombrix_display_loss_test
