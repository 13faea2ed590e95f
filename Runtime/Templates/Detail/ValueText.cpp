/*
 * Turns Values into text in three ways: str()-style through appendText and toText, repr()-style
 * through appendRepr and toRepr, and JSON through JsonDumper and toJson. Containers print their
 * items with appendRepr, so strings inside lists and dicts are quoted while a top-level string is
 * not. A thread-local stack of the containers being printed catches namespaces that contain
 * themselves and bounds recursion depth. formatFloat gives Python's float repr and is shared by
 * text and JSON output.
 */
#include "Runtime/Templates/Detail/ValueText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "Runtime/Templates/Detail/Limits.h"
#include "Runtime/Templates/Detail/Unicode.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {
namespace {

void appendInteger(std::string& out, std::int64_t value) {
  // 24 bytes hold any int64, including the sign of the minimum.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void appendHex(std::string& out, char32_t c, int digits) {
  char buffer[12];
  // Zero-padded lowercase hex of at least `digits` places; 0x7 with 2 digits gives "07".
  std::snprintf(buffer, sizeof buffer, "%0*x", digits, static_cast<unsigned>(c));
  out += buffer;
}

void appendStringRepr(std::string& out, const std::string& text) {
  const bool hasSingle = text.find('\'') != std::string::npos;
  const bool hasDouble = text.find('"') != std::string::npos;
  // Single quotes unless the text has a single quote and no double quote; with both, single quotes
  // are used and escaped inside.
  const char quote = hasSingle && !hasDouble ? '"' : '\'';
  out += quote;
  for (char32_t c : Unicode::decode(text)) {
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (Unicode::isPrintable(c)) {
      Unicode::appendUtf8(out, c);
    } else if (c < 0x100) {
      out += "\\x";
      appendHex(out, c, 2);
    } else if (c < 0x10000) {
      out += "\\u";
      appendHex(out, c, 4);
    } else {
      out += "\\U";
      appendHex(out, c, 8);
    }
  }
  out += quote;
}

void appendRepr(std::string& out, const Value& value);

// Containers being printed on this thread: a namespace may hold itself (printed as {...}, as Python
// does), and chains through namespaces are not bounded by the nesting limit of lists and dicts.
thread_local std::vector<const void*> printing;

class PrintingGuard {
 public:
  explicit PrintingGuard(const void* container) {
    // Throws before pushing, so a failed guard leaves the stack unchanged; the destructor pops
    // even when printing throws.
    if (printing.size() >= static_cast<std::size_t>(Limits::kMaxNesting)) throw TemplateError("values nest too deeply to print");
    printing.push_back(container);
  }
  ~PrintingGuard() { printing.pop_back(); }
  PrintingGuard(const PrintingGuard&) = delete;
  PrintingGuard& operator=(const PrintingGuard&) = delete;
};

void appendContainer(std::string& out, const Value& value) {
  if (value.isList()) {
    const auto& list = value.asList();
    // Lists are only counted for depth; they are built immutable and cannot hold themselves.
    PrintingGuard guard(&list);
    out += list.isTuple ? '(' : '[';
    for (std::size_t i = 0; i < list.items.size(); ++i) {
      if (i) out += ", ";
      appendRepr(out, list.items[i]);
    }
    // A one-item tuple keeps its trailing comma, as in (1,).
    if (list.isTuple && list.items.size() == 1) out += ',';
    out += list.isTuple ? ')' : ']';
    return;
  }
  // Dicts and namespaces are tracked by the address of their entry vector.
  const auto& entries = value.isDict() ? value.asDict().entries : value.asNamespace().attributes.entries;
  // A namespace reached again while it is still being printed prints as {...} instead of
  // recursing.
  if (std::find(printing.begin(), printing.end(), &entries) != printing.end()) {
    out += "{...}";
    return;
  }
  PrintingGuard guard(&entries);
  out += '{';
  bool first = true;
  for (const auto& [key, item] : entries) {
    if (!first) out += ", ";
    first = false;
    appendRepr(out, key);
    out += ": ";
    appendRepr(out, item);
  }
  out += '}';
}

void appendRepr(std::string& out, const Value& value) {
  switch (value.kind()) {
    // Undefined prints "Undefined" in repr but nothing in text.
    case Value::Kind::Undefined: out += "Undefined"; return;
    case Value::Kind::String: appendStringRepr(out, value.asString()); return;
    default: appendText(out, value);
  }
}

// One character of a JSON string as json.dumps writes it.
void appendJsonCharacter(std::string& out, char32_t c, bool ensureAscii) {
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    default: break;
  }
  if (c < 0x20 || (ensureAscii && c >= 0x80 && c < 0x10000)) {
    out += "\\u";
    appendHex(out, c, 4);
  } else if (ensureAscii && c >= 0x10000) {
    const char32_t offset = c - 0x10000;
    out += "\\u";
    appendHex(out, 0xD800 + (offset >> 10), 4);
    out += "\\u";
    appendHex(out, 0xDC00 + (offset & 0x3FF), 4);
  } else {
    Unicode::appendUtf8(out, c);
  }
}

