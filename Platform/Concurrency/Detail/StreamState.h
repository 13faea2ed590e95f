// Internal to Platform/Concurrency: the shared state of an AsyncStream — buffered elements, how the
// stream ended, the one waiting consumer and the producer's stop handler. Thread-safe; the lock is
// never held while the consumer is scheduled or the stop handler runs.
#pragma once

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "Platform/Concurrency/Detail/Execution.h"

namespace Concurrency::Detail {

template <class T>
class StreamState {
 public:
  // Producer side. push and end do nothing once the stream has ended or stopped.
  bool push(T element) {
    std::unique_lock lock(mutex_);
    if (ended_ || stopped_) return false;
    buffer_.push_back(std::move(element));
    wakeConsumer(lock);
    return true;
  }
  void end(std::exception_ptr error) {
    std::unique_lock lock(mutex_);
    if (ended_ || stopped_) return;
    ended_ = true;
    error_ = std::move(error);
    wakeConsumer(lock);
  }
  bool isStopped() const {
    std::lock_guard lock(mutex_);
    return stopped_;
  }
  void setStopHandler(std::function<void()> handler) {
    std::unique_lock lock(mutex_);
    if (!stopped_) {
      stopHandler_ = std::move(handler);
      return;
    }
    lock.unlock();
    handler();
  }

  // Consumer side: stops the stream unless the producer has ended it, and wakes a waiting pull.
  // Elements already pushed can still be pulled, unless `dropBuffered` (the consumer is gone).
  void stop(bool dropBuffered) {
    std::unique_lock lock(mutex_);
    if (dropBuffered) buffer_.clear();
    if (ended_ || stopped_) return;
    stopped_ = true;
    std::function<void()> handler = std::move(stopHandler_);
    wakeConsumer(lock);
    if (handler) handler();
  }
  bool hasOutcome() const {
    std::lock_guard lock(mutex_);
    return hasOutcomeLocked();
  }
  // False when an outcome is already there; otherwise `consumer` is scheduled when one arrives.
  bool waitForOutcome(std::coroutine_handle<> consumer, ExecutionContext context) {
    std::lock_guard lock(mutex_);
    if (hasOutcomeLocked()) return false;
    consumer_ = consumer;
    consumerContext_ = context;
    return true;
  }
  // The next element; nothing at the end; the producer's error is thrown once, then nothing.
  std::optional<T> takeOutcome() {
    std::unique_lock lock(mutex_);
    if (!buffer_.empty()) {
      std::optional<T> element(std::move(buffer_.front()));
      buffer_.pop_front();
      return element;
    }
    if (std::exception_ptr error = std::exchange(error_, nullptr)) {
      lock.unlock();
      std::rethrow_exception(error);
    }
    return std::nullopt;
  }

 private:
  bool hasOutcomeLocked() const { return !buffer_.empty() || ended_ || stopped_; }
  void wakeConsumer(std::unique_lock<std::mutex>& lock) {
    std::coroutine_handle<> consumer = std::exchange(consumer_, {});
    const ExecutionContext context = consumerContext_;
    lock.unlock();
    if (consumer) schedule(consumer, context);
  }

  mutable std::mutex mutex_;
  std::deque<T> buffer_;
  bool ended_ = false;    // by the producer
  bool stopped_ = false;  // by the consumer
  std::exception_ptr error_;
  std::coroutine_handle<> consumer_;
  ExecutionContext consumerContext_;
  std::function<void()> stopHandler_;
};

}  // namespace Concurrency::Detail
