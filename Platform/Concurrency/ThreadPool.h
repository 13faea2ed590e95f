// ThreadPool: worker threads that run jobs at two priorities; a queued user-initiated job always
// starts before any queued utility job, and jobs of one priority start in the order queued.
// The runtime runs every task on ThreadPool::shared(). Any thread may enqueue; the destructor runs
// what is still queued, then joins the workers.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Platform/Concurrency/TaskPriority.h"

namespace Concurrency {

class ThreadPool {
 public:
  using Job = std::function<void()>;

  explicit ThreadPool(unsigned threadCount);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  // The process's pool: one thread per core, started on first use, kept until the process ends.
  static ThreadPool& shared();

  // True on a worker thread of any pool (where blocking on a task could deadlock).
  static bool isWorkerThread() noexcept;

  void enqueue(TaskPriority priority, Job job);
  unsigned threadCount() const noexcept { return static_cast<unsigned>(workers_.size()); }

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable jobQueued_;
  std::deque<Job> userInitiatedJobs_;  // guarded by mutex_
  std::deque<Job> utilityJobs_;        // guarded by mutex_
  bool stopping_ = false;              // guarded by mutex_
  std::vector<std::thread> workers_;
};

}  // namespace Concurrency
