// Mistral: the Llama structure without biases; head_dim from the config when given.
#include "Runtime/LanguageModel/Model/Detail/Architecture.h"

namespace LanguageModel {

extern const Architecture mistralArchitecture{"mistral", "MistralForCausalLM", 10000.0,
                                       [](const Foundation::JsonValue&, ModelConfig&) {}};

}  // namespace LanguageModel
