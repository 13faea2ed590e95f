// Internal to Runtime/Templates: Globals, the functions every template can call by name: range,
// namespace, dict, joiner, raise_exception (fails the rendering with the template's message) and
// strftime_now (the rendering's moment, formatted). Values made here belong to one rendering: its
// thread.
#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Runtime/Templates/Detail/Value.h"

namespace Templates {

// Per-rendering state the globals need.
struct GlobalsState {
  std::time_t now = 0;
  // Loop iterations and range() items so far, against Limits::kMaxLoopIterations.
  std::size_t steps = 0;
  void spend(std::size_t count);
  // Every namespace made in the rendering; emptied at its end so that no cycle outlives it.
  std::vector<std::shared_ptr<NamespaceData>> namespaces;
};

// The global called `name`, or nothing.
std::optional<Value> findGlobal(std::string_view name, GlobalsState& state);

// What raise_exception() throws: the template's own message, untouched.
class RaisedByTemplate : public std::exception {
 public:
  explicit RaisedByTemplate(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace Templates
