// Internal to Platform/Concurrency: the shared state of one unstructured task — its priority,
// cancellation flag and handlers, its outcome, and who waits for it. Thread-safe; the lock is
// never held while a handler runs or a waiter resumes.
#pragma once

#include <atomic>
#include <condition_variable>
#include <coroutine>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Concurrency/Detail/Execution.h"
#include "Platform/Concurrency/TaskPriority.h"

namespace Concurrency {
class CancellationHandlerScope;
}

namespace Concurrency::Detail {

class TaskRecordBase {
 public:
  explicit TaskRecordBase(TaskPriority priority) noexcept : priority_(priority) {}
  TaskRecordBase(const TaskRecordBase&) = delete;
  TaskRecordBase& operator=(const TaskRecordBase&) = delete;

  TaskPriority priority() const noexcept { return priority_; }
  bool isCancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }
  bool isFinished() const noexcept { return finished_.load(std::memory_order_acquire); }

  // Marks the task cancelled and runs the handlers of the scopes it is inside (first call only).
  void cancel();

  // Registers `waiter` to be scheduled in `context` when the task finishes; false if it has.
  bool addWaiter(std::coroutine_handle<> waiter, ExecutionContext context);

  // Blocks the calling thread until the task has finished. Throws std::logic_error on a pool
  // worker thread, where the wait could keep the task itself from running.
  void waitUntilFinished();

  void addCancellationHandler(CancellationHandlerScope& scope);
  void removeCancellationHandler(CancellationHandlerScope& scope);

 protected:
  // Called once, after the outcome has been stored: wakes every waiter.
  void markFinished();

 private:
  const TaskPriority priority_;
  std::atomic<bool> cancelled_{false};  // written under mutex_
  std::atomic<bool> finished_{false};   // written under mutex_
  std::mutex mutex_;
  std::condition_variable finishedCondition_;
  std::condition_variable handlerRunEnded_;
  std::vector<CancellationHandlerScope*> handlers_;  // guarded by mutex_
  struct Waiter {
    std::coroutine_handle<> coroutine;
    ExecutionContext context;
  };
  std::vector<Waiter> waiters_;  // guarded by mutex_
};

// The outcome of a task producing T (void: none): written once before markFinished, then read.
template <class T>
class TaskRecord : public TaskRecordBase {
 public:
  using TaskRecordBase::TaskRecordBase;

  template <class... Value>
  void succeed(Value&&... value) {
    if constexpr (!std::is_void_v<T>) value_.emplace(std::forward<Value>(value)...);
    markFinished();
  }
  void fail(std::exception_ptr error) {
    error_ = std::move(error);
    markFinished();
  }
  // Only after the task has finished: its value (a copy; a value that cannot be copied is moved
  // out, to the first caller only), or its error rethrown.
  T result() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (std::is_copy_constructible_v<T>) {
      return *value_;
    } else if constexpr (!std::is_void_v<T>) {
      return std::move(*value_);
    }
  }

 private:
  struct Nothing {};
  std::optional<std::conditional_t<std::is_void_v<T>, Nothing, T>> value_;
  std::exception_ptr error_;
};

}  // namespace Concurrency::Detail
