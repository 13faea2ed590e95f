/*
 * Resolves attribute, subscript and slice lookups and iteration on template values. A missing
 * member yields an undefined value that carries a Python-style message, and that message is only
 * used if the value is touched later. getAttribute gives namespace and loop values their own
 * attributes, then tries methods before dict keys. getItem tries dict keys and list or string
 * indices first, then falls back to getAttribute for string keys. Slicing and string iteration
 * work on decoded code points, not on bytes.
 */
#include "Runtime/Templates/Detail/Access.h"

#include <algorithm>

#include "Runtime/Templates/Detail/Methods.h"
#include "Runtime/Templates/Detail/Operators.h"
#include "Runtime/Templates/Detail/Unicode.h"
#include "Runtime/Templates/Detail/ValueText.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {
namespace {

// Gives the Python-style wording used in messages, e.g. 'None' or 'dict object'.
std::string objectDescription(const Value& object) {
  if (object.isNone()) return "'None'";
  std::string description = "'";
  description += object.typeName();
  description += " object'";
  return description;
}

Value missingAttribute(const Value& object, std::string_view name) {
  return Value::undefined(objectDescription(object) + " has no attribute '" + std::string(name) + "'");
}

Value missingElement(const Value& object, const Value& key) {
  return Value::undefined(objectDescription(object) + " has no element " + toRepr(key));
}

// The callable captures the object and the method name, so a call made after the lookup still runs
// callMethod on that object.
Value boundMethod(const Value& object, std::string_view name) {
  const std::string method(name);
  return Value::callable(method, [object, method](const CallArguments& arguments) { return callMethod(object, method, arguments); });
}

// With 3 items and index0 1, this gives index 2, revindex 2, revindex0 1, and both first and last
// false; depth0 is depth minus one.
Value loopAttribute(const Value& object, std::string_view name) {
  const auto& loop = object.asLoop();
  const auto& items = loop.items->items;
  const auto length = static_cast<std::int64_t>(items.size());
  const auto index0 = static_cast<std::int64_t>(loop.index0);
  if (name == "index") return Value(index0 + 1);
  if (name == "index0") return Value(index0);
  if (name == "revindex") return Value(length - index0);
  if (name == "revindex0") return Value(length - index0 - 1);
  if (name == "first") return Value(index0 == 0);
  if (name == "last") return Value(index0 == length - 1);
  if (name == "length") return Value(length);
  if (name == "depth") return Value(loop.depth);
  if (name == "depth0") return Value(loop.depth - 1);
  if (name == "previtem") return index0 > 0 ? items[loop.index0 - 1] : Value::undefined("there is no previous item");
  if (name == "nextitem") return index0 + 1 < length ? items[loop.index0 + 1] : Value::undefined("there is no next item");
  // The position is fixed when the attribute is read: at index0 3, cycle('a', 'b') picks 3 % 2 =
  // 1, which is 'b'.
  if (name == "cycle") {
    const std::size_t position = loop.index0;
    return Value::callable("cycle", [position](const CallArguments& arguments) {
      if (arguments.positional.empty()) throw TemplateError("TypeError: no items for cycling given");
      return arguments.positional[position % arguments.positional.size()];
    });
  }
  return missingAttribute(object, name);
}

// Python's index normalisation for a sequence of `length`; nothing when out of range.
std::optional<std::size_t> normalizeIndex(std::int64_t index, std::size_t length) {
  // With length 3, index -1 becomes 2, while -4 becomes -1 and gives nothing.
  const auto size = static_cast<std::int64_t>(length);
  if (index < 0) index += size;
  if (index < 0 || index >= size) return std::nullopt;
  return static_cast<std::size_t>(index);
}

}  // namespace

Value getAttribute(const Value& object, std::string_view name) {
  switch (object.kind()) {
    case Value::Kind::Undefined: failUndefined(object);
    case Value::Kind::Namespace: {
      const Value* found = object.asNamespace().attributes.find(name);
      return found ? *found : missingAttribute(object, name);
    }
    case Value::Kind::Loop: return loopAttribute(object, name);
    default: break;
  }
  // Methods come before dict keys here, so for {"items": 1}, x.items is the method; a method that
  // would change the value yields refusedMethod's value instead.
  switch (findMethod(object, name)) {
    case MethodKind::Safe: return boundMethod(object, name);
    case MethodKind::Mutating: return refusedMethod(object, name);
    case MethodKind::None: break;
  }
  if (object.isDict()) {
    const Value* found = object.asDict().find(name);
    if (found) return *found;
  }
  return missingAttribute(object, name);
}

