/*
 * Implements the named tests used by "is": a table built once maps each canonical name to a
 * function that receives the tested value and the call arguments. Operator spellings and aliases
 * such as "==", "lessthan" and "equalto" are mapped to canonical names before lookup. isTest and
 * applyTest both consult that table, and unknown names throw from applyTest. The table is a
 * function-local static, so C++ initializes it once even under concurrent first use.
 */
#include "Runtime/Templates/Detail/Tests.h"

#include <unordered_map>

#include "Runtime/Templates/Detail/Filters.h"
#include "Runtime/Templates/Detail/Operators.h"
#include "Runtime/Templates/Detail/Unicode.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {
namespace {

using TestFunction = bool (*)(const Value&, const CallArguments&);

const Value& argument(const CallArguments& arguments, std::string_view test) {
  // The argument may be given positionally or by the name "other".
  const Value* value = arguments.get(0, "other");
  if (!value) throw TemplateError("TypeError: test '" + std::string(test) + "' needs an argument");
  return *value;
}

bool sameAs(const Value& a, const Value& b) {
  // Values of different kinds are never the same. None is the same as None, while undefined is
  // never the same as anything. Other values of one kind compare with equals.
  if (a.kind() != b.kind()) return false;
  if (a.isNone() || a.isUndefined()) return a.isNone();
  return equals(a, b);
}

// For upper, any lowercase character fails, and for lower, any uppercase one does. At least one
// cased character is required, so "ABC1" is upper, while "123" is neither upper nor lower.
bool textCase(const Value& value, bool upper) {
  if (!value.isString()) return false;
  bool sawCased = false;
  for (char32_t c : Unicode::decode(value.asString())) {
    if (upper ? Unicode::isLower(c) : Unicode::isUpper(c)) return false;
    if (Unicode::isUpper(c) || Unicode::isLower(c)) sawCased = true;
  }
  return sawCased;
}

std::int64_t integerOf(const Value& value, std::string_view test) {
  // Booleans are accepted as integers.
  if (!value.isInteger() && !value.isBoolean()) throw TemplateError("TypeError: test '" + std::string(test) + "' needs an integer");
  return value.asIntegral();
}

const std::unordered_map<std::string_view, TestFunction>& table() {
  static const std::unordered_map<std::string_view, TestFunction> tests = {
      {"defined", [](const Value& v, const CallArguments&) { return !v.isUndefined(); }},
      {"undefined", [](const Value& v, const CallArguments&) { return v.isUndefined(); }},
      {"none", [](const Value& v, const CallArguments&) { return v.isNone(); }},
      {"boolean", [](const Value& v, const CallArguments&) { return v.isBoolean(); }},
      {"true", [](const Value& v, const CallArguments&) { return v.isBoolean() && v.asBoolean(); }},
      {"false", [](const Value& v, const CallArguments&) { return v.isBoolean() && !v.asBoolean(); }},
      {"integer", [](const Value& v, const CallArguments&) { return v.isInteger(); }},
      {"float", [](const Value& v, const CallArguments&) { return v.isFloat(); }},
      {"number", [](const Value& v, const CallArguments&) { return v.isNumber(); }},
      {"string", [](const Value& v, const CallArguments&) { return v.isString(); }},
      {"mapping", [](const Value& v, const CallArguments&) { return v.isDict(); }},
      {"iterable", [](const Value& v, const CallArguments&) { return v.isString() || v.isList() || v.isDict() || v.isUndefined() || v.isLoop(); }},
      {"sequence", [](const Value& v, const CallArguments&) { return v.isString() || v.isList() || v.isDict() || v.isUndefined(); }},
      {"callable", [](const Value& v, const CallArguments&) { return v.isCallable(); }},
      {"escaped", [](const Value&, const CallArguments&) { return false; }},
      {"lower", [](const Value& v, const CallArguments&) { return textCase(v, false); }},
      {"upper", [](const Value& v, const CallArguments&) { return textCase(v, true); }},
      {"odd", [](const Value& v, const CallArguments&) { return integerOf(v, "odd") % 2 != 0; }},
      {"even", [](const Value& v, const CallArguments&) { return integerOf(v, "even") % 2 == 0; }},
      {"divisibleby", [](const Value& v, const CallArguments& a) {
         // The divisor is checked before the value, and a zero divisor throws instead of returning
         // false.
         const auto divisor = integerOf(argument(a, "divisibleby"), "divisibleby");
         if (divisor == 0) throw TemplateError("ZeroDivisionError: integer division or modulo by zero");
         return integerOf(v, "divisibleby") % divisor == 0;
       }},
      {"eq", [](const Value& v, const CallArguments& a) { return equals(v, argument(a, "eq")); }},
      {"ne", [](const Value& v, const CallArguments& a) { return !equals(v, argument(a, "ne")); }},
      {"lt", [](const Value& v, const CallArguments& a) { return lessThan(v, argument(a, "lt"), "<"); }},
      {"le", [](const Value& v, const CallArguments& a) { return !lessThan(argument(a, "le"), v, "<="); }},
      {"gt", [](const Value& v, const CallArguments& a) { return lessThan(argument(a, "gt"), v, ">"); }},
      {"ge", [](const Value& v, const CallArguments& a) { return !lessThan(v, argument(a, "ge"), ">="); }},
      {"in", [](const Value& v, const CallArguments& a) { return contains(argument(a, "in"), v); }},
      {"sameas", [](const Value& v, const CallArguments& a) { return sameAs(v, argument(a, "sameas")); }},
      {"filter", [](const Value& v, const CallArguments&) { return v.isString() && isFilter(v.asString()); }},
      {"test", [](const Value& v, const CallArguments&) { return v.isString() && isTest(v.asString()); }},
  };
  return tests;
}

// Only these spellings are mapped; any other name, unknown ones included, is returned as given.
std::string_view canonicalName(std::string_view name) {
  if (name == "equalto" || name == "==") return "eq";
  if (name == "!=") return "ne";
  if (name == "lessthan" || name == "<") return "lt";
  if (name == "<=") return "le";
  if (name == "greaterthan" || name == ">") return "gt";
  if (name == ">=") return "ge";
  return name;
}

}  // namespace

// Reports a name as a test if it or its alias is in the table.
bool isTest(std::string_view name) { return table().count(canonicalName(name)) != 0; }

bool applyTest(std::string_view name, const Value& input, const CallArguments& arguments) {
  const auto found = table().find(canonicalName(name));
  // The message quotes the name as written, not its canonical form.
  if (found == table().end()) throw TemplateError("No test named '" + std::string(name) + "'.");
  return found->second(input, arguments);
}

}  // namespace Templates
