/*
 * Makes, reads and writes 128-bit identifiers held as 16 bytes. random() fills the bytes from
 * getrandom and then stamps the version and variant bits. parse() packs 32 hex digits into the
 * bytes, two digits per byte, and requires hyphens at fixed positions. string() does the reverse
 * with upper-case digits. Both text paths use isHyphenPosition, so parse(x.string()) gives an
 * identifier equal to x.
 */
#include "Platform/Foundation/Uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace Foundation {
namespace {

// Thirty-two hex digits plus four hyphens.
constexpr std::size_t kTextLength = 36;

// Indices into the 36-character text, which give groups of 8, 4, 4, 4 and 12 digits.
bool isHyphenPosition(std::size_t index) {
  return index == 8 || index == 13 || index == 18 || index == 23;
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Uuid Uuid::random() {
  Bytes bytes;
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may return fewer bytes than asked for or be interrupted, so the loop keeps an
    // offset and retries until all 16 bytes are filled.
    ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("the kernel's random source is not available");
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  if (text.size() != kTextLength) return std::nullopt;
  Bytes bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < kTextLength; ++i) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int value = hexDigitValue(text[i]);
    if (value < 0) return std::nullopt;
    // Each digit shifts into the low nibble of byte nibble/2. For example, "3f" gives 0x03 and
    // then 0x3F. The bytes start zeroed, so the first shift of each byte adds nothing.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] << 4 | value);
    ++nibble;
  }
  return Uuid(bytes);
}

std::string Uuid::string() const {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(kTextLength);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // This tests the output length, not the byte index. After 4 bytes the text is 8 characters
    // long, so a hyphen comes before byte 4, and likewise at lengths 13, 18 and 23.
    if (isHyphenPosition(text.size())) text += '-';
    text += kHex[bytes_[i] >> 4];
    text += kHex[bytes_[i] & 0xF];
  }
  return text;
}

}  // namespace Foundation
