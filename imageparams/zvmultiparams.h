// The parameter objects of a multi-image list or of the pages of a multi-page file: slot i
// belongs to image i. The owning list reports every change to it by number; slots start empty
// and get their TIOParams on first use, inheriting the writing options of the slot before.
#pragma once
#include <memory>
#include <vector>
#include "SysTypes.h"

class TIOParams;

// List changes reported by the owning list.
constexpr Integer zvlcInsert = 1, zvlcDelete = 2, zvlcMove = 3, zvlcExchange = 4, zvlcMoveGroup = 5,
                  zvlcClear = 6, zvlcGrow = 7;

class TIOMultiParams {
 public:
  TIOMultiParams();
  ~TIOMultiParams();
  TIOMultiParams(const TIOMultiParams&) = delete;
  TIOMultiParams& operator=(const TIOMultiParams&) = delete;

  // The slot's params, created first when the slot is empty; nullptr outside 0..count-1.
  TIOParams* GetParams(Integer Index);
  Integer GetCount() const { return static_cast<Integer>(FSlots.size()); }
  // Whether the slot holds params (without creating them).
  bool HasParams(Integer Index) const;
  void Clear();
  // Every slot after the first takes the writing options of the first.
  void CopyFirstCompressionToAll();
  // Insert an empty slot at Index (past the end: append), delete slot Index, move slot Index
  // to Value, exchange slots Index and Value, clear, or grow to the count Index; other change
  // numbers and indexes outside the list do nothing.
  void ApplyListChange(Integer Change, Integer Index, Integer Value);
  // The same with the index list that a group move (change 5, to destination Index) needs.
  void ApplyListChangeWithIndexes(Integer Change, Integer Index, const std::vector<Integer>& Indexes, Integer Value);

 private:
  void FillSlot(size_t Index);
  std::vector<std::unique_ptr<TIOParams>> FSlots;
};
