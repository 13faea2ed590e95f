// The worker pool and streams: work split and joined correctly, order, waiting, failures.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "Runtime/Compute/MlxApi.h"
#include "Runtime/Compute/Stream.h"
#include "Runtime/Compute/ThreadPool.h"

namespace {

TEST(ThreadPool, EveryIndexRunsExactlyOnceAcrossRepeatedJobs) {
  Compute::ThreadPool pool(4);
  // Counts from 1 to 1000 cover jobs from a single index up to many ranges; after 20 rounds every
  // atomic counter must read exactly 20, so a skipped or doubled index shows.
  for (std::size_t count : {1u, 5u, 64u, 1000u}) {
    std::vector<std::atomic<int>> hits(count);
    for (int round = 0; round < 20; ++round)
      pool.parallelFor(count, 3, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) hits[i].fetch_add(1);
      });
    for (auto& hit : hits) EXPECT_EQ(hit.load(), 20);
  }
}

TEST(ThreadPool, NestedCallRunsInlineInsteadOfDeadlocking) {
  Compute::ThreadPool pool(3);
  std::atomic<int> total{0};
  pool.parallelFor(6, 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      pool.parallelFor(4, 1, [&](std::size_t b, std::size_t e) { total.fetch_add(static_cast<int>(e - b)); });
  });
  EXPECT_EQ(total.load(), 24);
}

TEST(ThreadPool, CallersOnSeveralThreadsTakeTurns) {
  Compute::ThreadPool pool(3);
  std::atomic<long> total{0};
  std::vector<std::thread> callers;
  for (int c = 0; c < 3; ++c)
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round)
        pool.parallelFor(100, 10, [&](std::size_t b, std::size_t e) { total.fetch_add(static_cast<long>(e - b)); });
    });
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(total.load(), 3 * 50 * 100);
}

TEST(Stream, RunsTasksInOrderAndSynchronizeWaitsForAll) {
  Compute::Stream stream;
  std::vector<int> order;
  // Each task copies its own i and shares order by reference; order is read only after
  // synchronize.
  for (int i = 0; i < 100; ++i) stream.submit([&order, i] { order.push_back(i); });
  stream.synchronize();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(Stream, RunReturnsTheResultAndPassesExceptionsToItsCaller) {
  Compute::Stream stream;
  EXPECT_EQ(stream.run([] { return 42; }), 42);
  EXPECT_THROW(stream.run([]() -> int { throw std::runtime_error("boom"); }), std::runtime_error);
  EXPECT_NO_THROW(stream.synchronize());  // run()'s failure was already delivered
}

TEST(Stream, SynchronizeReportsAFailedSubmittedTaskOnce) {
  Compute::Stream stream;
  stream.submit([] { throw std::runtime_error("lost"); });
  EXPECT_THROW(stream.synchronize(), std::runtime_error);
  EXPECT_NO_THROW(stream.synchronize());
}

TEST(Stream, WorkOnTheStreamMayUseTheThreadPool) {
  Compute::setThreadCount(4);
  std::atomic<int> total{0};
  // The job runs as a stream task and calls into the shared pool from there; a total of 64 shows
  // the pool finished every index.
  Compute::Stream::defaultStream().run([&] {
    Compute::threadPool().parallelFor(64, 1, [&](std::size_t b, std::size_t e) { total.fetch_add(static_cast<int>(e - b)); });
  });
  EXPECT_EQ(total.load(), 64);
  Compute::setThreadCount(0);
}

TEST(MlxApi, SynchronizeWaitsForTheDefaultStream) {
  std::atomic<bool> done{false};
  Compute::Stream::defaultStream().submit([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    done = true;
  });
  // Returns 0 only after the submitted task, with its 20 ms sleep, has run, so done is already
  // true on the next line.
  EXPECT_EQ(mlx_synchronize(mlx_default_stream()), 0);
  EXPECT_TRUE(done.load());
  Compute::Stream::defaultStream().submit([] { throw std::runtime_error("failed"); });
  // A failed task becomes a return value of 1 instead of an exception crossing the C API; a null
  // stream also gives 1.
  EXPECT_EQ(mlx_synchronize(mlx_default_stream()), 1);
  EXPECT_EQ(mlx_synchronize(mlx_stream{nullptr}), 1);
}

}  // namespace
