// The panel layout of 4- and 8-bit affine-quantized matrices, which the AVX-512 kernels read
// with one register per 16 rows: rows are taken 16 at a time (the last panel padded with zero
// codes, scales and biases), and a panel's codes are stored as blocks of 64 bytes, one 32-bit word
// per row holding the row's next 32 / bits codes (the even-indexed ones in the low half of the
// word, the odd ones in the high half, each half lowest first). Scales and biases are stored per
// panel and group as 16 values, one per row. Pure functions, callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "Runtime/Compute/Kernels.h"

namespace Compute {

constexpr std::size_t panelRows = 16;
constexpr std::size_t panelBlockBytes = panelRows * sizeof(std::uint32_t);

inline bool panelsSupport(const AffineQuantization& q) { return q.bits == 4 || q.bits == 8; }
inline std::size_t panelCount(std::size_t rows) { return (rows + panelRows - 1) / panelRows; }

// Bytes of the codes and of the scales (as many again for the biases) of a matrix in panels.
std::size_t panelCodeBytes(const WeightMatrix& matrix);
std::size_t panelScaleBytes(const WeightMatrix& matrix);

// Re-lays out the panels [panelBegin, panelEnd) of a row-layout matrix into `codes`, `scales` and
// `biases`, buffers of the sizes above.
void packPanels(const WeightMatrix& rowLayout, std::size_t panelBegin, std::size_t panelEnd, unsigned char* codes,
                unsigned char* scales, unsigned char* biases);

// Writes the `matrix.cols` weights of row `row` of a matrix in panels to `out`.
void dequantizePanelRow(const WeightMatrix& matrix, std::size_t row, float* out);

}  // namespace Compute
