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

// The text in Normalization Form C.
std::string nfc(std::string_view text);
// Equal after canonical normalisation: "é" precomposed equals "e" + U+0301.
bool canonicallyEquivalent(std::string_view a, std::string_view b);

}  // namespace Foundation::Unicode
