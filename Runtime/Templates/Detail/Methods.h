// Internal to Runtime/Templates: Methods, the str, list and dict methods that templates call
// ("text.strip()", "d.items()"), plus the refusal of the methods that would change a value. Pure
// functions: the caller's thread.
#pragma once

#include <string_view>

#include "Runtime/Templates/Detail/Value.h"

namespace Templates {

enum class MethodKind { None, Safe, Mutating };

// Whether `object` has a method `name`, and whether the sandbox allows it.
MethodKind findMethod(const Value& object, std::string_view name);
// Calls a method that findMethod() reported as Safe.
Value callMethod(const Value& object, std::string_view name, const CallArguments& arguments);
// The undefined value that a refused method resolves to; calling it raises the security error.
Value refusedMethod(const Value& object, std::string_view name);

}  // namespace Templates
