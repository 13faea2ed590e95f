// The protocol of the transport tests: echo returns its argument with the serving process's pid
// prefixed ("<pid>:<argument>"); ping replies with nothing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/XPC/Interface.h"

class EchoProtocol {
 public:
  virtual ~EchoProtocol() = default;
  virtual void echo(std::optional<XPC::Data> argument, XPC::DataErrorReply reply) = 0;
  virtual void check(std::optional<XPC::Data> argument, XPC::ErrorReply reply) = 0;
  virtual void ping(XPC::EmptyReply reply) = 0;

  static std::vector<XPC::Method> exportedMethods() {
    return {XPC::exportedMethod("echo:withReply:", &EchoProtocol::echo),
            XPC::exportedMethod("check:withReply:", &EchoProtocol::check),
            XPC::exportedMethod("pingWithReply:", &EchoProtocol::ping)};
  }
};
