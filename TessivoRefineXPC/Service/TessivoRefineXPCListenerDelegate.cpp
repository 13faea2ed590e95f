/*
 * Accepts connections for the listener. Each connection gets an identifier in the shared
 * lifecycle, a service object over a fresh engine, and an invalidation handler. That handler
 * starts a task that shuts the object down and only then drops the identifier, so the process is
 * reported idle only after the engine has unloaded.
 */
#include "TessivoRefineXPC/Service/TessivoRefineXPCListenerDelegate.h"

#include "Platform/Concurrency/TaskHandle.h"
#include "TessivoRefineXPC/Service/TessivoRefineXPCService.h"

namespace {

// The clean-up of one connection: the service object's shutdown, then the identifier's removal.
Concurrency::Task<void> finishAfterShutdown(std::shared_ptr<TessivoRefineXPCService> service,
                                            std::shared_ptr<TessivoRefineXPCProcessLifecycle> lifecycle,
                                            Foundation::Uuid connectionID) {
  co_await service->connectionInvalidated();
  lifecycle->finishConnection(connectionID);
}

}  // namespace

TessivoRefineXPCListenerDelegate::TessivoRefineXPCListenerDelegate(
    TessivoRefineInferenceEngineFactory makeEngine, std::shared_ptr<TessivoRefineXPCProcessLifecycle> processLifecycle)
    : makeEngine_(std::move(makeEngine)), processLifecycle_(std::move(processLifecycle)) {}

bool TessivoRefineXPCListenerDelegate::shouldAcceptNewConnection(XPC::Listener&,
                                                                 const std::shared_ptr<XPC::Connection>& connection) {
  auto connectionID = Foundation::Uuid::random();
  // Registered first, on the listener's thread, so listenerMayEnd cannot see an empty set while
  // this connection is being set up.
  processLifecycle_->registerConnection(connectionID);
  auto service = std::make_shared<TessivoRefineXPCService>(makeEngine_());
  connection->setExportedInterface(XPC::Interface::withProtocol<TessivoRefineXPCProtocol>());
  connection->setExportedObject<TessivoRefineXPCProtocol>(service);
  // The handler holds the service object, which keeps it alive until its shutdown has finished.
  connection->setInvalidationHandler([service, lifecycle = processLifecycle_, connectionID] {
    Concurrency::startTask(Concurrency::TaskPriority::utility, finishAfterShutdown(service, lifecycle, connectionID));
  });
  connection->resume();
  return true;
}

bool TessivoRefineXPCListenerDelegate::listenerMayEnd(XPC::Listener&) { return !processLifecycle_->hasConnections(); }
