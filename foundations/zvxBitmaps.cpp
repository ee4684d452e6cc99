// Storage of TZVBitmap: the storage decision, rows, storage moves and size changes.
#include "zvxBitmaps.h"
#include "zvbinary.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include "SysInfo.h"
#include "zvfilebuf.h"
#include "zvgdiplus.h"
#include "zvtexthelpers.h"
#include "zvicc.h"
#include "zvmask.h"
#include "zvsettings.h"
#include "zvsyshelpers.h"
#include "zverrortext.h"

namespace {

// Unknown (-1) becomes 0, as the storage decision expects.
Int64 DefaultTotalMemory() { return std::max<Int64>(0, ZVMachineTotalMemory()); }

// The free memory as the machine reported it at most 50 ms ago. Reading it opens and parses
// /proc/meminfo, which cost more than the allocation itself when small bitmaps are made by the
// thousand (one scratch bitmap per object when objects are stamped into an image); the figure
// does not move that fast, and pages that were only reserved do not lower it anyway.
Int64 DefaultAvailableMemory() {
  // INT64_MIN marks that nothing has been read yet.
  static std::atomic<Int64> value{0}, readAt{INT64_MIN};
  const Int64 now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
  const Int64 at = readAt.load(std::memory_order_acquire);
  // A figure read at 1000 ms still serves at 1049 ms and is read again at 1050 ms. Threads that
  // find it stale together each read it and store their result.
  if (at != INT64_MIN && now - at >= 0 && now - at < 50) return value.load(std::memory_order_relaxed);
  const Int64 v = std::max<Int64>(0, SysAvailablePhysicalMemory());
  // The figure is stored before its time, and the time with release order, so a thread that sees
  // the new time also sees a figure at least that new.
  value.store(v, std::memory_order_relaxed);
  readAt.store(now, std::memory_order_release);
  return v;
}

// Room for AllocateMemoryBlock to move the start of the pixels up to a multiple of 64, which takes
// at most 63 bytes.
constexpr Int64 kBlockSlack = 128;
// 10 MiB, the least a segment may hold once an image is split into more than four.
constexpr Int64 kMinSegmentBytes = 10485760;

}  // namespace

Int64 (*ZVTotalPhysicalMemory)() = DefaultTotalMemory;
Int64 (*ZVAvailablePhysicalMemory)() = DefaultAvailableMemory;
Int64 ZVLargestMemoryBlock = 0;
void (*ZVFreeIOParams)(TIOParams* Params) = nullptr;

// ---- construction ----

TZVBitmap::TZVBitmap() : FFileBuffer(std::make_unique<TZVFileBuffer>()), FICCProfile(std::make_unique<TZVICC>()) {
  // A setting of 0 or more is taken as the threshold itself; a negative one asks for a threshold
  // derived from the machine's memory.
  const Int64 minFile = GetGlobalSettings()->MinFileSize;
  if (minFile >= 0) {
    FileStorageThreshold = minFile;
  } else {
    const Int64 total = ZVTotalPhysicalMemory ? ZVTotalPhysicalMemory() : 0;
    // With 8 GiB of memory (8589934592 bytes) the threshold is about 7.8 billion bytes. When the
    // total is unknown it is 32 MiB.
    FileStorageThreshold = total > 0 ? static_cast<Int64>(static_cast<long double>(total) / 1.1L) : 33554432;
  }
}

TZVBitmap::TZVBitmap(Integer Width, Integer Height, TZVPixelFormat PixelFormat) : TZVBitmap() {
  Allocate(Width, Height, PixelFormat);
  // Allocate ends in Changed, which set the flag; a new container starts unmodified.
  Modified = false;
}

TZVBitmap::~TZVBitmap() {
  try {
    // Must come before FreeStorage, since the write-back still needs the pixels of this container.
    WriteBackToParent();
  } catch (...) {
    // A destructor must not raise; the parent keeps what it had.
    ZVKeepBoundaryFailure("TZVBitmap: writing back to the parent on release");
  }
  FreeDrawingCanvas();
  FreeStorage(true);
  if (FParams && ZVFreeIOParams) ZVFreeIOParams(FParams);
}

