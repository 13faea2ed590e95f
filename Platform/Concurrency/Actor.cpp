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

bool Actor::isCurrent() const noexcept { return Detail::currentContext().executor == executor_.get(); }

namespace Detail {

SerialExecutor* executorOf(const Actor& actor) noexcept { return actor.executor_.get(); }

void SerialExecutor::enqueue(std::coroutine_handle<> coroutine, TaskRecordBase* task) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({coroutine, task});
    if (selfWhileDraining_) return;
    selfWhileDraining_ = shared_from_this();
  }
  ThreadPool::shared().enqueue(task->priority(), [this] { drain(); });
}

void SerialExecutor::drain() {
  for (int run = 0; run < jobsPerDrain; ++run) {
    std::unique_lock lock(mutex_);
    if (jobs_.empty()) {
      std::shared_ptr<SerialExecutor> self = std::move(selfWhileDraining_);
      lock.unlock();
      return;  // `self` may be the last reference: nothing of the executor is touched after this
    }
    const Job job = jobs_.front();
    jobs_.pop_front();
    lock.unlock();
    resumeInContext(job.coroutine, {job.task, this});
  }
  // A long queue: let other work of the pool have the thread, then go on.
  TaskPriority priority = TaskPriority::utility;
  {
    std::lock_guard lock(mutex_);
    if (!jobs_.empty()) priority = jobs_.front().task->priority();
  }
  ThreadPool::shared().enqueue(priority, [this] { drain(); });
}

}  // namespace Detail
}  // namespace Concurrency
