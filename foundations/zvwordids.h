// Word ids of the interface word table: their type and how many there are.
#pragma once
#include <cstddef>
#include "SysTypes.h"

using TZVWordId = Word;
constexpr size_t ZVWordCount = 757;
