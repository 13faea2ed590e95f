/*
 * Implements the "|name(args)" filters of the template language over Value, each as a function
 * taking the input and its CallArguments, looked up by name in one static table. applyFilter and
 * isFilter are the entry points; mapItems re-enters applyFilter and selectItems calls applyTest,
 * so filters compose with tests and with each other. Most filters read each argument either by
 * position or by keyword through CallArguments::get, iterate sequences through iterate(), and
 * reach nested fields through attributePath. Growing strings are checked with checkStringSize so
 * one filter cannot build unbounded output.
 */
#include "Runtime/Templates/Detail/Filters.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "Runtime/Templates/Detail/Access.h"
#include "Runtime/Templates/Detail/Methods.h"
#include "Runtime/Templates/Detail/Operators.h"
#include "Runtime/Templates/Detail/Tests.h"
#include "Runtime/Templates/Detail/Unicode.h"
#include "Runtime/Templates/Detail/ValueText.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {
namespace {

using FilterFunction = Value (*)(const Value&, const CallArguments&);

// Reads a boolean option given at `index` or as keyword `name`; an absent argument yields
// `fallback`, a present one its truthiness, so a passed none counts as false.
bool flag(const CallArguments& arguments, std::size_t index, std::string_view name, bool fallback = false) {
  const Value* value = arguments.get(index, name);
  return value ? value->truthy() : fallback;
}

// Treats an explicit none the same as an absent argument, returning null for both.
const Value* optional(const CallArguments& arguments, std::size_t index, std::string_view name) {
  const Value* value = arguments.get(index, name);
  return value && !value->isNone() ? value : nullptr;
}

std::string text(const Value& value) { return toText(value); }

// The value at a dotted attribute path ("function.name", "0.role") of `item`.
Value attributePath(const Value& item, const Value& path) {
  // A non-string path is a single key lookup. A string is split on '.', and every all-digit part
  // becomes an integer key. For example, "0.role" reads item[0] and then ["role"] from it.
  if (!path.isString()) return getItem(item, path);
  Value current = item;
  std::string_view rest = path.asString();
  while (true) {
    const auto dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    std::int64_t index = 0;
    // An empty part ("a..b") is not numeric and is looked up as the empty string.
    const bool numeric = !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (numeric) index = std::strtoll(std::string(part).c_str(), nullptr, 10);
    current = numeric ? getItem(current, Value(index)) : getItem(current, Value(part));
    if (dot == std::string_view::npos) return current;
    rest.remove_prefix(dot + 1);
  }
}

// The key a sort or comparison uses: the attribute when asked, strings folded unless case matters.
Value sortKey(const Value& item, const Value* attribute, bool caseSensitive) {
  Value key = attribute ? attributePath(item, *attribute) : item;
  // Case folding applies only to string keys; numbers and other kinds compare as they are.
  if (!caseSensitive && key.isString()) return Value(Unicode::lower(key.asString()));
  return key;
}

// Drops the first `from` positional arguments but keeps every keyword, so a filter named inside
// map still receives the caller's keywords.
CallArguments rest(const CallArguments& arguments, std::size_t from) {
  CallArguments out;
  if (arguments.positional.size() > from) out.positional.assign(arguments.positional.begin() + static_cast<std::ptrdiff_t>(from), arguments.positional.end());
  out.named = arguments.named;
  return out;
}

// select/reject/selectattr/rejectattr.
Value selectItems(const Value& input, const CallArguments& arguments, bool byAttribute, bool keep) {
  // For the attr variants, the attribute is argument 0 (or keyword "attribute") and the test name
  // moves to position 1; the test name is only ever read positionally.
  const Value* attribute = nullptr;
  std::size_t testIndex = 0;
  if (byAttribute) {
    attribute = arguments.get(0, "attribute");
    if (!attribute) throw TemplateError("TypeError: missing attribute for selectattr/rejectattr");
    testIndex = 1;
  }
  const Value* testName = testIndex < arguments.positional.size() ? &arguments.positional[testIndex] : nullptr;
  CallArguments testArguments;
  // The test receives only the positionals after its name; keywords are not passed on.
  if (testName) testArguments.positional.assign(arguments.positional.begin() + static_cast<std::ptrdiff_t>(testIndex) + 1, arguments.positional.end());
  std::vector<Value> out;
  for (const auto sequence = iterate(input); const auto& item : sequence->items) {
    const Value subject = attribute ? attributePath(item, *attribute) : item;
    // With no test name, an item passes when its subject is truthy; `keep` decides whether passing
    // items are retained (select) or dropped (reject).
    const bool passed = testName ? applyTest(text(*testName), subject, testArguments) : subject.truthy();
    if (passed == keep) out.push_back(item);
  }
  return Value::list(std::move(out));
}

Value mapItems(const Value& input, const CallArguments& arguments) {
  std::vector<Value> out;
  const Value* attribute = arguments.keyword("attribute");
  // The keyword "attribute" selects attribute mode; a positional first argument is read as a
  // filter name instead.
  if (attribute) {
    const Value* fallback = arguments.keyword("default");
    for (const auto sequence = iterate(input); const auto& item : sequence->items) {
      Value value = attributePath(item, *attribute);
      // "default" replaces only undefined lookups, not none or empty values.
      out.push_back(value.isUndefined() && fallback ? *fallback : value);
    }
    return Value::list(std::move(out));
  }
  if (arguments.positional.empty()) throw TemplateError("TypeError: map requires a filter argument");
  const std::string filter = text(arguments.positional[0]);
  const CallArguments filterArguments = rest(arguments, 1);
  for (const auto sequence = iterate(input); const auto& item : sequence->items) out.push_back(applyFilter(filter, item, filterArguments));
  return Value::list(std::move(out));
}

Value toJsonFilter(const Value& input, const CallArguments& arguments) {
  JsonDumpOptions options;
  // ensure_ascii is false unless passed, since flag falls back to false.
  options.ensureAscii = flag(arguments, 0, "ensure_ascii");
  if (const Value* indent = optional(arguments, 1, "indent")) {
    if (indent->isString()) {
      options.indent = indent->asString();
    } else if (indent->isInteger()) {
      // An integer indent becomes that many spaces, clamped to 0..1024, so negative indents give
      // an empty indent string.
      options.indent = std::string(static_cast<std::size_t>(std::clamp<std::int64_t>(indent->asInteger(), 0, 1024)), ' ');
    } else {
      throw TemplateError("TypeError: indent must be an integer or a string");
    }
    // With an indent, items end at line breaks, so the item separator loses its trailing space; an
    // explicit separators pair, applied next, overrides this.
    options.itemSeparator = ",";
  }
  if (const Value* separators = optional(arguments, 2, "separators")) {
    if (!separators->isList() || separators->asList().items.size() != 2 || !separators->asList().items[0].isString() ||
        !separators->asList().items[1].isString()) {
      throw TemplateError("ValueError: separators must be a pair of strings");
    }
    options.itemSeparator = separators->asList().items[0].asString();
    options.keySeparator = separators->asList().items[1].asString();
  }
  options.sortKeys = flag(arguments, 3, "sort_keys");
  std::string json = toJson(input, options);
  checkStringSize(json.size());
  return Value(std::move(json));
}

Value lengthFilter(const Value& input, const CallArguments&) {
  switch (input.kind()) {
    // Undefined counts as empty, while strings count code points rather than bytes.
    case Value::Kind::Undefined: return Value(0);
    case Value::Kind::String: return Value(static_cast<std::int64_t>(Unicode::length(input.asString())));
    case Value::Kind::List: return Value(static_cast<std::int64_t>(input.asList().items.size()));
    case Value::Kind::Dict: return Value(static_cast<std::int64_t>(input.asDict().entries.size()));
    case Value::Kind::Loop: return Value(static_cast<std::int64_t>(input.asLoop().items->items.size()));
    default: throw TemplateError("TypeError: object of type '" + std::string(input.typeName()) + "' has no len()");
  }
}

Value itemsFilter(const Value& input, const CallArguments&) {
  // Undefined gives an empty list so loops over a missing mapping run zero times; any other
  // non-dict input throws.
  if (input.isUndefined()) return Value::list({});
  if (!input.isDict()) throw TemplateError("TypeError: Can only get item pairs from a mapping.");
  std::vector<Value> out;
  // Each entry becomes a two-element [key, value] list, in the dict's entry order.
  for (const auto& [key, value] : input.asDict().entries) out.push_back(Value::list({key, value}, true));
  return Value::list(std::move(out));
}

Value joinFilter(const Value& input, const CallArguments& arguments) {
  const Value* separator = arguments.get(0, "d");
  const Value* attribute = optional(arguments, 1, "attribute");
  // Without a separator the items are joined with nothing between them.
  const std::string glue = separator ? text(*separator) : std::string();
  std::string out;
  bool first = true;
  for (const auto sequence = iterate(input); const auto& item : sequence->items) {
    if (!first) out += glue;
    first = false;
    appendText(out, attribute ? attributePath(item, *attribute) : item);
    // The size is checked after each append, so an oversized result stops partway through rather
    // than after being fully built.
    checkStringSize(out.size());
  }
  return Value(std::move(out));
}

Value defaultFilter(const Value& input, const CallArguments& arguments) {
  const bool boolean = flag(arguments, 1, "boolean");
  // Without boolean=true only undefined is replaced; with it, any falsy value (0, "", empty list)
  // is replaced too.
  if (input.isUndefined() || (boolean && !input.truthy())) {
    const Value* fallback = arguments.get(0, "default_value");
    // With no default_value given, the replacement is the empty string.
    return fallback ? *fallback : Value(std::string());
  }
  return input;
}

Value firstFilter(const Value& input, const CallArguments&) {
  const auto items = iterate(input);
  // An empty sequence yields an undefined value carrying a message instead of throwing.
  return items->items.empty() ? Value::undefined("No first item, sequence was empty.") : items->items.front();
}

Value lastFilter(const Value& input, const CallArguments&) {
  const auto items = iterate(input);
  return items->items.empty() ? Value::undefined("No last item, sequence was empty.") : items->items.back();
}

Value uniqueFilter(const Value& input, const CallArguments& arguments) {
  // case_sensitive defaults to false, so "A" and "a" count as the same key.
  const bool caseSensitive = flag(arguments, 0, "case_sensitive");
  const Value* attribute = optional(arguments, 1, "attribute");
  std::vector<Value> seen;
  std::vector<Value> out;
  for (const auto sequence = iterate(input); const auto& item : sequence->items) {
    Value key = sortKey(item, attribute, caseSensitive);
    // Each key is compared with every key already kept, so the first occurrence of each key is the
    // one retained, in input order.
    if (std::none_of(seen.begin(), seen.end(), [&](const Value& s) { return equals(s, key); })) {
      seen.push_back(std::move(key));
      out.push_back(item);
    }
  }
  return Value::list(std::move(out));
}

Value sortFilter(const Value& input, const CallArguments& arguments) {
  // Options may come positionally in the order reverse, case_sensitive, attribute, or as keywords.
  const bool reverse = flag(arguments, 0, "reverse");
  const bool caseSensitive = flag(arguments, 1, "case_sensitive");
  const Value* attribute = optional(arguments, 2, "attribute");
  std::vector<std::pair<Value, Value>> keyed;
  // Keys are computed once per item and paired with it, so the comparator never re-resolves
  // attribute paths.
  for (const auto sequence = iterate(input); const auto& item : sequence->items) keyed.emplace_back(sortKey(item, attribute, caseSensitive), item);
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    // Reversing by swapping the operands, rather than reversing the result, keeps items with equal
    // keys in their original order under stable_sort.
    return reverse ? lessThan(b.first, a.first) : lessThan(a.first, b.first);
  });
  std::vector<Value> out;
  for (auto& entry : keyed) out.push_back(std::move(entry.second));
  return Value::list(std::move(out));
}

