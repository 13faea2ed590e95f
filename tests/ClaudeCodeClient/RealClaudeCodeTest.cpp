// The marketplace that KORVENClaudePluginFiles writes, taken through the real Claude Code CLI with
// a private HOME: strict validation, adding the marketplace, installing and listing the plugin, and
// a prompt whose UserPromptSubmit hook runs korven-claude-hook and publishes an inbox entry.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "ClaudeCodeCore/KORVENClaudeCLI.h"
#include "ClaudeCodeCore/KORVENClaudeCodeJSON.h"
#include "ClaudeCodeCore/KORVENClaudePluginFiles.h"
#include "ClaudeCodeCore/KORVENInboxEntry.h"
#include "ClaudeCodeCore/KORVENLastPaste.h"
#include "Platform/Foundation/Files.h"
#include "tests/ClaudeCodeClient/ClaudeCommand.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

namespace fs = std::filesystem;
using ClaudeCodeClient::ClaudeCommand;
using ClaudeCodeClient::ClaudeRun;

// Writes the library's marketplace documents under `root`.
void writeMarketplace(const fs::path& root, const std::string& record, const std::string& inbox) {
  for (const auto& [relativePath, content] : KORVENClaudePluginFiles::files(HOOK_PROGRAM, record, inbox)) {
    fs::create_directories((root / relativePath).parent_path());
    ASSERT_TRUE(Foundation::Files::writeFile((root / relativePath).string(), content)) << relativePath;
  }
}

// The entries published in `inbox` within `limit` (the hook runs asynchronously, so it may finish
// after the command that started it).
std::vector<fs::path> publishedEntries(const fs::path& inbox, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(inbox, error))
      if (item.path().extension() == ".json") entries.push_back(item.path());
    if (!entries.empty() || std::chrono::steady_clock::now() >= deadline) return entries;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string described(const ClaudeRun& run) {
  return (run.finished ? "status " + std::to_string(run.status) : std::string("killed at its time limit")) +
         ", output:\n" + run.output;
}

}  // namespace

TEST(RealClaudeCode, ValidatesInstallsListsAndRunsTheHook) {
  if (access(CLAUDE_PROGRAM, X_OK) != 0)
    GTEST_SKIP() << "Claude Code is not installed at " CLAUDE_PROGRAM
                 << " (the ClaudeCodeClientInstall step could not install it; its output says why)";
  TestSupport::TemporaryDirectory root;
  const fs::path home = root / "home", work = root / "work", marketplace = root / "marketplace";
  const std::string record = root / "last-paste.json", inbox = root / "inbox";
  fs::create_directories(home);
  fs::create_directories(work);
  writeMarketplace(marketplace, record, inbox);
  const ClaudeCommand claude(CLAUDE_PROGRAM, home.string(), work.string());

  ClaudeRun run = claude.run({"plugin", "validate", "--strict", marketplace.string()});
  ASSERT_TRUE(run.finished && run.status == 0) << "validate marketplace: " << described(run);
  const fs::path plugin = marketplace / "plugins" / std::string(KORVENClaudePluginFiles::pluginName);
  run = claude.run({"plugin", "validate", "--strict", plugin.string()});
  ASSERT_TRUE(run.finished && run.status == 0) << "validate plugin: " << described(run);
  run = claude.run({"plugin", "marketplace", "add", marketplace.string()});
  ASSERT_TRUE(run.finished && run.status == 0) << "marketplace add: " << described(run);
  run = claude.run({"plugin", "install", std::string(KORVENClaudePluginFiles::pluginID)});
  ASSERT_TRUE(run.finished && run.status == 0) << "install: " << described(run);
  run = claude.run({"plugin", "list", "--json"});
  ASSERT_TRUE(run.finished && run.status == 0) << "list: " << described(run);
  EXPECT_EQ(KORVENClaudeCLI::installedVersion(run.output), std::optional<std::string>("1.0.0")) << run.output;

  // A paste made a few seconds ago, and a prompt that is that paste with one word corrected.
  const KORVENLastPaste paste(*Foundation::Uuid::parse("0B6C7E8A-1C2D-4E3F-8A9B-0C1D2E3F4A5B"),
                              "please fix the login bug", std::nullopt,
                              Foundation::Instant(Foundation::Instant::now().secondsSinceEpoch() - 5, 0));
  ASSERT_TRUE(Foundation::Files::writeFile(record, KORVENClaudeCodeJSON::encoder().encode(paste)));
  // Without a login the prompt itself fails, after its hooks have run.
  run = claude.run({"-p", "please fix the logon bug"});
  ASSERT_TRUE(run.finished) << "-p: " << described(run);

  const std::vector<fs::path> entries = publishedEntries(inbox, std::chrono::seconds(10));
  ASSERT_EQ(entries.size(), 1u) << "-p: " << described(run);
  const KORVENInboxEntry entry =
      KORVENClaudeCodeJSON::decoder().decode<KORVENInboxEntry>(*Foundation::Files::readFile(entries[0].string()));
  EXPECT_EQ(entry.pasteID(), paste.id());
  EXPECT_EQ(entry.prompt(), "please fix the logon bug");
  EXPECT_TRUE(entry.sessionID().has_value() && !entry.sessionID()->empty());
  EXPECT_LE(std::abs(entry.receivedAt().secondsSinceEpoch() - Foundation::Instant::now().secondsSinceEpoch()), 60);
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(inbox)) names.push_back(item.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{entries[0].filename().string()}) << "only the entry is left";
}
