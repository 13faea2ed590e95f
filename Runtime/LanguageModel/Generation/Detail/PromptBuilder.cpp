/*
 * Turns chat messages into prompt tokens through the tokenizer's chat template. Only when the
 * template is missing does it fall back to the joined contents. It also decodes the prompt's tail
 * to tell whether the template has already opened a reasoning block.
 */
#include "Runtime/LanguageModel/Generation/Detail/PromptBuilder.h"

#include <algorithm>

namespace LanguageModel {
namespace {

// Messages without a string content are skipped, and no separator goes before the first; e.g.
// contents "a", none, "b" give "a\n\nb".
std::string joinedContents(std::span<const ChatMessage> messages) {
  std::string joined;
  for (const ChatMessage& message : messages) {
    const Foundation::JsonValue object(message);
    const auto content = object.findString("content");
    if (!content) continue;
    if (!joined.empty()) joined += "\n\n";
    joined += *content;
  }
  return joined;
}

}  // namespace

ChatMessage chatMessage(std::string role, std::string content) {
  return ChatMessage{{"role", Foundation::JsonValue(std::move(role))}, {"content", Foundation::JsonValue(std::move(content))}};
}

std::vector<TokenId> buildPrompt(const Tokenizer& tokenizer, std::span<const ChatMessage> messages,
                             const std::optional<ChatMessage>& additionalContext) {
  try {
    return tokenizer.applyChatTemplate(messages, std::nullopt, additionalContext);
  } catch (const MissingChatTemplateError&) {
    return tokenizer.encode(joinedContents(messages), true);
  }
}

std::optional<MarkerPair> openReasoningAtEnd(const Tokenizer& tokenizer, std::span<const TokenId> prompt,
                                             const OutputMarkup& markup) {
  // At most the last eight tokens are decoded; a shorter prompt is decoded whole.
  constexpr std::size_t tail = 8;  // tokens: enough for a marker and the white space after it
  std::string text = tokenizer.decode(prompt.subspan(prompt.size() - std::min(tail, prompt.size())), false);
  // Trailing spaces, tabs and line breaks are dropped, so a template that puts a newline after the
  // opener still counts.
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t' || text.back() == '\r'))
    text.pop_back();
  for (const MarkerPair& pair : markup.reasoning)
    if (text.ends_with(pair.open)) return pair;
  return std::nullopt;
}

}  // namespace LanguageModel
