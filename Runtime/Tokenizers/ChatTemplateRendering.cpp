/*
 * Renders a chat template over a JSON context and encodes the rendered text into token ids. The
 * context holds the messages, add_generation_prompt set to true, the tools when given, the special
 * tokens found in the tokenizer config, and then the caller's extra keys. The template is chosen
 * by whether a non-empty tool list was passed. It is compiled again on every call.
 */
#include "Runtime/Tokenizers/PretrainedTokenizer.h"

#include "Runtime/Templates/ChatTemplate.h"

#include <array>

namespace Tokenizers {

std::vector<TokenId> PretrainedTokenizer::applyChatTemplate(std::span<const ChatObject> messages,
                                                                 const std::optional<std::vector<ChatObject>>& tools,
                                                                 const std::optional<ChatObject>& additionalContext) const {
  // An empty tools vector picks the same template as no tools at all. It still puts an empty
  // "tools" list into the context below, because that step only checks that the optional is set.
  const std::string* source = chatTemplateFor(tools && !tools->empty());
  if (source == nullptr) throw MissingChatTemplateError();

  using Foundation::JsonValue;
  JsonValue context(JsonValue::Object{});
  JsonValue::Array messageList;
  for (const ChatObject& message : messages) messageList.emplace_back(message);
  context.set("messages", JsonValue(std::move(messageList)));
  context.set("add_generation_prompt", true);
  if (tools) {
    JsonValue::Array toolList;
    for (const ChatObject& tool : *tools) toolList.emplace_back(tool);
    context.set("tools", JsonValue(std::move(toolList)));
  }
  constexpr std::array<std::string_view, 8> specialTokenKeys = {"bos_token", "eos_token", "unk_token", "sep_token",
                                                                "pad_token", "cls_token", "mask_token", "additional_special_tokens"};
  for (std::string_view key : specialTokenKeys) {
    const JsonValue* value = config_.find(key);
    if (value == nullptr || value->isNull()) continue;
    // A token stored as an object with a string "content" field enters the context as that string
    // alone. Any other non-null value, such as the additional_special_tokens list, goes in
    // unchanged.
    if (const auto content = value->isObject() ? value->findString("content") : std::nullopt)
      context.set(std::string(key), JsonValue(*content));
    else
      context.set(std::string(key), *value);
  }
  // These keys are set after all the others, so a key that repeats one above is set again with the
  // caller's value.
  if (additionalContext)
    for (const auto& [key, value] : *additionalContext) context.set(key, value);

  const Templates::ChatTemplate compiled = Templates::ChatTemplate::compile(*source);
  return encode(compiled.render(context), false);
}

}  // namespace Tokenizers
