// tessivo-refine: asks the refine service (started on demand) to prepare a model folder, rewrite
// a transcript, or shut down; prints the rewritten text exactly as returned. Exit status: 0 on
// success, 1 when the service answers with an error or cannot be reached, 2 on a usage error.
#include <unistd.h>

#include <filesystem>
#include <future>
#include <iostream>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Uuid.h"
#include "Platform/XPC/ServiceClient.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCError.h"
#include "Shared/TessivoRefineXPCRemoteProxy.h"
#include "tools/tessivo-refine/CommandLine.h"

namespace {

std::string standardInput() { return Foundation::Files::readToEnd(STDIN_FILENO).value_or(""); }

std::string valueOrStandardInput(const std::optional<std::string>& value) {
  return !value || *value == "-" ? standardInput() : *value;
}

std::string systemPrompt(const TessivoRefineCommand& command) {
  return command.systemPrompt == "-" ? standardInput() : command.systemPrompt.value_or("");
}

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
  std::shared_ptr<XPC::Connection> connection;
  try {
    connection = XPC::connectToService(tessivoRefineServiceIdentifier,
                                       XPC::ActivatedProgram{command.serviceProgram.value_or(defaultServiceProgram()), {}});
  } catch (const std::exception& error) {
    return fail(std::string("cannot reach the refine service: ") + error.what());
  }
  std::promise<int> outcome;
  TessivoRefineXPCRemoteProxy proxy(connection, [&](const XPC::Error& error) { outcome.set_value(failWith(error)); });
  connection->resume();

  auto id = Foundation::Uuid::random();
  switch (command.operation) {
    case TessivoRefineCommand::Operation::prepare: {
      TessivoRefinePrepareRequest request{id, command.modelDirectoryPath, systemPrompt(command)};
      proxy.prepare(request.encode(), XPC::ErrorReply([&](std::optional<XPC::Error> error) {
                      outcome.set_value(error ? failWith(*error) : 0);
                    }));
      break;
    }
    case TessivoRefineCommand::Operation::enhance: {
      auto prompt = systemPrompt(command);
      TessivoRefineEnhanceRequest request{id, command.modelDirectoryPath, prompt, valueOrStandardInput(command.transcript)};
      proxy.enhance(request.encode(), XPC::DataErrorReply([&](std::optional<XPC::Data> data, std::optional<XPC::Error> error) {
                      if (error) return outcome.set_value(failWith(*error));
                      auto response = TessivoRefineEnhanceResponse::decode(data);
                      if (!response) return outcome.set_value(fail("the service sent a response that does not decode"));
                      std::cout << response->output << std::flush;
                      outcome.set_value(0);
                    }));
      break;
    }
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
  return run(*command);
}
