/*
 * Stores items, keys and strings in heap blocks it owns, and implements a stream that only tracks
 * a position and a size. The typed lists pass their values to AddRaw and SetRaw, which copy
 * FItemSize bytes into one block that SetCount enlarges when needed. A list therefore needs its
 * item size before the first add, and the derived constructors set it. The integer map links its
 * items from bucket heads and frees them in Clear, which its destructor calls too.
 */
#include "hyzvutils.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "Lists.h"

// ---- TZVList ----

TZVList::TZVList() { TZVList::Clear(); }

TZVList::~TZVList() = default;

// Returns null for an empty request, and the bytes of a new block are uninitialised. The size is
// computed in 64 bits: 600,000,000 items of 8 bytes are 4,800,000,000 bytes, too many for an
// Integer.
std::unique_ptr<Byte[]> TZVList::NewBlock(Integer Items, Integer ItemSize) {
  const Int64 bytes = static_cast<Int64>(Items) * ItemSize;
  if (bytes <= 0) return nullptr;
  try {
    return std::unique_ptr<Byte[]>(new Byte[static_cast<size_t>(bytes)]);
  } catch (const std::bad_alloc&) {
    throw EOutOfMemory("Out of memory");
  }
}

void TZVList::SetCount(Integer N) {
  if (N < 0) ListError(SListCountError, N);
  if (N > FCapacity) {
    // With capacity 4, a count of 5 gives capacity 8; from capacity 0 it gives exactly 5. Doubling
    // in 64 bits and then capping avoids Integer overflow.
    const Int64 want = std::max<Int64>(2 * static_cast<Int64>(FCapacity), N);
    const Integer cap = static_cast<Integer>(std::min<Int64>(want, std::numeric_limits<Integer>::max()));
    auto block = NewBlock(cap, FItemSize);
    // FCount is still the old count here, so only existing items are copied.
    if (FCount > 0 && FItemSize > 0) std::memcpy(block.get(), FData.get(), static_cast<size_t>(FCount) * FItemSize);
    FData = std::move(block);
    FCapacity = cap;
  }
  FCount = N;
  MarkChanged();
}

// Builds a smaller block around the gap: deleting index 1 of 5 copies one item, then three.
// Removing the last remaining item leaves a null block, and both copies are skipped.
void TZVList::Delete(Integer Index) {
  if (Index < 0 || Index >= FCount) return;
  auto block = NewBlock(FCount - 1, FItemSize);
  const size_t sz = static_cast<size_t>(FItemSize);
  if (Index > 0) std::memcpy(block.get(), FData.get(), static_cast<size_t>(Index) * sz);
  if (Index < FCount - 1)
    std::memcpy(block.get() + static_cast<size_t>(Index) * sz, FData.get() + static_cast<size_t>(Index + 1) * sz,
                static_cast<size_t>(FCount - 1 - Index) * sz);
  FData = std::move(block);
  --FCount;
  FCapacity = FCount;
  MarkChanged();
}

// The item size survives, so a record list can be refilled after Clear.
void TZVList::Clear() {
  FCapacity = 0;
  FCount = 0;
  FData.reset();
  FFlags = 0;
}

void TZVList::Assign(const TZVList* Source) {
  if (!Source || Source == this) return;
  // Allocating before any field changes leaves this list intact if memory runs out.
  auto block = NewBlock(Source->FCount, Source->FItemSize);
  if (block) std::memcpy(block.get(), Source->FData.get(), static_cast<size_t>(Source->FCount) * Source->FItemSize);
  FCount = Source->FCount;
  FItemSize = Source->FItemSize;
  FFlags = Source->FFlags;
  FData = std::move(block);
  FCapacity = FCount;
}

// Item must not point into this list, because SetCount may free the old block before the copy.
Integer TZVList::AddRaw(const void* Item) {
  const Integer index = FCount;
  SetCount(FCount + 1);
  if (FItemSize > 0) std::memcpy(ItemPointer(index), Item, static_cast<size_t>(FItemSize));
  MarkChanged();
  return index;
}

void TZVList::SetRaw(Integer Index, const void* Item) {
  if (Index < 0 || Index >= FCount || FItemSize <= 0) return;
  std::memcpy(ItemPointer(Index), Item, static_cast<size_t>(FItemSize));
  MarkChanged();
}

TZVDoubleList::TZVDoubleList() { TZVDoubleList::Clear(); }

void TZVDoubleList::Clear() {
  TZVList::Clear();
  SetItemSize(sizeof(double));
  for (auto& v : Values) v = 0;
}

