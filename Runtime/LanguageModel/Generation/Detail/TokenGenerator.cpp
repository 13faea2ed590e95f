/*
 * Holds the uncached prompt tail, how much of it has run, the logits of the last token run, and
 * the last picked token not yet run. A picked token is run through the model only when the
 * following token is asked for.
 */
#include "Runtime/LanguageModel/Generation/Detail/TokenGenerator.h"

#include <algorithm>
#include <stdexcept>

namespace LanguageModel {

TokenGenerator::TokenGenerator(const Model& model, ConversationCache& cache, std::span<const TokenId> prompt,
                               Sampler sampler, GenerationLimits limits)
    : model_(model), cache_(cache), sampler_(std::move(sampler)), limits_(std::move(limits)) {
  if (prompt.empty()) throw std::invalid_argument("the prompt has no tokens");
  const std::span<const TokenId> uncached = cache_.prepareFor(prompt);
  toPrefill_.assign(uncached.begin(), uncached.end());
  // A step size of 0 means the whole uncached tail runs in one step.
  if (limits_.prefillStepSize == 0) limits_.prefillStepSize = toPrefill_.size();
}

bool TokenGenerator::prefillStep() {
  if (prefilled_ == toPrefill_.size()) return false;
  const std::size_t count = std::min(limits_.prefillStepSize, toPrefill_.size() - prefilled_);
  // Each chunk overwrites logits_; the first sample reads what the final chunk left.
  const bool last = prefilled_ + count == toPrefill_.size();
  logits_ = cache_.run(model_, std::span<const TokenId>(toPrefill_).subspan(prefilled_, count), last);
  prefilled_ += count;
  return !last;
}

std::optional<TokenId> TokenGenerator::next() {
  if (stopReason_) return std::nullopt;
  // Runs any prompt that is left, so next() works even when prefillStep() was never called.
  while (prefillStep()) {
  }
  // The budget is checked before the last picked token is run, so with maxTokens 3 the third token
  // never runs.
  if (limits_.maxTokens && generated_ >= *limits_.maxTokens) {
    stopReason_ = StopReason::budget;
    return std::nullopt;
  }
  if (unfed_) {
    const TokenId token = *std::exchange(unfed_, std::nullopt);
    logits_ = cache_.run(model_, std::span<const TokenId>(&token, 1), true);
  }
  const TokenId token = sampler_.sample(logits_);
  // An end token is neither counted nor kept for running.
  if (limits_.endTokenIds.contains(token)) {
    stopReason_ = StopReason::endToken;
    return std::nullopt;
  }
  ++generated_;
  unfed_ = token;
  return token;
}

}  // namespace LanguageModel