Value dictsortFilter(const Value& input, const CallArguments& arguments) {
  if (!input.isDict()) throw TemplateError("TypeError: dictsort needs a mapping");
  const bool caseSensitive = flag(arguments, 0, "case_sensitive");
  const Value* by = arguments.get(1, "by");
  // Only the exact string "value" sorts by value; any other "by" sorts by key.
  const bool byValue = by && by->isString() && by->asString() == "value";
  const bool reverse = flag(arguments, 2, "reverse");
  std::vector<Value> pairs;
  for (const auto& [key, value] : input.asDict().entries) pairs.push_back(Value::list({key, value}, true));
  std::stable_sort(pairs.begin(), pairs.end(), [&](const Value& a, const Value& b) {
    // Each pair is a [key, value] list as built above; the sort key is recomputed on every
    // comparison.
    const Value x = sortKey(a.asList().items[byValue ? 1 : 0], nullptr, caseSensitive);
    const Value y = sortKey(b.asList().items[byValue ? 1 : 0], nullptr, caseSensitive);
    return reverse ? lessThan(y, x) : lessThan(x, y);
  });
  return Value::list(std::move(pairs));
}

// int(): integers as they are, floats truncated, text parsed (also as a float), else the default.
Value intFilter(const Value& input, const CallArguments& arguments) {
  const Value* fallback = arguments.get(0, "default");
  const Value* baseValue = arguments.get(1, "base");
  // A non-integer base argument is ignored and base 10 is used.
  const int base = baseValue && baseValue->isInteger() ? static_cast<int>(baseValue->asInteger()) : 10;
  // Booleans convert to 0 or 1.
  if (input.isInteger() || input.isBoolean()) return Value(input.asIntegral());
  // Floats are truncated toward zero. Infinite, NaN, or magnitude values beyond about 9.2e18,
  // which would not fit in int64, fall through to the default.
  if (input.isFloat() && std::isfinite(input.asFloat()) && std::fabs(input.asFloat()) < 9.2e18) return Value(static_cast<std::int64_t>(input.asFloat()));
  if (input.isString()) {
    std::string clean;
    for (char c : Unicode::strip(input.asString(), nullptr, Unicode::Side::Both))
      if (c != '_') clean += c;
    if (!clean.empty()) {
      char* end = nullptr;
      errno = 0;
      const long long value = std::strtoll(clean.c_str(), &end, base);
      // errno catches int64 overflow, and end catches trailing junk. Either failure falls back to
      // parsing as a float, so "3.7" gives 3.
      if (errno == 0 && end && *end == '\0') return Value(static_cast<std::int64_t>(value));
      const double asFloat = std::strtod(clean.c_str(), &end);
      if (end && *end == '\0' && std::isfinite(asFloat) && std::fabs(asFloat) < 9.2e18) return Value(static_cast<std::int64_t>(asFloat));
    }
  }
  // Every failure returns the default argument, or 0 when none is given.
  return fallback ? *fallback : Value(0);
}