std::unique_ptr<TZVBitmap> TZVBitmap::CreateAlphaPlane(Integer Width, Integer Height, TZVLocation Location) {
  auto plane = std::make_unique<TZVBitmap>();
  plane->FIsAlphaPlane = true;
  // Between memory and file the argument is just a starting value, because AllocateStorage decides
  // by size.
  plane->FLocation = Location == zvTBitmap ? zvMemory : Location;
  plane->Allocate(Width, Height, zv8g);
  plane->Fill(255);
  return plane;
}

void TZVBitmap::Changed() {
  Modified = true;
  if (OnChange) OnChange(this);
}

// With a provider set, IsVirtual becomes true and rows come from VirtualRow instead of storage.
// Passing null removes the provider.
void TZVBitmap::SetVirtualProvider(std::unique_ptr<TZVVirtualBitmapProvider> Provider) {
  FVirtualProvider = std::move(Provider);
}

void TZVBitmap::SetSelectionMask(std::unique_ptr<TZVMask> Mask) { FSelectionMask = std::move(Mask); }

TZVICC* TZVBitmap::ICCProfile() { return FICCProfile.get(); }

TZVICC* TZVBitmap::DisplayProfile() {
  if (!FDisplayProfile) {
    FDisplayProfile = std::make_unique<TZVICC>();
    FDisplayProfile->LoadSRGBProfile();
  }
  return FDisplayProfile.get();
}

bool TZVBitmap::HasFileStorage() const { return FFileBuffer && FFileBuffer->HasStorage(); }

// ---- allocation ----

bool TZVBitmap::Allocate(Integer Width, Integer Height, TZVPixelFormat PixelFormat) {
  bool ok = true;
  // A request for the size and format already held keeps the storage and its pixels, so the
  // content is not cleared.
  if (FMustReallocate || Width != FWidth || Height != FHeight || PixelFormat != FPixelFormat) {
    if (FLocation == zvTBitmap && FVclBitmapNotOwned) {
      FAlphaChannel.reset();  // the attached bitmap is reused
    } else {
      FreeStorage(true);
    }
    FWidth = Width;
    FHeight = Height;
    FPixelFormat = PixelFormat;
    ok = AllocateStorage();
    // Zero sizes make IsEmpty true, which callers such as SetLocation and ResizeKeeping test
    // instead of the result.
    if (!ok) {
      FWidth = 0;
      FHeight = 0;
    }
    FMustReallocate = false;
  }
  Changed();
  return ok;
}

void TZVBitmap::AllocateChecked(Integer Width, Integer Height, TZVPixelFormat PixelFormat) {
  const std::string size = std::to_string(Width) + " x " + std::to_string(Height);
  // Checked before Allocate, so a refused size leaves the present image alone; Allocate itself
  // gives up old storage before it tries for new.
  if (!ZVImageSizeWithinLimits(Width, Height))
    throw EZVException("An image of " + size + " pixels lies outside the library's limits");
  if (!Allocate(Width, Height, PixelFormat) || IsEmpty())
    throw EZVException("Unable to allocate an image of " + size + " pixels");
}

void TZVBitmap::AllocateFilled(Integer Width, Integer Height, TColor Color, Integer Alpha) {
  Allocate(Width, Height, zv24RGB);
  Fill(Color);
  // The plane is created just for a transparent fill, since an image without one counts as opaque.
  if (Alpha < 255 && !IsEmpty()) GetAlphaChannel()->Fill(Alpha);
}

