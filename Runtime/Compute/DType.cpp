/*
 * Implements the type names, the scalar conversions between IEEE half and float, and bulk
 * conversion of F32, F16 or BF16 data to float.
 */
#include "Runtime/Compute/DType.h"

#include <cstring>

namespace Compute {

std::string_view dtypeName(DType type) {
  switch (type) {
    case DType::F32: return "F32";
    case DType::F16: return "F16";
    case DType::BF16: return "BF16";
  }
  // Reached only for a value outside the enumerators.
  return "?";
}

float f16ToFloat(std::uint16_t value) {
  const std::uint32_t sign = static_cast<std::uint32_t>(value & 0x8000u) << 16;
  const std::uint32_t exponent = (value >> 10) & 0x1fu;
  std::uint32_t mantissa = value & 0x3ffu;
  // Exponent 31 means infinity or NaN; the mantissa moves to the top of the float mantissa, so a
  // NaN stays a NaN.
  if (exponent == 0x1f) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
  // Normal values: adding 112 moves the exponent bias from 15 to 127.
  if (exponent != 0) return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
  if (mantissa == 0) return std::bit_cast<float>(sign);
  // Subnormal half: value = mantissa * 2^-24.
  const float magnitude = static_cast<float>(mantissa) * 5.9604644775390625e-8f;
  return sign ? -magnitude : magnitude;
}

std::uint16_t floatToF16(float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
  const std::uint32_t magnitude = bits & 0x7fffffffu;
  // A NaN becomes a quiet half NaN that keeps its sign and drops its payload.
  if (magnitude > 0x7f800000u) return static_cast<std::uint16_t>(sign | 0x7e00u);
  // The threshold is 65520, halfway between 65504 and the next step; a tie there rounds to even,
  // which is infinity.
  if (magnitude >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // rounds past 65504
  if (magnitude < 0x38800000u) {
    // Result is subnormal (or zero): scale so that one unit is 2^-24 and round to nearest even.
    const float scaled = std::bit_cast<float>(magnitude) * 16777216.0f;
    std::uint32_t integer = static_cast<std::uint32_t>(scaled);
    const float remainder = scaled - static_cast<float>(integer);
    // Example: 3 * 2^-25 scales to 1.5, and since integer 1 is odd it rounds to 2. A result of
    // 1024 gives the bit pattern of the smallest normal half, which is the correct value.
    if (remainder > 0.5f || (remainder == 0.5f && (integer & 1u))) ++integer;
    return static_cast<std::uint16_t>(sign | integer);
  }
  std::uint32_t rounded = magnitude - 0x38000000u;  // rebias exponent 127 -> 15
  // This adds just under half a unit of bit 13, plus one more when bit 13 is set, so exact halves
  // round to even; a carry into the exponent field yields the correct next binade.
  rounded += 0xfffu + ((rounded >> 13) & 1u);
  return static_cast<std::uint16_t>(sign | (rounded >> 13));
}

void convertToFloat(DType type, const void* source, std::size_t count, float* destination) {
  const auto* bytes = static_cast<const unsigned char*>(source);
  if (type == DType::F32) {
    std::memcpy(destination, source, count * 4);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    std::uint16_t value;
    std::memcpy(&value, bytes + 2 * i, 2);
    // Any type other than F32 and BF16 is read as F16.
    destination[i] = type == DType::BF16 ? bf16ToFloat(value) : f16ToFloat(value);
  }
}

}  // namespace Compute
