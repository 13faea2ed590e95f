/*
 * Implements the shared allocator. Each request is rounded up and served from a cache of released
 * blocks when a close enough size is held; otherwise it comes from the system: the heap below 64
 * KiB, plain page mappings below 2 MiB, and huge-page-aligned mappings above that. Released blocks
 * join the cache in age order, indexed by size through a multimap of list iterators, and trimTo
 * evicts the oldest first. One mutex guards the counters and both containers, and the system calls
 * made by allocate and release run outside it.
 */
#include "Runtime/Compute/Allocator.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace Compute {
namespace {

constexpr std::size_t pageSize = 4096;
constexpr std::size_t mappedThreshold = 64 * 1024;  // smaller buffers come from the heap
constexpr std::size_t hugePageSize = std::size_t{2} << 20;
constexpr std::size_t alignment = 64;

}  // namespace

Allocator& Allocator::shared() {
  static Allocator* instance = new Allocator();  // never destroyed: buffers may outlive statics
  return *instance;
}

std::size_t Allocator::roundedSize(std::size_t bytes) {
  // 100 bytes round to 128, and 70000 bytes round to 18 pages (73728). The rounded size is a
  // multiple of 64, as aligned_alloc requires, and it makes systemRelease take the same path that
  // systemAllocate took.
  const std::size_t unit = bytes >= mappedThreshold ? pageSize : alignment;
  // Without this check, bytes + unit - 1 would wrap around to a small size.
  if (bytes > SIZE_MAX - unit) throw std::bad_alloc();
  return (bytes + unit - 1) / unit * unit;
}

void* Allocator::systemAllocate(std::size_t size) {
  if (size >= mappedThreshold) {
    if (size < hugePageSize) {
      void* pointer = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (pointer == MAP_FAILED) throw std::bad_alloc();
      return pointer;
    }
    // Large blocks (weights in the kernels' layout, caches) are faulted in far faster as huge
    // pages: map them aligned to one and ask for them.
    void* mapped = mmap(nullptr, size + hugePageSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    // Mapping 2 MiB extra guarantees a 2 MiB-aligned start with size bytes after it; the unused
    // head and tail are then unmapped.
    const std::uintptr_t aligned = (start + hugePageSize - 1) / hugePageSize * hugePageSize;
    if (aligned > start) munmap(mapped, aligned - start);
    // tail = (start + size + 2 MiB) - (aligned + size); when start was already aligned, the whole
    // extra 2 MiB is the tail.
    if (const std::size_t tail = start + hugePageSize - aligned; tail > 0)
      munmap(reinterpret_cast<void*>(aligned + size), tail);
    void* pointer = reinterpret_cast<void*>(aligned);
    // The madvise result is not checked, so the mapping is returned even when the huge-page advice
    // is not taken.
    madvise(pointer, size, MADV_HUGEPAGE);
    return pointer;
  }
  void* pointer = std::aligned_alloc(alignment, size);
  if (!pointer) throw std::bad_alloc();
  return pointer;
}

void Allocator::systemRelease(void* pointer, std::size_t size) {
  // The path is chosen by size, so the size given must be the one systemAllocate received; for a
  // huge-page block this unmaps exactly the aligned range that was kept.
  if (size >= mappedThreshold)
    munmap(pointer, size);
  else
    std::free(pointer);
}

Allocator::Block Allocator::allocate(std::size_t bytes) {
  const std::size_t size = roundedSize(bytes);
  {
    std::lock_guard lock(mutex_);
    // Reuse a cached block that is not much larger than asked for (under twice the size and
    // under two pages more), so small requests do not pin large blocks.
    const std::size_t largest = std::min(2 * size, size + 2 * pageSize);
    auto match = bySize_.lower_bound(size);
    if (match != bySize_.end() && match->first < largest) {
      const Block block = *match->second;
      age_.erase(match->second);
      bySize_.erase(match);
      cacheBytes_ -= block.size;
      // The block keeps its cached size, which can be larger than size, and activeBytes_ counts
      // that real size.
      activeBytes_ += block.size;
      return block;
    }
  }
  // The lock is dropped while the system call runs, so other threads can use the cache in the
  // meantime.
  const Block block{systemAllocate(size), size};
  std::lock_guard lock(mutex_);
  activeBytes_ += size;
  return block;
}

void Allocator::release(Block block) {
  if (!block.pointer) return;
  std::unique_lock lock(mutex_);
  activeBytes_ -= block.size;
  // A block is cached only if it fits under the limit as things stand; older blocks are not
  // evicted to make room, so a block larger than the limit always goes back to the system.
  if (cacheBytes_ + block.size <= cacheLimit_) {
    age_.push_back(block);
    bySize_.emplace(block.size, std::prev(age_.end()));
    cacheBytes_ += block.size;
    return;
  }
  lock.unlock();
  systemRelease(block.pointer, block.size);
}

void Allocator::trimTo(std::size_t limit) {
  while (cacheBytes_ > limit && !age_.empty()) {
    const Block block = age_.front();
    auto range = bySize_.equal_range(block.size);
    for (auto it = range.first; it != range.second; ++it) {
      // Several entries can share a size, so only the one pointing at the oldest list node is
      // removed, which keeps bySize_ and age_ in step.
      if (it->second == age_.begin()) {
        bySize_.erase(it);
        break;
      }
    }
    age_.pop_front();
    cacheBytes_ -= block.size;
    // Unlike in release, this system call runs with the mutex held.
    systemRelease(block.pointer, block.size);
  }
}

std::size_t Allocator::setCacheLimit(std::size_t limit) {
  std::lock_guard lock(mutex_);
  const std::size_t previous = cacheLimit_;
  // Raising the limit keeps the current cache, while lowering it evicts the oldest blocks at once.
  cacheLimit_ = limit;
  trimTo(limit);
  return previous;
}

std::size_t Allocator::cacheLimit() const {
  std::lock_guard lock(mutex_);
  return cacheLimit_;
}

void Allocator::clearCache() {
  std::lock_guard lock(mutex_);
  trimTo(0);
}

std::size_t Allocator::activeMemory() const {
  std::lock_guard lock(mutex_);
  return activeBytes_;
}

std::size_t Allocator::cacheMemory() const {
  std::lock_guard lock(mutex_);
  return cacheBytes_;
}

}  // namespace Compute
