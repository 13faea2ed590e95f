// TessivoRefineXPCRemoteProxy: the host's side of TessivoRefineXPCProtocol. Each call is sent over
// the connection; its reply block runs on a connection thread when the reply arrives, or with the
// transport's connection error when the connection ends first (the shutdown's reply takes no
// error, so for it the connection error goes to the proxy's error handler). Any thread may call it.
#pragma once

#include <functional>
#include <memory>

#include "Platform/XPC/Connection.h"
#include "Shared/TessivoRefineXPCProtocol.h"

class TessivoRefineXPCRemoteProxy final : public TessivoRefineXPCProtocol {
 public:
  // Sets the connection's remote interface; resume the connection before calling.
  explicit TessivoRefineXPCRemoteProxy(std::shared_ptr<XPC::Connection> connection,
                                       std::function<void(const XPC::Error&)> errorHandler = {});

  void prepare(std::optional<XPC::Data> request, XPC::ErrorReply reply) override;
  void enhance(std::optional<XPC::Data> request, XPC::DataErrorReply reply) override;
  void shutdown(XPC::EmptyReply reply) override;

 private:
  std::shared_ptr<XPC::Connection> connection_;
  std::function<void(const XPC::Error&)> errorHandler_;
};
