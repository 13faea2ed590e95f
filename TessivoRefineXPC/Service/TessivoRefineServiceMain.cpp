#include "TessivoRefineXPC/Service/TessivoRefineServiceMain.h"

#include "Platform/XPC/Listener.h"
#include "Shared/TessivoRefineXPCError.h"
#include "TessivoRefineXPC/Service/TessivoRefineXPCListenerDelegate.h"

#include <system_error>

int runTessivoRefineService(TessivoRefineInferenceEngineFactory makeEngine) {
  auto delegate = std::make_shared<TessivoRefineXPCListenerDelegate>(std::move(makeEngine));
  std::unique_ptr<XPC::Listener> listener;
  try {
    listener = XPC::Listener::serviceListener(tessivoRefineServiceIdentifier);
  } catch (const std::system_error&) {
    return 1;  // no socket to serve on; the host's connection attempt reports it
  }
  listener->setDelegate(delegate);
  listener->resume();
  return 0;
}