Value floatFilter(const Value& input, const CallArguments& arguments) {
  const Value* fallback = arguments.get(0, "default");
  // Integers and booleans become doubles as well.
  if (input.isNumber()) return Value(input.asDouble());
  if (input.isString()) {
    const std::string clean(Unicode::strip(input.asString(), nullptr, Unicode::Side::Both));
    char* end = nullptr;
    const double value = std::strtod(clean.c_str(), &end);
    // The whole stripped text must be consumed; partial parses like "1.5x" take the default, 0.0
    // when none is given.
    if (!clean.empty() && end && *end == '\0') return Value(value);
  }
  return fallback ? *fallback : Value(0.0);
}

// Python's round(): integers stay integers, floats round half to even on their exact value.
Value roundCommon(const Value& input, std::int64_t precision) {
  if (!input.isFloat()) {
    const std::int64_t value = input.asIntegral();
    // Non-negative precision leaves an integer unchanged, and below -18 the unit would exceed
    // int64, so the result is 0.
    if (precision >= 0 || precision < -18) return Value(precision < -18 ? std::int64_t{0} : value);
    std::int64_t unit = 1;
    for (std::int64_t i = 0; i < -precision; ++i) unit *= 10;
    std::int64_t quotient = value / unit;
    std::int64_t remainder = value % unit;
    // Adjusts C++'s truncating division to floor division so the remainder is in [0, unit). For
    // example, -25 at unit 10 gives quotient -3 and remainder 5.
    if (remainder < 0) {
      remainder += unit;
      --quotient;
    }
    // Rounds half to even. 25 at precision -1 gives quotient 2, an exact half with an even
    // quotient, so 20; 35 gives 40; -25 gives quotient -3, which is odd, so it rounds up to -2,
    // giving -20.
    if (remainder * 2 > unit || (remainder * 2 == unit && quotient % 2 != 0)) ++quotient;
    return Value(quotient * unit);
  }
  const double value = input.asFloat();
  if (!std::isfinite(value)) return Value(value);
  if (precision >= 0) {
    char buffer[512];
    // Printing with the requested number of decimals rounds the double's exact binary value, then
    // strtod reads it back. Precision is capped at 300 decimals so the output fits the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*f", static_cast<int>(std::min<std::int64_t>(precision, 300)), value);
    return Value(std::strtod(buffer, nullptr));
  }
  const double unit = std::pow(10.0, static_cast<double>(-precision));
  // Negative precision divides by a power of ten and rounds with nearbyint, which uses the current
  // rounding mode; by default that is half to even.
  return Value(std::nearbyint(value / unit) * unit);
}

