/*
 * Runs the service process: takes the listener, gives it a delegate over a connection lifecycle
 * whose idle report asks the listener to end when idle, serves, and exits with status 0.
 */
#include "TessivoRefineXPC/Service/TessivoRefineServiceMain.h"

#include <iostream>
#include <system_error>

#include "Platform/XPC/Listener.h"
#include "Platform/XPC/ServiceLocation.h"
#include "Shared/TessivoRefineXPCError.h"
#include "TessivoRefineXPC/Service/TessivoRefineXPCListenerDelegate.h"

int runTessivoRefineService(TessivoRefineInferenceEngineFactory makeEngine) {
  std::unique_ptr<XPC::Listener> listener;
  try {
    listener = XPC::Listener::serviceListener(tessivoRefineServiceIdentifier);
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::address_in_use) return 1;  // the host's connection attempt reports it
    std::cerr << "TessivoRefineXPC: another service already listens at \""
              << XPC::ServiceLocation::forIdentifier(tessivoRefineServiceIdentifier).socketPath
              << "\"; leaving it to serve.\n";
    return 0;
  }
  // The raw listener pointer stays valid because nothing after this point returns or unwinds, so
  // the unique_ptr is never destroyed.
  auto lifecycle =
      std::make_shared<TessivoRefineXPCProcessLifecycle>([listener = listener.get()] { listener->endWhenIdle(); });
  listener->setDelegate(std::make_shared<TessivoRefineXPCListenerDelegate>(std::move(makeEngine), lifecycle));
  listener->resume();
  // Reached once resume() returns; _Exit skips static destructors.
  TessivoRefineXPCProcessLifecycle::endProcess(0);
}
