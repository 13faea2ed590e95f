/*
 * Guards the set of live connection identifiers with one mutex and reports idleness from inside
 * the removal.
 */
#include "TessivoRefineXPC/Service/TessivoRefineXPCProcessLifecycle.h"

#include <cstdlib>

TessivoRefineXPCProcessLifecycle::TessivoRefineXPCProcessLifecycle(std::function<void()> becameIdle)
    : becameIdle_(std::move(becameIdle)) {}

void TessivoRefineXPCProcessLifecycle::registerConnection(const Foundation::Uuid& connectionID) {
  std::lock_guard guard(lock_);
  activeConnectionIDs_.insert(connectionID.bytes());
}

void TessivoRefineXPCProcessLifecycle::finishConnection(const Foundation::Uuid& connectionID) {
  std::lock_guard guard(lock_);
  // Only an identifier that was actually erased can trigger the report, so a repeated or unknown
  // finish never reports idle twice.
  if (activeConnectionIDs_.erase(connectionID.bytes()) != 0 && activeConnectionIDs_.empty()) becameIdle_();
}

bool TessivoRefineXPCProcessLifecycle::hasConnections() {
  std::lock_guard guard(lock_);
  return !activeConnectionIDs_.empty();
}

void TessivoRefineXPCProcessLifecycle::endProcess(int status) { std::_Exit(status); }
