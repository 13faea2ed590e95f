/*
 * Tests ModelFactory::load: a folder that holds no model fails with ModelLoadError, a tokenizer
 * loader's own exception passes through unchanged, and a cancelled load fails with
 * CancellationError, stops reading, and frees the stream for a load queued behind it. The last
 * test checks the end-token ids that a loaded model gathers. Outcomes are turned into values
 * inside each task before the test's thread reads them.
 */
#include "Runtime/LanguageModel/Generation/ModelFactory.h"

#include <gtest/gtest.h>

#include "Platform/Concurrency/Cancellation.h"
#include "Runtime/LanguageModel/Generation/Detail/EndTokens.h"
#include "Runtime/LanguageModel/Model/ModelLoadError.h"
#include "tests/Generation/GenerationTestSupport.h"
#include "tests/Support/Eventually.h"
#include "tests/Support/HeldFile.h"
#include "tests/Support/TemporaryDirectory.h"

namespace LanguageModel {
namespace {

// A type of its own, so that the test fails if the factory wraps or replaces the loader's
// exception: failureOf then finds no TokenizerTrouble and returns none.
struct TokenizerTrouble : std::runtime_error {
  using runtime_error::runtime_error;
};

// Throws on every call, so the model folder is valid and only the tokenizer step fails.
struct FailingLoader : TokenizerLoader {
  std::shared_ptr<const Tokenizer> load(const std::filesystem::path&) const override {
    throw TokenizerTrouble("unsupported tokenizer kind");
  }
};

// failureOf returns none for any other error type, so this also fails if the factory reports a
// missing folder some other way.
TEST(ModelFactory, AFolderThatIsNoModelFailsWithTheLoadError) {
  const TestSupport::TemporaryDirectory empty;
  ModelFactory factory;
  EXPECT_TRUE(Testing::failureOf<ModelLoadError>(
      factory.load(empty / "no-such-model-folder", std::make_shared<TessivoRefine::TransformersLoader>())));
}

TEST(ModelFactory, TheTokenizerLoadersErrorPassesUnchanged) {
  ModelFactory factory;
  EXPECT_EQ(Testing::failureOf<TokenizerTrouble>(
                factory.load(Testing::fixtureFolder("qwen2-tiny"), std::make_shared<FailingLoader>())),
            "unsupported tokenizer kind");
}

TEST(ModelFactory, ACancelledCallerFailsWithTheCancellationError) {
  ModelFactory factory;
  // The task waits in its loop until cancel() below has reached it, so load is entered already
  // cancelled; any outcome other than CancellationError yields false.
  auto load = Concurrency::startTask(Concurrency::TaskPriority::utility, [&]() -> Concurrency::Task<bool> {
    while (!Concurrency::isCancelled()) std::this_thread::yield();  // the load starts cancelled
    try {
      co_await factory.load(Testing::fixtureFolder("qwen2-tiny"), std::make_shared<TessivoRefine::TransformersLoader>());
    } catch (const Concurrency::CancellationError&) {
      co_return true;
    }
    co_return false;
  });
  load.cancel();
  EXPECT_TRUE(Concurrency::blockingWait(load));
}

// A load cancelled while it reads config.json stops before the next file: a load queued behind it
// on the stream then runs, and nothing of the cancelled one reads the folder any more. (A load
// that went on would read config.json again for the end tokens, and wait there.)
TEST(ModelFactory, ACancelledLoadStopsAndTheNextLoadOnTheStreamRuns) {
  const TestSupport::TemporaryDirectory copy;
  // The held config.json sits in a copy, so the shared fixture folder stays free for the second
  // load.
  std::filesystem::copy(Testing::fixtureFolder("qwen2-tiny"), copy.path(), std::filesystem::copy_options::recursive);
  TestSupport::HeldFile config(copy / "config.json");
  ModelFactory factory;
  const auto loader = std::make_shared<TessivoRefine::TransformersLoader>();
  // Each outcome becomes a string inside the task, so both loads can be compared after
  // blockingWait.
  const auto caught = [&](std::filesystem::path folder) -> Concurrency::Task<std::string> {
    try {
      co_await factory.load(folder, loader);
      co_return "loaded";
    } catch (const Concurrency::CancellationError&) {
      co_return "cancelled";
    } catch (const std::exception& error) {
      co_return error.what();
    }
  };
  const auto cancelled = Concurrency::startTask(Concurrency::TaskPriority::utility, caught(copy.path()));
  // Cancel only once the first load is inside its read of config.json.
  ASSERT_TRUE(config.waitForReader());
  cancelled.cancel();
  const auto next = Concurrency::startTask(Concurrency::TaskPriority::utility, caught(Testing::fixtureFolder("qwen2-tiny")));
  config.feed();

  const bool nextRan = TestSupport::eventually([&] { return next.isFinished(); }, std::chrono::seconds(20));
  EXPECT_TRUE(nextRan) << "the next load waits behind the cancelled one";
  // If the next load never finished, release the held read so that the blockingWait calls below do
  // not hang.
  if (!nextRan) config.releaseReader();
  EXPECT_EQ(Concurrency::blockingWait(cancelled), "cancelled");
  EXPECT_EQ(Concurrency::blockingWait(next), "loaded");
  // No reader waiting on config.json now means the cancelled load did not come back to read it.
  EXPECT_FALSE(config.releaseReader());
}

// The ids are compared as unordered sets, so order and duplicates across the three sources do not
// matter.
TEST(EndTokens, GatherTheTokenizersAndBothConfigFiles) {
  const std::vector<std::pair<const char*, std::unordered_set<int>>> cases = {
      {"qwen3-tiny", {678, 676}},        // tokenizer and config.json <|im_end|>, generation_config adds 676
      {"qwen2-tiny", {758, 756}},
      {"llama-tiny", {857, 864, 865}},   // <|eot_id|> from the tokenizer, the rest from the configs
      {"mistral-tiny", {2}},
  };
  for (const auto& [folder, expected] : cases) EXPECT_EQ(Testing::loadFixture(folder)->endTokenIds(), expected) << folder;
}

}  // namespace
}  // namespace LanguageModel
