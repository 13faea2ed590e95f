// Read bandwidth of main memory, the limit of generating one token (every weight is read once):
// a 1 GiB buffer, far larger than the caches, summed as 64-bit words by the compute layer's thread
// pool at 1, 2, 4 and 8 threads (the threads the forward pass runs on), next to its peer: the same
// loop on plain threads started for each pass, each summing an equal slice. bytes_per_second is
// the figure; bench/LanguageModel/compare-llama.sh divides the weight bytes read per token by the
// pool's figure to get the generation speed limit.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "Runtime/Compute/ThreadPool.h"

namespace {

constexpr std::size_t bufferBytes = std::size_t{1} << 30;
constexpr std::size_t wordsPerLine = 8;  // one 64-byte cache line

// The buffer, written once so that every page is resident before the first pass.
const std::vector<std::uint64_t>& buffer() {
  static const std::vector<std::uint64_t> words = [] {
    std::vector<std::uint64_t> filled(bufferBytes / sizeof(std::uint64_t));
    for (std::size_t i = 0; i < filled.size(); ++i) filled[i] = i;
    return filled;
  }();
  return words;
}

// Sums words [begin, end) with eight independent accumulators, so that loads, not additions,
// set the pace; `end - begin` is a multiple of a cache line.
std::uint64_t sumWords(const std::uint64_t* words, std::size_t begin, std::size_t end) {
  std::uint64_t lanes[wordsPerLine] = {};
  for (std::size_t i = begin; i < end; i += wordsPerLine)
    for (std::size_t lane = 0; lane < wordsPerLine; ++lane) lanes[lane] += words[i + lane];
  std::uint64_t sum = 0;
  for (std::uint64_t lane : lanes) sum += lane;
  return sum;
}

void reportBandwidth(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bufferBytes));
}

void PoolRead(benchmark::State& state) {
  const auto& words = buffer();
  Compute::setThreadCount(static_cast<std::size_t>(state.range(0)));
  constexpr std::size_t linesPerChunk = (std::size_t{1} << 20) / 64;  // 1 MiB per chunk at least
  const std::size_t lines = words.size() / wordsPerLine;
  for (auto _ : state) {
    std::atomic<std::uint64_t> total{0};
    Compute::threadPool().parallelFor(lines, linesPerChunk, [&](std::size_t begin, std::size_t end) {
      total.fetch_add(sumWords(words.data(), begin * wordsPerLine, end * wordsPerLine), std::memory_order_relaxed);
    });
    benchmark::DoNotOptimize(total.load());
  }
  reportBandwidth(state);
}

void PlainThreadsRead(benchmark::State& state) {
  const auto& words = buffer();
  const auto threads = static_cast<std::size_t>(state.range(0));
  const std::size_t lines = words.size() / wordsPerLine;
  for (auto _ : state) {
    std::vector<std::uint64_t> sums(threads);
    auto slice = [&](std::size_t index) {
      const std::size_t begin = lines * index / threads, end = lines * (index + 1) / threads;
      sums[index] = sumWords(words.data(), begin * wordsPerLine, end * wordsPerLine);
    };
    std::vector<std::thread> started;
    for (std::size_t index = 1; index < threads; ++index) started.emplace_back(slice, index);
    slice(0);
    for (auto& thread : started) thread.join();
    benchmark::DoNotOptimize(sums.data());
  }
  reportBandwidth(state);
}

void threadCounts(benchmark::internal::Benchmark* benchmark) {
  for (std::int64_t threads : {1, 2, 4, 8}) benchmark->Arg(threads);
}

BENCHMARK(PoolRead)->ArgName("threads")->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(PlainThreadsRead)->ArgName("threads")->Apply(threadCounts)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
