/*
 * Keeps one process-wide table of property descriptions, grouped by the class that registered
 * them, and reads or writes an object's property through the accessors stored there. Registration
 * appends to the class's group; every lookup takes the same lock and goes through GetPropInfo,
 * which tries the object's own class before its bases. The typed getters and setters pass through
 * Need, which turns a missing or unfitting entry into EPropertyError.
 */
#include "PropRegistry.h"

#include <algorithm>
#include <cctype>
#include <mutex>

namespace {

// IsInstance is kept from the first property registered for the class; later registrations add
// only their Props entry.
struct TClassProps {
  std::type_index Class;
  std::function<bool(const TObject*)> IsInstance;
  std::vector<TPropInfo> Props;
};

struct TRegistry {
  std::mutex Lock;
  std::vector<TClassProps> Classes;
};

// Built on first use, so registrations made during static initialisation in other source files
// find a constructed table.
TRegistry& Registry() {
  static TRegistry r;
  return r;
}

bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Searches backwards, so a name registered twice for one class yields the later entry.
const TPropInfo* FindIn(const TClassProps& c, const std::string& Name) {
  for (auto it = c.Props.rbegin(); it != c.Props.rend(); ++it)
    if (SameText(it->Name, Name)) return &*it;
  return nullptr;
}

// The kind must match exactly: a pkSet property read through GetStrProp raises, although both
// kinds use GetStr. Write admits a write-only entry, which has no getter.
const TPropInfo* Need(const TObject* Instance, const std::string& Name, TPropKind Kind, bool Write) {
  const TPropInfo* p = GetPropInfo(Instance, Name);
  if (!p || p->Kind != Kind || (!Write && p->WriteOnly))
    throw EPropertyError("Property " + Name + " does not exist");
  return p;
}

}  // namespace

void RegisterPropInfo(std::type_index Class, std::function<bool(const TObject*)> IsInstance, TPropInfo Info) {
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  for (auto& c : r.Classes)
    if (c.Class == Class) {
      c.Props.push_back(std::move(Info));
      return;
    }
  r.Classes.push_back(TClassProps{Class, std::move(IsInstance), {std::move(Info)}});
}

const TPropInfo* GetPropInfo(const TObject* Instance, const std::string& Name) {
  if (!Instance) return nullptr;
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  // The dynamic type of the object, as TObject is polymorphic; a derived object therefore does not
  // match its base here.
  std::type_index own(typeid(*Instance));
  for (auto& c : r.Classes)
    if (c.Class == own)
      if (const TPropInfo* p = FindIn(c, Name)) return p;
  // Bases are recognised by their IsInstance test. Groups stand in the order in which each class
  // first registered, so the backward scan tries the latest group first.
  for (auto it = r.Classes.rbegin(); it != r.Classes.rend(); ++it)
    if (it->Class != own && it->IsInstance(Instance))
      if (const TPropInfo* p = FindIn(*it, Name)) return p;
  return nullptr;
}

bool IsPublishedProp(const TObject* Instance, const std::string& Name) {
  const TPropInfo* p = GetPropInfo(Instance, Name);
  return p && !p->WriteOnly;
}

bool IsPublishedProp(const TObject* Instance, const std::string& Name, TPropKind Kind) {
  const TPropInfo* p = GetPropInfo(Instance, Name);
  return p && !p->WriteOnly && p->Kind == Kind;
}

Int64 GetOrdProp(const TObject* Instance, const std::string& Name) {
  return Need(Instance, Name, pkInteger, false)->GetOrd(Instance);
}
void SetOrdProp(TObject* Instance, const std::string& Name, Int64 Value) {
  Need(Instance, Name, pkInteger, true)->SetOrd(Instance, Value);
}
std::string GetStrProp(const TObject* Instance, const std::string& Name) {
  return Need(Instance, Name, pkString, false)->GetStr(Instance);
}
void SetStrProp(TObject* Instance, const std::string& Name, const std::string& Value) {
  Need(Instance, Name, pkString, true)->SetStr(Instance, Value);
}
std::string GetSetProp(const TObject* Instance, const std::string& Name) {
  return Need(Instance, Name, pkSet, false)->GetStr(Instance);
}
void SetSetProp(TObject* Instance, const std::string& Name, const std::string& Value) {
  Need(Instance, Name, pkSet, true)->SetStr(Instance, Value);
}
std::vector<std::string> GetStringsProp(const TObject* Instance, const std::string& Name) {
  return Need(Instance, Name, pkStrings, false)->GetLines(Instance);
}
void SetStringsProp(TObject* Instance, const std::string& Name, const std::vector<std::string>& Value) {
  Need(Instance, Name, pkStrings, true)->SetLines(Instance, Value);
}
