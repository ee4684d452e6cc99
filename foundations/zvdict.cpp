/*
 * Keeps key-to-object pairs in a chained hash table and writes them out as JSON or XML. A key is
 * hashed to a bucket index, and the chain there is walked by the lookup, store and remove
 * operations; the bucket array is allocated on first use, so these operations call EnsureBuckets
 * before they hash. Buckets own their values, which may be scalars, object lists or further
 * dictionaries. The writers walk the table with NextEntry and recurse through
 * DictionaryValueToJSON or DictionaryValueToXML, so entries come out in bucket order, not
 * insertion order, and the call depth follows the nesting.
 */
#include "zvdict.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include "StrUtils.h"
#include "hyzvdefs.h"
#include "zvsyshelpers.h"

// ---- Object list ----

Integer TZVObjectList::Add(TObject* Item) {
  FItems.emplace_back(Item);
  return Count() - 1;
}

// An index outside the list gives nullptr instead of failing; the callers here pass the result to
// dynamic_cast, which accepts that.
TObject* TZVObjectList::Items(Integer Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)].get();
}

// ---- Hashes ----

Cardinal HashWideStringElf(const std::u16string& Key, Cardinal BucketCount) {
  // For "ab", h goes from 0x61 to 0x610 + 0x62 = 0x672 (1650), so with 53 buckets the result is
  // 1650 % 53 = 7.
  Cardinal h = 0;
  for (char16_t c : Key) {
    h = (h << 4) + c;
    // The top four bits are folded back into bits 4 to 7 and then cleared, so the next shift by 4
    // loses nothing: a g of 0x30000000 is mixed in as 0x30.
    const Cardinal g = h & 0xF0000000u;
    if (g != 0) {
      h ^= g >> 24;
      h &= ~g;
    }
  }
  // The remainder keeps the result usable as a bucket index; a count of zero gives 0 instead of a
  // division by zero.
  return BucketCount ? h % BucketCount : 0;
}

Cardinal HashWideStringMurmur2(const std::u16string& Key, Cardinal Seed) {
  constexpr Cardinal m = 0x5BD1E995u;
  size_t len = Key.size();
  size_t p = 0;
  Cardinal h = Seed ^ static_cast<Cardinal>(len);
  while (len >= 4) {
    Cardinal k = static_cast<Cardinal>(Key[p]) | (static_cast<Cardinal>(Key[p + 1]) << 16);
    k *= m;
    k ^= k >> 24;
    k *= m;
    h = (h * m) ^ k;
    p += 4;
    len -= 4;
  }
  if (len == 3) h ^= static_cast<Cardinal>(Key[p + 2]) << 16;
  if (len >= 2) h ^= static_cast<Cardinal>(Key[p + 1]) << 8;
  if (len >= 1) {
    h ^= Key[p];
    h *= m;
  }
  h ^= h >> 13;
  h *= m;
  h ^= h >> 15;
  return h;
}

namespace {

// Case folding for keys: the letters a to z only, code unit for code unit, so no two
// different keys can fold into each other through a lossy conversion.
std::u16string FoldKey(const std::u16string& Key) {
  std::u16string r = Key;
  for (char16_t& c : r)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return r;
}

// Widens char by char without decoding, so it is right for ASCII only; the callers here pass it
// nothing but decimal numbers.
std::u16string Ascii(const std::string& S) { return std::u16string(S.begin(), S.end()); }

// The text for values that have no other form. A null value gives "null", which is also how it
// appears in JSON.
std::u16string ClassNameOf(TObject* Value) {
  if (!Value) return u"null";
  // Dereferencing makes typeid report the object's dynamic class, not TObject.
  const char* mangled = typeid(*Value).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : mangled;
  // __cxa_demangle allocates its result with malloc, so it is freed here, after the copy into
  // name; free accepts the null pointer of a failed call.
  std::free(demangled);
  // The bare class name, as the class library gives it.
  const size_t scope = name.rfind("::");
  if (scope != std::string::npos) name.erase(0, scope + 2);
  return Utf8ToUtf16(name);
}

// Writes the decimal form: a space becomes "&#32;".
void AppendCharRef(std::u16string& Out, char16_t C) {
  Out += u"&#";
  Out += Ascii(std::to_string(static_cast<unsigned>(C)));
  Out += u';';
}

}  // namespace

