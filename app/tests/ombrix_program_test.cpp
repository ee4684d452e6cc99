// The built program as a user starts it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "ombrix_test_support.h"

extern char** environ;

namespace zvt_ombrix_program_test {

using namespace ombrixtest;
namespace fs = std::filesystem;

struct TRun {
  bool Ended = false;
  int Status = 0;
  std::string Said;  // standard output and error
};

// Starts the program in Folder with the environment of the test, minus every display variable,
// plus Set; its output goes to Out. 0 when it could not be started.
pid_t StartProgram(const std::map<std::string, std::string>& Set, const std::string& Folder, const std::string& Out) {
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM" && name != "XDG_SESSION_TYPE" &&
        name != "WAYLAND_SOCKET" && !Set.count(name))
      kept.push_back(var);
  }
  for (const auto& [name, value] : Set) kept.push_back(name + "=" + value);
  std::vector<char*> env;
  for (std::string& v : kept) env.push_back(v.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  posix_spawn_file_actions_addchdir_np(&files, Folder.c_str());
  char program[] = OMBRIX_PROGRAM;
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program, &files, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&files);
  return spawned == 0 ? pid : 0;
}

// Runs the program (as StartProgram) to its end.
TRun RunProgram(const std::map<std::string, std::string>& Set, const std::string& Folder, const std::string& Out) {
  TRun run;
  const pid_t pid = StartProgram(Set, Folder, Out);
  if (pid == 0) return run;
  // The bound only keeps a hanging program from hanging the test.
  pid_t done = 0;
  for (int i = 0; i < 1200 && done == 0; ++i) {
    done = waitpid(pid, &run.Status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &run.Status, 0);
  }
  run.Ended = done != 0;
  run.Said = ReadBytes(Out);
  return run;
}

bool Listening(const std::string& Path, bool Abstract) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + (Abstract ? 1 : 0), Path.c_str(), Path.size());
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + Path.size() + (Abstract ? 1 : 0));
  const bool there = connect(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0;
  close(fd);
  return there;
}

// An X display number no server (nor a starting one) has.
int FreeDisplayNumber() {
  for (int n = 600 + getpid() % 300;; ++n) {
    const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") && !fs::exists(socket) && !Listening(socket, true))
      return n;
  }
}

// Without a display, or with one named that is not there, the tool stops at once with a failing
// status, saying which display it could not reach and naming a command that starts it from the
// folder it was started in (it used to run invisibly without one, and to abort in the toolkit with
// one that is not there).
TEST(OmbrixProgram, WithoutAReachableDisplayItStopsAndSaysHowToRunIt) {
  const std::string folder = MakeProgramFolder("no-display");
  const std::string runtime = folder.substr(0, folder.size() - 1);  // without its final "/"
  const std::string display = ":" + std::to_string(FreeDisplayNumber());
  const std::string wayland = "zv-no-compositor-" + std::to_string(getpid());
  const fs::path program = fs::path(OMBRIX_PROGRAM);
  // A socket's path has a bound that the test folder of a deep checkout can pass: the program then
  // says so instead of trying it.
  const std::string socketPath = runtime + "/" + wayland;
  const std::string waylandReason = socketPath.size() < sizeof(sockaddr_un{}.sun_path)
                                        ? "no compositor listens at " + socketPath
                                        : std::string("its path is too long");
  struct TCase {
    const char* What;
    std::map<std::string, std::string> Set;
    std::string StartedIn;
    std::vector<std::string> Says;
  };
  const TCase cases[] = {
      {"no display named", {}, program.parent_path().parent_path().string(), {"ombrix: no display to show the window on"}},
      {"an X display with no server",
       {{"DISPLAY", display}},
       "/",
       {"ombrix: cannot show the window: the X display \"" + display + "\" (DISPLAY) cannot be reached"}},
      {"the X platform asked for, its display with no server",
       {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}},
       folder,
       {"the X display \"" + display + "\" (DISPLAY) cannot be reached"}},
      {"a Wayland display with no compositor",
       {{"WAYLAND_DISPLAY", wayland}, {"XDG_RUNTIME_DIR", runtime}},
       program.parent_path().string(),
       {"ombrix: cannot show the window: the Wayland display \"" + wayland +
        "\" (WAYLAND_DISPLAY) cannot be reached: " + waylandReason}},
      {"both, neither there",
       {{"DISPLAY", display}, {"WAYLAND_DISPLAY", wayland}, {"XDG_RUNTIME_DIR", runtime}},
       folder,
       {"the Wayland display \"" + wayland + "\"", "the X display \"" + display + "\""}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TRun run = RunProgram(c.Set, c.StartedIn, folder + "output.txt");
    ASSERT_TRUE(run.Ended) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(run.Status)) << "signal " << WTERMSIG(run.Status) << ": " << run.Said;
    EXPECT_EQ(WEXITSTATUS(run.Status), 1) << run.Said;
    for (const std::string& text : c.Says) EXPECT_NE(run.Said.find(text), std::string::npos) << run.Said;
    // The command it names starts this program from where it was started.
    const std::string intro = "under a virtual display: xvfb-run ";
    const size_t at = run.Said.find(intro);
    ASSERT_NE(at, std::string::npos) << run.Said;
    std::string command = run.Said.substr(at + intro.size());
    command.erase(command.find_last_not_of("\n") + 1);
    EXPECT_NE(command.find('/'), std::string::npos) << command;  // not on PATH: it must be a path
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(fs::path(c.StartedIn) / command, program, ec)) << command << " from " << c.StartedIn;
  }
  fs::remove_all(folder);
}

