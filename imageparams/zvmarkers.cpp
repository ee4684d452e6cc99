#include "zvmarkers.h"
#include <algorithm>
#include "SysUtils.h"

namespace {
std::vector<Byte> CopyPayload(const void* Data, Integer Length) {
  // Segment payloads carry a 16-bit length.
  const size_t n = static_cast<Word>(Length);
  if (n == 0 || Data == nullptr) return {};
  const Byte* p = static_cast<const Byte*>(Data);
  return std::vector<Byte>(p, p + n);
}
}  // namespace

void TZVMarkerList::Clear() {
  FCodes.clear();
  FPayloads.clear();
}

Integer TZVMarkerList::IndexOfType(Integer Code) const {
  for (size_t i = 0; i < FCodes.size(); ++i)
    if (FCodes[i] == Code) return static_cast<Integer>(i);
  return -1;
}

void TZVMarkerList::AddMarker(Integer Code, const void* Data, Integer Length) {
  FPayloads.push_back(CopyPayload(Data, Length));
  FCodes.push_back(Code);
}

void TZVMarkerList::SetMarker(Integer Index, Integer Code, Integer Length, const void* Data) {
  if (Index < 0 || Index >= GetCount()) throw EListError("Marker index out of bounds (" + std::to_string(Index) + ")");
  FPayloads[Index] = CopyPayload(Data, Length);
  FCodes[Index] = Code;
}

void TZVMarkerList::DeleteMarker(Integer Index) {
  if (Index < 0 || Index >= GetCount()) throw EListError("Marker index out of bounds (" + std::to_string(Index) + ")");
  FCodes.erase(FCodes.begin() + Index);
  FPayloads.erase(FPayloads.begin() + Index);
}

void TZVMarkerList::DeleteMarkersOfType(Integer Code) {
  for (Integer i = GetCount() - 1; i >= 0; --i)
    if (FCodes[i] == Code) DeleteMarker(i);
}

void TZVMarkerList::KeepMarkersOf(const std::vector<Integer>& Codes) {
  for (Integer i = GetCount() - 1; i >= 0; --i)
    if (std::find(Codes.begin(), Codes.end(), FCodes[i]) == Codes.end()) DeleteMarker(i);
}

void TZVMarkerList::Assign(const TZVMarkerList* Source) {
  if (Source == nullptr || Source == this) return;
  FCodes = Source->FCodes;
  FPayloads = Source->FPayloads;
}

void TZVIPTCInfoList::Clear() {
  FItems.clear();
  UserChanged = true;
}

Integer TZVIPTCInfoList::AddItem(Integer Record, Integer DataSet, Integer Length, const void* Data) {
  TItem item;
  item.Record = Record;
  item.DataSet = DataSet;
  if (Length > 0 && Data != nullptr) {
    const Byte* p = static_cast<const Byte*>(Data);
    item.Data.assign(p, p + Length);
  }
  FItems.push_back(std::move(item));
  UserChanged = true;
  return GetCount() - 1;
}

void TZVIPTCInfoList::Assign(const TZVIPTCInfoList* Source) {
  if (Source == nullptr || Source == this) return;
  FItems = Source->FItems;
  UserChanged = true;
}
