/*
 * Stores raw pointers in one list and strings with an attached object in the other, both in
 * vectors indexed from 0, and raises list errors for indices outside them. The string list's edits
 * sit between a Changing and a Changed call, and an update count folds nested or bulk edits into
 * one pair of events. While the list is sorted, its items must stay in the order that
 * CompareStrings gives, since Find searches by halving; positional edits therefore raise. Text,
 * delimited strings, streams and files are converted to and from items through Add and Text.
 */
#include "Lists.h"

#include <algorithm>
#include "StrUtils.h"
#include "zvscopeexit.h"

// Puts Value in place of the first "%d" in Text and always throws, so callers use it as a guard
// and need no return after it.
void ListError(const char* Text, Int64 Value) {
  std::string msg = Text;
  size_t p = msg.find("%d");
  if (p != std::string::npos) msg.replace(p, 2, std::to_string(Value));
  throw EListError(msg);
}

// ---- TList ----

void TList::CheckIndex(Integer Index) const {
  if (Index < 0 || Index >= Count()) ListError(SListIndexError, Index);
}

Integer TList::Add(void* Item) {
  FItems.push_back(Item);
  return Count() - 1;
}

// Index may equal Count, which appends.
void TList::Insert(Integer Index, void* Item) {
  if (Index < 0 || Index > Count()) ListError(SListIndexError, Index);
  FItems.insert(FItems.begin() + Index, Item);
}

void TList::Delete(Integer Index) {
  CheckIndex(Index);
  FItems.erase(FItems.begin() + Index);
}

Integer TList::Remove(void* Item) {
  Integer i = IndexOf(Item);
  if (i >= 0) Delete(i);
  return i;
}

// Takes the pointer out without freeing it. nullptr means that it was not in the list.
void* TList::Extract(void* Item) {
  Integer i = IndexOf(Item);
  if (i < 0) return nullptr;
  Delete(i);
  return Item;
}

// Only the pointers go; what they point to is left to the caller.
void TList::Clear() {
  FItems.clear();
  FItems.shrink_to_fit();
}

Integer TList::IndexOf(void* Item) const {
  auto it = std::find(FItems.begin(), FItems.end(), Item);
  return it == FItems.end() ? -1 : static_cast<Integer>(it - FItems.begin());
}

void TList::Exchange(Integer Index1, Integer Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FItems[Index1], FItems[Index2]);
}

// NewIndex is the position after the removal: with A, B, C, D, Move(0, 2) leaves B, C, D and then
// B, C, A, D.
void TList::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  void* item = FItems[CurIndex];
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, item);
}

// Closes the gaps that null items leave and keeps the others in order: A, null, B becomes A, B.
void TList::Pack() { FItems.erase(std::remove(FItems.begin(), FItems.end(), nullptr), FItems.end()); }

// Stable, so items for which Compare returns 0 keep their order. Compare must order the items
// consistently, as std::stable_sort requires.
void TList::Sort(const TListSortCompare& Compare) {
  std::stable_sort(FItems.begin(), FItems.end(), [&](void* a, void* b) { return Compare(a, b) < 0; });
}

void* TList::First() const {
  CheckIndex(0);
  return FItems.front();
}

// On an empty list the index checked is -1, so this raises instead of reading past the vector.
void* TList::Last() const {
  CheckIndex(Count() - 1);
  return FItems.back();
}

// Growing fills the new places with nullptr; shrinking drops items from the end.
void TList::SetCount(Integer NewCount) {
  if (NewCount < 0) ListError(SListCountError, NewCount);
  FItems.resize(static_cast<size_t>(NewCount), nullptr);
}

// A capacity below Count raises. Since reserve does not shrink a vector, a smaller value that
// still holds the items changes nothing.
void TList::SetCapacity(Integer NewCapacity) {
  if (NewCapacity < Count()) ListError(SListCapacityError, NewCapacity);
  FItems.reserve(static_cast<size_t>(NewCapacity));
}

void* TList::Items(Integer Index) const {
  CheckIndex(Index);
  return FItems[Index];
}

void TList::SetItems(Integer Index, void* Item) {
  CheckIndex(Index);
  FItems[Index] = Item;
}

// ---- TStringList ----

TStringList::~TStringList() {
  // The handlers go first, so that nothing an owned object's destructor does to this list can call
  // them.
  OnChange = nullptr;
  OnChanging = nullptr;
  if (FOwnsObjects)
    for (auto& it : FItems) delete it.Obj;
}

void TStringList::CheckIndex(Integer Index) const {
  if (Index < 0 || Index >= Count()) ListError(SListIndexError, Index);
}

void TStringList::Changing() {
  if (FUpdateCount == 0 && OnChanging) OnChanging(this);
}

void TStringList::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

