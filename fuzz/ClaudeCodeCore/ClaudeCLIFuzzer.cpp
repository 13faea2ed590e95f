// Feeds arbitrary bytes to the readers of what the `claude` command prints: as the output of an
// invocation (whose result is its last non-blank line, so blank lines and a line end after it
// change nothing) and as a plugin list. Every input gives a result or none; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ClaudeCodeCore/KORVENClaudeCLI.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view output(reinterpret_cast<const char*>(data), size);
  const auto result = KORVENClaudeCLI::parseResult(output);
  if (KORVENClaudeCLI::parseResult(std::string(output) + "\r\n \t\n\n") != result) std::abort();
  KORVENClaudeCLI::installedVersion(output);
  return 0;
}
