// Every kernel table the processor supports, against straightforward double-precision code.
// (The references mix float inputs into double sums on purpose.)
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Compute/DType.h"
#include "Runtime/Compute/Kernels.h"
#include "Runtime/Compute/Kernels/KernelTable.h"
#include "Runtime/Compute/Rope.h"
#include "Runtime/Compute/ThreadPool.h"
#include "tests/Compute/SupportedTables.h"

namespace {

using Compute::DType;
using Compute::Kernels::KernelTable;

// The fixed seed makes every run draw the same values, uniform in [-scale, scale).
std::vector<float> randomFloats(std::size_t n, unsigned seed, float scale = 1.0f) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> distribution(-scale, scale);
  std::vector<float> values(n);
  for (float& value : values) value = distribution(generator);
  return values;
}

// Weight bytes in `dtype` (with one leading byte so rows start unaligned) and the floats they hold.
struct EncodedWeights {
  // One padding byte, then each element in the dtype's encoding.
  std::vector<unsigned char> bytes;
  // The values after a round trip through the encoding, so references use exactly what the kernels
  // read rather than the unrounded source.
  std::vector<float> values;
  // Skips the padding byte, so the kernels get a pointer one byte past the vector's start.
  const void* data() const { return bytes.data() + 1; }
};

// F32 bits are copied unchanged; for the other types each value is rounded, stored, and its
// decoded form kept. Any dtype that is not F32 or BF16 is encoded as F16.
EncodedWeights encode(const std::vector<float>& source, DType dtype) {
  EncodedWeights encoded;
  // One padding byte plus every element, e.g. 1 + 6 * 2 = 13 bytes for six BF16 values.
  encoded.bytes.resize(1 + source.size() * Compute::elementSize(dtype));
  for (std::size_t i = 0; i < source.size(); ++i) {
    unsigned char* at = encoded.bytes.data() + 1 + i * Compute::elementSize(dtype);
    if (dtype == DType::F32) {
      std::memcpy(at, &source[i], 4);
      encoded.values.push_back(source[i]);
    } else {
      const std::uint16_t half = dtype == DType::BF16 ? Compute::floatToBf16(source[i]) : Compute::floatToF16(source[i]);
      std::memcpy(at, &half, 2);
      encoded.values.push_back(dtype == DType::BF16 ? Compute::bf16ToFloat(half) : Compute::f16ToFloat(half));
    }
  }
  return encoded;
}

auto matmulOf(const KernelTable& table, DType dtype) {
  // Any dtype that is neither F32 nor F16 gets the BF16 entry.
  return dtype == DType::F32 ? table.matmulF32 : dtype == DType::F16 ? table.matmulF16 : table.matmulBF16;
}

// Parameterised over table pointers; the instantiation below runs every test once for each table
// in supportedTables().
class KernelTableTest : public ::testing::TestWithParam<const KernelTable*> {};

TEST_P(KernelTableTest, MatmulMatchesScalarProductsForAllShapesAndTypes) {
  const KernelTable& table = *GetParam();
  struct Shape { std::size_t tokens, rows, cols; };
  // From a single element up to 67 tokens, with column counts such as 15, 16, 33 and 70 that
  // divide differently into vector widths.
  const Shape shapes[] = {{1, 1, 1}, {1, 7, 15}, {3, 5, 16}, {5, 9, 33}, {9, 21, 70}, {67, 18, 40}};
  for (DType dtype : {DType::F32, DType::F16, DType::BF16}) {
    for (const Shape& s : shapes) {
      const auto input = randomFloats(s.tokens * s.cols, 1);
      const auto weights = encode(randomFloats(s.rows * s.cols, 2), dtype);
      const auto bias = randomFloats(s.rows, 3);
      for (bool accumulate : {false, true}) {
        // Output starts at 0.5, so the accumulate case must add to it and the other case must
        // overwrite it.
        std::vector<float> output(s.tokens * s.rows, 0.5f);
        // One call covers rows 0 to s.rows for all tokens, with bias; the expected value for token
        // t and row r is bias[r], plus 0.5 when accumulating, plus the dot product of input row t
        // with weight row r.
        matmulOf(table, dtype)({input.data(), nullptr, s.cols, s.tokens, weights.data(), s.cols, 0, s.rows, output.data(), s.rows,
                                bias.data(), accumulate});
        for (std::size_t t = 0; t < s.tokens; ++t)
          for (std::size_t r = 0; r < s.rows; ++r) {
            double expected = bias[r] + (accumulate ? 0.5 : 0.0);
            for (std::size_t k = 0; k < s.cols; ++k)
              expected += static_cast<double>(input[t * s.cols + k]) * weights.values[r * s.cols + k];
            // The tolerance grows with the column count: for 70 columns it is 1e-5 * 71, about
            // 7.1e-4.
            ASSERT_NEAR(output[t * s.rows + r], expected, 1e-5 * (1.0 + static_cast<double>(s.cols)))
                << table.name << " " << Compute::dtypeName(dtype) << " t=" << t << " r=" << r << " cols=" << s.cols;
          }
      }
    }
  }
}

