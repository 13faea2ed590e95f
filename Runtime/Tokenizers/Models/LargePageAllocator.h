// An allocator for the large tables of a tokenizer (vocabulary and merge maps, token texts):
// allocations of several megabytes are aligned to 2 MB and marked for transparent huge pages,
// which makes first use of the memory much cheaper than with 4 KB pages; smaller ones come from
// the ordinary heap. Stateless; any thread.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace Tokenizers {

template <typename T>
struct LargePageAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;

  LargePageAllocator() = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < 2 * kHugePage) return static_cast<T*>(::operator new(bytes));
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* memory = std::aligned_alloc(kHugePage, rounded);
    if (memory == nullptr) throw std::bad_alloc();
    ::madvise(memory, rounded, MADV_HUGEPAGE);
    return static_cast<T*>(memory);
  }

  void deallocate(T* pointer, std::size_t count) {
    if (count * sizeof(T) < 2 * kHugePage) ::operator delete(pointer);
    else std::free(pointer);
  }

  template <typename U>
  bool operator==(const LargePageAllocator<U>&) const { return true; }
};

}  // namespace Tokenizers
