// What the thumbnail view asks the desktop for: ready-made thumbnails from the freedesktop
// thumbnail cache (read only; no thumbnailer is run), icons from the icon theme, the computer's
// icon and name, and type and display names. Every function works from any thread and answers
// false or an empty text instead of raising.
#pragma once
#include <string>
#include "SysTypes.h"

class TZVBitmap;
class TStream;

// Where one of these functions answers false or empty because something raised, the call and the
// exception's text are kept as the thread's last reason (ZVLastReason, zvlastreason.h);
// GetShellThumbnail starts by clearing it.
// The file matches the global video extension list.
bool IsShellVideoFile(const std::string& FileName);
// The cached thumbnail of the file from the cache folder the size calls for: it counts only when
// its "Thumb::URI" and "Thumb::MTime" match the file. True when it is wider than 10 pixels.
bool GetShellThumbnail(const std::string& FileName, TZVBitmap* Bitmap, Integer Width, Integer Height);
// Reads one thumbnail-cache file (a PNG written by another program): true when it is a PNG of at
// most MaxSide pixels a side whose "Thumb::URI" is Uri and "Thumb::MTime" is MTime.
bool ReadShellThumbnailFile(TStream* Stream, const std::string& Uri, Int64 MTime, Integer MaxSide, TZVBitmap* Bitmap);
// The file's icon: size kind 4 (jumbo) 256, 2 48, 1 16, other kinds 32 pixels.
bool GetShellIconOfSize(const std::string& FileName, TZVBitmap* Bitmap, Integer SizeKind);
// The desktop's icon for the file FileName into Bitmap; false when there is none.
bool LoadShellIconBitmap(const std::string& FileName, TZVBitmap* Bitmap);
// Stock ids 99 (drive), 3 (folder) and 0 (generic document) from the icon theme.
bool GetStockIcon(Integer Id, TZVBitmap* Bitmap);
// The computer's icon (when Bitmap is given) and its name: the host name, "This PC" when empty.
void GetComputerIcon(TZVBitmap* Bitmap, std::string& Name);
void GetComputerDisplayName(std::string& Name);
// The content type's description, and the file's display name (its name without the folder).
std::string GetShellTypeName(const std::string& FileName);
std::string GetShellDisplayName(const std::string& FileName);
// The platform-version test of the shell functions: always the newer platform here.
inline bool ShellIsNewerPlatform() { return true; }
// OLE start-up: nothing to do here.
inline void ShellOleInitialize() {}
