// A rewrite that resumes after its own preparation and finds that another request has changed
// the engine meanwhile. The other request reaches the engine's queue in the short span between the
// end of the preparation's work and the end of its task; a single free pool worker makes that order
// certain. The preparation's load waits for the test, so its work goes on in a turn of the engine
// of its own and the preparation's task ends in a later pool job. The other request's first step
// is queued before that job, and its call, which comes from another actor and so is queued on the
// engine, runs after the preparation's task has ended, ahead of the rewrite's resumption.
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

// Makes a call to the engine from its own operation. A call from a pool task would run at once on
// the idle engine; one from an actor's operation is queued on the engine.
class Caller : public Concurrency::Actor {
 public:
  Concurrency::Task<void> call(std::function<Concurrency::Task<void>()> request) { co_await request(); }
};

// The other request, started from inside the warm-up's clear, while the preparation's task runs,
// at the rewrite's priority, so that its first step is queued ahead of the end of that task.
struct RequestDuringWarmUpClear {
  std::mutex mutex;
  std::weak_ptr<TessivoRefineInferenceEngine> engine;
  std::function<Concurrency::Task<void>(EnginePointer)> request;
  std::shared_ptr<Caller> caller = std::make_shared<Caller>();
  std::optional<TaskHandle<void>> started;

  void startOnce() {
    std::lock_guard lock(mutex);
    EnginePointer target = engine.lock();
    if (!target || started) return;
    started = Concurrency::startTask(TaskPriority::userInitiated, [caller = caller, target, request = request] {
      return caller->call([target, request] { return request(target); });
    });
  }
};

struct Case {
  const char* name;
  std::function<Concurrency::Task<void>(EnginePointer)> otherRequest;
  bool loadsAnotherFolder;  // whose load the test then lets through as well
  std::vector<std::string> eventsAfterWarmUp;
};

TEST(EngineOverlap, RewriteWhoseModelWentMeanwhileFailsWithModelNotLoadedAndDoesNotPrepareAgain) {
  const Case cases[] = {
      {"unloaded by another request", [](EnginePointer engine) { return engine->unload(); }, false,
       fullRelease(folderF)},
      {"another folder prepared by another request",
       [](EnginePointer engine) { return engine->prepare(folderG, "Prompt."); }, true,
       joined({fullRelease(folderF), prepared(folderG)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto other = std::make_shared<RequestDuringWarmUpClear>();
    other->request = c.otherRequest;
    FakeRuntime::Script script;
    script.holdLoads = true;
    script.answer = {LanguageModel::TextChunk{"Hi."}};
    script.onSessionCleared = [other] { other->startOnce(); };
    EngineFixture fixture(script);
    other->engine = fixture.engine;
    {
      const OneFreeWorker schedule;
      const auto rewrite = startEnhance(fixture.engine, "Hello.", folderF);
      fixture.runtime->nextLoad()->succeed();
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
      if (c.loadsAnotherFolder) fixture.runtime->nextLoad()->succeed();
      blockingWait(*started);
    }
    EXPECT_EQ(fixture.events(), joined({prepared(folderF), c.eventsAfterWarmUp}));
  }
}

}  // namespace
