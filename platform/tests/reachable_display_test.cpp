// The display check of the programs and the one `make run` makes first (scripts/check-display.sh)
// are two writings of one rule: on the same environment they must give the same answer, or
// `make run` builds a tool that then stops, or stops before building one that would have run.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "QtEngine.h"

namespace zvt_reachable_display_test {

namespace fs = std::filesystem;

// Whether a program stops for want of a display, and the reason it gives (empty when none is
// named at all).
struct TAnswer {
  bool Stops = false;
  std::string Reason;
  bool operator==(const TAnswer&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TAnswer& A) {
  return Out << (A.Stops ? "stops: \"" + A.Reason + "\"" : std::string("goes on"));
}

// The variables the check reads; a case sets some of them and the rest are unset while it runs.
constexpr const char* kDisplayVariables[] = {"DISPLAY",         "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                             "XDG_SESSION_TYPE", "WAYLAND_SOCKET",  "XDG_RUNTIME_DIR"};

// The process's environment with one case's display variables, put back as it was at the end.
class TDisplayEnvironment {
 public:
  explicit TDisplayEnvironment(const std::map<std::string, std::string>& Set) {
    for (const char* name : kDisplayVariables) {
      const char* v = std::getenv(name);
      FSaved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(name);
    }
    for (const auto& [name, value] : Set) setenv(name.c_str(), value.c_str(), 1);
  }
  ~TDisplayEnvironment() {
    for (const auto& [name, value] : FSaved)
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
  }
  TDisplayEnvironment(const TDisplayEnvironment&) = delete;
  TDisplayEnvironment& operator=(const TDisplayEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> FSaved;
};

// What the program decides at start (NoDisplay, NoDisplayReason), asked of the environment now.
TAnswer ProgramAnswer() {
  if (zvqt::NoDisplayNamed()) return {true, ""};
  const std::string failure = zvqt::ProbeDisplays();
  return {!failure.empty(), failure};
}

// What the script says, read back from its message.
TAnswer ScriptAnswer() {
  const std::string command = std::string("sh '") + ZV_CHECK_DISPLAY_SCRIPT + "' zv-check 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {true, "the script could not be started"};
  std::string said;
  char buffer[512];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) said.append(buffer, n);
  const int status = pclose(pipe);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {false, ""};
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 1) return {true, "unexpected status: " + said};
  if (said.starts_with("zv-check: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)."))
    return {true, ""};
  const std::string intro = "zv-check: cannot show the window: ";
  const size_t end = said.find(". Run it on a desktop whose display it names");
  if (!said.starts_with(intro) || end == std::string::npos) return {true, "unexpected message: " + said};
  return {true, said.substr(intro.size(), end - intro.size())};
}

// An X display number that no server has, nor one starting (its lock file).
std::string FreeXDisplay() {
  for (int n = 700 + getpid() % 200;; ++n)
    if (!fs::exists("/tmp/.X" + std::to_string(n) + "-lock") && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
      return ":" + std::to_string(n);
}

TEST(ReachableDisplay, TheProgramAndTheMakeRunScriptGiveTheSameAnswer) {
  const char* tmp = std::getenv("TEST_TMPDIR");
  std::string runtime = tmp && *tmp ? tmp : fs::temp_directory_path().string();
  while (runtime.size() > 1 && runtime.back() == '/') runtime.pop_back();
  const std::string display = FreeXDisplay();
  const std::string absent = "zv-no-compositor-" + std::to_string(getpid());
  // A compositor's socket: the answer then turns on whether the toolkit's Wayland platform is
  // installed, which both look for in the same folders. (A test folder too deep for a socket's
  // address makes it one more path that is too long.)
  const std::string present = "zv-compositor-" + std::to_string(getpid());
  const std::string presentPath = runtime + "/" + present;
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  fs::remove(presentPath);
  if (presentPath.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, presentPath.c_str(), presentPath.size() + 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << presentPath;
    ASSERT_EQ(listen(listener, 1), 0);
  }
  const std::string tooLong = "/" + std::string(sizeof address.sun_path + 4, 'w');
  struct TCase {
    const char* What;
    std::map<std::string, std::string> Set;
    bool Stops;
    std::string Says;  // a part of the reason
  };
  const TCase cases[] = {
      {"no display named", {}, true, ""},
      {"DISPLAY naming no server", {{"DISPLAY", display}}, true,
       "the X display \"" + display + "\" (DISPLAY) cannot be reached: no X server answers there"},
      {"a Wayland display with no compositor", {{"WAYLAND_DISPLAY", absent}, {"XDG_RUNTIME_DIR", runtime}}, true,
       "the Wayland display \"" + absent + "\" (WAYLAND_DISPLAY) cannot be reached: "},
      {"a Wayland display whose path is longer than a socket's address holds", {{"WAYLAND_DISPLAY", tooLong}}, true,
       "cannot be reached: its path is too long"},
      {"a Wayland display without XDG_RUNTIME_DIR", {{"WAYLAND_DISPLAY", absent}}, true,
       "cannot be found: XDG_RUNTIME_DIR is not set"},
      {"both named, neither there",
       {{"DISPLAY", display}, {"WAYLAND_DISPLAY", absent}, {"XDG_RUNTIME_DIR", runtime}}, true,
       "; the X display \"" + display + "\""},
      {"the X platform asked for without DISPLAY", {{"QT_QPA_PLATFORM", "xcb"}}, true,
       "DISPLAY is not set for the X platform asked for"},
      {"the X platform asked for, its display with no server", {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", display}},
       true, "the X display \"" + display + "\" (DISPLAY) cannot be reached"},
      {"another platform asked for by name", {{"QT_QPA_PLATFORM", "offscreen"}}, false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const TDisplayEnvironment environment(c.Set);
    const TAnswer program = ProgramAnswer();
    EXPECT_EQ(ScriptAnswer(), program);
    EXPECT_EQ(program.Stops, c.Stops) << program;
    EXPECT_NE(program.Reason.find(c.Says), std::string::npos) << program;
  }
  {
    SCOPED_TRACE("a Wayland compositor there");
    const TDisplayEnvironment environment({{"WAYLAND_DISPLAY", present}, {"XDG_RUNTIME_DIR", runtime}});
    EXPECT_EQ(ScriptAnswer(), ProgramAnswer());
  }
  close(listener);
  fs::remove(presentPath);
}

}  // namespace zvt_reachable_display_test