std::u16string EscapeJSONText(const std::u16string& Text) {
  static const char16_t kHex[] = u"0123456789abcdef";
  std::u16string r;
  r.reserve(Text.size() + 8);
  for (char16_t c : Text) {
    switch (c) {
      case u'"': r += u"\\\""; break;
      case u'\\': r += u"\\\\"; break;
      case u'\b': r += u"\\b"; break;
      case u'\f': r += u"\\f"; break;
      case u'\n': r += u"\\n"; break;
      case u'\r': r += u"\\r"; break;
      case u'\t': r += u"\\t"; break;
      default:
        if (c < 0x20) {
          r += u"\\u00";
          r += kHex[c >> 4];
          r += kHex[c & 15];
        } else {
          r += c;
        }
    }
  }
  return r;
}

std::u16string EscapeXMLText(const std::u16string& Text) {
  // The reader trims blanks from the ends of character data, so blanks there are written as
  // references; control characters always are.
  size_t first = 0, last = Text.size();
  while (first < last && Text[first] <= u' ') ++first;
  while (last > first && Text[last - 1] <= u' ') --last;
  // The kept text is now [first, last). For " a b " that is 1 to 4, giving "&#32;a b&#32;" with
  // the inner blank left alone. In text made of blanks only, first reaches the end and every blank
  // is written as a reference.
  std::u16string r;
  r.reserve(Text.size() + 8);
  for (size_t i = 0; i < Text.size(); ++i) {
    const char16_t c = Text[i];
    switch (c) {
      case u'&': r += u"&amp;"; break;
      case u'<': r += u"&lt;"; break;
      case u'>': r += u"&gt;"; break;
      case u'"': r += u"&quot;"; break;
      case u'\'': r += u"&apos;"; break;
      default:
        if (c < u' ' || (c == u' ' && (i < first || i >= last))) AppendCharRef(r, c);
        else r += c;
    }
  }
  return r;
}

// Stricter than EscapeXMLText, because the result stands inside a tag: blanks are replaced
// wherever they occur, and so are the characters that have a meaning in tag syntax. "a/b" becomes
// "a&#47;b".
std::u16string EscapeXMLName(const std::u16string& Name) {
  std::u16string r;
  r.reserve(Name.size());
  for (char16_t c : Name) {
    switch (c) {
      case u'&': r += u"&amp;"; break;
      case u'<': r += u"&lt;"; break;
      case u'>': r += u"&gt;"; break;
      case u'"': r += u"&quot;"; break;
      case u'\'': r += u"&apos;"; break;
      case u'/': case u'=': case u'?': AppendCharRef(r, c); break;
      default:
        if (c <= u' ') AppendCharRef(r, c);
        else r += c;
    }
  }
  return r;
}

std::u16string DictionaryListToJSON(TZVObjectList* List) {
  std::u16string r = u"[";
  for (Integer i = 0; i < List->Count(); ++i) {
    if (i > 0) r += u',';
    r += DictionaryValueToJSON(List->Items(i));
  }
  r += u']';
  return r;
}

// Items follow one another with no separator or element around them, so a list of the strings "a"
// and "b" gives "ab".
std::u16string DictionaryListToXML(TZVObjectList* List) {
  std::u16string r;
  for (Integer i = 0; i < List->Count(); ++i) r += DictionaryValueToXML(List->Items(i));
  return r;
}

namespace {

// Known tells an unsupported or null value apart from a scalar; the callers decide what to do
// then, either falling back to ClassNameOf or throwing.
std::u16string ScalarToText(TObject* Value, bool& Known) {
  Known = true;
  if (auto* v = dynamic_cast<TZVDictionaryValueInteger*>(Value)) return Ascii(std::to_string(v->Value));
  if (auto* v = dynamic_cast<TZVDictionaryValueDouble*>(Value))
    return FloatToWideTextWithDot(static_cast<Extended>(v->Value));
  if (auto* v = dynamic_cast<TZVDictionaryValueBoolean*>(Value))
    return v->Value == 0 ? u"false" : u"true";
  Known = false;
  return std::u16string();
}

}  // namespace

