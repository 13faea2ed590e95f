/*
 * Decodes UTF-8 into code points and re-encodes them, and builds str-style operations on top:
 * length, character classes, case mapping, title, capitalize and strip. Decoding goes through
 * next, so a malformed byte becomes U+FFFD and only that byte is consumed, and later steps always
 * see whole code points. appendUtf8 writes code points back out. Character classes and non-ASCII
 * case mapping come from ICU. strip returns a view into the caller's text, so the result is valid
 * only while that text lives.
 */
#include "Runtime/Templates/Detail/Unicode.h"

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace Templates::Unicode {
namespace {

// Decodes one code point at `i`, advancing it; invalid sequences give U+FFFD and one byte.
char32_t next(std::string_view text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // Continuation-byte lengths by lead byte: 0xC0–0xDF gives 1, 0xE0–0xEF gives 2, 0xF0–0xF7 gives
  // 3; a stray continuation byte (0x80–0xBF) or 0xF8 and above gives -1. Example: 0xE2 gives 2.
  const int extra = lead >= 0xF8 ? -1 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
  // The last continuation byte sits at i + extra, so it must be below size; a sequence cut off by
  // the end of the text is replaced by U+FFFD.
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead: 0x1F for one extra byte, 0x0F for two, 0x07 for
  // three.
  char32_t value = lead & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    const unsigned char c = byte(i + static_cast<std::size_t>(k));
    if ((c & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the next call starts again at the byte that broke the
      // sequence.
      ++i;
      return 0xFFFD;
    }
    value = (value << 6) | (c & 0x3F);
  }
  i += static_cast<std::size_t>(extra) + 1;
  return value;
}

std::string mapCase(std::string_view text, bool toUpper) {
  // ASCII text skips ICU; letters differ from their other case by 32.
  if (isAscii(text)) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(toUpper ? (c >= 'a' && c <= 'z' ? c - 32 : c) : (c >= 'A' && c <= 'Z' ? c + 32 : c));
    return out;
  }
  auto ustr = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  if (toUpper) {
    // The root locale keeps results independent of the process locale.
    ustr.toUpper(icu::Locale::getRoot());
  } else {
    ustr.toLower(icu::Locale::getRoot());
  }
  std::string out;
  ustr.toUTF8String(out);
  return out;
}

bool isCased(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CASED); }

}  // namespace

std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  // The reserve uses the byte count because there are never more code points than bytes.
  for (std::size_t i = 0; i < text.size();) out.push_back(next(text, i));
  return out;
}

// Encodes by range into 1 to 4 bytes. Example: U+00E9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string encode(const std::vector<char32_t>& codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (char32_t c : codePoints) appendUtf8(out, c);
  return out;
}

// Counts every byte that is not a 10xxxxxx continuation byte, so a stray continuation byte adds
// nothing.
std::size_t length(std::string_view text) {
  std::size_t count = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isSpace(char32_t c) {
  // The ASCII white space is space, 0x09–0x0D and 0x1C–0x1F.
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
  const auto type = u_charType(static_cast<UChar32>(c));
  if (type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR) return true;
  const auto direction = u_charDirection(static_cast<UChar32>(c));
  return direction == U_WHITE_SPACE_NEUTRAL || direction == U_BLOCK_SEPARATOR || direction == U_SEGMENT_SEPARATOR;
}

bool isPrintable(char32_t c) {
  // Space (0x20) counts as printable, but non-ASCII space separators fall under U_SPACE_SEPARATOR
  // below and do not.
  if (c < 0x80) return c >= 0x20 && c < 0x7F;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR: return false;
    default: return true;
  }
}

bool isAlpha(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool isDigit(char32_t c) { return u_isdigit(static_cast<UChar32>(c)); }
bool isUpper(char32_t c) { return u_isupper(static_cast<UChar32>(c)); }
bool isLower(char32_t c) { return u_islower(static_cast<UChar32>(c)); }

std::string upper(std::string_view text) { return mapCase(text, true); }
std::string lower(std::string_view text) { return mapCase(text, false); }

std::string title(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Titlecases a code point that follows an uncased one and lowercases the rest. Example:
  // "they're" becomes "They'Re", because the apostrophe is not cased.
  bool previousCased = false;
  for (char32_t c : decode(text)) {
    const auto mapped = previousCased ? u_tolower(static_cast<UChar32>(c)) : u_totitle(static_cast<UChar32>(c));
    appendUtf8(out, static_cast<char32_t>(mapped));
    previousCased = isCased(c);
  }
  return out;
}

std::string capitalize(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The first code point is titlecased and every later one is lowercased, so "hELLO" becomes
  // "Hello"; empty text stays empty.
  bool first = true;
  for (char32_t c : decode(text)) {
    appendUtf8(out, static_cast<char32_t>(first ? u_totitle(static_cast<UChar32>(c)) : u_tolower(static_cast<UChar32>(c))));
    first = false;
  }
  return out;
}

std::string_view strip(std::string_view text, const std::string* chars, Side side) {
  std::vector<char32_t> set;
  // A non-null but empty `chars` gives an empty set, so nothing is stripped.
  if (chars) set = decode(*chars);
  const auto stripped = [&](char32_t c) {
    return chars ? std::find(set.begin(), set.end(), c) != set.end() : isSpace(c);
  };
  std::size_t begin = 0;
  std::size_t end = text.size();
  if (side != Side::Right) {
    while (begin < end) {
      std::size_t i = begin;
      // next advances a copy, so `begin` moves only past code points that were stripped.
      if (!stripped(next(text, i))) break;
      begin = i;
    }
  }
  if (side != Side::Left) {
    while (end > begin) {
      std::size_t start = end - 1;
      while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
      std::size_t i = start;
      if (!stripped(next(text, i))) break;
      end = start;
    }
  }
  return text.substr(begin, end - begin);
}

}  // namespace Templates::Unicode
