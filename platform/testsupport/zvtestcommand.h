// Running a peer program from a test (exiftool, tiffinfo, ...) and reading what it prints.
// Header-only and free of the window system; reached through the `zv_testlocale` or
// `zv_testsupport` target.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zvtest {

// What the shell command writes to its standard output (empty when it cannot be started).
inline std::string CommandOutput(const std::string& Command) {
  std::string out;
  if (FILE* f = popen(Command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, f)) out += buffer;
    pclose(f);
  }
  return out;
}

// Whether a program of that name is on the PATH.
inline bool HaveTool(const std::string& Name) {
  return std::system(("command -v " + Name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace zvtest
