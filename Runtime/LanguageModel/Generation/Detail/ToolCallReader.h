// Internal to Runtime/LanguageModel/Generation: ToolCallReader reads the text of one tool-call
// markup (markers included) as the calls it holds: a JSON object with "name" and "arguments" (or
// "parameters"; an object, or a string holding one), or a JSON array of such objects. Markup that
// is not that is one RejectedToolCall. Pure function; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Runtime/LanguageModel/Generation/Generation.h"

namespace LanguageModel {

// `markup` is the whole generated markup; `body` the part between its markers. Several calls in
// one markup give one ToolCall each, the first carrying the markup's text and the others none, so
// that the events' texts still add up to what was generated.
std::vector<Generation> readToolCalls(std::string_view markup, std::string_view body);

}  // namespace LanguageModel
