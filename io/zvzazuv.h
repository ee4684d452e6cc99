// The loader of the optional add-on library (its JPEG 2000 codec and camera RAW decoder). No
// build of this project ships the add-on: the loader finds nothing and every caller takes its
// built-in path, trying the candidates again on each later call.
#pragma once
#include <string>

// The add-on's root interface: a factory whose layout belongs to the add-on.
struct TZAZuvRoot;

// Candidate file names, tried in order, and the version the add-on must have.
extern const char* const kZAZuvCandidates[4];
extern const char* const kZAZuvRequiredVersion;
// The folder the candidates are loaded from, by absolute path: the program's own folder
// (empty: found from /proc/self/exe). Never the library search path or the working folder.
extern std::string ZAZuvModuleFolder;

TZAZuvRoot* GetZAZuv();
bool IsZAZuvAvailable();
void InitializeZAZuv(const std::string& FileName, bool Reload);
void LoadZAZuvFile(const std::string& FileName);
void UnloadZAZuv();
void UnloadAddOnModule();
// Appends Message and CR LF to the global add-on log while it holds at most 2000 characters.
void ZAZuvLog(const std::string& Message);
