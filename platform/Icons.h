// The platform's icons: 32-bit ARGB colour pixels with a 1-bit AND mask, as an icon handle holds
// them, and the desktop's icon for a file.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "PlatformIcon.h"
#include "SysTypes.h"

// The desktop's icon for the file FileName (by its content type, through the icon theme; any thread) at
// Size x Size pixels; null when the desktop has none.
std::unique_ptr<TPlatformIcon> GetShellFileIconHandle(const std::string& FileName, Integer Size = 32);

// The stock icon ids the library asks for. Linux has no stock icons: the error icon is one of
// our own, drawn in code and registered under its id.
constexpr Integer IDI_HAND = 32513;
// The icon registered under Id (the error icon registers itself at the first request); null
// for an id without one. The icon stays registered for the process's lifetime.
const TPlatformIcon* LoadStockIcon(Integer Id);
// Registers (or replaces) the icon under Id.
void RegisterStockIcon(Integer Id, const TPlatformIcon& Icon);

class TBitmap;
// Draws Icon scaled (nearest pixel) to Width x Height at (X, Y) into a 24-bit Bitmap, like the
// platform's DrawIconEx: pixels the AND mask leaves opaque are blended by their colour alpha
// over what is there, the others leave it. Alpha, when given, receives the icon's mask as an
// alpha plane of Width x Height bytes (255 opaque, the colour alpha where the icon has one).
// False, drawing nothing, for an empty icon, a size below 1 or a bitmap that is not 24-bit.
bool DrawIconEx(TBitmap* Bitmap, Integer X, Integer Y, const TPlatformIcon& Icon, Integer Width, Integer Height,
                std::vector<Byte>* Alpha);