TEST_P(KernelTableTest, MatmulGivesTheSameBitsHoweverRowsAndTokensAreSplit) {
  const KernelTable& table = *GetParam();
  const std::size_t tokens = 11, rows = 29, cols = 83;
  const auto input = randomFloats(tokens * cols, 4);
  const auto weights = encode(randomFloats(rows * cols, 5), DType::BF16);
  std::vector<float> whole(tokens * rows), pieces(tokens * rows);
  // The reference computes all 11 tokens and 29 rows in one call, with no bias and no
  // accumulation.
  table.matmulBF16({input.data(), nullptr, cols, tokens, weights.data(), cols, 0, rows, whole.data(), rows, nullptr, false});
  // One token at a time, rows in uneven pieces.
  for (std::size_t t = 0; t < tokens; ++t) {
    // Rows are computed in pieces of 3, 1, 13 and 12, one token at a time, with the input and
    // output offset to that token.
    const std::size_t bounds[] = {0, 3, 4, 17, rows};
    for (std::size_t i = 0; i + 1 < std::size(bounds); ++i)
      table.matmulBF16({input.data() + t * cols, nullptr, cols, 1, weights.data(), cols, bounds[i], bounds[i + 1],
                        pieces.data() + t * rows, rows, nullptr, false});
  }
  // memcmp requires identical bits, not just nearness, so each row's summation order must not
  // depend on how the work was split.
  EXPECT_EQ(std::memcmp(whole.data(), pieces.data(), whole.size() * sizeof(float)), 0) << table.name;
}

TEST_P(KernelTableTest, ElementwiseKernelsMatchScalarFormulas) {
  const KernelTable& table = *GetParam();
  const std::size_t n = 37;
  const auto x = randomFloats(n, 6, 3.0f);
  const auto y = randomFloats(n, 7, 3.0f);
  const auto weight = randomFloats(n, 8);

  // The reference sums all 37 products in double; 1e-4 allows for float rounding in the kernel.
  EXPECT_NEAR(table.dot(x.data(), y.data(), n), [&] {
    double sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * y[i];
    return sum;
  }(), 1e-4);

  std::vector<float> out(n);
  // Checked below as x[i] * 1 / sqrt(mean of squares + 1e-5) * weight[i].
  table.rmsNorm(x.data(), weight.data(), 1e-5f, n, out.data());
  double squares = 0;
  for (float v : x) squares += static_cast<double>(v) * v;
  const double scale = 1.0 / std::sqrt(squares / n + 1e-5);
  for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(out[i], x[i] * scale * weight[i], 1e-5);

  // Checked as silu(x) * y, where silu(x) = x / (1 + e^-x).
  table.swiglu(x.data(), y.data(), n, out.data());
  for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(out[i], x[i] / (1.0 + std::exp(-x[i])) * y[i], 1e-5);

  // Checked against the tanh approximation of gelu on x, multiplied by y.
  table.gelu(x.data(), y.data(), n, out.data());
  for (std::size_t i = 0; i < n; ++i) {
    const double g = x[i];
    EXPECT_NEAR(out[i], 0.5 * g * (1 + std::tanh(std::sqrt(2 / M_PI) * (g + 0.044715 * g * g * g))) * y[i], 1e-5);
  }

  // softmax works in place, so out first receives a copy of x.
  out = x;
  table.softmax(out.data(), n);
  // The reference subtracts the largest input before exp; this leaves the ratios unchanged.
  double total = 0, largest = x[0];
  for (float v : x) largest = std::max<double>(largest, v);
  for (float v : x) total += std::exp(v - largest);
  for (std::size_t i = 0; i < n; ++i) EXPECT_NEAR(out[i], std::exp(x[i] - largest) / total, 1e-6);

}

