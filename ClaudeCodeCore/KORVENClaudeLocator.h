// KORVENClaudeLocator: where the `claude` command-line tool may be installed, in the order in which
// the host should look. Lists paths only; testing them is the host's. Pure: any thread may call it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace KORVENClaudeLocator {

// Five paths: the two system-wide installs, then three under `home` (one trailing "/" dropped).
std::vector<std::string> candidates(std::string_view home);

}  // namespace KORVENClaudeLocator
