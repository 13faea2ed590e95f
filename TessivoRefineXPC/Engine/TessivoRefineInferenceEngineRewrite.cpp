// The transcript rewrite. Runs on the engine's executor; while it waits (for the preparation,
// each pull of the answer, the clear) other operations of the engine may run.
#include <algorithm>
#include <exception>
#include <optional>
#include <utility>
#include <variant>

#include "Platform/Concurrency/Cancellation.h"
#include "Shared/TessivoRefineInferenceError.h"
#include "TessivoRefineXPC/Engine/TessivoRefineInferenceEngine.h"
#include "TessivoRefineXPC/Engine/TranscriptWhiteSpace.h"

using Concurrency::Task;

Task<std::string> TessivoRefineInferenceEngine::enhance(std::string transcript, std::filesystem::path modelDirectory,
                                                        std::string systemPrompt) {
  if (isBlankText(transcript)) co_return transcript;

  const PreparationIdentity identity = PreparationIdentity::of(modelDirectory);
  co_await prepare(std::move(modelDirectory), systemPrompt);

  // While this call waited, another request may have unloaded the model or prepared another
  // folder. Neither is used, and the folder is not prepared again: two requests for different
  // folders would otherwise keep unloading each other's model.
  if (!modelContainer_ || preparationIdentity_ != identity) {
    throw TessivoRefineInferenceError(TessivoRefineInferenceError::modelNotLoaded);
  }
  // This model serves the whole rewrite, whatever happens to the engine's field meanwhile.
  const std::shared_ptr<LanguageModel::LoadedModel> model = modelContainer_;

  const int budget = maximumOutputTokens(model->encode(transcript).size());
  const std::unique_ptr<LanguageModel::ChatSession> session = makeSession(*model, std::move(systemPrompt), budget);

  std::string output;
  std::exception_ptr failure;
  try {
    Concurrency::AsyncStream<LanguageModel::Generation> answer = session->streamResponse(transcript);
    while (true) {
      std::optional<LanguageModel::Generation> event = co_await answer.next();
      if (!event) break;
      Concurrency::checkCancellation();
      // Only answer text counts: reasoning, statistics and tool calls are left out.
      if (const auto* chunk = std::get_if<LanguageModel::TextChunk>(&*event)) output += chunk->text;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  co_await session->clear();
  if (failure) std::rethrow_exception(failure);

  if (isBlankText(output)) throw TessivoRefineInferenceError(TessivoRefineInferenceError::emptyOutput);
  co_return output;
}

// Twice the input's length, at least 256 and at most 8192 tokens.
int TessivoRefineInferenceEngine::maximumOutputTokens(std::size_t inputTokenCount) {
  constexpr std::size_t longestInput = 4096;
  constexpr int largestBudget = 8192;
  constexpr int smallestBudget = 256;
  const int budget = inputTokenCount <= longestInput ? static_cast<int>(2 * inputTokenCount) : largestBudget;
  return std::max(budget, smallestBudget);
}
