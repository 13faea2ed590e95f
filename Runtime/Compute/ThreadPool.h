// ThreadPool: the compute layer's own worker threads. parallelFor() splits a range into chunks
// that the calling thread and the workers take in turn, and returns when all are done. Workers
// spin briefly between jobs (kernels of one forward pass follow each other closely), then sleep.
// A chunk is taken with one atomic addition on a word that names the job and its next chunk, and
// each thread reports the chunks it ran once, when none is left, so a job of a few microseconds
// costs few exchanges of cache lines between cores. A job never waits for a worker that has not
// picked it up yet, so a worker the system has descheduled (a busy machine) delays no one unless
// it holds a chunk.
// One job runs at a time: concurrent callers wait for each other; a call made from inside a job
// runs inline. The process-wide pool is threadPool(); setThreadCount() replaces it and must not
// be called while a job runs (nor from inside one); a pool is destroyed only when none runs.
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

  // A job's chunks, and the threads that may each take one claim past its last chunk, all fit in
  // the claim word's 16 bits of chunk numbers.
  static constexpr std::size_t maximumChunks = 4096;
  static constexpr std::size_t maximumThreads = 0xffff - maximumChunks;

  explicit ThreadPool(std::size_t threads);  // total threads, the caller included: at most maximumThreads
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  std::size_t threadCount() const { return workers_.size() + 1; }

  // Runs task(begin, end) over [0, count) in chunks of at least `grain` items.
  void parallelFor(std::size_t count, std::size_t grain, RangeTask task);

 private:
  // The job being run, written by its caller before it is published in claim_ and read by a
  // thread only after it has taken one of its chunks (the job cannot end before that chunk does).
  struct Job {
    const RangeTask* task = nullptr;
    std::size_t count = 0;
    std::size_t chunkSize = 0;
    bool profiled = false;
  };
  // claim_ holds the job's generation (bits 32-63), its chunk count (16-31) and the next chunk
  // to take (0-15); taking a chunk adds one.
  static std::uint64_t generationOf(std::uint64_t claim) { return claim >> 32; }
  static std::size_t chunkCountOf(std::uint64_t claim) { return (claim >> 16) & 0xffff; }
  static std::size_t chunkOf(std::uint64_t claim) { return claim & 0xffff; }

  // Whether no job runs (none holds the job mutex); for checks made outside jobs.
  bool idle();

  void workerLoop();
  // Takes and runs chunks of the latest job until none is left; returns that job's generation.
  std::uint32_t runChunks();

  std::vector<std::thread> workers_;
  std::mutex jobMutex_;
  Job job_;
  alignas(64) std::atomic<std::uint64_t> claim_{0};
  alignas(64) std::atomic<std::uint32_t> finished_{0};  // chunks of the job that have run
  std::atomic<std::int64_t> busyNanoseconds_{0};        // time in chunks, all threads, when profiled
  // The generation of the latest job, on a line of its own: waiting workers poll it without
  // slowing down the additions to claim_.
  alignas(64) std::atomic<std::uint32_t> posted_{0};
  std::atomic<std::uint32_t> sleepers_{0};
  std::atomic<bool> stopping_{false};
};

ThreadPool& threadPool();
void setThreadCount(std::size_t threads);  // 0 means one per hardware thread; at most ThreadPool::maximumThreads
std::size_t hardwareThreadCount();

}  // namespace Compute
