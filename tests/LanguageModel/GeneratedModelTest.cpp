// Folders from the project's own generator: every architecture loads and runs; shards, unaligned
// data and 16-bit weights give the same logits as one aligned f32 file (within rounding); and
// memory returns near its level once the model is released and the buffer cache cleared.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Compute/Allocator.h"
#include "Runtime/Compute/MlxApi.h"
#include "Runtime/LanguageModel/Model/Model.h"
#include "tests/Support/Files.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tools/generate-model/ModelGenerator.h"

namespace {

namespace fs = std::filesystem;
using ModelGenerator::GeneratorOptions;
using ModelGenerator::WeightType;

// Loads a fresh model and cache on each call and returns logits for every prompt row,
// tokens.size() times vocabSize values, as the first test checks.
std::vector<float> promptLogits(const fs::path& folder, const std::vector<std::int32_t>& tokens) {
  const auto model = LanguageModel::Model::load(folder);
  auto cache = model->makeCache();
  return model->prefill(tokens, cache, 0, LanguageModel::LogitRows::All);
}

// b is indexed by a's size, so a longer a would read past b.
double largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
  double largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - static_cast<double>(b[i])));
  return largest;
}

// Eight tokens, so each call returns 8 × vocabSize logits.
const std::vector<std::int32_t> sampleTokens = {1, 50, 300, 7, 377, 12, 99, 250};

TEST(GeneratedModel, EveryArchitectureLoadsAndGivesFiniteLogits) {
  for (const char* preset : {"tiny-qwen3", "tiny-qwen2", "tiny-llama", "tiny-mistral"}) {
    TestSupport::TemporaryDirectory folder;
    GeneratorOptions options;
    options.shape = ModelGenerator::presetShape(preset);
    ModelGenerator::generateModelFolder(folder.path(), options);
    const auto logits = promptLogits(folder.path(), sampleTokens);
    ASSERT_EQ(logits.size(), sampleTokens.size() * options.shape.vocabSize) << preset;
    for (float value : logits) ASSERT_TRUE(std::isfinite(value)) << preset;
    // The generated tokenizer files only have to parse as JSON.
    for (const char* file : {"tokenizer.json", "tokenizer_config.json"})
      EXPECT_TRUE(Foundation::JsonValue::parse(TestSupport::readFile(folder / file)).has_value()) << file;
  }
}

// The plain folder is one aligned f32 file. The sharded copy must give bit-identical logits, since
// EXPECT_EQ compares every float. The BF16 copy must stay within 5% of the largest reference
// magnitude; a largest |logit| of 10 allows differences below 0.5.
TEST(GeneratedModel, ShardsUnalignedDataAndHalfPrecisionAgreeWithOneF32File) {
  GeneratorOptions options;
  options.shape = ModelGenerator::presetShape("tiny-llama");
  options.shape.layerCount = 3;
  options.weightType = WeightType::F32;
  TestSupport::TemporaryDirectory plain, sharded, half;
  ModelGenerator::generateModelFolder(plain.path(), options);
  GeneratorOptions shardedOptions = options;
  shardedOptions.shards = 3;
  shardedOptions.alignData = false;
  ModelGenerator::generateModelFolder(sharded.path(), shardedOptions);
  // Splitting into shards writes an index file that names them.
  ASSERT_TRUE(fs::exists(sharded / "model.safetensors.index.json"));
  GeneratorOptions halfOptions = options;
  halfOptions.weightType = WeightType::BF16;
  ModelGenerator::generateModelFolder(half.path(), halfOptions);

  const auto reference = promptLogits(plain.path(), sampleTokens);
  EXPECT_EQ(promptLogits(sharded.path(), sampleTokens), reference);
  double largest = 0;
  for (float value : reference) largest = std::max(largest, std::fabs(static_cast<double>(value)));
  EXPECT_LT(largestDifference(promptLogits(half.path(), sampleTokens), reference), 0.05 * largest);
}

