/*
 * Keeps a DICOM data set as a list of elements, each owning its value bytes and nested item lists,
 * and edits, searches, copies and streams it. The setters choose a VR through the dictionary hook,
 * encode the value and, like AddElement, end in InsertRecord, which keeps tag order while Sorted
 * is on. Loading alternates between LoadTags, which reads the head of a list, and LoadElement,
 * which reads one record and calls LoadTags for each nested item. Counts and lengths are checked
 * against the bytes left in the stream before they are used.
 */
#include "zvdicomtags.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include "Classes.h"
#include "hyzvdefs.h"
#include "zvbinary.h"
#include "zvscopeexit.h"

bool (*ZVDicomDictionaryVR)(Word Group, Word Element, Byte& VR) = nullptr;

namespace {
AnsiString Hex4(Word V) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(V));
  return buf;
}

// Copying avoids unaligned access. The bytes are taken in the host's order, and data shorter than
// T gives zero.
template <typename T>
T ReadValue(const std::vector<Byte>& Data) {
  T v{};
  if (Data.size() >= sizeof(T)) std::memcpy(&v, Data.data(), sizeof(T));
  return v;
}

// Indexed by VR code, so the order must follow TZVDicomVR. The assertion below checks only the
// number of texts, not their order.
constexpr const char* kVRTexts[] = {"AE", "AS", "AT", "CS", "DA", "DS", "DT", "FD", "FL", "IS",
                                     "LO", "LT", "OB", "OF", "OW", "PN", "SH", "SL", "SQ", "SS",
                                     "ST", "TM", "UI", "UL", "UN", "UR", "US", "UT"};
static_assert(std::size(kVRTexts) == dvUSorSS, "one text per VR code");

// The dictionary's VR of a tag, or Missing when the tag is not in it.
Byte DictionaryVR(Word Group, Word Element, Byte Missing) {
  // While no dictionary is installed, each tag gets the caller's fallback: CS in SetString, FD in
  // SetNumber and OB in SetBytes.
  Byte vr = Missing;
  if (ZVDicomDictionaryVR && ZVDicomDictionaryVR(Group, Element, vr)) return vr;
  return Missing;
}

[[noreturn]] void CannotBe(Word Group, Word Element, const char* What) {
  throw EZVException("Tag " + Hex4(Group) + "," + Hex4(Element) + " cannot be " + What);
}

