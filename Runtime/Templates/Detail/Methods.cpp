/*
 * Carries out the methods templates may call on string, list and dict values, in the manner of
 * Python's str, list and dict. findMethod checks a name against the tables below and classifies it
 * as Safe, Mutating or None. callMethod dispatches by value kind to callStringMethod,
 * callListMethod or callDictMethod, which implement the Safe names. refusedMethod turns a refused
 * name into an undefined value carrying the message. Helper functions turn missing or mistyped
 * arguments into TypeError messages, and built strings are passed to checkStringSize as they grow.
 */
#include "Runtime/Templates/Detail/Methods.h"

#include <algorithm>
#include <array>

#include "Runtime/Templates/Detail/Access.h"
#include "Runtime/Templates/Detail/Operators.h"
#include "Runtime/Templates/Detail/Unicode.h"
#include "Runtime/Templates/Detail/ValueText.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {
namespace {

// These are the names findMethod reports as Safe for strings. callStringMethod answers any name it
// does not match as islower, so names outside this table must be filtered out before the call.
constexpr std::array kStringMethods = {
    "strip", "lstrip", "rstrip", "split", "rsplit", "splitlines", "replace", "startswith", "endswith", "upper", "lower",
    "title", "capitalize", "find", "rfind", "count", "join", "isdigit", "isalpha", "isalnum", "isspace", "isupper",
    "islower"};
// Tuples get only kListMethods. The mutator tables apply only to lists that are not tuples and to
// dicts.
constexpr std::array kListMethods = {"index", "count", "copy"};
constexpr std::array kListMutators = {"append", "extend", "insert", "pop", "remove", "reverse", "sort", "clear"};
constexpr std::array kDictMethods = {"get", "items", "keys", "values", "copy"};
constexpr std::array kDictMutators = {"clear", "pop", "popitem", "setdefault", "update"};

template <std::size_t N>
bool listed(const std::array<const char*, N>& names, std::string_view name) {
  return std::any_of(names.begin(), names.end(), [&](const char* n) { return name == n; });
}

// Messages take Python's form, for example "TypeError: replace() missing required argument 'old'".
[[noreturn]] void failArgument(std::string_view method, const std::string& problem) {
  throw TemplateError("TypeError: " + std::string(method) + "() " + problem);
}

// Fetched through CallArguments::get with both a position and a keyword name. An absent argument
// or a non-string both throw.
const std::string& stringArgument(const CallArguments& arguments, std::size_t index, std::string_view name, std::string_view method) {
  const Value* value = arguments.get(index, name);
  if (!value) failArgument(method, "missing required argument '" + std::string(name) + "'");
  if (!value->isString()) failArgument(method, "argument must be str, not " + std::string(value->typeName()));
  return value->asString();
}

// An absent or None argument yields nullptr, which callers read as "use the default", such as
// white space for strip and split.
const std::string* optionalString(const CallArguments& arguments, std::size_t index, std::string_view name, std::string_view method) {
  const Value* value = arguments.get(index, name);
  if (!value || value->isNone()) return nullptr;
  if (!value->isString()) failArgument(method, "argument must be str or None, not " + std::string(value->typeName()));
  return &value->asString();
}

// Booleans are accepted as integers. An absent or None argument gives `fallback`; callers pass -1
// for maxsplit and count, meaning no limit.
std::int64_t integerArgument(const CallArguments& arguments, std::size_t index, std::string_view name, std::int64_t fallback) {
  const Value* value = arguments.get(index, name);
  if (!value || value->isNone()) return fallback;
  if (!value->isInteger() && !value->isBoolean()) throw TemplateError("TypeError: '" + std::string(value->typeName()) + "' object cannot be interpreted as an integer");
  return value->asIntegral();
}

std::vector<Value> splitText(const std::string& text, const std::string* separator, std::int64_t limit, bool fromRight) {
  std::vector<std::string> parts;
  // With a separator, splitting stops after `limit` cuts and the remainder becomes the last part.
  // "a,b,c" split on "," with limit 1 gives ["a", "b,c"].
  if (separator) {
    if (separator->empty()) throw TemplateError("ValueError: empty separator");
    if (!fromRight) {
      std::size_t start = 0;
      while (limit < 0 || static_cast<std::int64_t>(parts.size()) < limit) {
        const auto found = text.find(*separator, start);
        if (found == std::string::npos) break;
        parts.push_back(text.substr(start, found - start));
        start = found + separator->size();
      }
      parts.push_back(text.substr(start));
    } else {
      std::size_t end = text.size();
      while (limit < 0 || static_cast<std::int64_t>(parts.size()) < limit) {
        // Walks backwards from `end`. For "a,b,c" with limit 1 it finds the comma at 3 and takes
        // "c", then pushes "a,b" and reverses to ["a,b", "c"]. The size check keeps end - size
        // from wrapping below zero.
        if (end < separator->size()) break;
        const auto found = text.rfind(*separator, end - separator->size());
        if (found == std::string::npos) break;
        parts.push_back(text.substr(found + separator->size(), end - found - separator->size()));
        end = found;
      }
      parts.push_back(text.substr(0, end));
      std::reverse(parts.begin(), parts.end());
    }
  } else {
    // Runs of white space separate; leading and trailing white space gives no empty parts.
    const auto codePoints = Unicode::decode(text);
    // Word bounds are kept as code point index pairs, so a limited split can take the unsplit
    // remainder from the original text.
    std::vector<std::pair<std::size_t, std::size_t>> words;
    std::size_t i = 0;
    while (i < codePoints.size()) {
      while (i < codePoints.size() && Unicode::isSpace(codePoints[i])) ++i;
      if (i >= codePoints.size()) break;
      std::size_t j = i;
      while (j < codePoints.size() && !Unicode::isSpace(codePoints[j])) ++j;
      words.emplace_back(i, j);
      i = j;
    }
    const auto piece = [&](std::size_t from, std::size_t to) {
      return Unicode::encode(std::vector<char32_t>(codePoints.begin() + static_cast<std::ptrdiff_t>(from), codePoints.begin() + static_cast<std::ptrdiff_t>(to)));
    };
    // Past the limit, the remainder keeps its inner spacing but loses the outer. "  a b  c  " with
    // limit 1 gives ["a", "b  c"], and an rsplit of "  a b  c " with limit 1 gives ["a b", "c"].
    if (limit >= 0 && static_cast<std::int64_t>(words.size()) > limit) {
      const auto keep = static_cast<std::size_t>(limit);
      if (!fromRight) {
        for (std::size_t w = 0; w < keep; ++w) parts.push_back(piece(words[w].first, words[w].second));
        std::size_t restStart = words[keep].first;
        std::size_t restEnd = codePoints.size();
        while (restEnd > restStart && Unicode::isSpace(codePoints[restEnd - 1])) --restEnd;
        parts.push_back(piece(restStart, restEnd));
      } else {
        const std::size_t first = words.size() - keep;
        std::size_t restStart = 0;
        while (restStart < codePoints.size() && Unicode::isSpace(codePoints[restStart])) ++restStart;
        parts.push_back(piece(restStart, words[first - 1].second));
        for (std::size_t w = first; w < words.size(); ++w) parts.push_back(piece(words[w].first, words[w].second));
      }
    } else {
      // Empty or all-white-space text gives an empty list here, while a separator split always
      // gives at least one part.
      for (const auto& [from, to] : words) parts.push_back(piece(from, to));
    }
  }
  std::vector<Value> values;
  values.reserve(parts.size());
  for (auto& part : parts) values.emplace_back(std::move(part));
  return values;
}

std::vector<Value> splitLines(const std::string& text, bool keepEnds) {
  std::vector<Value> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    std::size_t end = i;
    // "\r\n" counts as one break. With keepEnds the break is kept, so "a\r\nb" gives ["a\r\n",
    // "b"]; otherwise it gives ["a", "b"].
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    lines.emplace_back(text.substr(start, (keepEnds ? i + 1 : end) - start));
    start = i + 1;
  }
  // A trailing break adds no empty last line, and empty text gives no lines.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

std::string replaceText(const std::string& text, const std::string& old, const std::string& replacement, std::int64_t count) {
  std::string out;
  if (old.empty()) {
    // Inserts the replacement before every code point and at the end.
    const auto codePoints = Unicode::decode(text);
    std::int64_t done = 0;
    for (char32_t c : codePoints) {
      // count limits the insertions: "ab" with replacement "-" gives "-a-b-", or "-a-b" with count
      // 2.
      if (count < 0 || done < count) {
        out += replacement;
        ++done;
      }
      Unicode::appendUtf8(out, c);
      // The output is passed to checkStringSize after each addition, not only at the end.
      checkStringSize(out.size());
    }
    if (count < 0 || done < count) out += replacement;
    return out;
  }
  std::size_t start = 0;
  std::int64_t done = 0;
  // Matches do not overlap and are taken left to right, at most `count` of them when count is not
  // negative.
  while (count < 0 || done < count) {
    const auto found = text.find(old, start);
    if (found == std::string::npos) break;
    out.append(text, start, found - start);
    out += replacement;
    checkStringSize(out.size());
    start = found + old.size();
    ++done;
  }
  out.append(text, start);
  checkStringSize(out.size());
  return out;
}

bool affixMatches(const std::string& text, const Value& affix, bool atStart, std::string_view method) {
  const auto matches = [&](const Value& candidate) {
    // Each candidate must be a string, tuple members included. An empty affix always matches.
    if (!candidate.isString()) failArgument(method, "first arg must be str or a tuple of str, not " + std::string(candidate.typeName()));
    const auto& a = candidate.asString();
    if (a.size() > text.size()) return false;
    return atStart ? text.compare(0, a.size(), a) == 0 : text.compare(text.size() - a.size(), a.size(), a) == 0;
  };
  // For a tuple, any one matching member is enough.
  if (affix.isTuple()) {
    return std::any_of(affix.asList().items.begin(), affix.asList().items.end(), matches);
  }
  return matches(affix);
}

template <typename Predicate>
Value allCharacters(const std::string& text, Predicate predicate) {
  const auto codePoints = Unicode::decode(text);
  // Empty text is False. Otherwise every code point must pass the predicate.
  return Value(!codePoints.empty() && std::all_of(codePoints.begin(), codePoints.end(), predicate));
}

Value casedCheck(const std::string& text, bool wantUpper) {
  bool sawCased = false;
  for (char32_t c : Unicode::decode(text)) {
    // isupper needs at least one cased code point and none of the other case: "A1" is True, while
    // "1" and "Ab" are False.
    if (wantUpper ? Unicode::isLower(c) : Unicode::isUpper(c)) return Value(false);
    if (Unicode::isUpper(c) || Unicode::isLower(c)) sawCased = true;
  }
  return Value(sawCased);
}

// A code point offset for a byte offset in `text`, for find()'s answer.
std::int64_t codePointOffset(const std::string& text, std::size_t byteOffset) {
  // A byte offset is turned into a code point count: "éa".find("a") finds byte 2 and returns 1.
  return static_cast<std::int64_t>(Unicode::length(std::string_view(text).substr(0, byteOffset)));
}

Value callStringMethod(const std::string& text, std::string_view name, const CallArguments& arguments) {
  if (name == "strip" || name == "lstrip" || name == "rstrip") {
    const auto side = name == "strip" ? Unicode::Side::Both : name == "lstrip" ? Unicode::Side::Left : Unicode::Side::Right;
    return Value(Unicode::strip(text, optionalString(arguments, 0, "chars", name), side));
  }
  if (name == "split" || name == "rsplit") {
    return Value::list(splitText(text, optionalString(arguments, 0, "sep", name), integerArgument(arguments, 1, "maxsplit", -1), name == "rsplit"));
  }
  if (name == "splitlines") {
    const Value* keep = arguments.get(0, "keepends");
    // keepends is read by truthiness, so any truthy value keeps the breaks.
    return Value::list(splitLines(text, keep && keep->truthy()));
  }
  if (name == "replace") {
    return Value(replaceText(text, stringArgument(arguments, 0, "old", name), stringArgument(arguments, 1, "new", name),
                             integerArgument(arguments, 2, "count", -1)));
  }
  if (name == "startswith" || name == "endswith") {
    const Value* affix = arguments.get(0, "prefix");
    if (!affix) failArgument(name, "takes at least 1 argument (0 given)");
    return Value(affixMatches(text, *affix, name == "startswith", name));
  }
  if (name == "upper") return Value(Unicode::upper(text));
  if (name == "lower") return Value(Unicode::lower(text));
  if (name == "title") return Value(Unicode::title(text));
  if (name == "capitalize") return Value(Unicode::capitalize(text));
  if (name == "find" || name == "rfind") {
    const auto& needle = stringArgument(arguments, 0, "sub", name);
    const auto found = name == "find" ? text.find(needle) : text.rfind(needle);
    // The search runs on bytes; only the result is converted.
    return Value(found == std::string::npos ? std::int64_t{-1} : codePointOffset(text, found));
  }
  if (name == "count") {
    const auto& needle = stringArgument(arguments, 0, "sub", name);
    // An empty needle counts every gap between code points plus both ends, so "abc" gives 4.
    // Otherwise matches do not overlap, so "aaaa" holds "aa" twice.
    if (needle.empty()) return Value(static_cast<std::int64_t>(Unicode::length(text)) + 1);
    std::int64_t count = 0;
    for (auto found = text.find(needle); found != std::string::npos; found = text.find(needle, found + needle.size())) ++count;
    return Value(count);
  }
  if (name == "join") {
    const Value* items = arguments.get(0, "iterable");
    if (!items) failArgument(name, "takes exactly one argument (0 given)");
    std::string out;
    bool first = true;
    // iterate turns the argument into a sequence first. Each item must already be a string;
    // nothing is converted.
    for (const auto sequence = iterate(*items); const auto& item : sequence->items) {
      if (!item.isString()) throw TemplateError("TypeError: sequence item: expected str instance, " + std::string(item.typeName()) + " found");
      if (!first) out += text;
      first = false;
      out += item.asString();
      checkStringSize(out.size());
    }
    return Value(std::move(out));
  }
  if (name == "isdigit") return allCharacters(text, Unicode::isDigit);
  if (name == "isalpha") return allCharacters(text, Unicode::isAlpha);
  if (name == "isalnum") return allCharacters(text, [](char32_t c) { return Unicode::isAlpha(c) || Unicode::isDigit(c); });
  if (name == "isspace") return allCharacters(text, Unicode::isSpace);
  if (name == "isupper") return casedCheck(text, true);
  return casedCheck(text, false);  // islower
}

Value callListMethod(const Value& list, std::string_view name, const CallArguments& arguments) {
  const auto& items = list.asList().items;
  // copy keeps the tuple flag of the source.
  if (name == "copy") return Value::list(items, list.isTuple());
  const Value* needle = arguments.get(0, "value");
  if (!needle) failArgument(name, "takes exactly one argument (0 given)");
  if (name == "count") return Value(static_cast<std::int64_t>(std::count_if(items.begin(), items.end(), [&](const Value& v) { return equals(v, *needle); })));
  // index gives the first match by equals and otherwise throws a ValueError with the needle's
  // repr.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (equals(items[i], *needle)) return Value(static_cast<std::int64_t>(i));
  throw TemplateError("ValueError: " + toRepr(*needle) + " is not in list");
}

Value callDictMethod(const Value& dict, std::string_view name, const CallArguments& arguments) {
  const auto& entries = dict.asDict().entries;
  // get returns the found value, else the default argument, else None; a missing key does not
  // throw.
  if (name == "get") {
    const Value* key = arguments.get(0, "key");
    if (!key) failArgument(name, "expected at least 1 argument, got 0");
    const Value* found = dict.asDict().find(*key);
    if (found) return *found;
    const Value* fallback = arguments.get(1, "default");
    return fallback ? *fallback : Value::none();
  }
  if (name == "copy") return dict;
  std::vector<Value> out;
  out.reserve(entries.size());
  // keys and values come out in the dict's entry order. The remaining Safe name, items, yields
  // (key, value) tuples in the same order.
  for (const auto& [key, value] : entries) {
    if (name == "keys") {
      out.push_back(key);
    } else if (name == "values") {
      out.push_back(value);
    } else {
      out.push_back(Value::list({key, value}, true));
    }
  }
  return Value::list(std::move(out));
}

}  // namespace

