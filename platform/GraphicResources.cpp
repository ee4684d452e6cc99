/*
 * Keeps two process-wide tables, one of bitmaps and one of cursors, keyed by upper-cased name and
 * guarded by a single mutex. Registering stores a private copy of the images. Loading a bitmap
 * returns another copy, so a caller may alter it freely; the mapped load recolours such a copy. A
 * cursor is instead built from the stored images at its first load, and later loads return the
 * same handle.
 */
#include "GraphicResources.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "WinApi.h"

namespace {

struct TCursorRes {
  std::unique_ptr<TBitmap> Image, Mask;
  Integer HotX = 0, HotY = 0;
  HCURSOR Made = 0;
};

struct TStore {
  std::mutex Lock;
  std::map<std::string, std::unique_ptr<TBitmap>> Bitmaps;
  std::map<std::string, TCursorRes> Cursors;
};

// Built at the first call, so a registration made from another unit's static initialiser finds the
// tables constructed.
TStore& Store() {
  static TStore s;
  return s;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 may have.
std::string Key(const std::string& Name) {
  std::string k = Name;
  for (char& c : k) c = char(std::toupper(static_cast<unsigned char>(c)));
  return k;
}

std::unique_ptr<TBitmap> Copy(const TBitmap& B) {
  auto b = std::make_unique<TBitmap>();
  b->Assign(&B);
  return b;
}

}  // namespace

void RegisterBitmapResource(const std::string& Name, const TBitmap& Bitmap) {
  TStore& s = Store();
  std::lock_guard<std::mutex> g(s.Lock);
  s.Bitmaps[Key(Name)] = Copy(Bitmap);
}

bool BitmapResourceExists(const std::string& Name) {
  TStore& s = Store();
  std::lock_guard<std::mutex> g(s.Lock);
  return s.Bitmaps.count(Key(Name)) != 0;
}

std::unique_ptr<TBitmap> LoadBitmapResource(const std::string& Name) {
  TStore& s = Store();
  std::lock_guard<std::mutex> g(s.Lock);
  auto it = s.Bitmaps.find(Key(Name));
  if (it == s.Bitmaps.end()) throw EResNotFound("Resource " + Name + " not found");
  return Copy(*it->second);
}

// Runs without the store's lock: LoadBitmapResource takes and releases it, and the work here
// touches only the returned copy.
std::unique_ptr<TBitmap> LoadMappedBitmapResource(const std::string& Name, const std::vector<TColorMapEntry>* Map) {
  std::unique_ptr<TBitmap> b = LoadBitmapResource(Name);
  std::vector<TColorMapEntry> standard = {{0x000000, clBtnText},
                                          {0x808080, clBtnShadow},
                                          {0xC0C0C0, clBtnFace},
                                          {0xFFFFFF, clBtnHighlight}};
  const std::vector<TColorMapEntry>& map = Map ? *Map : standard;
  // The first matching entry wins and its result is not looked up again, so a map may swap two
  // colours. An unmatched colour comes back unchanged.
  auto remap = [&](TColor c) {
    for (const TColorMapEntry& e : map)
      if ((c & 0xFFFFFF) == ColorToRGBValue(e.From)) return ColorToRGBValue(e.To);
    return c;
  };
  if (b->BitCount() <= 8) {
    // Palette bitmaps remap their colour table.
    std::vector<TRGBQuad> t = b->ColorTable();
    for (TRGBQuad& q : t) {
      TColor c = remap(TColorFromRGB(q.rgbRed, q.rgbGreen, q.rgbBlue));
      // A TColor holds red in its low byte, while the quad starts with blue: 0x0000FF (red)
      // becomes {0, 0, 255, 0}.
      q = TRGBQuad{Byte((c >> 16) & 0xFF), Byte((c >> 8) & 0xFF), Byte(c & 0xFF), 0};
    }
    b->SetDIBColorTable(0, Integer(t.size()), t.data());
    return b;
  }
  for (Integer y = 0; y < b->Height(); ++y)
    for (Integer x = 0; x < b->Width(); ++x) {
      TColor c = b->GetPixelColor(x, y);
      TColor r = remap(c);
      if (r != c) b->SetPixelColor(x, y, r);
    }
  return b;
}

void RegisterCursorResource(const std::string& Name, const TBitmap& Image, const TBitmap* Mask, Integer HotX,
                            Integer HotY) {
  TStore& s = Store();
  std::lock_guard<std::mutex> g(s.Lock);
  TCursorRes& r = s.Cursors[Key(Name)];
  // The handle made from the previous images goes; clearing Made below lets the next load build
  // one from the new images.
  if (r.Made) DestroyCursor(r.Made);
  r.Image = Copy(Image);
  r.Mask = Mask ? Copy(*Mask) : nullptr;
  r.HotX = HotX;
  r.HotY = HotY;
  r.Made = 0;
}

HCURSOR LoadCursorResource(const std::string& Name) {
  TStore& s = Store();
  std::lock_guard<std::mutex> g(s.Lock);
  auto it = s.Cursors.find(Key(Name));
  if (it == s.Cursors.end()) return 0;
  TCursorRes& r = it->second;
  // Made under the lock, so two threads cannot both create it. A failed creation leaves 0, and the
  // next call tries again.
  if (!r.Made)
    r.Made = r.Mask ? CreateCursorFromMask(r.Image.get(), r.Mask.get(), r.HotX, r.HotY)
                    : CreateCursorFromBitmap(r.Image.get(), r.HotX, r.HotY);
  return r.Made;
}