TEST_P(KernelTableTest, AddWeightedRowsAddsEachSetsWeightedSumOfTheRows) {
  const KernelTable& table = *GetParam();
  // Strides wider than the data (yStride 40 for 37 values, weightStride 7 for 5 weights) show
  // whether the kernel steps by the strides and leaves the gaps untouched.
  const std::size_t sets = 3, count = 5, n = 37, yStride = 40, weightStride = 7;
  const auto x = randomFloats(count * n, 11);
  const auto weights = randomFloats(sets * weightStride, 12);
  const auto y = randomFloats(sets * yStride, 13);
  auto out = y;
  // Row s of out gains, for each j below count, weights[s * weightStride + j] times row j of x.
  table.addWeightedRows(out.data(), yStride, weights.data(), weightStride, sets, x.data(), count, n);
  for (std::size_t s = 0; s < sets; ++s) {
    for (std::size_t i = 0; i < n; ++i) {
      double expected = y[s * yStride + i];
      for (std::size_t j = 0; j < count; ++j) expected += static_cast<double>(weights[s * weightStride + j]) * x[j * n + i];
      EXPECT_NEAR(out[s * yStride + i], expected, 1e-5) << table.name;
    }
    // Elements 37 to 39 of each output row lie between rows and must keep their old values.
    for (std::size_t i = n; i < yStride; ++i) EXPECT_EQ(out[s * yStride + i], y[s * yStride + i]) << "past the row";
  }
}

TEST_P(KernelTableTest, RopeRotatesElementIWithElementIPlusHalf) {
  const KernelTable& table = *GetParam();
  // A 10-element head in which element i pairs with i + 5, each pair turned by its own angle.
  const std::size_t half = 5;
  auto head = randomFloats(2 * half, 9);
  const auto original = head;
  const auto angles = randomFloats(half, 10, 3.0f);
  std::vector<float> cosines(half), sines(half);
  for (std::size_t i = 0; i < half; ++i) {
    cosines[i] = std::cos(angles[i]);
    sines[i] = std::sin(angles[i]);
  }
  table.rope(head.data(), half, cosines.data(), sines.data());
  for (std::size_t i = 0; i < half; ++i) {
    // A plane rotation: the first half gets x cos - y sin and the second half gets x sin + y cos.
    EXPECT_NEAR(head[i], original[i] * cosines[i] - original[i + half] * sines[i], 1e-6);
    EXPECT_NEAR(head[i + half], original[i] * sines[i] + original[i + half] * cosines[i], 1e-6);
  }
}

TEST(KernelTable, Bf16ProductsOnRoundedInputsMatchScalarProductsOfTheRoundedValues) {
  // This table is not among supportedTables(), so it gets its own test, skipped where the
  // processor lacks AVX-512 BF16.
  if (!Compute::Kernels::avx512Bf16Supported()) GTEST_SKIP() << "no AVX-512 BF16 on this processor";
  const KernelTable& table = Compute::Kernels::avx512Bf16Kernels();
  const std::size_t tokens = 6, rows = 19, cols = 77;
  const auto input = randomFloats(tokens * cols, 17);
  std::vector<std::uint16_t> rounded(input.size());
  // The vector rounding must match scalar floatToBf16 bit for bit on all 6 * 77 = 462 inputs.
  table.roundToBf16(input.data(), input.size(), rounded.data());
  for (std::size_t i = 0; i < input.size(); ++i) ASSERT_EQ(rounded[i], Compute::floatToBf16(input[i])) << i;
  const auto weights = encode(randomFloats(rows * cols, 18), DType::BF16);
  std::vector<float> output(tokens * rows);
  // The pre-rounded input goes in the second field, and the reference multiplies those rounded
  // values, so this checks the products and not the rounding.
  table.matmulBF16Rounded({input.data(), rounded.data(), cols, tokens, weights.data(), cols, 0, rows, output.data(), rows,
                           nullptr, false});
  for (std::size_t t = 0; t < tokens; ++t)
    for (std::size_t r = 0; r < rows; ++r) {
      double expected = 0;
      for (std::size_t k = 0; k < cols; ++k)
        expected += static_cast<double>(Compute::bf16ToFloat(rounded[t * cols + k])) * weights.values[r * cols + k];
      ASSERT_NEAR(output[t * rows + r], expected, 1e-4) << "t=" << t << " r=" << r;
    }
}

