// Products with affine-quantized weights, on every kernel table the processor supports, against
// double-precision products with the dequantized weights.
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Compute/AffineCodes.h"
#include "Runtime/Compute/AffinePanels.h"
#include "Runtime/Compute/Allocator.h"
#include "Runtime/Compute/DType.h"
#include "Runtime/Compute/Kernels.h"
#include "Runtime/Compute/Kernels/KernelTable.h"
#include "Runtime/Compute/ThreadPool.h"
#include "tests/Compute/SupportedTables.h"

namespace {

using Compute::DType;
using Compute::Kernels::KernelTable;

// Stores one scale or bias at an unaligned address. F32 writes its four raw bytes; otherwise the
// float is converted to a BF16 or F16 bit pattern and two bytes are written.
void storeScale(DType type, float value, unsigned char* at) {
  if (type == DType::F32) return static_cast<void>(std::memcpy(at, &value, 4));
  const std::uint16_t half = type == DType::BF16 ? Compute::floatToBf16(value) : Compute::floatToF16(value);
  std::memcpy(at, &half, 2);
}

// A random quantized matrix (codes packed lowest bits first, one leading byte so nothing is
// aligned) and its weights dequantized in double precision.
struct QuantizedMatrix {
  // Each buffer has one spare leading byte, and matrix points one past it.
  std::vector<unsigned char> codes, scales, biases;
  std::vector<double> weights;
  // Points into this object's own vectors, so it is valid only while this object lives.
  Compute::WeightMatrix matrix;

  QuantizedMatrix(std::size_t rows, std::size_t cols, unsigned bits, std::size_t groupSize, DType scaleType,
                  unsigned seed) {
    std::mt19937 generator(seed);
    // Codes are uniform over the full width, for example 0 to 15 for 4 bits.
    std::uniform_int_distribution<unsigned> code(0, (1u << bits) - 1);
    std::uniform_real_distribution<float> value(-0.05f, 0.05f);
    // Each row has cols/groupSize groups with one scale and one bias each, and cols*bits/8 packed
    // code bytes. Every shape used keeps cols*bits a multiple of 8 and cols a multiple of
    // groupSize.
    const std::size_t groups = cols / groupSize, scaleBytes = Compute::elementSize(scaleType);
    const std::size_t rowBytes = cols * bits / 8;
    codes.assign(1 + rows * rowBytes, 0);
    scales.assign(1 + rows * groups * scaleBytes, 0);
    biases.assign(1 + rows * groups * scaleBytes, 0);
    std::vector<unsigned> drawn(rows * cols);
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols; ++c) {
        const unsigned q = drawn[r * cols + c] = code(generator);
        // Bit b of column c goes to stream bit c*bits+b, lowest first. With 3 bits, column 1 fills
        // bits 3 to 5 of byte 0.
        for (unsigned b = 0; b < bits; ++b)
          if (q >> b & 1u) {
            const std::size_t bit = c * bits + b;
            codes[1 + r * rowBytes + bit / 8] |= static_cast<unsigned char>(1u << (bit % 8));
          }
      }
    for (std::size_t i = 0; i < rows * groups; ++i) {
      // Dividing the scale by 2^bits keeps scale times the largest code within about ±0.05 at any
      // width. The bias is drawn unscaled.
      storeScale(scaleType, value(generator) / static_cast<float>(1u << bits), scales.data() + 1 + i * scaleBytes);
      storeScale(scaleType, value(generator), biases.data() + 1 + i * scaleBytes);
    }
    matrix = {scaleType, rows, cols, codes.data() + 1, {bits, groupSize, scaleType, scales.data() + 1, biases.data() + 1}};
    weights.resize(rows * cols);
    // Weights are rebuilt from the stored scale and bias, so BF16 or F16 rounding is already in
    // the reference and only the kernel's own error is measured.
    for (std::size_t r = 0; r < rows; ++r)
      for (std::size_t c = 0; c < cols; ++c) {
        float scale, bias;
        Compute::convertToFloat(scaleType, scales.data() + 1 + (r * groups + c / groupSize) * scaleBytes, 1, &scale);
        Compute::convertToFloat(scaleType, biases.data() + 1 + (r * groups + c / groupSize) * scaleBytes, 1, &bias);
        weights[r * cols + c] = static_cast<double>(scale) * drawn[r * cols + c] + bias;
      }
  }
};

