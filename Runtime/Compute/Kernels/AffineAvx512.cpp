// The AVX-512 VNNI product with affine-quantized weights in panels (AffinePanels.h). The input
// row is coded once as int16 (x / s with s = max |x| / 32767); one register holds a pair of codes
// for each of 16 rows, and vpdpwssd multiplies it with a broadcast pair of coded inputs, summing
// in exact integer arithmetic, 32 products per instruction. Per group g of row r:
//   sum_k x_k (scale q_k + bias) = s * (scale * sum_k code(x_k) q_k + bias * sum_k x_k / s),
// the integer sums scaled once per group, the bias term from the input's group sums.
// Compiled for that target here only; the AVX-512 table uses it on processors that have VNNI.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Runtime/Compute/AffinePanels.h"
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

// One block of a panel (16 rows x 32 / bits codes) as int16 pairs: pair j of every row is the
// codes 2j and 2j + 1 of the block, which the panel word holds at positions j and half + j.
template <unsigned Bits>
struct PanelCodes {
  static constexpr std::size_t perWord = 32 / Bits;
  static constexpr int pairs = static_cast<int>(perWord / 2);
  static void load(const unsigned char* block, __m512i (&out)[pairs]) {
    const __m512i words = _mm512_loadu_si512(block);
    const __m512i mask = _mm512_set1_epi32(static_cast<int>(((1u << Bits) - 1) * 0x00010001u));
    out[0] = _mm512_and_si512(words, mask);
    for (int j = 1; j < pairs; ++j) out[j] = _mm512_and_si512(_mm512_srli_epi32(words, static_cast<unsigned>(j) * Bits), mask);
  }
};

__m512 loadScales(DType type, const unsigned char* at) {
  switch (type) {
    case DType::F32: return _mm512_loadu_ps(at);
    case DType::F16: return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)));
    case DType::BF16: break;
  }
  return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))), 16));
}

struct Panel {
  const unsigned char* codes;   // the panel's blocks
  const unsigned char* scales;  // [group][16]
  const unsigned char* biases;
  std::size_t groups;
  std::size_t groupSize;
  DType scaleType;
};

constexpr std::size_t prefetchDistance = 2048;  // bytes ahead in the panel's codes

// The coded inputs of a tile of tokens: pair p of token t of the tile.
template <int Tokens>
struct TokenPairs;

// partial += codes · (the input pair at `pair` in every lane). Written out because GCC 12 neither
// folds the broadcast into the instruction nor keeps the accumulator in place.
using AliasingPair __attribute__((may_alias)) = std::int32_t;  // two int16 codes read as one word

inline __m512i accumulatePair(__m512i partial, __m512i codes, const AliasingPair* pair) {
  asm("vpdpwssd %1%{1to16%}, %2, %0" : "+v"(partial) : "m"(*pair), "v"(codes));
  return partial;
}

template <>
struct TokenPairs<static_cast<int>(codedTileTokens)> {  // tiled: one pointer, constant offsets
  const std::int32_t* tile;
  TokenPairs(const AffineMatmulArgs& a, std::size_t token)
      : tile(a.tiledInput + token / codedTileTokens * codedTileTokens * (a.weight->cols / 2)) {}
  __m512i accumulate(__m512i partial, __m512i codes, std::size_t pair, int t) const {
    return accumulatePair(partial, codes, tile + pair * codedTileTokens + static_cast<std::size_t>(t));
  }
};

template <int Tokens>
struct TokenPairs {  // rows of coded inputs
  const std::int16_t* first;
  std::size_t cols;
  TokenPairs(const AffineMatmulArgs& a, std::size_t token)
      : first(a.codedInput + token * a.weight->cols), cols(a.weight->cols) {}
  __m512i accumulate(__m512i partial, __m512i codes, std::size_t pair, int t) const {
    return accumulatePair(partial, codes,
                          reinterpret_cast<const AliasingPair*>(first + static_cast<std::size_t>(t) * cols + 2 * pair));
  }
};

// sums[t] = for each of the panel's 16 rows, the product with the coded input of token t, before
// the token's scale: sum over groups of scale * integer sum + bias * scaled group sum.
template <unsigned Bits, int Tokens>
void panelTile(const AffineMatmulArgs& a, const Panel& panel, std::size_t token, __m512 (&sums)[Tokens]) {
  using Codes = PanelCodes<Bits>;
  const std::size_t scaleBytes = elementSize(panel.scaleType);
  const std::size_t blocksPerGroup = panel.groupSize / Codes::perWord;
  const TokenPairs<Tokens> x(a, token);
  const float* groupSums = a.groupSums + token * panel.groups;
  for (int t = 0; t < Tokens; ++t) sums[t] = _mm512_setzero_ps();
  const unsigned char* block = panel.codes;
  std::size_t pair = 0;
  // A single token sums each pair of a block into its own register, so that the additions of
  // one group do not wait for each other; integer sums are exact, so the result is the same.
  constexpr int lanes = Tokens == 1 ? Codes::pairs : 1;
  for (std::size_t g = 0; g < panel.groups; ++g) {
    __m512i partial[Tokens][lanes];
    for (int t = 0; t < Tokens; ++t)
      for (int l = 0; l < lanes; ++l) partial[t][l] = _mm512_setzero_si512();
    for (std::size_t b = 0; b < blocksPerGroup; ++b, block += panelBlockBytes, pair += Codes::pairs) {
      _mm_prefetch(reinterpret_cast<const char*>(block + prefetchDistance), _MM_HINT_T0);
      __m512i codes[Codes::pairs];
      Codes::load(block, codes);
      for (int t = 0; t < Tokens; ++t)
        for (int j = 0; j < Codes::pairs; ++j)
          partial[t][j % lanes] = x.accumulate(partial[t][j % lanes], codes[j], pair + static_cast<std::size_t>(j), t);
    }
    const __m512 scale = loadScales(panel.scaleType, panel.scales + g * panelRows * scaleBytes);
    const __m512 bias = loadScales(panel.scaleType, panel.biases + g * panelRows * scaleBytes);
    for (int t = 0; t < Tokens; ++t) {
      __m512i total = partial[t][0];
      for (int l = 1; l < lanes; ++l) total = _mm512_add_epi32(total, partial[t][l]);
      sums[t] = _mm512_fmadd_ps(_mm512_cvtepi32_ps(total), scale, sums[t]);
      sums[t] = _mm512_fmadd_ps(bias, _mm512_set1_ps(groupSums[static_cast<std::size_t>(t) * panel.groups + g]), sums[t]);
    }
  }
}