// Each instance is named after table.name, so a failure names the table it ran on.
std::string tableName(const ::testing::TestParamInfo<const KernelTable*>& table) { return table.param->name; }

INSTANTIATE_TEST_SUITE_P(Supported, KernelTableTest, ::testing::ValuesIn(supportedTables()), tableName);

TEST(Attention, QueryHeadsShareKvHeadsInBlocksAndSeeOnlyEarlierPositions) {
  // Four query heads over two KV heads, head dimension 8, score scale 0.35.
  const Compute::AttentionShape shape{4, 2, 8, 0.35f};
  struct Case { std::size_t first, tokens; };
  // first is the cache position of the first query token; the cases cover one token at 0, blocks
  // that start partway into the cache, and 37 tokens at once.
  for (const Case c : {Case{3, 4}, Case{0, 1}, Case{5, 37}, Case{0, 16}}) {  // one by one and in blocks
    // Three spare slots past the last attended position hold random data, and the reference never
    // reads them.
    const std::size_t capacity = c.first + c.tokens + 3;
    const auto queries = randomFloats(c.tokens * shape.heads * shape.headDim, 11);
    const auto keys = randomFloats(shape.kvHeads * capacity * shape.headDim, 12);
    const auto values = randomFloats(shape.kvHeads * capacity * shape.headDim, 13);
    std::vector<float> output(c.tokens * shape.heads * shape.headDim);
    // Three threads, so the work is split across the pool before the count is set back to 0.
    Compute::setThreadCount(3);
    Compute::attention(queries.data(), c.tokens, c.first, keys.data(), values.data(), capacity, shape, output.data());
    Compute::setThreadCount(0);
    for (std::size_t t = 0; t < c.tokens; ++t)
      for (std::size_t h = 0; h < shape.heads; ++h) {
        const std::size_t kv = h / 2;  // heads 0,1 -> kv 0; heads 2,3 -> kv 1
        std::vector<double> weights;
        // Causal mask: token t sits at position first + t and sees positions 0 through first + t,
        // e.g. first 3 and t 2 give 6 positions.
        for (std::size_t j = 0; j <= c.first + t; ++j) {
          double score = 0;
          for (std::size_t d = 0; d < shape.headDim; ++d)
            score += static_cast<double>(queries[(t * shape.heads + h) * shape.headDim + d]) *
                     keys[(kv * capacity + j) * shape.headDim + d];
          // With inputs in [-1, 1] and 8 dimensions, score * scale stays within ±2.8, so exp needs
          // no max subtraction here.
          weights.push_back(std::exp(score * shape.scale));
        }
        double total = 0;
        for (double w : weights) total += w;
        for (std::size_t d = 0; d < shape.headDim; ++d) {
          double expected = 0;
          // Each output element is the softmax-weighted average of the shared KV head's value
          // rows.
          for (std::size_t j = 0; j < weights.size(); ++j) expected += weights[j] / total * values[(kv * capacity + j) * shape.headDim + d];
          ASSERT_NEAR(output[(t * shape.heads + h) * shape.headDim + d], expected, 1e-5)
              << "first=" << c.first << " t=" << t << " h=" << h;
        }
      }
  }
}

