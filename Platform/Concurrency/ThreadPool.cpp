#include "Platform/Concurrency/ThreadPool.h"

#include <algorithm>

namespace Concurrency {

namespace {
thread_local bool onWorkerThread = false;
}

ThreadPool::ThreadPool(unsigned threadCount) {
  workers_.reserve(threadCount);
  for (unsigned index = 0; index < threadCount; ++index) workers_.emplace_back([this] { work(); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  jobQueued_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

ThreadPool& ThreadPool::shared() {
  // Never destroyed: the process may end (exit) from one of its jobs, and other threads may still
  // queue work while the process ends.
  static ThreadPool* const pool = new ThreadPool(std::max(1u, std::thread::hardware_concurrency()));
  return *pool;
}

bool ThreadPool::isWorkerThread() noexcept { return onWorkerThread; }

void ThreadPool::enqueue(TaskPriority priority, Job job) {
  {
    std::lock_guard lock(mutex_);
    (priority == TaskPriority::userInitiated ? userInitiatedJobs_ : utilityJobs_).push_back(std::move(job));
  }
  jobQueued_.notify_one();
}

void ThreadPool::work() {
  onWorkerThread = true;
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      jobQueued_.wait(lock, [this] { return stopping_ || !userInitiatedJobs_.empty() || !utilityJobs_.empty(); });
      std::deque<Job>& queue = !userInitiatedJobs_.empty() ? userInitiatedJobs_ : utilityJobs_;
      if (queue.empty()) return;  // stopping, and nothing is left to run
      job = std::move(queue.front());
      queue.pop_front();
    }
    job();
  }
}

}  // namespace Concurrency
