/*
 * Implements Value's factories and its Python-like semantics: dict lookup and insertion by
 * equality, depth tracking, JSON conversion, truthiness, type names, equality, ordering and
 * call-argument lookup. list and dict compute each new container's depth from its children when it
 * is built. checkedDepth throws before a value deeper than Limits::kMaxNesting can exist, and the
 * recursive equals and lessThan rely on that bound.
 */
#include "Runtime/Templates/Detail/Value.h"

#include <algorithm>
#include <limits>

#include "Runtime/Templates/Detail/Limits.h"
#include "Runtime/Templates/TemplateError.h"

namespace Templates {

// String keys take the text-only overload. Other keys are compared by equals in a linear scan, so
// 1, 1.0 and True find the same entry.
const Value* DictData::find(const Value& key) const {
  if (key.isString()) return find(std::string_view(key.asString()));
  for (const auto& [k, v] : entries)
    if (equals(k, key)) return &v;
  return nullptr;
}

const Value* DictData::find(std::string_view key) const {
  // Only string keys can match here; an integer key never matches a text lookup.
  for (const auto& [k, v] : entries)
    if (k.isString() && k.asString() == key) return &v;
  return nullptr;
}

// An equal key keeps its original position and its original key object. Example: setting 1.0 when
// key 1 exists replaces the value under key 1.
void DictData::set(Value key, Value value) {
  for (auto& [k, v] : entries) {
    if (equals(k, key)) {
      v = std::move(value);
      return;
    }
  }
  entries.emplace_back(std::move(key), std::move(value));
}

Value Value::undefined(std::string message) {
  Value result;
  // A default-constructed Value holds a null UndefinedData pointer instead of a message.
  result.storage_ = std::make_shared<const UndefinedData>(UndefinedData{std::move(message)});
  return result;
}

std::string Value::undefinedMessage() const {
  const auto& data = std::get<std::shared_ptr<const UndefinedData>>(storage_);
  // The null pointer of a default-constructed Value falls back to the generic message.
  return data ? data->message : "value is undefined";
}

namespace {

// A child depth of d gives d + 1, and the call throws once d has reached kMaxNesting, so no
// container's depth exceeds the limit.
int checkedDepth(int childDepth) {
  if (childDepth >= Limits::kMaxNesting) throw TemplateError("values nest too deeply");
  return childDepth + 1;
}

}  // namespace

// Namespaces and loops report 0, so chains through them are not counted here.
int Value::nesting() const {
  if (isList()) return asList().depth;
  if (isDict()) return asDict().depth;
  return 0;
}

Value Value::list(std::vector<Value> items, bool isTuple) {
  int deepest = 0;
  // Example: in [[1], [2, [3]]], [3] has depth 1, [2, [3]] has depth 2 and the outer list has
  // depth 3.
  for (const auto& item : items) deepest = std::max(deepest, item.nesting());
  const int depth = checkedDepth(deepest);
  return Value(std::make_shared<const ListData>(ListData{std::move(items), isTuple, depth}));
}

Value Value::dict(DictData data) {
  int deepest = 0;
  // Keys count as well as values.
  for (const auto& entry : data.entries) deepest = std::max({deepest, entry.first.nesting(), entry.second.nesting()});
  data.depth = checkedDepth(deepest);
  return Value(std::make_shared<const DictData>(std::move(data)));
}

Value Value::callable(std::string name, std::function<Value(const CallArguments&)> call) {
  return Value(std::make_shared<const CallableData>(CallableData{std::move(name), std::move(call)}));
}

Value Value::fromJson(const Foundation::JsonValue& json) {
  using Kind = Foundation::JsonValue::Kind;
  switch (json.kind()) {
    case Kind::Null: return none();
    case Kind::Boolean: return Value(json.asBoolean());
    case Kind::Integer: return Value(json.asInteger());
    case Kind::Double: return Value(json.asDouble());
    // What a double makes of a number past its range: an infinity of the number's sign.
    case Kind::OutOfRangeNumber: {
      constexpr double kInfinity = std::numeric_limits<double>::infinity();
      // The sign is read from the literal's text, because the number itself has no double value.
      return Value(json.asOutOfRangeNumber().literal.starts_with('-') ? -kInfinity : kInfinity);
    }
    case Kind::String: return Value(json.asString());
    case Kind::Array: {
      std::vector<Value> items;
      items.reserve(json.asArray().size());
      for (const auto& item : json.asArray()) items.push_back(fromJson(item));
      return list(std::move(items));
    }
    case Kind::Object: {
      DictData data;
      data.entries.reserve(json.asObject().size());
      // If the object yields a key twice, set keeps the first position and stores the later value.
      for (const auto& [key, member] : json.asObject()) data.set(Value(key), fromJson(member));
      return dict(std::move(data));
    }
  }
  // Reached only for a kind outside the enumerators handled above.
  return none();
}

double Value::asDouble() const { return isFloat() ? asFloat() : static_cast<double>(asIntegral()); }

// Namespaces, callables and loops are true even when empty.
bool Value::truthy() const {
  switch (kind()) {
    case Kind::Undefined:
    case Kind::None: return false;
    case Kind::Boolean: return asBoolean();
    case Kind::Integer: return asInteger() != 0;
    case Kind::Float: return asFloat() != 0.0;
    case Kind::String: return !asString().empty();
    case Kind::List: return !asList().items.empty();
    case Kind::Dict: return !asDict().entries.empty();
    case Kind::Namespace:
    case Kind::Callable:
    case Kind::Loop: return true;
  }
  return false;
}

std::string_view Value::typeName() const {
  switch (kind()) {
    case Kind::Undefined: return "Undefined";
    case Kind::None: return "NoneType";
    case Kind::Boolean: return "bool";
    case Kind::Integer: return "int";
    case Kind::Float: return "float";
    case Kind::String: return "str";
    case Kind::List: return asList().isTuple ? "tuple" : "list";
    case Kind::Dict: return "dict";
    case Kind::Namespace: return "Namespace";
    case Kind::Callable: return "function";
    case Kind::Loop: return "LoopContext";
  }
  return "object";
}

bool equals(const Value& a, const Value& b) {
  using Kind = Value::Kind;
  // Booleans count as numbers here, so True == 1 and 1 == 1.0 are both true; any float operand
  // makes the comparison use doubles.
  if (a.isNumber() && b.isNumber()) {
    if (a.isFloat() || b.isFloat()) return a.asDouble() == b.asDouble();
    return a.asIntegral() == b.asIntegral();
  }
  // Apart from numbers, different kinds are never equal, so "1" != 1.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Kind::Undefined:
    case Kind::None: return true;
    case Kind::String: return a.asString() == b.asString();
    case Kind::List: {
      const auto& x = a.asList();
      const auto& y = b.asList();
      // A list never equals a tuple, so [1] != (1,).
      if (x.isTuple != y.isTuple || x.items.size() != y.items.size()) return false;
      for (std::size_t i = 0; i < x.items.size(); ++i)
        if (!equals(x.items[i], y.items[i])) return false;
      return true;
    }
    case Kind::Dict: {
      const auto& x = a.asDict().entries;
      const auto& y = b.asDict();
      // Equal sizes plus every key of `a` found in `b` with an equal value; keys are unique, so
      // entry order does not matter.
      if (x.size() != y.entries.size()) return false;
      for (const auto& [key, value] : x) {
        const Value* other = y.find(key);
        if (!other || !equals(value, *other)) return false;
      }
      return true;
    }
    // Namespaces, callables and loops compare by identity of their shared object.
    case Kind::Namespace: return &a.asNamespace() == &b.asNamespace();
    case Kind::Callable: return &a.asCallable() == &b.asCallable();
    case Kind::Loop: return &a.asLoop() == &b.asLoop();
    default: return false;
  }
}

