/*
 * Lists the fixed paths where the command-line tool may live, in search order.
 */
#include "ClaudeCodeCore/KORVENClaudeLocator.h"

namespace KORVENClaudeLocator {

std::vector<std::string> candidates(std::string_view home) {
  // So home "/h/" and "/h" give the same paths.
  if (home.ends_with('/')) home.remove_suffix(1);
  const std::string base(home);
  return {"/opt/homebrew/bin/claude", "/usr/local/bin/claude", base + "/.local/bin/claude",
          base + "/.claude/local/claude", base + "/.npm-global/bin/claude"};
}

}  // namespace KORVENClaudeLocator
