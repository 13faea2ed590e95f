/*
 * Runs a model over a token sequence from a fresh cache, keeping the logits of every prompt
 * position. It then decodes greedily from the last prompt row, recording each chosen token and the
 * logit row it was chosen from.
 */
#include "tools/logits-tool/SequenceLogits.h"

namespace LogitsDump {

std::int32_t argmax(const float* values, std::size_t count) {
  std::size_t best = 0;
  // Strict > keeps the earliest of equal maxima; a count of 0 or 1 returns 0.
  for (std::size_t i = 1; i < count; ++i)
    if (values[i] > values[best]) best = i;
  return static_cast<std::int32_t>(best);
}

SequenceLogits evaluateSequence(const LanguageModel::Model& model, const std::vector<Tokens::TokenId>& tokens,
                                std::size_t greedySteps, std::size_t chunkSize) {
  const std::size_t vocab = model.config().vocabSize;
  LanguageModel::KVCache cache = model.makeCache();
  SequenceLogits result;
  result.prompt = model.prefill(tokens, cache, chunkSize, LanguageModel::LogitRows::All);
  // The last vocab floats of the all-rows prefill are the final prompt position's row, so tokens
  // must not be empty.
  std::vector<float> row(result.prompt.end() - static_cast<std::ptrdiff_t>(vocab), result.prompt.end());
  for (std::size_t step = 0; step < greedySteps; ++step) {
    const std::int32_t next = argmax(row.data(), vocab);
    result.greedy.push_back(next);
    result.greedyLogits.insert(result.greedyLogits.end(), row.begin(), row.end());
    // Only a step followed by another runs a forward pass, so greedySteps steps take greedySteps -
    // 1 passes and the last chosen token is never fed back.
    if (step + 1 < greedySteps) row = model.forward(std::vector<std::int32_t>{next}, cache, LanguageModel::LogitRows::Last);
  }
  return result;
}

}  // namespace LogitsDump