// Takes size and format from the fields and derives the rest. Memory is tried as one block, then
// as segments, then as a file if the settings allow it; a file that cannot be made falls back to
// memory.
bool TZVBitmap::AllocateStorage() {
  if (FWidth <= 0 || FHeight <= 0 || FPixelFormat == zvNone || FPixelFormat >= kZVPixelFormatCount) return false;
  FreeDrawingCanvas();
  if (FPixelFormat == zv8p) FPalette.resize(256);
  FBitCount = PixelFormatBits(FPixelFormat);
  FChannelCount = PixelFormatChannels(FPixelFormat);
  FRowLen = ZVRowLength64(FWidth, FBitCount, FRowAlignment);
  if (FRowLen <= 0) {
    FRowLen = 0;
    return false;
  }
  // A virtual container needs the row geometry but no storage.
  if (IsVirtual()) return true;

  Int64 size = 0;
  // The slack is part of the test so that adding kBlockSlack further down cannot overflow.
  if (__builtin_mul_overflow(FRowLen, Int64(FHeight), &size) || size > INT64_MAX - kBlockSlack) {
    FRowLen = 0;  // the pixels could never be addressed: fail like any other allocation
    return false;
  }

  bool ok = false;
  // With a threshold of 33554432, a 24-bit image of 4000 x 3000 (36000000 bytes) goes to a file
  // and one of 3000 x 3000 (27000000 bytes) to memory. This overrides the location asked for;
  // zvTBitmap is left alone.
  if (FLocation == zvFile || FLocation == zvMemory) FLocation = size > FileStorageThreshold ? zvFile : zvMemory;
  if (FLocation == zvFile) {
    ok = CreateFileStorage(size);
    if (!ok) FLocation = zvMemory;
  }
  if (FLocation == zvMemory) {
    // Linux overcommits: a block larger than the free memory would be granted and then fail
    // page by page. Ask only for what the machine can give.
    const Int64 avail = ZVAvailablePhysicalMemory ? ZVAvailablePhysicalMemory() : 0;
    // 0 means the free memory is unknown, and the attempt is then made anyway.
    const bool fits = avail <= 0 || size + kBlockSlack <= avail;
    ok = fits && AllocateMemoryBlock(size);
    // Segments help when no single block is large enough, not when the whole image exceeds the
    // free memory, hence the test of fits.
    if (!ok && fits) ok = AllocateSegments();
    if (!ok) {
      if (!GetGlobalSettings()->FallBackToFileStorage) return false;
      FLocation = zvFile;
      ok = CreateFileStorage(size);
    }
  } else if (FLocation == zvTBitmap) {
    // Computes FRowLen again with 32-bit rows and may change the pixel format, so the values set
    // above are provisional here.
    ok = AllocateVclStorage();
  }
  if (!ok) {
    FRowLen = 0;
    return false;
  }
  // New storage has unknown content, so it cannot be claimed to be all 255.
  Full = false;
  return true;
}

bool TZVBitmap::CreateFileStorage(Int64 Size) {
  return FFileBuffer->CreateStorage("IMG", true, Size);
}

bool TZVBitmap::AllocateMemoryBlock(Int64 Size) {
  const Int64 total = Size + kBlockSlack;
  if (ZVLargestMemoryBlock > 0 && total > ZVLargestMemoryBlock) return false;
  if (static_cast<UInt64>(total) > static_cast<UInt64>(PTRDIFF_MAX)) return false;
  void* raw = nullptr;
  switch (AllocatorKind) {
    case 0: raw = std::malloc(static_cast<size_t>(total)); break;
    case 1: raw = GlobalAllocZeroed(static_cast<size_t>(total)); break;
    default: raw = AllocLargeBlock(false, total); break;
  }
  if (!raw) return false;
  FRawBlock = raw;
  // Remembered with the block because AllocatorKind is public and may change before FreeStorage
  // has to pick the matching release call.
  FBlockKind = AllocatorKind > 2 ? 2 : AllocatorKind;
  auto addr = reinterpret_cast<uintptr_t>(raw);
  // Rounds up to a multiple of 64: address 1000 gives 1063 & ~63 = 1024. FRawBlock keeps the
  // address that must be freed.
  FAlignedBlock = reinterpret_cast<Byte*>((addr + 63) & ~uintptr_t(63));
  return true;
}