// AddressSanitizer and ThreadSanitizer hold freed heap blocks back (quarantine), so anonymous
// memory does not fall under them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitizerKeepsFreedMemory = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool sanitizerKeepsFreedMemory = true;
#else
constexpr bool sanitizerKeepsFreedMemory = false;
#endif
#else
constexpr bool sanitizerKeepsFreedMemory = false;
#endif

// Resident memory, from /proc/self/status, in bytes: anonymous pages and file pages.
struct Resident {
  std::size_t anonymous = 0, file = 0;
};

// A line such as "RssFile:     2048 kB" gives 2048 × 1024 = 2097152; substr(8) drops the
// 8-character label and stoull skips the spaces and stops at " kB". rfind(..., 0) == 0 is a prefix
// test.
Resident resident() {
  std::ifstream status("/proc/self/status");
  Resident r;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) == 0) r.anonymous = std::stoull(line.substr(8)) * 1024;
    if (line.rfind("RssFile:", 0) == 0) r.file = std::stoull(line.substr(8)) * 1024;
  }
  return r;
}

TEST(GeneratedModel, LoadMapsWeightsWithoutCopiesAndReleaseReturnsTheMemory) {
  TestSupport::TemporaryDirectory folder;
  GeneratorOptions options;
  options.shape = ModelGenerator::presetShape("tiny-qwen3");
  // The shape is enlarged so the BF16 weights exceed 20 MB and dominate other memory changes.
  options.shape.hiddenSize = 512;
  options.shape.intermediateSize = 1024;
  options.shape.vocabSize = 8192;
  options.shape.layerCount = 4;
  options.weightType = WeightType::BF16;
  const auto generated = ModelGenerator::generateModelFolder(folder.path(), options);
  const double weights = static_cast<double>(generated.weightBytes);
  ASSERT_GT(weights, 20e6);

  // 64 << 20 = 64 MiB of buffer cache during the run.
  mlx_set_cache_limit(nullptr, 64 << 20);
  const Resident before = resident();
  {
    const auto model = LanguageModel::Model::load(folder.path());
    auto cache = model->makeCache();
    model->prefill(std::vector<std::int32_t>(300, 5), cache, 64, LanguageModel::LogitRows::Last);
    const Resident loaded = resident();
    // Touched file-backed pages grow by most of the weight size, which shows the weights are read
    // through a file mapping.
    EXPECT_GT(static_cast<double>(loaded.file - before.file), 0.9 * weights);  // the weights are mapped...
    if (!sanitizerKeepsFreedMemory) {  // a sanitizer's own allocations and mappings blur both figures
      EXPECT_LT(static_cast<double>(loaded.anonymous) - static_cast<double>(before.anonymous), 0.5 * weights);  // ...not copied
    }
  }
  // The engine's release sequence.
  const mlx_stream stream = mlx_default_stream();
  // Each step waits for pending work on the stream, so no buffer is still in use when the limit
  // drops and the cache is cleared.
  mlx_synchronize(stream);
  // With the limit at zero, clearing the cache leaves no cached buffers, which the cacheMemory
  // check below requires.
  mlx_set_cache_limit(nullptr, 0);
  mlx_synchronize(stream);
  mlx_clear_cache();
  mlx_synchronize(stream);
  const Resident after = resident();
  EXPECT_EQ(Compute::Allocator::shared().activeMemory(), 0u);
  EXPECT_EQ(Compute::Allocator::shared().cacheMemory(), 0u);
  if (!sanitizerKeepsFreedMemory) {
    // Both kinds of resident memory must come back within 5% of the weight size.
    EXPECT_LT(static_cast<double>(after.file) - static_cast<double>(before.file), 0.05 * weights);
    EXPECT_LT(static_cast<double>(after.anonymous) - static_cast<double>(before.anonymous), 0.05 * weights);
  }
  // Restores the default limit for later tests in the process.
  mlx_set_cache_limit(nullptr, Compute::Allocator::defaultCacheLimit);
}

}  // namespace
