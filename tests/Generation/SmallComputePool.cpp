// The fixture models are tiny: one compute thread runs them fastest, and keeps the suite quick on
// a busy machine (idle pool workers would spin between kernels).
#include <gtest/gtest.h>

#include "Runtime/Compute/ThreadPool.h"

namespace {

class SmallComputePool : public ::testing::Environment {
 public:
  void SetUp() override { Compute::setThreadCount(1); }
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new SmallComputePool);

}  // namespace
