// The icon cache of the thumbnail view: the placeholder icons shown while an image loads and
// instead of an image that cannot be shown, one per file extension and kind, most recently used
// first.
#pragma once
#include <list>
#include <memory>
#include <string>
#include "Components.h"

class TZVBitmap;
class TZVVSoftShadow;

// One cached icon: an owned copy of the picture and its upper-case key.
class TZVCachedIcon {
 public:
  TZVCachedIcon(const TZVBitmap& Picture, std::string Key);
  ~TZVCachedIcon();
  TZVBitmap* Bitmap() const { return FBitmap.get(); }
  const std::string& Key() const { return FKey; }

 private:
  std::unique_ptr<TZVBitmap> FBitmap;
  std::string FKey;
};

// Kinds of placeholder icon.
constexpr Integer zvmiWhileLoading = 0, zvmiCannotShow = 1;

// The cache reads the soft-shadow settings of its view (the icons are drawn with the shadow),
// so it is created with that settings object rather than the view itself.
class TZVCachedIconList {
 public:
  TZVCachedIconList(const TZVVSoftShadow* ViewShadow, Integer Capacity);
  ~TZVCachedIconList();

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value) { FEnabled = Value; }
  Integer Capacity() const { return FCapacity; }
  Integer Count() const { return static_cast<Integer>(FIcons.size()); }
  // The keys from the front (most recently used) to the back.
  std::string KeyAt(Integer Index) const;

  void Clear();
  // The cached icon of a file name and kind: copied into Bitmap when Copy (Bitmap must then be a
  // bitmap), else Bitmap points at the cache's own picture. False for "*.exe;*.lnk;*.ico;",
  // folders, names without extension and after a change of the view's soft shadow.
  bool Find(Integer Kind, const std::string& FileName, bool Copy, TZVBitmap*& Bitmap, bool IsFolder);
  void Add(const TZVBitmap& Bitmap, Integer Kind, bool IsFolder, const std::string& FileName);

  // "~FOLDER" or the upper-case extension with its dot, then "~I" (kind 1) or "~F" (kind 0);
  // empty for a file without extension.
  static std::string MakeKey(Integer Kind, const std::string& FileName, bool IsFolder);

 private:
  const TZVVSoftShadow* FShadow;
  Integer FCapacity;
  bool FEnabled = false;
  std::list<std::unique_ptr<TZVCachedIcon>> FIcons;
  bool FShadowEnabled = false;
  double FShadowRadius = 3.0;
};
