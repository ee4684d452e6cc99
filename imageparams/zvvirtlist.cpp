// The virtual image list: placement in one growing storage with a first-fit free list, bounded
// mapping (least recently used views go first), lent bitmaps with reference counts and the list
// stream.
#include "zvvirtlist.h"
#include <algorithm>
#include <cstring>
#include <limits>
#include "Classes.h"
#include "SyncObjs.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvdict.h"
#include "zvfilebuf.h"
#include "zvstreamrec.h"
#include "zvxBitmaps.h"

namespace {

// The signature is stored as a length of 16 followed by these 16 characters without the
// terminating zero. LoadFromStream returns false when either differs, before it has touched the
// list.
const char kVirtualListMagic[] = "VIRTUALIMAGELIST";
constexpr Integer kVirtualListMagicLength = 16;
// Room for 256 colours of three bytes. A zv8p entry reserves all of it even when the bitmap's
// palette is shorter, so the position of the alpha data depends on the layout alone.
constexpr Int64 kVirtualPaletteBytes = 768;
constexpr Int64 kVirtualCopyChunk = 0x100000;

// Bytes of one row, rounded up to a multiple of four. At width 5 and 24 bits that is 120 bits,
// (120 + 31) / 32 = 4 words, so 16 bytes. The product is taken in 64 bits so that a wide image
// can't overflow it.
Int64 VirtRowLength(Integer Width, Integer Bits) { return (static_cast<Int64>(Width) * Bits + 31) / 32 * 4; }

// The entry bytes of a bitmap, produced piece by piece for a sink that copies them into a view
// or writes them into the storage.
template <typename TSink>
void EmitVirtualEntryBytes(TZVBitmap* Bitmap, const TZVVirtualImageEntry& E, TSink&& Sink) {
  // Layout of an entry: pixel rows, then 768 palette bytes for zv8p, then for an image with alpha
  // one Full byte and the alpha rows at 8 bits. EntrySizeFor, FillBitmapFromEntry, GetPaletteData
  // and GetAlphaData compute the same positions, so a change here must be made in all of them.
  const Int64 rowLen = VirtRowLength(E.Width, E.BitsPerPixel);
  const Int64 srcLen = std::min<Int64>(rowLen, Bitmap->RowLen());
  std::vector<Byte> padded;
  auto emitRows = [&](TZVBitmap* Src, Int64 Len, Int64 SrcLen, Int64 At) {
    for (Integer k = 0; k < E.Height; ++k) {
      // Rows are stored in reverse: the entry's first row is scan line Height - 1.
      // FillBitmapFromEntry turns them back in the same way.
      const void* row = Src->constScanLine(E.Height - 1 - k);
      if (SrcLen == Len) {
        Sink(row, Len, At + k * Len);
      } else {
        // The bitmap's row is shorter than the entry's, so the rest is filled with zeros; reading
        // Len bytes straight from the scan line would run past its end.
        padded.assign(static_cast<size_t>(Len), 0);
        std::memcpy(padded.data(), row, static_cast<size_t>(SrcLen));
        Sink(padded.data(), Len, At + k * Len);
      }
    }
  };
  emitRows(Bitmap, rowLen, srcLen, 0);
  Int64 at = rowLen * E.Height;
  if (E.PixelFormat == zv8p) {
    std::vector<Byte> pal(kVirtualPaletteBytes, 0);
    // Colours beyond 256 are dropped and missing ones stay zero, so the piece is 768 bytes in
    // either case.
    const size_t n = std::min<size_t>(Bitmap->Palette().size(), 256);
    if (n) std::memcpy(pal.data(), Bitmap->Palette().data(), n * sizeof(TRGB));
    Sink(pal.data(), kVirtualPaletteBytes, at);
    at += kVirtualPaletteBytes;
  }
  if (E.HasAlpha) {
    TZVBitmap* alpha = Bitmap->GetAlphaChannelOrNil();
    const Byte full = alpha->Full ? 1 : 0;
    Sink(&full, 1, at);
    const Int64 aLen = VirtRowLength(E.Width, 8);
    emitRows(alpha, aLen, std::min<Int64>(aLen, alpha->RowLen()), at + 1);
  }
}

// True when the bitmap fits the entry's place exactly as it is. WriteBack overwrites in place
// then, and otherwise looks for a new place.
bool SameLayout(const TZVVirtualImageEntry& E, TZVBitmap* B) {
  return E.Width == B->Width() && E.Height == B->Height() && E.BitsPerPixel == B->BitCount() &&
         E.PixelFormat == B->PixelFormat() && E.HasAlpha == B->HasAlphaChannel();
}

void PutVirtualRecord(Byte* R, const TZVVirtualImageEntry& E) {
  // Clearing first gives the bytes no field covers (16 to 23, 34, 35, 49 to 51) a fixed value in
  // the stream. The field positions must match those in GetVirtualRecord.
  std::memset(R, 0, TZVVirtualImageList::kRecordSize);
  ZVStoreLE64(R, static_cast<uint64_t>(E.Offset));
  ZVStoreLE64(R + 8, static_cast<uint64_t>(E.Size));
  ZVStoreLE32(R + 24, static_cast<uint32_t>(E.SourceWidth));
  ZVStoreLE32(R + 28, static_cast<uint32_t>(E.SourceHeight));
  R[32] = E.HasAlpha ? 1 : 0;
  R[33] = E.Access;
  ZVStoreLE32(R + 36, static_cast<uint32_t>(E.Width));
  ZVStoreLE32(R + 40, static_cast<uint32_t>(E.Height));
  ZVStoreLE32(R + 44, static_cast<uint32_t>(E.BitsPerPixel));
  R[48] = E.PixelFormat;
  ZVStoreLE32(R + 52, static_cast<uint32_t>(E.NameHash));
}

// The record's fields; the size is checked against what its image needs, so that lending can
// never read past an entry. Index names the record in the error.
TZVVirtualImageEntry GetVirtualRecord(const Byte* R, Integer Index) {
  // The stored offset at byte 0 is not read: it belongs to the storage that was saved, while
  // LoadFromStream packs the entries anew and assigns its own offsets.
  TZVVirtualImageEntry e;
  e.Size = static_cast<Int64>(ZVLoadLE64(R + 8));
  e.SourceWidth = static_cast<Integer>(ZVLoadLE32(R + 24));
  e.SourceHeight = static_cast<Integer>(ZVLoadLE32(R + 28));
  e.HasAlpha = R[32] != 0;
  e.Access = R[33];
  e.Width = static_cast<Integer>(ZVLoadLE32(R + 36));
  e.Height = static_cast<Integer>(ZVLoadLE32(R + 40));
  e.BitsPerPixel = static_cast<Integer>(ZVLoadLE32(R + 44));
  e.NameHash = static_cast<Integer>(ZVLoadLE32(R + 52));
  const std::string where = "Virtual image list entry " + std::to_string(Index);
  // Checked on the raw byte, before the cast to the enumeration and before PixelFormatBits is
  // asked about it.
  if (R[48] == zvNone || R[48] >= kZVPixelFormatCount)
    throw EZVException(where + " has an unknown pixel format (" + std::to_string(R[48]) + ")");
  e.PixelFormat = static_cast<TZVPixelFormat>(R[48]);
  // The dimensions are bounded before EntrySizeFor multiplies them.
  if (!ZVImageSizeWithinLimits(e.Width, e.Height))
    throw EZVException(where + " has a bad size (" + std::to_string(e.Width) + " x " + std::to_string(e.Height) + ")");
  if (e.BitsPerPixel != PixelFormatBits(e.PixelFormat))
    throw EZVException(where + " has " + std::to_string(e.BitsPerPixel) + " bits per pixel for its pixel format");
  // For 10 x 4 pixels in zv8p with 8 bits a row takes 12 bytes, so 48 for the pixels and 816 with
  // the palette; alpha adds 48 + 1, which makes 865. Any other stored size is refused.
  const Int64 need = TZVVirtualImageList::EntrySizeFor(e.Width, e.Height, e.BitsPerPixel, e.PixelFormat, e.HasAlpha);
  if (e.Size != need)
    throw EZVException(where + " holds " + std::to_string(e.Size) + " bytes, its image needs " + std::to_string(need));
  return e;
}

// Count bytes into Out; a stream that ends inside them raises naming What.
void ReadVirtualExact(TZVBinaryReader& In, void* Out, Int64 Count, const char* What) {
  In.Take(Out, Count);
  In.Require<EZVException>(std::string(What) + " of the virtual image list");
}

}  // namespace

