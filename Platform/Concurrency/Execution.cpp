#include "Platform/Concurrency/Detail/Execution.h"

#include "Platform/Concurrency/Detail/SerialExecutor.h"
#include "Platform/Concurrency/Detail/TaskRecord.h"
#include "Platform/Concurrency/ThreadPool.h"

namespace Concurrency::Detail {

namespace {
thread_local ExecutionContext current;
}

// Not inlined: a coroutine may resume on another thread, so the thread-local must be looked up
// afresh on every call rather than through an address computed before a suspension.
[[gnu::noinline]] ExecutionContext currentContext() noexcept { return current; }

[[gnu::noinline]] void resumeInContext(std::coroutine_handle<> coroutine, ExecutionContext context) noexcept {
  const ExecutionContext previous = current;
  current = context;
  coroutine.resume();
  current = previous;
}

void schedule(std::coroutine_handle<> coroutine, ExecutionContext context) {
  if (context.executor != nullptr) {
    context.executor->enqueue(coroutine, context.task);
    return;
  }
  TaskRecordBase* task = context.task;
  const TaskPriority priority = task != nullptr ? task->priority() : TaskPriority::userInitiated;
  ThreadPool::shared().enqueue(priority, [coroutine, task] { resumeInContext(coroutine, {task, nullptr}); });
}

}  // namespace Concurrency::Detail
