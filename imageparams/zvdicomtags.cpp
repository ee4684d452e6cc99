#include "zvdicomtags.h"
#include <charconv>
#include <cstdio>
#include <cstring>
#include "hyzvdefs.h"

bool (*ZVDicomDictionaryVR)(Word Group, Word Element, Byte& VR) = nullptr;

namespace {
AnsiString Hex4(Word V) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(V));
  return buf;
}

template <typename T>
T ReadValue(const std::vector<Byte>& Data) {
  T v{};
  if (Data.size() >= sizeof(T)) std::memcpy(&v, Data.data(), sizeof(T));
  return v;
}

std::unique_ptr<TZVDicomElement> CopyElement(const TZVDicomElement& Src) {
  auto rec = std::make_unique<TZVDicomElement>();
  rec->Group = Src.Group;
  rec->Element = Src.Element;
  rec->VR = Src.VR;
  rec->Data = Src.Data;
  for (const auto& item : Src.Items) {
    auto copy = std::make_unique<TZVDicomTags>();
    copy->Assign(item.get());
    rec->Items.push_back(std::move(copy));
  }
  return rec;
}
}  // namespace

TZVDicomElement* TZVDicomTags::GetElement(Integer Index) const {
  if (Index < 0 || Index >= GetCount()) return nullptr;
  return FElements[Index].get();
}

Integer TZVDicomTags::IndexOf(Word Group, Word Element) const {
  for (size_t i = 0; i < FElements.size(); ++i)
    if (FElements[i]->Group == Group && FElements[i]->Element == Element) return static_cast<Integer>(i);
  return -1;
}

Integer TZVDicomTags::InsertRecord(std::unique_ptr<TZVDicomElement> Rec, bool Replace) {
  const Word g = Rec->Group, e = Rec->Element;
  TZVDicomElement* inserted = Rec.get();
  if (!Sorted) {
    FElements.push_back(std::move(Rec));
  } else {
    size_t pos = FElements.size();
    for (size_t i = 0; i < FElements.size(); ++i) {
      const auto& el = *FElements[i];
      if ((el.Group == g && el.Element >= e) || el.Group > g) {
        pos = i;
        break;
      }
    }
    if (pos < FElements.size() && FElements[pos]->Group == g && FElements[pos]->Element == e) {
      if (Replace) FElements[pos] = std::move(Rec);
      else FElements.insert(FElements.begin() + static_cast<std::ptrdiff_t>(pos) + 1, std::move(Rec));
    } else {
      FElements.insert(FElements.begin() + static_cast<std::ptrdiff_t>(pos), std::move(Rec));
    }
  }
  if (Replace) {
    // Drop every other element of the same tag, never the new one (it may stand after them in an
    // unsorted list).
    for (Integer i = GetCount() - 1; i >= 0; --i)
      if (FElements[i].get() != inserted && FElements[i]->Group == g && FElements[i]->Element == e)
        FElements.erase(FElements.begin() + i);
  }
  for (size_t i = 0; i < FElements.size(); ++i)
    if (FElements[i].get() == inserted) return static_cast<Integer>(i);
  return -1;
}

Integer TZVDicomTags::AddElement(Word Group, Word Element, std::vector<std::unique_ptr<TZVDicomTags>> Items,
                                 const void* Data, Integer Length, Byte VR) {
  auto rec = std::make_unique<TZVDicomElement>();
  rec->Group = Group;
  rec->Element = Element;
  rec->VR = VR;
  if (Data != nullptr && Length > 0) {
    const Byte* p = static_cast<const Byte*>(Data);
    rec->Data.assign(p, p + Length);
  }
  rec->Items = std::move(Items);
  return InsertRecord(std::move(rec), false);
}

AnsiString TZVDicomTags::GetElementText(Integer Index) const {
  const TZVDicomElement* el = GetElement(Index);
  if (el == nullptr || el->Data.empty()) return {};
  switch (el->VR) {
    case dvAT: case dvSL: case dvUL: case dvUSorSS:
      return el->Data.size() >= 4 ? std::to_string(ReadValue<int32_t>(el->Data)) : AnsiString{};
    case dvSS:
      return el->Data.size() >= 2 ? std::to_string(ReadValue<int16_t>(el->Data)) : AnsiString{};
    case dvUS:
      return el->Data.size() >= 2 ? std::to_string(ReadValue<uint16_t>(el->Data)) : AnsiString{};
    case dvFL: case dvFD: {
      double v = 0;
      if (el->VR == dvFL) {
        if (el->Data.size() < 4) return {};
        v = ReadValue<float>(el->Data);
      } else {
        if (el->Data.size() < 8) return {};
        v = ReadValue<double>(el->Data);
      }
      // Locale-independent fixed notation.
      char buf[512];
      auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
      return AnsiString(buf, res.ptr);
    }
    default: {
      // The value as zero-terminated text.
      const char* p = reinterpret_cast<const char*>(el->Data.data());
      return AnsiString(p, strnlen(p, el->Data.size()));
    }
  }
}

AnsiString TZVDicomTags::GetElementTextOf(Word Group, Word Element) const {
  return GetElementText(IndexOf(Group, Element));
}

void TZVDicomTags::SetString(Word Group, Word Element, bool Replace, const AnsiString& Text) {
  Byte vr = dvCS;
  if (ZVDicomDictionaryVR) {
    Byte found = dvCS;
    if (ZVDicomDictionaryVR(Group, Element, found)) vr = found;
  }
  switch (vr) {
    case dvAE: case dvAS: case dvCS: case dvDA: case dvDS: case dvDT: case dvIS: case dvLO:
    case dvLT: case dvPN: case dvSH: case dvST: case dvTM: case dvUI: case dvUT:
      break;
    default:
      throw EZVException("Tag " + Hex4(Group) + "," + Hex4(Element) + " cannot be a string");
  }
  AnsiString padded = Text;
  const char pad = vr == dvUI ? '\0' : ' ';
  while (padded.empty() || padded.size() % 2 != 0) padded.push_back(pad);
  auto rec = std::make_unique<TZVDicomElement>();
  rec->Group = Group;
  rec->Element = Element;
  rec->VR = vr;
  rec->Data.assign(padded.begin(), padded.end());
  InsertRecord(std::move(rec), Replace);
}

void TZVDicomTags::DeleteElement(Integer Index) {
  if (Index < 0 || Index >= GetCount()) return;
  FElements.erase(FElements.begin() + Index);
}

void TZVDicomTags::DeleteElementOf(Word Group, Word Element, bool All) {
  Integer i = IndexOf(Group, Element);
  while (i >= 0) {
    DeleteElement(i);
    if (!All) break;
    i = IndexOf(Group, Element);
  }
}

void TZVDicomTags::Assign(const TZVDicomTags* Source) {
  if (Source == this) return;
  Clear();
  if (Source == nullptr) return;
  for (const auto& el : Source->FElements) FElements.push_back(CopyElement(*el));
}
