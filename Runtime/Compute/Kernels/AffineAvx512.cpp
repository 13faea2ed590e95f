// The AVX-512 VNNI product with affine-quantized weights. The input row is coded once as int16
// (x / s with s = max |x| / 32767), the 4- or 8-bit codes are widened to int16 pairs in registers,
// and vpdpwssd sums 32 products per instruction in exact integer arithmetic. Per group:
//   sum_k x_k (scale q_k + bias) = s * scale * sum_k code(x_k) q_k + bias * sum_k x_k,
// the first term from the integer sums, the second from the float group sums of the input.
// Compiled for that target here only; the AVX-512 table uses it on processors that have VNNI.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Runtime/Compute/DType.h"
#include "Runtime/Compute/Kernels/KernelTable.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vnni,avx2,fma"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,avx512vnni,avx2,fma")
// GCC 12's own intrinsics start from _mm512_undefined_*() values, which it then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Compute::Kernels {
namespace {

constexpr std::size_t codesPerStep = 32;  // one register of int16 pairs

// 32 four-bit codes (16 bytes) as 16 dwords, each holding codes 2i (low half) and 2i + 1.
struct FourBitCodes {
  static constexpr unsigned bits = 4;
  static __m512i load(const unsigned char* p) {
    const __m512i bytes = _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    // (bytes | bytes << 12) & 0x000f000f: the low nibble stays, the high one moves to bit 16.
    return _mm512_ternarylogic_epi32(bytes, _mm512_slli_epi32(bytes, 12), _mm512_set1_epi32(0x000f000f), 0xa8);
  }
};

// 32 eight-bit codes (32 bytes) widened to int16.
struct EightBitCodes {
  static constexpr unsigned bits = 8;
  static __m512i load(const unsigned char* p) {
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
};

// The weight rows of one call, with their scales and biases as floats ([row][group]).
struct RowBlock {
  const unsigned char* codes;  // first row
  std::size_t rowBytes;
  const float* scales;
  const float* biases;
  std::size_t groups;
};

float reduce(__m512 v) { return _mm512_reduce_add_ps(v); }

// sums[t][r] = sum over groups of scale[r][g] * (integer dot product of the coded input of token t
// with the codes of row r in group g).
template <typename Codes, int Tokens, int Rows>
void affineTile(const std::int16_t* x, std::size_t xStride, const RowBlock& w, std::size_t groupSize,
                float (*sums)[Rows]) {
  __m512 total[Tokens][Rows];
  for (int t = 0; t < Tokens; ++t)
    for (int r = 0; r < Rows; ++r) total[t][r] = _mm512_setzero_ps();
  const std::size_t stepBytes = codesPerStep * Codes::bits / 8;
  for (std::size_t g = 0; g < w.groups; ++g) {
    __m512i partial[Tokens][Rows];
    for (int t = 0; t < Tokens; ++t)
      for (int r = 0; r < Rows; ++r) partial[t][r] = _mm512_setzero_si512();
    for (std::size_t k = g * groupSize; k < (g + 1) * groupSize; k += codesPerStep) {
      __m512i codes[Rows];
      for (int r = 0; r < Rows; ++r) {
        const unsigned char* row = w.codes + static_cast<std::size_t>(r) * w.rowBytes + k / codesPerStep * stepBytes;
        // Rows are short streams the hardware prefetchers barely learn: fetch the next tile's.
        _mm_prefetch(reinterpret_cast<const char*>(row + static_cast<std::size_t>(Rows) * w.rowBytes), _MM_HINT_T0);
        codes[r] = Codes::load(row);
      }
      for (int t = 0; t < Tokens; ++t) {
        const __m512i input = _mm512_loadu_si512(x + static_cast<std::size_t>(t) * xStride + k);
        for (int r = 0; r < Rows; ++r) partial[t][r] = _mm512_dpwssd_epi32(partial[t][r], input, codes[r]);
      }
    }
    for (int r = 0; r < Rows; ++r) {
      const __m512 scale = _mm512_set1_ps(w.scales[static_cast<std::size_t>(r) * w.groups + g]);
      for (int t = 0; t < Tokens; ++t) total[t][r] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(partial[t][r]), scale, total[t][r]);
    }
  }
  for (int t = 0; t < Tokens; ++t)
    for (int r = 0; r < Rows; ++r) sums[t][r] = reduce(total[t][r]);
}

float dotFloats(const float* a, const float* b, std::size_t n) {
  __m512 sum = _mm512_setzero_ps();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) sum = _mm512_fmadd_ps(_mm512_loadu_ps(a + i), _mm512_loadu_ps(b + i), sum);
  if (i < n) {
    const __mmask16 mask = static_cast<__mmask16>((1u << (n - i)) - 1);
    sum = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(mask, a + i), _mm512_maskz_loadu_ps(mask, b + i), sum);
  }
  return reduce(sum);
}

