// Unicode text services over ICU for UTF-8 text: code points, extended grapheme clusters,
// character properties, full lower-case mapping, canonical equivalence (NFC).
// Ill-formed UTF-8 is read as U+FFFD, one replacement per maximal ill-formed sequence.
// Every function is pure and may be called from any thread at any time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Foundation::Unicode {

constexpr char32_t kReplacementCharacter = U'\uFFFD';

// The code point that starts at `position` (which must be < text.size()); moves `position` past it.
char32_t nextCodePoint(std::string_view text, std::size_t& position);
// The first code point of `text`; U+FFFD for the empty text.
char32_t firstCodePoint(std::string_view text);
void appendUtf8(std::string& out, char32_t codePoint);

// The byte offsets of the extended grapheme cluster boundaries of `text` (UAX #29), in order,
// from 0 to text.size() inclusive; the empty text gives {0}.
std::vector<std::size_t> graphemeClusterBoundaries(std::string_view text);

// True when every code point of `text` is one that the cluster rules never join to a neighbour
// (apart from CR + LF), so that each code point is a cluster of its own, CR LF excepted. Holds for
// most Latin, Greek, Cyrillic and CJK text; combining marks, Hangul jamo, emoji sequences and
// ill-formed bytes make it false.
bool codePointsAreClusters(std::string_view text);

// Calls visit(begin, end) with the byte range of each extended grapheme cluster of `text`, in
// order, without building the list of boundaries when the text allows it.
template <typename Visitor>
void forEachGraphemeCluster(std::string_view text, Visitor&& visit) {
  if (codePointsAreClusters(text)) {
    for (std::size_t position = 0; position < text.size();) {
      std::size_t begin = position;
      nextCodePoint(text, position);
      if (text[begin] == '\r' && position < text.size() && text[position] == '\n') ++position;
      visit(begin, position);
    }
    return;
  }
  std::vector<std::size_t> boundaries = graphemeClusterBoundaries(text);
  for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) visit(boundaries[i], boundaries[i + 1]);
}

// Binary property Alphabetic.
bool isAlphabetic(char32_t codePoint);
// Numeric_Type is Decimal, Digit or Numeric (not None): "7", "½", "²".
bool hasNumericType(char32_t codePoint);
// Binary property White_Space.
bool isWhiteSpace(char32_t codePoint);
// General category Zs (space separator).
bool isSpaceSeparator(char32_t codePoint);

// `text` without the code points at either end for which `isTrimmed` holds.
std::string_view trimmed(std::string_view text, bool (*isTrimmed)(char32_t));

// Appends the full lower-case mapping of one code point, without locale or context
// ("İ" becomes "i" + U+0307, "Σ" becomes "σ").
void appendLowercase(std::string& out, char32_t codePoint);

// True when `text` is already in Normalization Form C (quick for ASCII).
bool isNfc(std::string_view text);
// The text in Normalization Form C.
std::string nfc(std::string_view text);
// Equal after canonical normalisation: "é" precomposed equals "e" + U+0301.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

}  // namespace Foundation::Unicode
