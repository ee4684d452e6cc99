// The owner-draw states of an item of a menu, a list or a combo box (one vocabulary for both).
#pragma once
#include "FlagSets.h"

struct TOwnerDrawStateTag;
using TOwnerDrawState = TFlagSet<TOwnerDrawStateTag, uint16_t>;
inline constexpr TOwnerDrawState odSelected{1u << 0}, odGrayed{1u << 1}, odDisabled{1u << 2},
    odChecked{1u << 3}, odFocused{1u << 4}, odDefault{1u << 5}, odHotLight{1u << 6}, odInactive{1u << 7},
    odNoAccel{1u << 8}, odNoFocusRect{1u << 9}, odReserved1{1u << 10}, odReserved2{1u << 11},
    odComboBoxEdit{1u << 12};