std::vector<float> randomInput(std::size_t n, unsigned seed) {
  std::mt19937 generator(seed);
  std::normal_distribution<float> distribution(0.0f, 1.0f);
  std::vector<float> values(n);
  for (float& v : values) v = distribution(generator);
  if (n > 3) values[3] = 25.0f;  // activations have outliers; the coded input must keep the rest usable
  return values;
}

// Runs a table's product as project() does: the matrix in panels and the coded input when the
// table reads them.
std::vector<float> runTable(const KernelTable& table, const QuantizedMatrix& q, const std::vector<float>& input,
                            std::size_t tokens, const std::vector<float>& bias, bool accumulate) {
  // Groups per row, used to size the per-token group sums below.
  const std::size_t cols = q.matrix.cols, groups = cols / q.matrix.quantization.groupSize;
  Compute::WeightMatrix matrix = q.matrix;
  std::vector<unsigned char> panels;
  // If the table reads panels and this quantization supports them, the matrix is repacked into one
  // buffer. The buffer holds codes, then scales, then biases, and the layout is marked Panels.
  // Otherwise the row layout is used as built.
  if (table.affinePanels && Compute::panelsSupport(matrix.quantization)) {
    const std::size_t codeBytes = Compute::panelCodeBytes(matrix), scaleBytes = Compute::panelScaleBytes(matrix);
    panels.resize(codeBytes + 2 * scaleBytes);
    Compute::packPanels(q.matrix, 0, Compute::panelCount(matrix.rows), panels.data(), panels.data() + codeBytes,
                        panels.data() + codeBytes + scaleBytes);
    matrix.data = panels.data();
    matrix.quantization = {matrix.quantization.bits, matrix.quantization.groupSize, matrix.quantization.scaleType,
                           panels.data() + codeBytes, panels.data() + codeBytes + scaleBytes, Compute::AffineLayout::Panels};
  }
  // For each token: a 16-bit code per column, one scale, and one sum per block of 32 columns.
  std::vector<std::int16_t> codes(tokens * cols);
  std::vector<float> scales(tokens), blockSums(tokens * cols / 32), groupSums(tokens * groups);
  if (table.encodeAffineInput)
    for (std::size_t t = 0; t < tokens; ++t) {
      table.encodeAffineInput(input.data() + t * cols, cols, codes.data() + t * cols, &scales[t],
                              blockSums.data() + t * cols / 32);
      const std::size_t perGroup = matrix.quantization.groupSize / 32;
      for (std::size_t g = 0; g < groups; ++g) {
        // Each group's sum adds its groupSize/32 block sums, two for a group of 64, and is then
        // divided by the token's scale.
        for (std::size_t b = 0; b < perGroup; ++b) groupSums[t * groups + g] += blockSums[t * cols / 32 + g * perGroup + b];
        groupSums[t * groups + g] /= scales[t];
      }
    }
  // Sized for whole tiles only: tokens rounded down to a multiple of codedTileTokens, with two
  // 16-bit codes per int32.
  std::vector<std::int32_t> tiled(tokens / Compute::Kernels::codedTileTokens * Compute::Kernels::codedTileTokens * cols / 2);
  Compute::Kernels::tileCodedPairs(codes.data(), tokens, cols, tiled.data());
  // Output starts at 0.5, so accumulate mode must add to it and the other mode must overwrite it.
  std::vector<float> output(tokens * matrix.rows, 0.5f);
  // Without an input encoder the coded pointer is null and the kernel works on the float input.
  table.matmulAffine({input.data(), table.encodeAffineInput ? codes.data() : nullptr, tiled.data(), scales.data(), groupSums.data(),
                      tokens, &matrix, 0, matrix.rows, output.data(), matrix.rows, bias.data(), accumulate});
  return output;
}

// Whether the table's product for these codes works on the coded input (else on floats, exactly).
bool codedFor(const KernelTable& table, unsigned bits) { return table.affinePanels && (bits == 4 || bits == 8); }

class AffineKernelTest : public ::testing::TestWithParam<const KernelTable*> {};

