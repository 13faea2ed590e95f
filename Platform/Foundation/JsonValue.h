// JsonValue: an immutable-by-convention tree of JSON data (null, booleans, integers, doubles,
// numbers beyond a double's range, strings, arrays, objects with their keys in document order),
// with strict reading from text.
// Plain value type: any thread may use its own copies; a shared instance is safe to read from
// several threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Foundation {

class JsonValue {
 public:
  using Array = std::vector<JsonValue>;
  using Member = std::pair<std::string, JsonValue>;
  using Object = std::vector<Member>;  // document order; duplicate keys are kept
  // A number too large in magnitude for a double ("1e400"). It is valid JSON, so a document holding
  // one still reads: a reader that ignores the key loses nothing, and one that needs the number
  // can name it in its error. Written back as the same text.
  struct OutOfRangeNumber {
    std::string literal;
    friend bool operator==(const OutOfRangeNumber&, const OutOfRangeNumber&) = default;
  };
  enum class Kind { Null, Boolean, Integer, Double, String, Array, Object, OutOfRangeNumber };

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool value) : storage_(value) {}
  JsonValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
  JsonValue(std::int64_t value) : storage_(value) {}
  JsonValue(double value) : storage_(value) {}
  JsonValue(std::string value) : storage_(std::move(value)) {}
  JsonValue(std::string_view value) : storage_(std::string(value)) {}
  JsonValue(const char* value) : storage_(std::string(value)) {}
  JsonValue(Array value) : storage_(std::move(value)) {}
  JsonValue(Object value) : storage_(std::move(value)) {}
  JsonValue(OutOfRangeNumber value) : storage_(std::move(value)) {}

  // Parses exactly one JSON text (RFC 8259, UTF-8 validated, nothing but white space after it).
  // Integers that fit 64 signed bits read as Integer, numbers beyond a double's range as
  // OutOfRangeNumber, every other number as Double (rounded; tiny ones to zero).
  // On failure returns nothing and, when `error` is given, stores a description there.
  static std::optional<JsonValue> parse(std::string_view text, std::string* error = nullptr);

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isNull() const { return kind() == Kind::Null; }
  bool isBoolean() const { return kind() == Kind::Boolean; }
  bool isInteger() const { return kind() == Kind::Integer; }
  // A number that a double holds; not an OutOfRangeNumber.
  bool isNumber() const { return kind() == Kind::Integer || kind() == Kind::Double; }
  bool isString() const { return kind() == Kind::String; }
  bool isArray() const { return kind() == Kind::Array; }
  bool isObject() const { return kind() == Kind::Object; }
  bool isOutOfRangeNumber() const { return kind() == Kind::OutOfRangeNumber; }

  // Accessors for the value's own kind; calling one for another kind is a programming error
  // (std::bad_variant_access). asDouble also converts an integer.
  bool asBoolean() const { return std::get<bool>(storage_); }
  std::int64_t asInteger() const { return std::get<std::int64_t>(storage_); }
  double asDouble() const;
  const std::string& asString() const { return std::get<std::string>(storage_); }
  const Array& asArray() const { return std::get<Array>(storage_); }
  Array& asArray() { return std::get<Array>(storage_); }
  const Object& asObject() const { return std::get<Object>(storage_); }
  Object& asObject() { return std::get<Object>(storage_); }
  const OutOfRangeNumber& asOutOfRangeNumber() const { return std::get<OutOfRangeNumber>(storage_); }

  // The value of `key` in an object (the last one when the key repeats), or null when this is not
  // an object or has no such key.
  const JsonValue* find(std::string_view key) const;
  // The string at `key`, or nothing when it is missing or not a string.
  std::optional<std::string_view> findString(std::string_view key) const;
  // Replaces the value of `key` in an object, or appends it.
  void set(std::string key, JsonValue value);

  friend bool operator==(const JsonValue&, const JsonValue&) = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Array, Object, OutOfRangeNumber> storage_;
};

}  // namespace Foundation
