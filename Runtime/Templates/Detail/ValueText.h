// Internal to Runtime/Templates: how values become text, as the reference language writes them:
// str() for printing, repr() inside containers, and json.dumps() for the tojson filter (non-ASCII
// kept). Pure functions: any thread.
#pragma once

#include <optional>
#include <string>

#include "Runtime/Templates/Detail/Value.h"

namespace Templates {

std::string toText(const Value& value);  // str()
void appendText(std::string& out, const Value& value);
std::string toRepr(const Value& value);  // repr()
std::string formatFloat(double value);   // float.__repr__

struct JsonDumpOptions {
  std::optional<std::string> indent;  // the text of one level; none: everything on one line
  std::string itemSeparator = ", ";
  std::string keySeparator = ": ";
  bool sortKeys = false;
  bool ensureAscii = false;  // escape everything beyond ASCII as \uXXXX
};
// Throws TemplateError for values JSON cannot hold.
std::string toJson(const Value& value, const JsonDumpOptions& options);

}  // namespace Templates
