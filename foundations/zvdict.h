// The library's key/value dictionary: wide-string keys mapped to owned values (text, integer,
// double, boolean, nested dictionaries and lists of such values), with compact JSON and
// XML-like text forms.
//
// Which key a lookup finds and the order of a text dump follow from the hash table: the ELF
// hash of the key's UTF-16 code units, the bucket count (103 for every dictionary of the
// library) and insertion order within a chain. The dump order is bucket order, not insertion
// order.
#pragma once
#include <memory>
#include <string>
#include <vector>
#include "Classes.h"
#include "SysTypes.h"

class TZVDictionaryValueWideString : public TObject {
 public:
  explicit TZVDictionaryValueWideString(std::u16string Value = {}) : Value(std::move(Value)) {}
  std::u16string Value;
};

class TZVDictionaryValueInteger : public TObject {
 public:
  explicit TZVDictionaryValueInteger(Integer Value = 0) : Value(Value) {}
  Integer Value;
};

class TZVDictionaryValueDouble : public TObject {
 public:
  explicit TZVDictionaryValueDouble(double Value = 0) : Value(Value) {}
  double Value;
};

class TZVDictionaryValueBoolean : public TObject {
 public:
  explicit TZVDictionaryValueBoolean(bool Value = false) : Value(Value ? 1 : 0) {}
  Byte Value;  // 0 false, 1 true
};

// A list of values that owns its items (the class library's owning object list).
class TZVObjectList : public TObject {
 public:
  TZVObjectList() = default;
  TZVObjectList(const TZVObjectList&) = delete;
  TZVObjectList& operator=(const TZVObjectList&) = delete;
  // Takes ownership of Item; returns its index.
  Integer Add(TObject* Item);
  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  // nullptr for an index outside the list.
  TObject* Items(Integer Index) const;
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TObject>> FItems;
};

class TZVDictionary;

// One entry of a chain; owns its value.
class TZVDictionaryBucket : public TObject {
 public:
  std::u16string Key;
  std::unique_ptr<TObject> Value;
  std::unique_ptr<TZVDictionaryBucket> Next;
};

// Walks a dictionary's entries with TZVDictionary::NextEntry. Adding or removing keys while
// an enumeration runs invalidates it.
class TZVStrStrEnumerator : public TObject {
 public:
  Integer BucketIndex = 0;
  TZVDictionaryBucket* Current = nullptr;
};

class TZVDictionary : public TObject {
 public:
  using THashFunction = Cardinal (*)(const std::u16string& Key, Cardinal BucketCount);

  explicit TZVDictionary(Integer BucketCount = 103, bool CaseSensitive = false);
  ~TZVDictionary() override;
  TZVDictionary(const TZVDictionary&) = delete;
  TZVDictionary& operator=(const TZVDictionary&) = delete;

  // Looks a key up (and, when Recursive, in nested dictionaries, depth first in enumeration
  // order). A missing key gives nullptr when MayFail, else raises EZVException
  // "Key "<key>" not found".
  TObject* FindValue(const std::u16string& Key, bool MayFail = true, bool Recursive = false);
  bool HasKey(const std::u16string& Key, bool Recursive = false);
  TObject* FindInChildren(const std::u16string& Key);
  // Integer: decimal; double: general format with "."; boolean: "false"/"true"; text: itself;
  // nested dictionary: the text of its "#text" key, searched recursively; list: its JSON text.
  // A missing key raises as FindValue does.
  std::u16string ValueAsText(const std::u16string& Key, bool Recursive = false);

  // Stores Value under Key and takes ownership; a previous value of the key is freed.
  void SetValue(const std::u16string& Key, TObject* Value);
  void SetStringValue(const std::u16string& Key, const std::u16string& Value);
  void SetIntegerValue(const std::u16string& Key, Integer Value);
  void SetDictionaryValue(const std::u16string& Key, TZVDictionary* Value);
  void SetListValue(const std::u16string& Key, TZVObjectList* Value);
  // Removes a key. With FreeValue false the value is not freed: the caller, who holds it from
  // FindValue, owns it from then on. False when the key is absent.
  bool RemoveKey(const std::u16string& Key, bool FreeValue = true);
  // Frees every entry; the bucket array stays.
  void Clear();

  // Moves to the next entry in bucket order; at the end resets the enumerator and gives false.
  bool NextEntry(TZVStrStrEnumerator& Enumerator);
  bool IsEmpty() const { return FCount == 0; }
  Integer Count() const { return FCount; }
  bool CaseSensitive() const { return FCaseSensitive; }
  Integer BucketCount() const { return FBucketCount; }

  // Compact JSON: escapes what JSON requires in keys and texts.
  std::u16string ToJSONText();
  // Elements named after the keys, no root and no header; "&", "<", ">" and quotes in texts
  // (and characters a name cannot hold in keys) become character references.
  std::u16string ToXMLText();
  // Format 0 JSON, 1 XML; any other format leaves Text unchanged.
  void ToText(Integer Format, std::u16string& Text);
  // Parses JSON or XML-like text into this dictionary, adding to what is there. False when the
  // text was malformed; what was read before the fault stays. These two run the parser and are
  // defined with it (zvdictparser.cpp), so this unit stays below the parser.
  bool LoadFromText(const std::u16string& Text);
  // Clear, then a copy of Source through its JSON text.
  void Assign(TZVDictionary* Source);

  Cardinal HashKey(const std::u16string& Key, Cardinal BucketCount) const;
  bool KeysEqual(const std::u16string& A, const std::u16string& B) const;
  TZVDictionaryBucket* FindInChain(Integer BucketIndex, const std::u16string& Key,
                                   TZVDictionaryBucket*& LastBucket);

  // A backslash before every double quote, nothing else.
  static std::u16string EscapeDoubleQuotes(const std::u16string& Text);

 private:
  void EnsureBuckets();

  bool FBucketsAllocated = false;
  Integer FBucketCount;
  std::vector<std::unique_ptr<TZVDictionaryBucket>> FBuckets;
  THashFunction FHashFunction;
  bool FCaseSensitive;
  Integer FCount = 0;
};

Cardinal HashWideStringElf(const std::u16string& Key, Cardinal BucketCount);
// Murmur2 over the key's UTF-16 code units (only the first two of each group of four enter the
// main loop); the virtual image list stores this value, so the steps are fixed.
Cardinal HashWideStringMurmur2(const std::u16string& Key, Cardinal Seed);

// Text forms of single values, as the dumps write them.
std::u16string DictionaryValueToJSON(TObject* Value);
std::u16string DictionaryValueToXML(TObject* Value);
std::u16string DictionaryListToJSON(TZVObjectList* List);
std::u16string DictionaryListToXML(TZVObjectList* List);
// Text escaped for a JSON string (without the surrounding quotes).
std::u16string EscapeJSONText(const std::u16string& Text);
// Text escaped for XML character data.
std::u16string EscapeXMLText(const std::u16string& Text);
// A key escaped so that it reads back as one element name.
std::u16string EscapeXMLName(const std::u16string& Name);
