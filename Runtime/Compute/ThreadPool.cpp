#include "Runtime/Compute/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "Runtime/Compute/Profile.h"

namespace Compute {
namespace {

thread_local bool insideJob = false;

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

constexpr int spinRounds = 20000;  // about 100 microseconds of polling before sleeping
// The caller of a job polls longer for its last chunks: they take up to a few milliseconds, and
// waking a sleeping caller costs tens of microseconds on every one of a forward pass's jobs.
constexpr int finishSpinRounds = 400000;

}  // namespace

ThreadPool::ThreadPool(std::size_t threads) {
  const std::size_t total = std::max<std::size_t>(threads, 1);
  workers_.reserve(total - 1);
  for (std::size_t i = 1; i < total; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
  stopping_.store(true);
  generation_.fetch_add(1);
  generation_.notify_all();
  for (auto& worker : workers_) worker.join();
}

void ThreadPool::runChunks(Job& job) {
  const bool wasInside = insideJob;
  insideJob = true;
  for (;;) {
    const std::size_t chunk = job.nextChunk.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= job.chunkCount) break;
    const std::size_t begin = chunk * job.chunkSize;
    const auto started = job.profiled ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    (*job.task)(begin, std::min(job.count, begin + job.chunkSize));
    if (job.profiled)
      job.busyNanoseconds.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count(),
                                    std::memory_order_relaxed);
    if (job.finishedChunks.fetch_add(1, std::memory_order_acq_rel) + 1 == job.chunkCount)
      job.finishedChunks.notify_all();
  }
  insideJob = wasInside;
}

void ThreadPool::workerLoop() {
  std::uint64_t seen = 0;  // the generation at construction: a job posted before this thread ran is not missed
  for (;;) {
    std::uint64_t current = generation_.load(std::memory_order_acquire);
    for (int i = 0; current == seen && i < spinRounds; ++i) {
      cpuRelax();
      current = generation_.load(std::memory_order_acquire);
    }
    while (current == seen) {
      generation_.wait(seen, std::memory_order_acquire);
      current = generation_.load(std::memory_order_acquire);
    }
    seen = current;
    if (stopping_.load()) return;
    workersInside_.fetch_add(1, std::memory_order_seq_cst);
    if (Job* job = job_.load(std::memory_order_seq_cst)) runChunks(*job);
    workersInside_.fetch_sub(1, std::memory_order_acq_rel);
  }
}

void ThreadPool::parallelFor(std::size_t count, std::size_t grain, RangeTask task) {
  if (count == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  if (workers_.empty() || insideJob || count <= grain) {
    task(0, count);
    return;
  }
  std::lock_guard lock(jobMutex_);
  // About four chunks per thread balances uneven progress (other load on the machine) against
  // the cost of taking a chunk.
  const std::size_t chunks = std::min((count + grain - 1) / grain, threadCount() * 4);
  Job job;
  job.profiled = Profile::enabled();
  const auto started = job.profiled ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  job.task = &task;
  job.count = count;
  job.chunkSize = (count + chunks - 1) / chunks;
  job.chunkCount = (count + job.chunkSize - 1) / job.chunkSize;
  job_.store(&job, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  generation_.notify_all();
  runChunks(job);
  std::size_t finished = job.finishedChunks.load(std::memory_order_acquire);
  for (int i = 0; finished != job.chunkCount && i < finishSpinRounds; ++i) {
    cpuRelax();
    finished = job.finishedChunks.load(std::memory_order_acquire);
  }
  while (finished != job.chunkCount) {
    job.finishedChunks.wait(finished, std::memory_order_acquire);
    finished = job.finishedChunks.load(std::memory_order_acquire);
  }
  // Workers that picked the job up have no chunk left to run; wait until they let go of it. The
  // store and the load are sequentially consistent, as are the worker's count and job load: with
  // weaker orders the store could still be buffered while a worker that is not yet counted reads
  // the job about to go out of scope.
  job_.store(nullptr, std::memory_order_seq_cst);
  while (workersInside_.load(std::memory_order_seq_cst) != 0) cpuRelax();
  if (job.profiled)
    Profile::addSection(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                        static_cast<double>(job.busyNanoseconds.load()) * 1e-9, threadCount());
}

std::size_t hardwareThreadCount() {
  return std::max<std::size_t>(std::thread::hardware_concurrency(), 1);
}

namespace {
std::mutex poolMutex;
std::unique_ptr<ThreadPool>& poolSlot() {
  static auto* slot = new std::unique_ptr<ThreadPool>();
  return *slot;
}
}  // namespace

ThreadPool& threadPool() {
  std::lock_guard lock(poolMutex);
  auto& slot = poolSlot();
  if (!slot) slot = std::make_unique<ThreadPool>(hardwareThreadCount());
  return *slot;
}

void setThreadCount(std::size_t threads) {
  std::lock_guard lock(poolMutex);
  auto& slot = poolSlot();
  const std::size_t wanted = threads == 0 ? hardwareThreadCount() : threads;
  if (slot && slot->threadCount() == wanted) return;
  slot.reset();
  slot = std::make_unique<ThreadPool>(wanted);
}

}  // namespace Compute
