// TaskPriority: the two priorities at which the shared pool runs tasks. When work of both kinds
// waits, user-initiated work runs first. Plain enumeration: any thread.
#pragma once

namespace Concurrency {

enum class TaskPriority {
  utility,        // background work the user is not waiting on (preparation, clean-up)
  userInitiated,  // work the user is waiting for (a rewrite)
};

}  // namespace Concurrency
