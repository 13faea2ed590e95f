#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstdlib>
#include <latch>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/TaskHandle.h"
#include "Platform/Concurrency/ThreadPool.h"
#include "tests/Concurrency/TestSupport.h"
#include "tests/Support/EventLog.h"

namespace Concurrency {
namespace {

using TestSupport::EventLog;

TEST(ThreadPool, QueuedUserInitiatedJobsRunBeforeQueuedUtilityJobs) {
  EventLog log;
  std::binary_semaphore release{0};
  {
    ThreadPool pool(1);
    pool.enqueue(TaskPriority::utility, [&release] { release.acquire(); });
    for (const char* name : {"utility 1", "user 1", "utility 2", "user 2"}) {
      const TaskPriority priority = name[0] == 'u' && name[1] == 's' ? TaskPriority::userInitiated : TaskPriority::utility;
      pool.enqueue(priority, [&log, name] { log.add(name); });
    }
    release.release();
  }  // the destructor runs what is queued, then joins
  EXPECT_EQ(log.events(), (std::vector<std::string>{"user 1", "user 2", "utility 1", "utility 2"}));
}

TEST(ThreadPool, UserInitiatedTaskOvertakesQueuedUtilityTask) {
  ThreadPool& pool = ThreadPool::shared();
  const unsigned workers = pool.threadCount();
  std::latch allBlocked(workers);
  std::latch allReleased(workers);
  std::counting_semaphore<> release(0);
  for (unsigned index = 0; index < workers; ++index) {
    pool.enqueue(TaskPriority::userInitiated, [&] {
      allBlocked.count_down();
      release.acquire();
      allReleased.count_down();
    });
  }
  allBlocked.wait();
  EventLog log;
  const TaskHandle<void> utility = startTask(TaskPriority::utility, [&log]() -> Task<void> {
    log.add("utility");
    co_return;
  });
  const TaskHandle<void> userInitiated = startTask(TaskPriority::userInitiated, [&log]() -> Task<void> {
    log.add("user-initiated");
    co_return;
  });
  release.release(1);  // one worker is free: it must take the user-initiated task first
  blockingWait(utility);
  blockingWait(userInitiated);
  release.release(workers - 1);
  allReleased.wait();
  EXPECT_EQ(log.events(), (std::vector<std::string>{"user-initiated", "utility"}));
}

TEST(ThreadPool, SharedPoolHasOneThreadPerCore) {
  EXPECT_EQ(ThreadPool::shared().threadCount(), std::max(1u, std::thread::hardware_concurrency()));
  EXPECT_FALSE(ThreadPool::isWorkerThread());
}

// The service ends itself with exit(0) from inside a task.
TEST(ThreadPoolDeathTest, ProcessMayExitFromInsideATask) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        startTask(TaskPriority::utility, []() -> Task<void> {
          std::exit(0);
          co_return;
        });
        std::this_thread::sleep_for(std::chrono::seconds(10));
        std::exit(1);
      },
      testing::ExitedWithCode(0), "");
}

// A coroutine that stops without handing itself back (here: it awaits something foreign; a body
// the compiler dropped looks the same) ends the process with a message instead of hanging.
TEST(ThreadPoolDeathTest, LostCoroutineEndsTheProcessWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        const TaskHandle<void> task = startTask(TaskPriority::utility, []() -> Task<void> {
          co_await std::suspend_always{};
        });
        blockingWait(task);
      },
      "stopped without handing itself to the runtime");
}

}  // namespace
}  // namespace Concurrency
