// The built program as a user starts it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ombrix_test_support.h"

extern char** environ;

namespace zvt_ombrix_program_test {

using namespace ombrixtest;

// Without a display the tool stops at once, saying why and how to run it, with a failing status
// (it used to run on the offscreen platform: nothing shown, nothing said, never ending).
TEST(OmbrixProgram, WithoutADisplayItStopsAndSaysHowToRunIt) {
  std::vector<std::string> kept;
  for (char** e = environ; *e; ++e) {
    const std::string var = *e;
    const std::string name = var.substr(0, var.find('='));
    if (name != "DISPLAY" && name != "WAYLAND_DISPLAY" && name != "QT_QPA_PLATFORM") kept.push_back(var);
  }
  std::vector<char*> env;
  for (std::string& v : kept) env.push_back(v.data());
  env.push_back(nullptr);
  const std::string folder = MakeProgramFolder("no-display");
  const std::string out = folder + "output.txt";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  char program[] = OMBRIX_PROGRAM;
  char* argv[] = {program, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program, &files, nullptr, argv, env.data()), 0);
  posix_spawn_file_actions_destroy(&files);
  // The bound only keeps a hanging program from hanging the test.
  int status = 0;
  pid_t done = 0;
  for (int i = 0; i < 1200 && done == 0; ++i) {
    done = waitpid(pid, &status, WNOHANG);
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the program did not end without a display";
  }
  const std::string said = ReadBytes(out);
  ASSERT_TRUE(WIFEXITED(status)) << said;
  EXPECT_EQ(WEXITSTATUS(status), 1) << said;
  EXPECT_NE(said.find("ombrix: no display to show the window on"), std::string::npos) << said;
  EXPECT_NE(said.find("xvfb-run ombrix"), std::string::npos) << said;
  std::filesystem::remove_all(folder);
}

}  // namespace zvt_ombrix_program_test