// Value truncated toward zero and held within T's range.
template <typename T>
T Truncated(double Value) {
  // NaN would pass both range tests below and reach the cast, which is undefined for it.
  if (std::isnan(Value)) return 0;
  const double t = std::trunc(Value);
  // The limits are tested before the cast because converting an out-of-range double is undefined.
  // For a 16-bit unsigned T, 70000 gives 65535 and -5 gives 0.
  if (t <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  if (t >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return static_cast<T>(t);
}

template <typename T>
std::vector<Byte> BytesOf(T Value) {
  std::vector<Byte> b(sizeof(T));
  std::memcpy(b.data(), &Value, sizeof(T));
  return b;
}

// The 20-byte record image of the stream form: group, element, VR and three pad bytes, four
// bytes that once held a pointer, the length, four more pointer bytes.
constexpr size_t kRecordSize = 20;

// Only bytes 0 to 4 and 12 to 15 are filled; the pad and former pointer bytes stay zero, so equal
// elements give equal records.
void WriteRecord(TStream* Stream, const TZVDicomElement& El) {
  Byte rec[kRecordSize] = {};
  ZVStoreLE16(rec, El.Group);
  ZVStoreLE16(rec + 2, El.Element);
  rec[4] = El.VR;
  ZVStoreLE32(rec + 12, uint32_t(El.Length()));
  Stream->WriteBuffer(rec, kRecordSize);
}

void LoadTags(TZVBinaryReader& R, TZVDicomTags& Tags, Integer Depth);

// Reads the fixed record, then the value bytes, then the item count and the items. Version 1 has
// no item count, version 2 stores it in one byte and version 3 in four.
void LoadElement(TZVBinaryReader& R, TZVDicomTags& Tags, Byte Version, Integer Depth) {
  Byte rec[kRecordSize];
  if (!R.Take(rec, kRecordSize)) throw EZVException("DICOM tag list: element record past the end of the stream");
  const Word group = ZVLoadLE16(rec), element = ZVLoadLE16(rec + 2);
  const Byte vr = rec[4];
  // A stored length with its top bit set becomes negative here and is read as no value: 0xFFFFFFFF
  // gives -1.
  const Integer length = static_cast<Integer>(ZVLoadLE32(rec + 12));
  std::vector<Byte> data;
  if (length > 0) {
    // Tested before TakeBytes, so a false length cannot cause a huge allocation.
    if (length > R.Remaining())
      throw EZVException("DICOM tag list: value of " + std::to_string(length) + " bytes, " +
                         std::to_string(R.Remaining()) + " left in the stream");
    data = R.TakeBytes(length);
  }
  std::vector<std::unique_ptr<TZVDicomTags>> items;
  if (Version >= 2) {
    Int64 count = Version == 2 ? R.U8() : Int64(R.I32LE());
    // Each item takes at least its version byte, so a count above the remaining bytes cannot be
    // true.
    if (!R.Ok() || count < 0 || count > R.Remaining())
      throw EZVException("DICOM tag list: item count " + std::to_string(count) + " past the end of the stream");
    // The outermost list has depth 0, so lists down to depth 32 can be read, but an element in a
    // list at depth 32 may hold no items.
    if (count > 0 && Depth >= kZVDicomMaxNesting)
      throw EZVException("DICOM tag list: items nested deeper than " + std::to_string(kZVDicomMaxNesting));
    for (Int64 i = 0; i < count; ++i) {
      auto item = std::make_unique<TZVDicomTags>();
      LoadTags(R, *item, Depth + 1);
      items.push_back(std::move(item));
    }
  }
  // Insertion follows the target list's Sorted flag, so records that stand out of tag order in the
  // stream are put in order when it is on.
  Tags.AddElement(group, element, std::move(items), std::move(data), vr);
}

void LoadTags(TZVBinaryReader& R, TZVDicomTags& Tags, Integer Depth) {
  const Byte version = R.U8();
  if (!R.Ok()) throw EZVException("DICOM tag list: no version byte");
  // Version 0 stands for an empty list: no element count follows it.
  if (version == 0) return;
  if (version > 3) throw EZVException("DICOM tag list: unknown version " + std::to_string(version));
  const Integer count = R.I32LE();
  // Each element needs at least its 20-byte record. The product is taken in 64 bits because
  // 200000000 elements would already need 4000000000 bytes, more than a 32-bit Integer holds.
  if (!R.Ok() || count < 0 || Int64(count) * Int64(kRecordSize) > R.Remaining())
    throw EZVException("DICOM tag list: " + std::to_string(count) + " elements, " + std::to_string(R.Remaining()) +
                       " bytes left in the stream");
  for (Integer i = 0; i < count; ++i) LoadElement(R, Tags, version, Depth);
}

// Recurses through Assign for each item, so the copy shares no data with its source.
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

// Searches from the front without using the order, since the list may be unsorted. Of several
// elements with one tag, the first is found.
Integer TZVDicomTags::IndexOf(Word Group, Word Element) const {
  for (size_t i = 0; i < FElements.size(); ++i)
    if (FElements[i]->Group == Group && FElements[i]->Element == Element) return static_cast<Integer>(i);
  return -1;
}

// An absent tag gives index -1, which GetElement turns into none. The items stay owned by the
// element, so the pointer must not be used after that element is deleted or replaced.
std::vector<std::unique_ptr<TZVDicomTags>>* TZVDicomTags::GetSequenceItemsOf(Word Group, Word Element) const {
  TZVDicomElement* el = GetElement(IndexOf(Group, Element));
  return el ? &el->Items : nullptr;
}

Byte DicomVRFromText(const char* Text) {
  if (Text == nullptr) return dvUnknown;
  // Only the first two characters count, so "OB" followed by more text still gives dvOB. The
  // second is read only after a non-zero first one matches, which keeps an empty text from being
  // read past its end.
  for (size_t i = 0; i < std::size(kVRTexts); ++i)
    if (Text[0] == kVRTexts[i][0] && Text[0] != 0 && Text[1] == kVRTexts[i][1]) return Byte(i);
  return dvUnknown;
}

AnsiString DicomVRToText(Byte VR) {
  // Must come before the table access, as dvUSorSS is one past the last text.
  if (VR == dvUSorSS) return "SS";
  if (VR >= dvUnknown) return "??";
  return kVRTexts[VR];
}

// In a sorted list the element goes before the first one with an equal or higher tag. On an equal
// tag, Replace puts it in the old one's place, while adding puts it right behind the first: A1, A2
// plus A3 gives A1, A3, A2.
Integer TZVDicomTags::InsertRecord(std::unique_ptr<TZVDicomElement> Rec, bool Replace) {
  const Word g = Rec->Group, e = Rec->Element;
  // Rec is moved into the list below. The element's address does not change by that, so it still
  // identifies the new element afterwards.
  TZVDicomElement* inserted = Rec.get();
  size_t at = FElements.size();  // where the new element goes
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
    at = pos;
    if (pos < FElements.size() && FElements[pos]->Group == g && FElements[pos]->Element == e) {
      if (Replace) FElements[pos] = std::move(Rec);
      else FElements.insert(FElements.begin() + static_cast<std::ptrdiff_t>(++at), std::move(Rec));
    } else {
      FElements.insert(FElements.begin() + static_cast<std::ptrdiff_t>(pos), std::move(Rec));
    }
  }
  if (!Replace) return static_cast<Integer>(at);
  // Drop every other element of the same tag, never the new one (it may stand after them in an
  // unsorted list).
  for (Integer i = GetCount() - 1; i >= 0; --i)
    if (FElements[i].get() != inserted && FElements[i]->Group == g && FElements[i]->Element == e)
      FElements.erase(FElements.begin() + i);
  // Erasing may have shifted the new element, so its index is looked up again.
  for (size_t i = 0; i < FElements.size(); ++i)
    if (FElements[i].get() == inserted) return static_cast<Integer>(i);
  return -1;
}

void TZVDicomTags::SortAsAdded() {
  const auto sameTag = [](const std::unique_ptr<TZVDicomElement>& A, const std::unique_ptr<TZVDicomElement>& B) {
    return A->Group == B->Group && A->Element == B->Element;
  };
  // The sort must be stable: the reversal below needs the elements of one tag in the order they
  // were added.
  std::stable_sort(FElements.begin(), FElements.end(), [](const auto& A, const auto& B) {
    return A->Group < B->Group || (A->Group == B->Group && A->Element < B->Element);
  });
  // Inserting puts a further element of a tag right behind the first one of that tag: the later
  // ones stand newest first.
  for (size_t i = 0; i < FElements.size();) {
    size_t j = i + 1;
    while (j < FElements.size() && sameTag(FElements[i], FElements[j])) ++j;
    // Elements 1, 2, 3, 4 of one tag become 1, 4, 3, 2, just as InsertRecord would leave them. A
    // run of two is already right.
    if (j - i > 2) std::reverse(FElements.begin() + std::ptrdiff_t(i) + 1, FElements.begin() + std::ptrdiff_t(j));
    i = j;
  }
  Sorted = true;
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

Integer TZVDicomTags::AddElement(Word Group, Word Element, std::vector<std::unique_ptr<TZVDicomTags>> Items,
                                 std::vector<Byte> Data, Byte VR) {
  auto rec = std::make_unique<TZVDicomElement>();
  rec->Group = Group;
  rec->Element = Element;
  rec->VR = VR;
  rec->Data = std::move(Data);
  rec->Items = std::move(Items);
  return InsertRecord(std::move(rec), false);
}

// Numeric VRs give decimal text, or an empty one when the data is too short for the type; other
// VRs are taken as characters.
AnsiString TZVDicomTags::GetElementText(Integer Index) const {
  const TZVDicomElement* el = GetElement(Index);
  if (el == nullptr || el->Data.empty()) return {};
  switch (el->VR) {
    case dvAT: case dvSL: case dvUL:
      return el->Data.size() >= 4 ? std::to_string(ReadValue<int32_t>(el->Data)) : AnsiString{};
    case dvUSorSS:  // US or SS: a 16-bit value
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
      // The largest double has 309 digits before the point; with sign, point and six decimals that
      // is 317 characters, so the buffer is big enough. 1.5 gives "1.500000".
      auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
      return AnsiString(buf, res.ptr);
    }
    default: {
      // The value as zero-terminated text.
      const char* p = reinterpret_cast<const char*>(el->Data.data());
      // The data need not hold a zero byte, so the search is bounded by its size. A zero pad is
      // dropped this way, but pad spaces stay in the text.
      return AnsiString(p, strnlen(p, el->Data.size()));
    }
  }
}

AnsiString TZVDicomTags::GetElementTextOf(Word Group, Word Element) const {
  return GetElementText(IndexOf(Group, Element));
}

void TZVDicomTags::SetString(Word Group, Word Element, bool Replace, const AnsiString& Text) {
  const Byte vr = DictionaryVR(Group, Element, dvCS);
  switch (vr) {
    case dvAE: case dvAS: case dvCS: case dvDA: case dvDS: case dvDT: case dvIS: case dvLO:
    case dvLT: case dvPN: case dvSH: case dvST: case dvTM: case dvUI: case dvUT:
      break;
    default:
      CannotBe(Group, Element, "a string");
  }
  AnsiString padded = Text;
  // An empty text gets two pad characters and "ABC" gets one.
  const char pad = vr == dvUI ? '\0' : ' ';
  while (padded.empty() || padded.size() % 2 != 0) padded.push_back(pad);
  auto rec = std::make_unique<TZVDicomElement>();
  rec->Group = Group;
  rec->Element = Element;
  rec->VR = vr;
  rec->Data.assign(padded.begin(), padded.end());
  InsertRecord(std::move(rec), Replace);
}

void TZVDicomTags::SetNumber(Word Group, Word Element, bool Replace, double Value) {
  Byte vr = DictionaryVR(Group, Element, dvFD);
  // Settled before the switch, which has no case for dvUSorSS. 40000 is stored as US, where SS
  // would cut it to 32767, and -1 is stored as SS, where US would give 0.
  if (vr == dvUSorSS) vr = Value >= 0 ? dvUS : dvSS;
  std::vector<Byte> data;
  switch (vr) {
    case dvFD: data = BytesOf<double>(Value); break;
    case dvFL: data = BytesOf<float>(static_cast<float>(Value)); break;
    case dvSL: data = BytesOf<int32_t>(Truncated<int32_t>(Value)); break;
    case dvUL: data = BytesOf<uint32_t>(Truncated<uint32_t>(Value)); break;
    case dvSS: data = BytesOf<int16_t>(Truncated<int16_t>(Value)); break;
    case dvUS: data = BytesOf<uint16_t>(Truncated<uint16_t>(Value)); break;
    default: CannotBe(Group, Element, "a number");
  }
  auto rec = std::make_unique<TZVDicomElement>();
  rec->Group = Group;
  rec->Element = Element;
  rec->VR = vr;
  rec->Data = std::move(data);
  InsertRecord(std::move(rec), Replace);
}

// A tag missing from the dictionary gets OB as its fallback and so passes the check below.
void TZVDicomTags::SetBytes(Word Group, Word Element, bool Replace, Integer Length, const void* Data) {
  const Byte vr = DictionaryVR(Group, Element, dvOB);
  if (vr != dvOB) CannotBe(Group, Element, "a byte string");
  auto rec = std::make_unique<TZVDicomElement>();
  rec->Group = Group;
  rec->Element = Element;
  rec->VR = vr;
  if (Data != nullptr && Length > 0) {
    const Byte* p = static_cast<const Byte*>(Data);
    rec->Data.assign(p, p + Length);
  }
  if (rec->Data.size() % 2 != 0) rec->Data.push_back(0);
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
    // Each deletion shifts the later indexes, so the tag is searched again. Only this list is
    // affected, not the nested items.
    i = IndexOf(Group, Element);
  }
}

