// Internal to Platform/Concurrency: the serial executor behind an Actor. Runs its jobs one at a
// time, in arrival order, by draining its queue from a job on the shared pool; a job that finds it
// idle may instead run at once on the thread that brings it (runHereOrEnqueue). Any thread may
// enqueue. It keeps itself alive while a drain is queued or running, so the actor that owns it may
// go away as soon as its last operation has ended.
#pragma once

#include <coroutine>
#include <deque>
#include <memory>
#include <mutex>

namespace Concurrency::Detail {

class TaskRecordBase;

class SerialExecutor : public std::enable_shared_from_this<SerialExecutor> {
 public:
  void enqueue(std::coroutine_handle<> coroutine, TaskRecordBase* task);
  // When the executor is idle (nothing queued, no drain), resumes `coroutine` on the calling thread
  // as the executor's only job and returns true once it has handed itself off; jobs that arrived
  // meanwhile are then drained on the pool. Otherwise queues it like enqueue() and returns false.
  bool runHereOrEnqueue(std::coroutine_handle<> coroutine, TaskRecordBase* task);

 private:
  void drain();
  // The end of a turn on the executor: stops draining when nothing is queued, else goes on in a
  // drain on the pool.
  void endTurn();

  struct Job {
    std::coroutine_handle<> coroutine;
    TaskRecordBase* task = nullptr;
  };
  std::mutex mutex_;
  std::deque<Job> jobs_;                               // guarded by mutex_
  std::shared_ptr<SerialExecutor> selfWhileDraining_;  // guarded by mutex_; set while a job runs or waits
};

}  // namespace Concurrency::Detail
