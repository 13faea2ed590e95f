// TessivoRefineXPCListenerDelegate: accepts every connection the listener delivers, gives it a
// fresh identifier and its own service object (with its own engine), exports the refine protocol
// with that object, and on invalidation lets the object shut down before the identifier goes.
// It lets the listener end only when the lifecycle holds no connection. Called on the listener's
// thread.
#pragma once

#include <memory>

#include "Platform/XPC/Listener.h"
#include "TessivoRefineXPC/Service/TessivoRefineInferenceEngineInterface.h"
#include "TessivoRefineXPC/Service/TessivoRefineXPCProcessLifecycle.h"

class TessivoRefineXPCListenerDelegate final : public XPC::ListenerDelegate {
 public:
  TessivoRefineXPCListenerDelegate(TessivoRefineInferenceEngineFactory makeEngine,
                                   std::shared_ptr<TessivoRefineXPCProcessLifecycle> processLifecycle);

  bool shouldAcceptNewConnection(XPC::Listener& listener, const std::shared_ptr<XPC::Connection>& connection) override;
  bool listenerMayEnd(XPC::Listener& listener) override;

 private:
  TessivoRefineInferenceEngineFactory makeEngine_;
  std::shared_ptr<TessivoRefineXPCProcessLifecycle> processLifecycle_;
};
