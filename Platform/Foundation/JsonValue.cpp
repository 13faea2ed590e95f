#include "Platform/Foundation/JsonValue.h"

#include <algorithm>
#include <charconv>
#include <string>

#include <simdjson.h>

namespace Foundation {
namespace {

namespace ondemand = simdjson::ondemand;

// Deeper documents are refused rather than read by ever deeper recursion.
constexpr std::size_t kMaxDepth = 1024;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `text` is exactly one JSON number (RFC 8259 grammar). The reader checks the structure
// of the document; a number's own characters are checked here, where it is converted.
bool isJsonNumber(std::string_view text) {
  std::size_t i = 0;
  auto digits = [&] {
    const std::size_t first = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i - first;
  };
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t integerStart = i;
  const std::size_t integerDigits = digits();
  if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

// Whether a number that a double cannot hold is too large (rather than too small): the decimal
// exponent of its first significant digit is positive.
bool isTooLarge(std::string_view number) {
  const std::size_t mantissaEnd = std::min(number.find_first_of("eE"), number.size());
  const std::size_t firstNonZero = number.find_first_of("123456789");
  if (firstNonZero >= mantissaEnd) return false;  // zero
  const std::size_t pointAt = std::min(number.find('.'), mantissaEnd);
  const long long magnitude = firstNonZero < pointAt ? static_cast<long long>(pointAt - firstNonZero) - 1
                                                     : -static_cast<long long>(firstNonZero - pointAt);
  long long exponent = 0;
  if (mantissaEnd < number.size()) {
    std::string_view digits = number.substr(mantissaEnd + 1);
    const bool negative = digits[0] == '-';
    if (digits[0] == '-' || digits[0] == '+') digits.remove_prefix(1);
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1LL << 40);
    if (negative) exponent = -exponent;
  }
  return magnitude + exponent > 0;
}

// A number, from its text: Integer when it is an integer that fits 64 signed bits, OutOfRangeNumber
// when a double cannot hold its magnitude, Double otherwise (rounded; tiny ones to zero).
std::optional<JsonValue> number(std::string_view text) {
  if (!isJsonNumber(text)) return std::nullopt;
  const char* end = text.data() + text.size();
  if (text.find_first_of(".eE") == std::string_view::npos) {
    std::int64_t integer = 0;
    if (auto [at, code] = std::from_chars(text.data(), end, integer); code == std::errc() && at == end)
      return JsonValue(integer);
  }
  double value = 0;
  const auto [at, code] = std::from_chars(text.data(), end, value);
  if (code == std::errc::result_out_of_range) {
    if (isTooLarge(text)) return JsonValue(JsonValue::OutOfRangeNumber{std::string(text)});
    return JsonValue(text[0] == '-' ? -0.0 : 0.0);
  }
  if (code != std::errc() || at != end) return std::nullopt;
  return JsonValue(value);
}

// Why a document could not be read.
struct ReadError {
  std::string description;
};

std::string_view withoutTrailingSpace(std::string_view token) {
  while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' || token.back() == '\r'))
    token.remove_suffix(1);
  return token;
}

std::string trailingContent() { return simdjson::error_message(simdjson::TRAILING_CONTENT); }

void check(simdjson::error_code code) {
  if (code != simdjson::SUCCESS) throw ReadError{simdjson::error_message(code)};
}

// A number's text as the document holds it, without the white space after it.
std::string_view numberText(ondemand::value& value) { return withoutTrailingSpace(value.raw_json_token()); }
std::string_view numberText(ondemand::document& document) {
  std::string_view token;
  check(document.raw_json_token().get(token));
  return withoutTrailingSpace(token);
}

// Converts one value (a document's root or a value inside it) into the tree, walking every part of
// it, so that the whole text is checked.
template <typename Source>
JsonValue convert(Source& source, std::size_t depth) {
  if (depth > kMaxDepth) throw ReadError{"nesting deeper than 1024 levels"};
  ondemand::json_type type = ondemand::json_type::null;
  check(source.type().get(type));
  switch (type) {
    case ondemand::json_type::null: {
      bool null = false;
      check(source.is_null().get(null));
      if (!null) throw ReadError{"a misspelt null"};
      return JsonValue();
    }
    case ondemand::json_type::boolean: {
      bool value = false;
      check(source.get_bool().get(value));
      return JsonValue(value);
    }
    case ondemand::json_type::number: {
      std::optional<JsonValue> value = number(numberText(source));
      if (!value) throw ReadError{simdjson::error_message(simdjson::NUMBER_ERROR)};
      return std::move(*value);
    }
    case ondemand::json_type::string: {
      std::string_view value;
      check(source.get_string().get(value));
      return JsonValue(value);
    }
    case ondemand::json_type::array: {
      ondemand::array array;
      check(source.get_array().get(array));
      JsonValue::Array items;
      for (auto item : array) {
        ondemand::value value;
        check(item.get(value));
        items.push_back(convert(value, depth + 1));
      }
      return JsonValue(std::move(items));
    }
    case ondemand::json_type::object: {
      ondemand::object object;
      check(source.get_object().get(object));
      JsonValue::Object members;
      for (auto field : object) {
        std::string_view key;
        check(field.unescaped_key().get(key));
        std::string ownKey(key);
        ondemand::value value;
        check(field.value().get(value));
        members.emplace_back(std::move(ownKey), convert(value, depth + 1));
      }
      return JsonValue(std::move(members));
    }
  }
  throw ReadError{"an unknown kind of value"};
}

}  // namespace

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error) {
  // A parser's buffers are sized to the document, and making them touches fresh memory: each
  // thread keeps one parser for documents of up to kReusedCapacity bytes, and larger documents
  // get a parser of their own that goes away with them.
  static constexpr std::size_t kReusedCapacity = 1 << 20;
  thread_local ondemand::parser reused;
  ondemand::parser large;
  ondemand::parser& parser = text.size() <= kReusedCapacity ? reused : large;
  // The reader needs padding after the text, so it reads its own padded copy.
  const simdjson::padded_string padded(text.empty() ? "" : text.data(), text.size());
  try {
    ondemand::document document;
    if (auto code = parser.iterate(padded).get(document); code != simdjson::SUCCESS)
      throw ReadError{simdjson::error_message(code)};
    // Past the root value only white space may follow. A scalar's token runs up to the next one;
    // after an array or object the reader has nothing left to point at.
    bool scalar = false;
    check(document.is_scalar().get(scalar));
    if (scalar) {
      std::string_view token;
      check(document.raw_json_token().get(token));
      if (token.data() + token.size() != padded.data() + padded.size()) throw ReadError{trailingContent()};
    }
    JsonValue root = convert(document, 1);
    const char* rest = nullptr;
    if (!scalar && document.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) throw ReadError{trailingContent()};
    return root;
  } catch (const ReadError& failure) {
    if (error) *error = failure.description;
    return std::nullopt;
  }
}

double JsonValue::asDouble() const {
  if (isInteger()) return static_cast<double>(asInteger());
  return std::get<double>(storage_);
}

const JsonValue* JsonValue::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  const Object& members = asObject();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

std::optional<std::string_view> JsonValue::findString(std::string_view key) const {
  const JsonValue* value = find(key);
  if (value == nullptr || !value->isString()) return std::nullopt;
  return std::string_view(value->asString());
}

void JsonValue::set(std::string key, JsonValue value) {
  Object& members = asObject();
  for (auto& member : members) {
    if (member.first == key) {
      member.second = std::move(value);
      return;
    }
  }
  members.emplace_back(std::move(key), std::move(value));
}

}  // namespace Foundation
