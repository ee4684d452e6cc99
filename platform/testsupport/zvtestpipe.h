// A named pipe for the tests of code that must never wait on one. Header-only and free of the
// window system; reached through the `zv_testlocale` or `zv_testsupport` target.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zvtest {

// A named pipe (made here, removed at the end) for code that must never wait on one. Should the
// test still run after BoundMs (a hang: correct code is done long before), the watch opens the
// pipe's other end again and again, which lets go a reader caught in open() or read() and a
// writer caught in open(), and empties the pipe, which lets go a writer caught in write(): the
// test then fails on Stuck() instead of hanging the suite.
class TPipeWatch {
 public:
  explicit TPipeWatch(std::string Path, unsigned BoundMs = 15000) : FPath(std::move(Path)) {
    std::filesystem::remove(FPath);
    if (::mkfifo(FPath.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + FPath + ": " + std::strerror(errno));
    FThread = std::thread([this, BoundMs] {
      std::unique_lock<std::mutex> lock(FLock);
      if (FChanged.wait_for(lock, std::chrono::milliseconds(BoundMs), [this] { return FDone; })) return;
      FStuck = true;
      while (!FDone) {
        const int fd = ::open(FPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          char drained[65536];
          while (::read(fd, drained, sizeof drained) > 0) {
          }
          ::close(fd);
        }
        FChanged.wait_for(lock, std::chrono::milliseconds(2), [this] { return FDone; });
      }
    });
  }
  ~TPipeWatch() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FDone = true;
    }
    FChanged.notify_all();
    FThread.join();
    std::error_code ignored;
    std::filesystem::remove(FPath, ignored);
  }
  TPipeWatch(const TPipeWatch&) = delete;
  TPipeWatch& operator=(const TPipeWatch&) = delete;
  const std::string& Path() const { return FPath; }
  // Whether the bound passed while the test still ran: something waited on the pipe.
  bool Stuck() {
    std::lock_guard<std::mutex> g(FLock);
    return FStuck;
  }

 private:
  std::string FPath;
  std::mutex FLock;
  std::condition_variable FChanged;
  bool FDone = false, FStuck = false;
  std::thread FThread;
};

// Names that lead to no regular file, for code that must refuse them: the pipe's, a link to it
// made at PipeLink and, when the system has the character device Device, a link to that made at
// DeviceLink.
inline std::vector<std::string> NamesOfNoRegularFile(const TPipeWatch& Pipe, const std::string& PipeLink,
                                                     const char* Device, const std::string& DeviceLink) {
  std::vector<std::string> names = {Pipe.Path(), PipeLink};
  std::filesystem::create_symlink(Pipe.Path(), PipeLink);
  struct stat st {};
  if (::stat(Device, &st) == 0 && S_ISCHR(st.st_mode)) {
    names.push_back(DeviceLink);
    std::filesystem::create_symlink(Device, DeviceLink);
  }
  return names;
}

}  // namespace zvtest
