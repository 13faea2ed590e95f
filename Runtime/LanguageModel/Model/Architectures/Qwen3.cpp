// Qwen3: RMSNorm of each query and key head before the rotation; no biases; head_dim from the
// config (128 when absent).
#include "Runtime/LanguageModel/Model/Detail/Architecture.h"

namespace LanguageModel {

extern const Architecture qwen3Architecture{"qwen3", "Qwen3ForCausalLM", 1000000.0,
                                     [](const Foundation::JsonValue& config, ModelConfig& model) {
                                       if (!config.find("head_dim")) model.headDim = 128;
                                       model.qkNorm = true;
                                     }};

}  // namespace LanguageModel
