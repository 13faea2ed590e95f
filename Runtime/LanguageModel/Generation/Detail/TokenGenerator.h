// Internal to Runtime/LanguageModel/Generation: TokenGenerator, the generation loop of one answer,
// one step at a time so that its caller can run each step as its own piece of work and stop between
// any two. It runs the prompt through the model in steps of at most the prefill size, then picks
// tokens one by one, running each picked token through the model before picking the next, and stops
// at an end token or when the budget is spent. Work runs where the caller calls it (the session:
// the compute stream). One thread at a time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "Runtime/LanguageModel/Generation/Detail/ConversationCache.h"
#include "Runtime/LanguageModel/Generation/Detail/Sampler.h"
#include "Runtime/LanguageModel/Generation/Generation.h"
#include "Runtime/LanguageModel/Model/Model.h"
#include "Runtime/Tokens/TokenId.h"

namespace LanguageModel {

using Tokens::TokenId;

struct GenerationLimits {
  std::optional<int> maxTokens;   // none: until an end token (or the model's position limit)
  std::unordered_set<TokenId> endTokenIds;
  std::size_t prefillStepSize = 512;
};

class TokenGenerator {
 public:
  // `prompt` is the whole prompt; what `cache` already holds of it is not run again.
  TokenGenerator(const Model& model, ConversationCache& cache, std::span<const TokenId> prompt, Sampler sampler,
                 GenerationLimits limits);

  // Runs the next part of the prompt; false once all of it has run (then next() may be called).
  bool prefillStep();

  // The next token of the answer, or none once generation has stopped (stopReason() says why).
  // An end token stops generation and is not part of the answer.
  std::optional<TokenId> next();

  std::optional<StopReason> stopReason() const { return stopReason_; }
  int generatedCount() const { return generated_; }

 private:
  const Model& model_;
  ConversationCache& cache_;
  std::vector<TokenId> toPrefill_;
  std::size_t prefilled_ = 0;
  Sampler sampler_;
  GenerationLimits limits_;
  std::vector<float> logits_;      // of the last token run
  std::optional<TokenId> unfed_;       // the last answer token, not yet run through the model
  int generated_ = 0;
  std::optional<StopReason> stopReason_;
};

}  // namespace LanguageModel
