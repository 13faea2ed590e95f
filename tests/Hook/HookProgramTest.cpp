/*
 * Runs the hook program as a child process in a scratch folder and checks four things: its status,
 * its combined output, the standard input it left unread, and the folder listing afterwards.
 * freshRecord writes the last-paste record the hook compares prompts against. runHook feeds
 * standard input from a file and captures output in another file. runHookWithoutFileSpace forks by
 * hand so it can set a zero file-size limit before exec. The cases cover: options missing, so
 * nothing is read; a matching prompt publishing one inbox entry; broken input or records changing
 * nothing; a missing record; and failed writes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "ClaudeCodeCore/KORVENInboxEntry.h"
#include "ClaudeCodeCore/KORVENLastPaste.h"
#include "Platform/Foundation/Files.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/TemporaryDirectory.h"

using TestSupport::TemporaryDirectory;

namespace {

// Result of one hook run; status is compared against 0 as returned by runAndWait.
struct Outcome {
  int status;
  std::string output;          // standard output and standard error together
  std::string unreadInput;     // what the program left unread on its standard input
};

// A record file for a paste made a few seconds ago, so that the real clock is inside the window.
std::string freshRecord(std::string_view text = "please fix the login bug") {
  // The paste is dated five whole seconds before now (nanoseconds 0), so a run right after still
  // sees a recent paste.
  KORVENLastPaste paste(*Foundation::Uuid::parse("0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B"), std::string(text),
                        std::nullopt, Foundation::Instant(Foundation::Instant::now().secondsSinceEpoch() - 5, 0));
  return KORVENClaudeCodeJSON::encoder().encode(paste);
}

// Runs the hook in `folder` with `input` on standard input (through a file, so any size works).
Outcome runHook(const TemporaryDirectory& folder, const std::vector<std::string>& arguments, const std::string& input) {
  // Both side files sit next to the folder, not inside it, so they never show up in the
  // folder.listing() checks.
  std::string inputPath = folder.path() + ".stdin", outputPath = folder.path() + ".out";
  Foundation::Files::writeFile(inputPath, input);
  // The child reads through this same open file description, so its reads move the shared offset
  // that readToEnd(in) later starts from.
  int in = open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  // One descriptor serves as both standard output and standard error, so output holds both in
  // write order; O_TRUNC empties anything a previous run left.
  int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int status = TestSupport::runAndWait(HOOK_PROGRAM, arguments, {in, out, out}, folder.path());
  // readToEnd(in) starts at the offset where the child stopped reading, which is what makes
  // unreadInput the unconsumed remainder.
  Outcome outcome{status, *Foundation::Files::readFile(outputPath), *Foundation::Files::readToEnd(in)};
  close(in);
  close(out);
  // The side files are outside the temporary folder, so they are removed here.
  unlink(inputPath.c_str());
  unlink(outputPath.c_str());
  return outcome;
}

// Runs the hook in `folder` with no room to write files (RLIMIT_FSIZE 0, as after `ulimit -f 0`);
// its wait status.
int runHookWithoutFileSpace(const TemporaryDirectory& folder, const std::vector<std::string>& arguments,
                            const std::string& input) {
  // Only standard input is redirected; standard output and error stay those of the test process.
  std::string inputPath = folder.path() + ".stdin";
  Foundation::Files::writeFile(inputPath, input);
  int in = open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
  // argv[0] is the program path, as execv expects; the argv pointers below point into storage,
  // which is not changed again before exec.
  std::vector<std::string> storage{HOOK_PROGRAM};
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : storage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // Everything the child needs is built before fork, so the child only makes the calls setrlimit,
  // dup2, chdir, execv and _exit and allocates nothing.
  const std::string directory = folder.path();
  pid_t child = fork();
  if (child == 0) {
    // Soft and hard limits of zero; a write past the limit raises SIGXFSZ, whose default action
    // kills the process, which the WIFEXITED check in the last test would catch.
    const rlimit none{0, 0};
    // 126 marks failed setup and 127 a failed exec; both are nonzero, so the test's exit-status
    // check fails instead of passing silently.
    if (setrlimit(RLIMIT_FSIZE, &none) != 0 || dup2(in, 0) < 0 || chdir(directory.c_str()) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // waitpid is called again until it reports the child.
  while (waitpid(child, &status, 0) < 0) {
  }
  close(in);
  unlink(inputPath.c_str());
  return status;
}

// The prompt differs from the record's text ("logon", extra words), yet the tests below expect it
// to count as a match; its session_id "s" becomes the entry's session ID.
const std::string kMatch = R"({"prompt":"please fix the logon bug in auth/x","session_id":"s"})";

}  // namespace

// None of these lists gives the program its options in the form it accepts; the "=" spelling and a
// flag consumed as another's value both count as missing.
TEST(HookProgram, WithoutBothOptionsExitsAtOnceWithoutReading) {
  std::vector<std::vector<std::string>> cases = {
      {},
      {"--record", "--inbox", "x"},
      {"--inbox"},
      {"--record", "last-paste.json", "--inbox"},
      {"--record=last-paste.json", "--inbox", "inbox"},
  };
  for (const auto& arguments : cases) {
    TemporaryDirectory folder;
    Foundation::Files::writeFile(folder / "last-paste.json", freshRecord());
    Outcome outcome = runHook(folder, arguments, kMatch);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.output, "");
    // All of kMatch is still unread, so the program exited before reading its input.
    EXPECT_EQ(outcome.unreadInput, kMatch);
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"last-paste.json"});
  }
}

TEST(HookProgram, MatchPublishesExactlyOneEntryAndNothingElse) {
  TemporaryDirectory folder;
  Foundation::Files::writeFile(folder / "last-paste.json", freshRecord());
  // before and after bracket the run, so the entry's receivedAt, in whole seconds, must fall
  // between them.
  std::int64_t before = Foundation::Instant::now().secondsSinceEpoch();
  // Relative paths, the second --record winning, unknown arguments skipped.
  Outcome outcome = runHook(folder, {"-v", "--record", "nowhere", "--inbox", "a/inbox", "--record", "last-paste.json"}, kMatch);
  std::int64_t after = Foundation::Instant::now().secondsSinceEpoch();
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, "");
  // A publishing run consumes all of its input.
  EXPECT_EQ(outcome.unreadInput, "");
  auto names = folder.listing();
  ASSERT_EQ(names.size(), 4u);  // a, a/inbox, the entry, the record
  // The entry is listed third, after a and a/inbox; its name is 41 characters long.
  EXPECT_EQ(names[2].size(), std::string("a/inbox/").size() + 41);
  auto entry = KORVENClaudeCodeJSON::decoder().decode<KORVENInboxEntry>(*Foundation::Files::readFile(folder / names[2]));
  EXPECT_EQ(entry.prompt(), "please fix the logon bug in auth/x");
  EXPECT_EQ(entry.sessionID(), std::optional<std::string>("s"));
  EXPECT_GE(entry.receivedAt().secondsSinceEpoch(), before);
  EXPECT_LE(entry.receivedAt().secondsSinceEpoch(), after);
}

TEST(HookProgram, NonMatchesAndFailuresLeaveTheFileSystemUnchanged) {
  // 256 << 10 = 262144 bytes from a fixed seed, so every run sees the same "random" bytes.
  std::string random(256 << 10, '\0');
  std::mt19937 generator(11);
  for (char& c : random) c = static_cast<char>(generator());
  // A prompt of 1 << 20 = 1048576 letters.
  std::string huge = R"({"prompt":")" + std::string(1 << 20, 'a') + "\"}";
  struct Case {
    const char* name;
    std::string input;
    std::string record;
    // Defaults to false, so the cases that leave it out keep a missing inbox.
    bool inboxIsAFile = false;
  } cases[] = {
      {"not plausible", R"({"prompt":"something else"})", freshRecord()},
      {"random input", random, freshRecord()},
      {"huge input", huge, freshRecord()},
      {"invalid UTF-8 input", "{\"prompt\":\"please fix the login bug\xed\xa0\x80\"}", freshRecord()},
      {"deeply nested input", std::string(200000, '['), freshRecord()},
      {"truncated input", kMatch.substr(0, 20), freshRecord()},
      {"random record", kMatch, random},
      {"truncated record", kMatch, freshRecord().substr(0, 50)},
      {"deeply nested record", kMatch, std::string(200000, '{')},
      {"inbox is a regular file", kMatch, freshRecord(), true},
  };
  for (const Case& c : cases) {
    TemporaryDirectory folder;
    Foundation::Files::writeFile(folder / "last-paste.json", c.record);
    // A regular file named inbox where the program would create a folder.
    if (c.inboxIsAFile) Foundation::Files::writeFile(folder / "inbox", "x");
    // The reference listing includes the record and, in one case, the inbox file, so "unchanged"
    // means nothing was added or removed.
    auto before = folder.listing();
    Outcome outcome = runHook(folder, {"--record", "last-paste.json", "--inbox", "inbox"}, c.input);
    EXPECT_EQ(outcome.status, 0) << c.name;
    EXPECT_EQ(outcome.output, "") << c.name;
    EXPECT_EQ(folder.listing(), before) << c.name;
  }
}

// With no record there is nothing to compare against, and not even the inbox folder may appear.
TEST(HookProgram, MissingRecordCreatesNoInbox) {
  TemporaryDirectory folder;
  Outcome outcome = runHook(folder, {"--record", "missing.json", "--inbox", "inbox"}, kMatch);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.output, "");
  EXPECT_TRUE(folder.listing().empty());
}

TEST(HookProgram, UnderAFileSizeLimitTheWriteFailsAndTheRunEndsCleanly) {
  TemporaryDirectory folder;
  Foundation::Files::writeFile(folder / "last-paste.json", freshRecord());
  int status = runHookWithoutFileSpace(folder, {"--record", "last-paste.json", "--inbox", "inbox"}, kMatch);
  // A process killed by SIGXFSZ fails here, not at the exit-status check.
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The inbox was made, but neither the entry nor its temporary file is left in it.
  EXPECT_EQ(folder.listing(), (std::vector<std::string>{"inbox", "last-paste.json"}));
}