void TZVDicomTags::Assign(const TZVDicomTags* Source) {
  // Must come before Clear, or assigning a list to itself would empty it.
  if (Source == this) return;
  Clear();
  if (Source == nullptr) return;
  // Appended directly instead of through InsertRecord, which would reorder several elements of one
  // tag.
  for (const auto& el : Source->FElements) FElements.push_back(CopyElement(*el));
}

const TZVDicomTags* TZVDicomTags::FindElement(Word Group, Word Element, const TZVDicomTags* Within,
                                              Integer& Index) const {
  const TZVDicomTags* set = Within ? Within : this;
  // The whole level is searched before any nested item, so a tag in the outer list wins over the
  // same tag inside an earlier sequence.
  Index = set->IndexOf(Group, Element);
  if (Index >= 0) return set;
  for (const auto& el : set->FElements)
    for (const auto& item : el->Items) {
      // An item must not be null: Within would then mean this list, and the search would start
      // over.
      if (const TZVDicomTags* hit = FindElement(Group, Element, item.get(), Index)) return hit;
    }
  Index = -1;
  return nullptr;
}

// Writes version 3: a five-byte head, then for each element its record, value, item count and
// items, each item being a full list with its own head. One element with two value bytes and no
// items takes 5 + 20 + 2 + 4 = 31 bytes.
void TZVDicomTags::SaveToStream(TStream* Stream) const {
  Byte head[5] = {3};
  ZVStoreLE32(head + 1, uint32_t(GetCount()));
  Stream->WriteBuffer(head, sizeof head);
  for (const auto& el : FElements) {
    WriteRecord(Stream, *el);
    if (!el->Data.empty()) Stream->WriteBuffer(el->Data.data(), Int64(el->Data.size()));
    Byte count[4];
    ZVStoreLE32(count, uint32_t(el->Items.size()));
    Stream->WriteBuffer(count, 4);
    for (const auto& item : el->Items) item->SaveToStream(Stream);
  }
}

void TZVDicomTags::LoadFromStream(TStream* Stream) {
  Clear();
  TZVBinaryReader r(Stream);
  // Finish gives the bytes back to the stream and may raise: it runs outside a destructor.
  ZVFinally(
      [&] {
        // Empties a partly filled list when LoadTags raises; Finish still runs afterwards.
        const auto clear = ZVOnFailure([this] { Clear(); });
        LoadTags(r, *this, 0);
      },
      [&] { r.Finish(); });
}
