/*
 * Converts request IDs between 16 bytes and the 36-character hyphenated text, and makes random
 * ones.
 */
#include "Shared/TessivoRefineRequestID.h"

#include <random>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

TessivoRefineRequestID TessivoRefineRequestID::random() {
  std::random_device device;
  Bytes bytes;
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(device());
  // Forces the version nibble to 4 and the top two bits of byte 8 to 10, as a random UUID has; for
  // example 0xFF becomes 0x4F in byte 6 and 0xBF in byte 8.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return TessivoRefineRequestID(bytes);
}

std::optional<TessivoRefineRequestID> TessivoRefineRequestID::parse(std::string_view text) {
  // Hyphens must sit at indexes 8, 13, 18 and 23; the other 32 characters fill the 16 bytes, two
  // per byte.
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  std::size_t nibble = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int value = hexValue(text[i]);
    if (value < 0) return std::nullopt;
    // Even nibbles go to the high half and odd ones to the low half: "3f" gives 0x30, then 0x30 |
    // 0x0F = 0x3F.
    bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 ? value : value << 4));
    ++nibble;
  }
  return TessivoRefineRequestID(bytes);
}

std::string TessivoRefineRequestID::string() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 produce the 8-4-4-4-12 digit groups that parse expects.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits[bytes_[i] >> 4];
    text += digits[bytes_[i] & 0x0F];
  }
  return text;
}
