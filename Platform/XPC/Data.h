// Data: the bytes of a data object carried by a call or a reply. An absent data object (nil) is
// an empty std::optional<Data>. Plain value type.
#pragma once

#include <string>

namespace XPC {

using Data = std::string;

}  // namespace XPC
