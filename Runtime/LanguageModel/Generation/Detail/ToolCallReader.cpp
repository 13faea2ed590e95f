/*
 * Parses a tool call's body as JSON, either one call object or an array of them, into ToolCall
 * events. If any part fails, the whole markup becomes a single RejectedToolCall.
 */
#include "Runtime/LanguageModel/Generation/Detail/ToolCallReader.h"

#include <optional>

namespace LanguageModel {
namespace {

using Foundation::JsonValue;

std::optional<ToolCall> readCall(const JsonValue& call) {
  if (!call.isObject()) return std::nullopt;
  const auto name = call.findString("name");
  if (!name || name->empty()) return std::nullopt;
  const JsonValue* arguments = call.find("arguments");
  // "parameters" is the fallback key for the arguments; with neither key present, the arguments
  // are an empty object.
  if (!arguments) arguments = call.find("parameters");
  JsonValue value = JsonValue::Object{};
  // Arguments given as a string are parsed as JSON; either way they must end up an object.
  if (arguments && arguments->isString()) {
    std::optional<JsonValue> parsed = JsonValue::parse(arguments->asString());
    if (!parsed) return std::nullopt;
    value = std::move(*parsed);
  } else if (arguments) {
    value = *arguments;
  }
  if (!value.isObject()) return std::nullopt;
  return ToolCall{std::string(*name), std::move(value), ""};
}

}  // namespace

std::vector<Generation> readToolCalls(std::string_view markup, std::string_view body) {
  const std::vector<Generation> rejected{RejectedToolCall{std::string(markup)}};
  std::optional<JsonValue> document = JsonValue::parse(body);
  if (!document) return rejected;
  const JsonValue::Array calls = document->isArray() ? document->asArray() : JsonValue::Array{*document};
  if (calls.empty()) return rejected;
  std::vector<Generation> events;
  for (const JsonValue& entry : calls) {
    std::optional<ToolCall> call = readCall(entry);
    if (!call) return rejected;
    events.emplace_back(std::move(*call));
  }
  // Only the first call carries the markup text, so the events' texts add up to the markup once.
  std::get<ToolCall>(events.front()).text = std::string(markup);
  return events;
}

}  // namespace LanguageModel