Value roundFilter(const Value& input, const CallArguments& arguments) {
  if (!input.isNumber()) throw TemplateError("TypeError: round needs a number");
  const Value* precisionValue = arguments.get(0, "precision");
  const Value* methodValue = arguments.get(1, "method");
  // A missing or non-integer precision means 0 decimals.
  const std::int64_t precision = precisionValue && precisionValue->isInteger() ? precisionValue->asInteger() : 0;
  const std::string method = methodValue ? text(*methodValue) : "common";
  if (method == "common") return roundCommon(input, precision);
  if (method != "ceil" && method != "floor") throw TemplateError("FilterArgumentError: method must be common, ceil or floor");
  const double scale = std::pow(10.0, static_cast<double>(precision));
  const double scaled = input.asDouble() * scale;
  // Scales by 10^precision, applies ceil or floor, and scales back. For example, 2.341 with
  // precision 1 and "ceil" gives ceil(23.41) / 10 = 2.4; the result is always a float.
  return Value((method == "ceil" ? std::ceil(scaled) : std::floor(scaled)) / scale);
}

// The title filter: each piece after a run of "-", white space or an opening bracket starts with
// a capital and goes on in lower case.
Value titleFilter(const Value& input, const CallArguments&) {
  // Hyphens, opening brackets and white space start a new word. Apostrophes and closing brackets
  // do not, so "it's" becomes "It's".
  const auto isBreak = [](char32_t c) { return c == '-' || c == '(' || c == '{' || c == '[' || c == '<' || Unicode::isSpace(c); };
  std::string out;
  bool wordStart = true;
  for (char32_t c : Unicode::decode(text(input))) {
    std::string piece;
    // Each code point is re-encoded on its own so the Unicode case helpers can map it as a
    // one-character string.
    Unicode::appendUtf8(piece, c);
    if (isBreak(c)) {
      out += piece;
      wordStart = true;
    } else {
      out += wordStart ? Unicode::upper(piece) : Unicode::lower(piece);
      wordStart = false;
    }
  }
  return Value(std::move(out));
}

