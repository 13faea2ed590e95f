// Qwen2 and Qwen2.5: biases on q, k and v (not on o); head_dim is always hidden / heads.
#include "Runtime/LanguageModel/Model/Detail/Architecture.h"

namespace LanguageModel {

extern const Architecture qwen2Architecture{"qwen2", "Qwen2ForCausalLM", 1000000.0,
                                     [](const Foundation::JsonValue&, ModelConfig& model) {
                                       model.headDim = model.hiddenSize / model.headCount;
                                       model.qkvBias = true;
                                     }};

}  // namespace LanguageModel
