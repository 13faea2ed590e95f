// ModelConfig: the shape and options of a decoder model, read from a folder's config.json (and
// generation_config.json for the special token ids) and checked: every dimension within bounds,
// consistent head counts, a supported architecture, rope scaling, activation and quantization. Throws
// ModelLoadError naming the file. Plain data once read; share freely between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Compute/Rope.h"
#include "Runtime/LanguageModel/Model/Detail/QuantizationConfig.h"

namespace LanguageModel {

enum class Activation { SiLU, GeluTanh };

struct ModelConfig {
  std::string architecture;  // the model_type it runs as, e.g. "qwen3"
  std::size_t hiddenSize = 0;
  std::size_t intermediateSize = 0;
  std::size_t layerCount = 0;
  std::size_t headCount = 0;
  std::size_t kvHeadCount = 0;
  std::size_t headDim = 0;
  std::size_t vocabSize = 0;
  std::size_t maxPositions = 0;
  float rmsNormEps = 1e-6f;
  double ropeTheta = 10000.0;
  Compute::RopeScaling ropeScaling;
  Activation activation = Activation::SiLU;
  std::optional<bool> tieWordEmbeddings;  // absent: tied exactly when lm_head.weight is missing
  std::optional<QuantizationConfig> quantization;  // absent: every weight is plain float

  // Per-architecture structure.
  bool qkvBias = false;     // q_proj, k_proj, v_proj have biases
  bool outputBias = false;  // o_proj has a bias
  bool mlpBias = false;     // gate_proj, up_proj, down_proj have biases
  bool qkNorm = false;      // RMSNorm over each head of q and k before the rotation

  // Special token ids (generation_config.json's eos list replaces config.json's).
  std::optional<std::int64_t> bosTokenId;
  std::vector<std::int64_t> eosTokenIds;
  std::optional<std::int64_t> padTokenId;
};

// Reads config.json text (`fileName` for messages).
ModelConfig parseModelConfig(std::string_view text, std::string_view fileName = "config.json");

// Reads config.json and, when present, generation_config.json of a folder.
ModelConfig readModelConfig(const std::filesystem::path& folder);

// Shared helpers for the architecture files: a required or optional size field, within [1, limit].
std::size_t requiredSize(const Foundation::JsonValue& config, std::string_view key, std::size_t limit);
std::optional<std::size_t> optionalSize(const Foundation::JsonValue& config, std::string_view key, std::size_t limit);
std::optional<bool> optionalBool(const Foundation::JsonValue& config, std::string_view key);

}  // namespace LanguageModel
