// Helpers of the concurrency tests: busy work that widens a race's window, and a gate that tasks
// can await and the test opens.
#pragma once

#include <atomic>
#include <utility>

#include "Platform/Concurrency/AsyncStream.h"
#include "Platform/Concurrency/TaskHandle.h"

namespace Concurrency::Testing {

// Busy work that the compiler keeps, to widen the window of a race.
inline void spin(int iterations) {
  for (int index = 0; index < iterations; ++index) std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Closed until open(); `co_await gate.opened()` waits for it. Waiting is not cut short by the
// cancellation of the waiting task. Opens itself when destroyed.
class Gate {
 public:
  Gate() : Gate(AsyncStream<int>::make()) {}
  ~Gate() {
    open();
    blockingWait(opened_);
  }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  void open() const { opener_.finish(); }
  const TaskHandle<void>& opened() const { return opened_; }

 private:
  explicit Gate(std::pair<AsyncStream<int>, AsyncStream<int>::Continuation> parts)
      : opener_(std::move(parts.second)),
        opened_(startTask(TaskPriority::userInitiated, [stream = std::move(parts.first)]() mutable -> Task<void> {
          co_await stream.next();
        })) {}

  AsyncStream<int>::Continuation opener_;
  TaskHandle<void> opened_;
};

}  // namespace Concurrency::Testing
