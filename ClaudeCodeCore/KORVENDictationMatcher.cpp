#include "ClaudeCodeCore/KORVENDictationMatcher.h"

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "ClaudeCodeCore/KORVENClaudePrompt.h"
#include "Platform/Foundation/Unicode.h"

namespace KORVENDictationMatcher {
namespace {

// The smallest share of dictated words, found in order in the prompt, that makes a match.
constexpr double kMinimumOverlap = 0.6;

bool isTokenCharacter(std::string_view character) {
  char32_t first = Foundation::Unicode::firstCodePoint(character);
  return Foundation::Unicode::isAlphabetic(first) || Foundation::Unicode::hasNumericType(first);
}

std::string lowercased(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t position = 0; position < text.size();)
    Foundation::Unicode::appendLowercase(out, Foundation::Unicode::nextCodePoint(text, position));
  return out;
}

}  // namespace

std::vector<Token> tokens(std::string_view text) {
  std::vector<Token> found;
  std::vector<std::size_t> boundaries = Foundation::Unicode::graphemeClusterBoundaries(text);
  std::size_t runStart = 0;
  bool inRun = false;
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
    std::size_t begin = boundaries[i], end = boundaries[i + 1];
    bool tokenCharacter = isTokenCharacter(text.substr(begin, end - begin));
    if (tokenCharacter && !inRun) runStart = begin;
    if (!tokenCharacter && inRun) found.push_back({lowercased(text.substr(runStart, begin - runStart)), {runStart, begin}});
    inRun = tokenCharacter;
  }
  if (inRun) found.push_back({lowercased(text.substr(runStart)), {runStart, text.size()}});
  return found;
}

std::vector<std::string> words(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  out.reserve(tokens.size());
  for (const Token& token : tokens) out.push_back(token.word);
  return out;
}

double overlap(std::span<const std::string> a, std::span<const std::string> b) {
  if (a.empty() || b.empty()) return 0;
  // Words become small integers once (equal when their NFC forms are equal), so the |a| × |b|
  // loop compares integers.
  std::unordered_map<std::string, std::uint32_t> ids;
  std::vector<std::uint32_t> aIds;
  aIds.reserve(a.size());
  for (const std::string& word : a)
    aIds.push_back(ids.try_emplace(Foundation::Unicode::nfc(word), static_cast<std::uint32_t>(ids.size())).first->second);

  std::vector<std::uint32_t> previous(a.size() + 1, 0), current(a.size() + 1, 0);
  for (const std::string& word : b) {
    auto id = ids.find(Foundation::Unicode::nfc(word));
    // A word that is nowhere in `a` leaves the row as it is: each cell would take the larger of
    // the cell above and the one to its left, and rows never decrease from left to right.
    if (id == ids.end()) continue;
    for (std::size_t j = 1; j <= a.size(); ++j)
      current[j] = aIds[j - 1] == id->second ? previous[j - 1] + 1 : std::max(previous[j], current[j - 1]);
    std::swap(previous, current);
  }
  return static_cast<double>(previous[a.size()]) / static_cast<double>(a.size());
}

bool plausible(std::string_view prompt, const KORVENLastPaste& record, const Foundation::Instant& now) {
  double age = now.secondsSince(record.date());
  if (!(age >= 0 && age <= window)) return false;
  std::vector<std::string> dictated = words(tokens(KORVENClaudePrompt::normalizeDictation(record.text())));
  if (static_cast<std::int64_t>(dictated.size()) < minimumDictatedWords) return false;
  std::vector<std::string> submitted = words(tokens(KORVENClaudePrompt::normalize(prompt)));
  return overlap(dictated, submitted) >= kMinimumOverlap;
}

}  // namespace KORVENDictationMatcher
