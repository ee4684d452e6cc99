// Helpers shared by the thumbnail browser's tests.
#pragma once
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include "SysTypes.h"

namespace mviewtest {

// What every thread of this process has read from files so far (the kernel's count of read
// calls): a bound on what loads read, with no clock.
inline Int64 BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  Int64 value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  ADD_FAILURE() << "the system keeps no count of the bytes read";
  return 0;
}

// A sparse file of Size bytes, Head and then zeros: it takes no room on the disk.
inline std::string WriteZeros(const std::string& Path, UInt64 Size, const std::string& Head = "") {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Head;
  std::filesystem::resize_file(Path, Size);
  return Path;
}

}  // namespace mviewtest