bool ZVAllocateSegments(Integer Height, Int64 RowLen, std::vector<void*>& Segments, Integer& RowsPerSegment) {
  ZVFreeSegments(Segments, RowsPerSegment);
  if (!GetGlobalSettings()->AllowSegmentedMemory || Height <= 0 || RowLen <= 0) return false;
  // 40000 rows of 12000 bytes are tried as 4 segments of 120 MB, then 8 of 60 MB, 16 of 30 MB and
  // 32 of 15 MB; 64 would hold 7.5 MB each, below the minimum, so the search ends.
  Int64 n = 4;
  for (;;) {
    // Rounded up so that all rows find a place: 1001 rows in 4 segments gives 251 each, and the
    // last one is used for just 248.
    const Int64 rows = (Height + n - 1) / n;
    const Int64 bytes = rows * RowLen;
    // The first split is exempt, so a small image may still be held in four segments.
    if (bytes < kMinSegmentBytes && n > 4) return false;
    bool failed = false;
    if (ZVLargestMemoryBlock > 0 && bytes > ZVLargestMemoryBlock) {
      failed = true;
    } else {
      Segments.assign(static_cast<size_t>(n), nullptr);
      for (auto& seg : Segments) {
        seg = GlobalAllocZeroed(static_cast<size_t>(bytes));
        if (!seg) {
          failed = true;
          break;
        }
      }
    }
    if (!failed) {
      RowsPerSegment = static_cast<Integer>(rows);
      return true;
    }
    // The segments already obtained are given back before asking for smaller ones; otherwise they
    // would take up the memory the next round needs.
    ZVFreeSegments(Segments, RowsPerSegment);
    n *= 2;
    if (n >= Height) return false;
  }
}

void ZVFreeSegments(std::vector<void*>& Segments, Integer& RowsPerSegment) {
  // Also serves a table filled halfway, whose remaining entries are still null.
  for (void*& seg : Segments) GlobalFreeAndNil(seg);
  Segments.clear();
  RowsPerSegment = 0;
}

bool TZVBitmap::AllocateSegments() { return ZVAllocateSegments(FHeight, FRowLen, FSegments, FRowsPerSegment); }

// Leaves FLocation, FPixelFormat and FRowAlignment as they are, so the container can be allocated
// again in the same way. Callers that need the old size must save it first.
void TZVBitmap::FreeStorage(bool FreeAlpha) {
  if (FreeAlpha) FAlphaChannel.reset();
  FPalette.clear();
  // Lent rows belong to the file buffer and must go back before its storage is released.
  ReleaseMappedViews();
  if (FFileBuffer) FFileBuffer->ReleaseStorage();
  // A buffer given to AttachMemory is the caller's, so its address is dropped without freeing it.
  if (FRawBlock && !FMemoryNotOwned) {
    switch (FBlockKind) {
      case 0: std::free(FRawBlock); break;
      case 1: GlobalFreeAndNil(FRawBlock); break;
      default: FreeLargeBlock(FRawBlock); break;
    }
  }
  FRawBlock = nullptr;
  FAlignedBlock = nullptr;
  FreeSegments();
  // The drawing canvas lies over the platform bitmap's canvas and therefore goes first.
  FreeDrawingCanvas();
  FreeVclBitmap();
  FWidth = FHeight = 0;
  FRowLen = 0;
  FBitCount = FChannelCount = 0;
  Full = false;
  FMemoryNotOwned = false;
  FVirtualRow.clear();
  FVirtualRow.shrink_to_fit();
  if (FICCProfile) FICCProfile->Clear();
}

void TZVBitmap::FreeDrawingCanvas() { FDrawingCanvas.reset(); }

// With allocated memory or file storage the first call does all the work: Allocate refuses width 0
// and clears both sizes, so SetHeight(0) returns at once.
void TZVBitmap::MakeEmpty() {
  SetWidth(0);
  SetHeight(0);
}

// ---- rows ----

void* TZVBitmap::StoredRow(Integer Row, Byte Mode, bool Lock) const {
  const Integer r = MirrorRow(Row);
  if (FLocation == zvTBitmap && FVclBitmap) {
    // The table may hold addresses of rows that no longer exist, so it is brought up to date
    // before use.
    if (VclGeometryChanged()) SyncFromTBitmap();  // resized or reformatted directly
    return r >= 0 && r < static_cast<Integer>(FScanlineTable.size()) ? FScanlineTable[size_t(r)] : nullptr;
  }
  // One block is stored bottom row first: with 100 rows, row 0 lies 99 row lengths in. RowOrder 1
  // has mirrored r already, which puts row 0 at the start of the block.
  if (FAlignedBlock) return FAlignedBlock + Int64(FHeight - 1 - r) * FRowLen;
  // Segments run top row first: with 251 rows in each, row 600 is row 98 of segment 2.
  if (!FSegments.empty())
    return static_cast<Byte*>(FSegments[static_cast<size_t>(r / FRowsPerSegment)]) +
           Int64(r % FRowsPerSegment) * FRowLen;
  if (FFileBuffer && FFileBuffer->HasStorage()) {
    // One unlocked row is lent at a time, so a pointer from an earlier GetScanline ends here. Code
    // that needs several file rows together must lock them.
    if (FCurrentFileRow) {
      FFileBuffer->ReleaseBlock(FCurrentFileRow);
      FCurrentFileRow = nullptr;
    }
    void* block = FFileBuffer->AcquireBlock(Mode, FRowLen, Int64(r) * FRowLen);
    if (Lock) {
      if (block) {
        // Block and row are added together; UnlockScanline relies on both lists having the same
        // order.
        FLockedBlocks.push_back(block);
        FLockedRows.push_back(r);
      }
    } else {
      FCurrentFileRow = block;
    }
    return block;
  }
  return nullptr;
}

