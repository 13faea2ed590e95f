// DType: the element types that weights may have, with scalar conversions between 16-bit floats
// (IEEE half, bfloat16) and float. Pure functions: callable from any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Compute {

enum class DType { F32, F16, BF16 };

constexpr std::size_t elementSize(DType type) { return type == DType::F32 ? 4 : 2; }
std::string_view dtypeName(DType type);

inline float bf16ToFloat(std::uint16_t value) {
  return std::bit_cast<float>(static_cast<std::uint32_t>(value) << 16);
}

// Round to nearest even; NaN stays NaN.
inline std::uint16_t floatToBf16(float value) {
  std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7fffffffu) > 0x7f800000u) return static_cast<std::uint16_t>((bits >> 16) | 0x40);
  bits += 0x7fffu + ((bits >> 16) & 1u);
  return static_cast<std::uint16_t>(bits >> 16);
}

float f16ToFloat(std::uint16_t value);
std::uint16_t floatToF16(float value);  // round to nearest even, overflow to infinity

// Converts `count` elements of `type` at `source` (any alignment) to floats.
void convertToFloat(DType type, const void* source, std::size_t count, float* destination);

}  // namespace Compute
