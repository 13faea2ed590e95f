// Counter: a count that threads bump and the transport and service tests wait on, with a
// deadline, so that a lost callback fails a test instead of hanging it. Any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class Counter {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++value_;
    changed_.notify_all();
  }
  int value() {
    std::lock_guard lock(mutex_);
    return value_;
  }
  bool waitFor(int target, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return value_ >= target; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int value_ = 0;
};
