// ModelGenerator: writes a complete model folder of the project's own (config.json,
// generation_config.json, safetensors weights, tokenizer.json, tokenizer_config.json) with
// deterministic random weights in the real Hugging Face layout of a supported architecture, at
// any size up to real 0.6B-1B models. Weights are produced and written in pieces, so memory use
// stays small. Every matrix passes through one encoding step: float values, mlx affine
// quantization (packed uint32 codes with scales and biases, as mlx-lm writes), or the f32 values
// those codes stand for (the "dequantized equivalent": the same weights in a plain folder).
// Single-threaded; call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/generate-model/AffineQuantizer.h"

namespace ModelGenerator {

enum class WeightType { F32, F16, BF16 };

struct ModelShape {
  std::string architecture = "qwen3";  // llama, mistral, qwen2 or qwen3
  std::size_t hiddenSize = 64;
  std::size_t intermediateSize = 128;
  std::size_t layerCount = 2;
  std::size_t headCount = 4;
  std::size_t kvHeadCount = 2;
  std::size_t headDim = 16;
  std::size_t vocabSize = 768;
  bool tiedEmbeddings = true;
  double ropeTheta = 1000000.0;
  bool llama3RopeScaling = false;  // llama only: factor 32, as Llama 3.2
  std::size_t maxPositions = 32768;
  double rmsNormEps = 1e-6;
};

struct GeneratorOptions {
  ModelShape shape;
  WeightType weightType = WeightType::BF16;
  std::uint64_t seed = 1;
  std::size_t shards = 1;  // more than one: model-0000i-of-0000n.safetensors and an index
  bool alignData = true;   // false: unpadded header, tensor data unaligned (as mlx writes)
  // Bits 0: float weights. Otherwise every Linear and the embedding whose input width the group
  // size divides is quantized (as mlx's nn.quantize does); norms and biases never are.
  AffineFormat quantization{0, 64};
  // Per module path ("model.layers.3.mlp.down_proj", "lm_head", "model.embed_tokens"): its own
  // format, or nullopt to leave it unquantized. Written into the config as mlx-lm does.
  std::map<std::string, std::optional<AffineFormat>> quantizationOverrides;
  // Writes every matrix that would be quantized as the f32 values of its codes instead, under a
  // config without quantization: the same model as the quantized folder, in plain floats.
  bool dequantized = false;
};

struct GeneratedModel {
  std::uint64_t weightBytes;  // bytes of tensor data over all shards
  std::size_t tokenizerTokens;
};

// Named shapes: "qwen3-0.6b", "llama-3.2-1b", "qwen2.5-0.5b", and the small "tiny-qwen3",
// "tiny-qwen2", "tiny-llama", "tiny-mistral". Throws std::invalid_argument for another name.
ModelShape presetShape(std::string_view name);
std::vector<std::string> presetNames();

// Creates `folder` if needed and writes the model there. Throws std::invalid_argument for an
// unusable shape or quantization (unsupported bits or group size, an override naming no matrix
// of the model or whose group size does not divide the matrix's input width) and std::runtime_error when a file cannot be written.
GeneratedModel generateModelFolder(const std::filesystem::path& folder, const GeneratorOptions& options);

}  // namespace ModelGenerator
