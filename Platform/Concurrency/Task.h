// Task<T>: the coroutine type of the runtime's asynchronous operations, producing a T (or nothing)
// or an error. A Task is lazy: its body starts only when it is awaited (`co_await std::move(task)`
// or `co_await operation()`) or started as an unstructured task (startTask, TaskHandle.h).
// It then runs in the task of its awaiter; an error thrown in the body reaches the awaiter.
//
// Where the body runs: a member coroutine of an Actor subclass runs isolated to that actor
// (Actor.h); any other Task runs on the executor of its awaiter (the actor it is called from, or
// the shared pool). A Task object is move-only and is awaited at most once.
//
// Inside a Task, co_await only the runtime's awaitables (a Task, a TaskHandle, a stream's next()),
// and never as a bare condition (`if (co_await f())`, `if (!co_await f())`): GCC 12 can drop the
// whole body of such a coroutine. Await into a variable instead (`auto done = co_await f();`, or
// the condition's own declaration, `while (auto event = co_await stream.next())`). A body that
// was dropped ends the process with a message rather than leave its task hanging.
#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "Platform/Concurrency/Actor.h"
#include "Platform/Concurrency/Detail/Execution.h"
#include "Platform/Foundation/Precondition.h"

namespace Concurrency {

namespace Detail {

// What every Task promise has: where the coroutine runs and whom it returns to.
class PromiseBase {
 public:
  PromiseBase() noexcept = default;
  // The coroutine's arguments (for a member function, the object first): an actor first isolates it.
  template <class First, class... Rest>
  explicit PromiseBase(First& first, Rest&...) noexcept {
    if constexpr (std::is_base_of_v<Actor, std::remove_cv_t<First>>) isolation_ = executorOf(first);
  }

  std::suspend_always initial_suspend() const noexcept { return {}; }
  struct ReturnToCaller {
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> self) noexcept {
      return self.promise().returnToCaller();
    }
    void await_resume() const noexcept {}
  };
  ReturnToCaller final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error_ = std::current_exception(); }

  // Starts `self` for `caller`: on the caller's executor by direct transfer, else by a hop.
  std::coroutine_handle<> startFor(std::coroutine_handle<> self, std::coroutine_handle<> caller) noexcept;
  // At the end: transfers back to the caller, or schedules it on its own executor.
  std::coroutine_handle<> returnToCaller() noexcept;

 protected:
  void rethrowIfFailed() const {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  SerialExecutor* isolation_ = nullptr;  // the actor it belongs to, if any
  SerialExecutor* executor_ = nullptr;   // where it runs once started
  std::coroutine_handle<> caller_;
  ExecutionContext callerContext_;
  std::exception_ptr error_;
};

template <class T>
class ValuePromise : public PromiseBase {
 public:
  using PromiseBase::PromiseBase;
  template <class Value = T>
  void return_value(Value&& value) {
    value_.emplace(std::forward<Value>(value));
  }
  T takeResult() {
    rethrowIfFailed();
    return std::move(*value_);
  }

 private:
  std::optional<T> value_;
};

template <>
class ValuePromise<void> : public PromiseBase {
 public:
  using PromiseBase::PromiseBase;
  void return_void() const noexcept {}
  void takeResult() const { rethrowIfFailed(); }
};

}  // namespace Detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  class promise_type : public Detail::ValuePromise<T> {
   public:
    using Detail::ValuePromise<T>::ValuePromise;
    Task get_return_object() noexcept { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
  };

  Task(Task&& other) noexcept : coroutine_(std::exchange(other.coroutine_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (coroutine_) coroutine_.destroy();
      coroutine_ = std::exchange(other.coroutine_, {});
    }
    return *this;
  }
  ~Task() {
    if (coroutine_) coroutine_.destroy();
  }

  // Runs the body and gives its value, or rethrows its error.
  auto operator co_await() && noexcept {
    FOUNDATION_REQUIRE(coroutine_, "the awaited task has not been moved from");
    struct Awaiter {
      std::coroutine_handle<promise_type> coroutine;
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
        return coroutine.promise().startFor(coroutine, caller);
      }
      T await_resume() const { return coroutine.promise().takeResult(); }
    };
    return Awaiter{coroutine_};
  }

 private:
  explicit Task(std::coroutine_handle<promise_type> coroutine) noexcept : coroutine_(coroutine) {}
  std::coroutine_handle<promise_type> coroutine_;
};

}  // namespace Concurrency
