// tessivo-refine: asks the refine service (started on demand) to prepare a model folder, rewrite
// a transcript, or shut down; prints the rewritten text exactly as returned. Exit status: 0 on
// success, 1 when the request cannot be sent, the service answers with an error or cannot be
// reached, 2 on a usage error. Every failure ends with one line on standard error.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineServiceCall.h"
#include "Shared/TessivoRefineXPCError.h"
#include "Shared/TessivoRefineXPCProtocol.h"
#include "tools/tessivo-refine/CommandLine.h"
#include "tools/tessivo-refine/RequestDocument.h"

namespace {

// The service program beside this one, which the client starts when no service runs.
std::string defaultServiceProgram() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (self.parent_path() / "TessivoRefineXPC").string();
}

int fail(const std::string& message) {
  std::cerr << "tessivo-refine: " << message << "\n";
  return 1;
}

int failWith(const XPC::Error& error) {
  return fail(error.localizedDescription() + " (" + error.domain + " " + std::to_string(error.code) + ")");
}

std::string_view selector(TessivoRefineCommand::Operation operation) {
  switch (operation) {
    case TessivoRefineCommand::Operation::prepare: return TessivoRefineXPCProtocol::prepareSelector;
    case TessivoRefineCommand::Operation::enhance: return TessivoRefineXPCProtocol::enhanceSelector;
    case TessivoRefineCommand::Operation::shutdown: break;
  }
  return TessivoRefineXPCProtocol::shutdownSelector;
}

int run(const TessivoRefineCommand& command) {
  bool isShutdown = command.operation == TessivoRefineCommand::Operation::shutdown;
  std::optional<XPC::Data> document;
  if (!isShutdown) {
    std::string problem;
    document = makeRequestDocument(command, problem);
    if (!document) return fail(problem);
  }

  // Stopping a service that does not run needs none started.
  std::optional<XPC::ActivatedProgram> launch;
  if (!isShutdown) launch = XPC::ActivatedProgram{command.serviceProgram.value_or(defaultServiceProgram()), {}};
  TessivoRefineServiceReply reply;
  try {
    reply = callTessivoRefineService(XPC::ServiceLocation::forIdentifier(tessivoRefineServiceIdentifier), launch,
                                     selector(command.operation), document);
  } catch (const std::exception& error) {
    auto* systemError = dynamic_cast<const std::system_error*>(&error);
    if (isShutdown && systemError && systemError->code() == std::errc::connection_refused) {
      std::cerr << "tessivo-refine: no refine service runs\n";
      return 0;
    }
    return fail(std::string("cannot reach the refine service: ") + error.what());
  }
  if (reply.error) return failWith(*reply.error);
  if (command.operation != TessivoRefineCommand::Operation::enhance) return 0;
  auto response = TessivoRefineEnhanceResponse::decode(reply.data);
  if (!response) return fail("the service sent a response that does not decode");
  std::cout << response->output << std::flush;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string problem;
  auto command = parseTessivoRefineCommand(std::vector<std::string>(argv + 1, argv + argc), problem);
  if (!command) {
    std::cerr << "tessivo-refine: " << problem << "\n" << tessivoRefineUsage;
    return 2;
  }
  // Whatever was not foreseen still ends with one line and status 1, never in terminate().
  try {
    return run(*command);
  } catch (const std::exception& error) {
    return fail(std::string("unexpected failure: ") + error.what());
  } catch (...) {
    return fail("unexpected failure");
  }
}
