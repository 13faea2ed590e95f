// Internal to Runtime/Tokenizers: the byte-level alphabet of GPT-2 style tokenizers: each of the
// 256 byte values stands for one printable code point, so that any byte string becomes text a
// vocabulary can hold. Immutable tables; callable from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace Tokenizers::ByteLevelAlphabet {

// Appends the alphabet's text for every byte of `bytes`.
void encode(std::string_view bytes, std::string& out);

// The byte that code point `c` stands for, or nothing when it is not in the alphabet.
std::optional<unsigned char> byteOf(char32_t c);

}  // namespace Tokenizers::ByteLevelAlphabet
