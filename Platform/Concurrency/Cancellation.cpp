/*
 * Reports and reacts to cancellation of the task found in the calling thread's execution context.
 * A handler scope registers with that task for as long as the scope lives.
 */
#include "Platform/Concurrency/Cancellation.h"

#include <utility>

#include "Platform/Concurrency/Detail/Execution.h"
#include "Platform/Concurrency/Detail/TaskRecord.h"

namespace Concurrency {

const char* CancellationError::what() const noexcept { return "The operation was cancelled."; }

bool isCancelled() noexcept {
  const Detail::TaskRecordBase* task = Detail::currentContext().task;
  return task != nullptr && task->isCancelled();
}

void checkCancellation() {
  if (isCancelled()) throw CancellationError();
}

CancellationHandlerScope::CancellationHandlerScope(std::function<void()> onCancel)
    : onCancel_(std::move(onCancel)), task_(Detail::currentContext().task) {
  // Outside a task there is nothing to register with, so onCancel never runs and the destructor
  // does nothing.
  if (task_ != nullptr) task_->addCancellationHandler(*this);
}

CancellationHandlerScope::~CancellationHandlerScope() {
  if (task_ != nullptr) task_->removeCancellationHandler(*this);
}

}  // namespace Concurrency
