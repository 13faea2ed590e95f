// Time to prepare a model from the page cache: load the folder and run the first token, next to
// llama.cpp loading the GGUF of the same weights and running its first token.
//   LoadAndFirstToken        Model::load + one forward of one token, in this process
//   ProcessLoadAndFirstToken logits-tool on a one-token sequence: a whole process (start, load,
//                            first token, one row of logits written, exit)
//   LlamaCppLoadAndFirstToken peer-bench's pb_logits on the same one-token sequence, the same way
// The folder and its GGUF: PreparedFolder.h; without the GGUF the llama.cpp benchmark is skipped.
// Every benchmark starts with an untimed run, so the files are in the page cache.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Compute/ThreadPool.h"
#include "Runtime/LanguageModel/Model/Model.h"
#include "bench/LanguageModel/PeerBench.h"
#include "bench/LanguageModel/PreparedFolder.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t firstToken = 100;  // an id of every vocabulary, the generator's small ones too

// The model folder and a scratch folder for the one-token sequence files and the logits the
// processes write.
class PreparationFiles {
 public:
  static const PreparationFiles& get() {
    static PreparationFiles instance;
    return instance;
  }
  fs::path model = preparedModelFolder();
  fs::path scratch() const { return scratch_.path(); }

 private:
  PreparationFiles() {
    std::ofstream(scratch_ / "sequence.txt") << firstToken << "\n";
    std::ofstream(scratch_ / "sequence.json") << R"({"sequences": [{"name": "a", "tokens": [)" << firstToken
                                              << R"(]}], "n_greedy": 1})";
  }
  TestSupport::TemporaryDirectory scratch_;
};

void timeProgram(benchmark::State& state, const std::vector<std::string>& arguments) {
  if (!runChildProcess(arguments).succeeded) {
    state.SkipWithError(("cannot run " + arguments[0]).c_str());
    return;
  }
  for (auto _ : state) {
    if (!runChildProcess(arguments).succeeded) {
      state.SkipWithError(("failed: " + arguments[0]).c_str());
      return;
    }
  }
}

void LoadAndFirstToken(benchmark::State& state) {
  const auto& files = PreparationFiles::get();
  Compute::setThreadCount(static_cast<std::size_t>(state.range(0)));
  auto prepare = [&] {
    auto model = LanguageModel::Model::load(files.model);
    auto cache = model->makeCache();
    benchmark::DoNotOptimize(model->forward(std::span(&firstToken, 1), cache, LanguageModel::LogitRows::Last));
    return model;
  };
  prepare();
  for (auto _ : state) {
    auto model = prepare();
    state.PauseTiming();
    model.reset();
    state.ResumeTiming();
  }
}

void ProcessLoadAndFirstToken(benchmark::State& state) {
  const auto& files = PreparationFiles::get();
  timeProgram(state, {LOGITS_TOOL, files.model.string(), (files.scratch() / "sequence.json").string(),
                      (files.scratch() / "ours").string(), "--threads", std::to_string(state.range(0))});
}

void LlamaCppLoadAndFirstToken(benchmark::State& state) {
  const auto& files = PreparationFiles::get();
  const std::string gguf = preparedModelGguf();
  if (gguf.empty()) {
    state.SkipWithError("LM_PREPARE_GGUF is not set");
    return;
  }
  timeProgram(state, pbLogitsCommand(gguf, files.scratch() / "sequence.txt", files.scratch() / "peer",
                                     static_cast<std::size_t>(state.range(0)), 1));
}

void threadCounts(benchmark::internal::Benchmark* benchmark) {
  for (std::int64_t threads : {1, 4}) benchmark->Arg(threads);
}

BENCHMARK(LoadAndFirstToken)->ArgName("threads")->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ProcessLoadAndFirstToken)->ArgName("threads")->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(LlamaCppLoadAndFirstToken)->ArgName("threads")->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
