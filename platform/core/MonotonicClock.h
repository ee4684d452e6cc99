// A 64-bit millisecond tick counter that never wraps and never runs backwards (the 32-bit
// GetTickCount wraps after 49.7 days, which breaks "time since" tests across the wrap).
#pragma once
#include <cstdint>

uint64_t GetTickCount64();

// Tests stand a clock of their own in, so that rules of the form "within 100 ms" are checked
// without depending on how busy the machine is; nullptr restores the real clock.
using TTickCount64Source = uint64_t (*)();
void SetTickCount64Source(TTickCount64Source Source);