void* TZVBitmap::VirtualRow(Integer Row, Integer Col, Integer Count) const {
  if (FRowLen <= 0) return nullptr;
  // One buffer serves all rows, so the next request overwrites the row delivered before.
  if (FVirtualRow.size() < static_cast<size_t>(FRowLen)) FVirtualRow.assign(static_cast<size_t>(FRowLen), 0);
  const Integer bpp = FBitCount / 8;
  // Keeps a Count that is too large from writing past the buffer.
  if (bpp > 0) Count = std::min<Int64>(Count, FRowLen / bpp);
  // A provider takes precedence over OnGetPixel when both are set.
  if (FVirtualProvider) {
    FVirtualProvider->GetPixels(this, Row, Col, Count, FVirtualRow.data());
  } else if (OnGetPixel) {
    for (Integer i = 0; i < Count; ++i) OnGetPixel(SenderOf(), Col + i, Row, FVirtualRow.data() + Int64(i) * bpp);
  } else {
    return nullptr;
  }
  return FVirtualRow.data();
}

void* TZVBitmap::GetScanline(Integer Row) {
  if (IsVirtual()) return VirtualRow(Row, 0, FWidth);
  return StoredRow(Row, Access, false);
}

const void* TZVBitmap::constScanLine(Integer Row) const {
  if (IsVirtual()) return VirtualRow(Row, 0, FWidth);
  return StoredRow(Row, 1, false);
}

// Locking matters under file storage, where the row stays mapped until UnlockScanline or
// ReleaseMappedViews. Elsewhere this gives the same row as GetScanline.
void* TZVBitmap::LockScanline(Integer Row) {
  if (IsVirtual()) return VirtualRow(Row, 0, FWidth);
  return StoredRow(Row, Access, true);
}

void TZVBitmap::UnlockScanline(Integer Row) {
  if (FLockedRows.empty()) return;
  const Integer r = MirrorRow(Row);
  for (size_t i = 0; i < FLockedRows.size(); ++i) {
    // StoredRow recorded the mirrored row, so that is what is compared. One entry is released per
    // call: a row locked twice needs two unlocks.
    if (FLockedRows[i] != r) continue;
    FFileBuffer->ReleaseBlock(FLockedBlocks[i]);
    FLockedRows.erase(FLockedRows.begin() + static_cast<std::ptrdiff_t>(i));
    FLockedBlocks.erase(FLockedBlocks.begin() + static_cast<std::ptrdiff_t>(i));
    return;
  }
}

// Takes back locked rows too, so pointers from LockScanline end here as well as the current row.
void TZVBitmap::ReleaseMappedViews() const {
  if (!FFileBuffer) return;
  if (FCurrentFileRow) FFileBuffer->ReleaseBlock(FCurrentFileRow);
  FCurrentFileRow = nullptr;
  for (void* b : FLockedBlocks) FFileBuffer->ReleaseBlock(b);
  FLockedBlocks.clear();
  FLockedRows.clear();
}

void* TZVBitmap::GetPixelAddress(Integer Row, Integer Col, Integer Count) {
  // The virtual buffer already starts at Col, so no column offset is added as it is for stored
  // rows.
  if (IsVirtual()) return VirtualRow(Row, Col, Count);
  auto* row = static_cast<Byte*>(GetScanline(Row));
  return row ? row + Int64(Col) * (FBitCount / 8) : nullptr;
}

