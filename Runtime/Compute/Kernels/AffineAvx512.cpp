// The AVX-512 VNNI product with affine-quantized weights. The input row is coded once as int16
// (x / s with s = max |x| / 32767), the 4- or 8-bit codes are widened to int16 pairs in registers,
// and vpdpwssd sums 32 products per instruction in exact integer arithmetic. Per group:
//   sum_k x_k (scale q_k + bias) = s * scale * sum_k code(x_k) q_k + bias * sum_k x_k,
// the first term from the integer sums, the second from the float group sums of the input.
// Compiled for that target here only; the AVX-512 table uses it on processors that have VNNI.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Compute/DType.h"
#include "Runtime/Compute/Kernels/KernelTable.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512dq,avx512vnni,avx2,fma,f16c"))), \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512dq,avx512vnni,avx2,fma,f16c")
// GCC 12's own intrinsics start from _mm512_undefined_*() values, which it then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Compute::Kernels {
namespace {

constexpr std::size_t blockCodes = 64;  // codes per step: two registers of 32 int16

// The coded input of one block of 64 holds its even-indexed elements first, then the odd ones, so
// that the codes of a block widen into two registers (even, odd) with two instructions.
struct CodePair {
  __m512i even, odd;
};

// 64 four-bit codes (32 bytes): the low nibbles are the even elements, the high ones the odd.
struct FourBitCodes {
  static constexpr unsigned bits = 4;
  static CodePair load(const unsigned char* p) {
    const __m512i bytes = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    return {_mm512_and_si512(bytes, _mm512_set1_epi16(0x0f)), _mm512_srli_epi16(bytes, 4)};
  }
};

// 64 eight-bit codes (64 bytes): as 16-bit words, the low byte is the even element.
struct EightBitCodes {
  static constexpr unsigned bits = 8;
  static CodePair load(const unsigned char* p) {
    const __m512i words = _mm512_loadu_si512(p);
    return {_mm512_and_si512(words, _mm512_set1_epi16(0xff)), _mm512_srli_epi16(words, 8)};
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

// The scales that multiply the integer sums of one block: one group's scale in every lane, or,
// for groups of 32, the first group's in the lanes 0-7 (which sum its elements) and the second's
// in lanes 8-15.
__m512 blockScales(const float* scales, std::size_t firstGroup, std::size_t groupSize) {
  if (groupSize >= blockCodes) return _mm512_set1_ps(scales[firstGroup]);
  return _mm512_insertf32x8(_mm512_set1_ps(scales[firstGroup]), _mm256_set1_ps(scales[firstGroup + 1]), 1);
}

constexpr std::size_t prefetchDistance = 4096;  // bytes ahead in the codes, past the memory latency

// sums[t][r] = sum over groups of scale[r][g] * (integer dot product of the coded input of token t
// with the codes of row r in group g). BlocksPerScale blocks share one scale (2 for groups of 128).
template <typename Codes, int Tokens, int Rows, std::size_t BlocksPerScale>
void affineTile(const std::int16_t* x, std::size_t xStride, const RowBlock& w, std::size_t groupSize,
                float (*sums)[Rows]) {
  __m512 total[Tokens][Rows];
  for (int t = 0; t < Tokens; ++t)
    for (int r = 0; r < Rows; ++r) total[t][r] = _mm512_setzero_ps();
  constexpr std::size_t blockBytes = blockCodes * Codes::bits / 8;
  const std::size_t blocks = w.groups * groupSize / blockCodes;
  const std::size_t groupsPerScale = groupSize >= blockCodes ? 1 : 2;
  for (std::size_t b0 = 0, firstGroup = 0; b0 < blocks; b0 += BlocksPerScale, firstGroup += groupsPerScale) {
    __m512i partial[Tokens][Rows];
    for (std::size_t i = 0; i < BlocksPerScale; ++i) {
      const std::size_t b = b0 + i;
      CodePair codes[Rows];
      for (int r = 0; r < Rows; ++r) {
        const unsigned char* row = w.codes + static_cast<std::size_t>(r) * w.rowBytes + b * blockBytes;
        // Rows are short streams the hardware prefetchers barely learn.
        _mm_prefetch(reinterpret_cast<const char*>(row + prefetchDistance), _MM_HINT_T0);
        codes[r] = Codes::load(row);
      }
      for (int t = 0; t < Tokens; ++t) {
        const std::int16_t* input = x + static_cast<std::size_t>(t) * xStride + b * blockCodes;
        const __m512i even = _mm512_loadu_si512(input), odd = _mm512_loadu_si512(input + blockCodes / 2);
        for (int r = 0; r < Rows; ++r) {
          const __m512i first = i == 0 ? _mm512_madd_epi16(even, codes[r].even)
                                       : _mm512_dpwssd_epi32(partial[t][r], even, codes[r].even);
          partial[t][r] = _mm512_dpwssd_epi32(first, odd, codes[r].odd);
        }
      }
    }
    for (int r = 0; r < Rows; ++r) {
      const __m512 scale = blockScales(w.scales + static_cast<std::size_t>(r) * w.groups, firstGroup, groupSize);
      for (int t = 0; t < Tokens; ++t) total[t][r] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(partial[t][r]), scale, total[t][r]);
    }
  }
  for (int t = 0; t < Tokens; ++t)
    for (int r = 0; r < Rows; ++r) sums[t][r] = reduce(total[t][r]);
}

template <typename Codes, int Tokens, int Rows>
void affineTile(const std::int16_t* x, std::size_t xStride, const RowBlock& w, std::size_t groupSize,
                float (*sums)[Rows]) {
  if (groupSize == 128) return affineTile<Codes, Tokens, Rows, 2>(x, xStride, w, groupSize, sums);
  affineTile<Codes, Tokens, Rows, 1>(x, xStride, w, groupSize, sums);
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

constexpr std::size_t rowBlock = 16;    // rows whose scales are converted at once
constexpr std::size_t tokenBlock = 64;  // tokens whose coded inputs stay in cache
constexpr int batchTokens = 4, batchRows = 2;
constexpr int singleRows = 4;

// Scales or biases of one row block to floats, sixteen at a time.
void toFloats(DType type, const unsigned char* source, std::size_t count, float* out) {
  if (type == DType::F32) return static_cast<void>(std::memcpy(out, source, count * sizeof(float)));
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i halves = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + 2 * i));
    _mm512_storeu_ps(out + i, type == DType::F16 ? _mm512_cvtph_ps(halves)
                                                 : _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(halves), 16)));
  }
  convertToFloat(type, source + 2 * i, count - i, out + i);
}

