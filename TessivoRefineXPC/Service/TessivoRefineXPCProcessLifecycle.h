// TessivoRefineXPCProcessLifecycle: the set of live connection identifiers of the service
// process. The process ends itself, with status 0, when the set becomes empty after a connection's
// clean-up; before the first connection it never does. Any thread may call it; `lock` is held only
// for the insertion, and for the removal, the emptiness test and the exit.
#pragma once

#include <functional>
#include <mutex>
#include <set>

#include "Platform/Foundation/Uuid.h"

class TessivoRefineXPCProcessLifecycle {
 public:
  // `exitProcess` ends the process; tests pass one that records the call instead.
  explicit TessivoRefineXPCProcessLifecycle(std::function<void(int)> exitProcess = endProcess);

  void registerConnection(const Foundation::Uuid& connectionID);
  // Removes the identifier (one that is not there changes nothing) and exits when none is left.
  void finishConnection(const Foundation::Uuid& connectionID);

  // Ends the process at once with `status`: no static destructors run while other threads still
  // serve (the service writes no output that would need flushing).
  [[noreturn]] static void endProcess(int status);

 private:
  std::function<void(int)> exitProcess_;
  std::mutex lock_;
  std::set<Foundation::Uuid::Bytes> activeConnectionIDs_;  // guarded by lock_
};
