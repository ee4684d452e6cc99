// Sets of flags of one kind (shift states, control styles, anchors...), kept as bit masks in a
// small type of their own so that flags of different kinds do not mix.
#pragma once
#include <cstdint>

template <typename Tag, typename T = uint32_t>
class TFlagSet {
 public:
  constexpr TFlagSet() = default;
  constexpr explicit TFlagSet(T Bits) : FBits(Bits) {}
  constexpr T Bits() const { return FBits; }
  constexpr bool Empty() const { return FBits == 0; }
  // Whether every flag of F is in the set.
  constexpr bool Contains(TFlagSet F) const { return (FBits & F.FBits) == F.FBits; }
  constexpr void Include(TFlagSet F) { FBits = T(FBits | F.FBits); }
  constexpr void Exclude(TFlagSet F) { FBits = T(FBits & ~F.FBits); }
  constexpr explicit operator bool() const { return FBits != 0; }
  friend constexpr TFlagSet operator|(TFlagSet A, TFlagSet B) { return TFlagSet(T(A.FBits | B.FBits)); }
  friend constexpr TFlagSet operator&(TFlagSet A, TFlagSet B) { return TFlagSet(T(A.FBits & B.FBits)); }
  friend constexpr TFlagSet operator~(TFlagSet A) { return TFlagSet(T(~A.FBits)); }
  constexpr TFlagSet& operator|=(TFlagSet B) { FBits = T(FBits | B.FBits); return *this; }
  constexpr TFlagSet& operator&=(TFlagSet B) { FBits = T(FBits & B.FBits); return *this; }
  friend constexpr bool operator==(TFlagSet A, TFlagSet B) { return A.FBits == B.FBits; }

 private:
  T FBits = 0;
};
