// ModelFactory: the CPU runtime's model loader. It reads the model folder (Model::load), asks the
// tokenizer loader for the folder's tokenizer and gathers the end tokens, all on the compute
// layer's default stream so that the caller's executor stays free. Cancelling the calling task
// stops the load at its next check (between files, between layers, while weights are copied);
// the call returns once the load has stopped, so other work on the stream never waits behind a
// cancelled load, and a caller resuming from it leaves nothing of it on the stream. Stateless;
// any thread or task.
#pragma once

#include "Runtime/LanguageModel/Generation/ChatSession.h"

namespace LanguageModel {

class ModelFactory final : public ModelLoader {
 public:
  // Fails with ModelLoadError for the folder, the tokenizer loader's error unchanged, or
  // CancellationError.
  Concurrency::Task<std::shared_ptr<LoadedModel>> load(std::filesystem::path folder,
                                                       std::shared_ptr<const TokenizerLoader> tokenizerLoader) override;
};

}  // namespace LanguageModel
