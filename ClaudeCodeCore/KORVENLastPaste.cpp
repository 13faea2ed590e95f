/*
 * Converts the last-paste record to and from KORVENClaudeCodeJSON's keyed containers and compares
 * two records. Only the bundle identifier may be missing from the JSON.
 */
#include "ClaudeCodeCore/KORVENLastPaste.h"

#include "ClaudeCodeCore/KORVENRecordEquality.h"

KORVENLastPaste KORVENLastPaste::decode(const KORVENClaudeCodeJSON::KeyedDecodingContainer& container) {
  return KORVENLastPaste(container.decodeUuid("id"), container.decodeString("text"),
                         container.decodeStringIfPresent("bundleID"), container.decodeDate("date"));
}

void KORVENLastPaste::encode(KORVENClaudeCodeJSON::KeyedEncodingContainer& container) const {
  container.encode("id", id_);
  container.encode("text", text_);
  container.encodeIfPresent("bundleID", bundleID_);
  container.encode("date", date_);
}

bool operator==(const KORVENLastPaste& a, const KORVENLastPaste& b) {
  using KORVENRecordEquality::equalTexts;
  // The bundle identifier still takes part in equality, so two records that differ only there are
  // unequal. An absent identifier equals only another absent one.
  return a.id_ == b.id_ && equalTexts(a.text_, b.text_) && equalTexts(a.bundleID_, b.bundleID_) && a.date_ == b.date_;
}
