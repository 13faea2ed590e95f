/*
 * Connects record types to the JSON library: Decoder parses the bytes, requires an object at the
 * top level and gives it to a KeyedDecodingContainer, whose typed reads all pass through
 * requiredString; Encoder lets the record fill a KeyedEncodingContainer and writes that object
 * with fixed compact options.
 */
#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"

#include "Platform/Foundation/JsonWriter.h"

namespace KORVENClaudeCodeJSON {

using Foundation::JsonValue;
using Kind = DecodingError::Kind;

JsonValue Decoder::topLevelObject(std::string_view bytes) {
  std::string reason;
  std::optional<JsonValue> root = JsonValue::parse(bytes, &reason);
  // A parse failure is dataCorrupted with the parser's reason appended; valid JSON that is not an
  // object, such as "[1]", is typeMismatch.
  if (!root) throw DecodingError(Kind::dataCorrupted, "The given data was not valid JSON: " + reason);
  if (!root->isObject()) throw DecodingError(Kind::typeMismatch, "Expected a JSON object at the top level");
  return std::move(*root);
}

std::string Encoder::write(const JsonValue& object) {
  // Sorted keys make the bytes independent of the order in which a record calls encode.
  return Foundation::writeJson(object, {.prettyPrinted = false, .sortedKeys = true, .escapeSlashes = true});
}

Decoder decoder() { return Decoder(); }
Encoder encoder() { return Encoder(); }

// Checks run missing, null, non-string, so a key holding null reports valueNotFound rather than
// typeMismatch.
const JsonValue& KeyedDecodingContainer::requiredString(std::string_view key) const {
  const JsonValue* value = object_.find(key);
  if (value == nullptr) throw DecodingError(Kind::keyNotFound, "No value for the key \"" + std::string(key) + "\"");
  if (value->isNull()) throw DecodingError(Kind::valueNotFound, "Null for the key \"" + std::string(key) + "\"");
  if (!value->isString())
    throw DecodingError(Kind::typeMismatch, "Expected a string for the key \"" + std::string(key) + "\"");
  return *value;
}

std::string KeyedDecodingContainer::decodeString(std::string_view key) const {
  return requiredString(key).asString();
}

std::optional<std::string> KeyedDecodingContainer::decodeStringIfPresent(std::string_view key) const {
  const JsonValue* value = object_.find(key);
  // Only missing or null become absent; any other value goes through requiredString, so a number
  // fails with typeMismatch instead of being dropped.
  if (value == nullptr || value->isNull()) return std::nullopt;
  return requiredString(key).asString();
}

Foundation::Uuid KeyedDecodingContainer::decodeUuid(std::string_view key) const {
  std::optional<Foundation::Uuid> uuid = Foundation::Uuid::parse(requiredString(key).asString());
  // The JSON type was right here, so a malformed UUID is dataCorrupted.
  if (!uuid) throw DecodingError(Kind::dataCorrupted, "Not a UUID for the key \"" + std::string(key) + "\"");
  return *uuid;
}

Foundation::Instant KeyedDecodingContainer::decodeDate(std::string_view key) const {
  std::optional<Foundation::Instant> date = Foundation::parseInternetDateTime(requiredString(key).asString());
  if (!date)
    throw DecodingError(Kind::dataCorrupted,
                        "Expected an ISO 8601 date without fractional seconds for the key \"" + std::string(key) + "\"");
  return *date;
}

void KeyedEncodingContainer::encode(std::string key, std::string_view text) {
  object_.set(std::move(key), JsonValue(text));
}

void KeyedEncodingContainer::encodeIfPresent(std::string key, const std::optional<std::string>& text) {
  if (text) encode(std::move(key), *text);
}

void KeyedEncodingContainer::encode(std::string key, const Foundation::Uuid& uuid) {
  object_.set(std::move(key), JsonValue(uuid.string()));
}

void KeyedEncodingContainer::encode(std::string key, const Foundation::Instant& date) {
  // Formatting comes before set, so a failure throws without adding the key.
  std::optional<std::string> text = Foundation::formatInternetDateTime(date);
  if (!text) throw EncodingError("The date for the key \"" + key + "\" has no ISO 8601 form");
  object_.set(std::move(key), JsonValue(std::move(*text)));
}

}  // namespace KORVENClaudeCodeJSON
