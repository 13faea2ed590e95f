/*
 * Converts an inbox entry to and from KORVENClaudeCodeJSON's keyed containers and compares two
 * entries. Decoding and encoding use the same four keys, and the session identifier is the only
 * one that may be missing.
 */
#include "ClaudeCodeCore/KORVENInboxEntry.h"

#include "ClaudeCodeCore/KORVENRecordEquality.h"

KORVENInboxEntry KORVENInboxEntry::decode(const KORVENClaudeCodeJSON::KeyedDecodingContainer& container) {
  return KORVENInboxEntry(container.decodeUuid("pasteID"), container.decodeString("prompt"),
                          container.decodeDate("receivedAt"), container.decodeStringIfPresent("sessionID"));
}

void KORVENInboxEntry::encode(KORVENClaudeCodeJSON::KeyedEncodingContainer& container) const {
  container.encode("pasteID", pasteID_);
  container.encode("prompt", prompt_);
  container.encode("receivedAt", receivedAt_);
  container.encodeIfPresent("sessionID", sessionID_);
}

bool operator==(const KORVENInboxEntry& a, const KORVENInboxEntry& b) {
  using KORVENRecordEquality::equalTexts;
  // Prompts and session identifiers compare by canonical equivalence, so "é" written as one code
  // point equals "e" followed by a combining acute accent.
  return a.pasteID_ == b.pasteID_ && equalTexts(a.prompt_, b.prompt_) && a.receivedAt_ == b.receivedAt_ &&
         equalTexts(a.sessionID_, b.sessionID_);
}
