#include "Runtime/Tokenizers/Patterns/WordPattern.h"

#include "Runtime/Tokenizers/Text/CharacterClass.h"
#include "Runtime/Tokenizers/Text/Utf8.h"

namespace Tokenizers {
namespace {

using namespace CharacterClass;

constexpr std::string_view kWordsWithDigitTriples =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,3}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";
constexpr std::string_view kWordsWithSingleDigits =
    R"((?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}| ?[^\s\p{L}\p{N}]+[\r\n]*|\s*[\r\n]+|\s+(?!\S)|\s+)";

// One decoded code point with its class bits.
struct Character {
  char32_t codePoint;
  std::uint8_t classes;
  std::size_t end;  // byte offset just past it
};

Character characterAt(std::string_view text, std::size_t position) {
  std::size_t end = position;
  const char32_t c = Utf8::decodeNext(text, end);
  return {c, CharacterClass::of(c), end};
}

bool isPunctuationLike(std::uint8_t classes) { return (classes & (kLetter | kNumber | kWhiteSpace)) == 0; }

// Case-insensitive comparison with an ASCII lower-case letter, as the expression's (?i) does
// (the long s folds to s).
bool foldsTo(char32_t c, char lower) {
  if (c < 128) return (c | 0x20) == static_cast<char32_t>(lower);
  return lower == 's' && c == 0x17F;
}

// Length of the contraction ('s 't 're 've 'm 'll 'd) that starts at the apostrophe at
// `position`, or 0.
std::size_t contractionLength(std::string_view text, std::size_t position) {
  std::size_t at = position + 1;
  if (at >= text.size()) return 0;
  const Character first = characterAt(text, at);
  for (char single : {'s', 't', 'm', 'd'})
    if (foldsTo(first.codePoint, single)) return first.end - position;
  if (first.end >= text.size()) return 0;
  const Character second = characterAt(text, first.end);
  for (std::string_view pair : {"re", "ve", "ll"})
    if (foldsTo(first.codePoint, pair[0]) && foldsTo(second.codePoint, pair[1])) return second.end - position;
  return 0;
}

// End of the run of characters that have any of `classes`, starting at `position`.
std::size_t runEnd(std::string_view text, std::size_t position, std::uint8_t classes) {
  while (position < text.size()) {
    const Character c = characterAt(text, position);
    if ((c.classes & classes) == 0) break;
    position = c.end;
  }
  return position;
}

std::size_t punctuationRunEnd(std::string_view text, std::size_t position) {
  while (position < text.size()) {
    const Character c = characterAt(text, position);
    if (!isPunctuationLike(c.classes)) break;
    position = c.end;
  }
  return position;
}

std::size_t lineBreakRunEnd(std::string_view text, std::size_t position) {
  while (position < text.size() && (text[position] == '\r' || text[position] == '\n')) ++position;
  return position;
}

}  // namespace

std::unique_ptr<Pattern> WordPattern::recognize(std::string_view expression) {
  if (expression == kWordsWithDigitTriples) return std::make_unique<WordPattern>(3);
  if (expression == kWordsWithSingleDigits) return std::make_unique<WordPattern>(1);
  return nullptr;
}

void WordPattern::findMatches(std::string_view text, std::vector<Match>& matches) const {
  // Every character starts some alternative, so the matches tile the text.
  for (std::size_t position = 0; position < text.size();) {
    const std::size_t end = matchAt(text, position);
    matches.push_back({position, end});
    position = end;
  }
}

std::size_t WordPattern::matchAt(std::string_view text, std::size_t position) const {
  const Character first = characterAt(text, position);
  const bool hasNext = first.end < text.size();
  const Character next = hasNext ? characterAt(text, first.end) : Character{0, 0, first.end};

  // (?i:'s|'t|'re|'ve|'m|'ll|'d)
  if (first.codePoint == '\'') {
    if (const std::size_t length = contractionLength(text, position)) return position + length;
  }
  // [^\r\n\p{L}\p{N}]?\p{L}+
  if (first.classes & kLetter) return runEnd(text, first.end, kLetter);
  if (!(first.classes & (kCarriageOrLineFeed | kNumber)) && (next.classes & kLetter))
    return runEnd(text, next.end, kLetter);
  // \p{N}{1,N}
  if (first.classes & kNumber) {
    std::size_t end = first.end;
    for (std::size_t count = 1; count < maximumDigits_ && end < text.size(); ++count) {
      const Character c = characterAt(text, end);
      if (!(c.classes & kNumber)) break;
      end = c.end;
    }
    return end;
  }
  //  ?[^\s\p{L}\p{N}]+[\r\n]*
  if (first.codePoint == ' ' && hasNext && isPunctuationLike(next.classes))
    return lineBreakRunEnd(text, punctuationRunEnd(text, next.end));
  if (isPunctuationLike(first.classes)) return lineBreakRunEnd(text, punctuationRunEnd(text, first.end));

  // The character is white space: \s*[\r\n]+ ends after the run's last line break; otherwise
  // \s+(?!\S) leaves the run's last character to the word that follows, unless the run ends the
  // text or is that one character (then \s+).
  std::size_t lastBreakEnd = 0, lastStart = position, end = position;
  while (end < text.size()) {
    const Character c = characterAt(text, end);
    if (!(c.classes & kWhiteSpace)) break;
    if (c.classes & kCarriageOrLineFeed) lastBreakEnd = c.end;
    lastStart = end;
    end = c.end;
  }
  if (lastBreakEnd != 0) return lastBreakEnd;
  if (end == text.size() || lastStart == position) return end;
  return lastStart;
}

}  // namespace Tokenizers
