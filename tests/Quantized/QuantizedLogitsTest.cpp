// The numerics of quantized models: a folder of mlx affine-quantized weights gives the logits of
// its dequantized f32 equivalent (the same weights, written by the generator from the same seed),
// for a prefill, single-token steps after it and a longer batch, within a tolerance per kernel
// table.
// CTest runs this suite with the best kernels and again with COMPUTE_KERNELS=portable and avx2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Runtime/Compute/Kernels/KernelTable.h"
#include "Runtime/LanguageModel/Model/Model.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tools/generate-model/ModelGenerator.h"

namespace {

using LanguageModel::LogitRows;
using ModelGenerator::AffineFormat;
using ModelGenerator::GeneratorOptions;

struct Case {
  const char* name;
  const char* preset;
  std::size_t hiddenSize;
  bool tied;  // tied: the quantized embedding is also the output projection
  AffineFormat format;
  std::map<std::string, std::optional<AffineFormat>> overrides;
};

const Case cases[] = {
    {"qwen3 tied 4-bit g32", "tiny-qwen3", 64, true, {4, 32}, {}},
    {"qwen3 tied 8-bit g64", "tiny-qwen3", 64, true, {8, 64}, {}},
    {"llama untied 4-bit g128", "tiny-llama", 128, false, {4, 128}, {}},
    {"qwen2 untied 8-bit g32 with overrides", "tiny-qwen2", 64, false, {8, 32},
     {{"model.layers.0.mlp.down_proj", AffineFormat{4, 64}},
      {"model.layers.1.self_attn.v_proj", std::nullopt},
      {"lm_head", AffineFormat{4, 32}}}},
    {"qwen3 untied 3-bit g64 with 5-, 6- and 2-bit overrides", "tiny-qwen3", 64, false, {3, 64},
     {{"model.embed_tokens", AffineFormat{5, 32}},
      {"model.layers.1.mlp.up_proj", AffineFormat{6, 32}},
      {"lm_head", AffineFormat{2, 64}}}},
};

struct ModelRun {
  std::vector<float> prefill;
  std::vector<std::vector<float>> steps;
  std::vector<float> longBatch;
};

const std::vector<std::int32_t> prompt = {1, 50, 300, 7, 377, 12, 99, 250, 3, 17, 64, 200, 5, 333, 42, 8, 120, 77, 260, 9};
constexpr std::size_t stepCount = 6;

std::int32_t argmax(std::span<const float> logits) {
  return static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
}

// The logits of a 20-token prefill (every row), of single-token steps after it, and of a batch
// of 70 more tokens (past the kernels' 64-token blocks). The step tokens are the first run's
// greedy choices, chosen when `stepTokens` is empty and fed as given afterwards, so that both
// models see the same tokens.
ModelRun run(const std::string& folder, std::vector<std::int32_t>& stepTokens) {
  const auto model = LanguageModel::Model::load(folder);
  auto cache = model->makeCache();
  ModelRun result;
  result.prefill = model->prefill(prompt, cache, 0, LogitRows::All);
  std::span<const float> last = std::span(result.prefill).last(model->config().vocabSize);
  for (std::size_t s = 0; s < stepCount; ++s) {
    if (stepTokens.size() == s) stepTokens.push_back(argmax(last));
    result.steps.push_back(model->forward(std::span(&stepTokens[s], 1), cache, LogitRows::Last));
    last = result.steps.back();
  }
  std::vector<std::int32_t> batch;
  for (std::int32_t i = 0; i < 70; ++i) batch.push_back((i * 37 + 11) % 370);
  result.longBatch = model->forward(batch, cache, LogitRows::All);
  return result;
}

struct Difference {
  double largestAbsolute = 0;  // over every logit compared
  double largestLogit = 0;     // the largest |logit| of the reference
  double relative() const { return largestAbsolute / largestLogit; }
};

void compare(std::span<const float> reference, std::span<const float> other, Difference& difference) {
  ASSERT_EQ(reference.size(), other.size());
  for (std::size_t i = 0; i < reference.size(); ++i) {
    difference.largestAbsolute = std::max(difference.largestAbsolute, std::fabs(static_cast<double>(reference[i]) - static_cast<double>(other[i])));
    difference.largestLogit = std::max(difference.largestLogit, std::fabs(static_cast<double>(reference[i])));
  }
}

// Largest |difference| over largest |logit| allowed. The portable and AVX2 kernels dequantize to
// f32 (measured: 0 and below 5e-7); the AVX-512 ones round each token's activations to int16
// for their integer dot products (measured: up to 3e-4).
double tolerance(std::string_view kernels) { return kernels.starts_with("avx512") ? 1e-3 : 2e-6; }

TEST(QuantizedLogits, MatchTheDequantizedEquivalentForPrefillAndSteps) {
  const std::string kernels = Compute::Kernels::activeKernels().name;
  for (const Case& c : cases) {
    GeneratorOptions options;
    options.shape = ModelGenerator::presetShape(c.preset);
    options.shape.hiddenSize = c.hiddenSize;
    options.shape.headDim = c.hiddenSize / options.shape.headCount;
    options.shape.intermediateSize = 2 * c.hiddenSize;
    options.shape.tiedEmbeddings = c.tied;
    options.quantization = c.format;
    options.quantizationOverrides = c.overrides;
    options.seed = 11;
    TestSupport::TemporaryDirectory quantizedFolder, dequantizedFolder;
    ModelGenerator::generateModelFolder(quantizedFolder.path(), options);
    options.dequantized = true;
    ModelGenerator::generateModelFolder(dequantizedFolder.path(), options);

    std::vector<std::int32_t> stepTokens;
    const ModelRun reference = run(dequantizedFolder.path(), stepTokens);
    const ModelRun quantized = run(quantizedFolder.path(), stepTokens);

    Difference prefill, steps;
    compare(reference.prefill, quantized.prefill, prefill);
    compare(reference.longBatch, quantized.longBatch, prefill);
    for (std::size_t s = 0; s < stepCount; ++s) compare(reference.steps[s], quantized.steps[s], steps);
    std::printf("[ figures  ] %s kernels, %s: batches %.2e of %.2f, steps %.2e of %.2f (largest |difference| over largest |logit|)\n",
                kernels.c_str(), c.name, prefill.relative(), prefill.largestLogit, steps.relative(), steps.largestLogit);
    EXPECT_GT(prefill.largestLogit, 1.0) << c.name;
    EXPECT_LT(prefill.relative(), tolerance(kernels)) << c.name;
    EXPECT_LT(steps.relative(), tolerance(kernels)) << c.name;
  }
}

}  // namespace
