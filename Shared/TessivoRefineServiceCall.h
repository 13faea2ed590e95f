// TessivoRefineServiceCall: one call of the refine protocol from a host that makes a connection
// for it, as tessivo-refine does: connect (starting the service when `launch` is given and none
// runs), send the call, wait for its reply, end the connection.
//
// When the connection ends before the reply, the call is sent again on a new connection, up to
// `attempts` times in all: the service that had it was ending, or a host that was starting the
// service died before it had handed the socket over. Resending is safe for every call of the
// protocol, because all that a call does belongs to its connection and ends with it (a prepared
// model is unloaded, a rewrite only returns its text, a shutdown concerns that connection alone),
// so a repeat can only do the same again.
//
// Blocks the calling thread; any thread may call it. Throws std::system_error when the service
// cannot be reached (std::errc::connection_refused when none runs and `launch` is not given).
#pragma once

#include <optional>
#include <string_view>

#include "Platform/XPC/Activation.h"
#include "Platform/XPC/Data.h"
#include "Platform/XPC/Error.h"
#include "Platform/XPC/ServiceLocation.h"

struct TessivoRefineServiceReply {
  std::optional<XPC::Data> data;
  std::optional<XPC::Error> error;  // XPC::connectionInvalidatedError() when every attempt lost its connection
};

TessivoRefineServiceReply callTessivoRefineService(const XPC::ServiceLocation& location,
                                                   const std::optional<XPC::ActivatedProgram>& launch,
                                                   std::string_view selector, const std::optional<XPC::Data>& document,
                                                   int attempts = 3);
