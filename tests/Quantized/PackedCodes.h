// Reading packed affine codes back, bit by bit, independently of the code that packs them: bit k
// of a row's stream is bit k % 32 of word k / 32, and code j holds bits j*bits .. j*bits + bits - 1,
// lowest first. For the tests of this folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace QuantizedTests {

inline std::vector<unsigned> unpackCodes(std::span<const std::uint32_t> words, unsigned bits, std::size_t count) {
  std::vector<unsigned> codes(count, 0);
  for (std::size_t j = 0; j < count; ++j)
    for (unsigned b = 0; b < bits; ++b) {
      const std::size_t k = j * bits + b;
      codes[j] |= ((words[k / 32] >> (k % 32)) & 1u) << b;
    }
  return codes;
}

}  // namespace QuantizedTests
