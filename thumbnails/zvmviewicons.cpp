// The icon cache of the thumbnail view.
#include "zvmviewicons.h"
#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvtexthelpers.h"
#include "zvxBitmaps.h"

// Assign takes a non-const pointer, which is the only reason for the cast; the icon owns its own
// bitmap, so the caller keeps ownership of Picture.
TZVCachedIcon::TZVCachedIcon(const TZVBitmap& Picture, std::string Key)
    : FBitmap(std::make_unique<TZVBitmap>()), FKey(std::move(Key)) {
  FBitmap->Assign(const_cast<TZVBitmap*>(&Picture));
}

TZVCachedIcon::~TZVCachedIcon() = default;

TZVCachedIconList::TZVCachedIconList(const TZVVSoftShadow* ViewShadow, Integer Capacity)
    : FShadow(ViewShadow), FCapacity(Capacity) {
  if (FShadow) {
    FShadowEnabled = FShadow->Enabled;
    FShadowRadius = FShadow->Radius;
  }
}

TZVCachedIconList::~TZVCachedIconList() { Clear(); }

std::string TZVCachedIconList::KeyAt(Integer Index) const {
  if (Index < 0 || Index >= Count()) return std::string();
  auto it = FIcons.begin();
  std::advance(it, Index);
  return (*it)->Key();
}

void TZVCachedIconList::Clear() { FIcons.clear(); }

// For "a.jpg" this gives ".JPG~F" with kind 0 and ".JPG~I" with kind 1. An empty key means that
// the icon cannot be cached, and both Find and Add stop on it.
std::string TZVCachedIconList::MakeKey(Integer Kind, const std::string& FileName, bool IsFolder) {
  std::string key;
  if (IsFolder) {
    key = "~FOLDER";
  } else {
    std::string ext = GetLowerFileExt(FileName, true);
    if (ext.empty()) return std::string();
    key = AnsiUpperCase(ext);
  }
  return key + (Kind == zvmiCannotShow ? "~I" : "~F");
}

bool TZVCachedIconList::Find(Integer Kind, const std::string& FileName, bool Copy, TZVBitmap*& Bitmap, bool IsFolder) {
  // These icons differ from file to file.
  if (IsFolder || FileMatchesExtensionList(FileName, "*.exe;*.lnk;*.ico;")) return false;
  std::string key = MakeKey(Kind, FileName, IsFolder);
  // Icons drawn with the old shadow settings are stale, so one changed setting empties the whole
  // list and counts as a miss. Without a shadow object this check is skipped.
  if (FShadow && (FShadow->Enabled != FShadowEnabled || FShadow->Radius != FShadowRadius)) {
    FShadowEnabled = FShadow->Enabled;
    FShadowRadius = FShadow->Radius;
    Clear();
    return false;
  }
  if (key.empty()) return false;
  for (auto it = FIcons.begin(); it != FIcons.end(); ++it) {
    if (!AnsiSameText((*it)->Key(), key)) continue;
    if (Copy) {
      // A null Bitmap with Copy still counts as a hit and moves the icon to the front.
      if (Bitmap) Bitmap->Assign((*it)->Bitmap());
    } else {
      Bitmap = (*it)->Bitmap();
    }
    // Splicing relinks the node without touching the picture, so a pointer handed out above stays
    // valid until its icon is dropped.
    FIcons.splice(FIcons.begin(), FIcons, it);
    return true;
  }
  return false;
}

void TZVCachedIconList::Add(const TZVBitmap& Bitmap, Integer Kind, bool IsFolder, const std::string& FileName) {
  std::string key = MakeKey(Kind, FileName, IsFolder);
  // FEnabled starts as false, so nothing is stored until SetEnabled(true).
  if (!FEnabled || key.empty() || Bitmap.GetWidth() <= 1) return;
  for (auto it = FIcons.begin(); it != FIcons.end(); ++it)
    if (AnsiSameText((*it)->Key(), key)) {
      // A key that is already cached keeps its old picture and only moves to the front.
      FIcons.splice(FIcons.begin(), FIcons, it);
      return;
    }
  FIcons.push_front(std::make_unique<TZVCachedIcon>(Bitmap, key));
  // A capacity of 0 or less means no limit. One icon was added, so dropping the last one is enough
  // to restore the limit.
  if (FCapacity > 0 && Count() > FCapacity) FIcons.pop_back();
}
