// EventLog: what the fake runtime and the recording compute layer saw, in the order it happened,
// as short lines ("load /models/F", "cache limit 0"). Mailbox<T>: values handed from the fakes
// to the test thread. Both are thread-safe; the waits give up (failing the test) after ten seconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

class EventLog {
 public:
  void add(std::string event) {
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(event));
    }
    changed_.notify_all();
  }

  std::vector<std::string> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

  // Blocks until `event` has been logged `times` times.
  void waitFor(const std::string& event, int times = 1) const {
    std::unique_lock lock(mutex_);
    const bool seen = changed_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::count(events_.begin(), events_.end(), event) >= times;
    });
    if (!seen) throw std::runtime_error("never logged: " + event);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
};

template <class T>
class Mailbox {
 public:
  void put(T value) {
    {
      std::lock_guard lock(mutex_);
      values_.push_back(std::move(value));
    }
    arrived_.notify_all();
  }

  // Blocks until a value is there and takes the oldest.
  T take() {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_for(lock, std::chrono::seconds(10), [&] { return !values_.empty(); })) {
      throw std::runtime_error("nothing arrived in the mailbox");
    }
    T value = std::move(values_.front());
    values_.pop_front();
    return value;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<T> values_;
};
