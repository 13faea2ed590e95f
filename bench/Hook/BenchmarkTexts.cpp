/*
 * Builds the hook benchmarks' texts from a fixed word list with a generator reseeded on every
 * call, so texts of equal length share words position by position.
 */
#include "bench/Hook/BenchmarkTexts.h"

#include <array>
#include <random>

namespace HookBenchmarkTexts {
namespace {

constexpr std::array<const char*, 24> kVocabulary = {
    "please", "fix",   "the",    "login",  "bug",   "in",     "auth",  "module", "and", "add",    "a",     "test",
    "for",    "empty", "tokens", "Don't",  "retry", "caf\u00e9", "when", "server", "is",  "down,", "then", "log."};

std::string text(std::size_t words, bool edited) {
  std::mt19937 generator(42);
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    if (i > 0) out += i % 17 == 0 ? "\n" : " ";
    const char* word = kVocabulary[generator() % kVocabulary.size()];
    // The generator advances even where a word is replaced, so only indices 9, 19, 29 and so on
    // differ.
    out += edited && i % 10 == 9 ? "changed" : word;
  }
  return out;
}

}  // namespace

std::string dictatedText(std::size_t words) { return text(words, false); }
std::string editedPrompt(std::size_t words) { return text(words, true); }

}  // namespace HookBenchmarkTexts
