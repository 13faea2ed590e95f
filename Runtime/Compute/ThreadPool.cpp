#include "Runtime/Compute/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "Platform/Foundation/Precondition.h"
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
  FOUNDATION_REQUIRE(threads <= maximumThreads, "a pool has at most maximumThreads threads");
  const std::size_t total = std::max<std::size_t>(threads, 1);
  workers_.reserve(total - 1);
  for (std::size_t i = 1; i < total; ++i) workers_.emplace_back([this] { workerLoop(); });
}

ThreadPool::~ThreadPool() {
  FOUNDATION_REQUIRE(!insideJob, "no job destroys a pool (setThreadCount)");
  FOUNDATION_REQUIRE(idle(), "a pool is destroyed (setThreadCount) only while no job runs on it");
  stopping_.store(true);
  posted_.fetch_add(1);
  posted_.notify_all();
  for (auto& worker : workers_) worker.join();
}

bool ThreadPool::idle() {
  // A job's caller holds the mutex while the job runs. Called outside jobs only, so never by
  // the mutex's owner.
  if (!jobMutex_.try_lock()) return false;
  jobMutex_.unlock();
  return true;
}

std::uint32_t ThreadPool::runChunks() {
  const bool wasInside = insideJob;
  insideJob = true;
  std::uint32_t ran = 0;
  std::size_t chunks = 0;
  std::uint64_t generation = 0;
  std::int64_t busy = 0;
  for (;;) {
    // A job cannot end while this thread holds unreported chunks of it, so every chunk taken
    // here belongs to one job; a claim past that job's end may name the next one, whose chunk
    // this thread then runs.
    const std::uint64_t claim = claim_.fetch_add(1, std::memory_order_acq_rel);
    generation = generationOf(claim);
    chunks = chunkCountOf(claim);
    const std::size_t chunk = chunkOf(claim);
    if (chunk >= chunks) break;
    const std::size_t begin = chunk * job_.chunkSize;
    const auto started = job_.profiled ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    (*job_.task)(begin, std::min(job_.count, begin + job_.chunkSize));
    if (job_.profiled)
      busy += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
    ++ran;
  }
  if (ran > 0) {
    if (job_.profiled) busyNanoseconds_.fetch_add(busy, std::memory_order_relaxed);
    if (finished_.fetch_add(ran, std::memory_order_acq_rel) + ran == chunks) finished_.notify_all();
  }
  insideJob = wasInside;
  return static_cast<std::uint32_t>(generation);
}

void ThreadPool::workerLoop() {
  // The generation of the last job this thread took part in: 0 at construction, so a job posted
  // before this thread ran is not missed. It may run ahead of posted_ (a thread that takes a
  // chunk of a job its caller has not posted yet), so only a later generation is a new job.
  std::uint32_t seen = 0;
  const auto isNew = [&](std::uint32_t posted) { return static_cast<std::int32_t>(posted - seen) > 0; };
  for (;;) {
    std::uint32_t posted = posted_.load(std::memory_order_acquire);
    for (int i = 0; !isNew(posted) && i < spinRounds; ++i) {
      cpuRelax();
      posted = posted_.load(std::memory_order_acquire);
    }
    while (!isNew(posted)) {
      // Sleep; a caller that posts a job after the count went up wakes us, one posted before
      // ends the wait at once (both sides sequentially consistent).
      sleepers_.fetch_add(1, std::memory_order_seq_cst);
      posted_.wait(posted, std::memory_order_seq_cst);
      sleepers_.fetch_sub(1, std::memory_order_relaxed);
      posted = posted_.load(std::memory_order_acquire);
    }
    if (stopping_.load()) return;
    seen = runChunks();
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
  std::size_t chunks = std::min({(count + grain - 1) / grain, threadCount() * 4, maximumChunks});
  job_.task = &task;
  job_.count = count;
  job_.chunkSize = (count + chunks - 1) / chunks;
  job_.profiled = Profile::enabled();
  chunks = (count + job_.chunkSize - 1) / job_.chunkSize;
  const auto started = job_.profiled ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
  busyNanoseconds_.store(0, std::memory_order_relaxed);
  finished_.store(0, std::memory_order_relaxed);
  const std::uint64_t generation = (generationOf(claim_.load(std::memory_order_relaxed)) + 1) & 0xffffffffu;
  claim_.store(generation << 32 | chunks << 16, std::memory_order_release);
  posted_.store(static_cast<std::uint32_t>(generation), std::memory_order_seq_cst);
  if (sleepers_.load(std::memory_order_seq_cst) != 0) posted_.notify_all();
  runChunks();
  std::uint32_t finished = finished_.load(std::memory_order_acquire);
  for (int i = 0; finished != chunks && i < finishSpinRounds; ++i) {
    cpuRelax();
    finished = finished_.load(std::memory_order_acquire);
  }
  while (finished != chunks) {
    finished_.wait(finished, std::memory_order_acquire);
    finished = finished_.load(std::memory_order_acquire);
  }
  if (job_.profiled)
    Profile::addSection(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(),
                        static_cast<double>(busyNanoseconds_.load()) * 1e-9, threadCount());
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
