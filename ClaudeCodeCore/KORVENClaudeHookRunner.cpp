/*
 * Runs the per-prompt hook: parseArguments finds the two paths, then run decodes standard input,
 * reads the last-paste record, asks the dictation matcher about the prompt and, on a match,
 * encodes and publishes an inbox entry. Every failure collapses into a false result.
 */
#include "ClaudeCodeCore/KORVENClaudeHookRunner.h"

#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "ClaudeCodeCore/KORVENDictationMatcher.h"
#include "ClaudeCodeCore/KORVENInboxEntry.h"
#include "ClaudeCodeCore/KORVENLastPaste.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Uuid.h"

namespace KORVENClaudeHookRunner {
namespace {

// What the hook takes from Claude Code's JSON on standard input.
struct HookInput {
  std::string prompt;
  std::optional<std::string> session_id;

  static HookInput decode(const KORVENClaudeCodeJSON::KeyedDecodingContainer& container) {
    return HookInput{container.decodeString("prompt"), container.decodeStringIfPresent("session_id")};
  }
};

// Writes the entry under a temporary name and publishes it by a rename that never replaces.
bool publish(const std::string& encoded, const std::string& inboxPath) {
  // A fresh random name per call keeps concurrent hook processes apart on both the temporary and
  // the final file name.
  std::string name = Foundation::Uuid::random().string();
  std::string temporary = Foundation::Files::joinPath(inboxPath, ".tmp-" + name);
  std::string entry = Foundation::Files::joinPath(inboxPath, name + ".json");
  // Each step runs only if the one before succeeded; the rename fails rather than overwrite an
  // existing entry.
  if (Foundation::Files::createDirectories(inboxPath) && Foundation::Files::writeFile(temporary, encoded) &&
      Foundation::Files::renameWithoutReplacing(temporary, entry))
    return true;
  // Also reached when the write never happened, so there may be nothing to remove.
  Foundation::Files::removeFile(temporary);
  return false;
}

}  // namespace

std::optional<Arguments> parseArguments(std::span<const std::string> arguments) {
  std::optional<std::string> record, inbox;
  for (std::size_t i = 0; i < arguments.size();) {
    // A flag in last place has no value and is skipped: ["--inbox", "a", "--record"] gives no
    // record, so nothing.
    bool hasValue = i + 1 < arguments.size();
    if (arguments[i] == "--record" && hasValue) {
      record = arguments[i + 1];
      i += 2;
    } else if (arguments[i] == "--inbox" && hasValue) {
      inbox = arguments[i + 1];
      i += 2;
    } else {
      i += 1;
    }
  }
  if (!record || !inbox) return std::nullopt;
  return Arguments{std::move(*record), std::move(*inbox)};
}

bool run(std::string_view stdinBytes, const std::string& recordPath, const std::string& inboxPath,
         const Foundation::Instant& now) {
  try {
    auto input = KORVENClaudeCodeJSON::Decoder().decode<HookInput>(stdinBytes);
    std::optional<std::string> recordBytes = Foundation::Files::readFile(recordPath);
    // The record is read only after the input decodes.
    if (!recordBytes) return false;
    auto record = KORVENClaudeCodeJSON::decoder().decode<KORVENLastPaste>(*recordBytes);
    // A prompt that does not match returns before anything on disk changes.
    if (!KORVENDictationMatcher::plausible(input.prompt, record, now)) return false;
    KORVENInboxEntry entry(record.id(), std::move(input.prompt), now, std::move(input.session_id));
    std::string encoded = KORVENClaudeCodeJSON::encoder().encode(entry);
    return publish(encoded, inboxPath);
  } catch (...) {
    // Undecodable input or record, an unencodable entry, or no memory: no entry, by design silent.
    return false;
  }
}

}  // namespace KORVENClaudeHookRunner
