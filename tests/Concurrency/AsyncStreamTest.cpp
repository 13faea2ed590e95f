/*
 * Exercises AsyncStream from both ends: a Continuation pushes elements and then finishes or fails
 * the stream, and the consumer pulls with next(), which gives an empty optional at the end. Most
 * tests run drain() as a task started with startTask and read its text with blockingWait, so
 * element order, errors and what a pull returns after the end are compared as one string. Other
 * tests check the stop handler. It runs when the consumer side goes away, through cancellation or
 * destruction, but not when the producer ends first. They also check that a consumer on an actor
 * is resumed on that actor.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Concurrency/Actor.h"
#include "Platform/Concurrency/AsyncStream.h"
#include "Platform/Concurrency/TaskHandle.h"
#include "tests/Concurrency/TestSupport.h"
#include "tests/Support/Eventually.h"

namespace Concurrency {
namespace {

using TestSupport::eventually;

// Pulls until the end or an error; what it saw, as text. (Each pull is awaited into a local, not
// inside a loop or if condition, which GCC 12 can miscompile.)
Task<std::string> drain(AsyncStream<int>& stream) {
  std::string seen;
  try {
    for (;;) {
      // An empty optional marks the end. An error pushed by fail() is thrown from this await
      // instead and lands in the catch below.
      const std::optional<int> element = co_await stream.next();
      if (!element) break;
      seen += std::to_string(*element) + ",";
    }
    seen += "end";
  } catch (const std::runtime_error& error) {
    seen += error.what();
  }
  // One more pull after the end or the error must give an empty optional, so a text ending in
  // ";more after the end" shows a stream that kept delivering.
  const std::optional<int> afterTheEnd = co_await stream.next();
  if (afterTheEnd) seen += ";more after the end";
  co_return seen;
}

TEST(AsyncStream, DeliversElementsFromAnotherThreadInOrderThenTheEnd) {
  // make() hands back the consumer end and a producer Continuation together. The thread below gets
  // its own copy of the Continuation, so the stream ends through the explicit finish(), not
  // through a copy going away.
  auto [stream, continuation] = AsyncStream<int>::make();
  const TaskHandle<std::string> consumer = startTask(TaskPriority::utility, drain(stream));
  std::thread producer([continuation = continuation] {
    // 300 pushes come from a plain thread while the consumer may be suspended or running. The
    // expected text "0,1,...,299,end" shows that nothing was lost, reordered or duplicated.
    for (int element = 0; element < 300; ++element) continuation.yield(element);
    continuation.finish();
  });
  std::string expected;
  for (int element = 0; element < 300; ++element) expected += std::to_string(element) + ",";
  EXPECT_EQ(blockingWait(consumer), expected + "end");
  producer.join();
}

TEST(AsyncStream, ErrorComesAfterTheElementsPushedBeforeIt) {
  auto [stream, continuation] = AsyncStream<int>::make();
  continuation.yield(1);
  continuation.yield(2);
  // The stream fails after two elements. The queued 1 and 2 are still delivered before the error,
  // and any later yield is refused by returning false.
  continuation.fail(std::make_exception_ptr(std::runtime_error("generation failed")));
  EXPECT_FALSE(continuation.yield(3));
  // The consumer starts only now, so both elements and the error were queued before the first
  // pull.
  EXPECT_EQ(blockingWait(startTask(TaskPriority::utility, drain(stream))), "1,2,generation failed");
}

TEST(AsyncStream, StreamEndsWhenTheLastContinuationGoesAway) {
  auto [stream, continuation] = AsyncStream<int>::make();
  const TaskHandle<std::string> consumer = startTask(TaskPriority::utility, drain(stream));
  // The only Continuation is moved into the thread and destroyed along with the lambda. With no
  // copy left, the stream ends as if finish() had been called, which gives "9,end".
  std::thread producer([moved = std::move(continuation)] { moved.yield(9); });
  producer.join();
  EXPECT_EQ(blockingWait(consumer), "9,end");
}

TEST(AsyncStream, CancellingTheConsumerWhilePullWaitsEndsTheStreamAndStopsTheProducer) {
  auto [stream, continuation] = AsyncStream<int>::make();
  std::atomic<int> stops{0};
  continuation.setStopHandler([&stops] { stops.fetch_add(1); });
  std::atomic<bool> pulling{false};
  const TaskHandle<std::string> consumer = startTask(TaskPriority::utility, [&]() -> Task<std::string> {
    pulling = true;
    const std::optional<int> element = co_await stream.next();
    co_return element ? "element" : "end";
  });
  // Waits until the consumer has reached its pull, so the cancel below lands while that pull waits
  // or just as it starts.
  ASSERT_TRUE(eventually([&] { return pulling.load(); }));
  consumer.cancel();
  // A cancelled pull returns an empty optional rather than throwing, so the task still finishes
  // with "end".
  EXPECT_EQ(blockingWait(consumer), "end");
  EXPECT_EQ(stops.load(), 1);
  EXPECT_TRUE(continuation.isStopped());
  EXPECT_FALSE(continuation.yield(1));
  continuation.finish();
  // The finish() after the stop does not run the stop handler a second time.
  EXPECT_EQ(stops.load(), 1);
}

TEST(AsyncStream, DestroyingTheStreamStopsTheProducerAndALateStopHandlerRunsAtOnce) {
  // The pair lives on the heap so the stream end can be destroyed on demand with reset(), while a
  // copy of the Continuation outlives it.
  auto parts = std::make_unique<std::pair<AsyncStream<int>, AsyncStream<int>::Continuation>>(AsyncStream<int>::make());
  const AsyncStream<int>::Continuation continuation = parts->second;
  std::atomic<int> stops{0};
  continuation.setStopHandler([&stops] { stops.fetch_add(1); });
  EXPECT_TRUE(continuation.yield(1));
  // Destroying the stream runs the stop handler before reset() returns.
  parts.reset();
  EXPECT_EQ(stops.load(), 1);
  EXPECT_FALSE(continuation.yield(2));
  int lateStops = 0;
  // A handler set on a stream that is already stopped runs at once, inside setStopHandler.
  continuation.setStopHandler([&lateStops] { ++lateStops; });
  EXPECT_EQ(lateStops, 1);
}

TEST(AsyncStream, ProducerEndingFirstIsNotToldToStop) {
  auto [stream, continuation] = AsyncStream<int>::make();
  int stops = 0;
  continuation.setStopHandler([&stops] { ++stops; });
  // The producer ending first does not count as a stop, so the handler must stay unrun.
  continuation.finish();
  EXPECT_EQ(blockingWait(startTask(TaskPriority::utility, drain(stream))), "end");
  EXPECT_EQ(stops, 0);
}

// An actor that consumes a stream: every element must be handled on the actor.
class Collector : public Actor {
 public:
  // Sums elements until the end. It returns -1 if isCurrent() is false after any pull, which
  // catches a resume away from this actor. The stream is taken by value so the task owns it.
  Task<int> collect(AsyncStream<int> stream) {
    int sum = 0;
    for (;;) {
      const std::optional<int> element = co_await stream.next();
      if (!element) co_return sum;
      if (!isCurrent()) co_return -1;
      sum += *element;
    }
  }
};

TEST(AsyncStream, CancellingAConsumerOnAnActorEndsItsPullAndFreesTheActor) {
  auto [stream, continuation] = AsyncStream<int>::make();
  std::atomic<int> stops{0};
  continuation.setStopHandler([&stops] { stops.fetch_add(1); });
  auto collector = std::make_shared<Collector>();
  const TaskHandle<int> consumer = startTask(TaskPriority::userInitiated, collector->collect(std::move(stream)));
  continuation.yield(4);
  consumer.cancel();
  // The expected 4 means the element yielded before cancel() was still summed, and the cancelled
  // pull then ended the loop like an end of stream.
  EXPECT_EQ(blockingWait(consumer), 4);
  EXPECT_EQ(stops.load(), 1);
  auto [other, otherContinuation] = AsyncStream<int>::make();
  otherContinuation.finish();
  // A second collect on the same actor finishing with 0 shows that the cancelled one left the
  // actor free.
  EXPECT_EQ(blockingWait(startTask(TaskPriority::utility, collector->collect(std::move(other)))), 0);
}

TEST(AsyncStream, PullFromAnActorResumesOnTheActor) {
  auto [stream, continuation] = AsyncStream<int>::make();
  auto collector = std::make_shared<Collector>();
  const TaskHandle<int> consumer = startTask(TaskPriority::userInitiated, collector->collect(std::move(stream)));
  std::thread producer([continuation = continuation] {
    for (int element = 1; element <= 100; ++element) {
      continuation.yield(element);
      // Yielding the thread every ten elements lets pulls alternate between waiting and finding
      // queued elements. The sum 1+...+100 is 5050.
      if (element % 10 == 0) std::this_thread::yield();
    }
    continuation.finish();
  });
  EXPECT_EQ(blockingWait(consumer), 5050);
  producer.join();
}

}  // namespace
}  // namespace Concurrency
