// KernelTable: one instruction set's implementations of the single-threaded inner kernels. The
// portable, AVX2 and AVX-512 tables are built from separate sources compiled for their targets;
// activeKernels() picks the best one the processor supports, once (the environment variable
// COMPUTE_KERNELS=portable|avx2|avx512|avx512bf16 narrows the choice). Internal to the compute layer and its
// tests; the tables are immutable and usable from any thread. Tables are written with designated
// initializers; the members with a default may be left out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/Foundation/Precondition.h"
#include "Runtime/Compute/Kernels.h"

namespace Compute::Kernels {

// output[t * outputStride + r] = input[t * inputStride .. +cols] · weight row r (+ bias[r])
// (+ the old output when accumulating), for tokens t < tokens and rows r in [rowBegin, rowEnd).
// Each output element is summed in the same order whatever the tokens, rows or table split.
struct MatmulArgs {
  const float* input;
  const std::uint16_t* roundedInput;  // the input rounded to bf16, for matmulBF16Rounded only
  std::size_t inputStride;
  std::size_t tokens;
  const void* weight;  // rows of `cols` elements, any alignment
  std::size_t cols;
  std::size_t rowBegin;
  std::size_t rowEnd;
  float* output;
  std::size_t outputStride;
  const float* bias;  // may be null
  bool accumulate;
};

// output[t * outputStride + r] = input[t] · row r of an affine-quantized weight (+ bias[r]) (+ the
// old output when accumulating), for tokens t < tokens and rows r in [rowBegin, rowEnd). Input
// rows are weight->cols floats. For tables with encodeAffineInput the input also comes coded:
// codedInput[t] and inputScales[t] as encodeAffineInput writes them, and groupSums[t][g] the sum
// of input[t] over group g of weight->quantization.groupSize, divided by inputScales[t] (0 when
// that is 0); tiledInput the same codes for each whole tile of 8 tokens as pairs (two int16 in
// one int32), [tile][pair][token of the tile] (see tileCodedPairs). rowBegin is a multiple of 16
// for matrices in panels.
struct AffineMatmulArgs {
  const float* input;
  const std::int16_t* codedInput;
  const std::int32_t* tiledInput;
  const float* inputScales;
  const float* groupSums;
  std::size_t tokens;
  const WeightMatrix* weight;
  std::size_t rowBegin;
  std::size_t rowEnd;
  float* output;
  std::size_t outputStride;
  const float* bias;  // may be null
  bool accumulate;
};

struct KernelTable {
  const char* name;
  void (*matmulF32)(const MatmulArgs&);
  void (*matmulF16)(const MatmulArgs&);
  void (*matmulBF16)(const MatmulArgs&);
  float (*dot)(const float* a, const float* b, std::size_t n);
  // y[s] += sum over j < count of weights[s][j] * x[j], for the `sets` rows of y (n floats each,
  // yStride apart) and of weights (weightStride apart), x being `count` rows of n floats: each x
  // row is read once for all sets (attention's weighted sum of values for the heads of a group).
  void (*addWeightedRows)(float* y, std::size_t yStride, const float* weights, std::size_t weightStride,
                          std::size_t sets, const float* x, std::size_t count, std::size_t n);
  void (*rmsNorm)(const float* x, const float* weight, float eps, std::size_t n, float* out);
  void (*swiglu)(const float* gate, const float* up, std::size_t n, float* out);
  void (*gelu)(const float* gate, const float* up, std::size_t n, float* out);  // tanh form
  void (*softmax)(float* x, std::size_t n);
  // Rotates the pairs (i, i + half) of one head by the angles whose cosines and sines are given.
  void (*rope)(float* head, std::size_t half, const float* cosines, const float* sines);
  // Processors with bf16 dot products (AVX-512 BF16) only, else null: matmulBF16 on the input
  // rounded to bf16 (twice the multiplications per instruction, for batches), and that rounding.
  void (*matmulBF16Rounded)(const MatmulArgs&) = nullptr;
  void (*roundToBf16)(const float* x, std::size_t n, std::uint16_t* out) = nullptr;
  void (*matmulAffine)(const AffineMatmulArgs&);
  // Null when matmulAffine reads the float input only. Otherwise codes one input row of n floats
  // (n a multiple of 32): x / scale rounded to int16, scale = max |x| / 32767, and the sums of x
  // over each block of 32.
  void (*encodeAffineInput)(const float* x, std::size_t n, std::int16_t* out, float* scale, float* blockSums) = nullptr;
  // Whether matmulAffine reads 4- and 8-bit matrices faster in panels (see AffinePanels.h).
  bool affinePanels = false;
};

// Coded inputs of `tokens` rows of `cols` (even) int16 as tiled pairs, for the tokens/8 whole
// tiles of 8 tokens: out[(tile * cols / 2 + pair) * 8 + t] = pair `pair` of token tile * 8 + t.
constexpr std::size_t codedTileTokens = 8;
void tileCodedPairs(const std::int16_t* codes, std::size_t tokens, std::size_t cols, std::int32_t* out);

// The portable product with quantized weights (exact float arithmetic, any bits); the fast
// tables fall back to it for codes they have no kernel for.
void matmulAffinePortable(const AffineMatmulArgs& args);
// The AVX-512 VNNI product on coded inputs (4- and 8-bit codes in panels) and its input coding.
void matmulAffineAvx512(const AffineMatmulArgs& args);
void encodeAffineInputAvx512(const float* x, std::size_t n, std::int16_t* out, float* scale, float* blockSums);
bool avx512VnniSupported();

const KernelTable& portableKernels();
const KernelTable& avx2Kernels();
const KernelTable& avx512Kernels();
const KernelTable& avx512Bf16Kernels();
bool avx2Supported();
bool avx512Supported();
bool avx512Bf16Supported();
const KernelTable& activeKernels();

}  // namespace Compute::Kernels
