// The image library's utilities: growable item lists, an integer hash set, wide-string copies
// and two small streams. The system helpers and the text, number, path and file helpers are in
// zvsyshelpers.h and zvtexthelpers.h, included here for the callers of the whole unit.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvpixels.h"
#include "zvsyshelpers.h"
#include "zvtexthelpers.h"

// A growable array of fixed-size items in one block. The block is replaced, never resized in
// place: pointers from ItemPointer are invalid after SetCount beyond the capacity, Delete and
// Assign. Capacity doubles on growth; Delete shrinks it to the count.
class TZVList : public TObject {
 public:
  TZVList();
  ~TZVList() override;
  TZVList(const TZVList&) = delete;
  TZVList& operator=(const TZVList&) = delete;

  // Items above the old count are not initialised.
  virtual void SetCount(Integer N);
  // An index outside 0..Count-1 does nothing.
  virtual void Delete(Integer Index);
  virtual void Clear();
  // Takes count, item size, flags and a copy of the items; capacity becomes the count.
  virtual void Assign(const TZVList* Source);

  Integer AddRaw(const void* Item);
  // No bounds test: callers pass 0..Count-1.
  void* ItemPointer(Integer Index) const { return FData.get() + static_cast<size_t>(Index) * FItemSize; }
  // Copies over the item when 0 <= Index < Count; otherwise nothing.
  void SetRaw(Integer Index, const void* Item);

  Integer Count() const { return FCount; }
  Integer Capacity() const { return FCapacity; }
  Integer ItemSize() const { return FItemSize; }
  bool Changed() const { return (FFlags & 1) != 0; }

 protected:
  void SetItemSize(Integer Size) { FItemSize = Size; }
  void MarkChanged() { FFlags |= 1; }

 private:
  static std::unique_ptr<Byte[]> NewBlock(Integer Items, Integer ItemSize);
  Integer FCapacity = 0;
  Integer FCount = 0;
  Integer FItemSize = 0;
  std::unique_ptr<Byte[]> FData;
  Byte FFlags = 0;
};

// Doubles, with four further values that Assign copies and Clear zeroes.
class TZVDoubleList : public TZVList {
 public:
  TZVDoubleList();
  void Clear() override;
  // Source must be a TZVDoubleList too for the four values to be copied.
  void Assign(const TZVList* Source) override;
  Integer Add(double Value) { return AddRaw(&Value); }
  double GetItem(Integer Index) const { return static_cast<const double*>(ItemPointer(Index))[0]; }
  void SetItem(Integer Index, double Value) { SetRaw(Index, &Value); }
  double Values[4] = {0, 0, 0, 0};
};

// 32-bit signed integers, with four further values handled like those of TZVDoubleList.
class TZVIntegerList : public TZVList {
 public:
  TZVIntegerList();
  void Clear() override;
  void Assign(const TZVList* Source) override;
  Integer Add(Integer Value) { return AddRaw(&Value); }
  Integer GetItem(Integer Index) const { return static_cast<const Integer*>(ItemPointer(Index))[0]; }
  void SetItem(Integer Index, Integer Value) { SetRaw(Index, &Value); }
  Integer Values[4] = {0, 0, 0, 0};
};

// Records of a size chosen at creation.
class TZVRecordList : public TZVList {
 public:
  explicit TZVRecordList(Integer RecordSize);
  void* GetItem(Integer Index) const { return ItemPointer(Index); }
  Integer Add(const void* Record) { return AddRaw(Record); }
};

class TZVIntegerMapItem : public TObject {
 public:
  explicit TZVIntegerMapItem(Integer Key) : FKey(Key) {}
  Integer Key() const { return FKey; }

 private:
  friend class TZVIntegerMap;
  Integer FKey;
  TZVIntegerMapItem* FNext = nullptr;
};

// A hash set of 32-bit integers in chains; the last bucket is never used.
class TZVIntegerMap : public TObject {
 public:
  // At least 2 buckets (callers pass 0x40000).
  explicit TZVIntegerMap(Integer BucketCount);
  ~TZVIntegerMap() override;
  TZVIntegerMap(const TZVIntegerMap&) = delete;
  TZVIntegerMap& operator=(const TZVIntegerMap&) = delete;

  void Clear();
  Integer BucketOf(Integer Key) const;
  // False and the existing item when the key is present; else true and a new item at the head
  // of its chain.
  bool FindOrAdd(Integer Key, TZVIntegerMapItem*& Item);
  // True when the key was not present before.
  bool AddIfAbsent(Integer Key);
  Integer Count() const { return FCount; }

 private:
  std::vector<TZVIntegerMapItem*> FBuckets;
  Integer FCount = 0;
};

// Copies of wide strings as zero-terminated UTF-16 buffers.
class TZVWideStrings : public TObject {
 public:
  void Clear() { FList.clear(); }
  void Add(const std::u16string& Text);
  // Raises EListError for an index outside 0..Count-1.
  std::u16string GetItem(Integer Index) const;
  const char16_t* ItemBuffer(Integer Index) const;
  Integer Count() const { return static_cast<Integer>(FList.size()); }

 private:
  std::vector<std::unique_ptr<char16_t[]>> FList;
};

// A read-only stream over memory it neither copies nor frees.
class TZVMemStream : public TCustomMemoryStream {
 public:
  TZVMemStream(const void* Memory, Int64 Size);
  void SetSize(Int64) override {}
  Int64 Write(const void*, Int64) override { return 0; }
};

// Stores nothing; counts the bytes a writer would produce.
class TNulStream : public TStream {
 public:
  Int64 Read(void* Buffer, Int64 Count) override;
  Int64 Write(const void* Buffer, Int64 Count) override;
  // From the end the sign of Offset is ignored: position := size - |Offset|.
  Int64 Seek(Int64 Offset, TSeekOrigin Origin) override;
  Int64 Size() override { return FSize; }

 private:
  Int64 FPosition = 0;
  Int64 FSize = 0;
};

// Swaps of the library's small records.
inline void SwapGUID(TGUID& A, TGUID& B) { std::swap(A, B); }
inline void SwapRGB(TRGB& A, TRGB& B) { std::swap(A, B); }
inline void SwapRGBArray(TZVArrayOfTRGB& A, TZVArrayOfTRGB& B) { A.swap(B); }
// Any record of 24 bytes (three doubles, six 32-bit values...).
template <class TRecord>
inline void SwapRecord24(TRecord& A, TRecord& B) {
  static_assert(sizeof(TRecord) == 24);
  std::swap(A, B);
}
template <class TEnum>
inline void SwapEnumByte(TEnum& A, TEnum& B) {
  static_assert(sizeof(TEnum) == 1);
  std::swap(A, B);
}
