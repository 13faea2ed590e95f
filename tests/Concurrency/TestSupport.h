// Helpers of the concurrency tests: waits with a deadline, so that an ordering fault fails a test
// instead of hanging it, and a gate that tasks can await. Used from the test's own thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Concurrency/AsyncStream.h"
#include "Platform/Concurrency/TaskHandle.h"

namespace Concurrency::Testing {

using namespace std::chrono_literals;

inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100us);
  }
  return true;
}

// Busy work that the compiler keeps, to widen the window of a race.
inline void spin(int iterations) {
  for (int index = 0; index < iterations; ++index) std::atomic_signal_fence(std::memory_order_seq_cst);
}

template <class T>
bool finishesWithin(const TaskHandle<T>& task, std::chrono::milliseconds limit = 5s) {
  return eventually([&task] { return task.isFinished(); }, limit);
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

// An event log that several threads append to.
class Log {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  bool contains(const std::string& entry) const {
    std::lock_guard lock(mutex_);
    return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

}  // namespace Concurrency::Testing
