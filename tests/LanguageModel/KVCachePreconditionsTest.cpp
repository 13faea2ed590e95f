// The key-value cache's stated preconditions, checked in the builds that check them (debug,
// sanitizers): keys stored past the reserved positions end the process instead of writing past
// the cache's storage.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Foundation/Precondition.h"
#include "Runtime/LanguageModel/Model/KVCache.h"

namespace {

TEST(KVCachePreconditions, StoringPastTheReservedPositionsAborts) {
  if (!Foundation::kPreconditionsChecked) GTEST_SKIP() << "this build does not check preconditions";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  LanguageModel::KVCache cache(1, 2, 4, 3);  // room for 3 positions at most
  cache.reserve(3);
  const std::vector<float> rows(4 * 2 * 4);
  EXPECT_DEATH(cache.store(0, 4, rows.data(), rows.data()), "positions stored were reserved");
}

}  // namespace
