/*
 * Tests the hook runner: parseArguments picks --record and --inbox out of a command line, and run
 * reads one hook input document, checks its prompt against the paste record at a given moment and
 * publishes an inbox entry. HookFolder gives each test a temporary root holding the record, with
 * the inbox path beside it not yet made. The root's listing, relative paths in order with
 * directories included, shows what run left behind, and the failure cases require it unchanged.
 */
#include <gtest/gtest.h>

#include <random>

#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "ClaudeCodeCore/KORVENClaudeHookRunner.h"
#include "ClaudeCodeCore/KORVENInboxEntry.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JsonWriter.h"
#include "tests/Support/TemporaryDirectory.h"

using Foundation::Instant;
using KORVENClaudeHookRunner::parseArguments;
using TestSupport::TemporaryDirectory;

namespace {

using Arguments = std::vector<std::string>;
using Paths = std::optional<std::pair<std::string, std::string>>;

// Cuts the result down to its two paths so that a case compares with one EXPECT_EQ.
Paths parsed(const Arguments& arguments) {
  auto result = parseArguments(arguments);
  if (!result) return std::nullopt;
  return std::make_pair(result->record, result->inbox);
}

// The paste record as run reads it: a lowercase id and a whole-second date, the moment kNow counts
// from.
const char* kRecord =
    R"({"id":"0b6c7e8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b","text":"please fix the login bug","date":"2026-01-01T12:00:00Z"})";
const Instant kNow(1767268830, 750'000'000);  // 30.75 s after the paste

// A record file and an inbox path inside a fresh directory.
struct HookFolder {
  TemporaryDirectory root;
  std::string record = root / "last-paste.json";
  std::string inbox = root / "inbox";

  // Writes recordBytes as the record before any run; the inbox is left for run to create.
  explicit HookFolder(std::string_view recordBytes = kRecord) { Foundation::Files::writeFile(record, recordBytes); }
  bool run(std::string_view input, Instant now = kNow) const {
    return KORVENClaudeHookRunner::run(input, record, inbox, now);
  }
};

}  // namespace

