// Internal to Runtime/Tokenizers: typed access to the fields of tokenizer files, failing with
// MalformedTokenizerError that names the field. Used by the loaders of each pipeline step; any
// thread.
#pragma once

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Tokenizers/TokenizerError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Tokenizers::JsonFields {

using Foundation::JsonValue;

// Builds messages as "<context>: <problem>", for example: tokenizer.json decoder: missing "type".
[[noreturn]] inline void fail(std::string_view context, std::string_view problem) {
  throw MalformedTokenizerError(std::string(context) + ": " + std::string(problem));
}

inline const JsonValue& object(const JsonValue& value, std::string_view context) {
  if (!value.isObject()) fail(context, "expected an object");
  return value;
}

// Checks presence only. A JSON null is present and is returned as it is.
inline const JsonValue& required(const JsonValue& owner, std::string_view key, std::string_view context) {
  const JsonValue* value = owner.find(key);
  if (value == nullptr) fail(context, "missing \"" + std::string(key) + "\"");
  return *value;
}

// An absent key fails as missing. A present value that is not a string, null included, fails as a
// type error.
inline std::string string(const JsonValue& owner, std::string_view key, std::string_view context) {
  const JsonValue& value = required(owner, key, context);
  if (!value.isString()) fail(context, "\"" + std::string(key) + "\" must be a string");
  return value.asString();
}

// A string field that may be absent or null.
inline std::optional<std::string> optionalString(const JsonValue& owner, std::string_view key,
                                                 std::string_view context) {
  const JsonValue* value = owner.find(key);
  if (value == nullptr || value->isNull()) return std::nullopt;
  if (!value->isString()) fail(context, "\"" + std::string(key) + "\" must be a string");
  return value->asString();
}

// An absent or null field gives `fallback`. Only true or false are accepted otherwise.
inline bool boolean(const JsonValue& owner, std::string_view key, bool fallback, std::string_view context) {
  const JsonValue* value = owner.find(key);
  if (value == nullptr || value->isNull()) return fallback;
  if (!value->isBoolean()) fail(context, "\"" + std::string(key) + "\" must be true or false");
  return value->asBoolean();
}

// Checks the value itself rather than a field of it. Both bounds are inclusive, and a value that
// is not an integer fails the same way as one out of range.
inline std::int64_t integer(const JsonValue& value, std::int64_t low, std::int64_t high, std::string_view context) {
  if (!value.isInteger() || value.asInteger() < low || value.asInteger() > high)
    fail(context, "expected an integer from " + std::to_string(low) + " to " + std::to_string(high));
  return value.asInteger();
}

// Returns a reference into `owner`, valid only while owner lives.
inline const JsonValue::Array& array(const JsonValue& owner, std::string_view key, std::string_view context) {
  const JsonValue& value = required(owner, key, context);
  if (!value.isArray()) fail(context, "\"" + std::string(key) + "\" must be an array");
  return value.asArray();
}

}  // namespace Tokenizers::JsonFields
