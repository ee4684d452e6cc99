// The English interface words, one per word id: the word table's first fill, and what a
// language keeps where it has no word of its own. Data only: the word table stores them.
#pragma once
#include <array>
#include "zvwordids.h"

extern const std::array<const char*, ZVWordCount> ZVEnglishWords;