template <int Tokens, int Rows>
void storeTile(const AffineMatmulArgs& a, const RowBlock& w, std::size_t token, std::size_t row,
               std::size_t firstRowOfBlock, const float (*sums)[Rows]) {
  for (int t = 0; t < Tokens; ++t) {
    const std::size_t tk = token + static_cast<std::size_t>(t);
    float* out = a.output + tk * a.outputStride;
    for (int r = 0; r < Rows; ++r) {
      const std::size_t rr = row + static_cast<std::size_t>(r);
      float value = a.inputScales[tk] * sums[t][r] +
                    dotFloats(w.biases + (rr - firstRowOfBlock) * w.groups, a.groupSums + tk * w.groups, w.groups);
      if (a.bias) value += a.bias[rr];
      out[rr] = a.accumulate ? out[rr] + value : value;
    }
  }
}

template <typename Codes, int Tokens, int Rows>
void affineRows(const AffineMatmulArgs& a, const RowBlock& block, std::size_t firstRow, std::size_t rowEnd,
                std::size_t token) {
  const std::size_t cols = a.weight->cols, groupSize = a.weight->quantization.groupSize;
  const std::int16_t* x = a.codedInput + token * cols;
  std::size_t row = firstRow;
  for (; row + Rows <= rowEnd; row += Rows) {
    RowBlock tile = block;
    tile.codes += (row - firstRow) * block.rowBytes;
    tile.scales += (row - firstRow) * block.groups;
    float sums[Tokens][Rows];
    affineTile<Codes, Tokens, Rows>(x, cols, tile, groupSize, sums);
    storeTile<Tokens, Rows>(a, block, token, row, firstRow, sums);
  }
  for (; row < rowEnd; ++row) {
    RowBlock tile = block;
    tile.codes += (row - firstRow) * block.rowBytes;
    tile.scales += (row - firstRow) * block.groups;
    float sums[Tokens][1];
    affineTile<Codes, Tokens, 1>(x, cols, tile, groupSize, sums);
    storeTile<Tokens, 1>(a, block, token, row, firstRow, sums);
  }
}

constexpr std::size_t rowBlock = 16;  // rows whose scales are converted at once; their codes stay in cache
constexpr int batchTokens = 4, batchRows = 2;
constexpr int singleRows = 4;

template <typename Codes>
void affineMatmul(const AffineMatmulArgs& a) {
  const WeightMatrix& weight = *a.weight;
  const AffineQuantization& q = weight.quantization;
  const std::size_t groups = weight.cols / q.groupSize, scaleBytes = elementSize(q.scaleType);
  thread_local std::vector<float> scales, biases;
  scales.resize(rowBlock * groups);
  biases.resize(rowBlock * groups);
  for (std::size_t r0 = a.rowBegin; r0 < a.rowEnd; r0 += rowBlock) {
    const std::size_t r1 = std::min(a.rowEnd, r0 + rowBlock);
    convertToFloat(q.scaleType, static_cast<const unsigned char*>(q.scales) + r0 * groups * scaleBytes,
                   (r1 - r0) * groups, scales.data());
    convertToFloat(q.scaleType, static_cast<const unsigned char*>(q.biases) + r0 * groups * scaleBytes,
                   (r1 - r0) * groups, biases.data());
    const RowBlock block{static_cast<const unsigned char*>(weight.data) + r0 * weight.rowBytes(), weight.rowBytes(),
                         scales.data(), biases.data(), groups};
    std::size_t t = 0;
    for (; t + batchTokens <= a.tokens; t += batchTokens) affineRows<Codes, batchTokens, batchRows>(a, block, r0, r1, t);
    for (; t < a.tokens; ++t) affineRows<Codes, 1, singleRows>(a, block, r0, r1, t);
  }
}

}  // namespace

void matmulAffineAvx512(const AffineMatmulArgs& a) {
  switch (a.weight->quantization.bits) {
    case 4: return affineMatmul<FourBitCodes>(a);
    case 8: return affineMatmul<EightBitCodes>(a);
    default: return matmulAffinePortable(a);
  }
}

void encodeAffineInputAvx512(const float* x, std::size_t n, std::int16_t* out, float* scale, float* blockSums) {
  __m512 largest = _mm512_setzero_ps();
  for (std::size_t i = 0; i < n; i += 16) largest = _mm512_max_ps(largest, _mm512_abs_ps(_mm512_loadu_ps(x + i)));
  const float maximum = _mm512_reduce_max_ps(largest);
  *scale = maximum / 32767.0f;
  const __m512 factor = _mm512_set1_ps(maximum > 0.0f ? 32767.0f / maximum : 0.0f);
  for (std::size_t i = 0; i < n; i += codesPerStep) {
    const __m512 low = _mm512_loadu_ps(x + i), high = _mm512_loadu_ps(x + i + 16);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(_mm512_mul_ps(low, factor))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16),
                        _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(_mm512_mul_ps(high, factor))));
    blockSums[i / codesPerStep] = reduce(_mm512_add_ps(low, high));
  }
}

}  // namespace Compute::Kernels

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC diagnostic pop
#pragma GCC pop_options
#endif

namespace Compute::Kernels {

bool avx512VnniSupported() { return avx512Supported() && __builtin_cpu_supports("avx512vnni"); }

}  // namespace Compute::Kernels
