// Resident memory of a rewrite, next to llama.cpp's on the same weights. One round loads the
// folder through the runtime's model loader with the service's tokenizer loader, rewrites a
// transcript with the service's session settings, and releases everything the way the inference
// engine unloads (model dropped with the buffer cache limited to nothing, then the cache cleared).
// A first round settles what the process keeps (threads, scratch); the second is measured:
//   peak_resident        VmHWM during the round (reset before it through /proc/self/clear_refs)
//   budget               weights file bytes + key-value cache bytes, + 10%; the cache as it is
//                        stored for the positions the rewrite reached (it grows in steps)
//   peak_above_before    the peak less the resident memory before the load
//   resident_before      VmRSS before the load;  resident_after: VmRSS after the unload
// The peer runs peer-bench's pb_logits on the folder's GGUF over as many prompt tokens and greedy
// steps as the rewrite took and reports the process's peak resident memory (wait4's ru_maxrss).
// The folder and its GGUF: bench/LanguageModel/PreparedFolder.h. Counters are bytes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Concurrency/TaskHandle.h"
#include "Runtime/Compute/MlxApi.h"
#include "Runtime/Compute/ThreadPool.h"
#include "Runtime/LanguageModel/Generation/ModelFactory.h"
#include "Runtime/LanguageModel/Model/KVCache.h"
#include "Runtime/LanguageModel/Model/ModelConfig.h"
#include "TessivoRefineXPC/Engine/TessivoRefineChatSessionSettings.h"
#include "TessivoRefineXPC/TokenizerBridge/TransformersLoader.h"
#include "bench/LanguageModel/PeerBench.h"
#include "bench/LanguageModel/PreparedFolder.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

constexpr int outputBudget = 256;  // the engine's budget for a short transcript
const std::string systemPrompt = "Rewrite the dictated text with punctuation and capitals. Keep the wording.";
const std::string transcript =
    "so um i wanted to ask whether we could move the meeting on thursday to the afternoon because "
    "i have a dentist appointment in the morning and i will not be back before one";

// A field of /proc/self/status in bytes (its value is in kB).
double statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) * 1024;
  return 0;
}

// Starts a new peak for VmHWM (Linux: writing 5 to clear_refs resets it to the current VmRSS).
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

double weightFileBytes(const fs::path& folder) {
  double bytes = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().extension() == ".safetensors") bytes += static_cast<double>(entry.file_size());
  return bytes;
}

Concurrency::Task<LanguageModel::GenerationInfo> rewrite(LanguageModel::LoadedModel& model) {
  const auto session = model.makeChatSession(tessivoRefineChatSessionSettings(systemPrompt, outputBudget));
  auto answer = session->streamResponse(transcript);
  LanguageModel::GenerationInfo info;
  while (auto event = co_await answer.next())
    if (const auto* end = std::get_if<LanguageModel::GenerationInfo>(&*event)) info = *end;
  co_await session->clear();
  co_return info;
}

struct Round {
  double before, peak, after;
  LanguageModel::GenerationInfo info;
};

Round runRound(const fs::path& folder) {
  Round round{};
  round.before = statusBytes("VmRSS");
  resetPeakResident();
  {
    LanguageModel::ModelFactory loader;
    auto model = Concurrency::blockingWait(Concurrency::startTask(
        Concurrency::TaskPriority::userInitiated,
        [&]() { return loader.load(folder, std::make_shared<const TessivoRefine::TransformersLoader>()); }));
    round.info = Concurrency::blockingWait(
        Concurrency::startTask(Concurrency::TaskPriority::userInitiated, [&]() { return rewrite(*model); }));
    round.peak = statusBytes("VmHWM");
    mlx_synchronize(mlx_default_stream());
    mlx_set_cache_limit(nullptr, 0);
  }
  mlx_synchronize(mlx_default_stream());
  mlx_clear_cache();
  round.after = statusBytes("VmRSS");
  return round;
}

std::optional<Round> measured;  // the rewrite's round, for the peer's sequence length

void RewritePeakResident(benchmark::State& state) {
  const fs::path folder = preparedModelFolder();
  const auto config = LanguageModel::readModelConfig(folder);
  Compute::setThreadCount(4);  // memory does not depend on it; the peer runs on as many
  for (auto _ : state) {
    runRound(folder);
    measured = runRound(folder);
  }
  const auto& round = *measured;
  const std::size_t positions =
      static_cast<std::size_t>(round.info.promptTokenCount + round.info.generationTokenCount);
  LanguageModel::KVCache cache(config.layerCount, config.kvHeadCount, config.headDim, config.maxPositions);
  cache.reserve(positions);
  const double weights = weightFileBytes(folder), kv = static_cast<double>(cache.byteSize());
  state.counters["weights_file"] = weights;
  state.counters["kv_cache"] = kv;
  state.counters["budget"] = 1.1 * (weights + kv);
  state.counters["peak_resident"] = round.peak;
  state.counters["peak_over_budget"] = round.peak / (1.1 * (weights + kv));
  state.counters["peak_above_before"] = round.peak - round.before;
  state.counters["resident_before"] = round.before;
  state.counters["resident_after"] = round.after;
  state.counters["positions"] = static_cast<double>(positions);
  state.counters["prompt_tokens"] = round.info.promptTokenCount;
}

// pb_logits over `promptTokens` token ids below `vocabSize` and `greedySteps` steps; its peak
// resident bytes, or 0.
double peerPeakResident(const std::string& gguf, int promptTokens, int greedySteps, std::size_t vocabSize,
                        const fs::path& scratch) {
  {
    std::ofstream sequence(scratch / "sequence.txt");
    for (int i = 0; i < promptTokens; ++i) sequence << (1000 + 37 * static_cast<std::size_t>(i)) % vocabSize << (i + 1 < promptTokens ? " " : "\n");
  }
  const ChildOutcome outcome = runChildProcess(
      pbLogitsCommand(gguf, scratch / "sequence.txt", scratch / "peer", Compute::threadPool().threadCount(), static_cast<std::size_t>(greedySteps)));
  return outcome.succeeded ? outcome.peakResidentBytes : 0;
}

void LlamaCppPeakResident(benchmark::State& state) {
  const std::string gguf = preparedModelGguf();
  if (gguf.empty() || !measured) {
    state.SkipWithError(gguf.empty() ? "LM_PREPARE_GGUF is not set" : "the rewrite was not measured");
    return;
  }
  const TestSupport::TemporaryDirectory scratch;
  double peak = 0;
  for (auto _ : state)
    peak = peerPeakResident(gguf, measured->info.promptTokenCount, measured->info.generationTokenCount + 1,
                            LanguageModel::readModelConfig(preparedModelFolder()).vocabSize, scratch.path());
  if (peak == 0) {
    state.SkipWithError("pb_logits failed");
    return;
  }
  state.counters["weights_file"] = static_cast<double>(fs::file_size(gguf));
  state.counters["peak_resident"] = peak;
}

BENCHMARK(RewritePeakResident)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LlamaCppPeakResident)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
