// EventLog: what fakes and callbacks saw, in the order it happened, as short lines ("load
// /models/F", "reply a ok"), for tests that check the order of events on other threads. Any
// thread may add; the test thread reads, or waits for an event with a deadline, so that a lost
// event fails the test instead of hanging it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

class EventLog {
 public:
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
    changed_.notify_all();
  }

  // Whether `event` has been logged by the end of `limit`.
  bool waitFor(const std::string& event, std::chrono::milliseconds limit = std::chrono::seconds(5)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Position of the first `event`, or -1.
  long indexOf(const std::string& event) const {
    std::lock_guard lock(mutex_);
    auto found = std::find(events_.begin(), events_.end(), event);
    return found == events_.end() ? -1 : found - events_.begin();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
};

}  // namespace TestSupport
