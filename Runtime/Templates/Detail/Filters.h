// Internal to Runtime/Templates: Filters, the "|name(args)" functions of the language (tojson,
// length, trim, join, map, select, default, sort, ...), with the reference's behaviour. Pure
// functions: the caller's thread.
#pragma once

#include <string_view>

#include "Runtime/Templates/Detail/Value.h"

namespace Templates {

bool isFilter(std::string_view name);
// Throws TemplateError for unknown filters and bad arguments.
Value applyFilter(std::string_view name, const Value& input, const CallArguments& arguments);

}  // namespace Templates
