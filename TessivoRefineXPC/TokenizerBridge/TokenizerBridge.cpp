/*
 * Forwards each tokenizer call to the wrapped library tokenizer and returns its result as is; only
 * applyChatTemplate translates an error.
 */
#include "TessivoRefineXPC/TokenizerBridge/TokenizerBridge.h"

namespace TessivoRefine {

std::vector<Tokens::TokenId> TokenizerBridge::encode(std::string_view text, bool addSpecialTokens) const {
  // upstream_ is dereferenced without a check, so a bridge must be built over an existing
  // tokenizer.
  return upstream_->encode(text, addSpecialTokens);
}

std::string TokenizerBridge::decode(std::span<const Tokens::TokenId> tokenIds, bool skipSpecialTokens) const {
  return upstream_->decode(tokenIds, skipSpecialTokens);
}

// A lookup that finds nothing comes back as the library's empty optional.
std::optional<Tokens::TokenId> TokenizerBridge::tokenToId(std::string_view token) const { return upstream_->tokenToId(token); }

std::optional<std::string> TokenizerBridge::idToToken(Tokens::TokenId tokenId) const { return upstream_->idToToken(tokenId); }

std::optional<std::string> TokenizerBridge::bosToken() const { return upstream_->bosToken(); }

std::optional<std::string> TokenizerBridge::eosToken() const { return upstream_->eosToken(); }

std::optional<std::string> TokenizerBridge::unknownToken() const { return upstream_->unknownToken(); }

// The tools and additional context are passed on as given, including when they are absent.
std::vector<Tokens::TokenId> TokenizerBridge::applyChatTemplate(std::span<const LanguageModel::ChatMessage> messages,
                                                    const std::optional<std::vector<LanguageModel::ChatMessage>>& tools,
                                                    const std::optional<LanguageModel::ChatMessage>& additionalContext) const {
  // Every successful result, and any other exception from the library, passes through untouched.
  try {
    return upstream_->applyChatTemplate(messages, tools, additionalContext);
  } catch (const Tokenizers::MissingChatTemplateError&) {
    // The runtime knows only its own error as the sign that a model has no chat template.
    throw LanguageModel::MissingChatTemplateError();
  }
}

}  // namespace TessivoRefine
