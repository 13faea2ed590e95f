// Internal to Runtime/Tokenizers: an allocator for the large tables of a tokenizer (vocabulary and
// merge maps, token texts, the tables read from tokenizer.json): allocations of several megabytes
// are mapped on their own, aligned to 2 MB and marked for transparent huge pages, which makes first
// use of the memory much cheaper than with 4 KB pages, and they go back to the system when freed,
// so that they neither grow the heap nor make it give pages back and take them again on the next
// load. Smaller ones come from the ordinary heap. Stateless; any thread.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace Tokenizers {

template <typename T>
struct LargePageAllocator {
  using value_type = T;
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  static constexpr std::size_t kMappedSize = std::size_t{512} << 10;  // from here on, mapped on their own

  LargePageAllocator() = default;
  template <typename U>
  LargePageAllocator(const LargePageAllocator<U>&) {}

  T* allocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMappedSize) return static_cast<T*>(::operator new(bytes));
    // One huge page more than needed, then the unaligned ends unmapped.
    const std::size_t rounded = roundedSize(bytes);
    void* mapping = ::mmap(nullptr, rounded + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) ::munmap(mapping, aligned - start);
    if (const std::uintptr_t end = start + rounded + kHugePage; end > aligned + rounded)
      ::munmap(reinterpret_cast<void*>(aligned + rounded), end - aligned - rounded);
    ::madvise(reinterpret_cast<void*>(aligned), rounded, MADV_HUGEPAGE);
    return reinterpret_cast<T*>(aligned);
  }

  void deallocate(T* pointer, std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kMappedSize) ::operator delete(pointer);
    else ::munmap(pointer, roundedSize(bytes));
  }

  template <typename U>
  bool operator==(const LargePageAllocator<U>&) const { return true; }

 private:
  static std::size_t roundedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }
};

}  // namespace Tokenizers
