#include "Platform/Foundation/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "Platform/Foundation/Precondition.h"

namespace Foundation::Unicode {
namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// True for the code points that extended grapheme cluster rules never join to a neighbour, apart
// from CR + LF: between two of them only rules GB3 to GB5 and GB999 of UAX #29 can apply.
bool standsAlone(char32_t codePoint) {
  if (codePoint < 0x80) return true;
  switch (u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_OTHER:
    case U_GCB_CONTROL:
    case U_GCB_CR:
    case U_GCB_LF:
      return codePoint != kReplacementCharacter;  // ill-formed bytes are left to ICU's own reading
    default:
      return false;
  }
}

// One character break iterator per thread: ICU iterators are not shareable, and making one
// costs far more than reusing it. They are made one at a time: ICU fills its shared caches on
// first use behind atomics that the thread sanitizer cannot see, and this lock makes that order
// visible (it is taken once per thread).
icu::BreakIterator& characterIterator() {
  static std::mutex creation;
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    std::lock_guard<std::mutex> lock(creation);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !made) throw std::runtime_error("ICU has no grapheme cluster rules");
    return made;
  }();
  return *iterator;
}

const icu::Normalizer2& nfcNormalizer() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || instance == nullptr) throw std::runtime_error("ICU has no NFC data");
    return instance;
  }();
  return *normalizer;
}

}  // namespace

char32_t nextCodePoint(std::string_view text, std::size_t& position) {
  FOUNDATION_REQUIRE(position < text.size(), "a code point starts inside the text");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  if (bytes[position] < 0x80) return bytes[position++];
  auto index = static_cast<std::int32_t>(position);
  UChar32 codePoint;
  U8_NEXT(bytes, index, static_cast<std::int32_t>(text.size()), codePoint);
  position = static_cast<std::size_t>(index);
  return codePoint < 0 ? kReplacementCharacter : static_cast<char32_t>(codePoint);
}

char32_t firstCodePoint(std::string_view text) {
  std::size_t position = 0;
  return text.empty() ? kReplacementCharacter : nextCodePoint(text, position);
}

void appendUtf8(std::string& out, char32_t codePoint) {
  std::uint8_t buffer[U8_MAX_LENGTH] = {};
  std::int32_t length = 0;
  UBool failed = false;
  U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(codePoint), failed);
  if (failed) return appendUtf8(out, kReplacementCharacter);
  out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

bool codePointsAreClusters(std::string_view text) {
  for (std::size_t position = 0; position < text.size();)
    if (!standsAlone(nextCodePoint(text, position))) return false;
  return true;
}

std::vector<std::size_t> graphemeClusterBoundaries(std::string_view text) {
  std::vector<std::size_t> boundaries;
  boundaries.reserve(text.size() + 1);
  boundaries.push_back(0);
  if (codePointsAreClusters(text)) {
    forEachGraphemeCluster(text, [&](std::size_t, std::size_t end) { boundaries.push_back(end); });
    return boundaries;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, decltype(&utext_close)> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status), &utext_close);
  icu::BreakIterator& iterator = characterIterator();
  iterator.setText(utext.get(), status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU could not segment the text");
  // A UTF-8 UText reports byte offsets as its native indexes; the first boundary is 0.
  for (std::int32_t boundary = iterator.next(); boundary != icu::BreakIterator::DONE; boundary = iterator.next())
    boundaries.push_back(static_cast<std::size_t>(boundary));
  return boundaries;
}

// ASCII answers are read off directly: the property lookups dominate tokenizing plain text.
bool isAlphabetic(char32_t codePoint) {
  if (codePoint < 0x80) return (codePoint | 0x20) >= 'a' && (codePoint | 0x20) <= 'z';
  return u_isUAlphabetic(static_cast<UChar32>(codePoint));
}

bool hasNumericType(char32_t codePoint) {
  if (codePoint < 0x80) return codePoint >= '0' && codePoint <= '9';
  return u_getIntPropertyValue(static_cast<UChar32>(codePoint), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

bool isWhiteSpace(char32_t codePoint) {
  if (codePoint < 0x80) return codePoint == ' ' || (codePoint >= '\t' && codePoint <= '\r');
  return u_isUWhiteSpace(static_cast<UChar32>(codePoint));
}

bool isSpaceSeparator(char32_t codePoint) {
  return u_charType(static_cast<UChar32>(codePoint)) == U_SPACE_SEPARATOR;
}

std::string_view trimmed(std::string_view text, bool (*isTrimmed)(char32_t)) {
  std::size_t begin = text.size(), end = 0;
  for (std::size_t position = 0; position < text.size();) {
    std::size_t start = position;
    if (!isTrimmed(nextCodePoint(text, position))) {
      begin = std::min(begin, start);
      end = position;
    }
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view();
}

void appendLowercase(std::string& out, char32_t codePoint) {
  if (codePoint < 0x80) {
    auto c = static_cast<char>(codePoint);
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return;
  }
  // A lone code point has no casing context, and the root locale ("") has no tailoring.
  UChar source[U16_MAX_LENGTH] = {};
  std::int32_t sourceLength = 0;
  UBool failed = false;
  U16_APPEND(source, sourceLength, U16_MAX_LENGTH, static_cast<UChar32>(codePoint), failed);
  UChar lowered[8] = {};
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t length = u_strToLower(lowered, 8, source, sourceLength, "", &status);
  if (failed || U_FAILURE(status)) return appendUtf8(out, codePoint);
  for (std::int32_t i = 0; i < length;) {
    UChar32 mapped;
    U16_NEXT(lowered, i, length, mapped);
    appendUtf8(out, static_cast<char32_t>(mapped));
  }
}

bool isNfc(std::string_view text) {
  if (isAscii(text)) return true;
  UErrorCode status = U_ZERO_ERROR;
  bool normalized = nfcNormalizer().isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), status);
  return U_SUCCESS(status) && normalized;
}

std::string nfc(std::string_view text) {
  if (isNfc(text)) return std::string(text);
  const icu::Normalizer2& normalizer = nfcNormalizer();
  icu::StringPiece piece(text.data(), static_cast<std::int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  std::string normalized;
  icu::StringByteSink<std::string> sink(&normalized, static_cast<std::int32_t>(text.size()));
  normalizer.normalizeUTF8(0, piece, sink, nullptr, status);
  if (U_FAILURE(status)) throw std::runtime_error("ICU could not normalize the text");
  return normalized;
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isNfc(a) && isNfc(b)) return false;
  return nfc(a) == nfc(b);
}

}  // namespace Foundation::Unicode
