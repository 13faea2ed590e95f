// A model load stops at each of its cancellation checks (between files, between layers, while
// quantized matrices are copied into the kernels' layout) with the error the check throws, and
// leaves nothing behind; a load whose checks never throw gives a working model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>

#include "Platform/Concurrency/Cancellation.h"
#include "Runtime/LanguageModel/Model/Model.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tools/generate-model/ModelGenerator.h"

namespace {

TEST(CancelledLoad, StopsAtEveryCheckWithTheChecksError) {
  const TestSupport::TemporaryDirectory folder;
  ModelGenerator::GeneratorOptions options;
  options.shape = ModelGenerator::presetShape("tiny-qwen3");
  options.shape.vocabSize = 8192;  // the embedding is copied in more than one step
  options.shards = 2;
  options.quantization = {4, 64};
  ModelGenerator::generateModelFolder(folder.path(), options);

  // The k-th check throws, for k = 1, 2, ... until a load gets through all of them.
  std::size_t checks = 0;
  for (std::size_t failingCheck = 1;; ++failingCheck) {
    checks = 0;
    const Concurrency::CancellationCheck check = [&] {
      if (++checks == failingCheck) throw Concurrency::CancellationError();
    };
    try {
      const auto model = LanguageModel::Model::load(folder.path(), check);
      ASSERT_LT(checks, failingCheck);
      auto cache = model->makeCache();
      const std::vector<std::int32_t> tokens = {1, 2, 3};
      for (const float logit : model->forward(tokens, cache, LanguageModel::LogitRows::Last)) ASSERT_TRUE(std::isfinite(logit));
      break;
    } catch (const Concurrency::CancellationError&) {
      EXPECT_EQ(checks, failingCheck) << "the load went on after its check threw";
    }
  }
  // At least the two weight files, the layers and config.json are each followed by a check.
  EXPECT_GE(checks, 2 + options.shape.layerCount + 1);
}

}  // namespace
