// The AVX-512 BF16 kernels: bf16 weights multiplied with inputs rounded to bf16, pairs of
// products summed in f32 by one instruction (vdpbf16ps), for batches where arithmetic rather than
// memory bounds the speed. Compiled for that target here only.
#include <immintrin.h>

#include <cstdint>

#include "Runtime/Compute/Kernels/KernelTable.h"

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512bf16"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512bf16")
// GCC 12's own intrinsics start from _mm512_undefined_*() values, which it then warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace Compute::Kernels {
namespace {

// Weight format for this file's tile: 2 bytes per element, and the input comes as bf16 bit
// patterns (uint16) rather than floats.
struct BF16PairWeight {
  static constexpr std::size_t bytes = 2;
  using Input = std::uint16_t;
};

constexpr int tileTokens = 4;
constexpr int tileRows = 4;
// The loop prefetches the same columns 8 rows below each row it loads, so rows for later tiles are
// already in cache when they are reached.
constexpr std::size_t prefetchRows = 8;

// Reinterprets 512 bits as 32 bf16 values with no conversion, because the loads return integer
// vectors.
__m512bh pairs(__m512i bits) { return __builtin_bit_cast(__m512bh, bits); }

template <typename Weight, int Tokens, int Rows>
void matmulTile(const std::uint16_t* x, std::size_t xStride, const unsigned char* w, std::size_t rowBytes,
                std::size_t cols, float (*sums)[Rows]) {
  // One 16-lane f32 accumulator per token and row: with 4 tokens and 4 rows that is 16 vectors.
  __m512 acc[Tokens][Rows];
  for (int t = 0; t < Tokens; ++t)
    for (int r = 0; r < Rows; ++r) acc[t][r] = _mm512_setzero_ps();
  std::size_t k = 0;
  // Each step covers 32 columns, one 64-byte load per row; vdpbf16ps multiplies adjacent bf16
  // pairs and adds both products into each f32 lane.
  for (; k + 32 <= cols; k += 32) {
    __m512bh weights[Rows];
    for (int r = 0; r < Rows; ++r) {
      // k * 2 because each weight takes 2 bytes.
      const unsigned char* row = w + static_cast<std::size_t>(r) * rowBytes + k * 2;
      _mm_prefetch(reinterpret_cast<const char*>(row + prefetchRows * rowBytes), _MM_HINT_T0);
      weights[r] = pairs(_mm512_loadu_si512(row));
    }
    for (int t = 0; t < Tokens; ++t) {
      const __m512bh input = pairs(_mm512_loadu_si512(x + static_cast<std::size_t>(t) * xStride + k));
      for (int r = 0; r < Rows; ++r) acc[t][r] = _mm512_dpbf16_ps(acc[t][r], input, weights[r]);
    }
  }
  // The leftover 1 to 31 columns are handled once, through a mask.
  if (k < cols) {
    // Low (cols - k) bits set. For example, cols = 70 stops the loop at k = 64, giving mask 0x3F.
    // Masked-off lanes load as zero, so their products add nothing.
    const __mmask32 mask = static_cast<__mmask32>((std::uint64_t{1} << (cols - k)) - 1);
    __m512bh weights[Rows];
    for (int r = 0; r < Rows; ++r)
      weights[r] = pairs(_mm512_maskz_loadu_epi16(mask, w + static_cast<std::size_t>(r) * rowBytes + k * 2));
    for (int t = 0; t < Tokens; ++t) {
      const __m512bh input = pairs(_mm512_maskz_loadu_epi16(mask, x + static_cast<std::size_t>(t) * xStride + k));
      for (int r = 0; r < Rows; ++r) acc[t][r] = _mm512_dpbf16_ps(acc[t][r], input, weights[r]);
    }
  }
  // Each accumulator's 16 lanes are summed into one float per token and row.
  for (int t = 0; t < Tokens; ++t)
    for (int r = 0; r < Rows; ++r) sums[t][r] = _mm512_reduce_add_ps(acc[t][r]);
}

#include "Runtime/Compute/Kernels/MatmulDriver.inc"

void matmulBF16Rounded(const MatmulArgs& a) { matmulDriver<BF16PairWeight>(a); }

// Round to nearest even, sixteen at a time (vcvtneps2bf16), the tail through a mask.
void roundToBf16(const float* x, std::size_t n, std::uint16_t* out) {
  std::size_t i = 0;
  // 16 floats per step become 16 bf16 values, stored as 256 bits.
  for (; i + 16 <= n; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        __builtin_bit_cast(__m256i, _mm512_cvtneps_pbh(_mm512_loadu_ps(x + i))));
  if (i < n) {
    // For example, n = 20 leaves i = 16 and mask 0xF. The masked load zeroes the other lanes, and
    // the masked store writes only 4 outputs.
    const __mmask16 mask = static_cast<__mmask16>((1u << (n - i)) - 1);
    _mm256_mask_storeu_epi16(out + i, mask, __builtin_bit_cast(__m256i, _mm512_cvtneps_pbh(_mm512_maskz_loadu_ps(mask, x + i))));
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

const KernelTable& avx512Bf16Kernels() {
  // Built once on the first call: a copy of the AVX-512 table with a new name and its two bf16
  // members filled in.
  static const KernelTable table = [] {
    KernelTable extended = avx512Kernels();
    extended.name = "avx512bf16";
    extended.matmulBF16Rounded = matmulBF16Rounded;
    extended.roundToBf16 = roundToBf16;
    return extended;
  }();
  return table;
}

// avx512Supported is also required because this table starts as a copy of the AVX-512 one.
bool avx512Bf16Supported() { return avx512Supported() && __builtin_cpu_supports("avx512bf16"); }

}  // namespace Compute::Kernels