Value wordcountFilter(const Value& input, const CallArguments&) {
  std::int64_t words = 0;
  bool inWord = false;
  for (char32_t c : Unicode::decode(text(input))) {
    const bool wordCharacter = c == '_' || Unicode::isAlpha(c) || Unicode::isDigit(c);
    // Counts runs of letters, digits and underscores. "a-b c" has three runs, so it counts as
    // three words.
    if (wordCharacter && !inWord) ++words;
    inWord = wordCharacter;
  }
  return Value(words);
}

Value centerFilter(const Value& input, const CallArguments& arguments) {
  const std::string value = text(input);
  const Value* widthValue = arguments.get(0, "width");
  // Width defaults to 80 and is capped at 2^20 columns; lengths are counted in code points.
  const std::int64_t width = std::min<std::int64_t>(widthValue && widthValue->isInteger() ? widthValue->asInteger() : 80, 1 << 20);
  const auto length = static_cast<std::int64_t>(Unicode::length(value));
  if (width <= length) return Value(value);
  const std::int64_t margin = width - length;
  // Splits the margin the way Python's str.center does. Width 5 and "ab" give margin 3, with an
  // extra left space because margin and width are both odd, so 2 spaces on the left and 1 on the
  // right; width 6 and "abc" give 1 left and 2 right.
  const std::int64_t left = margin / 2 + (margin & width & 1);
  return Value(std::string(static_cast<std::size_t>(left), ' ') + value + std::string(static_cast<std::size_t>(margin - left), ' '));
}

