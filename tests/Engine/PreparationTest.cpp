// Preparation and unload: reuse, join, replace and start, their cancellation, and the order in
// which the compute layer and the runtime are called.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "Platform/Concurrency/Cancellation.h"
#include "tests/Engine/EngineFixture.h"

using Concurrency::blockingWait;
using Concurrency::CancellationError;
using Concurrency::TaskPriority;

namespace {

const std::string folderF = "/models/F";
const std::string folderG = "/models/G";

// Wraps the text in a std::runtime_error, so a held load or the Script's warm-up failure can carry
// it and expectFailsWith can compare what() against the same text.
std::exception_ptr failure(const char* what) { return std::make_exception_ptr(std::runtime_error(what)); }

// Every load waits for the test's nextLoad() to succeed or fail it, so the test can act while a
// preparation is still inside the loader.
FakeRuntime::Script heldLoads() {
  FakeRuntime::Script script;
  script.holdLoads = true;
  return script;
}

// Loads complete at once, but each warm-up reply waits for nextWarmUp(), so the test can act while
// a preparation is warming up.
FakeRuntime::Script heldWarmUps() {
  FakeRuntime::Script script;
  script.holdWarmUps = true;
  return script;
}

// Loads are still held, but holdWarmUps stays false, so once the test lets the load through, the
// warm-up fails at once with "generation failed".
FakeRuntime::Script heldLoadsAndFailingWarmUps() {
  FakeRuntime::Script script = heldLoads();
  script.warmUpFailure = failure("generation failed");
  return script;
}

// Passes only if the call throws a std::runtime_error whose text matches exactly; a success is
// recorded as a failure, and any other exception type escapes and fails the test.
void expectFailsWith(const Concurrency::TaskHandle<void>& call, const std::string& what) {
  try {
    blockingWait(call);
    ADD_FAILURE() << "the call succeeded";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(error.what(), what);
  }
}

// Three calls for one folder with different prompts, the last one empty, still leave a single
// preparation's events in the log, so a different prompt never causes a fresh preparation.
TEST(EnginePreparation, ReadyFolderIsReusedWithoutAnyCallWhateverThePrompt) {
  EngineFixture fixture;
  blockingWait(startPrepare(fixture.engine, folderF, "First prompt."));
  blockingWait(startPrepare(fixture.engine, folderF, "Another prompt."));
  blockingWait(startPrepare(fixture.engine, folderF, ""));
  EXPECT_EQ(fixture.events(), prepared(folderF));
}

TEST(EnginePreparation, FolderIdentityIgnoresTrailingSlashesAndCanonicalFormOnly) {
  struct Case {
    std::string first, second;
    bool sameFolder;
  };
  // Trailing slashes and the two Unicode forms of the accented name count as one folder; a change
  // of letter case and a "./" component count as different folders.
  const Case cases[] = {
      {"/models/F", "/models/F/", true},
      {"/models/F//", "/models/F", true},
      {"/models/Caf\u00e9", "/models/Cafe\u0301", true},
      {"/models/F", "/models/f", false},
      {"/models/F", "/models/./F", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " then " + c.second);
    EngineFixture fixture;
    blockingWait(startPrepare(fixture.engine, c.first));
    blockingWait(startPrepare(fixture.engine, c.second));
    const auto events = fixture.events();
    // Each preparation that starts logs preparedCacheLimit once, as the failure logs elsewhere
    // show. So a count of 1 means the second call reused the first folder, and a count of 2 means
    // it prepared again.
    EXPECT_EQ(std::count(events.begin(), events.end(), preparedCacheLimit), c.sameFolder ? 1 : 2);
  }
}

TEST(EnginePreparation, PreparationTaskTakesTheCallersPriorityAndATransformersLoader) {
  for (TaskPriority priority : {TaskPriority::utility, TaskPriority::userInitiated}) {
    EngineFixture fixture(heldLoads());
    const auto call = startPrepare(fixture.engine, folderF, "Prompt.", priority);
    // The held load records the priority of the task that called the loader. Checking it for both
    // priorities shows that the preparation's task inherits the caller's priority rather than
    // using a fixed one.
    const auto load = fixture.runtime->nextLoad();
    EXPECT_EQ(load->priority, priority);
    EXPECT_EQ(load->folder, folderF);
    EXPECT_TRUE(load->givenTransformersLoader);
    // The load must be settled before waiting, or blockingWait would never return.
    load->succeed();
    blockingWait(call);
  }
}

TEST(EnginePreparation, OverlappingCallsForOneFolderLoadAndWarmOnceAndShareSuccess) {
  EngineFixture fixture(heldLoads());
  const auto starting = startPrepare(fixture.engine, folderF);
  // nextLoad() returns only once the first call has reached the loader, so the second call, whose
  // folder has a trailing slash, starts while that load is in flight and joins it instead of
  // loading again.
  const auto load = fixture.runtime->nextLoad();
  const auto joining = startPrepare(fixture.engine, folderF + "/");
  load->succeed();
  blockingWait(starting);
  blockingWait(joining);
  EXPECT_EQ(fixture.events(), prepared(folderF));
}

TEST(EnginePreparation, OverlappingCallsForOneFolderShareTheFailure) {
  EngineFixture fixture(heldLoads());
  const auto starting = startPrepare(fixture.engine, folderF);
  const auto load = fixture.runtime->nextLoad();
  const auto joining = startPrepare(fixture.engine, folderF);
  load->fail(failure("unreadable weights"));
  expectFailsWith(starting, "unreadable weights");
  expectFailsWith(joining, "unreadable weights");
  // The load produced no model, so the log has no "model released" event, only the cache limit set
  // and then reset.
  EXPECT_EQ(fixture.events(), (std::vector<std::string>{preparedCacheLimit, "load " + folderF, noCacheLimit}));
}

TEST(EnginePreparation, CancellingAJoiningCallNeitherStopsThePreparationNorEndsTheWait) {
  EngineFixture fixture(heldLoads());
  const auto starting = startPrepare(fixture.engine, folderF);
  const auto load = fixture.runtime->nextLoad();
  const auto joining = startPrepare(fixture.engine, folderF);
  joining.cancel();
  // Cancelling the joiner does not finish it: it keeps waiting on the shared preparation, and
  // after the load succeeds it completes without a CancellationError.
  EXPECT_FALSE(joining.isFinished());
  load->succeed();
  blockingWait(joining);
  blockingWait(starting);
  EXPECT_EQ(fixture.events(), prepared(folderF));
}

TEST(EnginePreparation, CancellingTheStartingCallWhileLoadingLeavesTheEngineEmpty) {
  EngineFixture fixture(heldLoads());
  const auto starting = startPrepare(fixture.engine, folderF);
  const auto load = fixture.runtime->nextLoad();
  starting.cancel();
  load->succeed();
  EXPECT_THROW(blockingWait(starting), CancellationError);
  // The cancelled call's model is loaded, then released, and the cache limit is reset.
  const auto cancelled = std::vector<std::string>{preparedCacheLimit, "load " + folderF, "model released " + folderF, noCacheLimit};
  EXPECT_EQ(fixture.events(), cancelled);

  // Empty: the next preparation starts afresh, with nothing to release first.
  const auto again = startPrepare(fixture.engine, folderF);
  // A new load proves that nothing was kept from the cancelled attempt.
  fixture.runtime->nextLoad()->succeed();
  blockingWait(again);
  EXPECT_EQ(fixture.events(), joined({cancelled, prepared(folderF)}));
}

TEST(EnginePreparation, CallAlreadyCancelledStillStartsLoadsAndDropsTheModel) {
  EngineFixture fixture;
  Gate<bool> go;
  // The Gate holds the task until after it has been cancelled. Because awaiting opened() ignores
  // cancellation, the task still reaches prepare already cancelled.
  const auto call = Concurrency::startTask(TaskPriority::utility, [&go, engine = fixture.engine]() -> Concurrency::Task<void> {
    co_await go.opened();
    co_await engine->prepare(folderF, "Prompt.");
  });
  call.cancel();
  go.open(true);
  // The cancelled prepare still loads (the default Script does not hold loads), then drops the
  // model and throws.
  EXPECT_THROW(blockingWait(call), CancellationError);
  EXPECT_EQ(fixture.events(),
            (std::vector<std::string>{preparedCacheLimit, "load " + folderF, "model released " + folderF, noCacheLimit}));
}

TEST(EnginePreparation, CancellingDuringTheWarmUpClearsTheSessionAndReleasesInFull) {
  // Loads complete at once here; only the warm-up reply is held, so the cancel below lands during
  // the warm-up.
  EngineFixture fixture(heldWarmUps());
  const auto starting = startPrepare(fixture.engine, folderF);
  const auto warmUpReply = fixture.runtime->nextWarmUp();
  starting.cancel();
  warmUpReply->reply();
  EXPECT_THROW(blockingWait(starting), CancellationError);
  // After the late reply, the warm-up's session is cleared and everything is released, just as
  // when another folder replaces a ready one.
  EXPECT_EQ(fixture.events(), joined({prepared(folderF), fullRelease(folderF)}));
}

TEST(EnginePreparation, FailedPreparationLeavesNothingAndTheNextOneLoadsAgain) {
  struct Case {
    const char* name;
    FakeRuntime::Script script;
    std::vector<std::string> failedEvents;
  };
  const Case cases[] = {
      {"loader fails", heldLoads(), {preparedCacheLimit, "load " + folderF, noCacheLimit}},
      {"warm-up fails", heldLoadsAndFailingWarmUps(), joined({prepared(folderF), fullRelease(folderF)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineFixture fixture(c.script);
    const auto first = startPrepare(fixture.engine, folderF);
    const auto firstLoad = fixture.runtime->nextLoad();
    // Only the warm-up case sets warmUpFailure, so the load succeeds and the failure comes from
    // the warm-up. The loader case fails the load itself.
    if (c.script.warmUpFailure) {
      firstLoad->succeed();
      expectFailsWith(first, "generation failed");
    } else {
      firstLoad->fail(failure("no such folder"));
      expectFailsWith(first, "no such folder");
    }
    EXPECT_EQ(fixture.events(), c.failedEvents);

    // The second call starts a new load, which shows the failed attempt left nothing behind.
    // Failing that load ends the case without a second warm-up.
    const auto second = startPrepare(fixture.engine, folderF);
    fixture.runtime->nextLoad()->fail(failure("still unreadable"));
    expectFailsWith(second, "still unreadable");
  }
}

TEST(EnginePreparation, AnotherFolderReleasesTheReadyOneInFullBeforeItStarts) {
  EngineFixture fixture;
  blockingWait(startPrepare(fixture.engine, folderF));
  blockingWait(startPrepare(fixture.engine, folderG));
  // F's full release is logged before any event of G's preparation.
  EXPECT_EQ(fixture.events(), joined({prepared(folderF), fullRelease(folderF), prepared(folderG)}));
}

TEST(EnginePreparation, AnotherFolderCancelsALoadingPreparationAndWaitsForItsEnd) {
  EngineFixture fixture(heldLoads());
  const auto callF = startPrepare(fixture.engine, folderF);
  const auto loadF = fixture.runtime->nextLoad();
  const auto callG = startPrepare(fixture.engine, folderG);
  loadF->succeed();
  EXPECT_THROW(blockingWait(callF), CancellationError);
  // G's load arrives only after F's cancelled preparation has ended, as the log order below
  // confirms.
  fixture.runtime->nextLoad()->succeed();
  blockingWait(callG);
  const auto events = joined({{preparedCacheLimit, "load " + folderF, "model released " + folderF, noCacheLimit},
                              prepared(folderG)});
  EXPECT_EQ(fixture.events(), events);

  // G's preparation is intact: it is reused.
  blockingWait(startPrepare(fixture.engine, folderG));
  // No new events appear, so G's preparation is reused.
  EXPECT_EQ(fixture.events(), events);
}

TEST(EnginePreparation, AnotherFolderCancelsAWarmingPreparationAndReleasesItInFull) {
  EngineFixture fixture(heldWarmUps());
  const auto callF = startPrepare(fixture.engine, folderF);
  const auto warmUpF = fixture.runtime->nextWarmUp();
  // G's call arrives during F's warm-up. After F's reply, F's preparation is cancelled and
  // released in full, and only then does G load and warm up.
  const auto callG = startPrepare(fixture.engine, folderG);
  warmUpF->reply();
  EXPECT_THROW(blockingWait(callF), CancellationError);
  fixture.runtime->nextWarmUp()->reply();
  blockingWait(callG);
  EXPECT_EQ(fixture.events(), joined({prepared(folderF), fullRelease(folderF), prepared(folderG)}));
}

TEST(EngineUnload, EmptyEngineOnlySetsTheCacheLimitToZero) {
  EngineFixture fixture;
  blockingWait(startUnload(fixture.engine));
  blockingWait(startUnload(fixture.engine));
  // Each unload logs noCacheLimit even when there is nothing to release, so a second unload is not
  // skipped.
  EXPECT_EQ(fixture.events(), (std::vector<std::string>{noCacheLimit, noCacheLimit}));
}

TEST(EngineUnload, ReadyEngineIsReleasedInFullOnce) {
  EngineFixture fixture;
  blockingWait(startPrepare(fixture.engine, folderF));
  blockingWait(startUnload(fixture.engine));
  blockingWait(startUnload(fixture.engine));
  // The second unload finds nothing to release and only resets the cache limit.
  EXPECT_EQ(fixture.events(), joined({prepared(folderF), fullRelease(folderF), {noCacheLimit}}));
}

TEST(EngineUnload, RunningPreparationIsCancelledAndWaitedFor) {
  EngineFixture fixture(heldWarmUps());
  const auto preparing = startPrepare(fixture.engine, folderF);
  const auto warmUpReply = fixture.runtime->nextWarmUp();
  const auto unloading = startUnload(fixture.engine);
  // The unload cannot finish while the preparation's warm-up reply is held; it waits for that
  // preparation to end.
  EXPECT_FALSE(unloading.isFinished());
  warmUpReply->reply();
  blockingWait(unloading);
  EXPECT_THROW(blockingWait(preparing), CancellationError);
  EXPECT_EQ(fixture.events(), joined({prepared(folderF), fullRelease(folderF)}));
}

// An unload that resumes after a newer preparation has started leaves that preparation alone.
TEST(EngineUnload, ResumedUnloadLeavesANewerPreparationAlone) {
  EngineFixture fixture(heldLoads());
  const auto callF = startPrepare(fixture.engine, folderF);
  const auto loadF = fixture.runtime->nextLoad();
  const auto callG = startPrepare(fixture.engine, folderG);  // waits in its own unload first
  const auto unloading = startUnload(fixture.engine);        // waits behind it
  loadF->succeed();
  // G's load arriving means F's preparation has ended and G has started. The unload then returns
  // without touching G.
  const auto loadG = fixture.runtime->nextLoad();
  blockingWait(unloading);  // returns while G is still loading
  loadG->succeed();
  blockingWait(callG);
  EXPECT_THROW(blockingWait(callF), CancellationError);
  const auto events = joined({{preparedCacheLimit, "load " + folderF, "model released " + folderF, noCacheLimit},
                              prepared(folderG)});
  EXPECT_EQ(fixture.events(), events);
  blockingWait(startPrepare(fixture.engine, folderG));
  // G is reused with no new events, so the unload left it intact.
  EXPECT_EQ(fixture.events(), events);
}

}  // namespace
