#include "Platform/XPC/ServiceClient.h"

#include <cerrno>
#include <system_error>

namespace XPC {
namespace {

std::shared_ptr<Connection> connected(UniqueFd socket) { return Connection::overSocket(std::move(socket)); }

}  // namespace

std::shared_ptr<Connection> connectToService(const ServiceLocation& location,
                                             const std::optional<ActivatedProgram>& launch) {
  if (auto socket = connectTo(location.socketPath)) return connected(std::move(*socket));
  if (!launch)
    throw std::system_error(ECONNREFUSED, std::generic_category(), "no service listens at \"" + location.socketPath + "\"");

  auto lock = lockLocation(location);
  // Another host may have started the service while this one waited for the lock.
  if (auto socket = connectTo(location.socketPath)) return connected(std::move(*socket));
  auto listening = listenAt(location.socketPath);
  // Connected before the service starts: queued first, it is served by this service even when
  // other hosts' connections come and go, and the service ends, before this one is accepted.
  auto socket = connectTo(location.socketPath);
  if (!socket)
    throw std::system_error(ECONNREFUSED, std::generic_category(), "socket at \"" + location.socketPath + "\" refused");
  launchActivatedService(*launch, listening.get());
  return connected(std::move(*socket));
}

std::shared_ptr<Connection> connectToService(std::string_view serviceIdentifier,
                                             const std::optional<ActivatedProgram>& launch) {
  return connectToService(ServiceLocation::forIdentifier(serviceIdentifier), launch);
}

}  // namespace XPC
