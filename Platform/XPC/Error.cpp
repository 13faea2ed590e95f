/*
 * Finds the description entry in an error's user info, and builds the fixed error used when a
 * connection ends before a reply.
 */
#include "Platform/XPC/Error.h"

namespace XPC {

std::string Error::localizedDescription() const {
  for (const auto& [key, value] : userInfo)
    if (key == localizedDescriptionKey) return value;
  return {};
}

Error connectionInvalidatedError() {
  return Error{std::string(connectionErrorDomain), connectionInvalidatedCode,
               {{std::string(localizedDescriptionKey), "The connection to the service was invalidated."}}};
}

}  // namespace XPC
