// The class library's pointer list and string list.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "Classes.h"
#include "SysUtils.h"

ZV_DECLARE_EXCEPTION(EStringListError, EListError)

inline constexpr const char* SListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SListCapacityError = "List capacity out of bounds (%d)";
inline constexpr const char* SListCountError = "List count out of bounds (%d)";
inline constexpr const char* SDuplicateString = "String list does not allow duplicates";
inline constexpr const char* SSortedListError = "Operation not allowed on sorted list";

// Raises EListError (or E) with one of the texts above, %d replaced by Value.
[[noreturn]] void ListError(const char* Text, Int64 Value);

// A list of untyped pointers; it owns nothing.
class TList : public TObject {
 public:
  using TListSortCompare = std::function<Integer(void* Item1, void* Item2)>;

  Integer Add(void* Item);
  void Insert(Integer Index, void* Item);
  void Delete(Integer Index);
  // Removes the first occurrence; returns its former index or -1.
  Integer Remove(void* Item);
  // Removes the first occurrence and returns it (nullptr when absent).
  void* Extract(void* Item);
  void Clear();
  Integer IndexOf(void* Item) const;
  void Exchange(Integer Index1, Integer Index2);
  void Move(Integer CurIndex, Integer NewIndex);
  // Removes every nullptr.
  void Pack();
  void Sort(const TListSortCompare& Compare);
  void* First() const;
  void* Last() const;

  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  // Growing the count adds nullptr entries; shrinking drops the tail.
  void SetCount(Integer NewCount);
  Integer Capacity() const { return static_cast<Integer>(FItems.capacity()); }
  void SetCapacity(Integer NewCapacity);
  void* Items(Integer Index) const;
  void SetItems(Integer Index, void* Item);
  // Direct access to the item array.
  void** List() { return FItems.data(); }

 private:
  void CheckIndex(Integer Index) const;
  std::vector<void*> FItems;
};

enum TDuplicates : uint8_t { dupIgnore, dupAccept, dupError };

// A list of UTF-8 strings, each with an optional associated object.
// Text uses CR LF line breaks (as the files of this system are written) unless LineBreak is changed;
// reading accepts CR LF, LF and CR alike.
class TStringList : public TObject {
 public:
  using TStringListSortCompare = std::function<Integer(TStringList* List, Integer Index1, Integer Index2)>;

  TStringList() = default;
  ~TStringList() override;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;

  Integer Add(const std::string& S);
  Integer AddObject(const std::string& S, TObject* Object);
  void AddStrings(const TStringList& Strings);
  // Replaces the content (strings and objects) with that of Source.
  void Assign(const TStringList& Source);
  void Insert(Integer Index, const std::string& S);
  void InsertObject(Integer Index, const std::string& S, TObject* Object);
  void Delete(Integer Index);
  void Clear();
  void Exchange(Integer Index1, Integer Index2);
  void Move(Integer CurIndex, Integer NewIndex);
  Integer IndexOf(const std::string& S) const;
  Integer IndexOfName(const std::string& Name) const;
  Integer IndexOfObject(TObject* Object) const;
  // Binary search of a sorted list: true when found; Index is the match or the insertion point.
  bool Find(const std::string& S, Integer& Index) const;
  virtual void Sort();
  void CustomSort(const TStringListSortCompare& Compare);

  Integer Count() const { return static_cast<Integer>(FItems.size()); }
  const std::string& Strings(Integer Index) const;
  void SetStrings(Integer Index, const std::string& S);
  TObject* Objects(Integer Index) const;
  void SetObjects(Integer Index, TObject* Object);
  // The part before the first separator; "" when the line has none.
  std::string Names(Integer Index) const;
  // The part after the first separator of the line whose name matches; "" when none.
  std::string Values(const std::string& Name) const;
  // Sets "Name=Value"; an empty Value deletes the line.
  void SetValues(const std::string& Name, const std::string& Value);
  std::string ValueFromIndex(Integer Index) const;
  void SetValueFromIndex(Integer Index, const std::string& Value);

  // Every line followed by LineBreak.
  std::string Text() const;
  void SetText(const std::string& Value);
  std::string CommaText() const;
  void SetCommaText(const std::string& Value);
  std::string DelimitedText() const;
  void SetDelimitedText(const std::string& Value);

  void LoadFromStream(TStream* Stream);
  void SaveToStream(TStream* Stream) const;
  void LoadFromFile(const std::string& FileName);
  void SaveToFile(const std::string& FileName) const;

  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  TDuplicates Duplicates() const { return FDuplicates; }
  void SetDuplicates(TDuplicates Value) { FDuplicates = Value; }
  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  // When true, the list deletes its objects when their lines go.
  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }

  char Delimiter = ',';
  char QuoteChar = '"';
  char NameValueSeparator = '=';
  bool StrictDelimiter = false;
  std::string LineBreak = "\r\n";

  void BeginUpdate();
  void EndUpdate();
  TNotifyEvent OnChange;
  TNotifyEvent OnChanging;

 protected:
  // Compares with the list's case rule (locale-aware, like the class library).
  virtual Integer CompareStrings(const std::string& S1, const std::string& S2) const;

 private:
  struct TItem {
    std::string S;
    TObject* Obj = nullptr;
  };
  void CheckIndex(Integer Index) const;
  std::string JoinDelimited(char Delim, char Quote, bool Strict) const;
  void SplitDelimited(const std::string& Value, char Delim, char Quote, bool Strict);
  void InsertItem(Integer Index, const std::string& S, TObject* Obj);
  void Changing();
  void Changed();
  std::vector<TItem> FItems;
  bool FSorted = false;
  TDuplicates FDuplicates = dupIgnore;
  bool FCaseSensitive = false;
  bool FOwnsObjects = false;
  Integer FUpdateCount = 0;
};