// Strings are tested first because they alone need quotes and escaping; dictionaries and lists
// recurse, and the rest goes through ScalarToText.
std::u16string DictionaryValueToJSON(TObject* Value) {
  if (auto* v = dynamic_cast<TZVDictionaryValueWideString*>(Value))
    return u"\"" + EscapeJSONText(v->Value) + u"\"";
  if (auto* d = dynamic_cast<TZVDictionary*>(Value)) return d->ToJSONText();
  if (auto* l = dynamic_cast<TZVObjectList*>(Value)) return DictionaryListToJSON(l);
  bool known;
  std::u16string s = ScalarToText(Value, known);
  return known ? s : ClassNameOf(Value);
}

std::u16string DictionaryValueToXML(TObject* Value) {
  if (auto* v = dynamic_cast<TZVDictionaryValueWideString*>(Value)) return EscapeXMLText(v->Value);
  if (auto* d = dynamic_cast<TZVDictionary*>(Value)) return d->ToXMLText();
  if (auto* l = dynamic_cast<TZVObjectList*>(Value)) return DictionaryListToXML(l);
  bool known;
  std::u16string s = ScalarToText(Value, known);
  return known ? s : ClassNameOf(Value);
}

// ---- Dictionary ----

TZVDictionary::TZVDictionary(Integer BucketCount, bool CaseSensitive)
    : FBucketCount(BucketCount), FHashFunction(HashWideStringElf), FCaseSensitive(CaseSensitive) {}

// Clear takes the chains apart in a loop; leaving that to the bucket destructors would recurse
// once per chained entry.
TZVDictionary::~TZVDictionary() { Clear(); }

// May replace FBucketCount by a prime, so it has to run before a key is hashed: an index computed
// with the old count could point to another bucket.
void TZVDictionary::EnsureBuckets() {
  if (FBucketsAllocated) return;
  if (FBucketCount < 1 || !IsPrimeOddDivisors(FBucketCount)) FBucketCount = NextPrimeAbove(FBucketCount < 1 ? 1 : FBucketCount);
  FBuckets.clear();
  FBuckets.resize(static_cast<size_t>(FBucketCount));
  FBucketsAllocated = true;
}

// The folding here must match the one in KeysEqual, or equal keys would land in different chains.
// SetValue and RemoveKey index FBuckets with the result unchecked, so the hash function must
// return less than BucketCount.
Cardinal TZVDictionary::HashKey(const std::u16string& Key, Cardinal BucketCount) const {
  return FHashFunction(FCaseSensitive ? Key : FoldKey(Key), BucketCount);
}

