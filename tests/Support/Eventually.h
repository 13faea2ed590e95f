// Waits with a deadline for something another thread brings about, so that an ordering fault
// fails a test instead of hanging it. Called from the test's own thread; they poll.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "Platform/Concurrency/TaskHandle.h"

namespace TestSupport {

// Whether `condition` holds by the end of `limit`.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return true;
}

// Whether `task` has finished by the end of `limit`.
template <class T>
bool finishesWithin(const Concurrency::TaskHandle<T>& task, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  return eventually([&task] { return task.isFinished(); }, limit);
}

}  // namespace TestSupport
