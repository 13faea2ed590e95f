// Internal to Runtime/Templates: Value, what template expressions compute, with the data model of
// the reference renderer's language (Python): undefined, None, booleans, integers, floats, text,
// lists and tuples, dicts in insertion order, namespace() objects, callables and the loop object.
// Strings, lists and dicts are shared and never changed once built; only namespaces and loop
// objects change, and those live inside one rendering. A Value belongs to the rendering that made
// it (one thread at a time); the constants of a compiled template are shared read-only between
// threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Foundation/JsonValue.h"

namespace Templates {

class Value;
struct CallArguments;

struct ListData {
  std::vector<Value> items;
  bool isTuple = false;
  int depth = 1;  // nesting of containers, bounded so that no walk over a value runs out of stack
};

struct DictData {
  std::vector<std::pair<Value, Value>> entries;  // insertion order, keys unique
  int depth = 1;
  const Value* find(const Value& key) const;
  const Value* find(std::string_view key) const;
  void set(Value key, Value value);
};

struct NamespaceData {
  DictData attributes;
};

struct CallableData {
  std::string name;
  std::function<Value(const CallArguments&)> call;
};

struct LoopData {
  std::shared_ptr<const ListData> items;
  std::size_t index0 = 0;
  int depth = 1;
};

struct UndefinedData {
  std::string message;  // what using it as an object reports
};

class Value {
 public:
  enum class Kind : std::uint8_t { Undefined, None, Boolean, Integer, Float, String, List, Dict, Namespace, Callable, Loop };

  Value() : storage_(std::shared_ptr<const UndefinedData>()) {}
  static Value undefined(std::string message);
  static Value none() { return Value(None{}); }
  Value(bool value) : storage_(value) {}
  Value(std::int64_t value) : storage_(value) {}
  Value(int value) : storage_(static_cast<std::int64_t>(value)) {}
  Value(double value) : storage_(value) {}
  Value(std::string value) : storage_(std::make_shared<const std::string>(std::move(value))) {}
  Value(std::string_view value) : Value(std::string(value)) {}
  Value(const char* value) : Value(std::string(value)) {}
  Value(std::shared_ptr<const ListData> list) : storage_(std::move(list)) {}
  Value(std::shared_ptr<const DictData> dict) : storage_(std::move(dict)) {}
  Value(std::shared_ptr<NamespaceData> ns) : storage_(std::move(ns)) {}
  Value(std::shared_ptr<const CallableData> callable) : storage_(std::move(callable)) {}
  Value(std::shared_ptr<LoopData> loop) : storage_(std::move(loop)) {}

  static Value list(std::vector<Value> items, bool isTuple = false);
  static Value dict(DictData data);
  static Value callable(std::string name, std::function<Value(const CallArguments&)> call);
  static Value fromJson(const Foundation::JsonValue& json);

  Kind kind() const { return static_cast<Kind>(storage_.index()); }
  bool isUndefined() const { return kind() == Kind::Undefined; }
  bool isNone() const { return kind() == Kind::None; }
  bool isBoolean() const { return kind() == Kind::Boolean; }
  bool isInteger() const { return kind() == Kind::Integer; }
  bool isFloat() const { return kind() == Kind::Float; }
  bool isNumber() const { return isBoolean() || isInteger() || isFloat(); }
  bool isString() const { return kind() == Kind::String; }
  bool isList() const { return kind() == Kind::List; }
  bool isTuple() const { return isList() && asList().isTuple; }
  bool isDict() const { return kind() == Kind::Dict; }
  bool isNamespace() const { return kind() == Kind::Namespace; }
  bool isCallable() const { return kind() == Kind::Callable; }
  bool isLoop() const { return kind() == Kind::Loop; }

  bool asBoolean() const { return std::get<bool>(storage_); }
  std::int64_t asInteger() const { return std::get<std::int64_t>(storage_); }
  double asFloat() const { return std::get<double>(storage_); }
  const std::string& asString() const { return *std::get<StringPtr>(storage_); }
  const ListData& asList() const { return *std::get<ListPtr>(storage_); }
  const std::shared_ptr<const ListData>& listPointer() const { return std::get<ListPtr>(storage_); }
  const DictData& asDict() const { return *std::get<DictPtr>(storage_); }
  NamespaceData& asNamespace() const { return *std::get<NamespacePtr>(storage_); }
  const CallableData& asCallable() const { return *std::get<CallablePtr>(storage_); }
  LoopData& asLoop() const { return *std::get<LoopPtr>(storage_); }
  // What using an undefined value as an object reports.
  std::string undefinedMessage() const;
  // An integer, or a boolean as 0/1 (Python treats bool as int).
  std::int64_t asIntegral() const { return isBoolean() ? (asBoolean() ? 1 : 0) : asInteger(); }
  double asDouble() const;  // any number

  // How deeply containers nest in this value (0 for a scalar).
  int nesting() const;

  // Python's bool().
  bool truthy() const;
  // The Python type name, for error messages ("str", "dict", "NoneType").
  std::string_view typeName() const;

 private:
  struct None {};
  using StringPtr = std::shared_ptr<const std::string>;
  using ListPtr = std::shared_ptr<const ListData>;
  using DictPtr = std::shared_ptr<const DictData>;
  using NamespacePtr = std::shared_ptr<NamespaceData>;
  using CallablePtr = std::shared_ptr<const CallableData>;
  using LoopPtr = std::shared_ptr<LoopData>;
  explicit Value(None none) : storage_(none) {}

  std::variant<std::shared_ptr<const UndefinedData>, None, bool, std::int64_t, double, StringPtr, ListPtr, DictPtr,
               NamespacePtr, CallablePtr, LoopPtr>
      storage_;
};

// Python's ==.
bool equals(const Value& a, const Value& b);
// Python's <, for the kinds that order (numbers, strings, lists); throws TemplateError otherwise.
bool lessThan(const Value& a, const Value& b, std::string_view op = "<");

// Arguments of a call: positional values, then keyword values.
struct CallArguments {
  std::vector<Value> positional;
  std::vector<std::pair<std::string, Value>> named;

  // The argument at `index` or named `name`; nullptr when not given.
  const Value* get(std::size_t index, std::string_view name) const;
  const Value* keyword(std::string_view name) const;
};

}  // namespace Templates
