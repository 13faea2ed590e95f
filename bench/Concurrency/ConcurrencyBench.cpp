// Costs of the task runtime's basic steps, each next to the standard library's nearest
// equivalent measured in the same run. Every figure is wall time per round trip; repetitions
// give the median.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "Platform/Concurrency/Actor.h"
#include "Platform/Concurrency/TaskHandle.h"

namespace {

using Concurrency::Task;
using Concurrency::TaskPriority;

Task<void> nothing() { co_return; }

class EmptyActor : public Concurrency::Actor {
 public:
  Task<void> nothing() { co_return; }
};

// Runs the benchmark loop inside a task on the pool, as the service's own code runs.
template <class Step>
void runInTask(benchmark::State& state, Step step) {
  Concurrency::blockingWait(Concurrency::startTask(TaskPriority::userInitiated, [&state, &step]() -> Task<void> {
    for (auto _ : state) co_await step();
  }));
}

void taskStartFinishAwaitInTask(benchmark::State& state) {
  runInTask(state, [] { return Concurrency::startTask(TaskPriority::userInitiated, nothing()); });
}

void taskStartFinishBlockingWait(benchmark::State& state) {
  for (auto _ : state) Concurrency::blockingWait(Concurrency::startTask(TaskPriority::userInitiated, nothing()));
}

void actorCallHopOnAndBack(benchmark::State& state) {
  auto actor = std::make_shared<EmptyActor>();
  runInTask(state, [&actor] { return actor->nothing(); });
}

void peerStdAsyncRoundTrip(benchmark::State& state) {
  for (auto _ : state) std::async(std::launch::async, [] {}).get();
}

// One long-lived thread; each round trip hands it a job and waits for the job's end.
void peerMutexConditionHandOff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable changed;
  bool jobPosted = false;
  bool stopping = false;
  std::thread worker([&] {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return jobPosted || stopping; });
      if (stopping) return;
      jobPosted = false;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock lock(mutex);
    jobPosted = true;
    changed.notify_all();
    changed.wait(lock, [&] { return !jobPosted; });
  }
  {
    std::lock_guard lock(mutex);
    stopping = true;
  }
  changed.notify_all();
  worker.join();
}

void configure(benchmark::internal::Benchmark* benchmark) {
  benchmark->UseRealTime()->Repetitions(9)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
}

BENCHMARK(taskStartFinishAwaitInTask)->Apply(configure);
BENCHMARK(taskStartFinishBlockingWait)->Apply(configure);
BENCHMARK(actorCallHopOnAndBack)->Apply(configure);
BENCHMARK(peerStdAsyncRoundTrip)->Apply(configure);
BENCHMARK(peerMutexConditionHandOff)->Apply(configure);

}  // namespace

BENCHMARK_MAIN();
