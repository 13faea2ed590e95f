/*
 * Handles UTF-8 validation, repair and encoding, and wellFormedLength drives both validation and
 * repair. It checks one sequence at a time against the Unicode well-formed byte ranges, narrowing
 * the allowed range of the second byte for some lead bytes. validPrefixLength stops at the first
 * ill-formed sequence. toValidLossy writes one U+FFFD for each maximal ill-formed subpart and
 * resumes right after it. append encodes a single code point.
 */
#include "Runtime/Tokenizers/Text/Utf8.h"

namespace Tokenizers::Utf8 {
namespace {

// Length of the well-formed sequence at `position`, or 0 when it is ill-formed; in that case
// `maximalSubpart` receives the length of the ill-formed prefix that one U+FFFD replaces.
std::size_t wellFormedLength(std::string_view bytes, std::size_t position, std::size_t& maximalSubpart) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = at(position);
  // Starts at 1 so that a lone continuation byte, or a lead byte of C0, C1 or F5 to FF, is
  // replaced on its own.
  maximalSubpart = 1;
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 followed by a byte below A0 would be an overlong three-byte form.
    if (lead == 0xE0) low = 0xA0;
    // ED followed by a byte above 9F would encode a surrogate from D800 to DFFF.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    // F0 followed by a byte below 90 would be an overlong four-byte form.
    if (lead == 0xF0) low = 0x90;
    // F4 followed by a byte above 8F would go past U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (position + i >= bytes.size()) {
      // A sequence cut off by the end of input is one subpart; for example, a trailing E2 82
      // becomes a single U+FFFD.
      maximalSubpart = i;
      return 0;
    }
    const unsigned char continuation = at(position + i);
    const bool inRange = i == 1 ? (continuation >= low && continuation <= high)
                                : (continuation >= 0x80 && continuation <= 0xBF);
    if (!inRange) {
      // The bad byte is not part of the subpart; for example, with E2 41 the subpart is 1, and 41
      // is read again as ASCII.
      maximalSubpart = i;
      return 0;
    }
  }
  return length;
}

}  // namespace

// The number of bytes is chosen by magnitude; for example, U+00E9 gives C0|3 = C3, then 80|29 =
// A9.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::size_t validPrefixLength(std::string_view bytes) {
  std::size_t position = 0;
  while (position < bytes.size()) {
    // ASCII bytes skip the call to wellFormedLength.
    if (static_cast<unsigned char>(bytes[position]) < 0x80) {
      ++position;
      continue;
    }
    std::size_t subpart;
    const std::size_t length = wellFormedLength(bytes, position, subpart);
    // This is the count of bytes before the first bad sequence.
    if (length == 0) return position;
    position += length;
  }
  return position;
}

std::string toValidLossy(std::string_view bytes) {
  std::string out;
  // The output can grow past the input size, since a one-byte subpart becomes three bytes.
  out.reserve(bytes.size());
  std::size_t position = 0;
  while (position < bytes.size()) {
    std::size_t subpart;
    const std::size_t length = wellFormedLength(bytes, position, subpart);
    if (length == 0) {
      out.append(kReplacementText);
      // subpart is at least 1, so the loop always moves forward.
      position += subpart;
    } else {
      out.append(bytes.substr(position, length));
      position += length;
    }
  }
  return out;
}

}  // namespace Tokenizers::Utf8
