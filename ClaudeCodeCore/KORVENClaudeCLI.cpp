#include "ClaudeCodeCore/KORVENClaudeCLI.h"

#include "ClaudeCodeCore/KORVENClaudePluginFiles.h"
#include "ClaudeCodeCore/KORVENClaudePrompt.h"
#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/Unicode.h"

namespace KORVENClaudeCLI {
namespace {

using Foundation::JsonValue;

bool isHorizontalSpace(char32_t codePoint) {
  return codePoint == U'\t' || Foundation::Unicode::isSpaceSeparator(codePoint);
}

// The last line that holds more than spaces and tabs, in text whose line ends are all LF.
std::optional<std::string_view> lastNonBlankLine(std::string_view text) {
  while (true) {
    const std::size_t lineBreak = text.rfind('\n');
    const std::string_view line = lineBreak == std::string_view::npos ? text : text.substr(lineBreak + 1);
    if (!Foundation::Unicode::trimmed(line, isHorizontalSpace).empty()) return line;
    if (lineBreak == std::string_view::npos) return std::nullopt;
    text = text.substr(0, lineBreak);
  }
}

// The entries of a plugin list: a top-level array of objects, or such an array under "plugins".
const JsonValue::Array* pluginEntries(const JsonValue& list) {
  const JsonValue* entries = list.isArray() ? &list : list.find("plugins");
  if (!entries || !entries->isArray()) return nullptr;
  for (const JsonValue& entry : entries->asArray())
    if (!entry.isObject()) return nullptr;
  return &entries->asArray();
}

}  // namespace

// The constants compared below are ASCII without "K", "`" or ";", the only ASCII characters that
// other code points are canonically equivalent to; so byte equality is canonical equivalence here.

std::optional<Result> parseResult(std::string_view standardOutput) {
  const std::string text = KORVENClaudePrompt::normalizeLineEnds(standardOutput);
  auto line = lastNonBlankLine(text);
  if (!line) return std::nullopt;
  auto json = JsonValue::parse(*line);
  if (!json || !json->isObject()) return std::nullopt;
  auto outcome = json->findString("outcome");
  if (!outcome) return std::nullopt;
  return Result{*outcome == "ok", std::string(json->findString("message").value_or(""))};
}

std::optional<std::optional<std::string>> installedVersion(std::string_view listJSON) {
  auto list = JsonValue::parse(listJSON);
  if (!list) return std::nullopt;
  const JsonValue::Array* entries = pluginEntries(*list);
  if (!entries) return std::nullopt;

  const JsonValue* chosen = nullptr;
  for (const JsonValue& entry : *entries) {
    if (entry.findString("id") != KORVENClaudePluginFiles::pluginID) continue;
    if (!chosen) chosen = &entry;
    if (entry.findString("scope") == "user") {
      chosen = &entry;
      break;
    }
  }
  if (!chosen) return std::nullopt;
  if (auto version = chosen->findString("version")) return std::optional<std::string>(*version);
  return std::optional<std::string>();
}

}  // namespace KORVENClaudeCLI