Value truncateFilter(const Value& input, const CallArguments& arguments) {
  const Value* lengthValue = arguments.get(0, "length");
  const std::int64_t length = lengthValue && lengthValue->isInteger() ? lengthValue->asInteger() : 255;
  const bool killWords = flag(arguments, 1, "killwords");
  const Value* endValue = arguments.get(2, "end");
  const std::string end = endValue ? text(*endValue) : "...";
  const Value* leewayValue = optional(arguments, 3, "leeway");
  const std::int64_t leeway = leewayValue && leewayValue->isInteger() ? leewayValue->asInteger() : 5;
  const auto codePoints = Unicode::decode(text(input));
  const auto endLength = static_cast<std::int64_t>(Unicode::length(end));
  // The end marker must fit within length, and leeway cannot be negative.
  if (length < endLength || leeway < 0) throw TemplateError("AssertionError: bad truncate arguments");
  // Text up to length + leeway code points is returned whole. With the defaults (255, 5), 260 code
  // points pass untouched.
  if (static_cast<std::int64_t>(codePoints.size()) <= length + leeway) return Value(Unicode::encode(codePoints));
  // Keeps length minus the end's length code points, so the result including the end marker is at
  // most `length` long. For example, length 10 with "..." keeps 7 code points.
  std::string kept = Unicode::encode(std::vector<char32_t>(codePoints.begin(), codePoints.begin() + (length - endLength)));
  if (!killWords) {
    const auto space = kept.rfind(' ');
    // Without killwords, the cut moves back to the last space so no word is split. If the kept
    // part has no space, it stays as it is.
    if (space != std::string::npos) kept.resize(space);
  }
  return Value(kept + end);
}

// attr(): the attribute only, never a dict key.
Value attrFilter(const Value& input, const CallArguments& arguments) {
  const Value* name = arguments.get(0, "name");
  if (!name) throw TemplateError("TypeError: attr needs a name");
  const std::string attribute = text(*name);
  // A dict with no method of that name gives undefined, so a dict key of the same name is never
  // returned. Method names still resolve through getAttribute.
  if (input.isDict() && findMethod(input, attribute) == MethodKind::None) {
    return Value::undefined("'dict object' has no attribute '" + attribute + "'");
  }
  return getAttribute(input, attribute);
}

Value reverseFilter(const Value& input, const CallArguments&) {
  if (input.isString()) {
    // Strings reverse by code point, so multi-byte characters stay intact.
    auto codePoints = Unicode::decode(input.asString());
    std::reverse(codePoints.begin(), codePoints.end());
    return Value(Unicode::encode(codePoints));
  }
  std::vector<Value> items = iterate(input)->items;
  std::reverse(items.begin(), items.end());
  return Value::list(std::move(items));
}

