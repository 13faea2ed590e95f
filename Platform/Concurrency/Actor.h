// Actor: base class of objects whose operations run one at a time on the object's own serial
// executor, so the object's state needs no lock.
//
// A Task coroutine is isolated to an actor when it is a member function of a class derived from
// Actor (or when its first parameter is a reference to an actor). It starts on the actor, runs
// there up to each co_await, and resumes there after each co_await; while it waits, other
// operations of the same actor may run. Awaiting it from elsewhere hops onto the actor and, when it
// ends, back to where the caller runs. Operations become runnable on the actor in arrival order.
//
// A call from code that runs on no actor (a task on the shared pool) to an idle actor runs the
// operation at once on the calling thread, and when the operation ends without having waited the
// caller goes on there too: such a call costs no hand-off between threads. A call from another
// actor's operation is always queued, so that actor's thread never runs a second actor's job and
// stays free for its own other operations while it waits.
//
// The actor must outlive every operation isolated to it: tasks that call it should hold it by
// std::shared_ptr. isCurrent() may be called from any thread.
#pragma once

#include <memory>

#include "Platform/Concurrency/Detail/Execution.h"

namespace Concurrency {

class Actor;

namespace Detail {
SerialExecutor* executorOf(const Actor& actor) noexcept;
}

class Actor {
 public:
  Actor();
  ~Actor();
  Actor(const Actor&) = delete;
  Actor& operator=(const Actor&) = delete;

  // True when the calling code runs isolated to this actor.
  bool isCurrent() const noexcept;

 private:
  friend Detail::SerialExecutor* Detail::executorOf(const Actor& actor) noexcept;
  std::shared_ptr<Detail::SerialExecutor> executor_;
};

}  // namespace Concurrency
