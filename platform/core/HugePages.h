// Large blocks on transparent huge pages: for a large image the page faults of the first touch
// cost more than decoding it, and 2 MiB pages take 512 times fewer of them.
#pragma once
#include <cstddef>

constexpr size_t kHugePageSize = size_t(2) << 20;

// A zero-filled anonymous mapping of Size bytes rounded up to whole pages that starts on a 2 MiB
// boundary, the kernel asked to back it with huge pages (plain pages serve where it refuses, and
// for the tail short of a whole huge page). *Length receives the mapped length, which
// FreeHugePages needs. nullptr when no mapping is granted.
void* AllocHugePages(size_t Size, size_t* Length);
void FreeHugePages(void* P, size_t Length);
