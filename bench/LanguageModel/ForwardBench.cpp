// Speed of the forward pass on a generated model of the Qwen3-0.6B shape in bf16 (or the folder
// named by LM_BENCH_MODEL): prefill of 128 and 512 tokens into an empty cache (logits of the
// last token only) and generation of 128 tokens one at a time from an empty cache, at 1, 2, 4
// and 8 threads. The "tokens_per_second" counter is the figure; bench/LanguageModel/
// compare-llama.sh runs llama.cpp on the same weights next to it.
// LM_BENCH_PROFILE=1 adds a per-token profile (Runtime/Compute/Profile.h) as counters: per kernel,
// microseconds per token ("<kernel> us"), of which waiting at the end of parallel sections
// ("<kernel> wait"), parallel sections per token, and for projections the weight read speed in
// GB/s. Profiling costs a few clock readings per kernel call, so tokens/s is a little lower then.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "Runtime/Compute/Profile.h"
#include "Runtime/Compute/ThreadPool.h"
#include "Runtime/LanguageModel/Model.h"
#include "tools/generate-model/ModelGenerator.h"

namespace {

namespace fs = std::filesystem;

// The model folder: LM_BENCH_MODEL, or one generated into a temporary folder on first use.
class BenchModel {
 public:
  static const LanguageModel::Model& get() {
    static BenchModel instance;
    return *instance.model_;
  }
  ~BenchModel() {
    model_.reset();
    if (!generated_.empty()) fs::remove_all(generated_);
  }

 private:
  BenchModel() {
    fs::path folder;
    if (const char* given = std::getenv("LM_BENCH_MODEL")) {
      folder = given;
    } else {
      generated_ = fs::temp_directory_path() / ("lm-bench-qwen3-0.6b-" + std::to_string(::getpid()));
      ModelGenerator::GeneratorOptions options;
      options.shape = ModelGenerator::presetShape("qwen3-0.6b");
      options.weightType = ModelGenerator::WeightType::BF16;
      ModelGenerator::generateModelFolder(generated_, options);
      folder = generated_;
    }
    model_ = LanguageModel::Model::load(folder);
  }
  fs::path generated_;
  std::shared_ptr<const LanguageModel::Model> model_;
};

std::vector<std::int32_t> randomTokens(std::size_t count, std::size_t vocab) {
  std::mt19937 generator(7);
  std::uniform_int_distribution<std::int32_t> distribution(0, static_cast<std::int32_t>(vocab - 1));
  std::vector<std::int32_t> tokens(count);
  for (auto& token : tokens) token = distribution(generator);
  return tokens;
}

bool profiling() {
  static const bool on = [] {
    const char* value = std::getenv("LM_BENCH_PROFILE");
    return value && std::string(value) == "1";
  }();
  return on;
}

// Starts the profile of the timed runs (when asked for).
void startProfile() {
  Compute::Profile::enable(profiling());
  Compute::Profile::reset();
}

// The profile of the timed runs as counters per token of `tokensPerIteration`.
void reportProfile(benchmark::State& state, std::size_t tokensPerIteration) {
  if (!profiling()) return;
  Compute::Profile::enable(false);
  const double tokens = static_cast<double>(state.iterations()) * static_cast<double>(tokensPerIteration);
  double sections = 0;
  for (const Compute::ProfileEntry& entry : Compute::Profile::snapshot()) {
    const std::string name = entry.kernel;
    state.counters[name + " us"] = entry.seconds / tokens * 1e6;
    if (entry.bytesRead > 0) state.counters[name + " GB/s"] = entry.bytesRead / entry.seconds * 1e-9;
    if (entry.sections == 0) continue;
    state.counters[name + " wait"] = entry.waitSeconds / tokens * 1e6;
    sections += static_cast<double>(entry.sections);
  }
  state.counters["sections"] = sections / tokens;
}

void Prefill(benchmark::State& state) {
  const auto& model = BenchModel::get();
  const auto count = static_cast<std::size_t>(state.range(0));
  Compute::setThreadCount(static_cast<std::size_t>(state.range(1)));
  const auto tokens = randomTokens(count, model.config().vocabSize);
  {
    auto warm = model.makeCache();
    model.prefill(tokens, warm, 512, LanguageModel::LogitRows::Last);
  }
  startProfile();
  for (auto _ : state) {
    auto cache = model.makeCache();
    benchmark::DoNotOptimize(model.prefill(tokens, cache, 512, LanguageModel::LogitRows::Last));
  }
  reportProfile(state, count);
  state.counters["tokens_per_second"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void Generate(benchmark::State& state) {
  const auto& model = BenchModel::get();
  const auto count = static_cast<std::size_t>(state.range(0));
  Compute::setThreadCount(static_cast<std::size_t>(state.range(1)));
  const auto tokens = randomTokens(count, model.config().vocabSize);
  {
    auto warm = model.makeCache();
    for (std::int32_t token : std::span(tokens).first(4))
      model.forward(std::span(&token, 1), warm, LanguageModel::LogitRows::Last);
  }
  startProfile();
  for (auto _ : state) {
    auto cache = model.makeCache();
    for (std::int32_t token : tokens)
      benchmark::DoNotOptimize(model.forward(std::span(&token, 1), cache, LanguageModel::LogitRows::Last));
  }
  reportProfile(state, count);
  state.counters["tokens_per_second"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

void threadCounts(benchmark::internal::Benchmark* benchmark, std::int64_t tokens) {
  for (std::int64_t threads : {1, 2, 4, 8}) benchmark->Args({tokens, threads});
}

BENCHMARK(Prefill)->ArgNames({"tokens", "threads"})->Apply([](auto* b) { threadCounts(b, 128); })
    ->Apply([](auto* b) { threadCounts(b, 512); })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Generate)->ArgNames({"tokens", "threads"})->Apply([](auto* b) { threadCounts(b, 128); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
