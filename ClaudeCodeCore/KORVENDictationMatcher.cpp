#include "ClaudeCodeCore/KORVENDictationMatcher.h"

#include <algorithm>
#include <deque>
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

// Calls visit(begin, end) for the byte range of every maximal run of token characters, in order.
template <typename Visitor>
void forEachTokenRange(std::string_view text, Visitor&& visit) {
  std::size_t runStart = 0;
  bool inRun = false;
  Foundation::Unicode::forEachGraphemeCluster(text, [&](std::size_t begin, std::size_t end) {
    bool tokenCharacter = isTokenCharacter(text.substr(begin, end - begin));
    if (tokenCharacter && !inRun) runStart = begin;
    if (!tokenCharacter && inRun) visit(runStart, begin);
    inRun = tokenCharacter;
  });
  if (inRun) visit(runStart, text.size());
}

// Room for a token every fourth byte: prose (words of five letters on average, and a separator)
// fits without growing the list. Reserving for the most tokens a text could hold (every other
// byte) made the lists of a long prompt large enough for the C library to map each on its own,
// and mapping and unmapping them cost the hook more than all its matching.
std::size_t likelyTokenCount(std::string_view text) { return std::min<std::size_t>(text.size() / 4 + 1, 1 << 16); }

// The words of tokens(in: text), without building the tokens.
std::vector<std::string> wordsIn(std::string_view text) {
  std::vector<std::string> found;
  found.reserve(likelyTokenCount(text));
  forEachTokenRange(text, [&](std::size_t begin, std::size_t end) { found.push_back(lowercased(text.substr(begin, end - begin))); });
  return found;
}

}  // namespace

std::vector<Token> tokens(std::string_view text) {
  std::vector<Token> found;
  found.reserve(likelyTokenCount(text));
  forEachTokenRange(text, [&](std::size_t begin, std::size_t end) {
    found.push_back({lowercased(text.substr(begin, end - begin)), {begin, end}});
  });
  return found;
}

std::vector<std::string> words(std::vector<Token> tokens) {
  std::vector<std::string> out;
  out.reserve(tokens.size());
  for (Token& token : tokens) out.push_back(std::move(token.word));
  return out;
}

double overlap(std::span<const std::string> a, std::span<const std::string> b) {
  if (a.empty() || b.empty()) return 0;
  // The longest common subsequence, computed 64 cells of the classic two-row table at a time
  // (Crochemore et al., "A fast and practical bit-vector algorithm for the longest common
  // subsequence problem", 2001). Bit j of `row` is set when the table's row does not rise at
  // column j + 1, so the length is the number of clear bits.
  //
  // Words are compared by their NFC forms; those of a that are not NFC already are kept in
  // `normalized`. Each distinct word of a keeps the list of its positions, so the memory stays
  // proportional to |a|.
  std::deque<std::string> normalized;
  auto canonical = [&normalized](const std::string& word) -> std::string_view {
    if (Foundation::Unicode::isNfc(word)) return word;
    return normalized.emplace_back(Foundation::Unicode::nfc(word));
  };
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> positions;
  for (std::size_t j = 0; j < a.size(); ++j) positions[canonical(a[j])].push_back(static_cast<std::uint32_t>(j));

  const std::size_t blocks = (a.size() + 63) / 64;
  std::vector<std::uint64_t> row(blocks, ~std::uint64_t{0}), matches(blocks, 0);
  for (const std::string& word : b) {
    std::string normalizedWord;
    std::string_view key = word;
    if (!Foundation::Unicode::isNfc(word)) key = normalizedWord = Foundation::Unicode::nfc(word);
    auto found = positions.find(key);
    // A word that is nowhere in `a` leaves the row as it is.
    if (found == positions.end()) continue;
    for (std::uint32_t j : found->second) matches[j / 64] |= std::uint64_t{1} << (j % 64);
    // row = (row + (row & matches)) | (row & ~matches), the addition carrying across blocks.
    bool carry = false;
    for (std::size_t k = 0; k < blocks; ++k) {
      std::uint64_t value = row[k], matched = value & matches[k];
      std::uint64_t sum = value + matched;
      bool overflow = sum < value;
      std::uint64_t withCarry = sum + (carry ? 1 : 0);
      carry = overflow || withCarry < sum;
      row[k] = withCarry | (value & ~matches[k]);
    }
    for (std::uint32_t j : found->second) matches[j / 64] = 0;
  }
  std::size_t length = 0;
  for (std::size_t k = 0; k < blocks; ++k) {
    std::uint64_t used = k + 1 < blocks || a.size() % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (a.size() % 64)) - 1;
    length += static_cast<std::size_t>(__builtin_popcountll(~row[k] & used));
  }
  return static_cast<double>(length) / static_cast<double>(a.size());
}

bool plausible(std::string_view prompt, const KORVENLastPaste& record, const Foundation::Instant& now) {
  double age = now.secondsSince(record.date());
  if (!(age >= 0 && age <= window)) return false;
  std::vector<std::string> dictated = wordsIn(KORVENClaudePrompt::normalizeDictation(record.text()));
  if (static_cast<std::int64_t>(dictated.size()) < minimumDictatedWords) return false;
  std::vector<std::string> submitted = wordsIn(KORVENClaudePrompt::normalize(prompt));
  return overlap(dictated, submitted) >= kMinimumOverlap;
}

}  // namespace KORVENDictationMatcher