bool lessThan(const Value& a, const Value& b, std::string_view op) {
  if (a.isNumber() && b.isNumber()) {
    if (a.isFloat() || b.isFloat()) return a.asDouble() < b.asDouble();
    return a.asIntegral() < b.asIntegral();
  }
  if (a.isString() && b.isString()) return a.asString() < b.asString();  // UTF-8 order is code point order
  // Lists and tuples do not order against each other; that falls through to the TypeError.
  if (a.isList() && b.isList() && a.isTuple() == b.isTuple()) {
    const auto& x = a.asList().items;
    const auto& y = b.asList().items;
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
      // The first unequal pair decides: [1, 2, 3] < [1, 3] because 2 < 3. If one list is a prefix
      // of the other, the shorter one is less.
      if (!equals(x[i], y[i])) return lessThan(x[i], y[i], op);
    }
    return x.size() < y.size();
  }
  throw TemplateError("TypeError: '" + std::string(op) + "' not supported between instances of '" +
                      std::string(a.typeName()) + "' and '" + std::string(b.typeName()) + "'");
}

const Value* CallArguments::get(std::size_t index, std::string_view name) const {
  // A positional argument at `index` wins over a keyword of the same name.
  if (index < positional.size()) return &positional[index];
  return keyword(name);
}

const Value* CallArguments::keyword(std::string_view name) const {
  // Returns the first entry with that name.
  for (const auto& [key, value] : named)
    if (key == name) return &value;
  return nullptr;
}

}  // namespace Templates
