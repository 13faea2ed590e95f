// Internal to Runtime/Templates: Tests, the "is name(args)" predicates of the language (defined,
// none, string, mapping, equalto, ...), with the reference's behaviour. Pure functions: the
// caller's thread.
#pragma once

#include <string_view>

#include "Runtime/Templates/Detail/Value.h"

namespace Templates {

bool isTest(std::string_view name);
// Throws TemplateError for unknown tests and bad arguments.
bool applyTest(std::string_view name, const Value& input, const CallArguments& arguments);

}  // namespace Templates
