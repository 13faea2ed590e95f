/*
 * Checks the cancellation primitives that a running task sees. isCancelled() and
 * checkCancellation() read the current task's flag, and CancellationHandlerScope registers a
 * handler that cancel() runs while the scope is alive. Tasks park on a Gate so the test can cancel
 * at a chosen point and then let them go on, and blockingWait collects what each task recorded.
 * The last two tests show that cancellation is not passed to an awaited task by itself. A handler
 * scope that cancels that task is what passes it on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "Platform/Concurrency/AsyncStream.h"
#include "Platform/Concurrency/Cancellation.h"
#include "Platform/Concurrency/TaskHandle.h"
#include "tests/Concurrency/TestSupport.h"
#include "tests/Support/Eventually.h"

namespace Concurrency {
namespace {

using Testing::Gate;
using TestSupport::eventually;

TEST(Cancellation, CheckThrowsTheFixedErrorOnceCancelled) {
  Gate gate;
  std::atomic<bool> started{false};
  const TaskHandle<std::string> task = startTask(TaskPriority::utility, [&]() -> Task<std::string> {
    // This is read before the test cancels, so the text starts with "running;" and the first
    // checkCancellation() does not throw.
    std::string seen = isCancelled() ? "cancelled;" : "running;";
    checkCancellation();
    started = true;
    co_await gate.opened();
    seen += isCancelled() ? "cancelled;" : "running;";
    try {
      checkCancellation();
    } catch (const CancellationError& error) {
      seen += error.what();
    }
    co_return seen;
  });
  ASSERT_TRUE(eventually([&] { return started.load(); }));
  task.cancel();
  gate.open();
  // CancellationError carries fixed text, which is compared here along with both flag readings.
  EXPECT_EQ(blockingWait(task), "running;cancelled;The operation was cancelled.");
  // On the test thread, outside any task, nothing is cancelled and checkCancellation() does not
  // throw.
  EXPECT_FALSE(isCancelled());
  EXPECT_NO_THROW(checkCancellation());
}

TEST(Cancellation, HandlerInstalledAfterCancellationRunsAtOnce) {
  Gate gate;
  const TaskHandle<int> task = startTask(TaskPriority::utility, [&gate]() -> Task<int> {
    co_await gate.opened();
    int runs = 0;
    // The scope is entered after cancel(), so its handler runs inside the constructor and runs is
    // already 1.
    CancellationHandlerScope scope([&runs] { ++runs; });
    co_return runs;
  });
  task.cancel();
  gate.open();
  EXPECT_EQ(blockingWait(task), 1);
}

TEST(Cancellation, HandlerRunsOnCancelWhileInsideTheScope) {
  Gate gate;
  std::atomic<bool> inside{false};
  std::atomic<int> runs{0};
  const TaskHandle<void> task = startTask(TaskPriority::utility, [&]() -> Task<void> {
    CancellationHandlerScope scope([&runs] { runs.fetch_add(1); });
    inside = true;
    co_await gate.opened();
  });
  ASSERT_TRUE(eventually([&] { return inside.load(); }));
  EXPECT_EQ(runs.load(), 0);
  task.cancel();
  EXPECT_EQ(runs.load(), 1);  // ran on this thread before cancel() returned
  task.cancel();
  // A second cancel() does nothing more, so the handler has still run once.
  EXPECT_EQ(runs.load(), 1);
  gate.open();
  blockingWait(task);
}

TEST(Cancellation, HandlerNeverRunsAfterTheScopeEnds) {
  Gate gate;
  std::atomic<bool> left{false};
  std::atomic<int> runs{0};
  const TaskHandle<void> task = startTask(TaskPriority::utility, [&]() -> Task<void> {
    { CancellationHandlerScope scope([&runs] { runs.fetch_add(1); }); }
    left = true;
    co_await gate.opened();
  });
  ASSERT_TRUE(eventually([&] { return left.load(); }));
  task.cancel();
  gate.open();
  blockingWait(task);
  // The scope ended before cancel(), which removed the handler, so it never runs.
  EXPECT_EQ(runs.load(), 0);
}

TEST(Cancellation, ScopeEndingWhileCancelRunsWaitsForTheHandler) {
  int lateRuns = 0;
  // 200 rounds with spins growing from 0 to 3980 iterations move the cancel() to different points
  // around the end of the scope.
  for (int round = 0; round < 200; ++round) {
    std::atomic<bool> scopeEnded{false};
    std::atomic<bool> inside{false};
    std::atomic<bool> ranLate{false};
    const TaskHandle<void> task = startTask(TaskPriority::utility, [&]() -> Task<void> {
      {
        CancellationHandlerScope scope([&] {
          std::this_thread::yield();
          // ranLate catches a handler still running after the scope's destructor returned. The
          // test expects the destructor to wait for a running handler, so this never happens.
          if (scopeEnded.load()) ranLate = true;
        });
        inside = true;
        Testing::spin(round * 20);
      }
      scopeEnded = true;
      co_return;
    });
    while (!inside.load()) std::this_thread::yield();
    // cancel() races the scope's destructor. Whichever wins, the handler may not outlast the
    // scope.
    task.cancel();
    blockingWait(task);
    if (ranLate.load()) ++lateRuns;
  }
  EXPECT_EQ(lateRuns, 0);
}

// The pattern of a caller that waits for a task it started and passes its own cancellation on.
TEST(Cancellation, HandlerPassesCancellationToTheAwaitedTaskWhichStillEndsFirst) {
  auto [stream, continuation] = AsyncStream<int>::make();
  const TaskHandle<int> worker =
      startTask(TaskPriority::utility, [stream = std::move(stream)]() mutable -> Task<int> {
        std::optional<int> element;
        do {
          element = co_await stream.next();
        } while (element);
        // The worker loops until its stream ends. The cancelled pull ends it, and
        // checkCancellation() then throws because the worker itself was cancelled.
        checkCancellation();
        co_return 1;
      });
  std::atomic<bool> waiting{false};
  const TaskHandle<std::string> caller = startTask(TaskPriority::utility, [&]() -> Task<std::string> {
    // The worker handle is captured by value so the handler can cancel it from whichever thread
    // calls caller.cancel().
    CancellationHandlerScope scope([worker] { worker.cancel(); });
    waiting = true;
    try {
      co_await worker;
    } catch (const CancellationError&) {
      // Reaching the catch means the worker's CancellationError came through the await, so the
      // worker has already finished.
      co_return worker.isFinished() ? "cancelled after the worker ended" : "worker still running";
    }
    co_return "not cancelled";
  });
  ASSERT_TRUE(eventually([&] { return waiting.load(); }));
  caller.cancel();
  EXPECT_EQ(blockingWait(caller), "cancelled after the worker ended");
  // The worker's cancelled pull also stopped the stream from the consumer side.
  EXPECT_TRUE(continuation.isStopped());
}

TEST(Cancellation, WaitingForATaskDoesNotPassCancellationOnWithoutAHandler) {
  Gate gate;
  const TaskHandle<int> worker = startTask(TaskPriority::utility, [&gate]() -> Task<int> {
    co_await gate.opened();
    co_return isCancelled() ? -1 : 5;
  });
  const TaskHandle<int> joiner = startTask(TaskPriority::utility, [worker]() -> Task<int> { co_return co_await worker; });
  joiner.cancel();
  // Cancelling the awaiting task with no handler scope leaves the awaited task uncancelled, so it
  // returns 5 rather than -1.
  EXPECT_FALSE(worker.isCancelled());
  gate.open();
  EXPECT_EQ(blockingWait(joiner), 5);
}

}  // namespace
}  // namespace Concurrency
