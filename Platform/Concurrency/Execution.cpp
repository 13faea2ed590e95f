#include "Platform/Concurrency/Detail/Execution.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Concurrency/Detail/SerialExecutor.h"
#include "Platform/Concurrency/Detail/TaskRecord.h"
#include "Platform/Concurrency/ThreadPool.h"

namespace Concurrency::Detail {

namespace {
thread_local ExecutionContext current;
thread_local bool handedOff = false;

[[noreturn]] void reportLostCoroutine() noexcept {
  std::fputs(
      "Concurrency: a coroutine stopped without handing itself to the runtime and is lost. Either it "
      "awaited something that is not the runtime's, or the compiler dropped its body: GCC 12 can "
      "miscompile a co_await that is a bare if or while condition; await into a variable first.\n",
      stderr);
  std::abort();
}
}  // namespace

// Not inlined: a coroutine may resume on another thread, so the thread-local must be looked up
// afresh on every call rather than through an address computed before a suspension.
[[gnu::noinline]] ExecutionContext currentContext() noexcept { return current; }

[[gnu::noinline]] void resumeInContext(std::coroutine_handle<> coroutine, ExecutionContext context) noexcept {
  // Also restores the hand-off state: an actor's operation may run here in the middle of its
  // caller's await (see PromiseBase::startFor), and the caller has not handed itself off yet.
  const ExecutionContext previous = current;
  const bool previousHandedOff = handedOff;
  current = context;
  handedOff = false;
  coroutine.resume();
  if (!handedOff) reportLostCoroutine();
  current = previous;
  handedOff = previousHandedOff;
}

[[gnu::noinline]] void noteHandedOff() noexcept { handedOff = true; }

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