TEST_P(AffineKernelTest, ProductsMatchTheDequantizedWeightsForEveryBitsGroupAndScaleType) {
  const KernelTable& table = *GetParam();
  struct Case { unsigned bits; std::size_t groupSize; DType scaleType; std::size_t tokens, rows, cols; };
  // Bits 4 and 8 cover all three group sizes and scale types, which the coded path may use. The
  // widths 2, 3, 5 and 6 use the float path in every table.
  const Case cases[] = {
      {4, 64, DType::BF16, 1, 37, 256},  {4, 32, DType::F16, 5, 16, 96},   {4, 128, DType::F32, 9, 19, 256},
      {8, 64, DType::BF16, 17, 21, 128}, {8, 32, DType::F32, 6, 5, 64},    {8, 128, DType::F16, 1, 40, 384},
      {2, 64, DType::BF16, 2, 9, 128},   {3, 32, DType::BF16, 4, 7, 96},   {5, 32, DType::F16, 1, 6, 64},
      {6, 64, DType::F32, 5, 11, 192},
  };
  for (const Case& c : cases) {
    // Seeds come from each case's fields, so the data is reproducible and differs between cases.
    const QuantizedMatrix q(c.rows, c.cols, c.bits, c.groupSize, c.scaleType, c.bits * 100 + static_cast<unsigned>(c.rows));
    const auto input = randomInput(c.tokens * c.cols, static_cast<unsigned>(c.cols));
    const auto bias = randomInput(c.rows, 9);
    for (bool accumulate : {false, true}) {
      const auto output = runTable(table, q, input, c.tokens, bias, accumulate);
      for (std::size_t t = 0; t < c.tokens; ++t)
        for (std::size_t r = 0; r < c.rows; ++r) {
          // The reference adds the 0.5 starting value only when accumulating.
          double expected = bias[r] + (accumulate ? 0.5 : 0.0), magnitude = 0.0;
          for (std::size_t k = 0; k < c.cols; ++k) {
            expected += static_cast<double>(input[t * c.cols + k]) * q.weights[r * c.cols + k];
            // The tolerance grows with the sum of absolute products, because cancellation can
            // leave the exact result far smaller than the rounding error.
            magnitude += std::abs(static_cast<double>(input[t * c.cols + k]) * q.weights[r * c.cols + k]);
          }
          // Coded inputs keep 15 bits of each token's largest value; float products much more.
          const double tolerance = (codedFor(table, c.bits) ? 2e-4 : 1e-6) * (1.0 + magnitude);
          ASSERT_NEAR(output[t * c.rows + r], expected, tolerance)
              << table.name << " bits=" << c.bits << " group=" << c.groupSize << " t=" << t << " r=" << r;
        }
    }
  }
}

