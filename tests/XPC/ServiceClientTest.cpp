/*
 * Tests connectToService and its helpers against the echo service program at ECHO_SERVICE_PATH.
 * Hosts connecting at once share one activated service, which exits with its last connection. A
 * missing program or listener fails with system_error, a child started by spawnActivatedChild
 * serves the socket it was given, and a detached launch runs in /. ServiceLocation checks
 * directory permissions and identifiers, and each service is told apart by the pid prefix of its
 * echo replies.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <future>
#include <thread>

#include "Platform/XPC/ServiceClient.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/XPC/EchoService/EchoProtocol.h"

namespace {

using TestSupport::TemporaryDirectory;
using namespace std::chrono_literals;

// Ended, or a zombie that no one has reaped yet and whose threads have all gone (until then its
// descriptors, the listening socket among them, are still open).
bool processEnded(pid_t pid) {
  // kill with signal 0 fails only once the pid is gone. Otherwise the state field is read from
  // /proc/<pid>/stat and the task entries are counted, where a failing iterator counts as zero
  // threads.
  if (::kill(pid, 0) != 0) return true;
  auto proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string pidField, name, state;
  stat >> pidField >> name >> state;
  std::error_code error;
  auto threads = std::distance(std::filesystem::directory_iterator(proc + "/task", error), {});
  return state == "Z" && threads <= 1;
}

bool waitUntilEnded(pid_t pid) {
  // Checks up to 500 times, 10 ms apart, which is about 5 seconds.
  for (int attempt = 0; attempt < 500; ++attempt) {
    if (processEnded(pid)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Calls echo and waits; the reply is "<service pid>:<argument>", or "error".
std::string echo(XPC::Connection& connection, const std::string& argument) {
  // The reply block fulfils the promise, and get blocks the caller until the reply arrives, with
  // no timeout.
  std::promise<std::string> reply;
  connection.sendCall("echo:withReply:", argument, [&](std::optional<XPC::Data> data, std::optional<XPC::Error> error) {
    reply.set_value(error ? "error" : data.value_or(""));
  });
  return reply.get_future().get();
}

std::shared_ptr<XPC::Connection> resumed(std::shared_ptr<XPC::Connection> connection) {
  connection->setRemoteObjectInterface(XPC::Interface::withProtocol<EchoProtocol>());
  connection->resume();
  return connection;
}

// The echo service program, run with no extra arguments.
const XPC::ActivatedProgram echoService{ECHO_SERVICE_PATH, {}};

TEST(ServiceClient, HostsConnectingAtOnceStartOneServiceThatEndsWithItsLastConnection) {
  TemporaryDirectory directory;
  auto location = XPC::ServiceLocation::inDirectory(directory.path(), "test.echo");
  constexpr int hosts = 8;
  std::vector<std::shared_ptr<XPC::Connection>> connections(hosts);
  std::vector<std::string> replies(hosts);
  std::vector<std::thread> threads;
  // Eight threads connect and call echo at the same time. Identical replies prove they reached one
  // service process.
  for (int i = 0; i < hosts; ++i)
    threads.emplace_back([&, i] {
      auto& connection = connections[static_cast<std::size_t>(i)];
      connection = resumed(XPC::connectToService(location, echoService));
      replies[static_cast<std::size_t>(i)] = echo(*connection, "hi");
    });
  for (auto& thread : threads) thread.join();

  // The pid is the text before ':' in the first reply. It is empty when the reply was "error".
  auto pid = replies[0].substr(0, replies[0].find(':'));
  ASSERT_FALSE(pid.empty());
  for (const auto& reply : replies) EXPECT_EQ(reply, pid + ":hi");
  for (auto& connection : connections) connection->invalidate();
  // Ending every connection must make the service exit, since it exits when its connection count
  // returns to zero.
  EXPECT_TRUE(waitUntilEnded(std::stoi(pid)));

  // The socket file stays behind; the next host starts a new service over it.
  auto again = resumed(XPC::connectToService(location, echoService));
  auto reply = echo(*again, "again");
  // A different pid shows that a new service process was started over the old socket file.
  EXPECT_NE(reply.substr(0, reply.find(':')), pid);
  EXPECT_TRUE(reply.ends_with(":again"));
  again->invalidate();
  EXPECT_TRUE(waitUntilEnded(std::stoi(reply.substr(0, reply.find(':')))));
}

TEST(ServiceClient, WithoutAProgramNothingListeningIsAnError) {
  TemporaryDirectory directory;
  auto location = XPC::ServiceLocation::inDirectory(directory.path(), "test.echo");
  // Both cases fail with system_error: no program and nothing listening, and a program path that
  // does not exist.
  EXPECT_THROW(XPC::connectToService(location, std::nullopt), std::system_error);
  EXPECT_THROW(XPC::connectToService(location, XPC::ActivatedProgram{directory.path() + "/missing", {}}), std::system_error);
}

TEST(ServiceClient, AnActivatedChildTakesItsSocketFromDescriptorThree) {
  TemporaryDirectory directory;
  auto path = directory.path() + "/child.socket";
  auto listening = XPC::listenAt(path);
  // The parent drops its listening descriptor after spawning. The child's copy keeps the socket
  // open for the connect below.
  pid_t child = XPC::spawnActivatedChild(echoService, listening.get());
  listening = XPC::UniqueFd();
  auto connection = resumed(XPC::Connection::overSocket(std::move(*XPC::connectTo(path))));
  EXPECT_EQ(echo(*connection, "x"), std::to_string(child) + ":x");
  connection->invalidate();
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child must exit with status 0 once its only connection has ended.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(ServiceClient, AServiceStartedDetachedRunsInTheRootDirectory) {
  TemporaryDirectory directory;
  auto listening = XPC::listenAt(directory.path() + "/detached.socket");
  auto written = directory.path() + "/directory";
  // The shell writes pwd to a .part file and then renames it, so the test never reads a
  // half-written file.
  XPC::launchActivatedService({"/bin/sh", {"-c", "pwd > " + written + ".part && mv " + written + ".part " + written}},
                              listening.get());
  // Waits up to about 5 seconds for the file to appear.
  for (int attempt = 0; attempt < 500 && !std::filesystem::exists(written); ++attempt) std::this_thread::sleep_for(10ms);
  std::ifstream file(written);
  std::string directoryOfService;
  std::getline(file, directoryOfService);
  EXPECT_EQ(directoryOfService, "/");
}

TEST(ServiceLocation, RefusesADirectoryOthersCanEnter) {
  TemporaryDirectory directory;
  ::chmod(directory.path().c_str(), 0755);
  EXPECT_THROW(XPC::ServiceLocation::inDirectory(directory.path(), "test.echo"), std::system_error);
  ::chmod(directory.path().c_str(), 0700);
  auto location = XPC::ServiceLocation::inDirectory(directory.path(), "test.echo");
  EXPECT_EQ(location.socketPath, directory.path() + "/test.echo.socket");
  EXPECT_THROW(XPC::ServiceLocation::inDirectory(directory.path(), "../escape"), std::invalid_argument);
}

}  // namespace
