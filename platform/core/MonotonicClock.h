// A 64-bit millisecond tick counter that never wraps and never runs backwards (the 32-bit
// GetTickCount wraps after 49.7 days, which breaks "time since" tests across the wrap).
#pragma once
#include <cstdint>

uint64_t GetTickCount64();