const void* TZVBitmap::constPixelAddress(Integer Row, Integer Col, Integer Count) const {
  if (IsVirtual()) return VirtualRow(Row, Col, Count);
  const auto* row = static_cast<const Byte*>(constScanLine(Row));
  return row ? row + Int64(Col) * (FBitCount / 8) : nullptr;
}

// ---- storage moves ----

void TZVBitmap::MoveDataTo(TZVBitmap* Dest) {
  if (!Dest || Dest == this) return;
  // Whatever Dest held is lost, and its old storage is released before the new pointers arrive.
  Dest->FreeStorage(true);
  Dest->FWidth = FWidth;
  Dest->FHeight = FHeight;
  Dest->FPixelFormat = FPixelFormat;
  Dest->FBitCount = FBitCount;
  Dest->FChannelCount = FChannelCount;
  Dest->FRowLen = FRowLen;
  Dest->FPalette = std::move(FPalette);
  Dest->FPaletteUsed = FPaletteUsed;
  Dest->FAlphaChannel = std::move(FAlphaChannel);
  Dest->FIsAlphaPlane = FIsAlphaPlane;
  // Raw pointers are copied here and set to null in the source below; if both kept them, the block
  // would be freed twice.
  Dest->FRawBlock = FRawBlock;
  Dest->FAlignedBlock = FAlignedBlock;
  Dest->FBlockKind = FBlockKind;
  Dest->FLocation = FLocation;
  Dest->Full = Full;
  Dest->FMemoryNotOwned = FMemoryNotOwned;
  Dest->FSegments = std::move(FSegments);
  Dest->FRowsPerSegment = FRowsPerSegment;
  Dest->FRowOrder = FRowOrder;
  Dest->FFileBuffer = std::move(FFileBuffer);
  Dest->FVclBitmap = FVclBitmap;
  Dest->FVclBitmapNotOwned = FVclBitmapNotOwned;
  Dest->FScanlineTable = std::move(FScanlineTable);
  FVclBitmap = nullptr;
  FVclBitmapNotOwned = false;
  FScanlineTable.clear();
  Dest->FCurrentFileRow = FCurrentFileRow;
  Dest->FLockedBlocks = std::move(FLockedBlocks);
  Dest->FLockedRows = std::move(FLockedRows);
  Dest->OneBitConversion = OneBitConversion;
  Dest->FRowAlignment = FRowAlignment;
  Dest->AllocatorKind = AllocatorKind;
  // The event handlers are copied, so the source keeps them too, while the virtual provider moves
  // and leaves the source without one.
  Dest->OnGetPixel = OnGetPixel;
  Dest->FVirtualProvider = std::move(FVirtualProvider);
  Dest->FDrawingCanvas = std::move(FDrawingCanvas);
  Dest->OnChange = OnChange;
  Dest->OnProgress = OnProgress;
  Dest->Modified = Modified;
  Dest->FICCProfile->Assign(FICCProfile.get());
  FICCProfile->Clear();

  // The old buffer went to Dest, and CreateFileStorage uses this pointer without a test, so the
  // source needs a new one.
  FFileBuffer = std::make_unique<TZVFileBuffer>();
  FCurrentFileRow = nullptr;
  FLockedBlocks.clear();
  FLockedRows.clear();
  FSegments.clear();
  FRowsPerSegment = 0;
  FPalette.clear();
  FRawBlock = nullptr;
  FAlignedBlock = nullptr;
  FMemoryNotOwned = false;
  FWidth = FHeight = 0;
  FBitCount = FChannelCount = 0;
  FRowLen = 0;
  FPixelFormat = zvNone;
  Full = false;
  // Makes the next Allocate build storage whatever size is asked.
  FMustReallocate = true;
  FRowOrder = 0;
  FVirtualRow.clear();
}

