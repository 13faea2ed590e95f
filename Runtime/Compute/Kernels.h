// The operations of a decoder forward pass, each spread over the thread pool and run with the
// processor's best kernels. Activations are f32, row-major, one row per token; weights are
// matrices [rows = outputs, cols = inputs] in f32, f16 or bf16 used in place (converted as they
// are read). Call from one thread at a time (the default stream's); results do not depend on the
// number of threads.
#pragma once

#include <cstddef>
#include <span>

#include "Runtime/Compute/DType.h"

namespace Compute {

struct WeightMatrix {
  DType dtype = DType::F32;
  std::size_t rows = 0;
  std::size_t cols = 0;
  const void* data = nullptr;  // rows * cols elements, any alignment

  std::size_t rowBytes() const { return cols * elementSize(dtype); }
  std::size_t byteSize() const { return rows * rowBytes(); }
};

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

// Copies row `index` of a weight matrix (an embedding lookup) to `out` as floats.
void gatherRow(const WeightMatrix& matrix, std::size_t index, float* out);

// out[t] = x[t] / rms(x[t]) * weight, for `tokens` rows of `width` (out may equal x).
void rmsNorm(const float* x, const float* weight, std::size_t tokens, std::size_t width, float eps, float* out);

// out = silu(gate) * up and out = gelu_tanh(gate) * up, element-wise over n values.
void swiglu(const float* gate, const float* up, std::size_t n, float* out);
void gelu(const float* gate, const float* up, std::size_t n, float* out);

void softmax(float* x, std::size_t n);

void add(float* y, const float* x, std::size_t n);  // y += x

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
