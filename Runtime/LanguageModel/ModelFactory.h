// ModelFactory: the CPU runtime's model loader. It reads the model folder (Model::load), asks the
// tokenizer loader for the folder's tokenizer and gathers the end tokens, all on the compute
// layer's default stream so that the caller's executor stays free. Cancelling the calling task
// ends the wait at once with CancellationError; the model loaded meanwhile is dropped. Stateless;
// any thread or task.
#pragma once

#include "Runtime/LanguageModel/ChatSession.h"

namespace LanguageModel {

class ModelFactory final : public ModelLoader {
 public:
  // Fails with ModelLoadError for the folder, the tokenizer loader's error unchanged, or
  // CancellationError.
  Concurrency::Task<std::shared_ptr<LoadedModel>> load(std::filesystem::path folder,
                                                       std::shared_ptr<const TokenizerLoader> tokenizerLoader) override;
};

}  // namespace LanguageModel
