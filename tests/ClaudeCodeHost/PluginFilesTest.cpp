/*
 * Tests the plugin files the host writes and the shell command the hook runs. files() returns
 * three JSON documents keyed by relative path, and they are compared byte for byte, so key order,
 * spacing and the final newline are all fixed. The command tests first compare strings. They then
 * run the command under /bin/sh with awkward folder names and a recording helper script. Each path
 * must reach the helper as one unchanged argument, input must be drained when there is no helper,
 * and the exit status must be 0.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENClaudePluginFiles.h"
#include "tests/Support/Files.h"
#include "tests/Support/TemporaryDirectory.h"

namespace files = KORVENClaudePluginFiles;

namespace {

// These relative paths are the keys of the map files() returns. The plugin sits under
// plugins/<pluginName>, matching the marketplace entry's "source".
const std::string kMarketplacePath = ".claude-plugin/marketplace.json";
const std::string kPluginPath = "plugins/zorerovovuv-autolearn/.claude-plugin/plugin.json";
const std::string kHooksPath = "plugins/zorerovovuv-autolearn/hooks/hooks.json";

// The plugin id is the plugin name and marketplace name joined by @, the same form
// installedVersion looks up.
TEST(PluginFiles, ConstantsNameThePluginAtItsMarketplace) {
  EXPECT_EQ(files::pluginName, "zorerovovuv-autolearn");
  EXPECT_EQ(files::marketplaceName, "zorerovovuv");
  EXPECT_EQ(files::version, "1.0.0");
  EXPECT_EQ(files::pluginID, std::string(files::pluginName) + "@" + std::string(files::marketplaceName));
}

// Keys come out sorted, with " : " between key and value, two-space indents and a closing newline.
// The hook runs asynchronously on each prompt submission with a timeout of 5.
TEST(PluginFiles, WritesTheThreeDocumentsByteForByte) {
  auto documents = files::files("/Applications/K.app/Contents/MacOS/korven-claude-hook",
                                "/Users/u/Library/Application Support/K/last.json", "/Users/u/inbox");
  ASSERT_EQ(documents.size(), 3u);
  EXPECT_EQ(documents.at(kMarketplacePath),
            "{\n"
            "  \"description\" : \"ZOREROVovuv's local plugins for Claude Code.\",\n"
            "  \"name\" : \"zorerovovuv\",\n"
            "  \"owner\" : {\n"
            "    \"name\" : \"ZOREROVovuv\"\n"
            "  },\n"
            "  \"plugins\" : [\n"
            "    {\n"
            "      \"description\" : \"ZOREROVovuv Auto-Learn for Claude Code: offers to remember words you "
            "correct in dictated prompts.\",\n"
            "      \"name\" : \"zorerovovuv-autolearn\",\n"
            "      \"source\" : \"./plugins/zorerovovuv-autolearn\",\n"
            "      \"version\" : \"1.0.0\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
  EXPECT_EQ(documents.at(kPluginPath),
            "{\n"
            "  \"author\" : {\n"
            "    \"name\" : \"ZOREROVovuv\"\n"
            "  },\n"
            "  \"description\" : \"ZOREROVovuv Auto-Learn for Claude Code: offers to remember words you "
            "correct in dictated prompts.\",\n"
            "  \"name\" : \"zorerovovuv-autolearn\",\n"
            "  \"version\" : \"1.0.0\"\n"
            "}\n");
  EXPECT_EQ(documents.at(kHooksPath),
            "{\n"
            "  \"hooks\" : {\n"
            "    \"UserPromptSubmit\" : [\n"
            "      {\n"
            "        \"hooks\" : [\n"
            "          {\n"
            "            \"async\" : true,\n"
            "            \"command\" : \"if [ -x \\\"/Applications/K.app/Contents/MacOS/korven-claude-hook\\\" ]; "
            "then \\\"/Applications/K.app/Contents/MacOS/korven-claude-hook\\\" --record "
            "\\\"/Users/u/Library/Application Support/K/last.json\\\" --inbox \\\"/Users/u/inbox\\\" "
            ">/dev/null 2>&1; else cat >/dev/null; fi; exit 0\",\n"
            "            \"timeout\" : 5,\n"
            "            \"type\" : \"command\"\n"
            "          }\n"
            "        ]\n"
            "      }\n"
            "    ]\n"
            "  }\n"
            "}\n");
  // A second call with the same paths must give an equal map, so the output is deterministic.
  EXPECT_EQ(files::files("/Applications/K.app/Contents/MacOS/korven-claude-hook",
                         "/Users/u/Library/Application Support/K/last.json", "/Users/u/inbox"),
            documents);
}

// In /h/a\b the shell quoting first doubles the backslash, giving "/h/a\\b". JSON encoding then
// escapes each quote and backslash, giving \"/h/a\\\\b\" in the document.
TEST(PluginFiles, HooksDocumentEscapesTheCommandOnceMore) {
  auto hooks = files::files("/h/a\\b", "/r", "/i").at(kHooksPath);
  // The command's \\ and \" each gain one more backslash inside the JSON string.
  EXPECT_NE(hooks.find(R"(\"/h/a\\\\b\")"), std::string::npos) << hooks;
}

// Only the hooks document embeds the helper path, so only it falls back to a lone "\n"; the plugin
// document still comes out whole.
TEST(PluginFiles, ADocumentThatCannotBeEncodedIsALoneLineFeed) {
  auto documents = files::files("/h/\xff", "/r", "/i");
  ASSERT_EQ(documents.size(), 3u);
  EXPECT_EQ(documents.at(kHooksPath), "\n");
  EXPECT_EQ(documents.at(kPluginPath).back(), '\n');
  EXPECT_GT(documents.at(kPluginPath).size(), 1u);
}

// The -x test guards the run and the helper's output is discarded. The else branch reads standard
// input to its end so the writer never blocks, and the final exit 0 hides any failure.
TEST(HookCommand, MatchesTheDocumentedShape) {
  EXPECT_EQ(files::hookCommand("/p/hook", "/p/last.json", "/p/inbox"),
            R"(if [ -x "/p/hook" ]; then "/p/hook" --record "/p/last.json" --inbox "/p/inbox" >/dev/null 2>&1; else cat >/dev/null; fi; exit 0)");
}

// Inside the double quotes only $, backtick, double quote and backslash get a backslash. Single
// quotes, !, newlines and non-ASCII bytes pass through unchanged, and an empty path becomes "" so
// it stays one word.
TEST(HookCommand, QuotesEachPathAsOneDoubleQuotedWord) {
  struct Case {
    std::string path;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"/Users/u/Library/Application Support/x", R"("/Users/u/Library/Application Support/x")"},
      {"/a$HOME", R"("/a\$HOME")"},
      {"/a`id`", R"("/a\`id\`")"},
      {"/a\"b", R"("/a\"b")"},
      {"/a\\b", R"("/a\\b")"},
      {"/it's!", R"("/it's!")"},
      {"/line\nbreak", "\"/line\nbreak\""},
      {"/caf\xc3\xa9", "\"/caf\xc3\xa9\""},
      {"$\xcc\x81", "\"\\$\xcc\x81\""},  // escaped even when a combining mark follows
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files::hookCommand("/h", c.path, "/i"),
              "if [ -x \"/h\" ]; then \"/h\" --record " + c.quoted +
                  " --inbox \"/i\" >/dev/null 2>&1; else cat >/dev/null; fi; exit 0")
        << c.path;
  }
}

TEST(HookCommand, NamesAHelperWithoutASlashByTheWorkingDirectory) {
  // Otherwise `[ -x` would test ./hook and the shell would run a `hook` found on PATH.
  EXPECT_EQ(files::hookCommand("hook", "/r", "/i"),
            R"(if [ -x "./hook" ]; then "./hook" --record "/r" --inbox "/i" >/dev/null 2>&1; else cat >/dev/null; fi; exit 0)");
  // A path with a slash anywhere is used as given.
  EXPECT_TRUE(files::hookCommand("bin/hook", "/r", "/i").starts_with(R"(if [ -x "bin/hook" ];)"));
}

// Runs `command` with POSIX sh, feeding `input` on standard input; returns the exit status.
int runWithSh(const std::string& command, const std::string& input) {
  signal(SIGPIPE, SIG_IGN);  // a command that stops reading shows as a short write, not a crash
  int toChild[2];
  if (pipe(toChild) != 0) return -1;
  // The child makes the pipe's read end its standard input and closes both original ends, so it
  // sees end of input once the parent closes its write end. If exec fails it exits with 127.
  pid_t child = fork();
  if (child == 0) {
    dup2(toChild[0], STDIN_FILENO);
    close(toChild[0]);
    close(toChild[1]);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(toChild[0]);
  // A single write of the whole input. Past the pipe's buffer it blocks until the command reads,
  // which the drain test relies on.
  ssize_t written = write(toChild[1], input.data(), input.size());
  EXPECT_EQ(written, static_cast<ssize_t>(input.size()));
  close(toChild[1]);
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal gives -1, which no exit code can equal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each test gets a fresh temporary directory, and folder_ is created inside it with a name meant
// to break shell quoting.
class HookCommandUnderSh : public ::testing::Test {
 protected:
  void SetUp() override {
    // Awkward folder names: blanks, dollar, backtick, both quotes, backslash, newline.
    folder_ = root_ / "Application Support $HOME `id` \"q\" 'it' a\\b\nline";
    std::filesystem::create_directories(folder_);
  }

  // A program that records its arguments (NUL-terminated), copies its input, and fails.
  std::filesystem::path writeRecordingProgram() {
    // The script's own name holds a space and $x. It writes its record files under root_, outside
    // the awkward folder. It prints noise and exits with 3, so tests can see that output is hidden
    // and the status ignored.
    auto program = folder_ / "korven hook $x";
    std::ofstream(program) << "#!/bin/sh\n"
                              "for argument in \"$@\"; do printf '%s\\0' \"$argument\"; done > '"
                           << (root_ / "arguments").string() << "'\n"
                           << "cat > '" << (root_ / "input").string() << "'\n"
                           << "echo noise; echo noise >&2\n"
                              "exit 3\n";
    // owner_all includes the owner's execute bit, so the command's -x test passes.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
  }

  const TestSupport::TemporaryDirectory temporary_;
  const std::filesystem::path root_ = temporary_.path();
  std::filesystem::path folder_;
};

// The command exits 0 despite the helper's exit 3. The arguments file must hold exactly --record,
// record, --inbox and inbox, each ending in NUL. Together these show that $(...), backticks,
// backslashes and quotes reached the helper as literal text.
TEST_F(HookCommandUnderSh, PassesTheThreePathsUnchangedAndExitsZero) {
  const auto program = writeRecordingProgram();
  const std::string record = (folder_ / "last $(paste).json").string();
  const std::string inbox = (folder_ / "in`box`\\ \"x\"").string();
  const std::string command = files::hookCommand(program.string(), record, inbox);

  EXPECT_EQ(runWithSh(command, "{\"prompt\":\"hi\"}"), 0);
  // The length 9 keeps the literal's trailing NUL, which converting the literal through const
  // char* would drop.
  const std::string expected = std::string("--record\0", 9) + record + '\0' + "--inbox" + '\0' + inbox + '\0';
  EXPECT_EQ(TestSupport::readFile(root_ / "arguments"), expected);
  EXPECT_EQ(TestSupport::readFile(root_ / "input"), "{\"prompt\":\"hi\"}");
}

TEST_F(HookCommandUnderSh, ExitsZeroAndDrainsInputWhenTheProgramIsMissing) {
  const std::string command =
      files::hookCommand((folder_ / "missing").string(), (folder_ / "r").string(), (folder_ / "i").string());
  // More than a pipe buffer: the command must read it all, or the write would block.
  EXPECT_EQ(runWithSh(command, std::string(1 << 20, 'x')), 0);
  // The helper never ran, so nothing was created at the inbox path.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "i"));
}

// The file is written without an execute bit, so -x fails and the else branch runs instead of the
// script's exit 1.
TEST_F(HookCommandUnderSh, ExitsZeroWhenTheHelperIsNotExecutable) {
  auto notExecutable = folder_ / "plain";
  std::ofstream(notExecutable) << "#!/bin/sh\nexit 1\n";
  EXPECT_EQ(runWithSh(files::hookCommand(notExecutable.string(), "/r", "/i"), "input"), 0);
}

}  // namespace
