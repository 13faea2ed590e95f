// For fuzz targets of JSON records: the document with one more member, put first in its top-level
// object under a key no record reads, holding a list of a huge number, one beyond a double's range,
// an object and a boolean. A record reader must read that document exactly as the original.
// Nothing when the document does not open an object with a member (an empty object, or not an
// object at all). Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace FuzzSupport {

inline std::optional<std::string> withIgnoredMember(std::string_view document) {
  constexpr std::string_view space = " \t\n\r";
  const std::size_t brace = document.find_first_not_of(space);
  if (brace == std::string_view::npos || document[brace] != '{') return std::nullopt;
  const std::size_t next = document.find_first_not_of(space, brace + 1);
  if (next == std::string_view::npos || document[next] == '}') return std::nullopt;
  std::string extended(document.substr(0, brace + 1));
  extended += R"("fuzz ignored key":[-1.5e300,1e400,{"":null},true],)";
  extended += document.substr(brace + 1);
  return extended;
}

}  // namespace FuzzSupport
