// Unstructured tasks: startTask runs a Task at a priority, bound to no actor: the body runs on the
// shared pool, except a body that is an actor's operation, which runs on that actor. It gives a
// TaskHandle. Through the handle any thread may cancel the task (it is only marked; see
// Cancellation.h), ask whether it is cancelled or finished, and await its end, which gives its
// value or rethrows its error; a finished task is passed at once, without suspending. A cancelled
// task that ends normally still gives its value. Every awaiter gets a copy of the value (a value
// that cannot be copied goes to the first awaiter only). Handles are cheap to copy; the task runs
// to its end whether or not a handle is kept.
//
// blockingWait waits for a task from a thread that is not a pool worker (main, tests).
#pragma once

#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Concurrency/Detail/TaskRecord.h"
#include "Platform/Concurrency/Task.h"
#include "Platform/Concurrency/TaskPriority.h"

namespace Concurrency {

template <class T>
class TaskHandle;

template <class T>
TaskHandle<T> startTask(TaskPriority priority, Task<T> body);

template <class T>
T blockingWait(const TaskHandle<T>& task);

template <class T = void>
class TaskHandle {
 public:
  void cancel() const { record_->cancel(); }
  bool isCancelled() const noexcept { return record_->isCancelled(); }
  bool isFinished() const noexcept { return record_->isFinished(); }

  // Awaits the end of the task: its value, or its error rethrown.
  auto operator co_await() const noexcept {
    struct Awaiter {
      std::shared_ptr<Detail::TaskRecord<T>> record;
      bool await_ready() const noexcept { return record->isFinished(); }
      bool await_suspend(std::coroutine_handle<> waiter) {
        if (!record->addWaiter(waiter, Detail::currentContext())) return false;
        Detail::noteHandedOff();
        return true;
      }
      T await_resume() const { return record->result(); }
    };
    return Awaiter{record_};
  }

 private:
  explicit TaskHandle(std::shared_ptr<Detail::TaskRecord<T>> record) noexcept : record_(std::move(record)) {}
  friend TaskHandle<T> startTask<T>(TaskPriority priority, Task<T> body);
  friend T blockingWait<T>(const TaskHandle<T>& task);

  std::shared_ptr<Detail::TaskRecord<T>> record_;
};

// The priority of the task running the calling code; none outside a task.
std::optional<TaskPriority> currentTaskPriority() noexcept;

namespace Detail {

// A coroutine that starts suspended and frees itself at its end.
struct DetachedCoroutine {
  struct promise_type {
    DetachedCoroutine get_return_object() noexcept {
      return {std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept { std::terminate(); }
  };
  std::coroutine_handle<> coroutine;
};

template <class T>
DetachedCoroutine runTask(std::shared_ptr<TaskRecord<T>> record, Task<T> body) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(body);
      record->succeed();
    } else {
      record->succeed(co_await std::move(body));
    }
  } catch (...) {
    record->fail(std::current_exception());
  }
  noteHandedOff();
}

// Keeps a callable (and so its captures) alive for as long as the Task it returns runs.
template <class Callable>
auto callHeld(Callable callable) -> std::invoke_result_t<Callable&> {
  co_return co_await callable();
}

template <class>
struct IsTask : std::false_type {};
template <class T>
struct IsTask<Task<T>> : std::true_type {};

}  // namespace Detail

// A callable returning a Task, e.g. a lambda whose captures the body uses.
template <class Callable>
concept TaskBody = std::invocable<Callable&> && Detail::IsTask<std::invoke_result_t<Callable&>>::value;

template <class T>
TaskHandle<T> startTask(TaskPriority priority, Task<T> body) {
  auto record = std::make_shared<Detail::TaskRecord<T>>(priority);
  Detail::ExecutionContext context{record.get(), nullptr};
  Detail::schedule(Detail::runTask(record, std::move(body)).coroutine, context);
  return TaskHandle<T>(std::move(record));
}

template <TaskBody Callable>
auto startTask(TaskPriority priority, Callable body) {
  return startTask(priority, Detail::callHeld(std::move(body)));
}

// Without a priority: the current task's, or user-initiated outside a task.
template <class Body>
auto startTask(Body body) {
  return startTask(currentTaskPriority().value_or(TaskPriority::userInitiated), std::move(body));
}

// Blocks the calling thread until the task ends; gives its value or rethrows its error.
// Throws std::logic_error when called on a pool worker thread.
template <class T>
T blockingWait(const TaskHandle<T>& task) {
  task.record_->waitUntilFinished();
  return task.record_->result();
}

}  // namespace Concurrency
