/*
 * Covers Task coroutines and the TaskHandle returned by startTask. It checks values and errors
 * reaching every awaiter, cancellation that leaves a result unchanged, lambda captures kept for
 * the task's life, move-only results, priority inheritance, and the refusal of blockingWait on
 * pool workers. Tasks are composed by awaiting one inside another, as addOne does. Both co_await
 * on a handle and blockingWait from the test thread read the same result.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/Concurrency/Cancellation.h"
#include "Platform/Concurrency/TaskHandle.h"
#include "tests/Concurrency/TestSupport.h"

namespace Concurrency {
namespace {

using Testing::Gate;

Task<int> answer() { co_return 42; }

Task<int> failing() {
  // The co_return below makes this a coroutine, so the throw is stored in the task and reaches its
  // awaiters instead of escaping failing() itself.
  throw std::runtime_error("boom");
  co_return 0;
}

// Awaiting the moved inner Task gives its value, so 42 passed through two addOne layers becomes
// 44.
Task<int> addOne(Task<int> inner) { co_return co_await std::move(inner) + 1; }

TEST(Task, AwaitingGivesTheValue) {
  EXPECT_EQ(blockingWait(startTask(TaskPriority::utility, answer())), 42);
  EXPECT_EQ(blockingWait(startTask(TaskPriority::utility, addOne(addOne(answer())))), 44);
}

TEST(Task, ErrorThrownInTheTaskReachesEveryAwaiter) {
  const TaskHandle<int> task = startTask(TaskPriority::utility, addOne(failing()));
  const TaskHandle<std::string> awaiter = startTask(TaskPriority::utility, [task]() -> Task<std::string> {
    try {
      co_await task;
    } catch (const std::runtime_error& error) {
      co_return error.what();
    }
    co_return "no error";
  });
  EXPECT_EQ(blockingWait(awaiter), "boom");
  // The handle keeps the error, so the test thread sees it again after the awaiter did.
  EXPECT_THROW(blockingWait(task), std::runtime_error);
}

TEST(Task, CancelledTaskThatFinishesNormallyGivesItsValue) {
  Gate gate;
  const TaskHandle<int> task = startTask(TaskPriority::utility, [&gate]() -> Task<int> {
    co_await gate.opened();
    co_return 7;
  });
  task.cancel();
  gate.open();
  // cancel() only sets the flag. A body that never checks it finishes normally with 7, and
  // isCancelled() still reports true.
  EXPECT_EQ(blockingWait(task), 7);
  EXPECT_TRUE(task.isCancelled());
}

TEST(Task, LambdaCapturesLiveAsLongAsTheTask) {
  Gate gate;
  const TaskHandle<std::string> task =
      startTask(TaskPriority::utility, [&gate, text = std::string(100, 'x')]() -> Task<std::string> {
        co_await gate.opened();
        co_return text;
      });
  gate.open();
  EXPECT_EQ(blockingWait(task), std::string(100, 'x'));
}

TEST(Task, ValueThatCannotBeCopiedReachesTheAwaiter) {
  const TaskHandle<std::unique_ptr<int>> task =
      startTask(TaskPriority::utility, []() -> Task<std::unique_ptr<int>> { co_return std::make_unique<int>(3); });
  EXPECT_EQ(*blockingWait(task), 3);
}

TEST(Task, TaskStartedWithoutPriorityInheritsItsCreatorsPriority) {
  for (const TaskPriority outer : {TaskPriority::utility, TaskPriority::userInitiated}) {
    const auto observed = blockingWait(startTask(outer, []() -> Task<std::vector<std::optional<TaskPriority>>> {
      // startTask without a priority takes the priority of the task that calls it, and
      // currentTaskPriority() reports that priority.
      const auto inherited = co_await startTask([]() -> Task<std::optional<TaskPriority>> {
        co_return currentTaskPriority();
      });
      const auto explicitUtility = co_await startTask(TaskPriority::utility, []() -> Task<std::optional<TaskPriority>> {
        co_return currentTaskPriority();
      });
      co_return std::vector{currentTaskPriority(), inherited, explicitUtility};
    }));
    EXPECT_EQ(observed, (std::vector<std::optional<TaskPriority>>{outer, outer, TaskPriority::utility}));
  }
  // Outside any task there is no priority.
  EXPECT_EQ(currentTaskPriority(), std::nullopt);
}

TEST(Task, BlockingWaitOnAWorkerThreadIsRefused) {
  const TaskHandle<int> other = startTask(TaskPriority::utility, answer());
  const bool refused = blockingWait(startTask(TaskPriority::utility, [other]() -> Task<bool> {
    try {
      // Inside a task on a pool worker, blockingWait throws std::logic_error instead of blocking
      // the worker.
      blockingWait(other);
    } catch (const std::logic_error&) {
      co_return true;
    }
    co_return false;
  }));
  EXPECT_TRUE(refused);
  EXPECT_EQ(blockingWait(other), 42);
}

TEST(Task, ManyTasksAwaitingEachOther) {
  std::atomic<int> bodiesRun{0};
  std::vector<TaskHandle<int>> tasks;
  for (int index = 0; index < 500; ++index) {
    tasks.push_back(startTask(index % 2 == 0 ? TaskPriority::utility : TaskPriority::userInitiated,
                              [index, &bodiesRun]() -> Task<int> {
                                bodiesRun.fetch_add(1);
                                co_return index;
                              }));
  }
  const int sum = blockingWait(startTask(TaskPriority::utility, [tasks]() -> Task<int> {
    int total = 0;
    for (const TaskHandle<int>& task : tasks) total += co_await task;
    co_return total;
  }));
  // 0+1+...+499 is 124750, and each of the 500 bodies ran exactly once even though the two
  // priorities were mixed.
  EXPECT_EQ(sum, 499 * 500 / 2);
  EXPECT_EQ(bodiesRun.load(), 500);
}

}  // namespace
}  // namespace Concurrency
