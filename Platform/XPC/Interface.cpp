/*
 * Finds a selector's Method by linear search; null when none matches.
 */
#include "Platform/XPC/Interface.h"

namespace XPC {

const Method* Interface::find(std::string_view selector) const {
  for (const auto& method : *methods_)
    if (method.selector == selector) return &method;
  return nullptr;
}

}  // namespace XPC
