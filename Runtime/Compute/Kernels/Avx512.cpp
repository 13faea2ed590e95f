// The AVX-512 kernels (F, BW, VL, DQ): sixteen floats per register, masked loads for tails.
// Compiled for that target here only; activeKernels() calls them only on processors that have it.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "Runtime/Compute/Kernels/KernelTable.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma,f16c"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,avx2,fma,f16c")
// GCC 12's own intrinsics start from _mm512_undefined_*() values, which it then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Compute::Kernels {
namespace {

// The same traits as the AVX2 kernels', sixteen elements per load. loadPart reads only the lanes
// set in mask and zeroes the rest; masked-off lanes touch no memory, so a tail at the end of a
// buffer can be read.
struct F32Weight {
  static constexpr std::size_t bytes = 4;
  using Input = float;
  static __m512 load(const unsigned char* p) { return _mm512_loadu_ps(p); }
  static __m512 loadPart(const unsigned char* p, __mmask16 mask) { return _mm512_maskz_loadu_ps(mask, p); }
};
struct F16Weight {
  static constexpr std::size_t bytes = 2;
  using Input = float;
  static __m512 load(const unsigned char* p) {
    return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static __m512 loadPart(const unsigned char* p, __mmask16 mask) {
    // The mask selects 16-bit elements, so only the tail's halves are read before conversion.
    return _mm512_cvtph_ps(_mm256_maskz_loadu_epi16(mask, p));
  }
};
struct BF16Weight {
  static constexpr std::size_t bytes = 2;
  using Input = float;
  // As with bf16 elsewhere: each 16-bit value becomes the upper half of a float.
  static __m512 widen(__m256i halves) {
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(halves), 16));
  }
  static __m512 load(const unsigned char* p) {
    return widen(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static __m512 loadPart(const unsigned char* p, __mmask16 mask) { return widen(_mm256_maskz_loadu_epi16(mask, p)); }
};

// A 4 x 4 tile keeps sixteen accumulators, and each loaded weight vector serves four tokens.
constexpr int tileTokens = 4;
constexpr int tileRows = 4;
// How many rows ahead, at rowBytes each, the prefetches in matmulTile and addWeightedBlock reach.
constexpr std::size_t prefetchRows = 8;

// Gives the same result layout as the AVX2 tile, with 16-column steps. The tail is handled with
// one masked step instead of scalars: input and weight lanes past cols are both zero, so their
// products add nothing. Each accumulator is reduced only once, at the end.
template <typename Weight, int Tokens, int Rows>
void matmulTile(const float* x, std::size_t xStride, const unsigned char* w, std::size_t rowBytes,
                std::size_t cols, float (*sums)[Rows]) {
  __m512 acc[Tokens][Rows];
  for (int t = 0; t < Tokens; ++t)
    for (int r = 0; r < Rows; ++r) acc[t][r] = _mm512_setzero_ps();
  std::size_t k = 0;
  for (; k + 16 <= cols; k += 16) {
    __m512 weights[Rows];
    for (int r = 0; r < Rows; ++r) {
      const unsigned char* row = w + static_cast<std::size_t>(r) * rowBytes + k * Weight::bytes;
      // Rows are short streams that hardware prefetchers barely learn: fetch the next tile's.
      _mm_prefetch(reinterpret_cast<const char*>(row + prefetchRows * rowBytes), _MM_HINT_T0);
      weights[r] = Weight::load(row);
    }
    for (int t = 0; t < Tokens; ++t) {
      const __m512 input = _mm512_loadu_ps(x + static_cast<std::size_t>(t) * xStride + k);
      for (int r = 0; r < Rows; ++r) acc[t][r] = _mm512_fmadd_ps(input, weights[r], acc[t][r]);
    }
  }
  if (k < cols) {
    // cols - k is 1..15 here; with cols = 20, k = 16 and the mask is 0b1111.
    const __mmask16 mask = static_cast<__mmask16>((1u << (cols - k)) - 1);
    __m512 weights[Rows];
    for (int r = 0; r < Rows; ++r)
      weights[r] = Weight::loadPart(w + static_cast<std::size_t>(r) * rowBytes + k * Weight::bytes, mask);
    for (int t = 0; t < Tokens; ++t) {
      const __m512 input = _mm512_maskz_loadu_ps(mask, x + static_cast<std::size_t>(t) * xStride + k);
      for (int r = 0; r < Rows; ++r) acc[t][r] = _mm512_fmadd_ps(input, weights[r], acc[t][r]);
    }
  }
  for (int t = 0; t < Tokens; ++t)
    for (int r = 0; r < Rows; ++r) sums[t][r] = _mm512_reduce_add_ps(acc[t][r]);
}

#include "Runtime/Compute/Kernels/MatmulDriver.inc"

void matmulF32(const MatmulArgs& a) { matmulDriver<F32Weight>(a); }
void matmulF16(const MatmulArgs& a) { matmulDriver<F16Weight>(a); }
void matmulBF16(const MatmulArgs& a) { matmulDriver<BF16Weight>(a); }

// A one-token, one-row tile; the zero strides are never applied.
float dot(const float* a, const float* b, std::size_t n) {
  float sums[1][1];
  matmulTile<F32Weight, 1, 1>(a, 0, reinterpret_cast<const unsigned char*>(b), 0, n, sums);
  return sums[0][0];
}

#include "Runtime/Compute/Kernels/Elementwise.inc"

// addWeightedRows with the sums in registers: Sets sets by 64 floats of y at a time (masked past
// n), each row of x loaded once for them. The same additions in the same order as the plain loop.
template <int Sets>
void addWeightedBlock(float* y, std::size_t yStride, const float* weights, std::size_t weightStride, const float* x,
                      std::size_t count, std::size_t n, std::size_t i0) {
  // For each set s and each i in [i0, i0 + 64) below n, this adds the sum over j of weights[s *
  // weightStride + j] * x[j * n + i] to y[s * yStride + i]. y is read once, the sums stay in Sets
  // * 4 registers for all count rows, and y is stored once.
  constexpr int vectors = 4;
  __mmask16 masks[vectors];
  // The lanes of each 16-float vector that lie below n. For example, with n = 100 and i0 = 64,
  // vectors 0 and 1 are full, vector 2 has 4 lanes (0xF) and vector 3 has none. Masked loads and
  // stores neither read nor change y or x past n.
  for (int v = 0; v < vectors; ++v) {
    const std::size_t first = i0 + 16 * static_cast<std::size_t>(v);
    const std::size_t left = n > first ? n - first : 0;
    masks[v] = left >= 16 ? static_cast<__mmask16>(0xffff) : static_cast<__mmask16>((1u << left) - 1);
  }
  __m512 sums[Sets][vectors];
  for (int s = 0; s < Sets; ++s)
    for (int v = 0; v < vectors; ++v)
      sums[s][v] = _mm512_maskz_loadu_ps(masks[v], y + static_cast<std::size_t>(s) * yStride + i0 + 16 * v);
  // Rows are taken in ascending j, so each element gets its additions in the plain loop's order.
  for (std::size_t j = 0; j < count; ++j) {
    __m512 row[vectors];
    for (int v = 0; v < vectors; ++v) {
      // Short rows that hardware prefetchers barely learn (as matmulTile's): fetch a later one.
      _mm_prefetch(reinterpret_cast<const char*>(x + (j + prefetchRows) * n + i0 + 16 * v), _MM_HINT_T0);
      row[v] = _mm512_maskz_loadu_ps(masks[v], x + j * n + i0 + 16 * v);
    }
    for (int s = 0; s < Sets; ++s) {
      const __m512 weight = _mm512_set1_ps(weights[static_cast<std::size_t>(s) * weightStride + j]);
      for (int v = 0; v < vectors; ++v) sums[s][v] = _mm512_fmadd_ps(weight, row[v], sums[s][v]);
    }
  }
  for (int s = 0; s < Sets; ++s)
    for (int v = 0; v < vectors; ++v)
      _mm512_mask_storeu_ps(y + static_cast<std::size_t>(s) * yStride + i0 + 16 * v, masks[v], sums[s][v]);
}

// Takes the sets up to four at a time and sweeps n in 64-float blocks for each group. For example,
// sets = 6 runs a group of 4 and then one of 2, and n = 100 needs blocks at 0 and 64.
void addWeightedRows(float* y, std::size_t yStride, const float* weights, std::size_t weightStride, std::size_t sets,
                     const float* x, std::size_t count, std::size_t n) {
  for (std::size_t s = 0; s < sets;) {
    float* setRows = y + s * yStride;
    const float* setWeights = weights + s * weightStride;
    const std::size_t taken = std::min<std::size_t>(sets - s, 4);
    for (std::size_t i0 = 0; i0 < n; i0 += 64) {
      // Maps the run-time count onto a compile-time Sets so the register arrays have a fixed size;
      // 1 falls to default.
      switch (taken) {
        case 4: addWeightedBlock<4>(setRows, yStride, setWeights, weightStride, x, count, n, i0); break;
        case 3: addWeightedBlock<3>(setRows, yStride, setWeights, weightStride, x, count, n, i0); break;
        case 2: addWeightedBlock<2>(setRows, yStride, setWeights, weightStride, x, count, n, i0); break;
        default: addWeightedBlock<1>(setRows, yStride, setWeights, weightStride, x, count, n, i0); break;
      }
    }
    s += taken;
  }
}

}  // namespace
}  // namespace Compute::Kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace Compute::Kernels {

// One VNNI check picks the affine product and the input encoder (null without VNNI) and sets
// whether matrices are laid out in panels. The table is built once, on the first call.
const KernelTable& avx512Kernels() {
  static const KernelTable table{.name = "avx512",
                                 .matmulF32 = matmulF32,
                                 .matmulF16 = matmulF16,
                                 .matmulBF16 = matmulBF16,
                                 .dot = dot,
                                 .addWeightedRows = addWeightedRows,
                                 .rmsNorm = elementwiseRmsNorm,
                                 .swiglu = elementwiseSwiglu,
                                 .gelu = elementwiseGelu,
                                 .softmax = elementwiseSoftmax,
                                 .rope = elementwiseRope,
                                 .matmulAffine = avx512VnniSupported() ? matmulAffineAvx512 : matmulAffinePortable,
                                 .encodeAffineInput = avx512VnniSupported() ? encodeAffineInputAvx512 : nullptr,
                                 .affinePanels = avx512VnniSupported()};
  return table;
}

// Also requires avx2Supported(), that is AVX2 and FMA.
bool avx512Supported() {
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") && avx2Supported();
}

}  // namespace Compute::Kernels
