/*
 * Loads a model folder on the compute stream. A null tokenizer loader is refused before any work
 * starts. The lambda captures the folder and the loader by value, so both stay alive while the
 * work runs off the caller's frame. End tokens are gathered last because they need the loaded
 * tokenizer.
 */
#include "Runtime/LanguageModel/ModelFactory.h"

#include <stdexcept>

#include "Runtime/LanguageModel/ComputeStreamWork.h"
#include "Runtime/LanguageModel/CpuLoadedModel.h"
#include "Runtime/LanguageModel/EndTokens.h"

namespace LanguageModel {

Concurrency::Task<std::shared_ptr<LoadedModel>> ModelFactory::load(std::filesystem::path folder,
                                                                   std::shared_ptr<const TokenizerLoader> tokenizerLoader) {
  if (!tokenizerLoader) throw std::invalid_argument("a model load needs a tokenizer loader");
  co_return co_await onComputeStream<std::shared_ptr<LoadedModel>>([folder, tokenizerLoader] {
    std::shared_ptr<const Model> model = Model::load(folder);
    std::shared_ptr<const Tokenizer> tokenizer = tokenizerLoader->load(folder);
    std::unordered_set<int> endTokens = endTokenIds(folder, *tokenizer);
    return std::shared_ptr<LoadedModel>(
        std::make_shared<CpuLoadedModel>(std::move(model), std::move(tokenizer), std::move(endTokens)));
  });
}

}  // namespace LanguageModel
