/*
 * Loads a model folder without tying up the caller's executor. A work function reads the weights,
 * asks the tokenizer loader for the tokenizer, gathers the end-token ids and wraps all three in a
 * CpuLoadedModel. onComputeStreamCheckingCancellation runs that function on the compute stream,
 * and the coroutine hands its result or error back to the caller.
 */
#include "Runtime/LanguageModel/Generation/ModelFactory.h"

#include <stdexcept>

#include "Runtime/LanguageModel/Generation/Detail/ComputeStreamWork.h"
#include "Runtime/LanguageModel/Generation/Detail/CpuLoadedModel.h"
#include "Runtime/LanguageModel/Generation/Detail/EndTokens.h"

namespace LanguageModel {

Concurrency::Task<std::shared_ptr<LoadedModel>> ModelFactory::load(std::filesystem::path folder,
                                                                   std::shared_ptr<const TokenizerLoader> tokenizerLoader) {
  // A null loader is refused here, before any work is queued.
  if (!tokenizerLoader) throw std::invalid_argument("a model load needs a tokenizer loader");
  // Named, not a temporary of the co_await expression: GCC mishandles such temporaries' lifetimes.
  std::function<std::shared_ptr<LoadedModel>(const Concurrency::CancellationCheck&)> work =
      [folder, tokenizerLoader](const Concurrency::CancellationCheck& checkCancellation) {
        // The lambda captured the folder and loader by value, so the queued work owns everything
        // it reads.
        std::shared_ptr<const Model> model = Model::load(folder, checkCancellation);
        // These checks come between the steps, so a cancellation during the weight load stops the
        // work before the tokenizer is built.
        checkCancellation();
        std::shared_ptr<const Tokenizer> tokenizer = tokenizerLoader->load(folder);
        checkCancellation();
        std::unordered_set<TokenId> endTokens = endTokenIds(folder, *tokenizer);
        // The CpuLoadedModel is returned through its LoadedModel base.
        return std::shared_ptr<LoadedModel>(
            std::make_shared<CpuLoadedModel>(std::move(model), std::move(tokenizer), std::move(endTokens)));
      };
  Concurrency::Task<std::shared_ptr<LoadedModel>> loading = onComputeStreamCheckingCancellation(std::move(work));
  co_return co_await std::move(loading);
}

}  // namespace LanguageModel
