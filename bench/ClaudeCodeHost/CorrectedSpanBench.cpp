// The corrected-span search at the largest size its budget allows: 130 dictated words against a
// prompt of 720 words (19958900 distance cells), on one core. The finder compares interned
// integer words; the peer runs the same search comparing the words as std::string.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENCorrectedSpan.h"
#include "ClaudeCodeCore/KORVENSpanAlignment.h"

namespace {

constexpr int kDictatedWords = 130;
constexpr int kPromptWords = 720;
constexpr double kCells = 19958900;

// A prompt of ordinary words, and a dictation that stands in its middle with a few words changed.
struct Texts {
  std::vector<std::string> promptWords;
  std::vector<std::string> dictatedWords;
  std::string prompt;
  std::string dictated;
};

const Texts& texts() {
  static const Texts built = [] {
    const std::vector<std::string> vocabulary = {
        "the", "login", "bug", "fix", "please", "function", "return", "value", "when", "user",
        "server", "request", "token", "expired", "refresh", "cache", "should", "could", "error",
        "message", "test", "case", "handler", "session", "timeout", "retry", "config", "file",
        "path", "parse", "json", "field", "missing", "null", "check", "before", "after", "call"};
    std::mt19937 random(7);
    Texts t;
    for (int i = 0; i < kPromptWords; ++i) t.promptWords.push_back(vocabulary[random() % vocabulary.size()]);
    const int start = (kPromptWords - kDictatedWords) / 2;
    t.dictatedWords.assign(t.promptWords.begin() + start, t.promptWords.begin() + start + kDictatedWords);
    for (int i = 5; i < kDictatedWords; i += 17) t.dictatedWords[i] = "dictated" + std::to_string(i);
    for (const std::string& word : t.promptWords) t.prompt += word + " ";
    for (const std::string& word : t.dictatedWords) t.dictated += word + " ";
    return t;
  }();
  return built;
}

void reportCells(benchmark::State& state) {
  state.counters["ns_per_cell"] =
      benchmark::Counter(kCells * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The whole finder: normalising, tokenising, interning and the search.
void BM_CorrectedSpan(benchmark::State& state) {
  const Texts& t = texts();
  for (auto _ : state) benchmark::DoNotOptimize(KORVENDictationMatcher::correctedSpan(t.prompt, t.dictated));
  reportCells(state);
}

std::vector<std::int32_t> interned(const std::vector<std::string>& words, const std::vector<std::string>& vocabulary) {
  std::vector<std::int32_t> ids;
  for (const std::string& word : words) {
    std::int32_t id = -1;
    for (std::size_t i = 0; i < vocabulary.size(); ++i)
      if (vocabulary[i] == word) id = static_cast<std::int32_t>(i);
    ids.push_back(id);
  }
  return ids;
}

// The search alone over interned words, as the finder runs it.
void BM_SearchInternedWords(benchmark::State& state) {
  const Texts& t = texts();
  const std::vector<std::int32_t> dictated = interned(t.dictatedWords, t.dictatedWords);
  const std::vector<std::int32_t> prompt = interned(t.promptWords, t.dictatedWords);
  for (auto _ : state)
    benchmark::DoNotOptimize(KORVENSpanAlignment::nearestSpan<std::int32_t>(prompt, dictated));
  reportCells(state);
}

// Peer: the same search comparing std::string words in every cell.
void BM_PeerSearchStringWords(benchmark::State& state) {
  const Texts& t = texts();
  for (auto _ : state)
    benchmark::DoNotOptimize(KORVENSpanAlignment::nearestSpan<std::string>(t.promptWords, t.dictatedWords));
  reportCells(state);
}

}  // namespace

BENCHMARK(BM_CorrectedSpan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchInternedWords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerSearchStringWords)->Unit(benchmark::kMillisecond);
