// Time to prepare a model from the page cache: load the folder and run the first token, next to
// llama.cpp loading the GGUF of the same weights and running its first token.
//   LoadAndFirstToken        Model::load + one forward of one token, in this process
//   ProcessLoadAndFirstToken logits-tool on a one-token sequence: a whole process (start, load,
//                            first token, one row of logits written, exit)
//   LlamaCppLoadAndFirstToken peer-bench's pb_logits on the same one-token sequence, the same way
// The folder is LM_PREPARE_MODEL (default: a Qwen3-0.6B-shape 4-bit group-64 folder generated on
// first use); LM_PREPARE_GGUF names its GGUF (peer-bench's hf2gguf.py --type q4_0) and
// PEER_BENCH_HOME peer-bench's cache folder (default ~/.cache/peer-bench); without them the llama.cpp
// benchmark is skipped. bench/LanguageModel/compare-preparation.sh prepares all of it. Every run
// is preceded by an untimed one, so the files are in the page cache.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Compute/ThreadPool.h"
#include "Runtime/LanguageModel/Model.h"
#include "bench/LanguageModel/PeerBench.h"
#include "tools/generate-model/ModelGenerator.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int32_t firstToken = 100;  // an id of every vocabulary, the generator's small ones too

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// The benchmark's folders: the model (given or generated) and a scratch folder for the
// one-token sequence files and the logits the processes write.
class PreparationFiles {
 public:
  static const PreparationFiles& get() {
    static PreparationFiles instance;
    return instance;
  }
  ~PreparationFiles() { fs::remove_all(scratch_); }

  fs::path model;
  fs::path scratch() const { return scratch_; }

 private:
  PreparationFiles() : scratch_(fs::temp_directory_path() / ("lm-prepare-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(scratch_);
    model = environment("LM_PREPARE_MODEL");
    if (model.empty()) {
      model = scratch_ / "model";
      ModelGenerator::GeneratorOptions options;
      options.shape = ModelGenerator::presetShape("qwen3-0.6b");
      options.quantization = {4, 64};
      ModelGenerator::generateModelFolder(model, options);
    }
    std::ofstream(scratch_ / "sequence.txt") << firstToken << "\n";
    std::ofstream(scratch_ / "sequence.json") << R"({"sequences": [{"name": "a", "tokens": [)" << firstToken
                                              << R"(]}], "n_greedy": 1})";
  }
  fs::path scratch_;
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
  const std::string gguf = environment("LM_PREPARE_GGUF");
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
