// TransformersLoader: the tokenizer loader that the inference engine hands to the language-model
// runtime for each model load. It builds the tokenizer from the model folder's own files (strict:
// an unsupported tokenizer kind fails) and wraps it in a new TokenizerBridge. Nothing is
// downloaded. Stateless; any thread.
#pragma once

#include "Runtime/LanguageModel/Generation/Tokenizer.h"

namespace TessivoRefine {

struct TransformersLoader final : LanguageModel::TokenizerLoader {
  // Throws the tokenizer library's failure unchanged.
  std::shared_ptr<const LanguageModel::Tokenizer> load(const std::filesystem::path& modelDirectory) const override;
};

}  // namespace TessivoRefine
