// Feeds arbitrary bytes to the reader of the host's last-paste record, as the hook reads the
// record file. A record that reads must write (its date is within the years the format holds)
// to a document that reads as an equal record and writes the same bytes again. Reading may fail
// only with DecodingError; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "ClaudeCodeCore/KORVENLastPaste.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const auto record = KORVENClaudeCodeJSON::decoder().decode<KORVENLastPaste>(bytes);
    const std::string written = KORVENClaudeCodeJSON::encoder().encode(record);
    const auto again = KORVENClaudeCodeJSON::decoder().decode<KORVENLastPaste>(written);
    if (!(again == record) || KORVENClaudeCodeJSON::encoder().encode(again) != written) std::abort();
  } catch (const KORVENClaudeCodeJSON::DecodingError&) {
  }
  return 0;
}