// An X server started with -terminate ends when its last client leaves: the program's look at
// the display before the toolkit connects must not be that client (the server used to end
// there, and the toolkit then aborted on the display it had just been told was there).
TEST(OmbrixProgram, StartsOnAServerThatEndsWithItsLastClient) {
  const std::string folder = MakeProgramFolder("terminating-server");
  const int n = FreeDisplayNumber();
  const std::string display = ":" + std::to_string(n);
  std::string server = "Xvfb", screen = "-screen", zero = "0", size = "640x480x24", nolisten = "-nolisten",
              tcp = "tcp", terminate = "-terminate", shown = display;
  char* serverArgv[] = {server.data(), shown.data(), screen.data(), zero.data(), size.data(), nolisten.data(),
                        tcp.data(), terminate.data(), nullptr};
  pid_t xvfb = 0;
  ASSERT_EQ(posix_spawnp(&xvfb, "Xvfb", nullptr, nullptr, serverArgv, environ), 0) << "Xvfb is not installed";
  // Waited for without connecting: a connection of the test's own would end the server too.
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
  for (int i = 0; i < 1200 && !fs::exists(socket); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(socket)) << "the virtual display did not start";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // from its socket's creation to listening

  const pid_t program = StartProgram({{"DISPLAY", display}}, folder, folder + "output.txt");
  ASSERT_NE(program, 0);
  // Started: the toolkit's windows are on the server (its top-level windows are children of
  // the root). The server is asked only once the program holds a connection to it (a socket):
  // before that, the asking client would be the last to leave. The bounds only keep a broken
  // program from hanging the test.
  auto holdsASocket = [&] {
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(program) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
      if (fs::read_symlink(it->path(), ec).string().starts_with("socket:")) return true;
    return false;
  };
  bool windows = false, ended = false;
  int status = 0;
  for (int i = 0; i < 1200 && !windows && !ended; ++i) {
    ended = waitpid(program, &status, WNOHANG) == program;
    if (!ended && !holdsASocket()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    const std::string listing = folder + "windows.txt";
    const std::string ask = "xwininfo -display " + display + " -root -children > " + listing + " 2>/dev/null";
    windows = !ended && std::system(ask.c_str()) == 0 && ReadBytes(listing).find(" child") != std::string::npos &&
              ReadBytes(listing).find(" 0 children") == std::string::npos;
    if (!windows && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!ended) {
    kill(program, SIGTERM);
    waitpid(program, &status, 0);
  }
  kill(xvfb, SIGTERM);
  waitpid(xvfb, nullptr, 0);
  EXPECT_TRUE(windows) << "the program ended (status " << status << "): " << ReadBytes(folder + "output.txt");
  std::filesystem::remove_all(folder);
}

}  // namespace zvt_ombrix_program_test
