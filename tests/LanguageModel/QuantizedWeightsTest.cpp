// Loading affine-quantized weights: which modules are quantized (the config's entry, else the
// presence of scales), the matrices handed to the kernels, every malformed tensor set refused
// with the file, tensor and expected shape named, and a whole quantized folder loading.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "Runtime/LanguageModel/Model/Detail/WeightStore.h"
#include "Runtime/LanguageModel/Model/Model.h"
#include "Runtime/LanguageModel/Model/ModelLoadError.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tools/generate-model/SafetensorsWriter.h"

namespace {

using LanguageModel::QuantizationConfig;
using LanguageModel::QuantizationParameters;
using LanguageModel::WeightStore;

// One tensor to write: its name, its safetensors dtype string and its shape. The bytes are
// generated by writeWeights.
struct Tensor {
  std::string name, dtype;
  std::vector<std::uint64_t> shape;
};
using Tensors = std::vector<Tensor>;

// Bytes per element: 2 for F16 and BF16, 1 for U8, and 4 for every other dtype (U32 and F32 here).
std::uint64_t elementBytes(const std::string& dtype) { return dtype == "F16" || dtype == "BF16" ? 2 : dtype == "U8" ? 1 : 4; }

// The fill byte of the i-th tensor written, so that a matrix's pointers can be traced back.
std::byte fillByte(std::size_t index) { return static_cast<std::byte>(0x10 + index); }

// Writes all tensors into one model.safetensors and fills the i-th with fillByte(i). The size is
// the element bytes times every dimension; for example, BF16 [8, 2] is 2 × 8 × 2 = 32 bytes. The
// lambda captures bytes and i by value, so the data is produced when the writer streams it rather
// than held up front.
void writeWeights(const std::string& folder, const Tensors& tensors) {
  ModelGenerator::SafetensorsWriter writer;
  for (std::size_t i = 0; i < tensors.size(); ++i) {
    std::uint64_t bytes = elementBytes(tensors[i].dtype);
    for (const std::uint64_t dimension : tensors[i].shape) bytes *= dimension;
    writer.add({tensors[i].name, tensors[i].dtype, tensors[i].shape, bytes, [bytes, i](const ModelGenerator::ByteSink& sink) {
                  const std::vector<std::byte> data(bytes, fillByte(i));
                  sink(data.data(), data.size());
                }});
  }
  // The metadata records the format as mlx, as the quantized folders read here carry it.
  writer.write(folder + "/model.safetensors", {{"format", "mlx"}}, false);
}

// The three tensors of a quantized [rows, cols] module.
Tensors quantizedModule(const std::string& path, std::uint64_t rows, std::uint64_t cols, unsigned bits,
                        std::uint64_t groupSize, const std::string& scaleType = "BF16") {
  // Each row packs cols × bits / 32 U32 words, and scales and biases hold one value per group. For
  // example, 128 columns at 4 bits gives 16 words and, with groups of 64, 2 scales. The integer
  // division truncates, which the malformed cases use to get shapes that do not fit.
  return {{path + ".weight", "U32", {rows, cols * bits / 32}},
          {path + ".scales", scaleType, {rows, cols / groupSize}},
          {path + ".biases", scaleType, {rows, cols / groupSize}}};
}

// Concatenates in order, so a tensor's position in the result is the index its fill byte encodes.
Tensors joined(std::initializer_list<Tensors> parts) {
  Tensors all;
  for (const Tensors& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// 4 bits in groups of 64, with no module entries.
const QuantizationConfig global4Bit{{4, 64}, {}};

TEST(QuantizedWeights, ModuleEntryOrScalesDecideAndTheMatrixPointsIntoTheFile) {
  // Fill indices follow this order: global 0–2, entry 3–5, plain 6, off 7–8. Those indices are
  // what the cases below compare pointers against.
  const Tensors tensors = joined({
      quantizedModule("global", 8, 128, 4, 64),                // 0-2: scales present, global parameters
      quantizedModule("entry", 8, 64, 6, 32, "F16"),           // 3-5: its own parameters
      {{"plain.weight", "F16", {8, 64}}},                      // 6: no scales
      {{"off.weight", "F32", {8, 64}}, {"off.scales", "BF16", {8, 1}}},  // 7-8: false beats the scales
  });
  TestSupport::TemporaryDirectory folder;
  writeWeights(folder.path(), tensors);
  QuantizationConfig config = global4Bit;
  // "entry" overrides the global format with 6 bits in groups of 32. "off" is set to false, so its
  // scales tensor must be ignored and its F32 weight returned as is.
  config.overrides = {{"entry", QuantizationParameters{6, 32}}, {"off", std::nullopt}};
  const WeightStore store(folder.path(), config);

  // Reads the byte a pointer points at. Compared with fillByte, it shows which written tensor the
  // matrix refers to.
  const auto firstByte = [](const void* data) { return *static_cast<const std::byte*>(data); };
  struct Case {
    std::string path;
    std::size_t rows, cols;
    unsigned bits;
    std::size_t groupSize;
    Compute::DType dtype;
    std::size_t weightIndex;
  };
  // bits and group size 0 mark an unquantized matrix. For quantized modules the dtype is the
  // scales' type (BF16 by default, F16 for "entry"). For the others it is the weight's own type.
  const Case cases[] = {
      {"global", 8, 128, 4, 64, Compute::DType::BF16, 0},
      {"entry", 8, 64, 6, 32, Compute::DType::F16, 3},
      {"plain", 8, 64, 0, 0, Compute::DType::F16, 6},
      {"off", 8, 64, 0, 0, Compute::DType::F32, 7},
  };
  for (const Case& c : cases) {
    const Compute::WeightMatrix matrix = store.moduleWeight(c.path, c.rows, c.cols);
    EXPECT_EQ(matrix.rows, c.rows) << c.path;
    EXPECT_EQ(matrix.cols, c.cols) << c.path;
    EXPECT_EQ(matrix.dtype, c.dtype) << c.path;
    EXPECT_EQ(matrix.quantization.bits, c.bits) << c.path;
    EXPECT_EQ(matrix.quantization.groupSize, c.groupSize) << c.path;
    EXPECT_EQ(firstByte(matrix.data), fillByte(c.weightIndex)) << c.path;
    // Unquantized matrices have no scales or biases to check.
    if (c.bits == 0) continue;
    EXPECT_EQ(matrix.quantization.scaleType, c.dtype) << c.path;
    // quantizedModule writes weight, scales and biases in that order, so scales sit at index +1
    // and biases at +2.
    EXPECT_EQ(firstByte(matrix.quantization.scales), fillByte(c.weightIndex + 1)) << c.path;
    EXPECT_EQ(firstByte(matrix.quantization.biases), fillByte(c.weightIndex + 2)) << c.path;
    // A quantized row is its packed bytes. For example, 128 × 4 / 8 = 64 bytes for "global" and 64
    // × 6 / 8 = 48 for "entry".
    EXPECT_EQ(matrix.rowBytes(), c.cols * c.bits / 8) << c.path;
  }
}

TEST(QuantizedWeights, MalformedTensorsNameTheFileTensorAndExpectedShape) {
  struct Case {
    std::string what;
    Tensors tensors;
    std::optional<QuantizationConfig> config;
    std::string message;
  };
  // Shapes come from 8 rows of 64 inputs. 8-bit codes give [8, 16] where 4 bits implies [8, 8],
  // and groups of 32 give [8, 2] where 64 implies [8, 1]. In the divisibility case, the 64 in the
  // message is the column count passed to moduleWeight, not one read from the [8, 4] tensor. A
  // false entry makes a U32 weight count as plain, so it must be a float.
  const Case cases[] = {
      {"codes not U32",
       {{"m.weight", "F16", {8, 8}}, {"m.scales", "BF16", {8, 1}}, {"m.biases", "BF16", {8, 1}}},
       global4Bit,
       "tensor 'm.weight' has dtype F16 where U32 (packed 4-bit codes) is expected"},
      {"codes of another width",
       quantizedModule("m", 8, 64, 8, 64),
       global4Bit,
       "tensor 'm.weight' has shape [8, 16] where the config implies [8, 8] (4-bit codes of [8, 64])"},
      {"scales not float",
       {{"m.weight", "U32", {8, 8}}, {"m.scales", "U8", {8, 1}}, {"m.biases", "U8", {8, 1}}},
       global4Bit,
       "tensor 'm.scales' has dtype U8 where F32, F16 or BF16 is expected"},
      {"scales for another group size",
       quantizedModule("m", 8, 64, 4, 32),
       global4Bit,
       "tensor 'm.scales' has shape [8, 2] where the config implies [8, 1] (groups of 64)"},
      {"biases of another shape",
       {{"m.weight", "U32", {8, 8}}, {"m.scales", "BF16", {8, 1}}, {"m.biases", "BF16", {8, 2}}},
       global4Bit,
       "tensor 'm.biases' has shape [8, 2] where the config implies [8, 1] (groups of 64)"},
      {"no biases",
       {{"m.weight", "U32", {8, 8}}, {"m.scales", "BF16", {8, 1}}},
       global4Bit,
       "tensor 'm.biases' is missing"},
      {"scales and biases of different types",
       {{"m.weight", "U32", {8, 8}}, {"m.scales", "BF16", {8, 1}}, {"m.biases", "F16", {8, 1}}},
       global4Bit,
       "tensor 'm.biases' has dtype F16 where the scales' BF16 is expected"},
      {"a module entry but no scales",
       {{"m.weight", "F32", {8, 64}}},
       QuantizationConfig{{4, 64}, {{"m", QuantizationParameters{4, 64}}}},
       "tensor 'm.scales' is missing"},
      {"false but the codes stay packed",
       quantizedModule("m", 8, 64, 4, 64),
       QuantizationConfig{{4, 64}, {{"m", std::nullopt}}},
       "tensor 'm.weight' has dtype U32 where F32, F16 or BF16 is expected"},
      {"groups that do not divide the row",
       {{"m.weight", "U32", {8, 4}}, {"m.scales", "BF16", {8, 1}}, {"m.biases", "BF16", {8, 1}}},
       QuantizationConfig{{4, 128}, {}},
       "tensor 'm.weight' has rows of 64 inputs, which quantization groups of 128 do not divide"},
      {"scales without a quantization config",
       quantizedModule("m", 8, 64, 4, 64),
       std::nullopt,
       "tensor 'm.scales' holds quantization scales, but config.json has no \"quantization\""},
  };
  for (const Case& c : cases) {
    // A fresh folder per case keeps one case's model.safetensors from leaking into the next.
    TestSupport::TemporaryDirectory folder;
    writeWeights(folder.path(), c.tensors);
    std::string message;
    try {
      // Every case asks for module "m" as 8 × 64. The error may come from constructing the store
      // or from the lookup.
      WeightStore(folder.path(), c.config).moduleWeight("m", 8, 64);
    } catch (const LanguageModel::ModelLoadError& error) {
      message = error.what();
    }
    // The message must match exactly, with the file name as prefix. A case that throws nothing
    // leaves it empty and fails.
    EXPECT_EQ(message, "model.safetensors: " + c.message) << c.what;
  }
}

// A one-layer qwen3 folder whose projections and tied embedding are all quantized: it loads only
// when every one of them goes through the quantized lookup.
TEST(QuantizedWeights, AWholeQuantizedFolderLoads) {
  TestSupport::TemporaryDirectory folder;
  // One key/value head of 32 makes k_proj and v_proj 32 × 64, while q_proj is 2 × 32 = 64 rows.
  // down_proj's entry switches it to 8 bits in groups of 64 over its 128 inputs.
  std::ofstream(folder / "config.json")
      << R"({"model_type": "qwen3", "hidden_size": 64, "intermediate_size": 128, "num_hidden_layers": 1,
             "num_attention_heads": 2, "num_key_value_heads": 1, "head_dim": 32, "vocab_size": 96,
             "tie_word_embeddings": true,
             "quantization": {"group_size": 32, "bits": 4, "model.layers.0.mlp.down_proj": {"group_size": 64, "bits": 8}}})";
  const std::string layer = "model.layers.0.";
  // Matrices are [rows, cols] as [outputs, inputs]; the embedding is vocab 96 by hidden 64. No
  // lm_head is written because the embeddings are tied. Norm vectors stay BF16 with no scales.
  writeWeights(folder.path(), joined({
                                  quantizedModule("model.embed_tokens", 96, 64, 4, 32),
                                  quantizedModule(layer + "self_attn.q_proj", 64, 64, 4, 32),
                                  quantizedModule(layer + "self_attn.k_proj", 32, 64, 4, 32),
                                  quantizedModule(layer + "self_attn.v_proj", 32, 64, 4, 32),
                                  quantizedModule(layer + "self_attn.o_proj", 64, 64, 4, 32),
                                  quantizedModule(layer + "mlp.gate_proj", 128, 64, 4, 32),
                                  quantizedModule(layer + "mlp.up_proj", 128, 64, 4, 32),
                                  quantizedModule(layer + "mlp.down_proj", 64, 128, 8, 64),
                                  {{layer + "input_layernorm.weight", "BF16", {64}},
                                   {layer + "post_attention_layernorm.weight", "BF16", {64}},
                                   {layer + "self_attn.q_norm.weight", "BF16", {32}},
                                   {layer + "self_attn.k_norm.weight", "BF16", {32}},
                                   {"model.norm.weight", "BF16", {64}}},
                              }));
  // Loading throws on any tensor that does not match the config, so returning at all is the main
  // check.
  const auto model = LanguageModel::Model::load(folder.path());
  ASSERT_TRUE(model->config().quantization);
  // The global parameters come from the top-level group_size 32 and bits 4, unaffected by the
  // down_proj entry.
  EXPECT_EQ(model->config().quantization->global, (QuantizationParameters{4, 32}));
}

}  // namespace
