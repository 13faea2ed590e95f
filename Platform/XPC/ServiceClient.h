// The host's way to a service: connect to its socket and, when nothing listens there, start the
// service by socket activation. The start happens under an exclusive lock on the location's lock
// file, so hosts that connect at the same moment start one service between them. Any thread may
// call these; they block until connected and throw std::system_error when they cannot connect.
// The connection comes back unresumed: configure it, then resume it.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "Platform/XPC/Activation.h"
#include "Platform/XPC/Connection.h"
#include "Platform/XPC/ServiceLocation.h"

namespace XPC {

// `launch` is the service program to start when nothing listens; without it, that is an error.
std::shared_ptr<Connection> connectToService(const ServiceLocation& location,
                                             const std::optional<ActivatedProgram>& launch);

std::shared_ptr<Connection> connectToService(std::string_view serviceIdentifier,
                                             const std::optional<ActivatedProgram>& launch);

}  // namespace XPC
