// A web server on 127.0.0.1 for download tests: the Python script beside the test data, run as a
// child process for the life of the object (http, https with a self-signed certificate, and ftp).
#pragma once
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <string>

namespace webtest {

// The server's script and certificate, found from any subsystem's test data folder.
inline const std::string kServerData = ZV_TEST_DATA_DIR "/../../../imageparams/tests/data";

class TWebServer {
 public:
  // Files is the folder served under /files/.
  explicit TWebServer(const std::string& Files = ".") {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    FPid = fork();
    if (FPid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      const std::string script = kServerData + "/download_server.py";
      execlp("python3", "python3", script.c_str(), Files.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    FStdin = in[1];
    if (FPid < 0) {
      close(out[0]);
      return;
    }
    if (FILE* f = fdopen(out[0], "r")) {
      if (std::fscanf(f, "%d %d %d", &FHttpPort, &FHttpsPort, &FFtpPort) != 3) FHttpPort = FHttpsPort = 0;
      std::fclose(f);
    } else {
      close(out[0]);
    }
  }
  ~TWebServer() {
    if (FStdin >= 0) close(FStdin);  // the server ends when its input closes
    if (FPid > 0) {
      int status = 0;
      waitpid(FPid, &status, 0);
    }
  }
  TWebServer(const TWebServer&) = delete;
  TWebServer& operator=(const TWebServer&) = delete;

  bool Running() const { return FHttpPort > 0 && FHttpsPort > 0; }
  std::string Http(const std::string& Path) const { return "http://127.0.0.1:" + std::to_string(FHttpPort) + Path; }
  std::string Https(const std::string& Path) const {
    return "https://127.0.0.1:" + std::to_string(FHttpsPort) + Path;
  }
  std::string Ftp(const std::string& Path) const { return "ftp://127.0.0.1:" + std::to_string(FFtpPort) + Path; }
  int HttpPort() const { return FHttpPort; }
  int HttpsPort() const { return FHttpsPort; }
  static std::string Certificate() { return kServerData + "/download_server.crt"; }

 private:
  pid_t FPid = -1;
  int FStdin = -1;
  int FHttpPort = 0, FHttpsPort = 0, FFtpPort = 0;
};

}  // namespace webtest
