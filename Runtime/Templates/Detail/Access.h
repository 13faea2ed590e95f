// Internal to Runtime/Templates: Access, attribute, subscript and slice lookups on values, as the
// reference's sandboxed environment resolves them (for dicts, methods before keys on "x.name" and
// keys before methods on "x['name']"; methods that would change a value are refused; missing
// members give undefined values). Pure functions over values: the caller's thread.
#pragma once

#include <optional>
#include <string_view>

#include "Runtime/Templates/Detail/Value.h"

namespace Templates {

Value getAttribute(const Value& object, std::string_view name);
Value getItem(const Value& object, const Value& key);
Value getSlice(const Value& object, std::optional<std::int64_t> start, std::optional<std::int64_t> stop, std::optional<std::int64_t> step);
// The items a for loop or a filter walks over (a dict gives its keys, a string its characters).
// Keep the result alive while walking it: for (auto s = iterate(v); const auto& item : s->items).
std::shared_ptr<const ListData> iterate(const Value& value);

}  // namespace Templates
