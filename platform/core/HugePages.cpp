#include "HugePages.h"

#include <cstdint>
#include <sys/mman.h>

void* AllocHugePages(size_t Size, size_t* Length) {
  if (!Length || Size == 0 || Size > SIZE_MAX - 2 * kHugePageSize) return nullptr;
  const size_t length = (Size + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
  // One page more than needed, so that an aligned start lies inside; the rest goes back.
  void* raw = mmap(nullptr, length + kHugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kHugePageSize - 1) & ~(uintptr_t(kHugePageSize) - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + length + kHugePageSize;
  if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
  void* p = reinterpret_cast<void*>(aligned);
  // Fails without transparent huge pages in the kernel; plain pages serve then.
  madvise(p, length, MADV_HUGEPAGE);
  *Length = length;
  return p;
}

void FreeHugePages(void* P, size_t Length) {
  if (P) munmap(P, Length);
}
