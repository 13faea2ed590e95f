// KORVENTerminalApps: the built-in tables of the macOS terminals, editors and IDEs in which a user
// may run Claude Code or write code, keyed by bundle identifier (compared exactly, case-sensitive),
// and the flattening of line breaks for typed text. The tables are built once on first use, safely
// when several threads get there together, and never change: any thread may read them at any time.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace KORVENTerminalApps {

// Lets the tables be searched with a std::string_view without building a std::string.
struct BundleIDHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view bundleID) const { return std::hash<std::string_view>{}(bundleID); }
};
using BundleIDSet = std::unordered_set<std::string, BundleIDHash, std::equal_to<>>;
using BundleIDNames = std::unordered_map<std::string, std::string, BundleIDHash, std::equal_to<>>;

// The nine terminals.
const BundleIDSet& bundleIDs();
// All 23 coding applications, terminals first, in the order in which offers list them.
const std::vector<std::string>& codingAppBundleIDs();
// Bundle identifier to display name, for the 23 coding applications.
const BundleIDNames& codingAppNames();
// The identifiers of codingAppBundleIDs() as a set (for the library's own rules).
const BundleIDSet& codingAppSet();

// `text` with every run of carriage returns and line feeds replaced by one space; nothing else
// changes (other separators, surrounding spaces, a break at either end all stay as they are).
std::string typedText(std::string_view text);

}  // namespace KORVENTerminalApps
