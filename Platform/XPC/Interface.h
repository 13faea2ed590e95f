// Interface: the description of a protocol that a connection exports or calls: for each selector,
// whether its call carries a data object, the shape of its reply, and how to invoke it on an
// object of the protocol. Built once from a protocol class, which lists its methods in a static
// `exportedMethods()` made with `exportedMethod(...)`. Immutable once built; any thread may read it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

#include "Platform/XPC/Data.h"
#include "Platform/XPC/Error.h"
#include "Platform/XPC/ReplyBlock.h"

namespace XPC {

enum class ReplyShape { nothing, error, dataAndError };

// Sends one reply: the data object or none and the error or none.
using ReplySender = std::function<void(std::optional<Data>, std::optional<Error>)>;

struct Method {
  std::string selector;
  bool takesData = false;
  ReplyShape reply = ReplyShape::nothing;
  // Calls the method on `object` (an object of the interface's protocol).
  std::function<void(void* object, std::optional<Data> argument, ReplySender sender)> invoke;
};

template <class Protocol>
Method exportedMethod(std::string selector, void (Protocol::*method)(std::optional<Data>, ErrorReply)) {
  return {std::move(selector), true, ReplyShape::error,
          [method](void* object, std::optional<Data> argument, ReplySender sender) {
            (static_cast<Protocol*>(object)->*method)(
                std::move(argument), ErrorReply([sender](std::optional<Error> error) { sender(std::nullopt, std::move(error)); }));
          }};
}

template <class Protocol>
Method exportedMethod(std::string selector, void (Protocol::*method)(std::optional<Data>, DataErrorReply)) {
  return {std::move(selector), true, ReplyShape::dataAndError,
          [method](void* object, std::optional<Data> argument, ReplySender sender) {
            (static_cast<Protocol*>(object)->*method)(std::move(argument), DataErrorReply(std::move(sender)));
          }};
}

template <class Protocol>
Method exportedMethod(std::string selector, void (Protocol::*method)(EmptyReply)) {
  return {std::move(selector), false, ReplyShape::nothing,
          [method](void* object, std::optional<Data>, ReplySender sender) {
            (static_cast<Protocol*>(object)->*method)(EmptyReply([sender] { sender(std::nullopt, std::nullopt); }));
          }};
}

class Interface {
 public:
  template <class Protocol>
  static Interface withProtocol() {
    return Interface(typeid(Protocol), Protocol::exportedMethods());
  }

  std::type_index protocol() const { return protocol_; }
  const Method* find(std::string_view selector) const;

 private:
  Interface(std::type_index protocol, std::vector<Method> methods)
      : protocol_(protocol), methods_(std::make_shared<const std::vector<Method>>(std::move(methods))) {}

  std::type_index protocol_;
  std::shared_ptr<const std::vector<Method>> methods_;
};

}  // namespace XPC
