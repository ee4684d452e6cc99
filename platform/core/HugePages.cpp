#include "HugePages.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

void* AllocHugePages(size_t Size, size_t* Length) {
  if (!Length || Size == 0 || Size > SIZE_MAX - 2 * kHugePageSize) return nullptr;
  // The mapping ends at the last plain page the block needs: a huge page covers only whole 2 MiB
  // inside the mapping, so the tail stays on plain pages and a touched tail does not make a
  // whole huge page resident (up to 2 MiB more memory for each large picture).
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t length = (Size + page - 1) / page * page;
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
