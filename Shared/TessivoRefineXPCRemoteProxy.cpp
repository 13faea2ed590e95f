/*
 * Forwards each protocol call over the connection under its selector, and adapts the transport's
 * data-and-error callback to the reply shape each protocol method expects.
 */
#include "Shared/TessivoRefineXPCRemoteProxy.h"

TessivoRefineXPCRemoteProxy::TessivoRefineXPCRemoteProxy(std::shared_ptr<XPC::Connection> connection,
                                                         std::function<void(const XPC::Error&)> errorHandler)
    : connection_(std::move(connection)), errorHandler_(std::move(errorHandler)) {
  // Set here so that every call through this proxy is encoded against the refine interface.
  connection_->setRemoteObjectInterface(XPC::Interface::withProtocol<TessivoRefineXPCProtocol>());
}

void TessivoRefineXPCRemoteProxy::prepare(std::optional<XPC::Data> request, XPC::ErrorReply reply) {
  // Any data in a prepare reply is dropped; only the error reaches the caller.
  connection_->sendCall(prepareSelector, std::move(request),
                        [reply](std::optional<XPC::Data>, std::optional<XPC::Error> error) { reply(std::move(error)); });
}

void TessivoRefineXPCRemoteProxy::enhance(std::optional<XPC::Data> request, XPC::DataErrorReply reply) {
  connection_->sendCall(enhanceSelector, std::move(request),
                        [reply](std::optional<XPC::Data> data, std::optional<XPC::Error> error) {
                          reply(std::move(data), std::move(error));
                        });
}

void TessivoRefineXPCRemoteProxy::shutdown(XPC::EmptyReply reply) {
  // Shutdown carries no argument, so no document is sent.
  connection_->sendCall(shutdownSelector, std::nullopt,
                        [reply, errorHandler = errorHandler_](std::optional<XPC::Data>, std::optional<XPC::Error> error) {
                          // A failed shutdown never runs the reply; its error goes to the handler,
                          // and when there is no handler it is dropped.
                          if (!error) {
                            reply();
                          } else if (errorHandler) {
                            errorHandler(*error);
                          }
                        });
}
