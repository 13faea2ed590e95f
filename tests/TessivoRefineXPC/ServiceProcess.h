// The refine service over the fake engine, run as a child process on a socket the test passes to
// it by activation, programs run with a runtime directory of the test's, and host-side clients of
// the service with blocking calls.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "Platform/XPC/Activation.h"
#include "Platform/XPC/Connection.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCRemoteProxy.h"
#include "tests/Support/ChildProcess.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/XPC/Counter.h"

class ServiceProcess {
 public:
  ServiceProcess() {
    auto listening = XPC::listenAt(socketPath_);
    pid_ = XPC::spawnActivatedChild({FAKE_ENGINE_SERVICE_PATH, {"--events", eventsPath_}}, listening.get());
  }
  ~ServiceProcess() {
    if (!exitStatus_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  const std::string& socketPath() const { return socketPath_; }

  // The exit status once the process has ended within `limit`, else nothing.
  std::optional<int> waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    if (!exitStatus_) exitStatus_ = TestSupport::waitForChild(pid_, limit);
    return exitStatus_;
  }

  std::vector<std::string> events() const {
    std::ifstream file(eventsPath_);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  long eventIndex(const std::string& event) const {
    auto lines = events();
    auto found = std::find(lines.begin(), lines.end(), event);
    return found == lines.end() ? -1 : found - lines.begin();
  }
  bool waitForEvent(const std::string& event) const {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      if (eventIndex(event) >= 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  TestSupport::TemporaryDirectory directory_;
  std::string socketPath_ = directory_.path() + "/refine.socket";
  std::string eventsPath_ = directory_.path() + "/events";
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
};

// A program run as a child with XDG_RUNTIME_DIR=`runtimeDirectory` (where a service started by hand
// binds its socket) and its standard error in the file `errors`; killed when the test ends before
// it has exited.
class RuntimeDirectoryChild {
 public:
  RuntimeDirectoryChild(std::vector<std::string> argv, const std::string& runtimeDirectory, const std::string& errors) {
    TestSupport::ChildEnvironment environment("XDG_RUNTIME_DIR=" + runtimeDirectory);
    std::vector<char*> arguments;
    for (auto& argument : argv) arguments.push_back(argument.data());
    arguments.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, arguments[0], &actions, nullptr, arguments.data(), environment.pointers()) != 0) exited_ = true;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~RuntimeDirectoryChild() {
    if (exited_) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  RuntimeDirectoryChild(const RuntimeDirectoryChild&) = delete;
  RuntimeDirectoryChild& operator=(const RuntimeDirectoryChild&) = delete;

  // The exit status once the program has ended within `limit` (128 + n for signal n), else nothing.
  std::optional<int> exitStatusWithin(std::chrono::milliseconds limit) {
    if (exited_) return std::nullopt;
    auto status = TestSupport::waitForChild(pid_, limit);
    exited_ = status.has_value();
    return status;
  }

 private:
  pid_t pid_ = -1;
  bool exited_ = false;
};

struct EnhanceReply {
  std::optional<XPC::Data> data;
  std::optional<XPC::Error> error;
};

class Host {
 public:
  explicit Host(const std::string& socketPath)
      : connection_(XPC::Connection::overSocket(std::move(*XPC::connectTo(socketPath)))), proxy_(connection_) {
    connection_->setInvalidationHandler([this] { invalidated_.add(); });
    connection_->resume();
  }
  ~Host() {
    connection_->invalidate();
    invalidated_.waitFor(1);
  }

  TessivoRefineXPCRemoteProxy& proxy() { return proxy_; }
  XPC::Connection& connection() { return *connection_; }

  std::optional<XPC::Error> prepare(std::optional<XPC::Data> document) {
    std::promise<std::optional<XPC::Error>> reply;
    proxy_.prepare(std::move(document), XPC::ErrorReply([&](std::optional<XPC::Error> error) { reply.set_value(error); }));
    return reply.get_future().get();
  }
  EnhanceReply enhance(std::optional<XPC::Data> document) {
    std::promise<EnhanceReply> reply;
    proxy_.enhance(std::move(document), XPC::DataErrorReply([&](std::optional<XPC::Data> data, std::optional<XPC::Error> error) {
                     reply.set_value({data, error});
                   }));
    return reply.get_future().get();
  }
  void shutdown() {
    std::promise<void> reply;
    proxy_.shutdown(XPC::EmptyReply([&] { reply.set_value(); }));
    reply.get_future().get();
  }

 private:
  std::shared_ptr<XPC::Connection> connection_;
  TessivoRefineXPCRemoteProxy proxy_;
  Counter invalidated_;
};

// Sends one enhance of a blank transcript and waits for its reply: "" when it came back whole,
// else what went wrong.
inline std::string blankEnhance(const std::shared_ptr<XPC::Connection>& connection) {
  TessivoRefineXPCRemoteProxy proxy(connection);
  connection->resume();
  auto reply = std::make_shared<std::promise<std::string>>();
  auto document = TessivoRefineEnhanceRequest{Foundation::Uuid::random(), "/model", "p", " "}.encode();
  proxy.enhance(document, XPC::DataErrorReply([reply](std::optional<XPC::Data> data, std::optional<XPC::Error> error) {
                  auto response = TessivoRefineEnhanceResponse::decode(data);
                  reply->set_value(error ? error->localizedDescription() : response && response->output == " " ? "" : "bad reply");
                }));
  auto answer = reply->get_future();
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return "no reply";
  connection->invalidate();
  return answer.get();
}
