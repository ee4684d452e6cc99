// The virtual image list: many raster images kept as packed byte records ("entries") in one
// growing storage (a delete-on-close temporary file or memory), of which only a bounded number is
// mapped into memory at a time. Callers read an entry's bytes in place or borrow a TZVBitmap copy
// and hand it back, optionally writing changes back.
//
// Entry bytes, in order: the pixel rows bottom row first, each padded to 32 bits; for zv8p the
// 768-byte palette; with alpha one byte holding the alpha plane's full flag, then the alpha rows
// bottom row first.
//
// Every operation but the source-size and name-hash accessors runs under the list's re-entrant
// lock, so a loader thread may add images while the user-interface thread lends, saves and
// deletes them.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "SysTypes.h"
#include "zvpixels.h"

class TStream;
class TZVBitmap;
class TZVFileBuffer;
class TCriticalSection;

// One entry of the list. The list owns it; a pointer stays valid until the entry is deleted or
// the list cleared.
struct TZVVirtualImageEntry {
  Int64 Offset = 0;  // of the entry's bytes in the storage
  Int64 Size = 0;    // of the entry's bytes
  void* View = nullptr;  // the mapped bytes, nullptr when not mapped
  bool Lent = false;
  Integer SourceWidth = 0, SourceHeight = 0;  // of the image the entry was made from (set by the owner)
  bool HasAlpha = false;
  Byte Access = 0;  // of the current view: 1 read, 2 write, 3 both
  Integer Width = 0, Height = 0, BitsPerPixel = 0;
  TZVPixelFormat PixelFormat = zvNone;
  Integer NameHash = 0;
};

class TZVVirtualImageList {
 public:
  static constexpr Int64 kDefaultGrowStep = 0x40000;
  static constexpr Integer kRecordSize = 56;  // bytes of one entry record in the list stream

  TZVVirtualImageList(const std::string& NamePrefix, bool UseTemporaryFile);
  ~TZVVirtualImageList();
  TZVVirtualImageList(const TZVVirtualImageList&) = delete;
  TZVVirtualImageList& operator=(const TZVVirtualImageList&) = delete;

  // A new entry holding the bitmap (mapped for writing and filled), or nullptr when no space
  // could be had. An entry that cannot be mapped is returned without content.
  TZVVirtualImageEntry* AddImage(TZVBitmap* Bitmap);
  // The same, writing the bytes straight into the storage without mapping.
  TZVVirtualImageEntry* AddImageByWriting(TZVBitmap* Bitmap);

  // Lends a bitmap holding the entry's image (the same one while it is lent; each call adds a
  // reference); nullptr when the entry cannot be mapped. The list keeps ownership.
  TZVBitmap* AcquireBitmap(TZVVirtualImageEntry* Entry);
  // Gives back one reference of a lent bitmap, writing it into its entry first with WriteBack;
  // the last reference frees it. A bitmap that was not lent is ignored.
  // Gives back one lend of Bitmap; true while other lends of it remain.
  bool ReleaseBitmap(TZVBitmap* Bitmap, bool WriteBack);
  void ReleaseEntryBitmap(TZVVirtualImageEntry* Entry, bool WriteBack);

  // From the lent bitmap when there is one, else from the record.
  Integer GetImageWidth(TZVVirtualImageEntry* Entry);
  Integer GetImageHeight(TZVVirtualImageEntry* Entry);
  TZVPixelFormat GetImagePixelFormat(TZVVirtualImageEntry* Entry);

  // Record accessors without the lock.
  Integer GetOriginalWidth(const TZVVirtualImageEntry* Entry) const;
  Integer GetOriginalHeight(const TZVVirtualImageEntry* Entry) const;
  void SetOriginalWidth(TZVVirtualImageEntry* Entry, Integer Value);
  void SetOriginalHeight(TZVVirtualImageEntry* Entry, Integer Value);
  // HashWideStringMurmur2 of the text with seed 0x9747B28C; 0 for an empty text.
  void SetEntryNameHash(TZVVirtualImageEntry* Entry, const std::u16string& Text);

