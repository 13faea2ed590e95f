// tessivo-refine: asks the refine service (started on demand) to prepare a model folder, rewrite
// a transcript, or shut down; prints the rewritten text exactly as returned. Exit status: 0 on
// success, 1 when the request cannot be sent, the service answers with an error or cannot be
// reached, 2 on a usage error. Every failure ends with one line on standard error.
#include <filesystem>
#include <future>
#include <iostream>
#include <system_error>

#include "Platform/XPC/ServiceClient.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCError.h"
#include "Shared/TessivoRefineXPCRemoteProxy.h"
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
  std::shared_ptr<XPC::Connection> connection;
  try {
    connection = XPC::connectToService(tessivoRefineServiceIdentifier, launch);
  } catch (const std::exception& error) {
    auto* systemError = dynamic_cast<const std::system_error*>(&error);
    if (isShutdown && systemError && systemError->code() == std::errc::connection_refused) {
      std::cerr << "tessivo-refine: no refine service runs\n";
      return 0;
    }
    return fail(std::string("cannot reach the refine service: ") + error.what());
  }
  std::promise<int> outcome;
  TessivoRefineXPCRemoteProxy proxy(connection, [&](const XPC::Error& error) { outcome.set_value(failWith(error)); });
  connection->resume();

  switch (command.operation) {
    case TessivoRefineCommand::Operation::prepare:
      proxy.prepare(std::move(document), XPC::ErrorReply([&](std::optional<XPC::Error> error) {
                      outcome.set_value(error ? failWith(*error) : 0);
                    }));
      break;
    case TessivoRefineCommand::Operation::enhance:
      proxy.enhance(std::move(document), XPC::DataErrorReply([&](std::optional<XPC::Data> data, std::optional<XPC::Error> error) {
                      if (error) return outcome.set_value(failWith(*error));
                      auto response = TessivoRefineEnhanceResponse::decode(data);
                      if (!response) return outcome.set_value(fail("the service sent a response that does not decode"));
                      std::cout << response->output << std::flush;
                      outcome.set_value(0);
                    }));
      break;
    case TessivoRefineCommand::Operation::shutdown:
      proxy.shutdown(XPC::EmptyReply([&] { outcome.set_value(0); }));
      break;
  }
  int status = outcome.get_future().get();
  connection->invalidate();
  return status;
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
