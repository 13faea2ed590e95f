// KORVENDictationMatcher: decides whether a prompt submitted in Claude Code plausibly came from
// the host's last dictated paste, and provides the word tokenizer and in-order word overlap that
// the decision rests on. Stateless: every function is pure and callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ClaudeCodeCore/KORVENLastPaste.h"
#include "Platform/Foundation/Instant.h"

namespace KORVENDictationMatcher {

// The largest age of a paste, in seconds, that can still match.
inline constexpr double window = 600;
// The fewest dictated words that can match.
inline constexpr std::int64_t minimumDictatedWords = 3;
// The largest search the corrected-span finder undertakes.
inline constexpr std::int64_t maximumAlignmentCells = 20000000;

// True when the paste is between 0 and `window` seconds old (both ends included), has at least
// `minimumDictatedWords` words after normalizeDictation, and at least 0.6 of those words appear
// in order among the words of the normalized prompt. Reads only the record's text and date.
bool plausible(std::string_view prompt, const KORVENLastPaste& record, const Foundation::Instant& now);

// ---- Used inside the library (the hook and the corrected-span finder) ----

// Byte offsets [lowerBound, upperBound) into the text a token was read from.
struct TextRange {
  std::size_t lowerBound = 0;
  std::size_t upperBound = 0;
  friend bool operator==(const TextRange&, const TextRange&) = default;
};

struct Token {
  std::string word;  // the token's characters, lower-cased (full mapping, no locale or context)
  TextRange range;   // where those characters stand in the text
};

// The maximal runs of token characters (extended grapheme clusters whose first code point is
// Alphabetic or has a Numeric_Type), in text order. "Don't e-mail" gives "don", "t", "e", "mail".
std::vector<Token> tokens(std::string_view text);

// The words of `tokens`, in order (pass an rvalue to move them out instead of copying).
std::vector<std::string> words(std::vector<Token> tokens);

// The length of the longest common subsequence of `a` and `b` (words compared by canonical
// equivalence) divided by |a|; 0 when either is empty. Time |a| × |b| / 64, memory O(|a|).
double overlap(std::span<const std::string> a, std::span<const std::string> b);

}  // namespace KORVENDictationMatcher
