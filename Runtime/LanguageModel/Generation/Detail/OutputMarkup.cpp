/*
 * Lists the markers OutputParser looks for: the <think> and <tool_call> pairs always, first in
 * each list, then each further marker the tokenizer knows.
 */
#include "Runtime/LanguageModel/Generation/Detail/OutputMarkup.h"

namespace LanguageModel {

OutputMarkup markupFor(const Tokenizer& tokenizer) {
  OutputMarkup markup;
  markup.reasoning.push_back({"<think>", "</think>"});
  markup.toolCalls.push_back({"<tool_call>", "</tool_call>"});
  // A marker counts as known when tokenToId finds an id for the whole marker string.
  const auto known = [&](const char* token) { return tokenizer.tokenToId(token).has_value(); };
  if (known("[THINK]") && known("[/THINK]")) markup.reasoning.push_back({"[THINK]", "[/THINK]"});
  if (known("[TOOL_CALLS]")) markup.toolCalls.push_back({"[TOOL_CALLS]", ""});
  if (known("<|python_tag|>")) markup.toolCalls.push_back({"<|python_tag|>", ""});
  return markup;
}

}  // namespace LanguageModel
