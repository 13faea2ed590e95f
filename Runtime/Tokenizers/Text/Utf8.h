// Internal to Runtime/Tokenizers: UTF-8 helpers for the tokenizer pipeline: decoding one code
// point, validity checks, and the lossy conversions that turn arbitrary bytes into valid UTF-8.
// Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tokenizers::Utf8 {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr std::string_view kReplacementText = "\xEF\xBF\xBD";

// Decodes the code point that starts at `position` of valid UTF-8 text and advances `position`.
inline char32_t decodeNext(std::string_view text, std::size_t& position) {
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  const unsigned char lead = byte(position);
  if (lead < 0x80) {
    ++position;
    return lead;
  }
  if (lead < 0xE0) {
    char32_t c = (char32_t(lead & 0x1F) << 6) | (byte(position + 1) & 0x3F);
    position += 2;
    return c;
  }
  if (lead < 0xF0) {
    char32_t c = (char32_t(lead & 0x0F) << 12) | (char32_t(byte(position + 1) & 0x3F) << 6) |
                 (byte(position + 2) & 0x3F);
    position += 3;
    return c;
  }
  char32_t c = (char32_t(lead & 0x07) << 18) | (char32_t(byte(position + 1) & 0x3F) << 12) |
               (char32_t(byte(position + 2) & 0x3F) << 6) | (byte(position + 3) & 0x3F);
  position += 4;
  return c;
}

// Number of bytes of the code point whose lead byte is `lead` in valid UTF-8.
inline std::size_t sequenceLength(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

void append(std::string& out, char32_t codePoint);

// Length of the longest valid UTF-8 prefix of `bytes`.
std::size_t validPrefixLength(std::string_view bytes);

inline bool isValid(std::string_view bytes) { return validPrefixLength(bytes) == bytes.size(); }

// Valid UTF-8 with every maximal ill-formed subsequence replaced by one U+FFFD (the WHATWG and
// Unicode "maximal subpart" practice).
std::string toValidLossy(std::string_view bytes);

}  // namespace Tokenizers::Utf8
