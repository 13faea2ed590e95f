// KORVENClaudePluginFiles: the identity of the auto-learn plugin and of the local marketplace that
// carries it, the three marketplace documents, and the shell command with which Claude Code starts
// korven-claude-hook for every submitted prompt. Builds bytes in memory only; the host writes them.
// Pure functions over immutable constants: any thread may call them at any time.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace KORVENClaudePluginFiles {

inline constexpr std::string_view pluginName = "zorerovovuv-autolearn";
inline constexpr std::string_view marketplaceName = "zorerovovuv";
inline constexpr std::string_view version = "1.0.0";
inline constexpr std::string_view pluginID = "zorerovovuv-autolearn@zorerovovuv";

// The marketplace documents keyed by their path relative to the marketplace root ("/"-separated):
// always exactly three entries. Each document is pretty-printed JSON with sorted keys and unescaped
// slashes, ending in one line feed; a document that cannot be encoded (a path that is not valid
// UTF-8) is a lone line feed.
std::map<std::string, std::string> files(std::string_view helperPath, std::string_view recordPath,
                                         std::string_view inboxPath);

// The command of the UserPromptSubmit hook: runs the hook program when `helperPath` is executable
// and otherwise drains standard input, and always ends with exit status 0.
std::string hookCommand(std::string_view helperPath, std::string_view recordPath,
                        std::string_view inboxPath);

}  // namespace KORVENClaudePluginFiles
