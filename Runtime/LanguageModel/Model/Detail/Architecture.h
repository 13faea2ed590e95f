// Internal to Runtime/LanguageModel/Model: Architecture, what one model family adds to the common
// config reading: its names, its defaults and the structure flags of ModelConfig. Each family is
// one file in Architectures/ defining one Architecture object, listed in Architectures.cpp.
// Immutable; any thread.
#pragma once

#include <span>
#include <string_view>

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/LanguageModel/Model/ModelConfig.h"

namespace LanguageModel {

struct Architecture {
  std::string_view modelType;  // config.json "model_type"
  std::string_view className;  // config.json "architectures" entry, e.g. "LlamaForCausalLM"
  double defaultRopeTheta;
  // Reads the family's own fields (head_dim rules, biases, norms) after the common ones.
  void (*configure)(const Foundation::JsonValue& config, ModelConfig& model);
};

std::span<const Architecture* const> architectures();

}  // namespace LanguageModel
