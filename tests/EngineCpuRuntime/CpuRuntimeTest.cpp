// The engine on the real CPU runtime: a generated model folder (random weights) with a real
// tokenizer is prepared, rewrites a transcript and is unloaded, and the process's resident memory
// goes back to where it was before the load. A preparation cancelled while its load is held inside
// the folder stops its load before the caller or unload() goes on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Runtime/Compute/ThreadPool.h"
#include "TessivoRefineXPC/Engine/DefaultInferenceEngine.h"
#include "Platform/Concurrency/Cancellation.h"
#include "tests/Engine/EngineCalls.h"
#include "tests/Support/Eventually.h"
#include "tests/Support/HeldFile.h"
#include "tests/Support/SharedFixtures.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tools/generate-model/ModelGenerator.h"

namespace {

namespace fs = std::filesystem;
using Concurrency::blockingWait;
using namespace std::chrono_literals;

// Resident bytes of the process: anonymous memory plus mapped file pages.
double residentBytes() {
  std::ifstream status("/proc/self/status");
  double bytes = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) == 0 || line.rfind("RssFile:", 0) == 0) bytes += std::stod(line.substr(8)) * 1024;
  }
  return bytes;
}

// A llama model with random weights and the vocabulary of the real llama2 tokenizer, which has no
// chat template (so the runtime's prompt without a template is used).
double writeModelFolder(const fs::path& folder) {
  ModelGenerator::GeneratorOptions options;
  options.shape = ModelGenerator::presetShape("tiny-llama");
  options.shape.hiddenSize = 64;
  options.shape.intermediateSize = 128;
  options.shape.vocabSize = 32000;
  const auto generated = ModelGenerator::generateModelFolder(folder, options);
  const fs::path tokenizer = TestSupport::sharedFixture("tokenizers/llama2");
  for (const char* file : {"tokenizer.json", "tokenizer_config.json"}) {
    fs::copy_file(tokenizer / file, folder / file, fs::copy_options::overwrite_existing);
  }
  return static_cast<double>(generated.weightBytes);
}

// Sanitizer builds keep freed memory (quarantine, shadow): there resident memory is not judged.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool residentMemoryIsMeaningful = false;
#else
constexpr bool residentMemoryIsMeaningful = true;
#endif

class EngineOnCpuRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    Compute::setThreadCount(1);  // the model is tiny; more compute threads only spin
    weights = writeModelFolder(folder.path());
  }

  const TestSupport::TemporaryDirectory folder;
  double weights = 0;
  const std::shared_ptr<TessivoRefineInferenceEngine> engine = makeTessivoRefineInferenceEngine();
  const std::string prompt = "Rewrite the dictation.";
  const std::string transcript = "please send the report by friday";
};

TEST_F(EngineOnCpuRuntime, PreparesRewritesAndUnloads) {
  blockingWait(startPrepare(engine, folder.path(), prompt));
  EXPECT_FALSE(blockingWait(startEnhance(engine, transcript, folder.path() + "/", prompt)).empty());
  blockingWait(startUnload(engine));
  // Empty again: the next rewrite loads the folder afresh.
  EXPECT_FALSE(blockingWait(startEnhance(engine, transcript, folder.path(), prompt)).empty());
}

TEST_F(EngineOnCpuRuntime, UnloadGivesTheMemoryBack) {
  if (!residentMemoryIsMeaningful) GTEST_SKIP() << "the sanitizer's allocator keeps freed memory";
  // A first round settles what the process keeps once it has generated (threads, scratch space).
  EXPECT_FALSE(blockingWait(startEnhance(engine, transcript, folder.path(), prompt)).empty());
  blockingWait(startUnload(engine));

  const double before = residentBytes();
  blockingWait(startPrepare(engine, folder.path(), prompt));
  EXPECT_GT(residentBytes() - before, 0.5 * weights);  // the weights are resident while loaded
  EXPECT_FALSE(blockingWait(startEnhance(engine, transcript, folder.path(), prompt)).empty());
  blockingWait(startUnload(engine));
  EXPECT_LT(residentBytes() - before, 0.05 * weights);
}

// A second copy of the model, whose load the test holds while it reads config.json. A load that
// went on past its cancellation would read config.json once more (for the end tokens) and wait.
class HeldLoad : public EngineOnCpuRuntime {
 protected:
  void SetUp() override {
    EngineOnCpuRuntime::SetUp();
    writeModelFolder(heldFolder.path());
    config.emplace(fs::path(heldFolder.path()) / "config.json");
  }

  const TestSupport::TemporaryDirectory heldFolder;
  std::optional<TestSupport::HeldFile> config;
  const std::shared_ptr<TessivoRefineInferenceEngine> otherEngine = makeTessivoRefineInferenceEngine();
};

TEST_F(HeldLoad, CancellingThePreparingCallStopsItsLoadAndOtherRewritesGoOn) {
  const auto preparing = startPrepare(engine, heldFolder.path(), prompt);
  ASSERT_TRUE(config->waitForReader());
  preparing.cancel();
  const auto rewrite = startEnhance(otherEngine, transcript, folder.path(), prompt);
  config->feed();

  const bool rewritten = TestSupport::finishesWithin(rewrite, 20s);
  EXPECT_TRUE(rewritten) << "the rewrite waits behind the cancelled load";
  if (!rewritten) config->releaseReader();
  EXPECT_THROW(blockingWait(preparing), Concurrency::CancellationError);
  EXPECT_FALSE(blockingWait(rewrite).empty());
  EXPECT_FALSE(config->releaseReader());
}

TEST_F(HeldLoad, UnloadReturnsOnlyOnceTheCancelledLoadHasStopped) {
  const auto preparing = startPrepare(engine, heldFolder.path(), prompt);
  ASSERT_TRUE(config->waitForReader());
  const auto unloading = startUnload(engine);
  std::atomic<bool> fed = false;
  std::thread feeder([&] {
    std::this_thread::sleep_for(100ms);  // time enough for an unload that does not wait to return
    fed = true;
    config->feed();
  });
  blockingWait(unloading);
  EXPECT_TRUE(fed) << "unload() returned while the load was still held";
  feeder.join();
  EXPECT_THROW(blockingWait(preparing), Concurrency::CancellationError);
  EXPECT_FALSE(config->releaseReader()) << "the cancelled load still reads the folder";
  // The engine is empty and the stream free: the engine prepares another folder at once.
  const auto preparingAnother = startPrepare(engine, folder.path(), prompt);
  if (!TestSupport::finishesWithin(preparingAnother, 20s)) config->releaseReader();
  blockingWait(preparingAnother);
}

}  // namespace
