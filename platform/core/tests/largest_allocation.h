// The largest single allocation made while a probe is alive, for tests that a hostile size is
// refused before anything large is allocated. It counts under AddressSanitizer, through the
// allocator's hooks; elsewhere Available() is false and the tests check only the error.
#pragma once
#include <atomic>
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define ZV_LARGEST_ALLOCATION_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_LARGEST_ALLOCATION_HOOKS 1
#endif
#endif

#if defined(ZV_LARGEST_ALLOCATION_HOOKS)
// The sanitizer runtime's (GCC ships no header for it).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*Malloc)(const volatile void*, size_t),
                                                         void (*Free)(const volatile void*));
#endif

class TLargestAllocation {
 public:
  TLargestAllocation() {
    Install();
    Largest().store(0);
  }
  static constexpr bool Available() {
#if defined(ZV_LARGEST_ALLOCATION_HOOKS)
    return true;
#else
    return false;
#endif
  }
  size_t Bytes() const { return Largest().load(); }

 private:
  static std::atomic<size_t>& Largest() {
    static std::atomic<size_t> largest{0};
    return largest;
  }
#if defined(ZV_LARGEST_ALLOCATION_HOOKS)
  static void OnMalloc(const volatile void*, size_t Size) {
    size_t seen = Largest().load(std::memory_order_relaxed);
    while (Size > seen && !Largest().compare_exchange_weak(seen, Size, std::memory_order_relaxed)) {
    }
  }
  static void OnFree(const volatile void*) {}
  static void Install() {
    static const int once = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);
    (void)once;
  }
#else
  static void Install() {}
#endif
};
