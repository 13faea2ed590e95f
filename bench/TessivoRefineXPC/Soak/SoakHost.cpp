// The host of the chaos soak: sends one request of the kind named on its command line to the
// refine service as tessivo-refine does (starting the service when none runs, resending on a
// connection lost before the reply), and reports on standard output "sent" before the call and
// then "reply" when any reply came (an error reply of the service too) or "lost <description>"
// when every attempt lost its connection first. Exit status 0 after a reply, 3 when lost, 1 when
// the service cannot be reached.
//   TessivoRefineSoakHost prepare|enhance|blank|bad-prepare|bad-enhance|missing-model|shutdown <model> <service>
#include <cstdio>
#include <string>

#include "Platform/Foundation/Uuid.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineServiceCall.h"
#include "Shared/TessivoRefineXPCError.h"
#include "Shared/TessivoRefineXPCProtocol.h"
#include "bench/TessivoRefineXPC/Soak/SoakSupport.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string kind = argv[1], model = argv[2], service = argv[3];
  auto id = Foundation::Uuid::random();
  std::string_view selector = TessivoRefineXPCProtocol::prepareSelector;
  std::optional<XPC::Data> document;
  if (kind == "prepare") {
    document = TessivoRefinePrepareRequest{id, model, Soak::rewriteSystemPrompt}.encode();
  } else if (kind == "missing-model") {
    document = TessivoRefinePrepareRequest{id, model + "/missing", Soak::rewriteSystemPrompt}.encode();
  } else if (kind == "bad-prepare") {
    document = std::string("{\"requestID\":\"not a uuid\"}");
  } else if (kind == "shutdown") {
    selector = TessivoRefineXPCProtocol::shutdownSelector;
  } else {
    selector = TessivoRefineXPCProtocol::enhanceSelector;
    if (kind == "enhance") document = TessivoRefineEnhanceRequest{id, model, Soak::rewriteSystemPrompt, "so um i think we should meet"}.encode();
    else if (kind == "blank") document = TessivoRefineEnhanceRequest{id, model, Soak::rewriteSystemPrompt, " "}.encode();
    else document = std::string("\xff not json");
  }
  std::printf("sent\n");
  std::fflush(stdout);
  TessivoRefineServiceReply reply;
  try {
    auto location = XPC::ServiceLocation::forIdentifier(tessivoRefineServiceIdentifier);
    reply = callTessivoRefineService(location, XPC::ActivatedProgram{service, {}}, selector, document);
  } catch (const std::exception& error) {
    std::printf("unreachable %s\n", error.what());
    return 1;
  }
  if (reply.error && *reply.error == XPC::connectionInvalidatedError()) {
    std::printf("lost %s\n", reply.error->localizedDescription().c_str());
    return 3;
  }
  std::printf("reply\n");
  return 0;
}