void TZVDoubleList::Assign(const TZVList* Source) {
  TZVList::Assign(Source);
  if (auto* d = dynamic_cast<const TZVDoubleList*>(Source))
    for (int i = 0; i < 4; ++i) Values[i] = d->Values[i];
}

TZVIntegerList::TZVIntegerList() { TZVIntegerList::Clear(); }

void TZVIntegerList::Clear() {
  TZVList::Clear();
  SetItemSize(sizeof(Integer));
  for (auto& v : Values) v = 0;
}

void TZVIntegerList::Assign(const TZVList* Source) {
  TZVList::Assign(Source);
  if (auto* d = dynamic_cast<const TZVIntegerList*>(Source))
    for (int i = 0; i < 4; ++i) Values[i] = d->Values[i];
}

TZVRecordList::TZVRecordList(Integer RecordSize) {
  if (RecordSize <= 0) throw EListError("Record size " + std::to_string(RecordSize) + " is not positive");
  SetItemSize(RecordSize);
}

// ---- TZVIntegerMap ----

TZVIntegerMap::TZVIntegerMap(Integer BucketCount) : FBuckets(static_cast<size_t>(std::max(BucketCount, 2)), nullptr) {}

TZVIntegerMap::~TZVIntegerMap() { Clear(); }

void TZVIntegerMap::Clear() {
  for (auto& head : FBuckets) {
    while (head) {
      TZVIntegerMapItem* next = head->FNext;
      delete head;
      head = next;
    }
  }
  FCount = 0;
}

Integer TZVIntegerMap::BucketOf(Integer Key) const {
  // The constructor guarantees two buckets, so the divisor is at least 1. With 4 buckets, keys 7
  // and -7 both land in bucket 1.
  const Integer r = Key % static_cast<Integer>(FBuckets.size() - 1);
  return r < 0 ? -r : r;
}

bool TZVIntegerMap::FindOrAdd(Integer Key, TZVIntegerMapItem*& Item) {
  // A reference to the bucket's slot, so assigning head below relinks the chain in FBuckets
  // itself. The map keeps ownership of the item handed out.
  TZVIntegerMapItem*& head = FBuckets[static_cast<size_t>(BucketOf(Key))];
  for (TZVIntegerMapItem* p = head; p; p = p->FNext) {
    if (p->FKey == Key) {
      Item = p;
      return false;
    }
  }
  auto* n = new TZVIntegerMapItem(Key);
  n->FNext = head;
  head = n;
  ++FCount;
  Item = n;
  return true;
}

bool TZVIntegerMap::AddIfAbsent(Integer Key) {
  TZVIntegerMapItem* item = nullptr;
  return FindOrAdd(Key, item);
}

// ---- TZVWideStrings ----

void TZVWideStrings::Add(const std::u16string& Text) {
  auto buf = std::make_unique<char16_t[]>(Text.size() + 1);
  std::memcpy(buf.get(), Text.data(), Text.size() * sizeof(char16_t));
  buf[Text.size()] = 0;
  FList.push_back(std::move(buf));
}

// Each string has its own buffer, so the pointer stays valid while more strings are added, until
// Clear or destruction.
const char16_t* TZVWideStrings::ItemBuffer(Integer Index) const {
  if (Index < 0 || Index >= Count()) ListError(SListIndexError, Index);
  return FList[static_cast<size_t>(Index)].get();
}

// Reads up to the first zero, so text with an embedded zero comes back shortened.
std::u16string TZVWideStrings::GetItem(Integer Index) const { return std::u16string(ItemBuffer(Index)); }

// ---- TZVMemStream ----

TZVMemStream::TZVMemStream(const void* Memory, Int64 Size) {
  // Writing is disabled, so the block is never changed through this pointer.
  SetPointer(const_cast<void*>(Memory), Size);
}

// ---- TNulStream ----

Int64 TNulStream::Read(void*, Int64 Count) {
  FPosition += Count;
  if (FPosition >= FSize) FSize = FPosition;
  return Count;
}

Int64 TNulStream::Write(const void*, Int64 Count) {
  // Size grows only past the old end: at position 4 of 10, writing 3 moves to 7 and leaves the
  // size 10.
  FPosition += Count;
  if (FPosition >= FSize) FSize = FPosition;
  return Count;
}

Int64 TNulStream::Seek(Int64 Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning:
      FPosition = Offset;
      // Seeking beyond the end enlarges the stream: from size 10, position 25 makes the size 25.
      FSize = std::max(FSize, FPosition);
      break;
    case soCurrent:
      FPosition += Offset;
      FSize = std::max(FSize, FPosition);
      break;
    case soEnd:
      FPosition = FSize - (Offset < 0 ? -Offset : Offset);
      break;
  }
  return FPosition;
}
