#include "Platform/Concurrency/Task.h"

#include "Platform/Concurrency/Detail/TaskRecord.h"
#include "Platform/Concurrency/TaskHandle.h"

namespace Concurrency {

namespace Detail {

std::coroutine_handle<> PromiseBase::startFor(std::coroutine_handle<> self, std::coroutine_handle<> caller) noexcept {
  caller_ = caller;
  callerContext_ = currentContext();
  executor_ = isolation_ != nullptr ? isolation_ : callerContext_.executor;
  if (executor_ == callerContext_.executor) return self;
  schedule(self, {callerContext_.task, executor_});
  noteHandedOff();
  return std::noop_coroutine();
}

std::coroutine_handle<> PromiseBase::returnToCaller() noexcept {
  if (executor_ == callerContext_.executor) return caller_;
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
