/*
 * Derives every lookup table of coding applications from one constant list, and turns text into a
 * single line for typing. Each accessor builds its table on its first call and returns the same
 * object afterwards. codingAppSet is built from codingAppBundleIDs, so the set and the list hold
 * the same 23 identifiers. The terminals are the nine entries flagged isTerminal, and they come
 * first in the list.
 */
#include "ClaudeCodeCore/KORVENTerminalApps.h"

#include <array>

#include "Platform/Foundation/Regex.h"

namespace KORVENTerminalApps {
namespace {

// isTerminal selects the entries that bundleIDs() returns. The other entries count only as coding
// applications.
struct App {
  std::string_view bundleID;
  std::string_view displayName;
  bool isTerminal;
};

// The vendors' own identifiers and names, exactly as they spell them. Order matters.
constexpr std::array<App, 23> kApps{{
    {"com.apple.Terminal", "Terminal", true},
    {"com.mitchellh.ghostty", "Ghostty", true},
    {"com.cmuxterm.app", "cmux", true},
    {"com.stablyai.orca", "Orca", true},
    {"com.googlecode.iterm2", "iTerm", true},
    {"dev.warp.Warp-Stable", "Warp", true},
    {"com.github.wez.wezterm", "WezTerm", true},
    {"net.kovidgoyal.kitty", "kitty", true},
    {"org.alacritty", "Alacritty", true},
    {"com.anthropic.claudefordesktop", "Claude", false},
    {"com.microsoft.VSCode", "Visual Studio Code", false},
    {"com.todesktop.230313mzl4w4u92", "Cursor", false},
    {"dev.zed.Zed", "Zed", false},
    {"com.jetbrains.intellij", "IntelliJ IDEA", false},
    {"com.jetbrains.intellij.ce", "IntelliJ IDEA CE", false},
    {"com.jetbrains.pycharm", "PyCharm", false},
    {"com.jetbrains.pycharm.ce", "PyCharm CE", false},
    {"com.jetbrains.WebStorm", "WebStorm", false},
    {"com.jetbrains.goland", "GoLand", false},
    {"com.jetbrains.CLion", "CLion", false},
    {"com.jetbrains.PhpStorm", "PhpStorm", false},
    {"com.jetbrains.rubymine", "RubyMine", false},
    {"com.jetbrains.rider", "Rider", false},
}};

}  // namespace

// Function-local statics: built on first use, and C++ makes that first use thread-safe.

const BundleIDSet& bundleIDs() {
  // Only the nine entries flagged isTerminal go in. KORVENInsertRules' automatic choice types only
  // into these applications.
  static const BundleIDSet terminals = [] {
    BundleIDSet set;
    for (const App& app : kApps)
      if (app.isTerminal) set.emplace(app.bundleID);
    return set;
  }();
  return terminals;
}

const std::vector<std::string>& codingAppBundleIDs() {
  // All 23 identifiers, in kApps order: the terminals, then the other coding applications.
  static const std::vector<std::string> identifiers = [] {
    std::vector<std::string> list;
    for (const App& app : kApps) list.emplace_back(app.bundleID);
    return list;
  }();
  return identifiers;
}

const BundleIDNames& codingAppNames() {
  static const BundleIDNames names = [] {
    BundleIDNames map;
    // The identifiers in kApps are all distinct, so each one gets its own display name.
    for (const App& app : kApps) map.emplace(app.bundleID, app.displayName);
    return map;
  }();
  return names;
}

const BundleIDSet& codingAppSet() {
  static const BundleIDSet set = [] {
    BundleIDSet built;
    // Reads the list through its accessor, so the list is built first if it does not exist yet.
    built.reserve(codingAppBundleIDs().size());
    for (const std::string& bundleID : codingAppBundleIDs()) built.insert(bundleID);
    return built;
  }();
  return set;
}

std::string typedText(std::string_view text) {
  // Each run of carriage returns and line feeds, however long, becomes one space. For example,
  // "a\r\n\nb\nc" gives "a b c".
  static const Foundation::Regex lineBreaks = *Foundation::Regex::compile(R"([\r\n]+)");
  return lineBreaks.replaceAll(text, " ");
}

}  // namespace KORVENTerminalApps
