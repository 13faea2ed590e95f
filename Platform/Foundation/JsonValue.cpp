#include "Platform/Foundation/JsonValue.h"

#include <cctype>
#include <string>

#include <simdjson.h>

namespace Foundation {
namespace {

JsonValue convert(simdjson::dom::element element) {
  switch (element.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
      return JsonValue();
    case simdjson::dom::element_type::BOOL:
      return JsonValue(bool(element.get_bool()));
    case simdjson::dom::element_type::INT64:
      return JsonValue(std::int64_t(element.get_int64()));
    case simdjson::dom::element_type::UINT64:
      return JsonValue(static_cast<double>(std::uint64_t(element.get_uint64())));
    case simdjson::dom::element_type::DOUBLE:
      return JsonValue(double(element.get_double()));
    case simdjson::dom::element_type::STRING:
      return JsonValue(std::string_view(element.get_string()));
    case simdjson::dom::element_type::ARRAY: {
      simdjson::dom::array array = element.get_array();
      JsonValue::Array items;
      items.reserve(array.size());
      for (simdjson::dom::element item : array) items.push_back(convert(item));
      return JsonValue(std::move(items));
    }
    case simdjson::dom::element_type::OBJECT: {
      simdjson::dom::object object = element.get_object();
      JsonValue::Object members;
      members.reserve(object.size());
      for (simdjson::dom::key_value_pair field : object)
        members.emplace_back(std::string(field.key), convert(field.value));
      return JsonValue(std::move(members));
    }
  }
  return JsonValue();
}

// `text` with integers too long for 64 bits written with a fraction, so that the parser reads them
// as doubles (model folders' configs often say "model_max_length": 1000000000000000019884624838656).
std::string widenLongIntegers(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) out.push_back(text[++i]);
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    if (c < '0' || c > '9' || (i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '.'))) {
      out.push_back(c);
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    out.append(text.substr(i, end - i));
    const bool integer = end == text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E');
    if (integer && end - i > 18) out.append(".0");
    i = end - 1;
  }
  return out;
}

}  // namespace

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error) {
  // A parser's buffers are sized to the document, and making them touches fresh memory: each
  // thread keeps one parser for documents of up to kReusedCapacity bytes, and larger documents
  // get a parser of their own that goes away with them.
  static constexpr std::size_t kReusedCapacity = 1 << 20;
  thread_local simdjson::dom::parser reused;
  simdjson::dom::parser large;
  simdjson::dom::parser& parser = text.size() <= kReusedCapacity ? reused : large;
  // simdjson needs padding after the text, so it parses from its own padded copy.
  simdjson::dom::element root;
  // An empty view may carry a null pointer, which the parser must not be handed.
  const char* bytes = text.empty() ? "" : text.data();
  auto code = parser.parse(bytes, text.size(), true).get(root);
  if (code == simdjson::NUMBER_ERROR) {
    // RFC 8259 allows integers of any length; read those past 64 bits as doubles.
    const std::string widened = widenLongIntegers(text);
    code = parser.parse(widened.data(), widened.size(), true).get(root);
  }
  if (code != simdjson::SUCCESS) {
    if (error) *error = simdjson::error_message(code);
    return std::nullopt;
  }
  return convert(root);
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
