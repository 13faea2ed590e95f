// The compute layer's stated preconditions, checked in the builds that check them (debug,
// sanitizers): a broken one ends the process with its message instead of reading out of bounds.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Foundation/Precondition.h"
#include "Runtime/Compute/Kernels.h"
#include "Runtime/Compute/ThreadPool.h"

namespace {

class ComputePreconditions : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Foundation::kPreconditionsChecked) GTEST_SKIP() << "this build does not check preconditions";
    // The pool's threads are running: the dying child starts afresh instead of forking them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

TEST_F(ComputePreconditions, AttentionPastTheCacheCapacityAborts) {
  const Compute::AttentionShape shape{.heads = 2, .kvHeads = 1, .headDim = 4, .scale = 0.5f};
  const std::size_t capacity = 3;
  std::vector<float> queries(2 * 2 * 4), cache(capacity * 4), output(queries.size());
  EXPECT_DEATH(Compute::attention(queries.data(), 2, 2, cache.data(), cache.data(), capacity, shape, output.data()),
               "the cache holds every position attended to");
}

TEST_F(ComputePreconditions, ReplacingThePoolFromInsideItsJobAborts) {
  EXPECT_DEATH(
      {
        Compute::setThreadCount(2);
        Compute::threadPool().parallelFor(4, 1, [](std::size_t, std::size_t) { Compute::setThreadCount(3); });
      },
      "no job destroys a pool");
}

}  // namespace
