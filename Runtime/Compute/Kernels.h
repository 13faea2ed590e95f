// The operations of a decoder forward pass, each spread over the thread pool and run with the
// processor's best kernels. Activations are f32, row-major, one row per token; weights are
// matrices [rows = outputs, cols = inputs] in f32, f16 or bf16, or affine-quantized codes, used in
// place (converted as they are read). Call from one thread at a time (the default stream's); results do not depend on the
// number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "Runtime/Compute/DType.h"

namespace Compute {

// Affine quantization in groups along each row: element c of row r is
// w = scales[r][c / groupSize] * q + biases[r][c / groupSize], q an unsigned `bits`-bit code.
// A row's codes form one little-endian bit stream of 32-bit words, code c in bits c*bits to
// c*bits + bits - 1, lowest first. The scales and biases are [rows][cols / groupSize] in
// `scaleType`.
// `layout` Panels: re-laid out by prepareWeight() for the processor's kernels (see AffinePanels.h).
enum class AffineLayout { Rows, Panels };

struct AffineQuantization {
  unsigned bits = 0;  // 2, 3, 4, 5, 6 or 8; 0 when the matrix holds plain floats
  std::size_t groupSize = 0;  // 32, 64 or 128, dividing cols
  DType scaleType = DType::F32;
  const void* scales = nullptr;
  const void* biases = nullptr;
  AffineLayout layout = AffineLayout::Rows;
};

// A weight matrix used in place: plain `dtype` elements, or packed codes when quantized.
struct WeightMatrix {
  DType dtype = DType::F32;  // the element type of a plain matrix
  std::size_t rows = 0;
  std::size_t cols = 0;
  const void* data = nullptr;  // rows * rowBytes() bytes, any alignment
  AffineQuantization quantization;

  bool quantized() const { return quantization.bits != 0; }
  std::size_t rowBytes() const { return quantized() ? cols * quantization.bits / 8 : cols * elementSize(dtype); }
  std::size_t byteSize() const { return rows * rowBytes(); }
  // Bytes read for one product over the whole matrix: codes plus scales and biases.
  std::size_t bytesRead() const {
    return byteSize() + (quantized() ? 2 * rows * (cols / quantization.groupSize) * elementSize(quantization.scaleType) : 0);
  }
};

// Weight matrices as the kernels of this processor read them fastest: quantized matrices whose
// codes the kernels read faster in panels of rows (AffinePanels.h) are copied into that layout
// (same bits, about the same size); any other matrix is used where it is. preparedSize() gives
// the bytes the copy needs (0: none); prepareWeight() writes it to `storage` (64-byte aligned,
// preparedSize() bytes) and returns the matrix that reads it, calling `copied` for each range of
// rows [begin, end) it has finished with, in order (what `copied` throws ends the copy there).
// Spreads the work over the thread pool; callable from any thread.
using RowsCopied = std::function<void(std::size_t begin, std::size_t end)>;
std::size_t preparedSize(const WeightMatrix& matrix);
WeightMatrix prepareWeight(const WeightMatrix& matrix, void* storage, const RowsCopied& copied = {});

// One product of a shared input with a weight matrix: output[t][r] = input[t] · weight[r]
// (+ bias[r]), added to the old output when `accumulate` is set (a residual connection).
struct Projection {
  const WeightMatrix* weight;
  float* output;
  const float* bias = nullptr;
  bool accumulate = false;
};

// Runs every projection for `tokens` input rows of weight->cols floats; the projections may have
// different row counts but share cols. One call keeps all threads busy across all of them.
void project(const float* input, std::size_t tokens, std::span<const Projection> projections);

// The first half of a gated feed-forward in one parallel section: for every token and row r of
// the two matrices (of one shape), out[t][r] = act(gate[t][r]) * up[t][r], where gate and up are
// the two projections' outputs ([tokens][rows] scratch they write) and act is SiLU or GELU's tanh
// form. Each thread combines the rows it projected while they are in its cache; out may be
// gate.output or up.output. Neither projection accumulates.
enum class GateActivation { SiLU, GeluTanh };
void projectGated(const float* input, std::size_t tokens, const Projection& gate, const Projection& up,
                  GateActivation activation, float* out);

// Copies rows `indices` of a weight matrix (an embedding lookup; indices below matrix.rows) to
// `out` as floats, one row of matrix.cols after another.
void gatherRows(const WeightMatrix& matrix, std::span<const std::int32_t> indices, float* out);

// out[t] = x[t] / rms(x[t]) * weight, for `tokens` rows of `width` (out may equal x).
void rmsNorm(const float* x, const float* weight, std::size_t tokens, std::size_t width, float eps, float* out);

void softmax(float* x, std::size_t n);

struct AttentionShape {
  std::size_t heads = 0;
  std::size_t kvHeads = 0;  // query head h reads kv head h / (heads / kvHeads)
  std::size_t headDim = 0;
  float scale = 1.0f;
};

// Causal attention for `tokens` queries [token][head][headDim] at positions firstPosition..:
// the query at position p attends to cached positions 0..p. keys and values are laid out
// [kvHead][capacity][headDim] and hold at least firstPosition + tokens positions.
// output is [token][head][headDim].
void attention(const float* queries, std::size_t tokens, std::size_t firstPosition, const float* keys,
               const float* values, std::size_t capacity, const AttentionShape& shape, float* output);

}  // namespace Compute