// Each token run on its own must match its row of the 13-token run bit for bit, so blocking tokens
// or rows must not change rounding.
TEST_P(AffineKernelTest, ResultsDoNotDependOnHowRowsAndTokensAreSplit) {
  const KernelTable& table = *GetParam();
  const std::size_t tokens = 13, rows = 45, cols = 128;
  const QuantizedMatrix q(rows, cols, 4, 64, DType::BF16, 3);
  const auto input = randomInput(tokens * cols, 4);
  const std::vector<float> noBias(rows, 0.0f);
  const auto whole = runTable(table, q, input, tokens, noBias, false);
  for (std::size_t t = 0; t < tokens; ++t) {
    const std::vector<float> one(input.begin() + static_cast<long>(t * cols), input.begin() + static_cast<long>((t + 1) * cols));
    const auto alone = runTable(table, q, one, 1, noBias, false);
    for (std::size_t r = 0; r < rows; ++r) ASSERT_EQ(alone[r], whole[t * rows + r]) << table.name << " t=" << t << " r=" << r;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, AffineKernelTest, ::testing::ValuesIn(supportedTables()),
                         [](const auto& table) { return std::string(table.param->name); });

// At 3 bits the portable table uses no coded input. Its affine product must then equal matmulF32
// over the floats from dequantizeRow to the last bit, with the same bias.
TEST(AffineKernel, PortableProductEqualsTheFloatKernelOnTheDequantizedMatrixBitForBit) {
  const KernelTable& table = Compute::Kernels::portableKernels();
  const std::size_t tokens = 3, rows = 10, cols = 96;
  const QuantizedMatrix q(rows, cols, 3, 32, DType::BF16, 5);
  std::vector<float> dequantized(rows * cols);
  for (std::size_t r = 0; r < rows; ++r) Compute::dequantizeRow(q.matrix, r, dequantized.data() + r * cols);
  const auto input = randomInput(tokens * cols, 6);
  const std::vector<float> bias(rows, 0.25f);
  const auto quantized = runTable(table, q, input, tokens, bias, false);
  std::vector<float> plain(tokens * rows);
  table.matmulF32({input.data(), nullptr, cols, tokens, dequantized.data(), cols, 0, rows, plain.data(), rows, bias.data(), false});
  EXPECT_EQ(std::memcmp(quantized.data(), plain.data(), plain.size() * sizeof(float)), 0);
}

// Codes written low bit first are read back for widths 2 to 8. At widths 3, 5 and 6 some codes
// cross byte boundaries.
TEST(AffineCodes, EveryCodeOfAStreamIsReadBackForEveryWidth) {
  for (unsigned bits : {2u, 3u, 4u, 5u, 6u, 8u}) {
    const std::size_t count = 64;
    std::vector<unsigned char> stream(count * bits / 8, 0);
    for (std::size_t i = 0; i < count; ++i) {
      // i*7+3 masked to the width gives varied codes; for 2 bits, i=1 gives 10 & 3 = 2.
      const unsigned q = static_cast<unsigned>(i * 7 + 3) & ((1u << bits) - 1);
      for (unsigned b = 0; b < bits; ++b)
        if (q >> b & 1u) stream[(i * bits + b) / 8] |= static_cast<unsigned char>(1u << ((i * bits + b) % 8));
    }
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_EQ(Compute::affineCode(stream.data(), i, bits), static_cast<unsigned>(i * 7 + 3) & ((1u << bits) - 1))
          << "bits=" << bits << " i=" << i;
  }
}

// prepareWeight writes the matrix into storage of preparedSize bytes. gatherRows on the result
// must give back each dequantized row within float rounding, as an embedding lookup.
TEST(AffineProject, PreparedMatricesGiveTheirWeightsAsEmbeddingRowsAndInProductsAtAnyThreadCount) {
  const std::size_t rows = 50, cols = 128;
  for (unsigned bits : {8u, 4u, 3u}) {
    const QuantizedMatrix q(rows, cols, bits, 64, DType::BF16, 8);
    const Compute::Buffer storage(Compute::preparedSize(q.matrix));
    const Compute::WeightMatrix matrix = Compute::prepareWeight(q.matrix, storage.data());
    std::vector<float> row(cols);
    for (std::int32_t r : {0, 17, 49}) {
      Compute::gatherRows(matrix, std::span(&r, 1), row.data());
      for (std::size_t c = 0; c < cols; ++c)
        ASSERT_FLOAT_EQ(row[c], static_cast<float>(q.weights[static_cast<std::size_t>(r) * cols + c])) << "bits=" << bits << " r=" << r << " c=" << c;
    }

    // project(): the same bits whatever the thread count, and the result of the plain matrix.
    const std::size_t tokens = 6;
    const auto input = randomInput(tokens * cols, 10);
    std::vector<float> dequantized(rows * cols);
    for (std::size_t r = 0; r < rows; ++r) Compute::dequantizeRow(q.matrix, r, dequantized.data() + r * cols);
    const Compute::WeightMatrix plain{DType::F32, rows, cols, dequantized.data(), {}};
    std::vector<float> first(tokens * rows), again(tokens * rows), reference(tokens * rows);
    Compute::setThreadCount(1);
    // One project() call fills several projections from one input; here the prepared and plain
    // matrices share it.
    const Compute::Projection one[] = {{&matrix, first.data()}, {&plain, reference.data()}};
    Compute::project(input.data(), tokens, one);
    Compute::setThreadCount(3);
    const Compute::Projection other[] = {{&matrix, again.data()}};
    Compute::project(input.data(), tokens, other);
    // The thread count is reset before any assertion can return early, so later tests don't run
    // with three threads.
    Compute::setThreadCount(0);
    // Results at 1 and 3 threads must match bit for bit, so splitting the work must not change any
    // sum.
    EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(float)), 0) << "bits=" << bits;
    for (std::size_t i = 0; i < first.size(); ++i)
      ASSERT_NEAR(first[i], reference[i], 2e-3 * (1.0 + std::abs(reference[i]))) << "bits=" << bits;
  }
}

}  // namespace
