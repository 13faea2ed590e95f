#include "TessivoRefineXPC/Engine/TessivoRefineChatSessionSettings.h"

#include <utility>

LanguageModel::ChatSessionSettings tessivoRefineChatSessionSettings(std::string systemPrompt, int maximumOutputTokens) {
  LanguageModel::GenerateParameters parameters;
  parameters.maxTokens = maximumOutputTokens;
  // Top-p 1, top-k 0 and min-p 0 filter nothing: every token is drawn from the distribution
  // scaled by the temperature. No seed, so two runs on the same input may differ.
  parameters.temperature = 0.3f;
  parameters.topP = 1.0f;
  parameters.topK = 0;
  parameters.minP = 0.0f;
  parameters.repetitionPenalty = std::nullopt;
  parameters.presencePenalty = std::nullopt;
  parameters.frequencyPenalty = std::nullopt;
  parameters.repetitionContextSize = 20;
  parameters.presenceContextSize = 20;
  parameters.frequencyContextSize = 20;
  parameters.maxKVSize = std::nullopt;
  parameters.kvBits = std::nullopt;
  parameters.kvGroupSize = 64;
  parameters.quantizedKVStart = 0;
  parameters.seed = std::nullopt;
  // Prefill keeps the runtime's default step size.

  Foundation::JsonValue::Object templateContext;
  templateContext.emplace_back("enable_thinking", Foundation::JsonValue(false));
  return LanguageModel::ChatSessionSettings{
      .instructions = std::move(systemPrompt),
      .parameters = parameters,
      .additionalContext = Foundation::JsonValue(std::move(templateContext)),
  };
}