TZVVirtualImageList::TZVVirtualImageList(const std::string& NamePrefix, bool UseTemporaryFile)
    : FNamePrefix(NamePrefix),
      FUseFile(UseTemporaryFile),
      FStorage(std::make_unique<TZVFileBuffer>()),
      FLock(std::make_unique<TCriticalSection>()) {
  // The result is not looked at here: when no storage came about, PlaceEntry finds HasStorage
  // false on the first add and tries again.
  FStorage->CreateStorage(FNamePrefix, FUseFile, FStorageSize);
}

TZVVirtualImageList::~TZVVirtualImageList() {
  // The views are given back while the storage they belong to still exists.
  ClearAll();
  FStorage->ReleaseStorage();
}

Int64 TZVVirtualImageList::EntrySizeFor(Integer Width, Integer Height, Integer BitsPerPixel,
                                        TZVPixelFormat PixelFormat, bool HasAlpha) {
  // Must equal the number of bytes EmitVirtualEntryBytes produces, since views are acquired with
  // this length and filled without further checks. The extra 1 for alpha is the Full byte in front
  // of its rows.
  Int64 size = VirtRowLength(Width, BitsPerPixel) * Height;
  if (PixelFormat == zv8p) size += kVirtualPaletteBytes;
  if (HasAlpha) size += VirtRowLength(Width, 8) * Height + 1;
  return size;
}

