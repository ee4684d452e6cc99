// The ImageMagick bridge: its libraries, loaded on request from the system's library folders,
// and the page count of a document file through its identify tool.
#pragma once
#include <string>
#include <vector>
#include "SysTypes.h"

class TStream;

class TZVMiscPluginsImageMagick {
 public:
  // Wand and core library names by position: 0 ImageMagick 6, 1 ImageMagick 7.
  static const char* const kWandNames[2];
  static const char* const kCoreNames[2];
  // The folders the libraries are loaded from (absolute; never the working folder), the
  // identify program (absolute path) and its time limit. Tests point them elsewhere.
  static std::vector<std::string> LibraryFolders;
  static std::string IdentifyProgram;
  static Integer IdentifyTimeoutMs;

  // Loads the libraries when either is missing; true when both are loaded.
  static bool IsImageMagickAvailable();
  static void LoadImageMagickLibraries(bool Reload);
  static void UnloadImageMagickLibraries();
  static bool WandLoaded();
  static bool CoreLoaded();
  // The pages of the file behind a named file stream (TFileStream or TZVWideFileStream); 0 for
  // other streams and when anything is missing or unreadable.
  static Integer GetImageMagickPageCount(TStream* Stream);
  // The number after the marker "number of pages in the file: " up to CR LF; 0 otherwise.
  static Integer ParsePageCountAnswer(const std::string& Output);
};

// The library shut-down's step.
void UnloadImageMagickLibraries();
Integer GetImageMagickPageCount(TStream* Stream);
