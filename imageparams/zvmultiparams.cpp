/*
 * Keeps one parameter object per image position in step with a list that reports its changes by
 * number. Slots are heap objects held by pointer, so reordering moves the pointers and a TIOParams
 * address handed out earlier stays valid until its slot is deleted or cleared. Reads go through
 * GetParams, which fills an empty slot on demand; most list changes leave empty slots empty.
 */
#include "zvmultiparams.h"
#include <algorithm>
#include "zvioparams.h"

// Defined here, where TIOParams is a complete type, because the slots' unique_ptr must be able to
// delete it.
TIOMultiParams::TIOMultiParams() = default;
TIOMultiParams::~TIOMultiParams() = default;

// Only the direct predecessor is consulted: asking for slot 2 while slot 1 is still empty gives
// slot 2 default options, and filling slot 1 later does not change that.
void TIOMultiParams::FillSlot(size_t Index) {
  if (FSlots[Index]) return;
  auto params = std::make_unique<TIOParams>();
  // Pages added to a document are written like the page before them.
  if (Index > 0 && FSlots[Index - 1]) params->AssignCompressionInfo(FSlots[Index - 1].get());
  FSlots[Index] = std::move(params);
}

TIOParams* TIOMultiParams::GetParams(Integer Index) {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  FillSlot(static_cast<size_t>(Index));
  return FSlots[Index].get();
}

bool TIOMultiParams::HasParams(Integer Index) const {
  return Index >= 0 && Index < GetCount() && FSlots[Index] != nullptr;
}

void TIOMultiParams::Clear() { FSlots.clear(); }

void TIOMultiParams::CopyFirstCompressionToAll() {
  if (FSlots.empty()) return;
  TIOParams options;
  options.AssignCompressionInfo(GetParams(0));
  for (Integer i = 1; i < GetCount(); ++i) GetParams(i)->AssignCompressionInfo(&options);
}

void TIOMultiParams::ApplyListChange(Integer Change, Integer Index, Integer Value) {
  ApplyListChangeWithIndexes(Change, Index, {}, Value);
}

void TIOMultiParams::ApplyListChangeWithIndexes(Integer Change, Integer Index, const std::vector<Integer>& Indexes,
                                                Integer Value) {
  const Integer count = GetCount();
  switch (Change) {
    case zvlcInsert:
      if (Index < 0) return;
      FSlots.insert(Index < count ? FSlots.begin() + Index : FSlots.end(), nullptr);
      break;
    case zvlcDelete:
      if (Index >= 0 && Index < count) FSlots.erase(FSlots.begin() + Index);
      break;
    case zvlcMove: {
      if (Index < 0 || Index >= count || Value < 0 || Value == Index) return;
      auto slot = std::move(FSlots[Index]);
      FSlots.erase(FSlots.begin() + Index);
      // Value is the final position: moving slot 1 of 4 to 3 leaves 3 slots after the erase, and
      // inserting at 3 puts it last.
      if (Value < count) FSlots.insert(FSlots.begin() + std::min<Integer>(Value, GetCount()), std::move(slot));
      else FSlots.push_back(std::move(slot));
      break;
    }
    case zvlcExchange:
      if (Index >= 0 && Index < count && Value >= 0 && Value < count) std::swap(FSlots[Index], FSlots[Value]);
      break;
    case zvlcMoveGroup: {
      // Slots are tracked by address below, which empty ones lack, so all are filled first.
      for (Integer i = 0; i < count; ++i) FillSlot(static_cast<size_t>(i));
      // The params that were at each listed index before the change, found again wherever
      // earlier insertions moved them.
      std::vector<TIOParams*> moving;
      for (Integer i : Indexes)
        if (i >= 0 && i < count && std::find(moving.begin(), moving.end(), FSlots[i].get()) == moving.end())
          moving.push_back(FSlots[i].get());
      Integer dest = std::clamp<Integer>(Index, 0, count);
      for (TIOParams* p : moving) {
        auto it = std::find_if(FSlots.begin(), FSlots.end(), [p](const auto& s) { return s.get() == p; });
        // The emptied slot stays as a placeholder so that dest keeps its meaning. With A B C D,
        // indexes 0 and 2 and destination 3, the result is B A C D.
        auto taken = std::move(*it);
        const Integer at = std::min<Integer>(dest, GetCount());
        FSlots.insert(FSlots.begin() + at, std::move(taken));
        dest = at + 1;
      }
      FSlots.erase(std::remove(FSlots.begin(), FSlots.end(), nullptr), FSlots.end());
      break;
    }
    case zvlcClear:
      Clear();
      break;
    case zvlcGrow:
      // A smaller count never shrinks the list.
      if (Index > count) {
        FSlots.reserve(static_cast<size_t>(Index) + static_cast<size_t>(count));
        FSlots.resize(static_cast<size_t>(Index));
      }
      break;
    default:
      break;
  }
}
