/*
 * Keeps the shared state of one task behind all its handles. One mutex guards the cancelled and
 * finished transitions, the list of registered cancellation-handler scopes and the list of
 * suspended awaiters. cancel runs the registered handlers outside the lock and counts the runs on
 * each scope, so removeCancellationHandler can wait until none is under way before its scope goes
 * away. markFinished sets the finished flag, wakes threads blocked in waitUntilFinished and
 * schedules every coroutine that addWaiter queued.
 */
#include "Platform/Concurrency/Detail/TaskRecord.h"

#include <algorithm>
#include <stdexcept>

#include "Platform/Concurrency/Cancellation.h"
#include "Platform/Concurrency/ThreadPool.h"

namespace Concurrency::Detail {

namespace {
// A handler that throws would leave its scope waiting for ever: that ends the process instead.
void runHandler(const std::function<void()>& onCancel) noexcept { onCancel(); }
}  // namespace

void TaskRecordBase::cancel() {
  std::vector<CancellationHandlerScope*> scopes;
  {
    std::lock_guard lock(mutex_);
    // A second cancel does nothing, so a registered handler runs once at most.
    if (cancelled_.load(std::memory_order_relaxed)) return;
    cancelled_.store(true, std::memory_order_release);
    scopes = handlers_;
    // Counted while still locked, so a concurrent removeCancellationHandler cannot return, and its
    // scope cannot end, before this run completes.
    for (CancellationHandlerScope* scope : scopes) ++scope->runsUnderWay_;
  }
  for (CancellationHandlerScope* scope : scopes) runHandler(scope->onCancel_);
  {
    std::lock_guard lock(mutex_);
    for (CancellationHandlerScope* scope : scopes) --scope->runsUnderWay_;
  }
  handlerRunEnded_.notify_all();
}

bool TaskRecordBase::addWaiter(std::coroutine_handle<> waiter, ExecutionContext context) {
  std::lock_guard lock(mutex_);
  // Once markFinished has taken the waiter list, a waiter added now would never be scheduled;
  // false makes the awaiter resume at once.
  if (finished_.load(std::memory_order_relaxed)) return false;
  waiters_.push_back({waiter, context});
  return true;
}

void TaskRecordBase::waitUntilFinished() {
  // A worker that blocks here holds a pool thread that the awaited task may need in order to
  // finish.
  if (ThreadPool::isWorkerThread()) {
    throw std::logic_error("blockingWait called on a worker thread of the task pool");
  }
  std::unique_lock lock(mutex_);
  finishedCondition_.wait(lock, [this] { return finished_.load(std::memory_order_relaxed); });
}

void TaskRecordBase::addCancellationHandler(CancellationHandlerScope& scope) {
  {
    std::lock_guard lock(mutex_);
    if (!cancelled_.load(std::memory_order_relaxed)) {
      handlers_.push_back(&scope);
      return;
    }
  }
  // Already cancelled: the handler runs at once on this thread, and the scope is never registered.
  runHandler(scope.onCancel_);
}

void TaskRecordBase::removeCancellationHandler(CancellationHandlerScope& scope) {
  std::unique_lock lock(mutex_);
  handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), &scope), handlers_.end());
  // It is erased first so that no later cancel picks it up, then this waits out a run already
  // taken by cancel.
  handlerRunEnded_.wait(lock, [&scope] { return scope.runsUnderWay_ == 0; });
}

void TaskRecordBase::markFinished() {
  std::vector<Waiter> waiters;
  {
    std::lock_guard lock(mutex_);
    finished_.store(true, std::memory_order_release);
    // Waiters are taken under the lock but scheduled after it is released.
    waiters.swap(waiters_);
  }
  finishedCondition_.notify_all();
  for (const Waiter& waiter : waiters) schedule(waiter.coroutine, waiter.context);
}

}  // namespace Concurrency::Detail
