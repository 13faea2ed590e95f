/*
 * Runs submitted tasks in order on one worker thread. submit queues and counts tasks, the worker
 * counts finished ones, and synchronize waits until the finished count reaches the submitted count
 * seen at its call. It then rethrows the first error from a task that does not report itself.
 */
#include "Runtime/Compute/Stream.h"

namespace Compute {

Stream::Stream() : thread_([this] { loop(); }) {}

Stream::~Stream() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

Stream& Stream::defaultStream() {
  static auto* stream = new Stream();  // lives as long as the process
  return *stream;
}

void Stream::submit(std::function<void()> task) {
  // On the stream thread the task runs at once, inside the current task, and its exceptions reach
  // the caller directly.
  if (onStreamThread()) {
    task();
    return;
  }
  enqueue(std::move(task), false);
}

void Stream::enqueue(std::function<void()> task, bool reportsItself) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({std::move(task), reportsItself});
    ++submitted_;
  }
  wake_.notify_one();
}

void Stream::synchronize() {
  std::exception_ptr error;
  // On the stream thread, waiting would block on the task being run, so it returns without
  // waiting.
  if (!onStreamThread()) {
    std::unique_lock lock(mutex_);
    const std::uint64_t target = submitted_;
    idle_.wait(lock, [&] { return finished_ >= target; });
    error = std::exchange(pendingError_, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

void Stream::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
    // The destructor only sets stopping_; tasks already queued still run before the thread ends.
    if (queue_.empty()) return;  // stopping and drained
    Item item = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    std::exception_ptr error;
    try {
      item.task();
    } catch (...) {
      error = std::current_exception();
    }
    // Captured resources are released before the finished count lets synchronize return.
    item.task = nullptr;  // drop captures before reporting completion
    lock.lock();
    if (error && !item.reportsItself && !pendingError_) pendingError_ = error;
    ++finished_;
    idle_.notify_all();
  }
}

}  // namespace Compute