TEST(Project, SeveralProjectionsInOneCallMatchEachAloneAtAnyThreadCount) {
  const std::size_t tokens = 3, cols = 24;
  const auto input = randomFloats(tokens * cols, 14);
  // Two matrices with different types and row counts, 40 F16 rows and 7 F32 rows, read the same
  // 24-column input.
  const auto a = encode(randomFloats(40 * cols, 15), DType::F16);
  const auto b = encode(randomFloats(7 * cols, 16), DType::F32);
  const Compute::WeightMatrix wa{DType::F16, 40, cols, a.data(), {}}, wb{DType::F32, 7, cols, b.data(), {}};
  std::vector<float> aloneA(tokens * 40), aloneB(tokens * 7), togetherA(tokens * 40), togetherB(tokens * 7);
  // Each projection run alone on one thread is the reference; run together on five threads, the
  // results must be exactly equal under vector ==.
  Compute::setThreadCount(1);
  const Compute::Projection first[] = {{&wa, aloneA.data()}};
  const Compute::Projection second[] = {{&wb, aloneB.data()}};
  Compute::project(input.data(), tokens, first);
  Compute::project(input.data(), tokens, second);
  Compute::setThreadCount(5);
  const Compute::Projection both[] = {{&wa, togetherA.data()}, {&wb, togetherB.data()}};
  Compute::project(input.data(), tokens, both);
  Compute::setThreadCount(0);
  EXPECT_EQ(aloneA, togetherA);
  EXPECT_EQ(aloneB, togetherB);
}

TEST(RopeTable, Llama3ScalingKeepsShortWavelengthsDividesLongOnesAndBlendsBetween) {
  Compute::RopeScaling scaling;
  scaling.type = Compute::RopeScaling::Type::Llama3;
  scaling.factor = 8;
  // Both tables share the same arguments and base 500000 and differ only in scaling; the assert
  // below expects 8 inverse frequencies.
  const Compute::RopeTable plain(16, 16, 500000.0, {});
  const Compute::RopeTable scaled(16, 16, 500000.0, scaling);
  const auto& p = plain.inverseFrequencies();
  const auto& s = scaled.inverseFrequencies();
  ASSERT_EQ(s.size(), 8u);
  // Frequencies 0 to 3 stay as they are, 5 to 7 are divided by the factor 8, and frequency 4 lies
  // strictly between the two.
  for (int i = 0; i <= 3; ++i) EXPECT_DOUBLE_EQ(s[i], p[i]);
  for (int i = 5; i < 8; ++i) EXPECT_DOUBLE_EQ(s[i], p[i] / 8);
  EXPECT_GT(s[4], p[4] / 8);
  EXPECT_LT(s[4], p[4]);
}

TEST(DType, HalfAndBfloatConversionsRoundToNearestEven) {
  EXPECT_EQ(Compute::floatToF16(1.0f), 0x3c00);
  EXPECT_EQ(Compute::floatToF16(65504.0f), 0x7bff);
  EXPECT_EQ(Compute::floatToF16(70000.0f), 0x7c00);
  EXPECT_EQ(Compute::floatToF16(5.9604644775390625e-8f), 0x0001);  // smallest subnormal
  // 1 + 1/2048 lies exactly halfway between 1 and 1 + 1/1024; the even mantissa wins, so the
  // result is 1.0.
  EXPECT_EQ(Compute::floatToF16(1.0f + 1.0f / 2048), 0x3c00);         // tie to even
  EXPECT_FLOAT_EQ(Compute::f16ToFloat(0x0001), 5.9604644775390625e-8f);
  EXPECT_FLOAT_EQ(Compute::f16ToFloat(0xc000), -2.0f);
  EXPECT_TRUE(std::isinf(Compute::f16ToFloat(0x7c00)));
  EXPECT_TRUE(std::isnan(Compute::f16ToFloat(0x7e00)));
  EXPECT_EQ(Compute::floatToBf16(1.0f), 0x3f80);
  // 1 + 2^-8 is halfway between 1 and 1 + 2^-7 in bfloat16's 7-bit fraction, and it rounds to the
  // even value 1.0.
  EXPECT_EQ(Compute::floatToBf16(1.00390625f), 0x3f80);  // halfway, rounds to even
  // 1 + 3 * 2^-8 is halfway between 1 + 2^-7 and 1 + 2^-6, and the even neighbour here is the
  // upper one.
  EXPECT_EQ(Compute::floatToBf16(1.01171875f), 0x3f82);  // halfway, rounds to even (up)
  EXPECT_FLOAT_EQ(Compute::bf16ToFloat(0xc040), -3.0f);
}

}  // namespace
