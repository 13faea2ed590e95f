// JsonWriter: turns a JsonValue into text, byte for byte the way the host platform's JSON encoder
// writes it: compact, or pretty printed with two-space indentation and " : " between key and value;
// object keys sorted (by their UTF-8 bytes) or kept in order; "/" escaped or not; non-ASCII written
// as UTF-8; control characters escaped. Pure functions: callable from any thread.
#pragma once

#include <string>
#include <string_view>

#include "Platform/Foundation/JsonValue.h"

namespace Foundation {

struct JsonWriteOptions {
  bool prettyPrinted = false;
  bool sortedKeys = false;
  bool escapeSlashes = true;
};

std::string writeJson(const JsonValue& value, const JsonWriteOptions& options = {});

// Appends `text` as a quoted JSON string with the escapes described above.
void appendJsonString(std::string& out, std::string_view text, bool escapeSlashes);

}  // namespace Foundation
