// Quantized folders from the generator: which modules are quantized (the group-size rule and
// overrides), the tensors and config mlx-lm would write, and the dequantized equivalent holding
// exactly the values the quantized folder's codes stand for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Compute/DType.h"
#include "Runtime/LanguageModel/Model/Safetensors.h"
#include "tests/Quantized/PackedCodes.h"
#include "tests/Support/Files.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tools/generate-model/ModelGenerator.h"

namespace {

using Foundation::JsonValue;
using LanguageModel::SafetensorsFile;
using LanguageModel::SafetensorsTensor;
using ModelGenerator::AffineFormat;
using ModelGenerator::GeneratorOptions;

// Reads a whole file and parses it as JSON.
JsonValue readJson(const std::string& path) { return *JsonValue::parse(TestSupport::readFile(path)); }

// Converts a scales or biases tensor to floats. Any dtype other than F32 or F16 is read as BF16,
// and the count is the byte size divided by the element size.
std::vector<float> floats(const SafetensorsTensor& tensor) {
  const Compute::DType type = tensor.dtype == "F32" ? Compute::DType::F32
                              : tensor.dtype == "F16" ? Compute::DType::F16
                                                      : Compute::DType::BF16;
  std::vector<float> values(tensor.data.size() / Compute::elementSize(type));
  Compute::convertToFloat(type, tensor.data.data(), values.size(), values.data());
  return values;
}

// A qwen3 with hidden size 96: group 64 divides o_proj's (64) and down_proj's (128) inputs only.
GeneratorOptions mixedOptions() {
  // The preset shape with hidden size 96 and untied embeddings, so lm_head is its own matrix for
  // the group-size rule.
  GeneratorOptions options;
  options.shape = ModelGenerator::presetShape("tiny-qwen3");
  options.shape.hiddenSize = 96;
  options.shape.tiedEmbeddings = false;
  // AffineFormat is {bits, group size}: 4 bits in groups of 64 for every module the rule allows.
  options.quantization = {4, 64};
  // down_proj in layer 0 gets 8 bits in groups of 128, layer 1's o_proj is left unquantized, and
  // the embedding gets 3 bits in groups of 32.
  options.quantizationOverrides = {{"model.layers.0.mlp.down_proj", AffineFormat{8, 128}},
                                   {"model.layers.1.self_attn.o_proj", std::nullopt},
                                   {"model.embed_tokens", AffineFormat{3, 32}}};
  return options;
}

TEST(GeneratedQuantizedFolder, QuantizesTheModulesMlxWouldWithTheirFormats) {
  TestSupport::TemporaryDirectory folder;
  ModelGenerator::generateModelFolder(folder.path(), mixedOptions());
  const SafetensorsFile file(folder / "model.safetensors");
  const auto& tensors = file.contents().tensors;
  struct Expected {
    const char* module;
    std::uint64_t rows, cols;
    unsigned bits;  // 0: plain BF16
    std::uint64_t groupSize;
  };
  // Groups of 64 do not divide 96 inputs, so q_proj, up_proj and lm_head stay BF16. The embedding
  // has 96 / 32 = 3 groups per row. o_proj (64 inputs) and down_proj (128) take the global format
  // unless overridden.
  const Expected expected[] = {
      {"model.embed_tokens", 768, 96, 3, 32},          // override
      {"model.layers.0.self_attn.q_proj", 64, 96, 0, 0},  // 64 does not divide 96
      {"model.layers.0.self_attn.o_proj", 96, 64, 4, 64},
      {"model.layers.1.self_attn.o_proj", 96, 64, 0, 0},  // override: not quantized
      {"model.layers.0.mlp.down_proj", 96, 128, 8, 128},  // override
      {"model.layers.1.mlp.down_proj", 96, 128, 4, 64},
      {"model.layers.1.mlp.up_proj", 128, 96, 0, 0},
      {"lm_head", 768, 96, 0, 0},
  };
  for (const Expected& e : expected) {
    const std::string p = e.module;
    const SafetensorsTensor& weight = tensors.at(p + ".weight");
    if (!e.bits) {
      EXPECT_EQ(weight.dtype, "BF16") << p;
      EXPECT_EQ(weight.shape, (std::vector<std::uint64_t>{e.rows, e.cols})) << p;
      EXPECT_FALSE(tensors.contains(p + ".scales")) << p;
      continue;
    }
    EXPECT_EQ(weight.dtype, "U32") << p;
    // Packed width is cols × bits / 32. For example, the embedding gives 96 × 3 / 32 = 9 words and
    // layer 0's down_proj gives 128 × 8 / 32 = 32.
    EXPECT_EQ(weight.shape, (std::vector<std::uint64_t>{e.rows, e.cols * e.bits / 32})) << p;
    for (const char* part : {".scales", ".biases"}) {
      EXPECT_EQ(tensors.at(p + part).dtype, "BF16") << p;
      EXPECT_EQ(tensors.at(p + part).shape, (std::vector<std::uint64_t>{e.rows, e.cols / e.groupSize})) << p;
    }
  }
  // Replacing the trailing "weight" (6 characters) with "scales" gives the name a quantized vector
  // would use, which must not exist.
  for (const char* vector : {"model.norm.weight", "model.layers.0.self_attn.q_norm.weight"}) {
    EXPECT_EQ(tensors.at(vector).dtype, "BF16");
    EXPECT_FALSE(tensors.contains(std::string(vector).replace(std::string(vector).size() - 6, 6, "scales")));
  }

  // Both keys must hold the same object. Module entries appear with their own bits and group size,
  // or false.
  const JsonValue config = readJson(folder / "config.json");
  const JsonValue expectedQuantization = *JsonValue::parse(
      R"({"bits": 4, "group_size": 64, "model.embed_tokens": {"bits": 3, "group_size": 32},)"
      R"( "model.layers.0.mlp.down_proj": {"bits": 8, "group_size": 128}, "model.layers.1.self_attn.o_proj": false})");
  for (const char* key : {"quantization", "quantization_config"}) {
    ASSERT_NE(config.find(key), nullptr) << key;
    EXPECT_EQ(*config.find(key), expectedQuantization) << key;
  }
}

// All three folders come from the same options and thus the same weights. They are quantized, its
// dequantized equivalent, and a plain F32 folder with quantization turned off.
TEST(GeneratedQuantizedFolder, DequantizedEquivalentHoldsExactlyTheValuesOfTheCodes) {
  TestSupport::TemporaryDirectory quantizedFolder, dequantizedFolder, floatFolder;
  GeneratorOptions options = mixedOptions();
  ModelGenerator::generateModelFolder(quantizedFolder.path(), options);
  options.dequantized = true;
  ModelGenerator::generateModelFolder(dequantizedFolder.path(), options);
  options.dequantized = false;
  // Zero bits turn quantization off. The overrides are cleared with it, since they would otherwise
  // still name formats.
  options.quantization.bits = 0;
  options.quantizationOverrides.clear();
  options.weightType = ModelGenerator::WeightType::F32;
  ModelGenerator::generateModelFolder(floatFolder.path(), options);

  const SafetensorsFile quantized(quantizedFolder / "model.safetensors"), dequantized(dequantizedFolder / "model.safetensors"),
      plain(floatFolder / "model.safetensors");
  const auto& codes = quantized.contents().tensors;
  std::size_t quantizedModules = 0;
  // Walks the dequantized tensors; each name must also exist in the quantized file.
  for (const auto& [name, tensor] : dequantized.contents().tensors) {
    ASSERT_TRUE(codes.contains(name)) << name;
    // The module path is the tensor name without its last dotted part, such as ".weight".
    const std::string module = name.substr(0, name.rfind('.'));
    // Tensors of unquantized modules must be byte-identical copies with the same dtype.
    if (!codes.contains(module + ".scales")) {
      EXPECT_EQ(tensor.dtype, codes.at(name).dtype) << name;
      EXPECT_TRUE(std::equal(tensor.data.begin(), tensor.data.end(), codes.at(name).data.begin(), codes.at(name).data.end())) << name;
      continue;
    }
    ++quantizedModules;
    // Dequantized matrices are stored as F32.
    ASSERT_EQ(tensor.dtype, "F32") << name;
    const std::uint64_t rows = tensor.shape[0], cols = tensor.shape[1];
    const std::vector<float> scales = floats(codes.at(module + ".scales")), biases = floats(codes.at(module + ".biases"));
    // scales holds rows × groups values. For example, the embedding's 768 × 3 scales give 3
    // groups, and 96 / 3 = 32 per group.
    const std::uint64_t groups = scales.size() / rows, groupSize = cols / groups;
    const SafetensorsTensor& packed = codes.at(name);
    // Bits are recovered from the packed width: 9 words × 32 / 96 columns = 3 for the embedding.
    const unsigned bits = static_cast<unsigned>(packed.shape[1] * 32 / cols);
    std::vector<std::uint32_t> words(packed.data.size() / 4);
    std::memcpy(words.data(), packed.data.data(), packed.data.size());
    std::vector<float> values(rows * cols), original(rows * cols);
    std::memcpy(values.data(), tensor.data.data(), tensor.data.size());
    std::memcpy(original.data(), plain.contents().tensors.at(name).data.data(), tensor.data.size());
    for (std::uint64_t r = 0; r < rows; ++r) {
      // Each row is its own stream of packed.shape[1] words, so rows are unpacked separately.
      const auto rowCodes = QuantizedTests::unpackCodes(std::span(words).subspan(r * packed.shape[1], packed.shape[1]), bits, cols);
      for (std::uint64_t c = 0; c < cols; ++c) {
        const float scale = scales[r * groups + c / groupSize], bias = biases[r * groups + c / groupSize];
        // The product is kept in a float before the bias is added, so the expected value is scale
        // × code + bias evaluated in single precision and can be compared exactly.
        const float product = scale * static_cast<float>(rowCodes[c]);
        ASSERT_EQ(values[r * cols + c], product + bias) << name << " [" << r << ", " << c << "]";
        // The codes quantize the very weights a float folder from the same seed holds (to within
        // two steps: the far extreme may be clamped, and a bf16 scale is short by up to half a step at code 255).
        ASSERT_LE(std::fabs(values[r * cols + c] - original[r * cols + c]), 2.0f * std::fabs(scale)) << name;
      }
    }
  }
  // The group-size rule and the overrides leave exactly these four quantized modules.
  EXPECT_EQ(quantizedModules, 4u);  // the embedding, layer 0's o_proj, both down_proj

  JsonValue quantizedConfig = readJson(quantizedFolder / "config.json");
  const JsonValue dequantizedConfig = readJson(dequantizedFolder / "config.json");
  EXPECT_EQ(dequantizedConfig.find("quantization"), nullptr);
  EXPECT_EQ(dequantizedConfig.find("quantization_config"), nullptr);
  // Copies the quantized config's members in order, except the two quantization keys. The
  // remainder must equal the dequantized config exactly.
  JsonValue::Object members;
  for (const auto& member : quantizedConfig.asObject())
    if (member.first != "quantization" && member.first != "quantization_config") members.push_back(member);
  EXPECT_EQ(JsonValue(members), dequantizedConfig);
}

TEST(GeneratedQuantizedFolder, RefusesFormatsAndOverridesThatDoNotFit) {
  struct Case {
    const char* what;
    AffineFormat format;
    std::map<std::string, std::optional<AffineFormat>> overrides;
    bool dequantized;
    const char* message;
  };
  // The group case fails because 64 does not divide up_proj's 96 inputs. The dequantized case
  // fails because the global format has 0 bits.
  const Case cases[] = {
      {"7 bits", {7, 64}, {}, false, "bits must be 2, 3, 4, 5, 6 or 8"},
      {"group 48", {4, 48}, {}, false, "group size must be 32, 64 or 128"},
      {"override with 1 bit", {4, 32}, {{"lm_head", AffineFormat{1, 32}}}, false, "bits must be"},
      {"unknown module", {4, 32}, {{"model.layers.9.mlp.up_proj", std::nullopt}}, false, "names no matrix"},
      {"group not dividing", {4, 32}, {{"model.layers.0.mlp.up_proj", AffineFormat{4, 64}}}, false, "does not divide 96"},
      {"dequantized without bits", {0, 64}, {}, true, "need quantization bits"},
  };
  for (const Case& c : cases) {
    GeneratorOptions options = mixedOptions();
    options.quantization = c.format;
    options.quantizationOverrides = c.overrides;
    options.dequantized = c.dequantized;
    TestSupport::TemporaryDirectory folder;
    try {
      ModelGenerator::generateModelFolder(folder / "model", options);
      // Reached only when generation did not throw, which the case then reports.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const std::invalid_argument& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
    }
    // A refused generation must leave no model folder behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "model")) << c.what;
  }
}

}  // namespace
