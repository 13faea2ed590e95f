// SequenceLogits: the logits of a token sequence evaluated from an empty cache (every prompt
// position), followed by greedy continuation steps, as the reference dumps record them. Used by
// logits-tool and the tests; call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/LanguageModel/Model/Model.h"
#include "Runtime/Tokens/TokenId.h"

namespace LogitsDump {

struct SequenceLogits {
  std::vector<float> prompt;             // [tokens][vocab]
  std::vector<Tokens::TokenId> greedy;      // greedy token k = argmax of greedyLogits row k
  std::vector<float> greedyLogits;       // [greedySteps][vocab]; row 0 repeats the last prompt row
};

// Prefills `tokens` in chunks of `chunkSize` (0: one chunk), then takes `greedySteps` greedy
// steps, one token per forward pass.
SequenceLogits evaluateSequence(const LanguageModel::Model& model, const std::vector<Tokens::TokenId>& tokens,
                                std::size_t greedySteps, std::size_t chunkSize);

// The first index of the largest value.
std::int32_t argmax(const float* values, std::size_t count);

}  // namespace LogitsDump
