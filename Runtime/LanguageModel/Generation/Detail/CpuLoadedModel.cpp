/*
 * Holds a model, its tokenizer, its end-token ids and its markup. It encodes text with the
 * tokenizer, and checks session settings before it creates a chat session that shares ownership of
 * this object.
 */
#include "Runtime/LanguageModel/Generation/Detail/CpuLoadedModel.h"

#include <stdexcept>

#include "Runtime/LanguageModel/Generation/Detail/CpuChatSession.h"
#include "Runtime/LanguageModel/Generation/Detail/ParameterCheck.h"

namespace LanguageModel {

CpuLoadedModel::CpuLoadedModel(std::shared_ptr<const Model> model, std::shared_ptr<const Tokenizer> tokenizer,
                               std::unordered_set<TokenId> endTokenIds)
    : model_(std::move(model)),
      tokenizer_(std::move(tokenizer)),
      endTokenIds_(std::move(endTokenIds)),
      markup_(markupFor(*tokenizer_)) {}

std::vector<TokenId> CpuLoadedModel::encode(std::string_view text) const { return tokenizer_->encode(text, true); }

std::unique_ptr<ChatSession> CpuLoadedModel::makeChatSession(ChatSessionSettings settings) {
  // Settings are checked before the session exists, so a rejected parameter or a context that is
  // neither an object nor null throws and no session is made.
  checkParameters(settings.parameters);
  if (!settings.additionalContext.isObject() && !settings.additionalContext.isNull())
    throw std::invalid_argument("the extra chat-template context must be an object");
  // shared_from_this needs this object to be owned by a shared_ptr already; the session's copy
  // keeps the model alive.
  return std::make_unique<CpuChatSession>(shared_from_this(), std::move(settings));
}

}  // namespace LanguageModel
