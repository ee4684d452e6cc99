// The tool's window losing its X server (the desktop session ending under it): the toolkit ends
// the process from inside the message loop, and that end must be a clean exit, not a memory
// fault in the teardown of the libraries while the window still lives. The window runs in a
// child process on an X server of the test's own, which the test then stops.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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

// The child's side: the tool's window shown on the display it was given, then its message loop
// until the display goes away. Run only by the case below.
TEST(OmbrixLostDisplayOnScreen, WindowUntilTheDisplayGoes) {
  if (!std::getenv(kChildVariable)) return;
  setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
  auto w = MakeWindow(MakeProgramFolder("display-loss"));
  w->Show();
  zvtest::PumpUntilShown([&] { return w->Visible(); });
  std::printf("shown\n");
  std::fflush(stdout);
  Application->Run();
  std::printf("the message loop ended\n");
}

TEST(OmbrixOnScreen, LosingTheDisplayEndsTheToolWithoutAMemoryFault) {
  const char* qpa = std::getenv("QT_QPA_PLATFORM");
  if (!qpa || std::string(qpa) != "xcb") GTEST_SKIP() << "needs an X display (QT_QPA_PLATFORM=xcb)";
  // An X server of our own, on the first free display number (it writes the number when ready).
  int xOut = -1;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const pid_t x = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten", "tcp"}, env, xOut,
                        "/dev/null");
  ASSERT_NE(x, 0) << "cannot start Xvfb";
  const std::string display = ReadLineUntil(xOut, 10000, [](const std::string&) { return true; });
  ASSERT_FALSE(display.empty()) << "Xvfb gave no display number";

  std::erase_if(env, [](const std::string& v) {
    return v.rfind("DISPLAY=", 0) == 0 || v.rfind("XAUTHORITY=", 0) == 0 || v.rfind("ASAN_OPTIONS=", 0) == 0;
  });
  env.push_back("DISPLAY=:" + display);
  env.push_back(std::string(kChildVariable) + "=1");
  // A fault found by the sanitizer ends the child with a status of its own, told apart from the
  // toolkit's exit(1); the leak check does not apply to a process ended from under its windows.
  env.push_back("ASAN_OPTIONS=detect_leaks=0:exitcode=86");
  const char* tmp = std::getenv("TEST_TMPDIR");
  const std::string errors = std::string(tmp ? tmp : "/tmp/") + "display-loss-" + std::to_string(getpid()) + ".txt";
  int childOut = -1;
  const pid_t child = Spawn({"/proc/self/exe", "--gtest_filter=OmbrixLostDisplayOnScreen.*"}, env, childOut, errors);
  ASSERT_NE(child, 0);
  const std::string shown = ReadLineUntil(childOut, 30000, [](const std::string& l) { return l == "shown"; });
  kill(x, SIGTERM);
  waitpid(x, nullptr, 0);
  const int status = WaitStatus(child, 30000);
  const std::string stderrText = ReadBytes(errors);
  std::remove(errors.c_str());
  close(xOut);
  close(childOut);

  EXPECT_EQ(shown, "shown");
  ASSERT_TRUE(status != -1) << "the tool did not end when its display went away";
  EXPECT_FALSE(WIFSIGNALED(status)) << "signal " << WTERMSIG(status) << "\n" << stderrText;
  ASSERT_TRUE(WIFEXITED(status)) << stderrText;
  // The toolkit's own status for a broken display connection.
  EXPECT_EQ(WEXITSTATUS(status), 1) << stderrText;
  EXPECT_EQ(stderrText.find("Sanitizer"), std::string::npos) << stderrText;
}

}  // namespace zvt_ombrix_display_loss_test
