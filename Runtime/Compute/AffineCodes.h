// Reading affine-quantized weight rows: one code from a row's bit stream, and a whole row
// dequantized to floats (w = scale * q + bias, the product rounded before the sum). Used for
// embedding lookups and by the portable kernels; pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Runtime/Compute/Kernels.h"

namespace Compute {

// Code `index` of a row of `bits`-bit codes packed lowest bits first (never reads past the code).
inline unsigned affineCode(const unsigned char* row, std::size_t index, unsigned bits) {
  const std::size_t bit = index * bits;
  const unsigned shift = static_cast<unsigned>(bit % 8);
  unsigned window = row[bit / 8];
  if (shift + bits > 8) window |= static_cast<unsigned>(row[bit / 8 + 1]) << 8;
  return (window >> shift) & ((1u << bits) - 1);
}

// Writes the `matrix.cols` weights of row `row` of a quantized matrix to `out`.
void dequantizeRow(const WeightMatrix& matrix, std::size_t row, float* out);

}  // namespace Compute
