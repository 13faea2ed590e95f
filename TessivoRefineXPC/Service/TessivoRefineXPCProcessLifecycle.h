// TessivoRefineXPCProcessLifecycle: the set of live connection identifiers of the service
// process. Each time the set becomes empty after a connection's clean-up it reports that the
// service is idle (the service then asks its listener to end once nothing waits on the socket,
// and ends the process when the listener has ended); before the first connection it never does.
// The listener's thread asks hasConnections() before it ends, and only that thread registers
// connections, so no connection can come in between that answer and the end. Any thread may call
// it; `lock` is held only for the insertion, the removal with its emptiness test, and the query.
#pragma once

#include <functional>
#include <mutex>
#include <set>

#include "Platform/Foundation/Uuid.h"

class TessivoRefineXPCProcessLifecycle {
 public:
  // `becameIdle` runs, with the lock held, each time the last connection has finished; it must
  // not block (tests and benchmarks pass one that records the call or does nothing).
  explicit TessivoRefineXPCProcessLifecycle(std::function<void()> becameIdle);

  void registerConnection(const Foundation::Uuid& connectionID);
  // Removes the identifier (one that is not there changes nothing) and reports when none is left.
  void finishConnection(const Foundation::Uuid& connectionID);
  bool hasConnections();

  // Ends the process at once with `status`: no static destructors run while other threads still
  // exist (the service writes no output that would need flushing).
  [[noreturn]] static void endProcess(int status);

 private:
  std::function<void()> becameIdle_;
  std::mutex lock_;
  std::set<Foundation::Uuid::Bytes> activeConnectionIDs_;  // guarded by lock_
};