Value getItem(const Value& object, const Value& key) {
  switch (object.kind()) {
    case Value::Kind::Undefined: failUndefined(object);
    // A missing dict key falls through to the string-key fallback below, so x['keys'] reaches the
    // dict method when there is no such key.
    case Value::Kind::Dict: {
      const Value* found = object.asDict().find(key);
      if (found) return *found;
      break;
    }
    case Value::Kind::List:
      // Booleans index like integers, so True picks item 1.
      if (key.isInteger() || key.isBoolean()) {
        const auto& items = object.asList().items;
        const auto index = normalizeIndex(key.asIntegral(), items.size());
        return index ? items[*index] : missingElement(object, key);
      }
      break;
    case Value::Kind::String:
      if (key.isInteger() || key.isBoolean()) {
        const auto& text = object.asString();
        // Pure ASCII is indexed by byte; other text is decoded, so "héllo"[1] gives "é" and not
        // half of its UTF-8 encoding.
        if (Unicode::isAscii(text)) {
          const auto index = normalizeIndex(key.asIntegral(), text.size());
          return index ? Value(text.substr(*index, 1)) : missingElement(object, key);
        }
        const auto codePoints = Unicode::decode(text);
        const auto index = normalizeIndex(key.asIntegral(), codePoints.size());
        if (!index) return missingElement(object, key);
        std::string out;
        Unicode::appendUtf8(out, codePoints[*index]);
        return Value(std::move(out));
      }
      break;
    default: break;
  }
  // Any other object with a string key resolves as an attribute, so "abc"['upper'] gives the bound
  // method.
  if (key.isString()) return getAttribute(object, key.asString());
  return missingElement(object, key);
}

Value getSlice(const Value& object, std::optional<std::int64_t> start, std::optional<std::int64_t> stop, std::optional<std::int64_t> step) {
  if (object.isUndefined()) failUndefined(object);
  const std::int64_t by = step.value_or(1);
  if (by == 0) throw TemplateError("ValueError: slice step cannot be zero");
  std::vector<char32_t> codePoints;
  std::size_t size = 0;
  if (object.isString()) {
    codePoints = Unicode::decode(object.asString());
    size = codePoints.size();
  } else if (object.isList()) {
    size = object.asList().items.size();
  } else {
    throw TemplateError("TypeError: '" + std::string(object.typeName()) + "' object is not subscriptable");
  }
  const auto length = static_cast<std::int64_t>(size);
  // Follows Python's slice bounds: negative bounds count from the end and are clamped to [0,
  // length], or to [-1, length-1] when stepping backwards, so -1 can act as "before the first
  // item".
  const auto clamp = [&](std::optional<std::int64_t> bound, std::int64_t fallback) {
    if (!bound) return fallback;
    std::int64_t value = *bound < 0 ? *bound + length : *bound;
    if (by > 0) return std::clamp<std::int64_t>(value, 0, length);
    return std::clamp<std::int64_t>(value, -1, length - 1);
  };
  const std::int64_t from = clamp(start, by > 0 ? 0 : length - 1);
  // With length 5, step -2 and no bounds, from is 4 and to is -1, which picks 4, 2 and 0; with
  // start -2 and step 1, from is 3.
  const std::int64_t to = clamp(stop, by > 0 ? length : -1);
  std::vector<std::size_t> picked;
  for (std::int64_t i = from; by > 0 ? i < to : i > to; i += by) picked.push_back(static_cast<std::size_t>(i));
  if (object.isString()) {
    std::string out;
    for (auto i : picked) Unicode::appendUtf8(out, codePoints[i]);
    return Value(std::move(out));
  }
  std::vector<Value> items;
  items.reserve(picked.size());
  for (auto i : picked) items.push_back(object.asList().items[i]);
  // A tuple stays a tuple.
  return Value::list(std::move(items), object.isTuple());
}

std::shared_ptr<const ListData> iterate(const Value& value) {
  switch (value.kind()) {
    // A list is shared rather than copied; an undefined value iterates as empty.
    case Value::Kind::List: return value.listPointer();
    case Value::Kind::Undefined: return std::make_shared<const ListData>();
    case Value::Kind::Dict: {
      auto list = std::make_shared<ListData>();
      // A dict yields its keys in entry order.
      for (const auto& entry : value.asDict().entries) list->items.push_back(entry.first);
      return list;
    }
    case Value::Kind::String: {
      // One value per character: a string as long as the output may be would otherwise cost
      // a hundred times its size.
      const std::vector<char32_t> characters = Unicode::decode(value.asString());
      // The size limit is checked before any per-character value is built.
      checkListSize(characters.size());
      auto list = std::make_shared<ListData>();
      std::string character;
      for (char32_t c : characters) {
        character.clear();
        Unicode::appendUtf8(character, c);
        list->items.emplace_back(character);
      }
      return list;
    }
    default: throw TemplateError("TypeError: '" + std::string(value.typeName()) + "' object is not iterable");
  }
}

}  // namespace Templates
