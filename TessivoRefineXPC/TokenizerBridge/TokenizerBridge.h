// TokenizerBridge presents a model folder's tokenizer (the tokenizer library's) through the
// language-model runtime's tokenizer interface. It forwards every operation to the library
// unchanged, except the streaming detokenizer (the runtime's standard one) and the chat
// template's missing-template failure, which becomes the runtime's own.
// Private to the engine's model loading. Immutable; any thread, no locking.
#pragma once

#include "Runtime/LanguageModel/Generation/Tokenizer.h"
#include "Runtime/Tokenizers/PretrainedTokenizer.h"
#include "Runtime/Tokens/TokenId.h"

#include <memory>

namespace TessivoRefine {

class TokenizerBridge final : public LanguageModel::Tokenizer {
 public:
  explicit TokenizerBridge(std::shared_ptr<const Tokenizers::PretrainedTokenizer> upstream) : upstream_(std::move(upstream)) {}

  std::vector<Tokens::TokenId> encode(std::string_view text, bool addSpecialTokens) const override;
  std::string decode(std::span<const Tokens::TokenId> tokenIds, bool skipSpecialTokens) const override;
  std::optional<Tokens::TokenId> tokenToId(std::string_view token) const override;
  std::optional<std::string> idToToken(Tokens::TokenId tokenId) const override;
  std::optional<std::string> bosToken() const override;
  std::optional<std::string> eosToken() const override;
  std::optional<std::string> unknownToken() const override;
  std::vector<Tokens::TokenId> applyChatTemplate(std::span<const LanguageModel::ChatMessage> messages,
                                     const std::optional<std::vector<LanguageModel::ChatMessage>>& tools,
                                     const std::optional<LanguageModel::ChatMessage>& additionalContext) const override;

  const std::shared_ptr<const Tokenizers::PretrainedTokenizer>& upstream() const { return upstream_; }

 private:
  std::shared_ptr<const Tokenizers::PretrainedTokenizer> upstream_;
};

}  // namespace TessivoRefine
