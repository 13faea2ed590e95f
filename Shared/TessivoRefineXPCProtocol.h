// TessivoRefineXPCProtocol: the interface that the refine service exports on every connection and
// the host calls. Each call answers through its reply block, exactly once:
//   prepare:withReply:  TessivoRefinePrepareRequest document -> error or none (none: loaded, warmed)
//   enhance:withReply:  TessivoRefineEnhanceRequest document -> response document or none, then
//                       error or none (exactly one of them is none)
//   shutdownWithReply:  no argument -> no arguments, once the shutdown has finished
// The service's implementation is called on a connection thread; the host's proxy from any thread.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "Platform/XPC/Data.h"
#include "Platform/XPC/Interface.h"
#include "Platform/XPC/ReplyBlock.h"

class TessivoRefineXPCProtocol {
 public:
  static constexpr std::string_view prepareSelector = "prepare:withReply:";
  static constexpr std::string_view enhanceSelector = "enhance:withReply:";
  static constexpr std::string_view shutdownSelector = "shutdownWithReply:";

  virtual ~TessivoRefineXPCProtocol() = default;
  virtual void prepare(std::optional<XPC::Data> request, XPC::ErrorReply reply) = 0;
  virtual void enhance(std::optional<XPC::Data> request, XPC::DataErrorReply reply) = 0;
  virtual void shutdown(XPC::EmptyReply reply) = 0;

  // The three methods, for XPC::Interface::withProtocol<TessivoRefineXPCProtocol>().
  static std::vector<XPC::Method> exportedMethods();
};
