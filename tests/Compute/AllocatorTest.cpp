// The buffer cache: reuse under the limit, release above it, trimming, clearing, the C API.
#include <gtest/gtest.h>

#include "Runtime/Compute/Allocator.h"
#include "Runtime/Compute/MlxApi.h"

namespace {

using Compute::Allocator;

// Each test starts from a 1 MiB limit and an empty cache, and puts back the limit it found, so no
// test sees another's cached blocks.
class AllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // setCacheLimit returns the limit that was in force; the tests below expect 1 << 20 after this
    // call.
    previousLimit_ = Allocator::shared().setCacheLimit(1 << 20);
    Allocator::shared().clearCache();
  }
  void TearDown() override {
    Allocator::shared().clearCache();
    Allocator::shared().setCacheLimit(previousLimit_);
  }
  std::size_t previousLimit_ = 0;
};

TEST_F(AllocatorTest, ReleasedBufferIsKeptAndReusedForASimilarSize) {
  void* first;
  {
    Compute::Buffer buffer(200 * 1024);
    first = buffer.data();
    EXPECT_GE(Allocator::shared().activeMemory(), 200u * 1024);
  }
  // Freed at scope exit, the 200 KiB block is cached because it fits under the 1 MiB limit.
  EXPECT_EQ(Allocator::shared().cacheMemory(), 200u * 1024);
  // 199 KiB is close enough to the cached 200 KiB block to take it, which empties the cache.
  Compute::Buffer again(199 * 1024);
  EXPECT_EQ(again.data(), first);
  EXPECT_EQ(Allocator::shared().cacheMemory(), 0u);
}

TEST_F(AllocatorTest, MuchSmallerRequestsDoNotTakeALargeCachedBlock) {
  { Compute::Buffer large(512 * 1024); }
  // 100 KiB is too far below the cached 512 KiB block, so a fresh allocation is made and the large
  // block stays cached.
  Compute::Buffer small(100 * 1024);
  EXPECT_EQ(Allocator::shared().cacheMemory(), 512u * 1024);
}

TEST_F(AllocatorTest, BufferThatWouldPassTheLimitGoesBackToTheSystem) {
  { Compute::Buffer tooLarge(2 << 20); }
  EXPECT_EQ(Allocator::shared().cacheMemory(), 0u);
}

TEST_F(AllocatorTest, LoweringTheLimitTrimsOldestFirstAndReturnsThePreviousLimit) {
  Compute::Buffer older(256 * 1024), newer(128 * 1024);
  older.reset();
  newer.reset();
  EXPECT_EQ(Allocator::shared().cacheMemory(), 384u * 1024);
  // Dropping to 200 KiB while 384 KiB is held evicts the 256 KiB block, which was released first,
  // and leaves 128 KiB.
  EXPECT_EQ(Allocator::shared().setCacheLimit(200 * 1024), std::size_t{1} << 20);
  EXPECT_EQ(Allocator::shared().cacheMemory(), 128u * 1024);  // the older block went
}

TEST_F(AllocatorTest, CApiSetsTheLimitAndClearsTheCache) {
  { Compute::Buffer a(300 * 1024); }
  EXPECT_GT(Allocator::shared().cacheMemory(), 0u);
  EXPECT_EQ(mlx_clear_cache(), 0);
  EXPECT_EQ(Allocator::shared().cacheMemory(), 0u);

  std::size_t previous = 0;
  // The C API returns 0 on success and writes the old limit through the first argument.
  EXPECT_EQ(mlx_set_cache_limit(&previous, 0), 0);
  EXPECT_EQ(previous, std::size_t{1} << 20);
  { Compute::Buffer b(300 * 1024); }
  EXPECT_EQ(Allocator::shared().cacheMemory(), 0u);  // limit 0: nothing is kept
  // A null out pointer is accepted here; this also restores the limit before TearDown.
  EXPECT_EQ(mlx_set_cache_limit(nullptr, 1 << 20), 0);
}

}  // namespace
