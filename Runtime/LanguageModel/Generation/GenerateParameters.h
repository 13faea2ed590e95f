// GenerateParameters: the settings of one chat session's generation (output budget, sampling,
// penalties, key-value cache, seed, prefill). A plain value; the runtime validates it when a
// session is made and refuses settings it does not implement rather than ignoring them.
#pragma once

#include <cstdint>
#include <optional>

namespace LanguageModel {

struct GenerateParameters {
  std::optional<int> maxTokens;  // output-token budget; none means until an end token
  float temperature = 0.6f;      // 0 selects the most likely token (argmax)
  float topP = 1.0f;             // 1 keeps every token
  int topK = 0;                  // 0 keeps every token
  float minP = 0.0f;             // 0 keeps every token
  std::optional<float> repetitionPenalty;
  int repetitionContextSize = 20;
  std::optional<float> presencePenalty;
  int presenceContextSize = 20;
  std::optional<float> frequencyPenalty;
  int frequencyContextSize = 20;
  std::optional<int> maxKVSize;  // none: the cache grows without bound
  std::optional<int> kvBits;     // none: the cache is not quantised
  int kvGroupSize = 64;
  int quantizedKVStart = 0;
  std::optional<std::uint64_t> seed;  // none: a fresh random seed per session
  int prefillStepSize = 512;          // prompt tokens per forward pass while prefilling
};

}  // namespace LanguageModel
