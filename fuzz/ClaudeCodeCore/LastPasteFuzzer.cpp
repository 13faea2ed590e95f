// Feeds arbitrary bytes to the reader of the host's last-paste record, as the hook reads the
// record file. A record that reads must write (its date is within the years the format holds)
// to a document that reads as an equal record and writes the same bytes again, and a member the
// record does not read put into the document changes nothing.
// Reading may fail only with DecodingError; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "ClaudeCodeCore/KORVENLastPaste.h"
#include "fuzz/IgnoredMember.h"

namespace {

std::optional<KORVENLastPaste> read(std::string_view bytes) {
  try {
    return KORVENClaudeCodeJSON::decoder().decode<KORVENLastPaste>(bytes);
  } catch (const KORVENClaudeCodeJSON::DecodingError&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto record = read(bytes);
  if (record) {
    const std::string written = KORVENClaudeCodeJSON::encoder().encode(*record);
    const auto again = read(written);
    if (!again || !(*again == *record) || KORVENClaudeCodeJSON::encoder().encode(*again) != written) std::abort();
  }
  if (const auto extended = FuzzSupport::withIgnoredMember(bytes)) {
    const auto extendedRecord = read(*extended);
    if (extendedRecord.has_value() != record.has_value() || (record && !(*extendedRecord == *record))) std::abort();
  }
  return 0;
}
