// Allocator: the process-wide source of buffers for activations, key-value caches and converted
// weights. A released buffer goes into a cache for reuse while the cache stays under its limit,
// otherwise straight back to the system; clearCache() returns every cached buffer. Large buffers
// are mapped pages, so returning them lowers resident memory at once.
// Buffer: a move-only owner of one allocation. All Allocator members are thread-safe.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <mutex>
#include <utility>

namespace Compute {

class Allocator {
 public:
  static Allocator& shared();

  struct Block {
    void* pointer = nullptr;
    std::size_t size = 0;  // the block's real size, at least what was asked for
  };
  // Returns a block of at least `bytes` bytes, 64-byte aligned; throws std::bad_alloc when the
  // system refuses. Give it back with release(), unchanged.
  Block allocate(std::size_t bytes);
  void release(Block block);

  std::size_t setCacheLimit(std::size_t limit);  // returns the previous limit; trims the cache
  std::size_t cacheLimit() const;
  void clearCache();
  std::size_t activeMemory() const;  // bytes handed out and not yet released
  std::size_t cacheMemory() const;   // bytes held in the cache

  static constexpr std::size_t defaultCacheLimit = std::size_t{32} << 20;

 private:
  void trimTo(std::size_t limit);  // mutex held
  static std::size_t roundedSize(std::size_t bytes);
  static void* systemAllocate(std::size_t size);
  static void systemRelease(void* pointer, std::size_t size);

  mutable std::mutex mutex_;
  std::size_t cacheLimit_ = defaultCacheLimit;
  std::size_t cacheBytes_ = 0;
  std::size_t activeBytes_ = 0;
  std::list<Block> age_;  // oldest first
  std::multimap<std::size_t, std::list<Block>::iterator> bySize_;
};

class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::size_t bytes)
      : block_(bytes ? Allocator::shared().allocate(bytes) : Allocator::Block{}), size_(bytes) {}
  ~Buffer() { reset(); }
  Buffer(Buffer&& other) noexcept
      : block_(std::exchange(other.block_, {})), size_(std::exchange(other.size_, 0)) {}
  Buffer& operator=(Buffer&& other) noexcept {
    if (this != &other) {
      reset();
      block_ = std::exchange(other.block_, {});
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  template <typename T>
  T* as() const { return static_cast<T*>(block_.pointer); }
  void* data() const { return block_.pointer; }
  std::size_t size() const { return size_; }
  void reset() {
    if (block_.pointer) Allocator::shared().release(block_);
    block_ = {};
    size_ = 0;
  }

 private:
  Allocator::Block block_;
  std::size_t size_ = 0;
};

}  // namespace Compute
