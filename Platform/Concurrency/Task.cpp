#include "Platform/Concurrency/Task.h"

#include "Platform/Concurrency/Detail/SerialExecutor.h"
#include "Platform/Concurrency/Detail/TaskRecord.h"
#include "Platform/Concurrency/TaskHandle.h"

namespace Concurrency {

namespace Detail {

namespace {
// A call from the pool whose actor operation runs on this thread inside the caller's await (see
// startFor); `returned` tells that the operation ended without having waited.
struct CallRunHere {
  std::coroutine_handle<> caller;
  bool returned = false;
};
thread_local CallRunHere* callRunHere = nullptr;

// Not inlined, for the reason given at currentContext().
[[gnu::noinline]] CallRunHere* callRunHereOnThisThread() noexcept { return callRunHere; }
[[gnu::noinline]] void setCallRunHere(CallRunHere* call) noexcept { callRunHere = call; }
}  // namespace

std::coroutine_handle<> PromiseBase::startFor(std::coroutine_handle<> self, std::coroutine_handle<> caller) noexcept {
  caller_ = caller;
  callerContext_ = currentContext();
  executor_ = isolation_ != nullptr ? isolation_ : callerContext_.executor;
  if (executor_ == callerContext_.executor) return self;
  if (callerContext_.executor != nullptr) {
    // From one actor onto another: always queued, so an actor's thread never waits for another's.
    schedule(self, {callerContext_.task, executor_});
    noteHandedOff();
    return std::noop_coroutine();
  }
  // From the pool onto an actor: an idle actor runs the operation at once on this thread, and an
  // operation that ends without waiting hands straight back to its caller, so such a call costs no
  // hop between threads. The operation's frame may be gone once it has run: only locals from here.
  CallRunHere call{caller};
  CallRunHere* outer = callRunHereOnThisThread();
  setCallRunHere(&call);
  executor_->runHereOrEnqueue(self, callerContext_.task);
  setCallRunHere(outer);
  if (call.returned) return caller;
  noteHandedOff();
  return std::noop_coroutine();
}

std::coroutine_handle<> PromiseBase::returnToCaller() noexcept {
  if (executor_ == callerContext_.executor) return caller_;
  CallRunHere* call = callRunHereOnThisThread();
  if (call != nullptr && call->caller == caller_) {
    // Started by startFor on this thread: the caller goes on there once the actor is left.
    call->returned = true;
    noteHandedOff();
    return std::noop_coroutine();
  }
  schedule(caller_, callerContext_);  // the caller may destroy this frame at once
  noteHandedOff();
  return std::noop_coroutine();
}

}  // namespace Detail

std::optional<TaskPriority> currentTaskPriority() noexcept {
  const Detail::TaskRecordBase* task = Detail::currentContext().task;
  if (task == nullptr) return std::nullopt;
  return task->priority();
}

}  // namespace Concurrency
