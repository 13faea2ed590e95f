#include "Runtime/LanguageModel/ModelFactory.h"

#include <gtest/gtest.h>

#include "Platform/Concurrency/Cancellation.h"
#include "Runtime/LanguageModel/EndTokens.h"
#include "Runtime/LanguageModel/ModelLoadError.h"
#include "tests/Generation/GenerationTestSupport.h"

namespace LanguageModel {
namespace {

struct TokenizerTrouble : std::runtime_error {
  using runtime_error::runtime_error;
};

struct FailingLoader : TokenizerLoader {
  std::shared_ptr<const Tokenizer> load(const std::filesystem::path&) const override {
    throw TokenizerTrouble("unsupported tokenizer kind");
  }
};

TEST(ModelFactory, AFolderThatIsNoModelFailsWithTheLoadError) {
  ModelFactory factory;
  EXPECT_TRUE(Testing::failureOf<ModelLoadError>(
      factory.load(Testing::fixtureFolder("no-such-model"), std::make_shared<TessivoRefine::TransformersLoader>())));
}

TEST(ModelFactory, TheTokenizerLoadersErrorPassesUnchanged) {
  ModelFactory factory;
  EXPECT_EQ(Testing::failureOf<TokenizerTrouble>(
                factory.load(Testing::fixtureFolder("qwen2-tiny"), std::make_shared<FailingLoader>())),
            "unsupported tokenizer kind");
}

TEST(ModelFactory, ACancelledCallerFailsWithTheCancellationError) {
  ModelFactory factory;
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