void ZVCopyRows(TZVBitmap* Source, TZVBitmap* Dest) {
  // The source is opened for reading and the destination for writing, so file rows are not written
  // back to the source nor read from the destination first. Bytes are copied with no conversion of
  // format.
  TZVAccessScope s(Source, 1), d(Dest, 2);
  const Int64 n = std::min(Source->RowLen(), Dest->RowLen());
  const Integer h = std::min(Source->Height(), Dest->Height());
  for (Integer y = 0; y < h; ++y) {
    const void* a = Source->GetScanline(y);
    void* b = Dest->GetScanline(y);
    if (a && b && n > 0) std::memcpy(b, a, size_t(n));
  }
}

void TZVBitmap::SetLocation(TZVLocation Value) {
  if (Value == FLocation || IsVirtual()) return;
  FMustReallocate = true;
  TZVBitmap temp;
  MoveDataTo(&temp);
  FLocation = Value;
  // The temporary took the events; keep them here while reallocating.
  OnChange = temp.OnChange;
  OnProgress = temp.OnProgress;
  // The result may lie elsewhere than Value, since AllocateStorage chooses between memory and file
  // by size.
  Allocate(temp.FWidth, temp.FHeight, temp.FPixelFormat);
  // The move led back to the old place, for example memory asked for an image above the file
  // threshold. The original storage is handed back and no row is copied.
  if (temp.FLocation == FLocation) {
    temp.MoveDataTo(this);
    return;
  }
  if (IsEmpty()) {
    // The new storage cannot hold the image (no memory, or a format a platform bitmap cannot
    // take): keep the image where it was rather than lose it.
    if (!temp.IsEmpty()) temp.MoveDataTo(this);
    return;
  }
  ZVCopyRows(&temp, this);
  FPalette = temp.FPalette;
  FPaletteUsed = temp.FPaletteUsed;
  // The bitmap must receive the palette as well, because the next sync reads FPalette back from
  // it.
  if (FLocation == zvTBitmap) SyncPaletteToTBitmap();
  FIsAlphaPlane = temp.FIsAlphaPlane;
  // Handed over after Allocate, which would have freed a plane that was already here.
  FAlphaChannel = std::move(temp.FAlphaChannel);
  Full = temp.Full;
}

void TZVBitmap::PushState() {
  auto saved = std::make_unique<TZVBitmap>();
  MoveDataTo(saved.get());
  // MoveDataTo left the events with the saved image; this container keeps them too.
  OnChange = saved->OnChange;
  OnProgress = saved->OnProgress;
  // The state is pushed first, so that a copy that raises leaves it on the stack.
  TZVBitmap* top = saved.get();
  FStateStack.push_back(std::move(saved));
  // The pointer stays valid after the push, as the stack holds the image by unique_ptr and moving
  // that does not move the image.
  Assign(top);
}

void TZVBitmap::PopState() {
  if (FStateStack.empty()) return;
  std::unique_ptr<TZVBitmap> top = std::move(FStateStack.back());
  FStateStack.pop_back();
  // MoveDataTo brings the handler that was set at the time of the push; the one in force now is
  // put back. The other saved states stay, as the stack is not part of a move.
  auto onChange = OnChange;
  top->MoveDataTo(this);
  OnChange = onChange;
  Changed();
}

void TZVBitmap::AttachMemory(void* Buffer, Integer Width, Integer Height, TZVPixelFormat PixelFormat,
                             bool FreeFirst, Byte RowOrder) {
  if (FreeFirst) FreeStorage(true);
  if (!Buffer) return;
  if (!FreeFirst) FreeStorage(false);  // never keep a block beside the caller's
  // The buffer must have rows of this length: 100 x 50 pixels of 24 bits with 32-bit alignment
  // take 300 bytes a row, 15000 in all.
  const Int64 rowLen = ZVRowLength64(Width, PixelFormatBits(PixelFormat), FRowAlignment);
  // The earlier storage is already gone at this point, so a bad size leaves the container without
  // pixels.
  if (Width <= 0 || Height <= 0 || rowLen <= 0) return;
  FRawBlock = Buffer;
  // Used exactly as given, without the rounding to 64 that own blocks get.
  FAlignedBlock = static_cast<Byte*>(Buffer);
  FWidth = Width;
  FHeight = Height;
  FPixelFormat = PixelFormat;
  FBitCount = PixelFormatBits(PixelFormat);
  FChannelCount = PixelFormatChannels(PixelFormat);
  FRowLen = rowLen;
  FLocation = zvMemory;
  FMemoryNotOwned = true;
  FRowOrder = RowOrder;
  FreeDrawingCanvas();
  // An Allocate with the same size and format then goes on using the caller's buffer.
  FMustReallocate = false;
  if (PixelFormat == zv8p) FPalette.resize(256);
  // The alpha plane always has the image's size.
  if (FAlphaChannel && (FAlphaChannel->FWidth != Width || FAlphaChannel->FHeight != Height))
    FAlphaChannel.reset();
}