TEST(HookRunnerParseArguments, FindsBothOptions) {
  // Each option takes the next argument whatever it is, empty or option-like, a repeat overrides
  // the earlier value, other arguments are skipped, and only exact spellings count. Both paths
  // must be set: a trailing option with no value fails only when that option has none yet.
  struct Case {
    Arguments arguments;
    Paths expected;
  } cases[] = {
      {{}, std::nullopt},
      {{"--record", "r", "--inbox", "i"}, std::make_pair("r", "i")},
      {{"--inbox", "i", "--record", "r"}, std::make_pair("r", "i")},
      {{"--record", "--inbox", "x"}, std::nullopt},  // "--inbox" is the record path
      {{"--record", "a", "--record", "b", "--inbox", "i"}, std::make_pair("b", "i")},
      {{"--record", "r", "--inbox"}, std::nullopt},
      {{"--record", "r", "--inbox", "i", "--inbox"}, std::make_pair("r", "i")},
      {{"x", "--record", "", "-v", "--inbox", "--y"}, std::make_pair("", "--y")},
      {{"--record=r", "--inbox", "i"}, std::nullopt},
      {{"--Record", "r", "--inbox", "i"}, std::nullopt},
      {{"--rec", "r", "--inbox", "i"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets make empty arguments visible in the failure message.
    for (const auto& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(parsed(c.arguments), c.expected) << shown;
  }
}

TEST(HookRunnerRun, PublishesExactlyOneEntry) {
  HookFolder folder;
  // Its tag lines drop out, leaving please fix the logon bug in auth x, where please, fix, the and
  // bug keep their order: 4 of 5 paste words.
  std::string prompt = "  <pasted_content id=\"1\">\r\nplease fix the logon bug in auth/x\n</pasted_content>\n";
  // An unknown extra member does not stop the input from being read.
  std::string input = R"({"session_id":"s-1","extra":{"a":[1]},"prompt":)" +
                      Foundation::writeJson(Foundation::JsonValue(prompt)) + "}";
  ASSERT_TRUE(folder.run(input));
  std::vector<std::string> names = folder.root.listing();
  ASSERT_EQ(names.size(), 3u);  // inbox, its entry, the record
  EXPECT_EQ(names[0], "inbox");
  std::string entryName = names[1].substr(std::string("inbox/").size());
  // A 36-character UUID, in the form Uuid gives back, then .json.
  EXPECT_EQ(entryName.size(), 41u);
  ASSERT_TRUE(Foundation::Uuid::parse(entryName.substr(0, 36))) << entryName;
  EXPECT_EQ(entryName.substr(0, 36), Foundation::Uuid::parse(entryName.substr(0, 36))->string());
  EXPECT_EQ(entryName.substr(36), ".json");

  auto bytes = Foundation::Files::readFile(folder.root / names[1]);
  ASSERT_TRUE(bytes);
  auto entry = KORVENClaudeCodeJSON::decoder().decode<KORVENInboxEntry>(*bytes);
  // The record's lowercase id comes back in Uuid's uppercase string form.
  EXPECT_EQ(entry.pasteID().string(), "0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B");
  // The prompt is stored as sent, tag lines and CR LF included.
  EXPECT_EQ(entry.prompt(), prompt);
  // receivedAt drops the 750 ms of kNow and keeps whole seconds.
  EXPECT_EQ(entry.receivedAt(), Instant(1767268830, 0));
  EXPECT_EQ(entry.sessionID(), std::optional<std::string>("s-1"));
  // The file holds exactly the encoder's bytes for the entry it decodes to.
  EXPECT_EQ(*bytes, KORVENClaudeCodeJSON::encoder().encode(entry));
}

TEST(HookRunnerRun, SessionIdMissingOrNullLeavesTheKeyOut) {
  for (const char* input : {R"({"prompt":"please fix the login bug"})", R"({"prompt":"please fix the login bug","session_id":null})"}) {
    HookFolder folder;
    ASSERT_TRUE(folder.run(input)) << input;
    // In the sorted listing the entry sits between inbox and the record.
    auto bytes = Foundation::Files::readFile(folder.root / folder.root.listing()[1]);
    EXPECT_EQ(bytes->find("sessionID"), std::string::npos) << *bytes;
  }
}

TEST(HookRunnerRun, EveryAcceptedPromptGetsItsOwnEntry) {
  HookFolder folder;
  ASSERT_TRUE(folder.run(R"({"prompt":"please fix the login bug"})"));
  // The same prompt twice publishes twice; entries are not merged.
  ASSERT_TRUE(folder.run(R"({"prompt":"please fix the login bug"})"));
  auto names = folder.root.listing();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_NE(names[1], names[2]);
}

TEST(HookRunnerRun, CreatesMissingParents) {
  HookFolder folder;
  std::string inbox = folder.root / "a/b/inbox";
  // Every missing parent of the inbox is made.
  EXPECT_TRUE(KORVENClaudeHookRunner::run(R"({"prompt":"please fix the login bug"})", folder.record, inbox, kNow));
  EXPECT_EQ(folder.root.listing().size(), 5u);  // a, a/b, a/b/inbox, the entry, the record
}

TEST(HookRunnerRun, FailuresLeaveTheFileSystemUnchanged) {
  const std::string match = R"({"prompt":"please fix the login bug"})";
  std::string random(100000, '\0');
  std::mt19937 generator(7);
  // The same 100000 seeded random bytes serve both as an input and as a record.
  for (char& c : random) c = static_cast<char>(generator());
  struct Case {
    const char* name;
    std::string input;
    std::string record;
    // kNow for every case but the too-old one, which is 601 s past the paste, one second over the
    // limit.
    Instant now = kNow;
  } cases[] = {
      {"empty input", "", kRecord},
      {"input is an array", "[" + match + "]", kRecord},
      {"input without prompt", R"({"session_id":"s"})", kRecord},
      {"null prompt", R"({"prompt":null})", kRecord},
      {"numeric prompt", R"({"prompt":7})", kRecord},
      {"numeric session_id", R"({"prompt":"please fix the login bug","session_id":7})", kRecord},
      {"truncated input", match.substr(0, match.size() - 1), kRecord},
      {"invalid UTF-8 input", "{\"prompt\":\"please fix the login bug \xff\"}", kRecord},
      {"random input", random, kRecord},
      {"deeply nested input", std::string(50000, '[') + std::string(50000, ']'), kRecord},
      {"not plausible", R"({"prompt":"something else entirely"})", kRecord},
      {"paste too old", match, kRecord, Instant(1767268800 + 601, 0)},
      {"empty record", match, ""},
      {"record with fractional date", match,
       R"({"id":"0b6c7e8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b","text":"please fix the login bug","date":"2026-01-01T12:00:00.5Z"})"},
      {"truncated record", match, std::string(kRecord).substr(0, 40)},
      {"random record", match, random},
      {"invalid UTF-8 record", match,
       "{\"id\":\"0b6c7e8a-1c2d-4e3f-8a9b-0c1d2e3f4a5b\",\"text\":\"please fix the login bug\xc3\",\"date\":\"2026-01-01T12:00:00Z\"}"},
      {"nested record", match, std::string(100000, '{')},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh folder, and an unchanged listing means not even the inbox was made.
    HookFolder folder(c.record);
    auto before = folder.root.listing();
    EXPECT_FALSE(folder.run(c.input, c.now)) << c.name;
    EXPECT_EQ(folder.root.listing(), before) << c.name;
  }
}

TEST(HookRunnerRun, MissingOrUnreadableRecordGivesNothing) {
  HookFolder folder;
  const char* input = R"({"prompt":"please fix the login bug"})";
  // A missing record file fails, a directory in its place also fails, and neither creates the
  // inbox.
  EXPECT_FALSE(KORVENClaudeHookRunner::run(input, folder.root / "missing.json", folder.inbox, kNow));
  EXPECT_FALSE(KORVENClaudeHookRunner::run(input, folder.root.path(), folder.inbox, kNow));
  EXPECT_EQ(folder.root.listing(), std::vector<std::string>{"last-paste.json"});
}

TEST(HookRunnerRun, InboxThatIsARegularFileGivesNoFileAnywhere) {
  HookFolder folder;
  Foundation::Files::writeFile(folder.inbox, "not a directory");
  EXPECT_FALSE(folder.run(R"({"prompt":"please fix the login bug"})"));
  // A path below that regular file fails too, and the file keeps its bytes.
  EXPECT_FALSE(KORVENClaudeHookRunner::run(R"({"prompt":"please fix the login bug"})", folder.record,
                                           folder.inbox + "/below", kNow));
  EXPECT_EQ(folder.root.listing(), (std::vector<std::string>{"inbox", "last-paste.json"}));
  EXPECT_EQ(Foundation::Files::readFile(folder.inbox), "not a directory");
}