  // The first byte of the pixel rows: of the lent bitmap (TopRowFirst from its row order), else
  // of the entry mapped for reading (bottom row first). nullptr when it cannot be had.
  void* GetPixelData(TZVVirtualImageEntry* Entry, bool& TopRowFirst);
  // The 256-entry palette: the lent bitmap's, else the mapped entry's bytes.
  void* GetPaletteData(TZVVirtualImageEntry* Entry);
  // The alpha rows: nullptr without alpha; for a lent bitmap its alpha plane's pixels; else the
  // mapped entry's alpha rows, or nullptr when the stored full flag says every value is 255.
  void* GetAlphaData(TZVVirtualImageEntry* Entry, bool& TopRowFirst);

  Integer Count();
  // nullptr for any index outside the list.
  TZVVirtualImageEntry* GetEntry(Integer Index);
  Integer IndexOfEntry(const TZVVirtualImageEntry* Entry);

  // Returns the entry's space to the free list, frees its view and lent bitmap and removes it.
  // The last deletion re-creates the storage at one grow step.
  void DeleteImage(TZVVirtualImageEntry* Entry);
  // Frees every entry and lent bitmap and starts again with one grow step.
  void Clear();

  // The list stream: "VIRTUALIMAGELIST", version 1, the count, the 56-byte records and the
  // entries' bytes, packed. Loading gives false for another magic (nothing changed) and true for
  // a count of 0 or less (nothing changed); a damaged stream raises EZVException and leaves the
  // list as it was. Both take the lock.
  void SaveToStream(TStream* Stream);
  bool LoadFromStream(TStream* Stream);

  // The most entries mapped at once before a new mapping (at most this + 1 views exist).
  Integer MappingLimit = 10;

  // State for inspection.
  Int64 GrowStep() const { return FGrowStep; }
  Int64 StorageSize() const { return FStorageSize; }
  Int64 UsedEnd() const { return FUsedEnd; }
  Integer MappedCount();
  bool UsesTemporaryFile() const { return FUseFile; }

  // The entry size for an image of these dimensions.
  static Int64 EntrySizeFor(Integer Width, Integer Height, Integer BitsPerPixel, TZVPixelFormat PixelFormat,
                            bool HasAlpha);

 private:
  struct TFreeBlock {
    Int64 Offset;
    Int64 Size;
  };
  struct TLent {
    TZVVirtualImageEntry* Entry;
    std::unique_ptr<TZVBitmap> Bitmap;
    Integer RefCount;
  };
  bool PlaceEntry(TZVVirtualImageEntry* Entry, TZVBitmap* Bitmap, bool MapNow);
  bool MapEntry(TZVVirtualImageEntry* Entry, Byte Access);
  void UnmapEntry(TZVVirtualImageEntry* Entry);
  bool RecreateStorage(Int64 Size);
  void CopyBitmapToEntry(TZVBitmap* Bitmap, TZVVirtualImageEntry* Entry);
  void WriteBitmapToStorage(TZVBitmap* Bitmap, TZVVirtualImageEntry* Entry);
  bool FillBitmapFromEntry(TZVVirtualImageEntry* Entry, TZVBitmap* Bitmap);
  void WriteBack(TZVVirtualImageEntry* Entry, TZVBitmap* Bitmap);
  TLent* FindLent(const TZVVirtualImageEntry* Entry);
  TLent* FindLentBitmap(const TZVBitmap* Bitmap);
  void ReleaseLent(TLent* Lent, bool WriteBack);
  void ClearAll();

  std::string FNamePrefix;
  bool FUseFile;
  std::unique_ptr<TZVFileBuffer> FStorage;
  Int64 FStorageSize = kDefaultGrowStep;
  Int64 FGrowStep = kDefaultGrowStep;
  Int64 FLastAllocation = 0;
  Int64 FUsedEnd = 0;
  std::vector<std::unique_ptr<TZVVirtualImageEntry>> FEntries;
  std::vector<TFreeBlock> FFree;
  std::vector<TZVVirtualImageEntry*> FMapped;  // least recently used first
  std::vector<TLent> FLentList;
  std::unique_ptr<TCriticalSection> FLock;
};
