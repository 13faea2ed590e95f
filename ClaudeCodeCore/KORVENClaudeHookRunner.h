// KORVENClaudeHookRunner: the work of the korven-claude-hook program, which Claude Code runs for
// every submitted prompt. `run` publishes an inbox entry when the prompt plausibly came from the
// host's last dictated paste; it never prints and reports only through its result.
// Single-threaded by design; separate processes may run it at once on the same inbox.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Platform/Foundation/Instant.h"

namespace KORVENClaudeHookRunner {

struct Arguments {
  std::string record;  // path of the last-paste record file
  std::string inbox;   // path of the inbox directory
};

// Finds "--record <path>" and "--inbox <path>" in any order (exact, case-sensitive names; the
// last occurrence with a value wins; anything else is skipped). Nothing unless both are there.
std::optional<Arguments> parseArguments(std::span<const std::string> arguments);

// Decodes the hook input ({"prompt": ..., "session_id": ...}), reads and decodes the record file,
// and when the prompt is plausible for that paste writes the entry to ".tmp-<U>" in the inbox
// (created with its parents if missing) and renames it, never replacing, to "<U>.json", U a fresh
// UUID. True exactly when the entry file was published. Nothing on disk changes before a match;
// after a failure the temporary file is removed.
bool run(std::string_view stdinBytes, const std::string& recordPath, const std::string& inboxPath,
         const Foundation::Instant& now);

}  // namespace KORVENClaudeHookRunner
