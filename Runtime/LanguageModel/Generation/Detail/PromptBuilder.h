// Internal to Runtime/LanguageModel/Generation: PromptBuilder, the token ids of a chat session's
// prompt. The messages are the instructions as the system message, the conversation so far, then
// the new user message; they are rendered with the model's chat template (generation prompt on, the
// session's extra context on top). A model without a chat template gets the messages' contents
// joined with blank lines, encoded with the tokenizer's special tokens. Any other template failure
// reaches the caller. Pure functions over an immutable tokenizer; any thread.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Runtime/LanguageModel/Generation/Detail/OutputMarkup.h"
#include "Runtime/LanguageModel/Generation/Tokenizer.h"
#include "Runtime/Tokens/TokenId.h"

namespace LanguageModel {

using Tokens::TokenId;

ChatMessage chatMessage(std::string role, std::string content);

std::vector<TokenId> buildPrompt(const Tokenizer& tokenizer, std::span<const ChatMessage> messages,
                             const std::optional<ChatMessage>& additionalContext);

// The reasoning pair whose open marker ends the prompt (after white space), if any: the
// template has opened reasoning for the model.
std::optional<MarkerPair> openReasoningAtEnd(const Tokenizer& tokenizer, std::span<const TokenId> prompt,
                                             const OutputMarkup& markup);

}  // namespace LanguageModel
