/*
 * Serializes a JsonValue tree to text. writeJson creates a Writer over an output string and the
 * options and calls write at depth 0. write dispatches on the value's kind and recurses through
 * writeArray and writeObject, passing depth + 1 so that newline can indent pretty-printed output.
 * Strings and object keys both go through appendJsonString. Writer holds only references to the
 * output and the options, so both must outlive it, as they do inside writeJson.
 */
#include "Platform/Foundation/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Foundation {
namespace {

class Writer {
 public:
  Writer(std::string& out, const JsonWriteOptions& options) : out_(out), options_(options) {}

  void write(const JsonValue& value, int depth) {
    switch (value.kind()) {
      case JsonValue::Kind::Null: out_ += "null"; break;
      case JsonValue::Kind::Boolean: out_ += value.asBoolean() ? "true" : "false"; break;
      case JsonValue::Kind::Integer: appendNumber(value.asInteger()); break;
      case JsonValue::Kind::Double: appendDouble(value.asDouble()); break;
      case JsonValue::Kind::String: appendJsonString(out_, value.asString(), options_.escapeSlashes); break;
      case JsonValue::Kind::Array: writeArray(value.asArray(), depth); break;
      case JsonValue::Kind::Object: writeObject(value.asObject(), depth); break;
      // The literal is written back exactly as it was kept, so a number too large for a double
      // survives a round trip unchanged.
      case JsonValue::Kind::OutOfRangeNumber: out_ += value.asOutOfRangeNumber().literal; break;
    }
  }

 private:
  void writeArray(const JsonValue::Array& items, int depth) {
    out_ += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out_ += ',';
      newline(depth + 1);
      write(items[i], depth + 1);
    }
    // An empty container writes "[]" with no newline inside, even when pretty printed.
    if (!items.empty()) newline(depth);
    out_ += ']';
  }

  void writeObject(const JsonValue::Object& members, int depth) {
    // Sorting pointers leaves the object itself untouched. The stable sort keeps repeated keys in
    // document order, and std::string's ordering compares bytes as unsigned values.
    std::vector<const JsonValue::Member*> order;
    order.reserve(members.size());
    for (const auto& member : members) order.push_back(&member);
    if (options_.sortedKeys)
      std::stable_sort(order.begin(), order.end(),
                       [](const auto* a, const auto* b) { return a->first < b->first; });
    out_ += '{';
    for (std::size_t i = 0; i < order.size(); ++i) {
      if (i > 0) out_ += ',';
      newline(depth + 1);
      appendJsonString(out_, order[i]->first, options_.escapeSlashes);
      // Pretty printing puts a space on each side of the colon; compact output puts none.
      out_ += options_.prettyPrinted ? " : " : ":";
      write(order[i]->second, depth + 1);
    }
    if (!order.empty()) newline(depth);
    out_ += '}';
  }

  void newline(int depth) {
    if (!options_.prettyPrinted) return;
    out_ += '\n';
    out_.append(static_cast<std::size_t>(depth) * 2, ' ');
  }

  template <typename Number>
  void appendNumber(Number number) {
    // Thirty-two bytes hold any 64-bit integer and the shortest round-trip form of any double.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out_.append(buffer, result.ptr);
  }

  void appendDouble(double number) {
    // Whole numbers are written without a fraction, as the platform encoder does.
    if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) < 1e15) {
      appendNumber(static_cast<long long>(number));
      return;
    }
    appendNumber(number);
  }

  std::string& out_;
  const JsonWriteOptions& options_;
};

}  // namespace

void appendJsonString(std::string& out, std::string_view text, bool escapeSlashes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += escapeSlashes ? "\\/" : "/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

std::string writeJson(const JsonValue& value, const JsonWriteOptions& options) {
  std::string out;
  Writer(out, options).write(value, 0);
  return out;
}

}  // namespace Foundation