template <unsigned Bits, int Tokens>
void panelOutput(const AffineMatmulArgs& a, const Panel& panel, std::size_t row, std::size_t token) {
  __m512 sums[Tokens];
  panelTile<Bits, Tokens>(a, panel, token, sums);
  const std::size_t valid = std::min(panelRows, a.weight->rows - row);
  const __mmask16 mask = static_cast<__mmask16>((1u << valid) - 1);
  const __m512 bias = a.bias ? _mm512_maskz_loadu_ps(mask, a.bias + row) : _mm512_setzero_ps();
  for (int t = 0; t < Tokens; ++t) {
    const std::size_t tk = token + static_cast<std::size_t>(t);
    float* out = a.output + tk * a.outputStride + row;
    __m512 value = _mm512_fmadd_ps(sums[t], _mm512_set1_ps(a.inputScales[tk]), bias);
    if (a.accumulate) value = _mm512_add_ps(value, _mm512_maskz_loadu_ps(mask, out));
    _mm512_mask_storeu_ps(out, mask, value);
  }
}

constexpr std::size_t tokenBlock = 64;  // tokens whose coded inputs stay in cache over a thread's rows

template <unsigned Bits>
void panelMatmul(const AffineMatmulArgs& a) {
  const WeightMatrix& weight = *a.weight;
  const AffineQuantization& q = weight.quantization;
  const std::size_t groups = weight.cols / q.groupSize, scaleBytes = elementSize(q.scaleType);
  const std::size_t panelCodes = panelRows * weight.cols * Bits / 8, panelScales = panelRows * groups * scaleBytes;
  for (std::size_t t0 = 0; t0 < a.tokens; t0 += tokenBlock) {
    const std::size_t t1 = std::min(a.tokens, t0 + tokenBlock);
    for (std::size_t row = a.rowBegin; row < a.rowEnd; row += panelRows) {
      const std::size_t p = row / panelRows;
      const Panel panel{static_cast<const unsigned char*>(weight.data) + p * panelCodes,
                        static_cast<const unsigned char*>(q.scales) + p * panelScales,
                        static_cast<const unsigned char*>(q.biases) + p * panelScales,
                        groups,
                        q.groupSize,
                        q.scaleType};
      std::size_t t = t0;
      for (; t + codedTileTokens <= t1; t += codedTileTokens)
        panelOutput<Bits, static_cast<int>(codedTileTokens)>(a, panel, row, t);
      for (; t + 4 <= t1; t += 4) panelOutput<Bits, 4>(a, panel, row, t);
      for (; t < t1; ++t) panelOutput<Bits, 1>(a, panel, row, t);
    }
  }
}

}  // namespace

void matmulAffineAvx512(const AffineMatmulArgs& a) {
  const AffineQuantization& q = a.weight->quantization;
  FOUNDATION_REQUIRE(q.layout != AffineLayout::Panels || a.rowBegin % panelRows == 0,
                     "the rows of a matrix in panels begin at a panel");
  if (!a.codedInput || q.layout != AffineLayout::Panels) return matmulAffinePortable(a);
  if (q.bits == 4) return panelMatmul<4>(a);
  if (q.bits == 8) return panelMatmul<8>(a);
  matmulAffinePortable(a);
}

void encodeAffineInputAvx512(const float* x, std::size_t n, std::int16_t* out, float* scale, float* blockSums) {
  FOUNDATION_REQUIRE(n % 32 == 0, "an input row to code is whole blocks of 32");
  __m512 largest = _mm512_setzero_ps();
  for (std::size_t i = 0; i < n; i += 16) largest = _mm512_max_ps(largest, _mm512_abs_ps(_mm512_loadu_ps(x + i)));
  const float maximum = _mm512_reduce_max_ps(largest);
  *scale = maximum / 32767.0f;
  const __m512 factor = _mm512_set1_ps(maximum > 0.0f ? 32767.0f / maximum : 0.0f);
  for (std::size_t i = 0; i < n; i += 32) {
    const __m512 low = _mm512_loadu_ps(x + i), high = _mm512_loadu_ps(x + i + 16);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(_mm512_mul_ps(low, factor))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 16),
                        _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(_mm512_mul_ps(high, factor))));
    blockSums[i / 32] = _mm512_reduce_add_ps(_mm512_add_ps(low, high));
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
