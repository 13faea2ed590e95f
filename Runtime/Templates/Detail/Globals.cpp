/*
 * Supplies the global callables of the language (range, namespace, dict, joiner, raise_exception,
 * strftime_now) and a render-wide GlobalsState. findGlobal builds a fresh callable on each lookup.
 * The range and namespace callables capture the state by reference, so that state must outlive
 * every value they return. range charges its length to the shared step budget that
 * GlobalsState::spend enforces. namespace records each namespace it makes in the state, and
 * strftime_now formats the state's fixed `now`.
 */
#include "Runtime/Templates/Detail/Globals.h"

#include <string>

#include "Runtime/Templates/Detail/Limits.h"
#include "Runtime/Templates/Detail/ValueText.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {
namespace {

// Booleans are accepted as 0 or 1, as in Python; floats and other kinds throw.
std::int64_t integerArgument(const Value& value) {
  if (!value.isInteger() && !value.isBoolean()) {
    throw TemplateError("TypeError: '" + std::string(value.typeName()) + "' object cannot be interpreted as an integer");
  }
  return value.asIntegral();
}

Value range(const CallArguments& arguments, GlobalsState& state) {
  const auto& p = arguments.positional;
  if (p.empty() || p.size() > 3) throw TemplateError("TypeError: range expected 1 to 3 arguments");
  // With one argument that argument is the stop value, and start is 0.
  const std::int64_t start = p.size() > 1 ? integerArgument(p[0]) : 0;
  const std::int64_t stop = integerArgument(p.size() > 1 ? p[1] : p[0]);
  const std::int64_t step = p.size() > 2 ? integerArgument(p[2]) : 1;
  if (step == 0) throw TemplateError("ValueError: range() arg 3 must not be zero");
  // Computes the length in long double so stop minus start cannot overflow int64. For example,
  // range(0, 10, 3) has span 10 and count (10 + 3 - 1) / 3 = 4, giving 0, 3, 6, 9; a fractional
  // quotient is truncated by the cast below.
  const long double span = step > 0 ? static_cast<long double>(stop) - start : static_cast<long double>(start) - stop;
  const long double count = span <= 0 ? 0 : (span + std::abs(static_cast<long double>(step)) - 1) / std::abs(static_cast<long double>(step));
  if (count > Limits::kMaxRange) {
    throw TemplateError("OverflowError: Range too big. The sandbox blocks ranges larger than MAX_RANGE (100000).");
  }
  // The items are charged to the loop budget before the list is built.
  state.spend(static_cast<std::size_t>(count));
  std::vector<Value> items;
  for (std::int64_t i = start; step > 0 ? i < stop : i > stop; i += step) items.emplace_back(i);
  return Value::list(std::move(items));
}

Value makeNamespace(const CallArguments& arguments, GlobalsState& state) {
  auto ns = std::make_shared<NamespaceData>();
  for (const auto& initial : arguments.positional) {
    if (!initial.isDict()) throw TemplateError("TypeError: namespace() takes a mapping");
    // Mappings are applied in order and keywords after them, so a keyword wins over a mapping key
    // of the same name.
    for (const auto& [key, value] : initial.asDict().entries) ns->attributes.set(key, value);
  }
  for (const auto& [key, value] : arguments.named) ns->attributes.set(Value(key), value);
  // Each namespace is also recorded in the render state.
  state.namespaces.push_back(ns);
  return Value(ns);
}

Value makeDict(const CallArguments& arguments) {
  DictData data;
  for (const auto& initial : arguments.positional) {
    if (!initial.isDict()) throw TemplateError("TypeError: dict() takes a mapping");
    for (const auto& [key, value] : initial.asDict().entries) data.set(key, value);
  }
  // Keywords are set after all positional mappings, as in namespace().
  for (const auto& [key, value] : arguments.named) data.set(Value(key), value);
  return Value::dict(std::move(data));
}

Value strftimeNow(const CallArguments& arguments, std::time_t now) {
  const Value* format = arguments.get(0, "format");
  if (!format || !format->isString()) throw TemplateError("TypeError: strftime_now() needs a format string");
  // The moment carries no zone (Python formats a naive datetime): %Z and %z write nothing.
  std::string pattern;
  const std::string& given = format->asString();
  for (std::size_t i = 0; i < given.size(); ++i) {
    if (given[i] == '%' && i + 1 < given.size()) {
      // %Z and %z are dropped together with their '%'. Any other pair, including "%%", is copied
      // whole. A trailing lone '%' is copied as plain text.
      if (given[i + 1] != 'Z' && given[i + 1] != 'z') pattern.append(given, i, 2);
      ++i;
    } else {
      pattern += given[i];
    }
  }
  // An empty pattern returns at once, because strftime's return of 0 could not be told apart from
  // a buffer that is too small.
  if (pattern.empty()) return Value(std::string());
  std::tm local{};
  localtime_r(&now, &local);
  std::string buffer(64 + pattern.size() * 4, '\0');
  while (true) {
    // The format is the template's text by design; strftime reads no arguments beyond the time.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t written = std::strftime(buffer.data(), buffer.size(), pattern.c_str(), &local);
#pragma GCC diagnostic pop
    if (written > 0) {
      buffer.resize(written);
      return Value(std::move(buffer));
    }
    // A zero return means either the buffer was too small or the output is empty. The buffer
    // quadruples until it passes 64 KiB, then the result is given up as empty.
    if (buffer.size() > 65536) return Value(std::string());
    buffer.resize(buffer.size() * 4);
  }
}

Value joiner(const CallArguments& arguments) {
  const Value* separator = arguments.get(0, "sep");
  const std::string text = separator ? toText(*separator) : ", ";
  // The flag is shared by every copy of the callable, so one joiner is empty on its first call and
  // returns the separator on each call after that.
  auto used = std::make_shared<bool>(false);
  return Value::callable("joiner", [text, used](const CallArguments&) {
    if (!*used) {
      *used = true;
      return Value(std::string());
    }
    return Value(text);
  });
}

}  // namespace

void GlobalsState::spend(std::size_t count) {
  // Steps add up across every loop and range in the render.
  steps += count;
  if (steps > Limits::kMaxLoopIterations) throw TemplateError("the template ran more loop iterations than allowed");
}

std::optional<Value> findGlobal(std::string_view name, GlobalsState& state) {
  if (name == "range") return Value::callable("range", [&state](const CallArguments& a) { return range(a, state); });
  if (name == "namespace") return Value::callable("namespace", [&state](const CallArguments& a) { return makeNamespace(a, state); });
  if (name == "dict") return Value::callable("dict", makeDict);
  if (name == "joiner") return Value::callable("joiner", joiner);
  if (name == "raise_exception") {
    return Value::callable("raise_exception", [](const CallArguments& a) -> Value {
      const Value* message = a.get(0, "message");
      throw RaisedByTemplate(message ? toText(*message) : std::string());
    });
  }
  if (name == "strftime_now") {
    const std::time_t now = state.now;
    // Captures the state's time when the lookup happens, so each call formats that same moment.
    return Value::callable("strftime_now", [now](const CallArguments& a) { return strftimeNow(a, now); });
  }
  return std::nullopt;
}

}  // namespace Templates
