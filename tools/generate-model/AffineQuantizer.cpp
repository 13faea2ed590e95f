/*
 * Computes mlx-style affine parameters for each group of a row, derives codes from those
 * parameters and packs the codes into 32-bit words. quantizeRow runs rowParameters first, which
 * rounds each scale and bias to the storage type. It then computes every code from those stored
 * values, so a reader that dequantizes with the stored parameters gets the values the codes were
 * chosen against. Callers that need only scales and biases call rowParameters alone.
 */
#include "tools/generate-model/AffineQuantizer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ModelGenerator {

// Bits 0 fails this check, so callers check a format only when its bits are set.
void checkAffineFormat(const AffineFormat& format) {
  const unsigned bits = format.bits;
  if (bits != 2 && bits != 3 && bits != 4 && bits != 5 && bits != 6 && bits != 8)
    throw std::invalid_argument("quantization bits must be 2, 3, 4, 5, 6 or 8, not " + std::to_string(bits));
  if (format.groupSize != 32 && format.groupSize != 64 && format.groupSize != 128)
    throw std::invalid_argument("quantization group size must be 32, 64 or 128, not " + std::to_string(format.groupSize));
}

float roundThrough(Compute::DType type, float value) {
  switch (type) {
    case Compute::DType::F32: return value;
    case Compute::DType::F16: return Compute::f16ToFloat(Compute::floatToF16(value));
    case Compute::DType::BF16: return Compute::bf16ToFloat(Compute::floatToBf16(value));
  }
  return value;
}

namespace {

// Round half to even, as std::nearbyint in the default mode, for values in [0, 2^22]: the sum
// with 1.5 * 2^23 has no fraction bits, so the addition itself rounds. (Strict IEEE arithmetic
// keeps the compiler from folding it away.)
float roundSmall(float value) {
  const float shift = 12582912.0f;
  return (value + shift) - shift;
}

}  // namespace

GroupParameters groupParameters(std::span<const float> group, unsigned bits) {
  // The group must be non-empty, because group[0] seeds both extremes.
  float lowest = group[0], highest = group[0];
  for (const float value : group) {
    lowest = std::min(lowest, value);
    highest = std::max(highest, value);
  }
  const float levels = static_cast<float>((1u << bits) - 1);
  const bool lowEdge = std::fabs(lowest) > std::fabs(highest);
  const float magnitude = std::max((highest - lowest) / levels, 1e-7f);
  float scale = lowEdge ? magnitude : -magnitude;
  const float edge = lowEdge ? lowest : highest;
  const float edgeSteps = std::nearbyint(edge / scale);
  // For {-1.0, 0.5} at 4 bits: levels is 15 and the low edge wins (1.0 > 0.5). The magnitude is
  // 1.5 / 15 = 0.1 and edgeSteps is nearbyint(-1 / 0.1) = -10, so scale becomes -1 / -10 = 0.1 and
  // bias -1. Then -1 gets code 0 and 0.5 gets code 15.
  if (edgeSteps != 0.0f) scale = edge / edgeSteps;
  // An all-zero group shows the zero-step case: lowEdge is false, scale is -1e-7, the edge is 0
  // and edgeSteps is 0, so the bias is 0 and the scale keeps its floor.
  return {scale, edgeSteps == 0.0f ? 0.0f : edge};
}

void rowParameters(std::span<const float> row, const AffineFormat& format, Compute::DType storage, QuantizedRow& out) {
  const std::size_t groups = row.size() / format.groupSize;
  out.scales.resize(groups);
  out.biases.resize(groups);
  for (std::size_t g = 0; g < groups; ++g) {
    const GroupParameters parameters = groupParameters(row.subspan(g * format.groupSize, format.groupSize), format.bits);
    out.scales[g] = roundThrough(storage, parameters.scale);
    out.biases[g] = roundThrough(storage, parameters.bias);
  }
}

void quantizeRow(std::span<const float> row, const AffineFormat& format, Compute::DType storage, QuantizedRow& out) {
  rowParameters(row, format, storage, out);
  const float largestCode = static_cast<float>((1u << format.bits) - 1);
  out.codes.resize(row.size());
  // For example, 64 columns at 3 bits make 192 bits, which is six words.
  out.words.resize(row.size() * format.bits / 32);
  for (std::size_t i = 0; i < row.size(); ++i) {
    const float scale = out.scales[i / format.groupSize], bias = out.biases[i / format.groupSize];
    // Clamping before rounding gives the same code as after (the bounds are whole numbers).
    out.codes[i] = static_cast<std::uint8_t>(roundSmall(std::clamp((row[i] - bias) / scale, 0.0f, largestCode)));
  }
  packCodes(out.codes, format.bits, out.words);
}

void packCodes(std::span<const std::uint8_t> codes, unsigned bits, std::span<std::uint32_t> words) {
  // Bits gather in a 64-bit accumulator and leave it a whole word at a time.
  std::uint64_t pending = 0;
  unsigned pendingBits = 0;
  std::size_t word = 0;
  for (const std::uint8_t code : codes) {
    // Before each code pendingBits is below 32, and a code adds at most 8 bits, so the accumulator
    // never holds more than 39 bits.
    pending |= static_cast<std::uint64_t>(code) << pendingBits;
    pendingBits += bits;
    if (pendingBits >= 32) {
      // At 3 bits the eleventh code raises pendingBits to 33. Word 0 takes codes 0-9 and the low
      // two bits of code 10, and the top bit of code 10 stays pending for the next word.
      words[word++] = static_cast<std::uint32_t>(pending);
      pending >>= 32;
      pendingBits -= 32;
    }
  }
}

}  // namespace ModelGenerator
