// Internal to Runtime/LanguageModel/Model: QuantizationConfig, how a model folder's weights are
// affine-quantized, read from config.json's "quantization" object (or, when that is absent, its
// copy "quantization_config"): the global bits and group size, and per-module entries that give a
// module its own parameters or leave it unquantized. Only the affine mode is accepted. Plain data
// once read; share freely between threads.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/JsonValue.h"

namespace LanguageModel {

struct QuantizationParameters {
  unsigned bits = 0;           // 2, 3, 4, 5, 6 or 8
  std::size_t groupSize = 0;   // 32, 64 or 128

  friend bool operator==(const QuantizationParameters&, const QuantizationParameters&) = default;
};

struct QuantizationConfig {
  QuantizationParameters global;
  // Module path (e.g. "model.layers.3.mlp.down_proj") -> its parameters, or nullopt when the
  // entry is false (the module holds plain floats).
  std::map<std::string, std::optional<QuantizationParameters>, std::less<>> overrides;
};

// Reads the quantization of a parsed config.json; nullopt when the folder is not quantized.
// Throws ModelLoadError naming `fileName` and the offending key.
std::optional<QuantizationConfig> readQuantizationConfig(const Foundation::JsonValue& config,
                                                         std::string_view fileName);

}  // namespace LanguageModel
