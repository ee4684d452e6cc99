// Python PIL as an independent reader and writer for the codec tests (skipped when missing).
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>
#include "SysTypes.h"

namespace pilcheck {
// Debian's interpreter first: its PIL is the one python3-pil installs.
inline std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

inline bool HasPil() { return std::system((Python() + " -c 'import PIL' 2>/dev/null").c_str()) == 0; }

inline std::string Temp(const std::string& Name) {
  return "/tmp/zv-codec-test-" + std::to_string(getpid()) + "-" + Name;
}

// Runs a PIL snippet with sys.argv[1:] = Args; true when it exits cleanly.
inline bool RunPil(const std::string& Code, const std::vector<std::string>& Args) {
  const std::string script = Temp("script.py");
  std::ofstream(script) << "import sys\nfrom PIL import Image, PngImagePlugin\n" << Code << "\n";
  std::string cmd = Python() + " " + script;
  for (const auto& a : Args) cmd += " '" + a + "'";
  const bool ok = std::system(cmd.c_str()) == 0;
  std::remove(script.c_str());
  return ok;
}

inline std::vector<Byte> Slurp(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<Byte>(std::istreambuf_iterator<char>(f), {});
}
}  // namespace pilcheck
