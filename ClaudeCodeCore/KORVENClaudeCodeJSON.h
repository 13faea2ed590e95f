// KORVENClaudeCodeJSON: the JSON decoder and encoder for the records exchanged with the host
// (KORVENLastPaste, KORVENInboxEntry). Dates are ISO 8601 internet date-times in UTC without a
// fraction of a second; the encoder writes compact JSON with sorted keys and escaped slashes.
// A record type takes part by providing
//   static Record decode(const KORVENClaudeCodeJSON::KeyedDecodingContainer&);
//   void encode(KORVENClaudeCodeJSON::KeyedEncodingContainer&) const;
// Coders hold no shared state: each call of decoder() or encoder() makes a fresh one, which the
// caller may use on its own thread.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Foundation/Instant.h"
#include "Platform/Foundation/JsonValue.h"
#include "Platform/Foundation/Uuid.h"

namespace KORVENClaudeCodeJSON {

// Why a decoding failed, in the categories the host's decoder reports.
class DecodingError : public std::runtime_error {
 public:
  enum class Kind {
    dataCorrupted,  // not JSON, or a string that is not a well-formed UUID or date
    keyNotFound,    // a required key is missing
    valueNotFound,  // a required key holds null
    typeMismatch,   // a value of the wrong JSON type (also a top level that is not an object)
  };
  DecodingError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A value that has no encoded form (an instant outside the years 0000 to 9999).
class EncodingError : public std::runtime_error {
 public:
  using runtime_error::runtime_error;
};

// The members of one decoded JSON object, read field by field; every read throws DecodingError.
class KeyedDecodingContainer {
 public:
  explicit KeyedDecodingContainer(Foundation::JsonValue object) : object_(std::move(object)) {}

  std::string decodeString(std::string_view key) const;
  // Absent when the key is missing or null; any other non-string fails.
  std::optional<std::string> decodeStringIfPresent(std::string_view key) const;
  Foundation::Uuid decodeUuid(std::string_view key) const;
  Foundation::Instant decodeDate(std::string_view key) const;

 private:
  const Foundation::JsonValue& requiredString(std::string_view key) const;

  Foundation::JsonValue object_;
};

// Collects the members of one JSON object; keys are sorted when it is written.
class KeyedEncodingContainer {
 public:
  void encode(std::string key, std::string_view text);
  // Leaves the key out when the text is absent (never null).
  void encodeIfPresent(std::string key, const std::optional<std::string>& text);
  void encode(std::string key, const Foundation::Uuid& uuid);
  void encode(std::string key, const Foundation::Instant& date);  // throws EncodingError

  const Foundation::JsonValue& object() const { return object_; }

 private:
  Foundation::JsonValue object_{Foundation::JsonValue::Object{}};
};

class Decoder {
 public:
  // Decodes one Record from one JSON text whose top level is an object; unknown keys are ignored.
  // Throws DecodingError; never gives a partial record.
  template <typename Record>
  Record decode(std::string_view bytes) const {
    return Record::decode(KeyedDecodingContainer(topLevelObject(bytes)));
  }

 private:
  static Foundation::JsonValue topLevelObject(std::string_view bytes);
};

class Encoder {
 public:
  // The record as compact UTF-8 JSON: no white space, sorted keys, "/" written as "\/", no
  // newline at the end. Throws EncodingError.
  template <typename Record>
  std::string encode(const Record& record) const {
    KeyedEncodingContainer container;
    record.encode(container);
    return write(container.object());
  }

 private:
  static std::string write(const Foundation::JsonValue& object);
};

Decoder decoder();
Encoder encoder();

}  // namespace KORVENClaudeCodeJSON
