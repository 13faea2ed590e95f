/*
 * Checks actor isolation on top of the task scheduler: one actor's operations do not overlap, an
 * operation suspended on unfinished work lets another run, and awaiting finished work keeps the
 * actor. Further tests check that calls hop onto the callee's actor and back, and that a call to
 * an idle actor from a pool task stays on the calling thread. Journal records interleavings in an
 * EventLog, and Counter counts overlaps in a faults field. Each test drives them from tasks made
 * with startTask and joins them with blockingWait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/Actor.h"
#include "Platform/Concurrency/TaskHandle.h"
#include "tests/Concurrency/TestSupport.h"
#include "tests/Support/EventLog.h"
#include "tests/Support/Eventually.h"

namespace Concurrency {
namespace {

using namespace std::chrono_literals;
using Testing::Gate;
using TestSupport::EventLog;
using TestSupport::eventually;
using TestSupport::finishesWithin;

// Declared ahead so Journal::callsNotIsolated can call it; it is a free coroutine, not an actor
// member.
Task<void> notIsolated(const Actor& actor, bool& wasOnActor);

// The calling thread, read afresh on every call: a coroutine may go on on another thread, and the
// compiler would otherwise reuse the id it read before a co_await.
[[gnu::noinline]] std::thread::id currentThread() {
  // The empty asm with a memory clobber keeps the compiler from treating the thread id as
  // unchanged between calls.
  asm volatile("" ::: "memory");
  return std::this_thread::get_id();
}

// An actor whose operations write a log, so a test can see how they interleaved.
class Journal : public Actor {
 public:
  explicit Journal(EventLog& log) : log_(log) {}

  Task<void> waitThenWrite(std::string name, TaskHandle<void> waitFor) {
    log_.add(name + " starts");
    // While suspended here on unfinished work, this operation leaves the actor free for other
    // operations.
    co_await waitFor;
    log_.add(name + " ends");
  }
  Task<void> write(std::string entry) {
    log_.add(std::move(entry));
    co_return;
  }
  // Blocks the actor until `go` is set, then awaits a finished task.
  Task<void> blockThenAwaitFinished(const std::atomic<bool>& go, TaskHandle<void> finished) {
    log_.add("A starts");
    while (!go.load()) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);  // lets the waiting operation reach the actor's queue
    // finished has already completed, so this await keeps the actor and B stays queued until A
    // ends.
    co_await finished;
    log_.add("A ends");
  }
  // isCurrent is read inside the operation body, so it reports whether the body ran on this actor.
  Task<bool> isOnActor() { co_return isCurrent(); }
  Task<std::thread::id> threadOfOperation() { co_return currentThread(); }
  Task<bool> callsNotIsolated() {
    bool wasOnActor = false;
    co_await notIsolated(*this, wasOnActor);
    co_return wasOnActor;
  }

 private:
  EventLog& log_;
};

Task<void> notIsolated(const Actor& actor, bool& wasOnActor) {
  wasOnActor = actor.isCurrent();
  co_return;
}

// Counts operations without a lock; each operation checks that it has the actor to itself,
// before and after a wait that resumes it from another thread.
class Counter : public Actor {
 public:
  Task<void> incrementTwice() {
    enter();
    // The awaited task runs on the utility pool, so this operation may resume on another thread,
    // and isCurrent must still hold afterwards.
    co_await startTask(TaskPriority::utility, []() -> Task<void> { co_return; });
    if (!isCurrent()) ++faults_;
    enter();
  }
  Task<int> total() { co_return count_; }
  Task<int> faults() { co_return faults_; }

 private:
  // A non-atomic read, spin and write of count_, with inside_ marking the span: overlapping
  // operations would add to faults_ or lose increments.
  void enter() {
    if (inside_) ++faults_;
    inside_ = true;
    const int before = count_;
    Testing::spin(50);
    count_ = before + 1;
    inside_ = false;
  }
  // Plain fields with no lock; only the actor's one-at-a-time rule protects them.
  bool inside_ = false;
  int count_ = 0;
  int faults_ = 0;
};

TEST(Actor, OperationThatAwaitsLetsASecondOperationRunAndFinishFirst) {
  EventLog log;
  auto journal = std::make_shared<Journal>(log);
  Gate gate;
  const TaskHandle<void> first = startTask(TaskPriority::utility, [journal, &gate]() -> Task<void> {
    co_await journal->waitThenWrite("A", gate.opened());
  });
  ASSERT_TRUE(log.waitFor("A starts"));
  const TaskHandle<void> second =
      startTask(TaskPriority::utility, [journal]() -> Task<void> { co_await journal->write("B"); });
  // B must finish while A waits on the closed gate, which gives the order A starts, B, A ends.
  EXPECT_TRUE(finishesWithin(second));
  gate.open();
  blockingWait(first);
  blockingWait(second);
  EXPECT_EQ(log.events(), (std::vector<std::string>{"A starts", "B", "A ends"}));
}

TEST(Actor, AwaitingAFinishedTaskKeepsTheActor) {
  EventLog log;
  auto journal = std::make_shared<Journal>(log);
  const TaskHandle<void> finished = startTask(TaskPriority::utility, []() -> Task<void> { co_return; });
  // Joined first, so the task is certainly complete when A awaits it.
  blockingWait(finished);
  std::atomic<bool> secondIsCalling{false};
  const TaskHandle<void> first = startTask(TaskPriority::utility, [&]() -> Task<void> {
    co_await journal->blockThenAwaitFinished(secondIsCalling, finished);
  });
  ASSERT_TRUE(log.waitFor("A starts"));
  const TaskHandle<void> second = startTask(TaskPriority::utility, [&]() -> Task<void> {
    // The flag is set just before the call; A's 20 ms sleep gives this call time to reach the
    // actor's queue.
    secondIsCalling = true;
    co_await journal->write("B");
  });
  blockingWait(first);
  blockingWait(second);
  EXPECT_EQ(log.events(), (std::vector<std::string>{"A starts", "A ends", "B"}));
}

TEST(Actor, RunsOneOperationAtATimeAndResumesOnTheActor) {
  auto counter = std::make_shared<Counter>();
  constexpr int tasksCount = 8;
  constexpr int operationsPerTask = 200;
  std::vector<TaskHandle<void>> tasks;
  for (int index = 0; index < tasksCount; ++index) {
    // Tasks alternate between two priorities on the same actor; 8 tasks * 200 calls * 2 increments
    // = 3200.
    tasks.push_back(startTask(index % 2 == 0 ? TaskPriority::utility : TaskPriority::userInitiated,
                              [counter]() -> Task<void> {
                                for (int operation = 0; operation < operationsPerTask; ++operation) {
                                  co_await counter->incrementTwice();
                                }
                              }));
  }
  for (const TaskHandle<void>& task : tasks) blockingWait(task);
  // The fields are read through actor operations too, after every task has been joined.
  EXPECT_EQ(blockingWait(startTask(TaskPriority::utility, counter->total())), 2 * tasksCount * operationsPerTask);
  EXPECT_EQ(blockingWait(startTask(TaskPriority::utility, counter->faults())), 0);
}

TEST(Actor, CallingAnOperationHopsOntoTheActorAndBack) {
  EventLog log;
  auto journal = std::make_shared<Journal>(log);
  auto other = std::make_shared<Journal>(log);
  const auto where = blockingWait(startTask(TaskPriority::utility, [journal, other]() -> Task<std::vector<bool>> {
    const bool inside = co_await journal->isOnActor();
    // Read after the await, back in the task outside the actor, so it must be false.
    const bool afterOnJournal = journal->isCurrent();
    co_return std::vector{inside, afterOnJournal};
  }));
  EXPECT_EQ(where, (std::vector{true, false}));

  // From one actor's operation to another's and back.
  struct Caller : Actor {
    Task<std::vector<bool>> call(std::shared_ptr<Journal> callee) {
      const bool calleeInside = co_await callee->isOnActor();
      // After the await, the caller is back on its own actor and not on the callee's.
      co_return std::vector{calleeInside, isCurrent(), callee->isCurrent()};
    }
  };
  auto caller = std::make_shared<Caller>();
  EXPECT_EQ(blockingWait(startTask(TaskPriority::utility, caller->call(journal))), (std::vector{true, true, false}));
}

TEST(Actor, CallFromAPoolTaskToAnIdleActorStaysOnTheCallingThread) {
  EventLog log;
  auto journal = std::make_shared<Journal>(log);
  // Several calls, so that a hop to another worker would show even if it sometimes lands back.
  const int callsThatMoved = blockingWait(startTask(TaskPriority::utility, [journal]() -> Task<int> {
    int moved = 0;
    for (int call = 0; call < 20; ++call) {
      const std::thread::id before = currentThread();
      const std::thread::id inside = co_await journal->threadOfOperation();
      const std::thread::id after = currentThread();
      // A call counts as moved if the body or the code after it ran on a thread other than the one
      // before the call.
      if (inside != before || after != before) ++moved;
    }
    co_return moved;
  }));
  EXPECT_EQ(callsThatMoved, 0);
}

TEST(Actor, OperationWaitingForAnotherActorLeavesItsActorFreeWhileThatOperationRuns) {
  struct Blocker : Actor {
    Task<void> blockUntil(std::atomic<bool>& running, const std::atomic<bool>& release) {
      running = true;
      while (!release.load()) std::this_thread::yield();
      co_return;
    }
  };
  struct Caller : Actor {
    Task<void> callBlocker(std::shared_ptr<Blocker> blocker, std::atomic<bool>& running,
                           const std::atomic<bool>& release) {
      co_await blocker->blockUntil(running, release);
    }
    Task<void> nothing() { co_return; }
  };
  auto blocker = std::make_shared<Blocker>();
  auto caller = std::make_shared<Caller>();
  std::atomic<bool> running{false};
  std::atomic<bool> release{false};
  const TaskHandle<void> first = startTask(TaskPriority::utility, caller->callBlocker(blocker, running, release));
  ASSERT_TRUE(eventually([&running] { return running.load(); }));
  const TaskHandle<void> second = startTask(TaskPriority::utility, caller->nothing());
  // caller->nothing must get through while callBlocker waits on the blocker, which shows caller's
  // actor is free.
  EXPECT_TRUE(finishesWithin(second));
  release = true;
  blockingWait(first);
  blockingWait(second);
}

TEST(Actor, CoroutineThatIsNotIsolatedRunsOnTheActorItIsCalledFrom) {
  EventLog log;
  auto journal = std::make_shared<Journal>(log);
  EXPECT_TRUE(blockingWait(startTask(TaskPriority::utility, journal->callsNotIsolated())));
}

TEST(Actor, MayBeReleasedRightAfterItsLastOperation) {
  EventLog log;
  for (int round = 0; round < 200; ++round) {
    auto journal = std::make_shared<Journal>(log);
    const TaskHandle<void> task = startTask(TaskPriority::utility, [journal = std::move(journal)]() mutable -> Task<void> {
      co_await journal->write("entry");
      // Drops the task's shared_ptr right after the operation returns; 200 rounds give the release
      // many chances to meet the actor's own finishing work.
      journal.reset();
    });
    blockingWait(task);
  }
  // One entry per round.
  EXPECT_EQ(log.events().size(), 200u);
}

}  // namespace
}  // namespace Concurrency
