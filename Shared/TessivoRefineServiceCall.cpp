/*
 * Makes one blocking protocol call per connection, and repeats it on a fresh connection when the
 * connection is lost before the reply arrives.
 */
#include "Shared/TessivoRefineServiceCall.h"

#include <future>

#include "Platform/XPC/ServiceClient.h"
#include "Shared/TessivoRefineXPCProtocol.h"

namespace {

TessivoRefineServiceReply callOnce(const XPC::ServiceLocation& location, const std::optional<XPC::ActivatedProgram>& launch,
                                   std::string_view selector, const std::optional<XPC::Data>& document) {
  auto connection = XPC::connectToService(location, launch);
  connection->setRemoteObjectInterface(XPC::Interface::withProtocol<TessivoRefineXPCProtocol>());
  connection->resume();
  // The promise is shared so that the reply callback, which may run on another thread, keeps it
  // alive; this thread blocks on its future until the callback sets it.
  auto reply = std::make_shared<std::promise<TessivoRefineServiceReply>>();
  connection->sendCall(selector, document, [reply](std::optional<XPC::Data> data, std::optional<XPC::Error> error) {
    reply->set_value({std::move(data), std::move(error)});
  });
  auto answer = reply->get_future().get();
  // The connection is ended only after the reply is in hand.
  connection->invalidate();
  return answer;
}

}  // namespace

TessivoRefineServiceReply callTessivoRefineService(const XPC::ServiceLocation& location,
                                                   const std::optional<XPC::ActivatedProgram>& launch,
                                                   std::string_view selector, const std::optional<XPC::Data>& document,
                                                   int attempts) {
  // Only a lost connection is retried; any other error, or a success, returns at once. With
  // attempts 3 and two losses, the third reply is returned whatever it holds; an attempts value
  // below 1 still makes one call.
  for (int attempt = 1;; ++attempt) {
    auto reply = callOnce(location, launch, selector, document);
    bool lost = reply.error && *reply.error == XPC::connectionInvalidatedError();
    if (!lost || attempt >= attempts) return reply;
  }
}