// Changing must run before the count rises, or it would suppress its own event. If the handler
// throws, the count is still unchanged and no EndUpdate is due.
void TStringList::BeginUpdate() {
  if (FUpdateCount == 0) Changing();
  ++FUpdateCount;
}

// Only the outermost call reports the change; a call without a matching BeginUpdate is ignored.
void TStringList::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

// The one comparison behind searching, name lookup and default sorting, so that they agree on
// which strings are equal.
Integer TStringList::CompareStrings(const std::string& S1, const std::string& S2) const {
  return FCaseSensitive ? AnsiCompareStr(S1, S2) : AnsiCompareText(S1, S2);
}

// Index is not checked here: callers pass Count, a position from Find or an index they have
// checked.
void TStringList::InsertItem(Integer Index, const std::string& S, TObject* Obj) {
  Changing();
  FItems.insert(FItems.begin() + Index, TItem{S, Obj});
  Changed();
}

Integer TStringList::Add(const std::string& S) { return AddObject(S, nullptr); }

Integer TStringList::AddObject(const std::string& S, TObject* Object) {
  Integer index;
  if (!FSorted) {
    index = Count();
  } else if (Find(S, index)) {
    // An equal string exists. dupIgnore returns its index and does not store Object; dupAccept
    // goes on to insert before the first equal item.
    switch (FDuplicates) {
      case dupIgnore: return index;
      case dupError: throw EStringListError(SDuplicateString);
      case dupAccept: break;
    }
  }
  InsertItem(index, S, Object);
  return index;
}

void TStringList::AddStrings(const TStringList& Strings) {
  BeginUpdate();
  ZVFinally(
      [&] {
        for (Integer i = 0; i < Strings.Count(); ++i) AddObject(Strings.Strings(i), Strings.Objects(i));
      },
      [&] { EndUpdate(); });
}

// Copies the format settings and items, but not the sorting, duplicate, case or ownership flags.
// Items pass through AddObject, so a sorted target places them by its own rules.
void TStringList::Assign(const TStringList& Source) {
  // Clear would otherwise empty the source before it is copied.
  if (&Source == this) return;
  BeginUpdate();
  ZVFinally(
      [&] {
        Clear();
        Delimiter = Source.Delimiter;
        QuoteChar = Source.QuoteChar;
        NameValueSeparator = Source.NameValueSeparator;
        StrictDelimiter = Source.StrictDelimiter;
        LineBreak = Source.LineBreak;
        AddStrings(Source);
      },
      [&] { EndUpdate(); });
}

void TStringList::Insert(Integer Index, const std::string& S) { InsertObject(Index, S, nullptr); }

void TStringList::InsertObject(Integer Index, const std::string& S, TObject* Object) {
  if (FSorted) throw EStringListError(SSortedListError);
  if (Index < 0 || Index > Count()) ListError(SListIndexError, Index);
  InsertItem(Index, S, Object);
}

void TStringList::Delete(Integer Index) {
  CheckIndex(Index);
  Changing();
  // The pointer is saved before its item is erased, and the object is freed only once the list no
  // longer refers to it.
  TObject* obj = FItems[Index].Obj;
  FItems.erase(FItems.begin() + Index);
  if (FOwnsObjects) delete obj;
  Changed();
}

void TStringList::Clear() {
  if (FItems.empty()) return;
  Changing();
  // The items are moved out first, so an object's destructor that looks at this list finds it
  // empty.
  std::vector<TItem> old;
  old.swap(FItems);
  if (FOwnsObjects)
    for (auto& it : old) delete it.Obj;
  Changed();
}

void TStringList::Exchange(Integer Index1, Integer Index2) {
  if (FSorted) throw EStringListError(SSortedListError);
  CheckIndex(Index1);
  CheckIndex(Index2);
  Changing();
  std::swap(FItems[Index1], FItems[Index2]);
  Changed();
}

void TStringList::Move(Integer CurIndex, Integer NewIndex) {
  if (CurIndex == NewIndex) return;
  if (FSorted) throw EStringListError(SSortedListError);
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  Changing();
  TItem it = std::move(FItems[CurIndex]);
  FItems.erase(FItems.begin() + CurIndex);
  FItems.insert(FItems.begin() + NewIndex, std::move(it));
  Changed();
}

Integer TStringList::IndexOf(const std::string& S) const {
  if (FSorted) {
    Integer i;
    return Find(S, i) ? i : -1;
  }
  // Without an order each item has to be compared; the first match wins.
  for (Integer i = 0; i < Count(); ++i)
    if (CompareStrings(FItems[i].S, S) == 0) return i;
  return -1;
}