// Compares in place, without building folded copies. Folding never changes the length, so
// different sizes settle it at once.
bool TZVDictionary::KeysEqual(const std::u16string& A, const std::u16string& B) const {
  if (FCaseSensitive) return A == B;
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    char16_t a = A[i], b = B[i];
    if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
    if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// On a miss, LastBucket is the tail of the chain, where SetValue appends, or nullptr if the chain
// is empty. On a hit it is the matching bucket itself.
TZVDictionaryBucket* TZVDictionary::FindInChain(Integer BucketIndex, const std::u16string& Key,
                                                TZVDictionaryBucket*& LastBucket) {
  EnsureBuckets();
  LastBucket = nullptr;
  if (BucketIndex < 0 || BucketIndex >= FBucketCount) return nullptr;
  for (TZVDictionaryBucket* b = FBuckets[static_cast<size_t>(BucketIndex)].get(); b; b = b->Next.get()) {
    LastBucket = b;
    if (KeysEqual(b->Key, Key)) return b;
  }
  return nullptr;
}

// The key is looked up here first and in nested values only after a miss. A key stored with a null
// value counts as a hit, so it returns nullptr without searching further and without throwing,
// even when MayFail is false.
TObject* TZVDictionary::FindValue(const std::u16string& Key, bool MayFail, bool Recursive) {
  EnsureBuckets();
  TZVDictionaryBucket* last;
  const Integer index = static_cast<Integer>(HashKey(Key, static_cast<Cardinal>(FBucketCount)));
  if (TZVDictionaryBucket* b = FindInChain(index, Key, last)) return b->Value.get();
  if (Recursive)
    if (TObject* v = FindInChildren(Key)) return v;
  if (MayFail) return nullptr;
  throw EZVException("Key \"" + Utf16ToUtf8(Key) + "\" not found");
}

// A key whose stored value is null reads as absent.
bool TZVDictionary::HasKey(const std::u16string& Key, bool Recursive) {
  return FindValue(Key, true, Recursive) != nullptr;
}

// Depth first in bucket order: each nested dictionary checks its own keys and then its children,
// and the first non-null value wins. Dictionaries that are items of a list are searched too, but a
// list directly inside another list is not entered.
TObject* TZVDictionary::FindInChildren(const std::u16string& Key) {
  EnsureBuckets();
  for (auto& head : FBuckets) {
    for (TZVDictionaryBucket* b = head.get(); b; b = b->Next.get()) {
      if (auto* d = dynamic_cast<TZVDictionary*>(b->Value.get())) {
        if (TObject* v = d->FindValue(Key, true, true)) return v;
      } else if (auto* l = dynamic_cast<TZVObjectList*>(b->Value.get())) {
        for (Integer i = 0; i < l->Count(); ++i)
          if (auto* item = dynamic_cast<TZVDictionary*>(l->Items(i)))
            if (TObject* v = item->FindValue(Key, true, true)) return v;
      }
    }
  }
  return nullptr;
}

// Throws when the key is missing, and also when the value is null or of a class without a text
// form.
std::u16string TZVDictionary::ValueAsText(const std::u16string& Key, bool Recursive) {
  TObject* v = FindValue(Key, false, Recursive);
  if (auto* s = dynamic_cast<TZVDictionaryValueWideString*>(v)) return s->Value;
  // A nested dictionary stands for the "#text" entry found in it or below it; if there is none,
  // the exception names "#text", not the key asked for.
  if (auto* d = dynamic_cast<TZVDictionary*>(v)) return d->ValueAsText(u"#text", true);
  if (auto* l = dynamic_cast<TZVObjectList*>(v)) return DictionaryListToJSON(l);
  bool known;
  std::u16string s = ScalarToText(v, known);
  if (known) return s;
  throw EZVException("Key \"" + Utf16ToUtf8(Key) + "\" has no text value");
}

void TZVDictionary::SetValue(const std::u16string& Key, TObject* Value) {
  // Ownership is taken before anything can throw, so a failed allocation below frees Value. The
  // same object must not be stored under two keys, as both buckets would delete it.
  std::unique_ptr<TObject> owned(Value);
  EnsureBuckets();
  const size_t index = HashKey(Key, static_cast<Cardinal>(FBucketCount));
  auto& head = FBuckets[index];
  // An empty chain is handled apart because FindInChain would leave last null, with nothing to
  // append to.
  if (!head) {
    head = std::make_unique<TZVDictionaryBucket>();
    head->Key = Key;
    head->Value = std::move(owned);
    ++FCount;
    return;
  }
  TZVDictionaryBucket* last;
  // Replacing a value keeps the key as first spelled, which matters when case is ignored, and
  // leaves FCount unchanged.
  if (TZVDictionaryBucket* b = FindInChain(static_cast<Integer>(index), Key, last)) {
    // Storing the value a key already holds must not free it.
    if (b->Value.get() == Value) owned.release();
    else b->Value = std::move(owned);
    return;
  }
  last->Next = std::make_unique<TZVDictionaryBucket>();
  last->Next->Key = Key;
  last->Next->Value = std::move(owned);
  ++FCount;
}

void TZVDictionary::SetStringValue(const std::u16string& Key, const std::u16string& Value) {
  SetValue(Key, new TZVDictionaryValueWideString(Value));
}

void TZVDictionary::SetIntegerValue(const std::u16string& Key, Integer Value) {
  SetValue(Key, new TZVDictionaryValueInteger(Value));
}

void TZVDictionary::SetDictionaryValue(const std::u16string& Key, TZVDictionary* Value) { SetValue(Key, Value); }

void TZVDictionary::SetListValue(const std::u16string& Key, TZVObjectList* Value) { SetValue(Key, Value); }

bool TZVDictionary::RemoveKey(const std::u16string& Key, bool FreeValue) {
  EnsureBuckets();
  // Following the owning pointers rather than the buckets lets the head and later entries be
  // unlinked in the same way.
  auto* link = &FBuckets[HashKey(Key, static_cast<Cardinal>(FBucketCount))];
  while (*link && !KeysEqual((*link)->Key, Key)) link = &(*link)->Next;
  if (!*link) return false;
  // The bucket is held in removed while its successor takes its place, so its value can still be
  // released afterwards.
  std::unique_ptr<TZVDictionaryBucket> removed = std::move(*link);
  *link = std::move(removed->Next);
  // Without FreeValue the object passes to the caller, who must already hold a pointer to it,
  // since only true is returned.
  if (!FreeValue) removed->Value.release();
  --FCount;
  return true;
}

// The bucket array itself stays allocated, so the dictionary can be filled again.
void TZVDictionary::Clear() {
  for (auto& head : FBuckets) {
    // Unlink iteratively so that long chains do not recurse in the destructors.
    std::unique_ptr<TZVDictionaryBucket> b = std::move(head);
    while (b) b = std::move(b->Next);
  }
  FCount = 0;
}

// Current must still be in the table when this is called, because its Next is read; removing that
// entry between calls breaks the walk.
bool TZVDictionary::NextEntry(TZVStrStrEnumerator& Enumerator) {
  EnsureBuckets();
  if (Enumerator.Current) {
    if (Enumerator.Current->Next) {
      Enumerator.Current = Enumerator.Current->Next.get();
      return true;
    }
    ++Enumerator.BucketIndex;
  }
  for (Integer i = Enumerator.BucketIndex < 0 ? 0 : Enumerator.BucketIndex; i < FBucketCount; ++i) {
    if (FBuckets[static_cast<size_t>(i)]) {
      Enumerator.BucketIndex = i;
      Enumerator.Current = FBuckets[static_cast<size_t>(i)].get();
      return true;
    }
  }
  // At the end the enumerator is reset, so a further call starts again from the first entry.
  Enumerator.BucketIndex = 0;
  Enumerator.Current = nullptr;
  return false;
}

std::u16string TZVDictionary::ToJSONText() {
  std::u16string r = u"{";
  TZVStrStrEnumerator e;
  bool first = true;
  while (NextEntry(e)) {
    if (!first) r += u',';
    first = false;
    r += u'"';
    r += EscapeJSONText(e.Current->Key);
    r += u"\":";
    r += DictionaryValueToJSON(e.Current->Value.get());
  }
  r += u'}';
  return r;
}

std::u16string TZVDictionary::ToXMLText() {
  std::u16string r;
  TZVStrStrEnumerator e;
  while (NextEntry(e)) {
    const std::u16string name = EscapeXMLName(e.Current->Key);
    r += u'<';
    r += name;
    r += u'>';
    r += DictionaryValueToXML(e.Current->Value.get());
    r += u"</";
    r += name;
    r += u'>';
  }
  return r;
}

// Format 0 is JSON and 1 is XML; any other value leaves Text as it was.
void TZVDictionary::ToText(Integer Format, std::u16string& Text) {
  if (Format == 0) Text = ToJSONText();
  else if (Format == 1) Text = ToXMLText();
}

std::u16string TZVDictionary::EscapeDoubleQuotes(const std::u16string& Text) {
  std::u16string r;
  r.reserve(Text.size());
  for (char16_t c : Text) {
    if (c == u'"') r += u'\\';
    r += c;
  }
  return r;
}
