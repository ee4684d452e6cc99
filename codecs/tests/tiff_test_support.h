// A small builder of classic TIFF structures for the reader's tests: entries of any type in
// either byte order, strips, sub-directories and further pages.
#pragma once
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "SysTypes.h"

namespace tifftest {

struct TDir {
  struct TEntry {
    Word Tag, Type;
    DWord Count;
    std::vector<Byte> Data;      // one-byte values as they stand
    std::vector<UInt64> Values;  // wider values, put in the file's byte order when written
    Integer Size = 1;
  };
  std::vector<TEntry> Entries;
  std::vector<std::pair<Word, TDir>> Subs;  // LONG pointers to further directories
  // SubIFDs (tag 330, LONG): one offset per chain, each chain's directories linked by their next
  // offsets.
  std::vector<std::vector<TDir>> SubIFDChains;
  std::vector<std::vector<Byte>> Strips;    // written with StripOffsets and StripByteCounts
  bool BigEndian = false;
  bool StripByteCounts = true;  // false: strips are written with their offsets only
  bool Tiles = false;           // the strips are tiles: TileOffsets and TileByteCounts

  void Put(std::vector<Byte>& B, UInt64 V, Integer Size) const {
    for (Integer k = 0; k < Size; ++k)
      B.push_back(static_cast<Byte>(V >> (8 * (BigEndian ? Size - 1 - k : k))));
  }
  TDir& Add(Word Tag, Word Type, const std::vector<UInt64>& Values) {
    const Integer size = Type == 3 || Type == 8 ? 2 : Type == 4 || Type == 9 || Type == 11 ? 4 : Type == 12 ? 8 : 1;
    TEntry e{Tag, Type, static_cast<DWord>(Values.size()), {}, Values, size};
    return Set(e);
  }
  // A tag given again replaces its entry.
  TDir& Set(const TEntry& E) {
    std::erase_if(Entries, [&](const TEntry& X) { return X.Tag == E.Tag; });
    Entries.push_back(E);
    return *this;
  }
  TDir& Short(Word Tag, const std::vector<UInt64>& V) { return Add(Tag, 3, V); }
  TDir& Long(Word Tag, const std::vector<UInt64>& V) { return Add(Tag, 4, V); }
  TDir& Rational(Word Tag, const std::vector<std::pair<DWord, DWord>>& V, Word Type = 5) {
    TEntry e{Tag, Type, static_cast<DWord>(V.size()), {}, {}, 4};
    for (auto [n, d] : V) e.Values.insert(e.Values.end(), {n, d});
    return Set(e);
  }
  TDir& Bytes(Word Tag, Word Type, const std::string& S) {
    return Set(TEntry{Tag, Type, static_cast<DWord>(S.size()), std::vector<Byte>(S.begin(), S.end()), {}});
  }
  TDir& Ascii(Word Tag, const std::string& S) { return Bytes(Tag, 2, S + std::string(1, '\0')); }

  // Writes this directory (and what it points to) at the end of B; returns its offset.
  DWord Write(std::vector<Byte>& B, DWord Next = 0) const {
    std::vector<TEntry> all = Entries;
    if (!Strips.empty()) {
      std::vector<UInt64> offs, counts;
      for (const auto& s : Strips) {
        if (B.size() % 2) B.push_back(0);
        offs.push_back(B.size());
        counts.push_back(s.size());
        B.insert(B.end(), s.begin(), s.end());
      }
      TDir tmp;
      tmp.BigEndian = BigEndian;
      tmp.Long(Tiles ? 324 : 273, offs);
      if (StripByteCounts) tmp.Long(Tiles ? 325 : 279, counts);
      all.insert(all.end(), tmp.Entries.begin(), tmp.Entries.end());
    }
    for (const auto& [tag, sub] : Subs) {
      TDir s = sub, t;
      s.BigEndian = t.BigEndian = BigEndian;
      t.Long(tag, {s.Write(B)});
      all.push_back(t.Entries[0]);
    }
    if (!SubIFDChains.empty()) {
      std::vector<UInt64> firsts;
      for (const auto& chain : SubIFDChains) {
        DWord next = 0;
        for (size_t i = chain.size(); i-- > 0;) {
          TDir s = chain[i];
          s.BigEndian = BigEndian;
          next = s.Write(B, next);
        }
        firsts.push_back(next);
      }
      TDir t;
      t.BigEndian = BigEndian;
      t.Long(330, firsts);
      all.push_back(t.Entries[0]);
    }
    for (TEntry& e : all)
      if (!e.Values.empty()) {
        e.Data.clear();
        for (UInt64 v : e.Values) Put(e.Data, v, e.Size);
      }
    std::vector<DWord> dataAt(all.size(), 0);
    for (size_t i = 0; i < all.size(); ++i)
      if (all[i].Data.size() > 4) {
        if (B.size() % 2) B.push_back(0);
        dataAt[i] = static_cast<DWord>(B.size());
        B.insert(B.end(), all[i].Data.begin(), all[i].Data.end());
      }
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return all[a].Tag < all[b].Tag; });
    if (B.size() % 2) B.push_back(0);
    const DWord at = static_cast<DWord>(B.size());
    Put(B, all.size(), 2);
    for (size_t i : order) {
      Put(B, all[i].Tag, 2);
      Put(B, all[i].Type, 2);
      Put(B, all[i].Count, 4);
      if (all[i].Data.size() > 4) {
        Put(B, dataAt[i], 4);
      } else {
        std::vector<Byte> f = all[i].Data;
        f.resize(4, 0);
        B.insert(B.end(), f.begin(), f.end());
      }
    }
    Put(B, Next, 4);
    return at;
  }
};

// A file of the given pages (first page first).
inline std::vector<Byte> BuildTiff(const std::vector<TDir>& Pages, bool BigEndian = false) {
  std::vector<Byte> b = BigEndian ? std::vector<Byte>{'M', 'M', 0, 42, 0, 0, 0, 0}
                                  : std::vector<Byte>{'I', 'I', 42, 0, 0, 0, 0, 0};
  DWord next = 0;
  for (size_t i = Pages.size(); i-- > 0;) {
    TDir p = Pages[i];
    p.BigEndian = BigEndian;
    next = p.Write(b, next);
  }
  for (Integer k = 0; k < 4; ++k) b[4 + k] = static_cast<Byte>(next >> (8 * (BigEndian ? 3 - k : k)));
  return b;
}

inline std::string TempPath(const std::string& Name) {
  const char* dir = std::getenv("TEST_TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp/") + "zv-tiff-" + std::to_string(getpid()) + "-" + Name;
}

}  // namespace tifftest
