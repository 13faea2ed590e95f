// Speed of the forward pass on a generated model of the Qwen3-0.6B shape in bf16 (or the folder
// named by LM_BENCH_MODEL): prefill of 128 and 512 tokens into an empty cache (logits of the
// last token only) and generation of 128 tokens one at a time from an empty cache, at 1, 2, 4
// and 8 threads. The "tokens_per_second" counter is the figure; bench/LanguageModel/
// compare-llama.sh runs llama.cpp on the same weights next to it.
// FirstToken: the time to the first token of a typical rewrite: a 40-token system prompt and an
// 80-token transcript through the folder's chat template, prefilled into an empty cache, then
// one step (the first generated token run through the model); "prompt_tokens" counts the
// rendered prompt, which compare-llama.sh hands to llama.cpp's prefill plus one step.
// LM_BENCH_PROFILE=1 adds a per-token profile (Runtime/Compute/Profile.h) as counters: per kernel,
// microseconds per token ("<kernel> us"), of which waiting at the end of parallel sections
// ("<kernel> wait"), parallel sections per token, and for projections the weight read speed in
// GB/s. Profiling costs a few clock readings per kernel call, so tokens/s is a little lower then.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "Runtime/Compute/Profile.h"
#include "Runtime/Compute/ThreadPool.h"
#include "Runtime/LanguageModel/Model/Model.h"
#include "Runtime/Tokenizers/PretrainedTokenizer.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tools/generate-model/ModelGenerator.h"

namespace {

namespace fs = std::filesystem;

// The model folder: LM_BENCH_MODEL, or one generated into a temporary folder on first use.
class BenchModel {
 public:
  static const LanguageModel::Model& get() { return *instance().model_; }
  static const std::filesystem::path& folder() { return instance().folder_; }
 private:
  static BenchModel& instance() {
    static BenchModel model;
    return model;
  }
  BenchModel() {
    fs::path& folder = folder_;
    if (const char* given = std::getenv("LM_BENCH_MODEL")) {
      folder = given;
    } else {
      ModelGenerator::GeneratorOptions options;
      options.shape = ModelGenerator::presetShape("qwen3-0.6b");
      options.weightType = ModelGenerator::WeightType::BF16;
      folder = generated_.emplace().path();
      ModelGenerator::generateModelFolder(folder, options);
    }
    model_ = LanguageModel::Model::load(folder);
  }
  fs::path folder_;
  std::optional<TestSupport::TemporaryDirectory> generated_;
  std::shared_ptr<const LanguageModel::Model> model_;  // released before the generated folder goes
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

// The longest run of `text`'s words whose encoding has at most `tokens` tokens.
std::string wordsOfTokens(const Tokenizers::PretrainedTokenizer& tokenizer, const std::string& text, std::size_t tokens) {
  std::istringstream words(text);
  std::string taken, word;
  while (words >> word) {
    const std::string longer = taken.empty() ? word : taken + " " + word;
    if (tokenizer.encode(longer, false).size() > tokens) break;
    taken = longer;
  }
  return taken;
}

// The prompt of a typical rewrite through the folder's chat template.
std::vector<std::int32_t> rewritePrompt() {
  const auto tokenizer = Tokenizers::PretrainedTokenizer::fromFolder(BenchModel::folder(), Tokenizers::LoadSettings::shared(), false);
  constexpr const char* instructions =
      "You clean up dictated text. Fix punctuation, capitalization and obvious recognition errors, remove filler "
      "words and false starts, keep the speaker's wording and meaning, and answer with the corrected text only, "
      "without any comment, quotation marks or explanation of what was changed in the text.";
  constexpr const char* transcript =
      "so um I wanted to let you know that the meeting on thursday is moved to friday at ten because uh half the "
      "team is out and we still need to go over the budget numbers for the next quarter and also decide who is "
      "going to present the results to the board I think it should be either maria or james since they did most "
      "of the work on the analysis anyway can you send everyone an updated invite and maybe book the big room on "
      "the third floor if it is free and let me know if that does not work for you thanks a lot";
  using Foundation::JsonValue;
  const std::vector<Tokenizers::ChatObject> messages{
      {{"role", JsonValue("system")}, {"content", JsonValue(wordsOfTokens(*tokenizer, instructions, 40))}},
      {{"role", JsonValue("user")}, {"content", JsonValue(wordsOfTokens(*tokenizer, transcript, 80))}}};
  return tokenizer->applyChatTemplate(messages, std::nullopt, std::nullopt);
}

void FirstToken(benchmark::State& state) {
  const auto& model = BenchModel::get();
  Compute::setThreadCount(static_cast<std::size_t>(state.range(0)));
  const auto prompt = rewritePrompt();
  auto firstToken = [&] {
    auto cache = model.makeCache();
    const auto logits = model.prefill(prompt, cache, 512, LanguageModel::LogitRows::Last);
    const auto next = static_cast<std::int32_t>(std::max_element(logits.begin(), logits.end()) - logits.begin());
    benchmark::DoNotOptimize(model.forward(std::span(&next, 1), cache, LanguageModel::LogitRows::Last));
  };
  firstToken();
  for (auto _ : state) firstToken();
  state.counters["prompt_tokens"] = static_cast<double>(prompt.size());
}

void threadCounts(benchmark::internal::Benchmark* benchmark, std::int64_t tokens) {
  for (std::int64_t threads : {1, 2, 4, 8}) benchmark->Args({tokens, threads});
}

BENCHMARK(Prefill)->ArgNames({"tokens", "threads"})->Apply([](auto* b) { threadCounts(b, 128); })
    ->Apply([](auto* b) { threadCounts(b, 512); })->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Generate)->ArgNames({"tokens", "threads"})->Apply([](auto* b) { threadCounts(b, 128); })
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FirstToken)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