void TZVVirtualImageList::ClearAll() {
  // FMapped holds plain pointers into FEntries, so the views are released before the entries are
  // destroyed. Lent bitmaps are dropped whatever their reference count. FUsedEnd and FStorageSize
  // are left for the caller to set.
  for (TZVVirtualImageEntry* e : FMapped) {
    FStorage->ReleaseBlock(e->View);
    e->View = nullptr;
  }
  FMapped.clear();
  FLentList.clear();
  FEntries.clear();
  FFree.clear();
}

// Resizes the storage, or creates it when there is none. The entries keep their offsets over a
// resize, so the bytes already stored must survive it. An exception from the storage is turned
// into false.
bool TZVVirtualImageList::RecreateStorage(Int64 Size) {
  FFree.clear();
  try {
    if (FStorage->HasStorage()) {
      while (!FMapped.empty()) UnmapEntry(FMapped.back());
      // By now every view has been released; MapEntry acquires them again at the new size when
      // they are needed.
      FStorage->ResizeStorage(Size);
      return true;
    }
    ClearAll();
    FUsedEnd = 0;
    return FStorage->CreateStorage(FNamePrefix, FUseFile, Size);
  } catch (const std::exception&) {
    return false;
  }
}

// Finds room for Bitmap and describes it in E without copying any pixels: the first free block
// that is large enough, or else the end of the used part, growing the storage when needed. The
// caller writes the bytes afterwards, through the view or directly into the storage.
bool TZVVirtualImageList::PlaceEntry(TZVVirtualImageEntry* E, TZVBitmap* Bitmap, bool MapNow) {
  const bool alpha = Bitmap->HasAlphaChannel();
  const Int64 size = EntrySizeFor(Bitmap->Width(), Bitmap->Height(), Bitmap->BitCount(), Bitmap->PixelFormat(), alpha);
  // Joins blocks that are neighbours both in the list and in the storage: {0, 100} followed by
  // {100, 50} becomes {0, 150}. The index stays put after a join, so that the larger block can
  // take in the next one too. Writing i + 1 < size() keeps the empty list from underflowing.
  for (size_t i = 0; i + 1 < FFree.size();) {
    if (FFree[i].Offset + FFree[i].Size == FFree[i + 1].Offset) {
      FFree[i].Size += FFree[i + 1].Size;
      FFree.erase(FFree.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
  Int64 offset = -1;
  for (size_t i = 0; i < FFree.size(); ++i) {
    if (FFree[i].Size < size) continue;
    offset = FFree[i].Offset;
    // An exact fit is removed, so no block of size zero remains. A larger block is cut at its
    // front: 200 bytes out of {1000, 500} leave {1200, 300}.
    if (FFree[i].Size == size) {
      FFree.erase(FFree.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      FFree[i].Offset += size;
      FFree[i].Size -= size;
    }
    break;
  }
  if (offset < 0) {
    // The step is raised to at least the size requested, so one step is enough, as FUsedEnd never
    // lies beyond FStorageSize. With a step of 1000, a last allocation of 300 and a request of
    // 1200 it becomes 1500; a storage of 1000 with 800 used then grows to 2500, and the entry ends
    // at 2000.
    if (size > FGrowStep) FGrowStep = size + FLastAllocation;
    FLastAllocation = size;
    offset = FUsedEnd;
    if (offset + size > FStorageSize || !FStorage->HasStorage()) {
      const Int64 grown = offset + size > FStorageSize ? FStorageSize + FGrowStep : FStorageSize;
      if (!RecreateStorage(grown)) return false;
      FStorageSize = grown;
    }
    FUsedEnd = offset + size;
  }
  // Every field starts over from Bitmap, the source size and the name hash included. A caller that
  // places an existing entry again must restore what is to last, as WriteBack does with Lent.
  E->Offset = offset;
  E->Size = size;
  E->View = nullptr;
  E->Lent = false;
  E->SourceWidth = Bitmap->Width();
  E->SourceHeight = Bitmap->Height();
  E->HasAlpha = alpha;
  E->Access = FStorage->kWrite;
  E->Width = Bitmap->Width();
  E->Height = Bitmap->Height();
  E->BitsPerPixel = Bitmap->BitCount();
  E->PixelFormat = Bitmap->PixelFormat();
  E->NameHash = 0;
  if (MapNow) MapEntry(E, TZVFileBuffer::kWrite);
  return true;
}

// Makes E->View valid for the given access. FMapped is ordered by use, the longest unused entry in
// front. Eviction runs before the new view is added and stops at MappingLimit, so MappingLimit + 1
// views can be open: with a limit of 0 (or below) just the newest stays.
bool TZVVirtualImageList::MapEntry(TZVVirtualImageEntry* E, Byte Access) {
  // A view has the access it was acquired with, so a different access needs a new view, and the
  // address may change.
  if (E->View && E->Access != Access) UnmapEntry(E);
  if (!E->View) {
    while (static_cast<Integer>(FMapped.size()) > std::max(MappingLimit, 0)) UnmapEntry(FMapped.front());
    void* view = FStorage->AcquireBlock(Access, E->Size, E->Offset);
    if (!view) return false;
    E->View = view;
    FMapped.push_back(E);
  } else {
    auto it = std::find(FMapped.begin(), FMapped.end(), E);
    // Moves E to the back as the most recently used: touching A in A, B, C gives B, C, A.
    if (it != FMapped.end()) std::rotate(it, it + 1, FMapped.end());
  }
  E->Access = Access;
  return true;
}

// Ends every address taken from this view, including those handed out by GetPixelData,
// GetPaletteData and GetAlphaData. An entry without a view is left alone.
void TZVVirtualImageList::UnmapEntry(TZVVirtualImageEntry* E) {
  if (!E->View) return;
  FStorage->ReleaseBlock(E->View);
  E->View = nullptr;
  FMapped.erase(std::remove(FMapped.begin(), FMapped.end(), E), FMapped.end());
}

void TZVVirtualImageList::CopyBitmapToEntry(TZVBitmap* Bitmap, TZVVirtualImageEntry* E) {
  // Needs a view with write access, and an entry whose layout is that of Bitmap.
  auto* base = static_cast<Byte*>(E->View);
  EmitVirtualEntryBytes(Bitmap, *E, [base](const void* Data, Int64 Count, Int64 At) {
    std::memcpy(base + At, Data, static_cast<size_t>(Count));
  });
}

void TZVVirtualImageList::WriteBitmapToStorage(TZVBitmap* Bitmap, TZVVirtualImageEntry* E) {
  TZVFileBuffer* storage = FStorage.get();
  // Positions from EmitVirtualEntryBytes count from the start of the entry, so its offset is added
  // here. No view is opened, and none is evicted to make room.
  const Int64 offset = E->Offset;
  EmitVirtualEntryBytes(Bitmap, *E, [storage, offset](const void* Data, Int64 Count, Int64 At) {
    storage->WriteBytesAt(Data, Count, offset + At);
  });
}

// The inverse of EmitVirtualEntryBytes; the entry must be mapped. A bitmap that already has the
// right size and format keeps its memory.
bool TZVVirtualImageList::FillBitmapFromEntry(TZVVirtualImageEntry* E, TZVBitmap* Bitmap) {
  if (Bitmap->Width() != E->Width || Bitmap->Height() != E->Height || Bitmap->PixelFormat() != E->PixelFormat) {
    if (!Bitmap->Allocate(E->Width, E->Height, E->PixelFormat)) return false;
  }
  const auto* base = static_cast<const Byte*>(E->View);
  const Int64 rowLen = VirtRowLength(E->Width, E->BitsPerPixel);
  auto copyRows = [&](TZVBitmap* Dest, Int64 Len, const Byte* From) {
    // The shorter of the two row lengths bounds the copy, while the source still advances by the
    // entry's full row length.
    const Int64 n = std::min<Int64>(Len, Dest->RowLen());
    for (Integer k = 0; k < E->Height; ++k)
      std::memcpy(Dest->Scanline(E->Height - 1 - k), From + k * Len, static_cast<size_t>(n));
  };
  copyRows(Bitmap, rowLen, base);
  Int64 at = rowLen * E->Height;
  if (E->PixelFormat == zv8p) {
    if (Bitmap->Palette().size() < 256) Bitmap->Palette().resize(256);
    std::memcpy(Bitmap->Palette().data(), base + at, static_cast<size_t>(kVirtualPaletteBytes));
    at += kVirtualPaletteBytes;
  }
  if (!E->HasAlpha) {
    Bitmap->RemoveAlphaChannel(false, 0);
  } else {
    TZVBitmap* alpha = Bitmap->GetAlphaChannel();
    if (!alpha) return false;
    // The Full byte stands at the alpha data's start, hence the rows begin one byte later.
    copyRows(alpha, VirtRowLength(E->Width, 8), base + at + 1);
    alpha->Full = base[at] != 0;
  }
  return true;
}

// Stores a changed bitmap in its entry. The borrower may have altered size, format or alpha, in
// which case the entry moves to another place but the object, and so the caller's pointer to it,
// stays the same.
void TZVVirtualImageList::WriteBack(TZVVirtualImageEntry* E, TZVBitmap* Bitmap) {
  if (Bitmap->Location() == zvTBitmap) Bitmap->SyncFromTBitmap();
  if (!MapEntry(E, TZVFileBuffer::kRead | TZVFileBuffer::kWrite)) return;
  if (!SameLayout(*E, Bitmap)) {
    UnmapEntry(E);
    // The old place is freed before the search, so the new layout may reuse it: going from 128
    // bytes to 96 can keep the offset and leave 32 free.
    FFree.push_back(TFreeBlock{E->Offset, E->Size});
    // PlaceEntry resets the flag, yet the bitmap is still with its borrower.
    const bool lent = E->Lent;
    if (!PlaceEntry(E, Bitmap, true)) return;
    E->Lent = lent;
  }
  if (E->View) CopyBitmapToEntry(Bitmap, E);
}

TZVVirtualImageList::TLent* TZVVirtualImageList::FindLent(const TZVVirtualImageEntry* Entry) {
  if (!Entry) return nullptr;  // a lend whose entry was deleted belongs to no entry
  for (TLent& l : FLentList)
    if (l.Entry == Entry) return &l;
  return nullptr;
}

// Compares addresses only; Bitmap itself is not dereferenced.
TZVVirtualImageList::TLent* TZVVirtualImageList::FindLentBitmap(const TZVBitmap* Bitmap) {
  for (TLent& l : FLentList)
    if (l.Bitmap.get() == Bitmap) return &l;
  return nullptr;
}

void TZVVirtualImageList::ReleaseLent(TLent* Lent, bool WriteBackFirst) {
  // Written at each release that asks for it, even while others still hold the bitmap. A lend
  // whose entry was deleted has nowhere to go and is just counted down.
  if (WriteBackFirst && Lent->Entry) WriteBack(Lent->Entry, Lent->Bitmap.get());
  if (--Lent->RefCount > 0) return;
  if (Lent->Entry) Lent->Entry->Lent = false;
  // The bitmap's address identifies the lend, because several detached lends may share a null
  // Entry. Lent must not be used after the erase.
  const TZVBitmap* b = Lent->Bitmap.get();
  FLentList.erase(std::find_if(FLentList.begin(), FLentList.end(), [b](const TLent& l) { return l.Bitmap.get() == b; }));
}

// Stores a copy of the bitmap through a view, which stays mapped. The entry is held by pointer, so
// the returned address survives later additions and ends when the entry is deleted or the list is
// cleared or replaced. Null for an empty bitmap or when no room can be made.
TZVVirtualImageEntry* TZVVirtualImageList::AddImage(TZVBitmap* Bitmap) {
  std::scoped_lock g(*FLock);
  if (!Bitmap || Bitmap->IsEmpty()) return nullptr;
  auto e = std::make_unique<TZVVirtualImageEntry>();
  if (!PlaceEntry(e.get(), Bitmap, true)) return nullptr;
  if (e->View) CopyBitmapToEntry(Bitmap, e.get());
  FEntries.push_back(std::move(e));
  return FEntries.back().get();
}

// Like AddImage, but the bytes go straight into the storage and the entry starts out unmapped,
// which suits adding many images without evicting views in use.
TZVVirtualImageEntry* TZVVirtualImageList::AddImageByWriting(TZVBitmap* Bitmap) {
  std::scoped_lock g(*FLock);
  if (!Bitmap || Bitmap->IsEmpty()) return nullptr;
  auto e = std::make_unique<TZVVirtualImageEntry>();
  if (!PlaceEntry(e.get(), Bitmap, false)) return nullptr;
  WriteBitmapToStorage(Bitmap, e.get());
  FEntries.push_back(std::move(e));
  return FEntries.back().get();
}

TZVBitmap* TZVVirtualImageList::AcquireBitmap(TZVVirtualImageEntry* Entry) {
  std::scoped_lock g(*FLock);
  // IndexOfEntry comes first: it compares addresses only, so an entry no longer in the list is
  // turned away before MapEntry dereferences it.
  if (IndexOfEntry(Entry) < 0 || !MapEntry(Entry, TZVFileBuffer::kRead)) return nullptr;
  if (TLent* l = FindLent(Entry)) {
    // All borrowers of an entry share one bitmap and see each other's changes; each acquire needs
    // its own release.
    ++l->RefCount;
    return l->Bitmap.get();
  }
  auto b = std::make_unique<TZVBitmap>();
  b->SetLocation(zvMemory);
  if (!FillBitmapFromEntry(Entry, b.get())) return nullptr;
  Entry->Lent = true;
  FLentList.push_back(TLent{Entry, std::move(b), 1});
  return FLentList.back().Bitmap.get();
}

bool TZVVirtualImageList::ReleaseBitmap(TZVBitmap* Bitmap, bool WriteBack) {
  std::scoped_lock g(*FLock);
  if (TLent* l = FindLentBitmap(Bitmap)) ReleaseLent(l, WriteBack);
  // True while other borrowers still hold the bitmap; false once it is gone or when it was not
  // lent by this list.
  return FindLentBitmap(Bitmap) != nullptr;
}

void TZVVirtualImageList::ReleaseEntryBitmap(TZVVirtualImageEntry* Entry, bool WriteBack) {
  std::scoped_lock g(*FLock);
  if (TLent* l = FindLent(Entry)) ReleaseLent(l, WriteBack);
}

Integer TZVVirtualImageList::GetImageWidth(TZVVirtualImageEntry* Entry) {
  std::scoped_lock g(*FLock);
  // A lent bitmap answers before the entry, since its borrower may have resized it and the entry
  // learns of that only at the write-back.
  if (TLent* l = FindLent(Entry)) return l->Bitmap->Width();
  return Entry ? Entry->Width : 0;
}

Integer TZVVirtualImageList::GetImageHeight(TZVVirtualImageEntry* Entry) {
  std::scoped_lock g(*FLock);
  if (TLent* l = FindLent(Entry)) return l->Bitmap->Height();
  return Entry ? Entry->Height : 0;
}

TZVPixelFormat TZVVirtualImageList::GetImagePixelFormat(TZVVirtualImageEntry* Entry) {
  std::scoped_lock g(*FLock);
  if (TLent* l = FindLent(Entry)) return l->Bitmap->PixelFormat();
  return Entry ? Entry->PixelFormat : zvNone;
}

Integer TZVVirtualImageList::GetOriginalWidth(const TZVVirtualImageEntry* Entry) const {
  return Entry ? Entry->SourceWidth : 0;
}
Integer TZVVirtualImageList::GetOriginalHeight(const TZVVirtualImageEntry* Entry) const {
  return Entry ? Entry->SourceHeight : 0;
}
// Replaces the width PlaceEntry took from the bitmap. It is saved with the entry's record and has
// no effect on the stored pixels.
void TZVVirtualImageList::SetOriginalWidth(TZVVirtualImageEntry* Entry, Integer Value) {
  if (Entry) Entry->SourceWidth = Value;
}
void TZVVirtualImageList::SetOriginalHeight(TZVVirtualImageEntry* Entry, Integer Value) {
  if (Entry) Entry->SourceHeight = Value;
}
void TZVVirtualImageList::SetEntryNameHash(TZVVirtualImageEntry* Entry, const std::u16string& Text) {
  // Only the hash is kept, not the text. Empty text gives 0, the value an entry has before a name
  // is set.
  if (Entry) Entry->NameHash = Text.empty() ? 0 : static_cast<Integer>(HashWideStringMurmur2(Text, 0x9747B28Cu));
}

// The address is either the lent bitmap's own memory or the entry's view. A view's address lasts
// until the entry is unmapped, which mapping other entries can cause, and it is mapped for reading
// only.
void* TZVVirtualImageList::GetPixelData(TZVVirtualImageEntry* Entry, bool& TopRowFirst) {
  std::scoped_lock g(*FLock);
  TopRowFirst = false;
  if (TLent* l = FindLent(Entry)) {
    // The row order is the bitmap's here; entry views store the last scan line first, which is why
    // the default is false.
    TopRowFirst = l->Bitmap->RowOrder() == 0;
    return l->Bitmap->GetPixelBlockBase();
  }
  if (IndexOfEntry(Entry) < 0 || !MapEntry(Entry, TZVFileBuffer::kRead)) return nullptr;
  return Entry->View;
}

void* TZVVirtualImageList::GetPaletteData(TZVVirtualImageEntry* Entry) {
  std::scoped_lock g(*FLock);
  if (TLent* l = FindLent(Entry)) return l->Bitmap->GetPaletteBuffer();
  if (IndexOfEntry(Entry) < 0 || Entry->PixelFormat != zv8p || !MapEntry(Entry, TZVFileBuffer::kRead)) return nullptr;
  // The palette follows the pixel rows directly: at byte 48 for 10 x 4 pixels of 8 bits.
  return static_cast<Byte*>(Entry->View) + VirtRowLength(Entry->Width, Entry->BitsPerPixel) * Entry->Height;
}

void* TZVVirtualImageList::GetAlphaData(TZVVirtualImageEntry* Entry, bool& TopRowFirst) {
  std::scoped_lock g(*FLock);
  TopRowFirst = false;
  if (!Entry || !Entry->HasAlpha) return nullptr;
  if (TLent* l = FindLent(Entry)) {
    TZVBitmap* alpha = l->Bitmap->GetAlphaChannelOrNil();
    if (!alpha) return nullptr;
    TopRowFirst = alpha->RowOrder() == 0;
    return alpha->GetPixelBlockBase();
  }
  if (IndexOfEntry(Entry) < 0 || !MapEntry(Entry, TZVFileBuffer::kRead)) return nullptr;
  Byte* p = static_cast<Byte*>(Entry->View) + VirtRowLength(Entry->Width, Entry->BitsPerPixel) * Entry->Height;
  if (Entry->PixelFormat == zv8p) p += kVirtualPaletteBytes;
  // A set Full byte gives null in place of rows. For 10 x 4 pixels in zv8p the flag is at 48 + 768
  // = 816 and the rows start at 817.
  return *p != 0 ? nullptr : p + 1;
}

Integer TZVVirtualImageList::Count() {
  std::scoped_lock g(*FLock);
  return static_cast<Integer>(FEntries.size());
}

TZVVirtualImageEntry* TZVVirtualImageList::GetEntry(Integer Index) {
  std::scoped_lock g(*FLock);
  if (Index < 0 || Index >= static_cast<Integer>(FEntries.size())) return nullptr;
  return FEntries[static_cast<size_t>(Index)].get();
}

Integer TZVVirtualImageList::IndexOfEntry(const TZVVirtualImageEntry* Entry) {
  // Callers such as AcquireBitmap and DeleteImage already hold FLock here, so the lock has to
  // allow the same thread to enter again.
  std::scoped_lock g(*FLock);
  if (!Entry) return -1;
  for (size_t i = 0; i < FEntries.size(); ++i)
    if (FEntries[i].get() == Entry) return static_cast<Integer>(i);
  return -1;
}

Integer TZVVirtualImageList::MappedCount() {
  std::scoped_lock g(*FLock);
  return static_cast<Integer>(FMapped.size());
}

void TZVVirtualImageList::DeleteImage(TZVVirtualImageEntry* Entry) {
  std::scoped_lock g(*FLock);
  const Integer index = IndexOfEntry(Entry);
  if (index < 0) return;
  // Must precede the erase, or FMapped would keep a pointer to a destroyed entry.
  UnmapEntry(Entry);
  // A borrower on another thread may still be reading a lent bitmap of this entry: it stays alive,
  // detached, until that borrower releases it (or the list is cleared).
  for (TLent& l : FLentList)
    if (l.Entry == Entry) l.Entry = nullptr;
  FFree.push_back(TFreeBlock{Entry->Offset, Entry->Size});
  FEntries.erase(FEntries.begin() + index);
  if (FEntries.empty()) {
    // With no image left the storage returns to one growth step. RecreateStorage also empties the
    // free list; without that, the block just freed would be offered while FUsedEnd restarts at 0,
    // and two images could get the same bytes.
    FUsedEnd = 0;
    FStorageSize = FGrowStep;
    RecreateStorage(FStorageSize);
  }
}

void TZVVirtualImageList::Clear() {
  std::scoped_lock g(*FLock);
  ClearAll();
  FUsedEnd = 0;
  FStorageSize = FGrowStep;
  RecreateStorage(FStorageSize);
}

// Writes the signature, a version byte, the count, all records and then the entries' bytes in the
// same order without gaps. Views are closed first because the bytes are taken from the storage.
// Changes in a lent bitmap that were not written back are not included.
void TZVVirtualImageList::SaveToStream(TStream* Stream) {
  std::scoped_lock g(*FLock);
  while (!FMapped.empty()) UnmapEntry(FMapped.back());
  Byte head[4];
  ZVStoreLE32(head, kVirtualListMagicLength);
  Stream->WriteBuffer(head, 4);
  Stream->WriteBuffer(kVirtualListMagic, kVirtualListMagicLength);
  const Byte version = 1;
  Stream->WriteBuffer(&version, 1);
  ZVStoreLE32(head, static_cast<uint32_t>(FEntries.size()));
  Stream->WriteBuffer(head, 4);
  Byte rec[kRecordSize];
  for (const auto& e : FEntries) {
    PutVirtualRecord(rec, *e);
    Stream->WriteBuffer(rec, kRecordSize);
  }
  for (const auto& e : FEntries)
    if (e->Size > 0) FStorage->WriteBytesToStream(Stream, e->Size, e->Offset);
}

bool TZVVirtualImageList::LoadFromStream(TStream* Stream) {
  std::scoped_lock g(*FLock);
  // In place: the stream stands right behind what was read.
  TZVBinaryReader in = TZVBinaryReader::InPlace(Stream);
  // -1 means the stream's end is unknown. The size checks are skipped then, and ReadVirtualExact
  // reports a stream that ends early.
  auto bytesLeft = [&in] { return in.EndKnown() ? in.Remaining() : Int64(-1); };
  if (in.U32LE() != kVirtualListMagicLength) return false;
  char magic[kVirtualListMagicLength];
  if (!in.Take(magic, kVirtualListMagicLength) || std::memcmp(magic, kVirtualListMagic, kVirtualListMagicLength) != 0)
    return false;
  Byte version = 0;
  ReadVirtualExact(in, &version, 1, "the version");
  Byte head[4];
  ReadVirtualExact(in, head, 4, "the count");
  const Integer count = static_cast<Integer>(ZVLoadLE32(head));
  if (count <= 0) return true;
  Int64 left = bytesLeft();
  // Refuses a count the stream can't hold before any entry is created for it.
  if (left >= 0 && static_cast<Int64>(count) * kRecordSize > left)
    throw EZVException("The virtual image list stream holds " + std::to_string(count) + " entries but only " +
                       std::to_string(left) + " bytes");
  std::vector<std::unique_ptr<TZVVirtualImageEntry>> entries;
  Int64 total = 0;
  Byte rec[kRecordSize];
  for (Integer i = 0; i < count; ++i) {
    ReadVirtualExact(in, rec, kRecordSize, "an entry record");
    auto e = std::make_unique<TZVVirtualImageEntry>(GetVirtualRecord(rec, i));
    // Entries are packed in stream order: sizes 128 and 816 get offsets 0 and 128, with a total of
    // 944.
    e->Offset = total;
    // Compared by subtraction before adding, so the sum itself can't overflow.
    if (e->Size > std::numeric_limits<Int64>::max() / 4 - total)
      throw EZVException("The virtual image list stream's entries are too large");
    total += e->Size;
    entries.push_back(std::move(e));
  }
  left = bytesLeft();
  if (left >= 0 && total > left)
    throw EZVException("The virtual image list's entries need " + std::to_string(total) + " bytes, the stream holds " +
                       std::to_string(left));
  // Filled aside, so that a stream that ends early leaves the list as it was.
  auto storage = std::make_unique<TZVFileBuffer>();
  if (!storage->CreateStorage(FNamePrefix, FUseFile, total + 1))
    throw EZVException("Cannot create the virtual image list's storage of " + std::to_string(total + 1) + " bytes");
  // The bytes pass through a buffer of at most 1 MiB, so 2.5 MiB take three rounds, and memory use
  // doesn't grow with the list.
  std::vector<Byte> chunk(static_cast<size_t>(std::min(total, kVirtualCopyChunk)));
  for (Int64 done = 0; done < total;) {
    const Int64 n = std::min(total - done, kVirtualCopyChunk);
    ReadVirtualExact(in, chunk.data(), n, "the entries' bytes");
    storage->WriteBytesAt(chunk.data(), n, done);
    done += n;
  }
  // From here on nothing more is read. The old views must go back to the old storage, so this
  // comes before FStorage is replaced.
  ClearAll();
  FStorage->ReleaseStorage();
  FStorage = std::move(storage);
  FEntries = std::move(entries);
  FStorageSize = total + 1;
  FUsedEnd = total;
  return true;
}
