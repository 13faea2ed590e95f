// Encode throughput (qwen3, llama3; one thread; the mixed text cut into chunks of about 4 KB of
// whole lines, each chunk encoded by its own call) and the load time of each fixture's
// tokenizer.json. The reference library's figures documented with the fixtures, measured on this
// kind of machine, are reported as counters beside ours (reference_MB_per_s, reference_ms);
// compare-reference.sh runs the reference's load beside this one in the same run. Load times are
// also given as the least of the repetitions, the figure least disturbed by other work on a
// shared machine.
#include "Runtime/Tokenizers/Tokenizer.h"
#include "tests/Support/Files.h"
#include "tests/Support/SharedFixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {

const std::filesystem::path kFixtures = TestSupport::sharedFixturesDirectory();

std::vector<std::string> mixedTextChunks() {
  const std::string all = TestSupport::readFileIfPresent(kFixtures / "text" / "mixed-10mb.txt").value_or("");
  std::vector<std::string> chunks;
  for (std::size_t begin = 0; begin < all.size();) {
    std::size_t end = all.find('\n', std::min(all.size(), begin + 4096));
    end = end == std::string::npos ? all.size() : end + 1;
    chunks.push_back(all.substr(begin, end - begin));
    begin = end;
  }
  return chunks;
}

std::filesystem::path tokenizerJson(const std::string& name) { return kFixtures / "tokenizers" / name / "tokenizer.json"; }

void encodeThroughput(benchmark::State& state, const std::string& name, double referenceMegabytesPerSecond) {
  static const std::vector<std::string> chunks = mixedTextChunks();
  const auto tokenizer = Tokenizers::Tokenizer::fromFile(tokenizerJson(name), std::uintmax_t{1} << 30);
  std::size_t bytes = 0, tokens = 0;
  for (auto _ : state) {
    for (const std::string& chunk : chunks) {
      const auto ids = tokenizer->encode(chunk, false);
      tokens += ids.size();
      bytes += chunk.size();
      benchmark::DoNotOptimize(ids.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["tokens_per_s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
  state.counters["reference_MB_per_s"] = referenceMegabytesPerSecond;
}

void loadTime(benchmark::State& state, const std::string& name, double referenceMilliseconds) {
  for (auto _ : state) benchmark::DoNotOptimize(Tokenizers::Tokenizer::fromFile(tokenizerJson(name), std::uintmax_t{1} << 30));
  state.counters["reference_ms"] = referenceMilliseconds;
}

const bool kRegistered = [] {
  for (const auto& [name, reference] : std::map<std::string, double>{{"qwen3", 1.9}, {"llama3", 2.5}})
    benchmark::RegisterBenchmark(("Encode/" + name).c_str(), encodeThroughput, name, reference)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  const std::map<std::string, double> referenceLoad = {{"llama2", 101},   {"llama3", 524},      {"llama3_1", 406}, {"qwen3", 523},
                                                       {"gemma3", 1433}, {"deepseek_v3", 279}, {"gptoss", 1307}};
  for (const auto& [name, reference] : referenceLoad)
    benchmark::RegisterBenchmark(("Load/" + name).c_str(), loadTime, name, reference)
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics("min", [](const std::vector<double>& times) { return *std::min_element(times.begin(), times.end()); });
  return true;
}();

}  // namespace
