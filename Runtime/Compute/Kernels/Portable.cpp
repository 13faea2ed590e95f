// The portable kernels: plain C++ for any x86-64 (or other) processor.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Runtime/Compute/DType.h"
#include "Runtime/Compute/Kernels/KernelTable.h"

namespace Compute::Kernels {
namespace {

// Weight formats: bytes per element, and load decodes one element from any alignment through
// memcpy.
struct F32Weight {
  static constexpr std::size_t bytes = 4;
  using Input = float;
  static float load(const unsigned char* p) {
    float value;
    std::memcpy(&value, p, 4);
    return value;
  }
};
struct F16Weight {
  static constexpr std::size_t bytes = 2;
  using Input = float;
  static float load(const unsigned char* p) {
    std::uint16_t value;
    std::memcpy(&value, p, 2);
    return f16ToFloat(value);
  }
};
struct BF16Weight {
  static constexpr std::size_t bytes = 2;
  using Input = float;
  static float load(const unsigned char* p) {
    std::uint16_t value;
    std::memcpy(&value, p, 2);
    return bf16ToFloat(value);
  }
};

// Tiles of 2 tokens by 2 rows.
constexpr int tileTokens = 2;
constexpr int tileRows = 2;

template <typename Weight>
float dotWithRow(const float* x, const unsigned char* w, std::size_t cols) {
  // Eight partial sums, one per column position modulo 8, then added as a fixed tree. The
  // summation order depends only on cols, never on the token, row or tile.
  float partial[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::size_t k = 0;
  for (; k + 8 <= cols; k += 8)
    for (std::size_t j = 0; j < 8; ++j) partial[j] += x[k + j] * Weight::load(w + (k + j) * Weight::bytes);
  float sum = ((partial[0] + partial[1]) + (partial[2] + partial[3])) +
              ((partial[4] + partial[5]) + (partial[6] + partial[7]));
  // For example, cols = 19: columns 0 to 15 go through the partials and the tree, then columns 16,
  // 17 and 18 are added in turn.
  for (; k < cols; ++k) sum += x[k] * Weight::load(w + k * Weight::bytes);
  return sum;
}

template <typename Weight, int Tokens, int Rows>
void matmulTile(const float* x, std::size_t xStride, const unsigned char* w, std::size_t rowBytes,
                std::size_t cols, float (*sums)[Rows]) {
  // Each tile element is an independent dot product; the tile only groups the calls.
  for (int t = 0; t < Tokens; ++t)
    for (int r = 0; r < Rows; ++r)
      sums[t][r] = dotWithRow<Weight>(x + static_cast<std::size_t>(t) * xStride,
                                      w + static_cast<std::size_t>(r) * rowBytes, cols);
}

#include "Runtime/Compute/Kernels/MatmulDriver.inc"

void matmulF32(const MatmulArgs& a) { matmulDriver<F32Weight>(a); }
void matmulF16(const MatmulArgs& a) { matmulDriver<F16Weight>(a); }
void matmulBF16(const MatmulArgs& a) { matmulDriver<BF16Weight>(a); }

float dot(const float* a, const float* b, std::size_t n) {
  // Reads b as f32 weight bytes, so dot sums in exactly the order matmulF32 uses.
  return dotWithRow<F32Weight>(a, reinterpret_cast<const unsigned char*>(b), n);
}

#include "Runtime/Compute/Kernels/Elementwise.inc"

}  // namespace

const KernelTable& portableKernels() {
  // Built on the first call. matmulBF16Rounded, roundToBf16 and encodeAffineInput keep their null
  // defaults, and affinePanels stays false.
  static const KernelTable table{.name = "portable",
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

}  // namespace Compute::Kernels
