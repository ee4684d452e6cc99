// Bitmaps and cursors of the program by resource name, ready to draw (the raw blocks of bytes by
// type and name are in Resources.h). Whoever owns a resource (the program or a library) registers
// it once at start-up; loading hands out a copy. Names ignore case, like the platform's resource
// names.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Graphics.h"
#include "Messages.h"

ZV_DECLARE_EXCEPTION(EResNotFound, Exception)

void RegisterBitmapResource(const std::string& Name, const TBitmap& Bitmap);
bool BitmapResourceExists(const std::string& Name);
// A copy of the bitmap; raises EResNotFound "Resource NAME not found" for an unknown name.
std::unique_ptr<TBitmap> LoadBitmapResource(const std::string& Name);

// One colour of a mapped bitmap and what it becomes.
struct TColorMapEntry {
  TColor From, To;
};
// A copy of the bitmap with its colours remapped, as the platform's mapped bitmaps: with no map
// given, the standard one that turns black, dark grey, light grey and white into the button
// text, shadow, face and highlight colours (resolved now).
std::unique_ptr<TBitmap> LoadMappedBitmapResource(const std::string& Name,
                                                  const std::vector<TColorMapEntry>* Map = nullptr);

// A cursor from a colour image and an optional monochrome mask (see CreateCursorFromMask) or,
// without a mask, from the image with its alpha.
void RegisterCursorResource(const std::string& Name, const TBitmap& Image, const TBitmap* Mask, Integer HotX,
                            Integer HotY);
// The cursor of that name, made on first use and kept for the life of the process; 0 when no such
// resource exists.
HCURSOR LoadCursorResource(const std::string& Name);