Value sumFilter(const Value& input, const CallArguments& arguments) {
  const Value* attribute = optional(arguments, 0, "attribute");
  const Value* start = arguments.get(1, "start");
  // Starts from `start`, or 0, and folds items with the language's + operator, so item types must
  // support addition with the running total.
  Value total = start ? *start : Value(0);
  for (const auto sequence = iterate(input); const auto& item : sequence->items) total = applyBinary(Ast::BinaryOp::Add, total, attribute ? attributePath(item, *attribute) : item);
  return total;
}

Value extremeFilter(const Value& input, const CallArguments& arguments, bool wantMax) {
  const bool caseSensitive = flag(arguments, 0, "case_sensitive");
  const Value* attribute = optional(arguments, 1, "attribute");
  const auto items = iterate(input);
  if (items->items.empty()) return Value::undefined("No aggregated item, sequence was empty.");
  // Comparisons are strict, so among equal extremes the first one found is returned. The first
  // pass compares the first item with itself and leaves it in place.
  const Value* best = &items->items.front();
  Value bestKey = sortKey(*best, attribute, caseSensitive);
  for (const auto& item : items->items) {
    Value key = sortKey(item, attribute, caseSensitive);
    if (wantMax ? lessThan(bestKey, key) : lessThan(key, bestKey)) {
      best = &item;
      bestKey = std::move(key);
    }
  }
  return *best;
}

Value indentFilter(const Value& input, const CallArguments& arguments) {
  const Value* width = arguments.get(0, "width");
  // A string width is used as the indentation text itself. An integer width gives that many
  // spaces, clamped to 0..1024; the default is 4.
  std::string indentation = width && width->isString() ? width->asString()
                          : std::string(static_cast<std::size_t>(std::clamp<std::int64_t>(width && width->isInteger() ? width->asInteger() : 4, 0, 1024)), ' ');
  const bool first = flag(arguments, 1, "first");
  const bool blank = flag(arguments, 2, "blank");
  std::vector<std::string> lines;
  {
    // A newline is appended so the last line is collected by the loop below. Lines split on "\n",
    // "\r" or "\r\n", and all of them are rejoined with "\n".
    const std::string source = text(input) + "\n";
    std::size_t start = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
      if (source[i] != '\n' && source[i] != '\r') continue;
      lines.push_back(source.substr(start, i - start));
      if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') ++i;
      start = i + 1;
    }
  }
  std::string out = lines.empty() ? std::string() : lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) {
    out += '\n';
    // Lines after the first are indented unless they are empty and blank is false. For example,
    // "a\n\nb" becomes "a\n\n    b".
    if (blank || !lines[i].empty()) out += indentation;
    out += lines[i];
    checkStringSize(out.size());
  }
  // The first line is indented only with first=true, and then even when it is empty.
  if (first) out = indentation + out;
  return Value(std::move(out));
}

