#include "ClaudeCodeCore/KORVENCorrectedSpan.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ClaudeCodeCore/KORVENClaudePrompt.h"
#include "ClaudeCodeCore/KORVENSpanAlignment.h"
#include "Platform/Foundation/Unicode.h"

namespace KORVENDictationMatcher {
namespace {

namespace Unicode = Foundation::Unicode;

// The least share of the dictated words that the span must hold, in order.
constexpr double kMinimumOverlap = 0.6;

// Words as small integers, equal exactly when the words are canonically equivalent, so that each
// cell of the search is one integer comparison. Prompt words that the dictation lacks get -1.
struct InternedWords {
  std::vector<std::int32_t> dictated;
  std::vector<std::int32_t> prompt;
};

InternedWords intern(const std::vector<Token>& dictated, const std::vector<Token>& prompt) {
  InternedWords interned;
  std::unordered_map<std::string, std::int32_t> ids;
  interned.dictated.reserve(dictated.size());
  for (const Token& token : dictated)
    interned.dictated.push_back(
        ids.try_emplace(Unicode::nfc(token.word), static_cast<std::int32_t>(ids.size())).first->second);
  interned.prompt.reserve(prompt.size());
  for (const Token& token : prompt) {
    auto id = ids.find(Unicode::nfc(token.word));
    interned.prompt.push_back(id == ids.end() ? -1 : id->second);
  }
  return interned;
}

// Widening stops at a letter, a number or white space (judged by a character's first code point).
bool stopsWidening(std::string_view character) {
  const char32_t first = Unicode::firstCodePoint(character);
  return Unicode::isAlphabetic(first) || Unicode::hasNumericType(first) || Unicode::isWhiteSpace(first);
}

// Moves `lo` back over the characters before it, and `hi` forward over those after it, that are
// not letters, numbers or white space; each end only when asked.
void widen(std::string_view text, bool front, bool back, std::size_t& lo, std::size_t& hi) {
  const std::vector<std::size_t> boundaries = Unicode::graphemeClusterBoundaries(text);
  auto at = [&](std::size_t position) {
    return static_cast<std::size_t>(std::lower_bound(boundaries.begin(), boundaries.end(), position) -
                                    boundaries.begin());
  };
  auto character = [&](std::size_t index) {
    return text.substr(boundaries[index], boundaries[index + 1] - boundaries[index]);
  };
  if (front) {
    std::size_t index = at(lo);
    while (index > 0 && !stopsWidening(character(index - 1))) --index;
    lo = boundaries[index];
  }
  if (back) {
    std::size_t index = at(hi);
    while (index + 1 < boundaries.size() && !stopsWidening(character(index))) ++index;
    hi = boundaries[index];
  }
}

}  // namespace

std::optional<std::string> correctedSpan(std::string_view prompt, std::string_view dictated) {
  const std::string p = KORVENClaudePrompt::normalize(prompt);
  const std::string d = KORVENClaudePrompt::normalizeDictation(dictated);
  const std::vector<Token> promptTokens = tokens(p);
  const std::vector<Token> dictatedTokens = tokens(d);
  const auto n = static_cast<std::int64_t>(dictatedTokens.size());
  const auto m = static_cast<std::int64_t>(promptTokens.size());
  if (n == 0 || m == 0 || exceedsBudget(n, m)) return std::nullopt;

  const InternedWords interned = intern(dictatedTokens, promptTokens);
  const auto span = KORVENSpanAlignment::nearestSpan<std::int32_t>(interned.prompt, interned.dictated);
  if (!span) return std::nullopt;  // several stretches fit equally well

  const std::vector<std::string> dictatedWords = words(dictatedTokens);
  std::vector<std::string> spanWords;
  for (std::size_t i = span->start; i <= span->end; ++i) spanWords.push_back(promptTokens[i].word);
  if (overlap(dictatedWords, spanWords) < kMinimumOverlap) return std::nullopt;

  std::size_t lo = promptTokens[span->start].range.lowerBound;
  std::size_t hi = promptTokens[span->end].range.upperBound;
  const bool dictatedOpensWithPunctuation = dictatedTokens.front().range.lowerBound != 0;
  const bool dictatedClosesWithPunctuation = dictatedTokens.back().range.upperBound != d.size();
  if (dictatedOpensWithPunctuation || dictatedClosesWithPunctuation)
    widen(p, dictatedOpensWithPunctuation, dictatedClosesWithPunctuation, lo, hi);

  const std::string_view corrected = Unicode::trimmed(std::string_view(p).substr(lo, hi - lo), Unicode::isWhiteSpace);
  if (Unicode::canonicallyEquivalent(corrected, d)) return std::nullopt;  // nothing was corrected
  return std::string(corrected);
}

bool exceedsBudget(std::int64_t dictatedWords, std::int64_t promptWords) {
  const std::int64_t n = dictatedWords, m = promptWords;
  if (n <= 0 || m <= 0) return false;
  // m > 4n + 200, where 4n + 200 may be past 64 bits (then no m exceeds it).
  std::int64_t longestPrompt = 0;
  if (!__builtin_mul_overflow(n, 4, &longestPrompt) && !__builtin_add_overflow(longestPrompt, 200, &longestPrompt) &&
      m > longestPrompt)
    return true;
  // cells = n × (c × (m − c) + c × (c + 1) / 2) with c = min(2n, m); a product past 64 bits is far
  // over the budget. n × perDictatedWord > budget exactly when perDictatedWord > budget / n.
  const std::int64_t c = n > m / 2 ? m : 2 * n;
  std::int64_t fullLengthSpans = 0, cPlusOne = 0, shortSpans = 0, perDictatedWord = 0;
  if (__builtin_mul_overflow(c, m - c, &fullLengthSpans) || __builtin_add_overflow(c, 1, &cPlusOne) ||
      __builtin_mul_overflow(c, cPlusOne, &shortSpans) ||
      __builtin_add_overflow(fullLengthSpans, shortSpans / 2, &perDictatedWord))
    return true;
  return perDictatedWord > maximumAlignmentCells / n;
}

}  // namespace KORVENDictationMatcher