void appendJsonString(std::string& out, const std::string& text, bool ensureAscii) {
  out += '"';
  if (ensureAscii) {
    for (char32_t c : Unicode::decode(text)) appendJsonCharacter(out, c, true);
  } else {
    // Without ensureAscii the bytes are copied without decoding, so invalid UTF-8 passes through
    // unchanged instead of becoming U+FFFD.
    for (char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || c == '"' || c == '\\') {
        appendJsonCharacter(out, byte, false);
      } else {
        out += c;
      }
    }
  }
  out += '"';
}

std::string jsonFloat(double value) {
  // NaN and the infinities are written as json.dumps writes them by default.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  return formatFloat(value);
}

std::string jsonKey(const Value& key) {
  switch (key.kind()) {
    // Non-string keys become strings as json.dumps makes them: 1 gives "1", True gives "true",
    // None gives "null".
    case Value::Kind::String: return key.asString();
    case Value::Kind::Boolean: return key.asBoolean() ? "true" : "false";
    case Value::Kind::None: return "null";
    case Value::Kind::Integer: return std::to_string(key.asInteger());
    case Value::Kind::Float: return jsonFloat(key.asFloat());
    default:
      throw TemplateError("TypeError: keys must be str, int, float, bool or None, not " + std::string(key.typeName()));
  }
}

class JsonDumper {
 public:
  explicit JsonDumper(const JsonDumpOptions& options) : options_(options) {}

  void dump(std::string& out, const Value& value, int level) {
    switch (value.kind()) {
      case Value::Kind::None: out += "null"; return;
      case Value::Kind::Boolean: out += value.asBoolean() ? "true" : "false"; return;
      case Value::Kind::Integer: appendInteger(out, value.asInteger()); return;
      case Value::Kind::Float: out += jsonFloat(value.asFloat()); return;
      case Value::Kind::String: appendJsonString(out, value.asString(), options_.ensureAscii); return;
      case Value::Kind::List: dumpList(out, value.asList().items, level); return;
      case Value::Kind::Dict: dumpDict(out, value.asDict().entries, level); return;
      default:
        throw TemplateError("TypeError: Object of type " + std::string(value.typeName()) + " is not JSON serializable");
    }
  }

 private:
  void newline(std::string& out, int level) {
    // No indent means single-line output; any indent, even an empty one, starts each item on a new
    // line with the indent repeated `level` times.
    if (!options_.indent) return;
    out += '\n';
    for (int i = 0; i < level; ++i) out += *options_.indent;
  }

  void dumpList(std::string& out, const std::vector<Value>& items, int level) {
    if (items.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out += options_.itemSeparator;
      newline(out, level + 1);
      dump(out, items[i], level + 1);
    }
    // The closing bracket goes on its own line at the parent's level.
    newline(out, level);
    out += ']';
  }

