/*
 * Maps case by binary search in sorted tables, after answering ASCII with plain arithmetic. Full
 * mappings first look for an exact entry of up to three characters and otherwise fall back to the
 * one-to-one runs; folding and the lower-case test use runs alone.
 */
#include "UnicodeCase.h"

#include <algorithm>
#include <cstdint>

namespace {

// Covers Count characters spaced Stride apart: First 0x100, Count 3 and Stride 2 hold 0x100, 0x102
// and 0x104, but not 0x101. Stride must not be 0, since FindRun divides by it.
struct TCaseRun {
  char32_t First;
  uint16_t Count;
  uint8_t Stride;
  int32_t Delta;
};

struct TCaseSpecial {
  char32_t Code;
  char32_t To[3];  // trailing zeros unused
};

#include "UnicodeCaseTables.inc"

// The run holding C, or null. The runs are sorted and their spans do not overlap.
template <size_t N>
const TCaseRun* FindRun(const TCaseRun (&Runs)[N], char32_t C) {
  const TCaseRun* it =
      std::upper_bound(Runs, Runs + N, C, [](char32_t c, const TCaseRun& r) { return c < r.First; });
  // The search yields the first run starting after C, so only the run before it can hold C.
  if (it == Runs) return nullptr;
  --it;
  const char32_t off = C - it->First;
  if (off % it->Stride != 0 || off / it->Stride >= it->Count) return nullptr;
  return it;
}

template <size_t N>
char32_t MapSimple(const TCaseRun (&Runs)[N], char32_t C) {
  const TCaseRun* r = FindRun(Runs, C);
  return r ? static_cast<char32_t>(static_cast<int64_t>(C) + r->Delta) : C;
}

template <size_t NRuns, size_t NSpecial>
size_t MapFull(const TCaseRun (&Runs)[NRuns], const TCaseSpecial (&Special)[NSpecial], char32_t C,
               char32_t (&Out)[3]) {
  // Needs the special table sorted by Code.
  const TCaseSpecial* s = std::lower_bound(Special, Special + NSpecial, C,
                                           [](const TCaseSpecial& e, char32_t c) { return e.Code < c; });
  if (s != Special + NSpecial && s->Code == C) {
    size_t n = 0;
    while (n < 3 && s->To[n] != 0) {
      Out[n] = s->To[n];
      ++n;
    }
    return n;
  }
  Out[0] = MapSimple(Runs, C);
  return 1;
}

}  // namespace

size_t UnicodeUpperCase(char32_t C, char32_t (&Out)[3]) {
  if (C < 0x80) {
    Out[0] = (C >= 'a' && C <= 'z') ? C - 32 : C;
    return 1;
  }
  return MapFull(kUpperRuns, kUpperSpecial, C, Out);
}

size_t UnicodeLowerCase(char32_t C, char32_t (&Out)[3]) {
  if (C < 0x80) {
    Out[0] = (C >= 'A' && C <= 'Z') ? C + 32 : C;
    return 1;
  }
  return MapFull(kLowerRuns, kLowerSpecial, C, Out);
}

char32_t UnicodeCaseFold(char32_t C) {
  if (C < 0x80) return (C >= 'A' && C <= 'Z') ? C + 32 : C;
  return MapSimple(kFoldRuns, C);
}

bool IsUnicodeLowerLetter(char16_t C) {
  if (C < 0x80) return C >= 'a' && C <= 'z';
  return FindRun(kLowerLetterRuns, C) != nullptr;
}
