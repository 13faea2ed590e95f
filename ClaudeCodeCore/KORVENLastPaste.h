// KORVENLastPaste: the host's record of its most recent dictated paste, which the host writes to
// the record file and the hook reads back through KORVENClaudeCodeJSON. Immutable value: any
// thread may copy and read it.
#pragma once

#include <optional>
#include <string>

#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "Platform/Foundation/Instant.h"
#include "Platform/Foundation/Uuid.h"

class KORVENLastPaste {
 public:
  KORVENLastPaste(Foundation::Uuid id, std::string text, std::optional<std::string> bundleID, Foundation::Instant date)
      : id_(id), text_(std::move(text)), bundleID_(std::move(bundleID)), date_(date) {}

  const Foundation::Uuid& id() const { return id_; }
  // The dictated text as it was pasted.
  const std::string& text() const { return text_; }
  // The bundle identifier the host stored with the paste; nothing here reads it.
  const std::optional<std::string>& bundleID() const { return bundleID_; }
  // When the paste happened.
  const Foundation::Instant& date() const { return date_; }

  // JSON keys "id", "text", "bundleID" (optional), "date".
  static KORVENLastPaste decode(const KORVENClaudeCodeJSON::KeyedDecodingContainer& container);
  void encode(KORVENClaudeCodeJSON::KeyedEncodingContainer& container) const;

  // Equal UUID bytes, canonically equivalent texts, the same instant to the nanosecond.
  friend bool operator==(const KORVENLastPaste& a, const KORVENLastPaste& b);

 private:
  Foundation::Uuid id_;
  std::string text_;
  std::optional<std::string> bundleID_;
  Foundation::Instant date_;
};
