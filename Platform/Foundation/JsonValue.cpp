#include "Platform/Foundation/JsonValue.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <map>
#include <string>

namespace Foundation {
namespace {

// Nesting deeper than this is refused: the tree's own destruction recurses once per level.
constexpr std::size_t kMaximumDepth = 1024;

// True when `text` holds a UTF-16 surrogate written as UTF-8 (ED A0..BF): the reader makes those
// from an escaped low surrogate that follows no high one, which is no character.
bool holdsSurrogate(std::string_view text) {
  for (std::size_t at = text.find('\xED'); at != std::string_view::npos; at = text.find('\xED', at + 1))
    if (at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0xA0) return true;
  return false;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the JSON number (RFC 8259 grammar) that starts at text[begin], or 0.
std::size_t numberLength(std::string_view text, std::size_t begin) {
  std::size_t i = begin;
  auto digits = [&] {
    const std::size_t first = i;
    while (i < text.size() && isDigit(text[i])) ++i;
    return i - first;
  };
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t integerStart = i;
  const std::size_t integerDigits = digits();
  if (integerDigits == 0 || (integerDigits > 1 && text[integerStart] == '0')) return 0;
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return 0;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return 0;
  }
  return i - begin;
}

// Numbers too large for a double ("1e400", never shorter than five characters), by their offset in
// the text. The reader refuses them, so the text is read again with each one overwritten by a null
// padded with blanks to its length; the null read at that offset is the number.
using StandIns = std::map<std::size_t, std::string>;

// Builds the tree from the reader's events. The reader itself is iterative, and the open arrays
// and objects are kept on `open_`, so nothing here recurses on deep documents.
class TreeBuilder {
 public:
  TreeBuilder(const rapidjson::MemoryStream& stream, const StandIns& standIns) : stream_(stream), standIns_(standIns) {}

  bool Null() {
    if (auto standIn = standIns_.find(stream_.Tell() - 4); standIn != standIns_.end())
      return add(JsonValue(JsonValue::OutOfRangeNumber{standIn->second}));
    return add(JsonValue());
  }
  bool Bool(bool value) { return add(JsonValue(value)); }
  bool Int(int value) { return add(JsonValue(static_cast<std::int64_t>(value))); }
  bool Uint(unsigned value) { return add(JsonValue(static_cast<std::int64_t>(value))); }
  bool Int64(std::int64_t value) { return add(JsonValue(value)); }
  // Past the signed range an integer is kept as the nearest double, as integers of any length are.
  bool Uint64(std::uint64_t value) {
    return add(value <= static_cast<std::uint64_t>(INT64_MAX) ? JsonValue(static_cast<std::int64_t>(value))
                                                              : JsonValue(static_cast<double>(value)));
  }
  bool Double(double value) { return add(JsonValue(value)); }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }  // not asked for
  bool String(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view view(text, length);
    return !holdsSurrogate(view) && add(JsonValue(view));
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view view(text, length);
    if (holdsSurrogate(view)) return false;
    open_.back().key.assign(view);
    return true;
  }
  bool StartObject() { return open(true); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(false); }
  bool EndArray(rapidjson::SizeType) { return close(); }

  JsonValue takeRoot() { return std::move(root_); }

 private:
  struct Open {
    bool isObject;
    JsonValue::Array items;
    JsonValue::Object members;
    std::string key;  // an object's key waiting for its value
  };

  bool add(JsonValue value) {
    if (open_.empty()) {
      root_ = std::move(value);
    } else if (Open& parent = open_.back(); parent.isObject) {
      parent.members.emplace_back(std::move(parent.key), std::move(value));
    } else {
      parent.items.push_back(std::move(value));
    }
    return true;
  }
  bool open(bool isObject) {
    if (open_.size() >= kMaximumDepth) return false;
    open_.push_back(Open{isObject, {}, {}, {}});
    return true;
  }
  bool close() {
    Open closed = std::move(open_.back());
    open_.pop_back();
    return add(closed.isObject ? JsonValue(std::move(closed.members)) : JsonValue(std::move(closed.items)));
  }

  const rapidjson::MemoryStream& stream_;
  const StandIns& standIns_;
  std::vector<Open> open_;
  JsonValue root_;
};

// Why the reader refused a text; a success that stopped early met a NUL byte.
std::string description(const rapidjson::ParseResult& result) {
  if (!result.IsError()) return "a NUL byte in the text";
  if (result.Code() == rapidjson::kParseErrorTermination) return "nesting too deep, or an escaped lone surrogate";
  return std::string(rapidjson::GetParseError_En(result.Code())) + " at byte " + std::to_string(result.Offset());
}

}  // namespace

std::optional<JsonValue> JsonValue::parse(std::string_view text, std::string* error) {
  // The stream reads as NUL past its end; a NUL byte in the text itself ends the reading early,
  // which the check of the bytes consumed below turns into a failure.
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag |
                              rapidjson::kParseFullPrecisionFlag;
  StandIns standIns;
  std::string patched;
  std::string_view read = text;
  while (true) {
    rapidjson::MemoryStream stream(read.empty() ? "" : read.data(), read.size());
    rapidjson::Reader reader;
    TreeBuilder builder(stream, standIns);
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) {
      const std::size_t at = result.Offset(), length = numberLength(read, at);
      if (length >= 4) {
        if (patched.empty()) patched = std::string(text);
        standIns.emplace(at, patched.substr(at, length));
        patched.replace(at, length, "null" + std::string(length - 4, ' '));
        read = patched;
        continue;
      }
    }
    if (result.IsError() || stream.Tell() != read.size()) {
      if (error) *error = description(result);
      return std::nullopt;
    }
    return builder.takeRoot();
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
