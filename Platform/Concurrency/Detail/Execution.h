// Internal to Platform/Concurrency: where a coroutine runs (its task and, when it is isolated to an
// actor, that actor's serial executor), and how a suspended coroutine is sent back there.
#pragma once

#include <coroutine>

namespace Concurrency::Detail {

class TaskRecordBase;
class SerialExecutor;

struct ExecutionContext {
  TaskRecordBase* task = nullptr;         // the unstructured task the code belongs to
  SerialExecutor* executor = nullptr;     // the actor's executor; null: the shared pool
};

// The context of the code running on this thread; empty outside any task.
ExecutionContext currentContext() noexcept;

// Resumes `coroutine` on this thread with `context` as current context, restoring the old one after.
// The resumed code must hand itself back to the runtime before control returns here (see
// noteHandedOff); if it does not, the coroutine would be lost, and the process ends with a message.
void resumeInContext(std::coroutine_handle<> coroutine, ExecutionContext context) noexcept;

// Called where the running coroutine hands itself to the runtime: queued elsewhere, registered
// as a waiter, or ended.
void noteHandedOff() noexcept;

// Queues `coroutine` to go on in `context`: on its serial executor, else on the shared pool at the
// priority of its task. Never resumes it on the calling thread before returning.
void schedule(std::coroutine_handle<> coroutine, ExecutionContext context);

}  // namespace Concurrency::Detail
