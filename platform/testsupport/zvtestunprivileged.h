// Runs a part of a test as a user without special rights. The tests run as root here and in CI,
// and root may write any file: what a user meets at a file not theirs to write is seen only
// from a process that has given those rights up. Header-only and free of the window system; reached
// through the `zv_testlocale` or `zv_testsupport` target.
#pragma once

#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace zvtest {

// The user and group that RunUnprivileged runs as: "nobody" when the tests run as root, else the
// user running them (who already has no special rights).
inline uid_t UnprivilegedUid() {
  if (::geteuid() != 0) return ::geteuid();
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_uid : 65534;
}
inline gid_t UnprivilegedGid() {
  if (::geteuid() != 0) return ::getegid();
  const passwd* pw = ::getpwnam("nobody");
  return pw ? pw->pw_gid : 65534;
}

// A new empty folder that the unprivileged user owns (and so may write), removed at the end.
class TUnprivilegedFolder {
 public:
  explicit TUnprivilegedFolder(const std::string& Name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (Name + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    FPath = pattern;
    if (::chown(FPath.c_str(), UnprivilegedUid(), UnprivilegedGid()) != 0 || ::chmod(FPath.c_str(), 0755) != 0)
      throw std::runtime_error("chown " + FPath + ": " + std::strerror(errno));
  }
  ~TUnprivilegedFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TUnprivilegedFolder(const TUnprivilegedFolder&) = delete;
  TUnprivilegedFolder& operator=(const TUnprivilegedFolder&) = delete;
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// Runs Body in a child process that has dropped to UnprivilegedUid and UnprivilegedGid, and gives
// back what Body returned: empty when all went as it should, else what went wrong. Why the child
// could not run or end is given the same way. A child still running after BoundMs (a hang: Body is
// done long before) is killed, so that the test fails rather than hangs. AsRootFirst, when given,
// runs in the child before it drops its rights (to set up what only root may, such as a mount of
// the child's own); what it returns, when not empty, is given back instead of running Body.
inline std::string RunUnprivileged(const std::function<std::string()>& Body, unsigned BoundMs = 20000,
                                   const std::function<std::string()>& AsRootFirst = {}) {
  int channel[2];
  if (::pipe(channel) != 0) return std::string("pipe: ") + std::strerror(errno);
  const pid_t child = ::fork();
  if (child < 0) return std::string("fork: ") + std::strerror(errno);
  if (child == 0) {
    ::close(channel[0]);
    std::string result;
    if (AsRootFirst) {
      try {
        result = AsRootFirst();
      } catch (const std::exception& e) {
        result = std::string("raised as root: ") + e.what();
      }
    }
    if (!result.empty()) {
      // set up failed (or the test says why it cannot run): given back as it is
    } else if (::setgroups(0, nullptr) != 0 && ::geteuid() == 0) {
      result = std::string("setgroups: ") + std::strerror(errno);
    } else if (::setgid(UnprivilegedGid()) != 0) {
      result = std::string("setgid: ") + std::strerror(errno);
    } else if (::setuid(UnprivilegedUid()) != 0) {
      result = std::string("setuid: ") + std::strerror(errno);
    } else if (::geteuid() == 0) {
      result = "still root after setuid";
    } else {
      try {
        result = Body();
      } catch (const std::exception& e) {
        result = std::string("raised: ") + e.what();
      } catch (...) {
        result = "raised something";
      }
    }
    size_t done = 0;
    while (done < result.size()) {
      const ssize_t n = ::write(channel[1], result.data() + done, result.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    // Straight out: the child must not run the parent's exit handlers (the leak check among them).
    ::_exit(0);
  }
  ::close(channel[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(BoundMs);
  int status = 0;
  bool ended = false;
  while (!ended) {
    const pid_t r = ::waitpid(child, &status, WNOHANG);
    if (r == child) ended = true;
    else if (r < 0 && errno != EINTR) break;
    else if (std::chrono::steady_clock::now() > deadline) break;
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!ended) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ::close(channel[0]);
    return "the unprivileged part did not end";
  }
  std::string result;
  char buffer[4096];
  ssize_t n = 0;
  while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0) result.append(buffer, size_t(n));
  ::close(channel[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (the unprivileged part ended abnormally)";
  return result;
}

}  // namespace zvtest
