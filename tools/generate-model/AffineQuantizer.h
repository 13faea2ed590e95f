// AffineQuantizer: mlx's affine quantization of weight rows. Each group of `groupSize` values
// along a row becomes one scale, one bias and unsigned `bits`-bit codes q with w ~ scale * q +
// bias; a row's codes are packed into 32-bit words as one little-endian bit stream (code j in
// bits j*bits .. j*bits + bits - 1, lowest first, straddling words for 3, 5 and 6 bits).
// Pure functions: callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Runtime/Compute/DType.h"

namespace ModelGenerator {

struct AffineFormat {
  unsigned bits = 0;  // 2, 3, 4, 5, 6 or 8; 0 for plain float weights
  std::size_t groupSize = 64;  // 32, 64 or 128
};

// Throws std::invalid_argument unless bits and group size are ones mlx supports.
void checkAffineFormat(const AffineFormat& format);

// A group's scale and bias as mlx computes them: the extreme of larger magnitude is the edge and
// gets code 0 (bias = edge); the scale has the sign that maps the other values to positive codes,
// a magnitude of (max - min) / (2^bits - 1) floored at 1e-7, and is then snapped so that the edge
// is a whole multiple of it (which makes zero exactly representable).
struct GroupParameters {
  float scale;
  float bias;
};
GroupParameters groupParameters(std::span<const float> group, unsigned bits);

// One quantized row: scales and biases as stored (rounded to `storage`), the codes computed from
// those stored values, and the codes packed.
struct QuantizedRow {
  std::vector<float> scales;  // cols / groupSize
  std::vector<float> biases;
  std::vector<std::uint8_t> codes;   // cols
  std::vector<std::uint32_t> words;  // cols * bits / 32
};
void quantizeRow(std::span<const float> row, const AffineFormat& format, Compute::DType storage, QuantizedRow& out);
// Only the scales and biases of `out` (codes and words are left as they are).
void rowParameters(std::span<const float> row, const AffineFormat& format, Compute::DType storage, QuantizedRow& out);

// Packs codes of `bits` bits into words (codes.size() * bits must be a multiple of 32).
void packCodes(std::span<const std::uint8_t> codes, unsigned bits, std::span<std::uint32_t> words);

// The weight a code stands for, in float as the runtime dequantizes: scale * q, then + bias.
// (With 16-bit scales and codes of at most 8 bits the product is exact, so this equals fmaf.)
inline float dequantize(float scale, std::uint8_t code, float bias) {
  const float product = scale * static_cast<float>(code);
  return product + bias;
}

// `value` rounded to `type` and back.
float roundThrough(Compute::DType type, float value);

}  // namespace ModelGenerator
