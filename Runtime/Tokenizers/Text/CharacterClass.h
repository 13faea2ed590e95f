// Internal to Runtime/Tokenizers: Unicode character classes used by the pre-tokenizers and the
// added-token rules: letters (L), numbers (N), white space (the White_Space property, which is also
// what \s means in the tokenizer files' regular expressions), and word characters. ASCII is
// answered from a table, the rest by ICU. Pure functions, callable from any thread.
#pragma once

#include <unicode/uchar.h>

#include <array>
#include <cstdint>

namespace Tokenizers::CharacterClass {

enum : std::uint8_t { kLetter = 1, kNumber = 2, kWhiteSpace = 4, kCarriageOrLineFeed = 8 };

namespace detail {
constexpr std::array<std::uint8_t, 128> makeAsciiTable() {
  std::array<std::uint8_t, 128> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = kLetter;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = kLetter;
  for (int c = '0'; c <= '9'; ++c) table[c] = kNumber;
  for (int c = 0x09; c <= 0x0D; ++c) table[c] = kWhiteSpace;
  table[' '] = kWhiteSpace;
  table['\r'] |= kCarriageOrLineFeed;
  table['\n'] |= kCarriageOrLineFeed;
  return table;
}
inline constexpr std::array<std::uint8_t, 128> kAscii = makeAsciiTable();
}  // namespace detail

// The class bits of one code point.
inline std::uint8_t of(char32_t c) {
  if (c < 128) return detail::kAscii[c];
  const auto mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  if (mask & U_GC_L_MASK) return kLetter;
  if (mask & U_GC_N_MASK) return kNumber;
  if (u_isUWhiteSpace(static_cast<UChar32>(c))) return kWhiteSpace;
  return 0;
}

inline bool isWhiteSpace(char32_t c) { return (of(c) & kWhiteSpace) != 0; }

// Alphabetic or numeric, or the underscore: what counts as part of a word for single-word tokens.
inline bool isWordCharacter(char32_t c) {
  if (c < 128) return (detail::kAscii[c] & (kLetter | kNumber)) != 0 || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
         (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

}  // namespace Tokenizers::CharacterClass
