// Internal to Runtime/Templates: Unicode helpers over UTF-8 text with the meanings of the reference
// language's str type: code point counting and slicing, white space, printable characters, case
// mapping (through ICU). Pure functions: any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Templates::Unicode {

// The code points of `text` (invalid bytes become U+FFFD).
std::vector<char32_t> decode(std::string_view text);
void appendUtf8(std::string& out, char32_t codePoint);
std::string encode(const std::vector<char32_t>& codePoints);
std::size_t length(std::string_view text);
bool isAscii(std::string_view text);

bool isSpace(char32_t c);      // str.isspace
bool isPrintable(char32_t c);  // str.isprintable
bool isAlpha(char32_t c);
bool isDigit(char32_t c);
bool isUpper(char32_t c);
bool isLower(char32_t c);

std::string upper(std::string_view text);
std::string lower(std::string_view text);
std::string title(std::string_view text);       // str.title
std::string capitalize(std::string_view text);  // str.capitalize

// str.strip / lstrip / rstrip: `chars` null strips white space.
enum class Side { Both, Left, Right };
std::string_view strip(std::string_view text, const std::string* chars, Side side);

}  // namespace Templates::Unicode
