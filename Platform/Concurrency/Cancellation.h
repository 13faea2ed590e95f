// Cooperative cancellation. Cancelling a task only marks it; the code of the task notices it at
// its own checks (isCancelled, checkCancellation) or through a cancellation handler scope.
// All functions act on the task that runs the calling code and may be called from any thread;
// outside a task nothing is ever cancelled.
#pragma once

#include <exception>
#include <functional>

namespace Concurrency {

namespace Detail { class TaskRecordBase; }

// The error a cancelled operation ends with. Its description is fixed.
class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override;
};

// Whether the current task has been cancelled (false outside a task).
bool isCancelled() noexcept;

// Throws CancellationError when the current task has been cancelled.
void checkCancellation();

// What a task hands to work it has queued on another thread (outside any task), for the work to
// call between its steps: it throws CancellationError once that task has been cancelled.
using CancellationCheck = std::function<void()>;

// While an instance lives, cancelling the current task runs `onCancel` once, on the cancelling
// thread. If the task is already cancelled, the constructor runs it at once. After the destructor
// returns it never runs (the destructor waits for a run that is under way on another thread).
// Create and destroy it in the same task, e.g. as a local of a coroutine around an await.
// `onCancel` must be short and must not block: typically it cancels another task or ends a wait.
class CancellationHandlerScope {
 public:
  explicit CancellationHandlerScope(std::function<void()> onCancel);
  ~CancellationHandlerScope();
  CancellationHandlerScope(const CancellationHandlerScope&) = delete;
  CancellationHandlerScope& operator=(const CancellationHandlerScope&) = delete;

 private:
  friend class Detail::TaskRecordBase;
  std::function<void()> onCancel_;
  Detail::TaskRecordBase* task_;
  int runsUnderWay_ = 0;  // guarded by the task's lock
};

}  // namespace Concurrency
