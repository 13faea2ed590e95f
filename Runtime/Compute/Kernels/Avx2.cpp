// The AVX2 kernels (with FMA and F16C): eight floats per register, scalar tails.
// Compiled for that target here only; activeKernels() calls them only on processors that have it.
#include <immintrin.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Runtime/Compute/Kernels/KernelTable.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma,f16c"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c")
#endif

namespace Compute::Kernels {
namespace {

// Reads two bytes through memcpy, so the pointer needs no alignment; the value is in the
// processor's byte order.
std::uint16_t loadHalf(const unsigned char* p) {
  std::uint16_t value;
  std::memcpy(&value, p, 2);
  return value;
}

// The weight traits matmulTile reads: bytes per element, a load of eight consecutive elements as
// floats, and loadOne for the scalar tail past the last multiple of 8 columns.
struct F32Weight {
  static constexpr std::size_t bytes = 4;
  using Input = float;
  static __m256 load(const unsigned char* p) { return _mm256_loadu_ps(reinterpret_cast<const float*>(p)); }
  static float loadOne(const unsigned char* p) {
    float value;
    std::memcpy(&value, p, 4);
    return value;
  }
};
struct F16Weight {
  static constexpr std::size_t bytes = 2;
  using Input = float;
  // Reads eight halves (16 bytes) and widens them to floats with F16C.
  static __m256 load(const unsigned char* p) {
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static float loadOne(const unsigned char* p) { return _cvtsh_ss(loadHalf(p)); }
};
struct BF16Weight {
  static constexpr std::size_t bytes = 2;
  using Input = float;
  // Widens each 16-bit value to 32 bits and shifts it into the upper half, which gives the float
  // whose top 16 bits they are: 0x3F80 becomes 0x3F800000, which is 1.0f.
  static __m256 load(const unsigned char* p) {
    const __m128i halves = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_cvtepu16_epi32(halves), 16));
  }
  static float loadOne(const unsigned char* p) {
    const std::uint32_t bits = static_cast<std::uint32_t>(loadHalf(p)) << 16;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
  }
};

// Adds the upper four lanes to the lower four, then the upper pair to the lower pair, then lane 1
// to lane 0; the fixed order means the same vector always gives the same sum.
float horizontalSum(__m256 v) {
  __m128 sum = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  sum = _mm_add_ps(sum, _mm_movehl_ps(sum, sum));
  sum = _mm_add_ss(sum, _mm_shuffle_ps(sum, sum, 1));
  return _mm_cvtss_f32(sum);
}

constexpr int tileTokens = 2;
constexpr int tileRows = 4;

// sums[t][r] is the dot product of input token t (x + t * xStride) with weight row r (w + r *
// rowBytes) over cols. Each 8-column step loads the Rows weight vectors once and reuses them for
// every token, keeping Tokens * Rows accumulators. Columns past the last multiple of 8 are added
// one by one after the horizontal sum, so cols need not divide by 8: with cols = 20, vectors cover
// 0..15 and 16..19 go through loadOne.
template <typename Weight, int Tokens, int Rows>
void matmulTile(const float* x, std::size_t xStride, const unsigned char* w, std::size_t rowBytes,
                std::size_t cols, float (*sums)[Rows]) {
  __m256 acc[Tokens][Rows];
  for (int t = 0; t < Tokens; ++t)
    for (int r = 0; r < Rows; ++r) acc[t][r] = _mm256_setzero_ps();
  std::size_t k = 0;
  for (; k + 8 <= cols; k += 8) {
    __m256 weights[Rows];
    for (int r = 0; r < Rows; ++r) weights[r] = Weight::load(w + static_cast<std::size_t>(r) * rowBytes + k * Weight::bytes);
    for (int t = 0; t < Tokens; ++t) {
      const __m256 input = _mm256_loadu_ps(x + static_cast<std::size_t>(t) * xStride + k);
      for (int r = 0; r < Rows; ++r) acc[t][r] = _mm256_fmadd_ps(input, weights[r], acc[t][r]);
    }
  }
  for (int t = 0; t < Tokens; ++t) {
    const float* input = x + static_cast<std::size_t>(t) * xStride;
    for (int r = 0; r < Rows; ++r) {
      float sum = horizontalSum(acc[t][r]);
      const unsigned char* row = w + static_cast<std::size_t>(r) * rowBytes;
      for (std::size_t j = k; j < cols; ++j) sum += input[j] * Weight::loadOne(row + j * Weight::bytes);
      sums[t][r] = sum;
    }
  }
}

#include "Runtime/Compute/Kernels/MatmulDriver.inc"

void matmulF32(const MatmulArgs& a) { matmulDriver<F32Weight>(a); }
void matmulF16(const MatmulArgs& a) { matmulDriver<F16Weight>(a); }
void matmulBF16(const MatmulArgs& a) { matmulDriver<BF16Weight>(a); }

// A one-token, one-row tile whose strides are never applied because t and r stay 0; b is read as
// f32 weight bytes.
float dot(const float* a, const float* b, std::size_t n) {
  float sums[1][1];
  matmulTile<F32Weight, 1, 1>(a, 0, reinterpret_cast<const unsigned char*>(b), 0, n, sums);
  return sums[0][0];
}

#include "Runtime/Compute/Kernels/Elementwise.inc"

}  // namespace
}  // namespace Compute::Kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace Compute::Kernels {

// The affine product here is the portable one. Members not named keep their default values, and
// the table is built once, on the first call.
const KernelTable& avx2Kernels() {
  static const KernelTable table{.name = "avx2",
                                 .matmulF32 = matmulF32,
                                 .matmulF16 = matmulF16,
                                 .matmulBF16 = matmulBF16,
                                 .dot = dot,
                                 .addWeightedRows = elementwiseAddWeightedRows,
                                 .rmsNorm = elementwiseRmsNorm,
                                 .swiglu = elementwiseSwiglu,
                                 .gelu = elementwiseGelu,
                                 .softmax = elementwiseSoftmax,
                                 .rope = elementwiseRope,
                                 .matmulAffine = matmulAffinePortable};
  return table;
}

// Requires both avx2 and fma.
bool avx2Supported() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

}  // namespace Compute::Kernels
