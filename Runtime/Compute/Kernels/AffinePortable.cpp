// The portable product with affine-quantized weights: each row is dequantized once into a
// per-thread buffer and multiplied with every input row by the portable dot product, so results
// equal the float kernels' on the dequantized matrix exactly.
#include <vector>

#include "Runtime/Compute/AffineCodes.h"
#include "Runtime/Compute/Kernels/KernelTable.h"

namespace Compute::Kernels {

void matmulAffinePortable(const AffineMatmulArgs& a) {
  const WeightMatrix& weight = *a.weight;
  FOUNDATION_REQUIRE(a.rowBegin <= a.rowEnd && a.rowEnd <= weight.rows, "the rows lie within the matrix");
  const auto dot = portableKernels().dot;
  thread_local std::vector<float> row;
  row.resize(weight.cols);
  for (std::size_t r = a.rowBegin; r < a.rowEnd; ++r) {
    dequantizeRow(weight, r, row.data());
    for (std::size_t t = 0; t < a.tokens; ++t) {
      float value = dot(a.input + t * weight.cols, row.data(), weight.cols);
      if (a.bias) value += a.bias[r];
      float& out = a.output[t * a.outputStride + r];
      out = a.accumulate ? out + value : value;
    }
  }
}

}  // namespace Compute::Kernels
