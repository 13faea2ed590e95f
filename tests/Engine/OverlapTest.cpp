// A rewrite that resumes after its own preparation and finds that another request has changed
// the engine meanwhile. The other request reaches the engine in the short span between the end of
// the preparation's work and the end of its task; a single free pool worker makes that order
// certain: the other request's first step is queued before the preparation's task ends, and runs
// after it, ahead of the rewrite's resumption.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Shared/TessivoRefineInferenceError.h"
#include "tests/Engine/EngineFixture.h"
#include "tests/Engine/OneFreeWorker.h"

using Concurrency::blockingWait;
using Concurrency::TaskHandle;
using Concurrency::TaskPriority;

namespace {

const std::string folderF = "/models/F";
const std::string folderG = "/models/G";

// The other request, started from inside the warm-up's clear, while the preparation's task runs.
struct RequestDuringWarmUpClear {
  std::mutex mutex;
  std::weak_ptr<TessivoRefineInferenceEngine> engine;
  std::function<TaskHandle<void>(EnginePointer)> start;
  std::optional<TaskHandle<void>> started;

  void startOnce() {
    std::lock_guard lock(mutex);
    EnginePointer target = engine.lock();
    if (target && !started) started = start(target);
  }
};

struct Case {
  const char* name;
  // Started at the rewrite's priority, so that its first step is queued ahead of the end of the
  // preparation's task.
  std::function<TaskHandle<void>(EnginePointer)> otherRequest;
  std::vector<std::string> eventsAfterWarmUp;
};

TEST(EngineOverlap, RewriteWhoseModelWentMeanwhileFailsWithModelNotLoadedAndDoesNotPrepareAgain) {
  const Case cases[] = {
      {"unloaded by another request",
       [](EnginePointer engine) {
         return Concurrency::startTask(TaskPriority::userInitiated, [engine] { return engine->unload(); });
       },
       fullRelease(folderF)},
      {"another folder prepared by another request",
       [](EnginePointer engine) {
         return Concurrency::startTask(TaskPriority::userInitiated,
                                       [engine] { return engine->prepare(folderG, "Prompt."); });
       },
       joined({fullRelease(folderF), prepared(folderG)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = std::make_shared<RequestDuringWarmUpClear>();
    other->start = c.otherRequest;
    FakeRuntime::Script script;
    script.answer = {LanguageModel::TextChunk{"Hi."}};
    script.onSessionCleared = [other] { other->startOnce(); };
    EngineFixture fixture(script);
    other->engine = fixture.engine;
    {
      const OneFreeWorker schedule;
      const auto rewrite = startEnhance(fixture.engine, "Hello.", folderF);
      try {
        blockingWait(rewrite);
        ADD_FAILURE() << "the rewrite succeeded";
      } catch (const TessivoRefineInferenceError& error) {
        EXPECT_EQ(error.errorCase(), TessivoRefineInferenceError::modelNotLoaded);
      }
      // Waits without the lock: the other request's clear takes it on the pool.
      std::optional<TaskHandle<void>> started;
      {
        std::lock_guard lock(other->mutex);
        started = other->started;
      }
      ASSERT_TRUE(started);
      blockingWait(*started);
    }
    EXPECT_EQ(fixture.events(), joined({prepared(folderF), c.eventsAfterWarmUp}));
  }
}

}  // namespace
