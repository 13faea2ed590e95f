// Internal to Runtime/LanguageModel/Generation: ConversationCache, a conversation's key-value cache
// together with the tokens it holds, so that the next prompt of the conversation only runs what the
// cache does not already hold. One conversation's; one thread at a time (the compute stream's).
#pragma once

#include <span>
#include <vector>

#include "Runtime/LanguageModel/Model/KVCache.h"
#include "Runtime/LanguageModel/Model/Model.h"
#include "Runtime/Tokens/TokenId.h"

namespace LanguageModel {

using Tokens::TokenId;

class ConversationCache {
 public:
  explicit ConversationCache(const Model& model) : keysAndValues_(model.makeCache()) {}

  // Keeps the cache when it holds a strict prefix of `prompt` and forgets it otherwise; gives the
  // part of `prompt` still to run.
  std::span<const TokenId> prepareFor(std::span<const TokenId> prompt);

  // Runs `tokens` through `model` after what the cache holds and gives the logits of the last.
  std::vector<float> run(const Model& model, std::span<const TokenId> tokens, bool wantLogits);

  void clear();
  const std::vector<TokenId>& tokens() const { return tokens_; }

 private:
  KVCache keysAndValues_;
  std::vector<TokenId> tokens_;
};

}  // namespace LanguageModel