Value escapeFilter(const Value& input, const CallArguments&) {
  std::string out;
  // Works byte by byte. UTF-8 continuation and lead bytes never equal these ASCII characters, so
  // multi-byte text passes through unchanged.
  for (char c : text(input)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return Value(std::move(out));
}

Value formatFilter(const Value& input, const CallArguments& arguments) {
  // Delegates to the % operator with the positional arguments as its operand list. Keyword
  // arguments are not used.
  return applyBinary(Ast::BinaryOp::Modulo, Value(text(input)), Value::list(arguments.positional, true));
}

Value replaceFilter(const Value& input, const CallArguments& arguments) {
  CallArguments methodArguments;
  const Value* old = arguments.get(0, "old");
  const Value* replacement = arguments.get(1, "new");
  if (!old || !replacement) throw TemplateError("TypeError: replace needs old and new");
  // Old, new and the input are all converted to text, then the string's own replace method does
  // the work; an optional count is passed on as a third argument.
  methodArguments.positional = {Value(text(*old)), Value(text(*replacement))};
  if (const Value* count = optional(arguments, 2, "count")) methodArguments.positional.push_back(*count);
  return callMethod(Value(text(input)), "replace", methodArguments);
}

Value trimFilter(const Value& input, const CallArguments& arguments) {
  const Value* chars = optional(arguments, 0, "chars");
  const std::string charsText = chars ? text(*chars) : std::string();
  // Passing a null character set, instead of an empty one, leaves strip to its default set of
  // characters.
  return Value(Unicode::strip(text(input), chars ? &charsText : nullptr, Unicode::Side::Both));
}

Value absFilter(const Value& input, const CallArguments&) {
  if (input.isFloat()) return Value(std::fabs(input.asFloat()));
  // Booleans become integers; negative integers go through the language's negate.
  if (input.isInteger() || input.isBoolean()) return input.asIntegral() < 0 ? negate(input) : Value(input.asIntegral());
  throw TemplateError("TypeError: bad operand type for abs(): '" + std::string(input.typeName()) + "'");
}

const std::unordered_map<std::string_view, FilterFunction>& table() {
  // Built once, on first use; a function-local static is initialized once even under concurrent
  // first calls. length/count, default/d and escape/e are aliases, and string and safe both just
  // convert to text.
  static const std::unordered_map<std::string_view, FilterFunction> filters = {
      {"tojson", toJsonFilter},
      {"length", lengthFilter},
      {"count", lengthFilter},
      {"string", [](const Value& v, const CallArguments&) { return Value(text(v)); }},
      {"safe", [](const Value& v, const CallArguments&) { return Value(text(v)); }},
      {"trim", trimFilter},
      {"items", itemsFilter},
      {"join", joinFilter},
      {"list", [](const Value& v, const CallArguments&) { return Value::list(iterate(v)->items); }},
      {"selectattr", [](const Value& v, const CallArguments& a) { return selectItems(v, a, true, true); }},
      {"rejectattr", [](const Value& v, const CallArguments& a) { return selectItems(v, a, true, false); }},
      {"select", [](const Value& v, const CallArguments& a) { return selectItems(v, a, false, true); }},
      {"reject", [](const Value& v, const CallArguments& a) { return selectItems(v, a, false, false); }},
      {"map", mapItems},
      {"default", defaultFilter},
      {"d", defaultFilter},
      {"upper", [](const Value& v, const CallArguments&) { return Value(Unicode::upper(text(v))); }},
      {"lower", [](const Value& v, const CallArguments&) { return Value(Unicode::lower(text(v))); }},
      {"capitalize", [](const Value& v, const CallArguments&) { return Value(Unicode::capitalize(text(v))); }},
      {"title", titleFilter},
      {"wordcount", wordcountFilter},
      {"center", centerFilter},
      {"truncate", truncateFilter},
      {"replace", replaceFilter},
      {"first", firstFilter},
      {"last", lastFilter},
      {"unique", uniqueFilter},
      {"sort", sortFilter},
      {"dictsort", dictsortFilter},
      {"int", intFilter},
      {"float", floatFilter},
      {"round", roundFilter},
      {"abs", absFilter},
      {"reverse", reverseFilter},
      {"sum", sumFilter},
      {"min", [](const Value& v, const CallArguments& a) { return extremeFilter(v, a, false); }},
      {"max", [](const Value& v, const CallArguments& a) { return extremeFilter(v, a, true); }},
      {"indent", indentFilter},
      {"escape", escapeFilter},
      {"e", escapeFilter},
      {"format", formatFilter},
      {"attr", attrFilter},
  };
  return filters;
}

}  // namespace

// Reports only whether the name is in the table; it does not check the name's arguments.
bool isFilter(std::string_view name) { return table().count(name) != 0; }

Value applyFilter(std::string_view name, const Value& input, const CallArguments& arguments) {
  const auto found = table().find(name);
  // An unknown name throws before any argument is read.
  if (found == table().end()) throw TemplateError("No filter named '" + std::string(name) + "'.");
  return found->second(input, arguments);
}

}  // namespace Templates
