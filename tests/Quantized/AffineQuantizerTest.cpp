// The generator's affine quantizer: codes packed as mlx packs them, and scales and biases as mlx
// computes them (edge of larger magnitude at code 0 and exact, sign, 1e-7 floor).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/Quantized/PackedCodes.h"
#include "tools/generate-model/AffineQuantizer.h"

namespace {

using Compute::DType;
using ModelGenerator::AffineFormat;
using ModelGenerator::QuantizedRow;

TEST(AffineQuantizer, PacksCodesLowestBitsFirstIntoOneStreamPerRow) {
  struct Case {
    unsigned bits;
    std::vector<std::uint8_t> codes;
    std::vector<std::uint32_t> words;
  };
  std::vector<std::uint8_t> threeBitCodes;  // 3, 0, 5, 2, 7, 4, 1, 6, ...: codes 10 and 21 straddle words
  for (unsigned j = 0; j < 32; ++j) threeBitCodes.push_back(static_cast<std::uint8_t>((j * 5 + 3) % 8));
  const Case cases[] = {
      {4, {0, 1, 2, 3, 4, 5, 6, 7, 15, 14, 13, 12, 11, 10, 9, 8}, {0x76543210u, 0x89abcdefu}},
      {8, {1, 2, 3, 4, 255, 0, 128, 7}, {0x04030201u, 0x078000ffu}},
      {3, threeBitCodes, {0x43c67543u, 0x7543c675u, 0xc67543c6u}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> words(c.codes.size() * c.bits / 32);
    ModelGenerator::packCodes(c.codes, c.bits, words);
    EXPECT_EQ(words, c.words) << c.bits << " bits";
    const auto decoded = QuantizedTests::unpackCodes(words, c.bits, c.codes.size());
    EXPECT_EQ(decoded, std::vector<unsigned>(c.codes.begin(), c.codes.end())) << c.bits << " bits";
  }
}

TEST(AffineQuantizer, RowsOfEveryWidthDecodeBack) {
  std::mt19937 generator(7);
  for (unsigned bits : {2u, 3u, 4u, 5u, 6u, 8u}) {
    std::vector<std::uint8_t> codes(128);
    for (auto& code : codes) code = static_cast<std::uint8_t>(generator() % (1u << bits));
    std::vector<std::uint32_t> words(codes.size() * bits / 32);
    ModelGenerator::packCodes(codes, bits, words);
    EXPECT_EQ(QuantizedTests::unpackCodes(words, bits, codes.size()), std::vector<unsigned>(codes.begin(), codes.end()))
        << bits << " bits";
  }
}

TEST(AffineQuantizer, GroupParametersFollowMlx) {
  // The low extreme is larger: positive scale 1.5 / 15, snapped to -1 / -10, bias -1.
  const float lowEdge[] = {-1.0f, 0.5f, 0.0f, 0.3f};
  const auto low = ModelGenerator::groupParameters(lowEdge, 4);
  EXPECT_EQ(low.scale, -1.0f / -10.0f);
  EXPECT_EQ(low.bias, -1.0f);
  // The high extreme is larger: the scale turns negative so the edge gets code 0.
  const float highEdge[] = {2.0f, -0.5f, 1.0f};
  const auto high = ModelGenerator::groupParameters(highEdge, 2);
  EXPECT_EQ(high.bias, 2.0f);
  EXPECT_EQ(high.scale, -1.0f);  // -2.5 / 3 snapped: 2 / round(2 / -0.83)
  // A constant group keeps a scale of 1e-7 (snapped) and its value as bias; zeros get bias 0.
  const float constant[] = {0.25f, 0.25f};
  const auto flat = ModelGenerator::groupParameters(constant, 8);
  EXPECT_NEAR(flat.scale, -1e-7f, 1e-12f);
  EXPECT_EQ(flat.bias, 0.25f);
  const float zeros[] = {0.0f, 0.0f};
  const auto zero = ModelGenerator::groupParameters(zeros, 4);
  EXPECT_EQ(zero.scale, -1e-7f);
  EXPECT_EQ(zero.bias, 0.0f);
}

TEST(AffineQuantizer, CodesRoundHalfToEvenAsMlxRounds) {
  // Scale 1 and bias -3: the values -1.5, -0.5 and -2.5 lie halfway between codes.
  std::vector<float> row(32, 0.0f);
  const float start[] = {-3.0f, 0.0f, -1.5f, -0.5f, -2.5f};
  std::copy(std::begin(start), std::end(start), row.begin());
  QuantizedRow quantized;
  ModelGenerator::quantizeRow(row, {2, 32}, DType::F32, quantized);
  EXPECT_EQ(quantized.scales[0], 1.0f);
  EXPECT_EQ(quantized.biases[0], -3.0f);
  EXPECT_EQ(std::vector<std::uint8_t>(quantized.codes.begin(), quantized.codes.begin() + 5),
            (std::vector<std::uint8_t>{0, 3, 2, 2, 0}));
}

TEST(AffineQuantizer, RowsKeepTheEdgeExactAndRoundEveryValueToTheNearestCode) {
  std::mt19937 generator(3);
  std::uniform_real_distribution<float> distribution(-0.4f, 0.7f);
  for (const DType storage : {DType::F32, DType::BF16, DType::F16})
    for (const AffineFormat format : {AffineFormat{4, 32}, AffineFormat{8, 64}, AffineFormat{3, 128}}) {
      std::vector<float> row(256);
      for (float& value : row) value = distribution(generator);
      QuantizedRow quantized;
      ModelGenerator::quantizeRow(row, format, storage, quantized);
      ASSERT_EQ(quantized.scales.size(), row.size() / format.groupSize);
      ASSERT_EQ(quantized.words.size(), row.size() * format.bits / 32);
      const auto codes = QuantizedTests::unpackCodes(quantized.words, format.bits, row.size());
      for (std::size_t g = 0; g < quantized.scales.size(); ++g) {
        const float scale = quantized.scales[g], bias = quantized.biases[g];
        EXPECT_EQ(ModelGenerator::roundThrough(storage, scale), scale);
        EXPECT_EQ(ModelGenerator::roundThrough(storage, bias), bias);
        std::size_t edge = g * format.groupSize;
        for (std::size_t i = edge; i < (g + 1) * format.groupSize; ++i) {
          if (std::fabs(row[i]) > std::fabs(row[edge])) edge = i;
          EXPECT_EQ(codes[i], quantized.codes[i]);
          // The largest code may be clamped: the snapped scale can leave the far extreme a step beyond it.
          const float value = ModelGenerator::dequantize(scale, quantized.codes[i], bias);
          const float steps = codes[i] == (1u << format.bits) - 1 ? 1.5f : 0.5f;
          EXPECT_LE(std::fabs(value - row[i]), steps * std::fabs(scale) * 1.0001f) << i;
        }
        EXPECT_EQ(codes[edge], 0u);
        EXPECT_EQ(bias, ModelGenerator::roundThrough(storage, row[edge]));
      }
    }
}

}  // namespace
