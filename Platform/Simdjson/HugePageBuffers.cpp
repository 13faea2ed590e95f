// The nothrow array form of operator new, which simdjson uses for its parsers' buffers (four bytes
// of index per byte of a document, and a string buffer larger than the document), in place of the
// C++ library's: the large allocations are aligned to 2 MB and marked for transparent huge pages,
// so that first use of a buffer takes one page fault per 2 MB instead of one per 4 KB. Page faults
// are costly in virtual machines: the index of a 9 MB tokenizer.json alone took a thousand. Smaller
// allocations are served as before. The memory is the C library's either way and goes back with
// the ordinary operator delete[] (free). Any thread.
#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Below this the heap serves the allocation, as it would have.
constexpr std::size_t kSmallestHugePageBuffer = 4 * kHugePage;

}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (size < kSmallestHugePageBuffer) {
    try {
      return ::operator new[](size);
    } catch (...) {
      return nullptr;
    }
  }
  const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
  void* buffer = std::aligned_alloc(kHugePage, rounded);
  if (buffer != nullptr) ::madvise(buffer, rounded, MADV_HUGEPAGE);
  return buffer;
}
