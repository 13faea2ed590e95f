// Time the refine service takes to prepare a model from the page cache: the inference engine's
// prepare (the runtime's model loader with the service's tokenizer loader, then the one-token
// warm-up generation), each run on an unloaded engine (the unload is not timed). The folder:
// bench/LanguageModel/PreparedFolder.h; LanguageModelPreparationBench times llama.cpp's load and
// first token on the same weights.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Platform/Concurrency/TaskHandle.h"
#include "Runtime/Compute/ThreadPool.h"
#include "TessivoRefineXPC/Engine/DefaultInferenceEngine.h"
#include "bench/LanguageModel/PreparedFolder.h"

namespace {

void EnginePrepare(benchmark::State& state) {
  const std::string folder = preparedModelFolder().string();
  Compute::setThreadCount(static_cast<std::size_t>(state.range(0)));
  const auto engine = makeTessivoRefineInferenceEngine();
  auto call = [&](auto operation) {
    Concurrency::blockingWait(Concurrency::startTask(Concurrency::TaskPriority::userInitiated, operation));
  };
  auto prepare = [&] { return engine->prepare(folder, "Rewrite the dictated text."); };
  auto unload = [&] { return engine->unload(); };
  call(prepare);
  call(unload);
  for (auto _ : state) {
    call(prepare);
    state.PauseTiming();
    call(unload);
    state.ResumeTiming();
  }
}

BENCHMARK(EnginePrepare)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