// Compares only the text before the first separator and skips items without one. The first
// matching name wins.
Integer TStringList::IndexOfName(const std::string& Name) const {
  for (Integer i = 0; i < Count(); ++i) {
    const std::string& s = FItems[i].S;
    size_t p = s.find(NameValueSeparator);
    if (p != std::string::npos && CompareStrings(s.substr(0, p), Name) == 0) return i;
  }
  return -1;
}

Integer TStringList::IndexOfObject(TObject* Object) const {
  for (Integer i = 0; i < Count(); ++i)
    if (FItems[i].Obj == Object) return i;
  return -1;
}

// Binary search that needs a list sorted by CompareStrings. Index is set even on a miss, to the
// place where S belongs: in a, c, e a search for d ends at 2.
bool TStringList::Find(const std::string& S, Integer& Index) const {
  bool result = false;
  Integer l = 0, h = Count() - 1;
  while (l <= h) {
    Integer i = (l + h) >> 1;
    Integer c = CompareStrings(FItems[i].S, S);
    if (c < 0) {
      l = i + 1;
    } else {
      h = i - 1;
      if (c == 0) {
        result = true;
        // Setting l to i ends the loop at this match, as h is now i - 1. With dupAccept the search
        // goes on to the left and ends at the first equal item.
        if (FDuplicates != dupAccept) l = i;
      }
    }
  }
  Index = l;
  return result;
}

void TStringList::Sort() {
  CustomSort([](TStringList* list, Integer a, Integer b) {
    return list->CompareStrings(list->FItems[a].S, list->FItems[b].S);
  });
}

