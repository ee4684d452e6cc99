/*
 * Holds resources in one locked map keyed by type and name. Both functions fold the name to ASCII
 * upper case, so registering and finding agree on the key.
 */
#include "Resources.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return s;
}

struct TTable {
  std::mutex Lock;
  std::map<std::pair<Integer, std::string>, std::vector<Byte>> Items;
};

TTable& Table() {
  static TTable t;
  return t;
}

}  // namespace

void RegisterResource(Integer Type, const std::string& Name, std::vector<Byte> Data) {
  TTable& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  // An entry with the same type and folded name is overwritten.
  t.Items[{Type, Upper(Name)}] = std::move(Data);
}

bool FindResourceData(Integer Type, const std::string& Name, std::vector<Byte>& Data) {
  TTable& t = Table();
  std::lock_guard<std::mutex> g(t.Lock);
  const auto it = t.Items.find({Type, Upper(Name)});
  if (it == t.Items.end()) return false;
  // Copied while the lock is held; Data stays unchanged when nothing is found.
  Data = it->second;
  return true;
}
