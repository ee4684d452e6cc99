// The desktop's stand-ins for the shell the thumbnail browser asks: the freedesktop thumbnail
// cache's names, icons of the icon theme, type descriptions and the computer's name. Every
// function here works from any thread (no QPixmap: theme files are read as images).
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Icons.h"
#include "SysTypes.h"

// The "file://" URI the thumbnail cache keys a file by (absolute path, percent-encoded).
std::string ShellThumbnailUri(const std::string& FileName);
// The cache file for Uri at the folder the requested size calls for: "normal" up to 128,
// "large" up to 256, "x-large" up to 512, "xx-large" beyond ($XDG_CACHE_HOME/thumbnails, or
// ~/.cache/thumbnails).
std::string ShellThumbnailCacheFile(const std::string& Uri, Integer Size);
// The largest side the cache folder of Size holds.
Integer ShellThumbnailFolderSize(Integer Size);

// The theme icon named IconName at about Size x Size (the nearest size the theme has, scaled);
// null when no theme has it.
std::unique_ptr<TPlatformIcon> GetThemeIcon(const std::string& IconName, Integer Size);
// The file's icon by its content type (the type's icon, then its generic icon); null without one.
std::unique_ptr<TPlatformIcon> GetThemeFileIcon(const std::string& FileName, Integer Size);
// Where icon themes are looked for and the theme used first ("hicolor" follows it). By default
// the XDG data folders and the desktop's theme, else "Adwaita". Tests point it at their own.
void SetIconThemeSearch(const std::vector<std::string>& Paths, const std::string& Theme);
// The description of the file's content type ("PNG image"); empty when unknown.
std::string GetShellTypeDescription(const std::string& FileName);
// The machine's host name; empty when it has none.
std::string GetComputerHostName();
