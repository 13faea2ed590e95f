// The host of the chaos soak: connects to the refine service (starting it when none runs), sends
// one request of the kind named on its command line and reports on standard output "sent" before
// the call and then "reply" when any reply came (an error reply of the service too) or "lost
// <description>" when the connection ended first. Exit status 0 after a reply, 3 when lost, 1 when
// the service cannot be reached.
//   TessivoRefineSoakHost prepare|enhance|blank|bad-prepare|bad-enhance|missing-model|shutdown <model> <service>
#include <cstdio>
#include <future>
#include <string>

#include "Platform/Foundation/Uuid.h"
#include "Platform/XPC/ServiceClient.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCError.h"
#include "Shared/TessivoRefineXPCRemoteProxy.h"
#include "bench/TessivoRefineXPC/Soak/SoakSupport.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string kind = argv[1], model = argv[2], service = argv[3];
  std::shared_ptr<XPC::Connection> connection;
  try {
    connection = XPC::connectToService(tessivoRefineServiceIdentifier, XPC::ActivatedProgram{service, {}});
  } catch (const std::exception& error) {
    std::printf("unreachable %s\n", error.what());
    return 1;
  }
  std::promise<std::optional<XPC::Error>> outcome;
  TessivoRefineXPCRemoteProxy proxy(connection, [&](const XPC::Error& error) { outcome.set_value(error); });
  connection->resume();
  auto errorReply = XPC::ErrorReply([&](std::optional<XPC::Error> error) { outcome.set_value(error); });
  auto dataReply =
      XPC::DataErrorReply([&](std::optional<XPC::Data>, std::optional<XPC::Error> error) { outcome.set_value(error); });
  auto id = Foundation::Uuid::random();
  std::printf("sent\n");
  std::fflush(stdout);
  if (kind == "prepare") {
    proxy.prepare(TessivoRefinePrepareRequest{id, model, Soak::rewriteSystemPrompt}.encode(), errorReply);
  } else if (kind == "missing-model") {
    proxy.prepare(TessivoRefinePrepareRequest{id, model + "/missing", Soak::rewriteSystemPrompt}.encode(), errorReply);
  } else if (kind == "enhance") {
    proxy.enhance(TessivoRefineEnhanceRequest{id, model, Soak::rewriteSystemPrompt, "so um i think we should meet"}.encode(),
                  dataReply);
  } else if (kind == "blank") {
    proxy.enhance(TessivoRefineEnhanceRequest{id, model, Soak::rewriteSystemPrompt, " "}.encode(), dataReply);
  } else if (kind == "bad-prepare") {
    proxy.prepare(std::string("{\"requestID\":\"not a uuid\"}"), errorReply);
  } else if (kind == "bad-enhance") {
    proxy.enhance(std::string("\xff not json"), dataReply);
  } else {
    proxy.shutdown(XPC::EmptyReply([&] { outcome.set_value(std::nullopt); }));
  }
  auto error = outcome.get_future().get();
  connection->invalidate();
  if (error && error->domain == XPC::connectionErrorDomain) {
    std::printf("lost %s\n", error->localizedDescription().c_str());
    return 3;
  }
  std::printf("reply\n");
  return 0;
}
