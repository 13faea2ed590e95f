// KORVENInboxEntry: what the hook publishes in the inbox for a prompt that plausibly came from
// the last dictated paste; the host reads the entries through KORVENClaudeCodeJSON. Immutable
// value: any thread may copy and read it.
#pragma once

#include <optional>
#include <string>

#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "Platform/Foundation/Instant.h"
#include "Platform/Foundation/Uuid.h"

class KORVENInboxEntry {
 public:
  KORVENInboxEntry(Foundation::Uuid pasteID, std::string prompt, Foundation::Instant receivedAt,
                   std::optional<std::string> sessionID)
      : pasteID_(pasteID), prompt_(std::move(prompt)), receivedAt_(receivedAt), sessionID_(std::move(sessionID)) {}

  // The `id` of the last paste the prompt matched.
  const Foundation::Uuid& pasteID() const { return pasteID_; }
  // The prompt exactly as Claude Code submitted it, not normalised.
  const std::string& prompt() const { return prompt_; }
  // When the hook received the prompt.
  const Foundation::Instant& receivedAt() const { return receivedAt_; }
  // Claude Code's session identifier, when it gave one.
  const std::optional<std::string>& sessionID() const { return sessionID_; }

  // JSON keys "pasteID", "prompt", "receivedAt", "sessionID" (optional).
  static KORVENInboxEntry decode(const KORVENClaudeCodeJSON::KeyedDecodingContainer& container);
  void encode(KORVENClaudeCodeJSON::KeyedEncodingContainer& container) const;

  // Equal UUID bytes, canonically equivalent texts, the same instant to the nanosecond.
  friend bool operator==(const KORVENInboxEntry& a, const KORVENInboxEntry& b);

 private:
  Foundation::Uuid pasteID_;
  std::string prompt_;
  Foundation::Instant receivedAt_;
  std::optional<std::string> sessionID_;
};
