// KORVENClaudeCLI: readers of what the `claude` command-line tool prints: the JSON result line at
// the end of an invocation's output, and the JSON list of installed plugins. Every unreadable or
// unexpected input gives an absent result. Pure: any thread may call them at any time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace KORVENClaudeCLI {

struct Result {
  bool ok = false;      // the line's "outcome" is exactly "ok"
  std::string message;  // the line's "message" string, or empty

  friend bool operator==(const Result&, const Result&) = default;
};

// Reads the last non-blank line of `standardOutput` (CR LF and CR count as LF) as a JSON object with a
// string "outcome".
std::optional<Result> parseResult(std::string_view standardOutput);

// Whether the auto-learn plugin is installed, in three states: nothing (not listed, or the list is
// unreadable), a present empty optional (listed without a version text), or the version text.
std::optional<std::optional<std::string>> installedVersion(std::string_view listJSON);

}  // namespace KORVENClaudeCLI