// Strings have only Safe methods. Tuples get the Safe list methods but never the mutators. Any
// other kind gets None.
MethodKind findMethod(const Value& object, std::string_view name) {
  switch (object.kind()) {
    case Value::Kind::String: return listed(kStringMethods, name) ? MethodKind::Safe : MethodKind::None;
    case Value::Kind::List:
      if (listed(kListMethods, name)) return MethodKind::Safe;
      return !object.isTuple() && listed(kListMutators, name) ? MethodKind::Mutating : MethodKind::None;
    case Value::Kind::Dict:
      if (listed(kDictMethods, name)) return MethodKind::Safe;
      return listed(kDictMutators, name) ? MethodKind::Mutating : MethodKind::None;
    default: return MethodKind::None;
  }
}

// Kinds other than string, list and dict throw a TypeError naming the method.
Value callMethod(const Value& object, std::string_view name, const CallArguments& arguments) {
  switch (object.kind()) {
    case Value::Kind::String: return callStringMethod(object.asString(), name, arguments);
    case Value::Kind::List: return callListMethod(object, name, arguments);
    case Value::Kind::Dict: return callDictMethod(object, name, arguments);
    default: throw TemplateError("TypeError: '" + std::string(object.typeName()) + "' object has no method " + std::string(name));
  }
}

Value refusedMethod(const Value& object, std::string_view name) {
  // Returns rather than throws: the message rides on an undefined value.
  return Value::undefined("access to attribute '" + std::string(name) + "' of '" + std::string(object.typeName()) + "' object is unsafe.");
}

}  // namespace Templates
