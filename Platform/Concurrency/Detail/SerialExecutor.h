// Internal to Platform/Concurrency: the serial executor behind an Actor. Runs its jobs one at a
// time, in arrival order, by draining its queue from a job on the shared pool. Any thread may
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

 private:
  void drain();

  struct Job {
    std::coroutine_handle<> coroutine;
    TaskRecordBase* task;
  };
  std::mutex mutex_;
  std::deque<Job> jobs_;                               // guarded by mutex_
  std::shared_ptr<SerialExecutor> selfWhileDraining_;  // guarded by mutex_; set while draining
};

}  // namespace Concurrency::Detail
