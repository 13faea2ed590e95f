/*
 * Checks how the locator builds candidate paths for the CLI binary from a home folder, and how the
 * CLI helpers read the CLI's text output. parseResult takes its result from the last non-blank
 * line of a run's output. installedVersion finds this plugin's version in a plugin listing. Both
 * parsers are tested from tables, and each case pairs an input with the exact optional it must
 * return.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENClaudeCLI.h"
#include "ClaudeCodeCore/KORVENClaudeLocator.h"

namespace {

// Two fixed system locations come first, then three paths under the home folder. A home with one
// trailing slash gives the same five strings as one without.
TEST(ClaudeLocator, ListsTheSystemPathsFirstThenThreeUnderHome) {
  const std::vector<std::string> expected = {"/opt/homebrew/bin/claude", "/usr/local/bin/claude",
                                             "/Users/u/.local/bin/claude", "/Users/u/.claude/local/claude",
                                             "/Users/u/.npm-global/bin/claude"};
  EXPECT_EQ(KORVENClaudeLocator::candidates("/Users/u"), expected);
  EXPECT_EQ(KORVENClaudeLocator::candidates("/Users/u/"), expected);
}

// Only one trailing slash is dropped, so "/Users/u//" keeps one slash before ".local". "/" loses
// its slash and "" has none, so both join as "" + "/.local/bin/claude". The home is never trimmed
// of blanks or made absolute, as " rel " shows.
TEST(ClaudeLocator, DropsExactlyOneTrailingSlash) {
  EXPECT_EQ(KORVENClaudeLocator::candidates("/Users/u//")[2], "/Users/u//.local/bin/claude");
  EXPECT_EQ(KORVENClaudeLocator::candidates("/")[2], "/.local/bin/claude");
  const auto fromEmpty = KORVENClaudeLocator::candidates("");
  ASSERT_EQ(fromEmpty.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(fromEmpty.begin() + 2, fromEmpty.end()),
            (std::vector<std::string>{"/.local/bin/claude", "/.claude/local/claude", "/.npm-global/bin/claude"}));
  EXPECT_EQ(KORVENClaudeLocator::candidates(" rel ")[2], " rel /.local/bin/claude");
}

using KORVENClaudeCLI::Result;

// Only the last line that is not blank counts, and CR, LF and CRLF all end a line.
TEST(ClaudeCLIResult, ReadsTheLastNonBlankLine) {
  struct Case {
    std::string output;
    std::optional<Result> expected;
  };
  // A result needs that line to hold exactly one JSON object, with padding allowed, whose
  // "outcome" is a string. Success needs exactly "ok", so "OK" is a failure. A "message" that
  // isn't a string gives an empty message, and other keys are ignored. A later non-JSON line hides
  // an earlier valid one.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {" \t\n  \r\n\r", std::nullopt},
      {"Installing...\nstill going\n{\"outcome\":\"ok\"}\n\n", Result{true, ""}},
      {"Installing...\r\nstill going\r\n{\"outcome\":\"ok\"}\r\n\r\n", Result{true, ""}},
      {"progress\r{\"outcome\":\"ok\",\"message\":\"done\"}\r", Result{true, "done"}},
      {"{\"outcome\":\"ok\"}\nnot json\n", std::nullopt},
      {"[\"outcome\"]", std::nullopt},
      {"{\"outcome\":true}", std::nullopt},
      {"{\"message\":\"m\"}", std::nullopt},
      {"{\"outcome\":\"failed\",\"message\":\"no network\"}", Result{false, "no network"}},
      {"{\"outcome\":\"OK\",\"message\":\"m\"}", Result{false, "m"}},
      {"{\"outcome\":\"ok\",\"message\":42}", Result{true, ""}},
      {"{\"outcome\":\"ok\",\"message\":null,\"extra\":[1]}", Result{true, ""}},
      {"  {\"outcome\":\"ok\",\"message\":\"m\"}\t ", Result{true, "m"}},
      {"{\"outcome\":\"ok\"} {\"outcome\":\"ok\"}", std::nullopt},
      // Blank means spaces of category Zs and tabs only: a no-break space line is skipped...
      {"{\"outcome\":\"ok\"}\n\xc2\xa0\xe2\x80\x83\t", Result{true, ""}},
      // ...but a line holding a form feed or a line separator is not blank, and not JSON.
      {"{\"outcome\":\"ok\"}\n\f", std::nullopt},
      {"{\"outcome\":\"ok\"}\n\xe2\x80\xa8", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(KORVENClaudeCLI::parseResult(c.output), c.expected) << c.output;
}

// installedVersion returns a nested optional: an empty outer optional means the plugin isn't
// listed, and an empty inner one means it is listed but has no string version.
TEST(ClaudeCLIPluginList, TellsAbsentFromUnknownVersion) {
  using Version = std::optional<std::optional<std::string>>;
  const Version absent;
  const Version unknown = std::optional<std::string>();
  auto version = [](const char* text) { return Version(std::optional<std::string>(text)); };
  struct Case {
    std::string list;
    Version expected;
  };
  // The id must match this exact text, case included. A different marketplace after the @ or a
  // capital letter counts as another plugin.
  const std::string id = R"("id":"zorerovovuv-autolearn@zorerovovuv")";
  // The list is read either as a top-level array or as an array under "plugins". Any other shape
  // gives absent, and so does a lone entry object or an array with a non-object member. An entry
  // whose id isn't a string is skipped. Among matches, a scope of exactly "user" wins; otherwise
  // the first match wins. The winner's version is returned untrimmed, or unknown when it has none,
  // even if another match has one.
  const std::vector<Case> cases = {
      {"not json", absent},
      {"[]", absent},
      {"{}", absent},
      {R"({"plugins":[]})", absent},
      {R"({"plugins":{}})", absent},
      {R"({"plugins":null})", absent},
      {"\"" + id + "\"", absent},
      {"{" + id + R"(,"version":"1.0.0"})", absent},  // an entry on its own is not a list
      {"[{" + id + R"(,"version":"1.0.0"}, 3])", absent},
      {R"([{"id":"zorerovovuv-autolearn@other","version":"1"}])", absent},
      {R"([{"id":"Zorerovovuv-autolearn@zorerovovuv","version":"1"}])", absent},
      {R"([{"id":7},{)" + id + R"(,"version":" 1.0.0 "}])", version(" 1.0.0 ")},
      {"[{" + id + "}]", unknown},
      {"[{" + id + R"(,"version":1.0}])", unknown},
      {"[{" + id + R"(,"version":null}])", unknown},
      {R"({"plugins":[{)" + id + R"(,"version":"2.0"}]})", version("2.0")},
      {"[{" + id + R"(,"scope":"project","version":"1"},{)" + id + R"(,"scope":"user","version":"2"}])",
       version("2")},
      {"[{" + id + R"(,"scope":"project","version":"1"},{)" + id + R"(,"scope":"local","version":"2"}])",
       version("1")},
      {"[{" + id + R"(,"scope":"project","version":"1"},{)" + id + R"(,"scope":"user"}])", unknown},
      {"[{" + id + R"(,"scope":"User","version":"1"},{)" + id + R"(,"scope":"user","version":"3"}])",
       version("3")},
  };
  for (const Case& c : cases) EXPECT_EQ(KORVENClaudeCLI::installedVersion(c.list), c.expected) << c.list;
}

}  // namespace
