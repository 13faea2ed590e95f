/*
 * Runs the jobs of an actor's serial executor. enqueue and runHereOrEnqueue add jobs to a queue
 * under a mutex. The first job that finds the executor idle sets selfWhileDraining_, which both
 * marks a turn as running and keeps the executor alive. Jobs that come later only join the queue.
 * drain runs up to 64 jobs in one pool job, then endTurn either drops the self-reference or queues
 * another drain.
 */
#include "Platform/Concurrency/Actor.h"

#include "Platform/Concurrency/Detail/SerialExecutor.h"
#include "Platform/Concurrency/Detail/TaskRecord.h"
#include "Platform/Concurrency/ThreadPool.h"

namespace Concurrency {

namespace {
// Jobs one drain runs before it lets other work of the pool have the thread.
constexpr int jobsPerDrain = 64;
}

Actor::Actor() : executor_(std::make_shared<Detail::SerialExecutor>()) {}
Actor::~Actor() = default;

// Pointer comparison only: true when this thread's current context carries this actor's executor.
bool Actor::isCurrent() const noexcept { return Detail::currentContext().executor == executor_.get(); }

namespace Detail {

SerialExecutor* executorOf(const Actor& actor) noexcept { return actor.executor_.get(); }

void SerialExecutor::enqueue(std::coroutine_handle<> coroutine, TaskRecordBase* task) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({coroutine, task});
    // A turn is already running and will reach this job; a second drain would run the actor's jobs
    // at the same time.
    if (selfWhileDraining_) return;
    selfWhileDraining_ = shared_from_this();
  }
  ThreadPool::shared().enqueue(task->priority(), [this] { drain(); });
}

bool SerialExecutor::runHereOrEnqueue(std::coroutine_handle<> coroutine, TaskRecordBase* task) {
  {
    std::lock_guard lock(mutex_);
    if (selfWhileDraining_) {
      jobs_.push_back({coroutine, task});
      return false;
    }
    selfWhileDraining_ = shared_from_this();
  }
  resumeInContext(coroutine, {task, this});
  // Jobs that were queued while the coroutine ran here go on in a pool drain, not on this thread.
  endTurn();
  return true;
}

void SerialExecutor::drain() {
  for (int run = 0; run < jobsPerDrain; ++run) {
    Job job;
    {
      std::lock_guard lock(mutex_);
      if (jobs_.empty()) break;
      job = jobs_.front();
      jobs_.pop_front();
    }
    resumeInContext(job.coroutine, {job.task, this});
  }
  endTurn();
}

void SerialExecutor::endTurn() {
  std::unique_lock lock(mutex_);
  if (jobs_.empty()) {
    std::shared_ptr<SerialExecutor> self = std::move(selfWhileDraining_);
    lock.unlock();
    return;  // `self` may be the last reference: nothing of the executor is touched after this
  }
  // The next drain runs at the priority of the task of the oldest waiting job.
  const TaskPriority priority = jobs_.front().task->priority();
  lock.unlock();
  ThreadPool::shared().enqueue(priority, [this] { drain(); });
}

}  // namespace Detail
}  // namespace Concurrency
