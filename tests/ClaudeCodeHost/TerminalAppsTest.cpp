/*
 * Checks the bundle-ID tables for terminal and coding applications, and the text conversion used
 * when typing into them. The coding list is ordered with no duplicates, and the terminal set is
 * exactly its first nine entries. The name map covers every coding entry, and all lookups are
 * exact string matches. typedText turns each run of CR and LF into one space and leaves every
 * other byte as it is.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENTerminalApps.h"

namespace apps = KORVENTerminalApps;

namespace {

TEST(TerminalApps, TablesHaveTheirSizesAndOrder) {
  const auto& coding = apps::codingAppBundleIDs();
  ASSERT_EQ(coding.size(), 23u);
  EXPECT_EQ(coding[0], "com.apple.Terminal");
  EXPECT_EQ(coding[1], "com.mitchellh.ghostty");
  EXPECT_EQ(coding[8], "org.alacritty");
  EXPECT_EQ(coding[9], "com.anthropic.claudefordesktop");
  EXPECT_EQ(coding[21], "com.jetbrains.rubymine");
  EXPECT_EQ(coding[22], "com.jetbrains.rider");
  // A set built from the list has the same size only if no entry repeats.
  EXPECT_EQ(std::set<std::string>(coding.begin(), coding.end()).size(), 23u);

  // The terminals are exactly the first nine coding applications.
  EXPECT_EQ(apps::bundleIDs(), apps::BundleIDSet(coding.begin(), coding.begin() + 9));
  EXPECT_EQ(apps::codingAppSet(), apps::BundleIDSet(coding.begin(), coding.end()));
  ASSERT_EQ(apps::codingAppNames().size(), 23u);
  for (const std::string& bundleID : coding) EXPECT_TRUE(apps::codingAppNames().contains(bundleID));
}

// Lookups don't trim, fold case or match prefixes, so near misses like a lowercase or truncated ID
// are not members.
TEST(TerminalApps, MembershipIsExactAndCaseSensitive) {
  struct Case {
    std::string bundleID;
    bool terminal;
    bool coding;
  };
  const std::vector<Case> cases = {
      {"org.alacritty", true, true},
      {"com.apple.Terminal", true, true},
      {"com.apple.terminal", false, false},
      {"com.microsoft.VSCode", false, true},
      {"com.anthropic.claudefordesktop", false, true},
      {"dev.zed.Zed", false, true},
      {"dev.zed.zed", false, false},
      {"com.jetbrains.intellij.ce", false, true},
      {"com.jetbrains.intellij.c", false, false},
      {"com.jetbrains", false, false},
      {" com.apple.Terminal", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(apps::bundleIDs().contains(c.bundleID), c.terminal) << c.bundleID;
    EXPECT_EQ(apps::codingAppSet().contains(c.bundleID), c.coding) << c.bundleID;
  }
}

// names.at throws for an ID missing from the map, so each lookup also proves the entry exists.
TEST(TerminalApps, NamesAreTheVendorsOwn) {
  const auto& names = apps::codingAppNames();
  EXPECT_EQ(names.at("com.todesktop.230313mzl4w4u92"), "Cursor");
  EXPECT_EQ(names.at("net.kovidgoyal.kitty"), "kitty");
  EXPECT_EQ(names.at("com.jetbrains.intellij.ce"), "IntelliJ IDEA CE");
  EXPECT_EQ(names.at("com.microsoft.VSCode"), "Visual Studio Code");
  EXPECT_FALSE(names.contains("com.example.editor"));
}

// Only CR and LF count as breaks. Other line-ending characters such as vertical tab and form feed
// are kept. Spaces next to a break are kept too, so "keep \nspace" gets two spaces.
TEST(TerminalApps, TypedTextTurnsEachRunOfLineBreaksIntoOneSpace) {
  struct Case {
    std::string text;
    std::string typed;
  };
  const std::vector<Case> cases = {
      {"first\r\nsecond", "first second"},
      {"a\n\n\nb", "a b"},
      {"a\r\n\r\nb", "a b"},
      {"a\r\rb\n\rc", "a b c"},
      {"keep \nspace", "keep  space"},
      {"\nedges\n", " edges "},
      {"no breaks at all", "no breaks at all"},
      {"", ""},
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9" "c\xc2\x85" "d\ve\ff", "a\xe2\x80\xa8" "b\xe2\x80\xa9" "c\xc2\x85" "d\ve\ff"},
      {"caf\xc3\xa9\n\xe6\x97\xa5", "caf\xc3\xa9 \xe6\x97\xa5"},
  };
  for (const Case& c : cases) EXPECT_EQ(apps::typedText(c.text), c.typed) << c.text;
}

}  // namespace
