// plausible() for a 10,000-word paste against a 10,000-word prompt, next to the textbook
// two-row longest-common-subsequence over the same texts split at spaces (no Unicode handling).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "ClaudeCodeCore/KORVENDictationMatcher.h"
#include "bench/Hook/BenchmarkTexts.h"

namespace {

constexpr std::size_t kWords = 10000;

void BM_Plausible(benchmark::State& state) {
  // One fixed instant serves as both the record's time and the check's time, so the paste's age is
  // zero on every run.
  Foundation::Instant now(1767268800, 0);
  KORVENLastPaste record(Foundation::Uuid::random(), HookBenchmarkTexts::dictatedText(kWords), std::nullopt, now);
  std::string prompt = HookBenchmarkTexts::editedPrompt(kWords);
  for (auto _ : state) benchmark::DoNotOptimize(KORVENDictationMatcher::plausible(prompt, record, now));
}

std::vector<std::string> splitAtSpaces(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> words;
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

void BM_PeerTextbookLcs(benchmark::State& state) {
  std::string dictated = HookBenchmarkTexts::dictatedText(kWords), prompt = HookBenchmarkTexts::editedPrompt(kWords);
  for (auto _ : state) {
    // Splitting is timed too, so the peer starts from the same raw strings as plausible() does.
    std::vector<std::string> a = splitAtSpaces(dictated), b = splitAtSpaces(prompt);
    // Two rows of the table, each one longer than the dictated word list; swapping them after each
    // prompt word keeps memory linear.
    std::vector<std::size_t> previous(a.size() + 1, 0), current(a.size() + 1, 0);
    for (const std::string& x : b) {
      // current[0] stays 0 because j starts at 1; e.g. a = [x, y] and prompt word y turn [0, 0, 0]
      // into [0, 0, 1].
      for (std::size_t j = 1; j <= a.size(); ++j)
        current[j] = a[j - 1] == x ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
      std::swap(previous, current);
    }
    // After the last swap, previous holds the final row, and its last cell is the LCS length,
    // which is compared as a share of the dictated words against 0.6.
    benchmark::DoNotOptimize(static_cast<double>(previous[a.size()]) / static_cast<double>(a.size()) >= 0.6);
  }
}

}  // namespace

BENCHMARK(BM_Plausible)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerTextbookLcs)->Unit(benchmark::kMillisecond);