// Fetches the scales and biases of the next row block (bytes [from, to) of each) ahead of use.
void prefetchScales(const AffineQuantization& q, std::size_t from, std::size_t to) {
  for (std::size_t offset = from; offset < to; offset += 64) {
    _mm_prefetch(static_cast<const char*>(q.scales) + offset, _MM_HINT_T0);
    _mm_prefetch(static_cast<const char*>(q.biases) + offset, _MM_HINT_T0);
  }
}

template <typename Codes>
void affineMatmul(const AffineMatmulArgs& a) {
  const WeightMatrix& weight = *a.weight;
  const AffineQuantization& q = weight.quantization;
  const std::size_t groups = weight.cols / q.groupSize, scaleBytes = elementSize(q.scaleType);
  thread_local std::vector<float> scales, biases;
  scales.resize(rowBlock * groups);
  biases.resize(rowBlock * groups);
  // Blocks of tokens outside, rows inside: a thread's rows stay in its cache while the coded
  // inputs of one block are multiplied with them.
  for (std::size_t t0 = 0; t0 < a.tokens; t0 += tokenBlock) {
    const std::size_t t1 = std::min(a.tokens, t0 + tokenBlock);
    for (std::size_t r0 = a.rowBegin; r0 < a.rowEnd; r0 += rowBlock) {
      const std::size_t r1 = std::min(a.rowEnd, r0 + rowBlock);
      prefetchScales(q, r1 * groups * scaleBytes, std::min(a.rowEnd, r1 + rowBlock) * groups * scaleBytes);
      toFloats(q.scaleType, static_cast<const unsigned char*>(q.scales) + r0 * groups * scaleBytes, (r1 - r0) * groups,
               scales.data());
      toFloats(q.scaleType, static_cast<const unsigned char*>(q.biases) + r0 * groups * scaleBytes, (r1 - r0) * groups,
               biases.data());
      const RowBlock block{static_cast<const unsigned char*>(weight.data) + r0 * weight.rowBytes(), weight.rowBytes(),
                           scales.data(), biases.data(), groups};
      std::size_t t = t0;
      for (; t + batchTokens <= t1; t += batchTokens) affineRows<Codes, batchTokens, batchRows>(a, block, r0, r1, t);
      for (; t < t1; ++t) affineRows<Codes, 1, singleRows>(a, block, r0, r1, t);
    }
  }
}

}  // namespace

void matmulAffineAvx512(const AffineMatmulArgs& a) {
  if (!a.codedInput) return matmulAffinePortable(a);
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
  const auto code = [&](const float* at) {
    return _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(_mm512_mul_ps(_mm512_loadu_ps(at), factor)));
  };
  // Word indices into the concatenation of two registers: the even elements, then the odd ones.
  alignas(64) static constexpr auto evens = [] {
    std::array<std::int16_t, 32> indices{};
    for (std::size_t i = 0; i < 32; ++i) indices[i] = static_cast<std::int16_t>(2 * i);
    return indices;
  }();
  const __m512i evenIndices = _mm512_load_si512(evens.data());
  const __m512i oddIndices = _mm512_add_epi16(evenIndices, _mm512_set1_epi16(1));
  for (std::size_t i = 0; i < n; i += blockCodes) {
    const __m512i low = _mm512_inserti64x4(_mm512_castsi256_si512(code(x + i)), code(x + i + 16), 1);
    const __m512i high = _mm512_inserti64x4(_mm512_castsi256_si512(code(x + i + 32)), code(x + i + 48), 1);
    _mm512_storeu_si512(out + i, _mm512_permutex2var_epi16(low, evenIndices, high));
    _mm512_storeu_si512(out + i + blockCodes / 2, _mm512_permutex2var_epi16(low, oddIndices, high));
    blockSums[i / 32] = reduce(_mm512_add_ps(_mm512_loadu_ps(x + i), _mm512_loadu_ps(x + i + 16)));
    blockSums[i / 32 + 1] = reduce(_mm512_add_ps(_mm512_loadu_ps(x + i + 32), _mm512_loadu_ps(x + i + 48)));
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
