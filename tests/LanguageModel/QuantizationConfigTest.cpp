// Reading config.json's quantization: the global parameters, the quantization_config copy,
// per-module entries, and each refused setting with the key it names.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/LanguageModel/Model/ModelConfig.h"
#include "Runtime/LanguageModel/Model/ModelLoadError.h"

namespace {

using LanguageModel::ModelConfig;
using LanguageModel::QuantizationParameters;

// Builds a minimal valid qwen3 config and splices the given members in after vocab_size. The comma
// is added only for a non-empty string, so parseWith("") still yields valid JSON with no
// quantization key at all.
ModelConfig parseWith(const std::string& quantizationMembers) {
  return LanguageModel::parseModelConfig(
      R"({"model_type": "qwen3", "hidden_size": 64, "intermediate_size": 128, "num_hidden_layers": 1,
          "num_attention_heads": 2, "head_dim": 32, "vocab_size": 100)" +
      (quantizationMembers.empty() ? "" : ", " + quantizationMembers) + "}");
}

// QuantizationParameters is built as {bits, group size}. For example, "group_size": 64 with
// "bits": 4 is expected as {4, 64}.
TEST(QuantizationConfig, ReadsGlobalParametersAndModuleEntries) {
  struct Case {
    std::string what, members;
    QuantizationParameters global;
    // Keyed by module path. std::nullopt stands for an entry set to false, and a value holds that
    // module's resolved parameters.
    std::map<std::string, std::optional<QuantizationParameters>, std::less<>> overrides;
  };
  // In the module-entry case, a partial dict takes its missing group_size from the global one
  // ({"bits": 8} becomes {8, 64}). true becomes the global {4, 64} and false becomes std::nullopt.
  // When both keys are present, "quantization" is read and a differing "quantization_config" is
  // ignored.
  const Case cases[] = {
      {"global only, no mode", R"("quantization": {"group_size": 64, "bits": 4})", {4, 64}, {}},
      {"affine mode and the copy beside it",
       R"("quantization": {"group_size": 32, "bits": 8, "mode": "affine"},
          "quantization_config": {"group_size": 32, "bits": 8, "mode": "affine"})",
       {8, 32}, {}},
      {"quantization_config alone", R"("quantization_config": {"group_size": 128, "bits": 3})", {3, 128}, {}},
      {"quantization wins over a different quantization_config",
       R"("quantization": {"group_size": 64, "bits": 6}, "quantization_config": {"group_size": 32, "bits": 2})",
       {6, 64}, {}},
      {"module entries: a dict, a partial dict, false, true",
       R"("quantization": {"group_size": 64, "bits": 4,
            "model.layers.0.mlp.down_proj": {"group_size": 32, "bits": 6},
            "lm_head": {"bits": 8},
            "model.embed_tokens": false,
            "model.layers.0.self_attn.v_proj": true})",
       {4, 64},
       {{"model.layers.0.mlp.down_proj", QuantizationParameters{6, 32}},
        {"lm_head", QuantizationParameters{8, 64}},
        {"model.embed_tokens", std::nullopt},
        {"model.layers.0.self_attn.v_proj", QuantizationParameters{4, 64}}}},
      {"other tools' keys are ignored",
       R"("quantization": {"group_size": 64, "bits": 5, "quant_method": "mlx", "linear_class": "QuantizedLinear",
            "quantization_mode": "affine"})",
       {5, 64}, {}},
  };
  for (const Case& c : cases) {
    const ModelConfig config = parseWith(c.members);
    // ASSERT_TRUE returns from the whole test, so a case without quantization also skips the
    // remaining cases and the checks after the loop.
    ASSERT_TRUE(config.quantization) << c.what;
    EXPECT_EQ(config.quantization->global, c.global) << c.what;
    EXPECT_EQ(config.quantization->overrides, c.overrides) << c.what;
  }
  // An absent key and an explicit null both leave quantization empty rather than refusing the
  // config.
  EXPECT_FALSE(parseWith("").quantization);
  EXPECT_FALSE(parseWith(R"("quantization": null)").quantization);
}

TEST(QuantizationConfig, RefusesUnsupportedSettingsNamingTheKey) {
  struct Case {
    std::string members, message;
  };
  // "bits": 4.0 is refused even though it equals 4, so bits must be a JSON integer. The nvfp4 case
  // also has group size 16, yet the expected message names the mode, so the mode is reported ahead
  // of the group size. Errors inside a module entry are prefixed with the entry's name. An entry
  // that is not an object, true or false gets its own message.
  const Case cases[] = {
      {R"("quantization": {"group_size": 64, "bits": 7})", R"("quantization": "bits" must be one of 2, 3, 4, 5, 6, 8)"},
      {R"("quantization": {"group_size": 64, "bits": 4.0})", R"("quantization": "bits" must be one of)"},
      {R"("quantization": {"group_size": 16, "bits": 4})", R"("quantization": "group_size" must be one of 32, 64, 128)"},
      {R"("quantization": {"bits": 4})", R"("quantization": "group_size" is missing)"},
      {R"("quantization_config": {"group_size": 64})", R"("quantization_config": "bits" is missing)"},
      {R"("quantization": {"group_size": 32, "bits": 4, "mode": "mxfp4"})",
       R"("quantization": quantization mode 'mxfp4' is not supported (only "affine" is))"},
      {R"("quantization": {"group_size": 16, "bits": 4, "mode": "nvfp4"})", "quantization mode 'nvfp4' is not supported"},
      {R"("quantization": {"group_size": 64, "bits": 4, "mode": 1})", R"("mode" is not a string)"},
      {R"("quantization": 4)", R"("quantization": not an object)"},
      {R"("quantization": {"group_size": 64, "bits": 4, "lm_head": {"bits": 7}})",
       R"("quantization" entry 'lm_head': "bits" must be one of)"},
      {R"("quantization": {"group_size": 64, "bits": 4, "lm_head": {"group_size": 48}})",
       R"("quantization" entry 'lm_head': "group_size" must be one of)"},
      {R"("quantization": {"group_size": 64, "bits": 4, "lm_head": {"mode": "mxfp8"}})",
       R"("quantization" entry 'lm_head': quantization mode 'mxfp8' is not supported)"},
      {R"("quantization": {"group_size": 64, "bits": 4, "lm_head": 8})",
       R"("quantization": entry 'lm_head' is neither parameters for a module nor false)"},
  };
  // parseWith's return value is discarded: each case only needs to know whether it threw, and what
  // message it carried.
  for (const Case& c : cases) {
    std::string message;
    try {
      parseWith(c.members);
    } catch (const LanguageModel::ModelLoadError& error) {
      message = error.what();
    }
    // rfind with position 0 tests for a prefix. If nothing was thrown, message stays empty and
    // both checks fail, so a setting that is wrongly accepted is still reported.
    EXPECT_EQ(message.rfind("config.json: ", 0), 0u) << c.members << " -> " << message;
    // A substring match lets a case give just the start of a message, such as "must be one of"
    // without the list.
    EXPECT_NE(message.find(c.message), std::string::npos) << c.members << " -> " << message;
  }
}

}  // namespace
