/*
 * Dequantizes one weight row. Panel layouts go to dequantizePanelRow(); otherwise the row is split
 * into cols / groupSize groups, each with its own scale and bias. The scales and biases are stored
 * row by row: with cols 64 and groupSize 32, row r's values start at r * 2 * scaleBytes.
 */
#include "Runtime/Compute/AffineCodes.h"

#include "Runtime/Compute/AffinePanels.h"

namespace Compute {

void dequantizeRow(const WeightMatrix& matrix, std::size_t row, float* out) {
  if (matrix.quantization.layout == AffineLayout::Panels) return dequantizePanelRow(matrix, row, out);
  const AffineQuantization& q = matrix.quantization;
  const std::size_t groups = matrix.cols / q.groupSize;
  const std::size_t scaleBytes = elementSize(q.scaleType);
  float scales[1], biases[1];
  const auto* codes = static_cast<const unsigned char*>(matrix.data) + row * matrix.rowBytes();
  const auto* scaleRow = static_cast<const unsigned char*>(q.scales) + row * groups * scaleBytes;
  const auto* biasRow = static_cast<const unsigned char*>(q.biases) + row * groups * scaleBytes;
  for (std::size_t g = 0; g < groups; ++g) {
    convertToFloat(q.scaleType, scaleRow + g * scaleBytes, 1, scales);
    convertToFloat(q.scaleType, biasRow + g * scaleBytes, 1, biases);
    for (std::size_t c = g * q.groupSize; c < (g + 1) * q.groupSize; ++c) {
      // The product is rounded to float before the bias is added. For example, a code of 3 with
      // scale 0.5 and bias -1 gives 1.5, then 0.5.
      const float scaled = scales[0] * static_cast<float>(affineCode(codes, c, q.bits));
      out[c] = scaled + biases[0];
    }
  }
}

}  // namespace Compute