// ---- size changes ----

void TZVBitmap::ResizeKeeping(Integer NewWidth, Integer NewHeight) {
  TZVBitmap temp;
  MoveDataTo(&temp);
  OnChange = temp.OnChange;
  OnProgress = temp.OnProgress;
  // If this fails the container ends up empty and the old image is released with temp.
  Allocate(NewWidth, NewHeight, temp.FPixelFormat);
  if (!IsEmpty()) {
    ZVCopyRows(&temp, this);  // the rows common to both
    FPalette = temp.FPalette.empty() ? FPalette : temp.FPalette;
    FPaletteUsed = temp.FPaletteUsed;
  }
  FIsAlphaPlane = temp.FIsAlphaPlane;
  // The plane was resized first; it comes back with its content.
  if (temp.FAlphaChannel && !IsEmpty()) FAlphaChannel = std::move(temp.FAlphaChannel);
  // Rows or columns that were added have not been filled, so the flag cannot be carried over.
  Full = false;
}

void TZVBitmap::SetWidth(Integer Value) {
  if (Value == FWidth) return;
  // Resized first, so that ResizeKeeping can hand the plane back at the right size.
  if (FAlphaChannel) FAlphaChannel->SetWidth(Value);
  if (IsVirtual()) {
    FWidth = Value;
  } else if (FLocation == zvTBitmap) {
    ResizeVcl(Value, FHeight);
  } else if ((FLocation == zvMemory || FLocation == zvFile) && FPixelFormat != zvNone && FHeight > 0) {
    ResizeKeeping(Value, FHeight);
  } else {
    // Without a height or format there is nothing to allocate. On an empty container with a
    // format, SetWidth(640) just notes the number and SetHeight(480) then allocates 640 x 480.
    FWidth = Value;
  }
  Changed();
}

void TZVBitmap::SetHeight(Integer Value) {
  if (Value == FHeight) return;
  if (FAlphaChannel) FAlphaChannel->SetHeight(Value);
  if (IsVirtual()) {
    FHeight = Value;
  } else if (FLocation == zvTBitmap) {
    // The platform bitmap changes its own size; no second container is needed to carry the rows
    // over.
    ResizeVcl(FWidth, Value);
  } else if ((FLocation == zvMemory || FLocation == zvFile) && FPixelFormat != zvNone && FWidth > 0) {
    ResizeKeeping(FWidth, Value);
  } else {
    FHeight = Value;
  }
  Changed();
}

void TZVBitmap::SetRowAlignment(Integer Bits) {
  if (Bits == FRowAlignment) return;
  if (IsVirtual()) {
    FRowAlignment = Bits;
    return;
  }
  if (Bits <= 0 || Bits % 8 != 0) return;  // rows are whole bytes
  FMustReallocate = true;
  // The alignment changes the row length, so the image is copied row by row into new storage: 101
  // pixels of 24 bits take 304 bytes at 32 bits and 303 at 8.
  if (FLocation == zvMemory && !IsEmpty()) {
    TZVBitmap temp;
    MoveDataTo(&temp);
    OnChange = temp.OnChange;
    OnProgress = temp.OnProgress;
    FRowAlignment = Bits;
    Allocate(temp.FWidth, temp.FHeight, temp.FPixelFormat);
    if (!IsEmpty()) {
      ZVCopyRows(&temp, this);
      FPalette = temp.FPalette;
      FPaletteUsed = temp.FPaletteUsed;
      FIsAlphaPlane = temp.FIsAlphaPlane;
      FAlphaChannel = std::move(temp.FAlphaChannel);
    }
  } else if (FLocation == zvMemory) {
    // No pixels to move; the next Allocate uses the new value.
    FRowAlignment = Bits;
  }
  Changed();
}