  void dumpDict(std::string& out, const std::vector<std::pair<Value, Value>>& entries, int level) {
    if (entries.empty()) {
      out += "{}";
      return;
    }
    std::vector<std::pair<std::string, const Value*>> members;
    members.reserve(entries.size());
    // Keys are turned into strings before sorting, so the sort compares bytes. stable_sort keeps
    // keys that collide, such as 1 and "1", in insertion order.
    for (const auto& [key, item] : entries) members.emplace_back(jsonKey(key), &item);
    if (options_.sortKeys) {
      std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    out += '{';
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i) out += options_.itemSeparator;
      newline(out, level + 1);
      appendJsonString(out, members[i].first, options_.ensureAscii);
      out += options_.keySeparator;
      dump(out, *members[i].second, level + 1);
    }
    newline(out, level);
    out += '}';
  }

  // Held by reference, so the dumper must not outlive the options; toJson uses a temporary.
  const JsonDumpOptions& options_;
};

}  // namespace

std::string formatFloat(double value) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  // Shortest round-trip digits, then laid out as Python does: positional for exponents in
  // [-4, 16), scientific otherwise.
  char buffer[64];
  // Shortest round-trip digits in scientific form, e.g. 1234.5 gives "1.2345e+03".
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string out;
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const auto ePos = text.find('e');
  std::string digits;
  for (char c : text.substr(0, ePos))
    if (c != '.') digits += c;
  int exponent = 0;
  // The '+' is skipped because from_chars does not accept a leading plus.
  std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+'), text.data() + text.size(), exponent);
  if (exponent >= -4 && exponent < 16) {
    if (exponent < 0) {
      // Example: 0.00012 is "1.2e-04", so digits "12" with exponent -4 gives "0." + "000" + "12".
      out += "0.";
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    } else {
      const auto intDigits = static_cast<std::size_t>(exponent) + 1;
      // Example: 100.0 is "1e+02", so "1" is padded to three integer digits and gives "100.0";
      // 1234.5 splits "12345" after 4 digits and gives "1234.5".
      if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, intDigits);
        out += '.';
        out += digits.substr(intDigits);
      }
    }
    return out;
  }
  // Scientific form keeps at least two exponent digits: 1e16 gives "1e+16" and 0.000015 gives
  // "1.5e-05".
  out += digits[0];
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  char exp[16];
  std::snprintf(exp, sizeof exp, "e%c%02d", exponent < 0 ? '-' : '+', exponent < 0 ? -exponent : exponent);
  out += exp;
  return out;
}

void appendText(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Undefined: return;
    case Value::Kind::None: out += "None"; return;
    case Value::Kind::Boolean: out += value.asBoolean() ? "True" : "False"; return;
    case Value::Kind::Integer: appendInteger(out, value.asInteger()); return;
    case Value::Kind::Float: out += formatFloat(value.asFloat()); return;
    case Value::Kind::String: out += value.asString(); return;
    case Value::Kind::List:
    case Value::Kind::Dict: appendContainer(out, value); return;
    case Value::Kind::Namespace:
      out += "<Namespace ";
      appendContainer(out, value);
      out += '>';
      return;
    case Value::Kind::Callable: out += "<function " + value.asCallable().name + ">"; return;
    case Value::Kind::Loop: {
      const auto& loop = value.asLoop();
      // The loop prints its 1-based position over the item count, e.g. <LoopContext 2/5>.
      out += "<LoopContext " + std::to_string(loop.index0 + 1) + "/" + std::to_string(loop.items->items.size()) + ">";
      return;
    }
  }
}

std::string toText(const Value& value) {
  if (value.isString()) return value.asString();
  std::string out;
  appendText(out, value);
  return out;
}

std::string toRepr(const Value& value) {
  std::string out;
  appendRepr(out, value);
  return out;
}

std::string toJson(const Value& value, const JsonDumpOptions& options) {
  std::string out;
  JsonDumper(options).dump(out, value, 0);
  return out;
}

}  // namespace Templates
