// Llama 2 and 3.x (also SmolLM2 and TinyLlama): head_dim from the config when given, optional
// biases on the attention and MLP projections.
#include "Runtime/LanguageModel/Model/Detail/Architecture.h"

namespace LanguageModel {

extern const Architecture llamaArchitecture{
    "llama", "LlamaForCausalLM", 10000.0, [](const Foundation::JsonValue& config, ModelConfig& model) {
      const bool attentionBias = optionalBool(config, "attention_bias").value_or(false);
      model.qkvBias = attentionBias;
      model.outputBias = attentionBias;
      model.mlpBias = optionalBool(config, "mlp_bias").value_or(false);
    }};

}  // namespace LanguageModel