void TStringList::CustomSort(const TStringListSortCompare& Compare) {
  if (FSorted || Count() < 2) return;
  Changing();
  // Sort a permutation so that the compare function sees the list's indices.
  std::vector<Integer> order(FItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<Integer>(i);
  std::stable_sort(order.begin(), order.end(), [&](Integer a, Integer b) { return Compare(this, a, b) < 0; });
  std::vector<TItem> sorted;
  sorted.reserve(FItems.size());
  // The order vector holds old indices, so c, a, b gives 1, 2, 0. Items move only now, because
  // Compare reads them by those indices during the sort.
  for (Integer i : order) sorted.push_back(std::move(FItems[i]));
  FItems.swap(sorted);
  Changed();
}

const std::string& TStringList::Strings(Integer Index) const {
  CheckIndex(Index);
  return FItems[Index].S;
}

// Refused while sorted, as a new text could break the order that Find relies on.
void TStringList::SetStrings(Integer Index, const std::string& S) {
  if (FSorted) throw EStringListError(SSortedListError);
  CheckIndex(Index);
  Changing();
  FItems[Index].S = S;
  Changed();
}

TObject* TStringList::Objects(Integer Index) const {
  CheckIndex(Index);
  return FItems[Index].Obj;
}

// Allowed on a sorted list, since objects play no part in the order.
void TStringList::SetObjects(Integer Index, TObject* Object) {
  CheckIndex(Index);
  Changing();
  FItems[Index].Obj = Object;
  Changed();
}

std::string TStringList::Names(Integer Index) const {
  const std::string& s = Strings(Index);
  size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

std::string TStringList::Values(const std::string& Name) const {
  Integer i = IndexOfName(Name);
  return i < 0 ? std::string() : ValueFromIndex(i);
}

// An empty Value deletes the line instead of storing an empty value. On a sorted list a new name
// can be added, but replacing an existing one raises in SetStrings.
void TStringList::SetValues(const std::string& Name, const std::string& Value) {
  Integer i = IndexOfName(Name);
  if (!Value.empty()) {
    std::string line = Name + NameValueSeparator + Value;
    if (i < 0) Add(line);
    else SetStrings(i, line);
  } else if (i >= 0) {
    Delete(i);
  }
}

// Splits at the first separator only: with "=" as the separator, "a=b=c" gives "b=c". No separator
// gives an empty string.
std::string TStringList::ValueFromIndex(Integer Index) const {
  const std::string& s = Strings(Index);
  size_t p = s.find(NameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

void TStringList::SetValueFromIndex(Integer Index, const std::string& Value) {
  if (!Value.empty()) {
    std::string line = Names(Index) + NameValueSeparator + Value;
    SetStrings(Index, line);
  } else {
    Delete(Index);
  }
}

// The last item also gets a line break, which lets SetText tell a final empty item from none.
std::string TStringList::Text() const {
  std::string r;
  for (const auto& it : FItems) {
    r += it.S;
    r += LineBreak;
  }
  return r;
}

void TStringList::SetText(const std::string& Value) {
  BeginUpdate();
  ZVFinally(
      [&] {
        Clear();
        size_t p = 0;
        const size_t n = Value.size();
        while (p < n) {
          size_t start = p;
          while (p < n && Value[p] != '\r' && Value[p] != '\n') ++p;
          Add(Value.substr(start, p - start));
          // CR LF counts as one break, and so does a lone CR or LF. "a\r\n\nb" gives a, an empty
          // item and b; a break at the very end adds no further item.
          if (p < n && Value[p] == '\r') ++p;
          if (p < n && Value[p] == '\n') ++p;
        }
      },
      [&] { EndUpdate(); });
}

std::string TStringList::CommaText() const { return JoinDelimited(',', '"', false); }

void TStringList::SetCommaText(const std::string& Value) { SplitDelimited(Value, ',', '"', false); }

std::string TStringList::DelimitedText() const { return JoinDelimited(Delimiter, QuoteChar, StrictDelimiter); }

void TStringList::SetDelimitedText(const std::string& Value) {
  SplitDelimited(Value, Delimiter, QuoteChar, StrictDelimiter);
}

std::string TStringList::JoinDelimited(char Delim, char Quote, bool Strict) const {
  // A single empty item is written as two quotes, since an empty result stands for an empty list.
  if (Count() == 1 && FItems[0].S.empty()) return std::string(2, Quote);
  std::string r;
  for (Integer i = 0; i < Count(); ++i) {
    const std::string& s = FItems[i].S;
    bool quote = false;
    for (char c : s) {
      // Without Strict, blanks and control characters need quotes too, because SplitDelimited
      // would split there: the item "a b" would come back as two.
      if (c == Quote || c == Delim || (!Strict && static_cast<unsigned char>(c) <= ' ')) {
        quote = true;
        break;
      }
    }
    if (i > 0) r += Delim;
    r += quote ? AnsiQuotedStr(s, Quote) : s;
  }
  return r;
}

void TStringList::SplitDelimited(const std::string& Value, char Delim, char Quote, bool Strict) {
  // Blanks around items are dropped unless the delimiter is strict.
  auto blank = [Strict](char c) { return !Strict && c != '\0' && static_cast<unsigned char>(c) <= ' '; };
  BeginUpdate();
  ZVFinally(
      [&] {
        Clear();
        size_t p = 0;
        const size_t n = Value.size();
        while (p < n && blank(Value[p])) ++p;
        while (p < n) {
          std::string s;
          if (Value[p] == Quote) {
            // Nothing else moves p in this branch, so the loop depends on the extraction to step
            // past the quoted text. A quote counts only at the start of an item.
            s = AnsiExtractQuotedStr(Value, p, Quote);
          } else {
            // Unless Strict is set, a blank ends an item as the delimiter does: "a b, c" gives a,
            // b and c, while strict splitting at commas gives "a b" and " c".
            size_t start = p;
            while (p < n && (Strict || static_cast<unsigned char>(Value[p]) > ' ') && Value[p] != Delim) ++p;
            s = Value.substr(start, p - start);
          }
          Add(s);
          while (p < n && blank(Value[p])) ++p;
          if (p < n && Value[p] == Delim) {
            // A trailing delimiter stands for one more, empty item.
            if (p + 1 == n) Add("");
            do {
              ++p;
            } while (p < n && blank(Value[p]));
          }
        }
      },
      [&] { EndUpdate(); });
}

void TStringList::LoadFromStream(TStream* Stream) {
  // Reads from the current position to the end, not from the start of the stream.
  Int64 size = Stream->Size() - Stream->Position();
  if (size < 0) size = 0;
  std::string buf;
  // The size comes from the stream itself; read what is actually there.
  buf.resize(static_cast<size_t>(size));
  Int64 got = size > 0 ? Stream->Read(buf.data(), size) : 0;
  buf.resize(static_cast<size_t>(got));
  // A UTF-8 byte-order mark is not part of the text.
  if (buf.size() >= 3 && static_cast<unsigned char>(buf[0]) == 0xEF && static_cast<unsigned char>(buf[1]) == 0xBB &&
      static_cast<unsigned char>(buf[2]) == 0xBF)
    buf.erase(0, 3);
  SetText(buf);
}

void TStringList::SaveToStream(TStream* Stream) const {
  std::string t = Text();
  Stream->WriteBuffer(t.data(), static_cast<Int64>(t.size()));
}

void TStringList::LoadFromFile(const std::string& FileName) {
  // The list is cleared only in SetText, after the file has been opened and read.
  TFileStream f(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&f);
}

void TStringList::SaveToFile(const std::string& FileName) const {
  TReplacingFileStream f(FileName);
  SaveToStream(&f);
  // Reached only when the whole text was written; an exception in SaveToStream skips it.
  f.Commit();
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  // Sorting must come before the flag is set, because CustomSort returns at once on a sorted list.
  // Equal strings already present stay, whatever the duplicates setting.
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  if (FSorted) {
    // The old order may not fit the new comparison, so the flag is lifted to let Sort run and then
    // set again.
    FSorted = false;
    Sort();
    FSorted = true;
  }
}
