// Properties by name: the run-time type information that lets code find a component's
// published property by its name and set it, as the frame controller and the language files do.
//
// Each class registers its published properties once (at start-up, through the library's
// Install...() call), each with its kind: an integer (ordinals, enumerations, Booleans and
// colours), a string, a set written as text ("[sdLeft,sdTop]"), or a string list. A property
// registered for a class is found on every object of that class or of a class derived from it;
// where a class and one of its bases both register a name, the most recently registered entry of
// the object's own class wins, then the most recently registered entry of any base.
#pragma once
#include <functional>
#include <string>
#include <typeindex>
#include <vector>
#include "Classes.h"
#include "SysTypes.h"

enum TPropKind : uint8_t { pkInteger, pkString, pkSet, pkStrings };

struct TPropInfo {
  std::string Name;
  TPropKind Kind = pkInteger;
  // pkInteger: the ordinal value.
  std::function<Int64(const TObject*)> GetOrd;
  std::function<void(TObject*, Int64)> SetOrd;
  // pkString and pkSet (the set's text form).
  std::function<std::string(const TObject*)> GetStr;
  std::function<void(TObject*, const std::string&)> SetStr;
  // pkStrings: the lines of the list.
  std::function<std::vector<std::string>(const TObject*)> GetLines;
  std::function<void(TObject*, const std::vector<std::string>&)> SetLines;
  // A property that is only accepted when written (a legacy one of older stored forms).
  bool WriteOnly = false;
};

// Registers a property of class T. The accessor functions receive the object as T.
void RegisterPropInfo(std::type_index Class, std::function<bool(const TObject*)> IsInstance, TPropInfo Info);

template <typename T>
void RegisterIntProp(const std::string& Name, std::function<Int64(const T&)> Get, std::function<void(T&, Int64)> Set) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = pkInteger;
  if (Get) p.GetOrd = [Get](const TObject* o) { return Get(*dynamic_cast<const T*>(o)); };
  else p.WriteOnly = true;
  p.SetOrd = [Set](TObject* o, Int64 v) { Set(*dynamic_cast<T*>(o), v); };
  RegisterPropInfo(typeid(T), [](const TObject* o) { return dynamic_cast<const T*>(o) != nullptr; }, std::move(p));
}

template <typename T>
void RegisterStrProp(const std::string& Name, std::function<std::string(const T&)> Get,
                     std::function<void(T&, const std::string&)> Set, TPropKind Kind = pkString) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = Kind;
  if (Get) p.GetStr = [Get](const TObject* o) { return Get(*dynamic_cast<const T*>(o)); };
  else p.WriteOnly = true;
  p.SetStr = [Set](TObject* o, const std::string& v) { Set(*dynamic_cast<T*>(o), v); };
  RegisterPropInfo(typeid(T), [](const TObject* o) { return dynamic_cast<const T*>(o) != nullptr; }, std::move(p));
}

template <typename T>
void RegisterSetProp(const std::string& Name, std::function<std::string(const T&)> Get,
                     std::function<void(T&, const std::string&)> Set) {
  RegisterStrProp<T>(Name, std::move(Get), std::move(Set), pkSet);
}

template <typename T>
void RegisterStringsProp(const std::string& Name, std::function<std::vector<std::string>(const T&)> Get,
                         std::function<void(T&, const std::vector<std::string>&)> Set) {
  TPropInfo p;
  p.Name = Name;
  p.Kind = pkStrings;
  if (Get) p.GetLines = [Get](const TObject* o) { return Get(*dynamic_cast<const T*>(o)); };
  else p.WriteOnly = true;
  p.SetLines = [Set](TObject* o, const std::vector<std::string>& v) { Set(*dynamic_cast<T*>(o), v); };
  RegisterPropInfo(typeid(T), [](const TObject* o) { return dynamic_cast<const T*>(o) != nullptr; }, std::move(p));
}

// The property of that name (case-insensitive) of the object's class, or nullptr.
const TPropInfo* GetPropInfo(const TObject* Instance, const std::string& Name);
// Whether the object has a readable property of that name (of any kind, or of Kind).
bool IsPublishedProp(const TObject* Instance, const std::string& Name);
bool IsPublishedProp(const TObject* Instance, const std::string& Name, TPropKind Kind);

// Reading and writing; each raises EPropertyError when the object has no such property of a
// fitting kind (a read of a write-only one included).
Int64 GetOrdProp(const TObject* Instance, const std::string& Name);
void SetOrdProp(TObject* Instance, const std::string& Name, Int64 Value);
std::string GetStrProp(const TObject* Instance, const std::string& Name);
void SetStrProp(TObject* Instance, const std::string& Name, const std::string& Value);
std::string GetSetProp(const TObject* Instance, const std::string& Name);
void SetSetProp(TObject* Instance, const std::string& Name, const std::string& Value);
std::vector<std::string> GetStringsProp(const TObject* Instance, const std::string& Name);
void SetStringsProp(TObject* Instance, const std::string& Name, const std::vector<std::string>& Value);

ZV_DECLARE_EXCEPTION(EPropertyError, Exception)
