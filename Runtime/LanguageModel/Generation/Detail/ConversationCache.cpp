/*
 * Keeps a key-value cache and the tokens it holds in step: prepareFor() reuses or drops the cache,
 * run() extends both, and clear() empties both.
 */
#include "Runtime/LanguageModel/Generation/Detail/ConversationCache.h"

#include <algorithm>

namespace LanguageModel {

std::span<const TokenId> ConversationCache::prepareFor(std::span<const TokenId> prompt) {
  // A prompt equal to the held tokens is not reused: the cache is cleared and the whole prompt
  // runs, so a non-empty prompt always leaves tokens to run.
  const bool reusable = tokens_.size() < prompt.size() && std::equal(tokens_.begin(), tokens_.end(), prompt.begin());
  if (!reusable) clear();
  return prompt.subspan(tokens_.size());
}

std::vector<float> ConversationCache::run(const Model& model, std::span<const TokenId> tokens, bool wantLogits) {
  std::vector<float> logits = model.forward(tokens, keysAndValues_, wantLogits ? LogitRows::Last : LogitRows::None);
  tokens_.insert(tokens_.end(), tokens.begin(), tokens.end());
  return logits;
}

void ConversationCache::clear() {
  keysAndValues_.clear();
  tokens_.clear();
}

}  // namespace LanguageModel
