// Internal to Runtime/Templates: Operators, the arithmetic, membership and unary operators with the
// reference language's (Python's) semantics and error messages. Pure functions over values: the
// caller's thread.
#pragma once

#include "Runtime/Templates/Detail/Ast.h"
#include "Runtime/Templates/Detail/Value.h"

namespace Templates {

Value applyBinary(Ast::BinaryOp op, const Value& left, const Value& right);
Value negate(const Value& operand);
// Python's `item in container`.
bool contains(const Value& container, const Value& item);
// Throws the error that using an undefined value as an object raises.
[[noreturn]] void failUndefined(const Value& undefined);
// Throws TemplateError when a string or list built by a template would break the size limits.
void checkStringSize(std::size_t bytes);
void checkListSize(std::size_t items);

}  // namespace Templates
