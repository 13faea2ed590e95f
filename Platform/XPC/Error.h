// Error: the error object that travels in a reply (domain, integer code, user info of string
// entries), with the key under which the human-readable description is kept. Plain value type:
// any thread may use its own copies.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace XPC {

inline constexpr std::string_view localizedDescriptionKey = "NSLocalizedDescription";

struct Error {
  std::string domain;
  std::int64_t code = 0;
  std::vector<std::pair<std::string, std::string>> userInfo;

  // The entry under localizedDescriptionKey, or an empty text when there is none.
  std::string localizedDescription() const;

  friend bool operator==(const Error&, const Error&) = default;
};

// Domain and code of the error with which the transport fails the calls of a connection that
// ended before their reply arrived.
inline constexpr std::string_view connectionErrorDomain = "XPC.Connection";
inline constexpr std::int64_t connectionInvalidatedCode = 4099;

Error connectionInvalidatedError();

}  // namespace XPC
