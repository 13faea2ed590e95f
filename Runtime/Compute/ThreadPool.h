// ThreadPool: the compute layer's own worker threads. parallelFor() splits a range into chunks
// that the calling thread and the workers take in turn, and returns when all are done. Workers
// spin briefly between jobs (kernels of one forward pass follow each other closely), then sleep.
// A job never waits for a worker that has not picked it up yet, so a worker the system has
// descheduled (a busy machine) delays no one unless it holds a chunk.
// One job runs at a time: concurrent callers wait for each other; a call made from inside a job
// runs inline. The process-wide pool is threadPool(); setThreadCount() replaces it and must not
// be called while a job runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace Compute {

class ThreadPool {
 public:
  // A reference to a callable taking (begin, end); the callable must outlive the call.
  class RangeTask {
   public:
    template <typename F>
    RangeTask(const F& function)  // NOLINT: implicit on purpose
        : object_(&function), call_([](const void* object, std::size_t begin, std::size_t end) {
            (*static_cast<const F*>(object))(begin, end);
          }) {}
    void operator()(std::size_t begin, std::size_t end) const { call_(object_, begin, end); }

   private:
    const void* object_;
    void (*call_)(const void*, std::size_t, std::size_t);
  };

  explicit ThreadPool(std::size_t threads);  // total threads, the caller included
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  std::size_t threadCount() const { return workers_.size() + 1; }

  // Runs task(begin, end) over [0, count) in chunks of at least `grain` items.
  void parallelFor(std::size_t count, std::size_t grain, RangeTask task);

 private:
  // One parallelFor call; lives on the caller's stack while workers may see it.
  struct Job {
    const RangeTask* task;
    std::size_t count;
    std::size_t chunkSize;
    std::size_t chunkCount;
    std::atomic<std::size_t> nextChunk{0};
    std::atomic<std::size_t> finishedChunks{0};
    bool profiled = false;
    std::atomic<std::int64_t> busyNanoseconds{0};  // time in chunks, all threads, when profiled
  };
  void workerLoop();
  static void runChunks(Job& job);

  std::vector<std::thread> workers_;
  std::mutex jobMutex_;
  std::atomic<std::uint64_t> generation_{0};  // bumped for every job (and to stop)
  std::atomic<Job*> job_{nullptr};
  std::atomic<std::size_t> workersInside_{0};  // workers between picking up job_ and leaving it
  std::atomic<bool> stopping_{false};
};

ThreadPool& threadPool();
void setThreadCount(std::size_t threads);  // 0 means one per hardware thread
std::size_t hardwareThreadCount();

}  // namespace Compute
