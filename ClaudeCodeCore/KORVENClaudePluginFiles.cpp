/*
 * Builds the three documents of a local marketplace that carries the auto-learn plugin: the
 * marketplace index, the plugin manifest and the hooks file. Each is a JSON value assembled from
 * fixed constants and the header's identity values, then written by encode. hookCommand quotes the
 * caller's paths for a POSIX shell so the hook runs the helper when it is executable and otherwise
 * only drains its input.
 */
#include "ClaudeCodeCore/KORVENClaudePluginFiles.h"

#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/JsonWriter.h"

namespace KORVENClaudePluginFiles {
namespace {

using Foundation::JsonValue;

constexpr std::string_view kMakerName = "ZOREROVovuv";
constexpr std::string_view kMarketplaceDescription = "ZOREROVovuv's local plugins for Claude Code.";
constexpr std::string_view kPluginDescription =
    "ZOREROVovuv Auto-Learn for Claude Code: offers to remember words you correct in dictated prompts.";
constexpr std::string_view kPluginSource = "./plugins/zorerovovuv-autolearn";
constexpr std::int64_t kHookTimeoutSeconds = 5;

// One double-quoted shell word: inside double quotes only these four characters keep a meaning.
std::string shellDoubleQuoted(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // For example a$b becomes "a\$b"; every other byte, newlines included, passes through
    // literally.
    if (c == '\\' || c == '"' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A program name without a slash would be looked up on PATH, while `[ -x` tests the file in the
// working directory; "./" makes both name the same file.
std::string_view executableWord(std::string_view helperPath, std::string& storage) {
  // An empty path or one with a slash is returned as it is; otherwise `storage` owns the prefixed
  // copy and must outlive the returned view.
  if (helperPath.empty() || helperPath.find('/') != std::string_view::npos) return helperPath;
  storage = "./";
  storage += helperPath;
  return storage;
}

JsonValue person() { return JsonValue::Object{{"name", kMakerName}}; }

JsonValue marketplace() {
  // The marketplace's single plugin entry; its name and version match the manifest from plugin().
  JsonValue entry = JsonValue::Object{{"name", pluginName},
                                      {"source", kPluginSource},
                                      {"description", kPluginDescription},
                                      {"version", version}};
  return JsonValue::Object{{"name", marketplaceName},
                           {"description", kMarketplaceDescription},
                           {"owner", person()},
                           {"plugins", JsonValue::Array{entry}}};
}

JsonValue plugin() {
  return JsonValue::Object{{"name", pluginName},
                           {"version", version},
                           {"description", kPluginDescription},
                           {"author", person()}};
}

JsonValue hooksFile(std::string command) {
  JsonValue hook = JsonValue::Object{{"type", "command"},
                                     {"command", std::move(command)},
                                     {"async", true},
                                     {"timeout", kHookTimeoutSeconds}};
  JsonValue matcher = JsonValue::Object{{"hooks", JsonValue::Array{hook}}};
  return JsonValue::Object{
      {"hooks", JsonValue::Object{{"UserPromptSubmit", JsonValue::Array{matcher}}}}};
}

// Text that is not UTF-8 has no JSON form: such a document becomes the lone line feed.
std::string encode(const JsonValue& document) {
  std::string bytes =
      Foundation::writeJson(document, {.prettyPrinted = true, .sortedKeys = true, .escapeSlashes = false});
  // Parsing the output back is how text that is not UTF-8 is detected.
  if (!JsonValue::parse(bytes)) bytes.clear();
  bytes += '\n';
  return bytes;
}

}  // namespace

std::map<std::string, std::string> files(std::string_view helperPath, std::string_view recordPath,
                                         std::string_view inboxPath) {
  // Must agree with kPluginSource, "./plugins/" plus the plugin name.
  const std::string pluginFolder = "plugins/" + std::string(pluginName);
  return {
      {".claude-plugin/marketplace.json", encode(marketplace())},
      {pluginFolder + "/.claude-plugin/plugin.json", encode(plugin())},
      {pluginFolder + "/hooks/hooks.json",
       encode(hooksFile(hookCommand(helperPath, recordPath, inboxPath)))},
  };
}

std::string hookCommand(std::string_view helperPath, std::string_view recordPath,
                        std::string_view inboxPath) {
  std::string storage;
  const std::string helper = shellDoubleQuoted(executableWord(helperPath, storage));
  // For helper "h", record "r" and inbox "i": if [ -x "./h" ]; then "./h" --record "r" --inbox "i"
  // >/dev/null 2>&1; else cat >/dev/null; fi; exit 0. The helper's output is discarded and exit 0
  // hides its status.
  return "if [ -x " + helper + " ]; then " + helper + " --record " + shellDoubleQuoted(recordPath) +
         " --inbox " + shellDoubleQuoted(inboxPath) +
         " >/dev/null 2>&1; else cat >/dev/null; fi; exit 0";
}

}  // namespace KORVENClaudePluginFiles
