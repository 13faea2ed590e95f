/*
 * Builds, once per process, tables that map each of the 256 byte values to a printable code point
 * and back. Printable Latin-1 bytes map to themselves, and the rest take the code points from 256
 * upward in byte order. encode appends each byte's UTF-8 text, and byteOf reverses the mapping.
 */
#include "Runtime/Tokenizers/Text/ByteLevelAlphabet.h"

#include "Runtime/Tokenizers/Text/Utf8.h"

namespace Tokenizers::ByteLevelAlphabet {
namespace {

struct Tables {
  std::array<char32_t, 256> codePointOfByte{};
  std::array<std::string, 256> textOfByte;
  // 68 bytes are not printable, so the highest code point used is 256 + 67 = 323.
  std::array<int, 256 + 68> byteOfCodePoint{};  // -1 where no byte stands for the code point
  Tables() {
    byteOfCodePoint.fill(-1);
    // Printable Latin-1 bytes stand for themselves; the others take code points from 256 upward.
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
      const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
      // For example, bytes 0x00 to 0x20 are the first 33 non-printable bytes, so byte 0x20 (space)
      // gets 256 + 32 = 288.
      codePointOfByte[b] = printable ? static_cast<char32_t>(b) : next++;
      Utf8::append(textOfByte[b], codePointOfByte[b]);
      byteOfCodePoint[codePointOfByte[b]] = b;
    }
  }
};

const Tables& tables() {
  // A function-local static is built once, on first use, and C++ makes that first use thread-safe.
  static const Tables instance;
  return instance;
}

}  // namespace

void encode(std::string_view bytes, std::string& out) {
  const Tables& t = tables();
  for (char byte : bytes) out.append(t.textOfByte[static_cast<unsigned char>(byte)]);
}

std::optional<unsigned char> byteOf(char32_t c) {
  const Tables& t = tables();
  // Code points above 323, and those that no byte takes (such as 0x20), give nothing.
  if (c >= t.byteOfCodePoint.size() || t.byteOfCodePoint[c] < 0) return std::nullopt;
  return static_cast<unsigned char>(t.byteOfCodePoint[c]);
}

}  // namespace Tokenizers::ByteLevelAlphabet
