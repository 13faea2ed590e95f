#include "TessivoRefineXPC/Service/TessivoRefineXPCProcessLifecycle.h"

#include <cstdlib>

TessivoRefineXPCProcessLifecycle::TessivoRefineXPCProcessLifecycle(std::function<void(int)> exitProcess)
    : exitProcess_(std::move(exitProcess)) {}

void TessivoRefineXPCProcessLifecycle::registerConnection(const Foundation::Uuid& connectionID) {
  std::lock_guard guard(lock_);
  activeConnectionIDs_.insert(connectionID.bytes());
}

void TessivoRefineXPCProcessLifecycle::finishConnection(const Foundation::Uuid& connectionID) {
  std::lock_guard guard(lock_);
  activeConnectionIDs_.erase(connectionID.bytes());
  // Exiting with the lock held keeps a connection that is being accepted from registering first.
  if (activeConnectionIDs_.empty()) exitProcess_(0);
}

void TessivoRefineXPCProcessLifecycle::endProcess(int status) { std::_Exit(status); }
