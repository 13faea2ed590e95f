// The service's end and restart as hosts see them: a host that connects while the service is going
// is served, by that service or by the next one, whether the host started it or a launcher that
// keeps the socket did; and a service started by hand leaves a live socket alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "Platform/XPC/ServiceClient.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineServiceCall.h"
#include "Shared/TessivoRefineXPCError.h"
#include "Shared/TessivoRefineXPCRemoteProxy.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/TessivoRefineXPC/ServiceProcess.h"

namespace {

using TestSupport::TemporaryDirectory;
using namespace std::chrono_literals;

const XPC::ActivatedProgram fakeService{FAKE_ENGINE_SERVICE_PATH, {}};

// Hosts on `threads` threads, each connecting as soon as its previous connection has ended (with
// a random pause of up to 2 ms, which moves the connection across the service's end), for up to
// `duration`. Returns every failure seen.
std::vector<std::string> hostsBackToBack(const std::function<std::shared_ptr<XPC::Connection>()>& connect,
                                         std::chrono::milliseconds duration, int threads = 4) {
  std::mutex mutex;
  std::vector<std::string> failures;
  auto end = std::chrono::steady_clock::now() + duration;
  std::vector<std::thread> hosts;
  for (int thread = 0; thread < threads; ++thread)
    hosts.emplace_back([&, thread] {
      std::mt19937 random(static_cast<unsigned>(thread));
      while (std::chrono::steady_clock::now() < end) {
        std::string failure;
        try {
          failure = blankEnhance(connect());
        } catch (const std::exception& error) {
          failure = error.what();
        }
        if (!failure.empty()) {
          std::lock_guard lock(mutex);
          failures.push_back(failure);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
      }
    });
  for (auto& host : hosts) host.join();
  return failures;
}

// Makes this test process the reaper of the services that hosts start detached, so their exit
// statuses can be read.
class ServiceReaper {
 public:
  ServiceReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~ServiceReaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
  // Reaps until no child is left or `limit` has passed; the exit statuses seen (signals as 128+n).
  std::vector<int> reapAll(std::chrono::milliseconds limit = 10s) {
    std::vector<int> statuses;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      pid_t child = ::waitpid(-1, &status, WNOHANG);
      if (child < 0) break;
      if (child == 0) {
        std::this_thread::sleep_for(5ms);
        continue;
      }
      statuses.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return statuses;
  }
};

TEST(ServiceRestart, HostsArrivingWhileAHostStartedServiceEndsAreAllServed) {
  TemporaryDirectory directory;
  auto location = XPC::ServiceLocation::inDirectory(directory.path(), "test.refine");
  ServiceReaper reaper;
  auto failures = hostsBackToBack([&] { return XPC::connectToService(location, fakeService); }, 2500ms);
  EXPECT_EQ(failures, std::vector<std::string>{});
  auto statuses = reaper.reapAll();
  EXPECT_GE(statuses.size(), 1u);
  for (int status : statuses) EXPECT_EQ(status, 0);
}

// Plays systemd's part: holds the listening socket for good and, whenever a connection waits and
// no instance runs, starts one with the socket passed by activation.
class SocketKeeper {
 public:
  explicit SocketKeeper(std::string path) : socket_(XPC::listenAt(path)), thread_([this] { run(); }) {}
  ~SocketKeeper() {
    stop_ = true;
    thread_.join();
  }
  std::vector<int> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }

 private:
  void run() {
    while (!stop_) {
      pollfd waiting{socket_.get(), POLLIN, 0};
      if (::poll(&waiting, 1, 20) <= 0) continue;
      pid_t service = XPC::spawnActivatedChild(fakeService, socket_.get());
      int status = 0;
      ::waitpid(service, &status, 0);
      std::lock_guard lock(mutex_);
      statuses_.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
  }

  XPC::UniqueFd socket_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<int> statuses_;
  std::thread thread_;
};

TEST(ServiceRestart, HostsArrivingWhileAServiceOnAKeptSocketEndsAreAllServed) {
  TemporaryDirectory directory;
  auto location = XPC::ServiceLocation::inDirectory(directory.path(), "test.refine");
  std::vector<int> statuses;
  {
    SocketKeeper keeper(location.socketPath);
    auto failures = hostsBackToBack([&] { return XPC::connectToService(location, std::nullopt); }, 2500ms);
    EXPECT_EQ(failures, std::vector<std::string>{});
    std::this_thread::sleep_for(300ms);  // the last instance ends
    statuses = keeper.statuses();
  }
  EXPECT_GE(statuses.size(), 1u);
  for (int status : statuses) EXPECT_EQ(status, 0);
}

std::vector<std::string> lines(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> read;
  for (std::string line; std::getline(file, line);) read.push_back(line);
  return read;
}

TEST(ServiceCall, ACallWhoseConnectionEndsBeforeTheReplyIsSentAgainToANewService) {
  TemporaryDirectory directory;
  auto location = XPC::ServiceLocation::inDirectory(directory.path(), "test.refine");
  // A service that goes before answering: it takes the first connection and the call, then ends.
  auto going = std::make_optional(XPC::listenAt(location.socketPath));
  std::thread ending([&] {
    XPC::UniqueFd peer(::accept4(going->get(), nullptr, nullptr, SOCK_CLOEXEC));
    char byte;
    ::recv(peer.get(), &byte, 1, 0);
    going.reset();
  });
  auto document = TessivoRefineEnhanceRequest{Foundation::Uuid::random(), "/model", "p", " "}.encode();
  auto reply = callTessivoRefineService(location, fakeService, TessivoRefineXPCProtocol::enhanceSelector, document);
  ending.join();
  EXPECT_EQ(reply.error, std::nullopt);
  auto response = TessivoRefineEnhanceResponse::decode(reply.data);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->output, " ");
}

// A connection to the socket at `path` once something listens there (within two seconds).
std::shared_ptr<XPC::Connection> connectWhenListening(const std::string& path) {
  for (int attempt = 0; attempt < 400; ++attempt) {
    if (auto socket = XPC::connectTo(path)) return XPC::Connection::overSocket(std::move(*socket));
    std::this_thread::sleep_for(5ms);
  }
  return nullptr;
}

TEST(ServiceStartedByHand, LeavesAServiceThatListensAloneAndExits) {
  TemporaryDirectory directory;
  auto socketPath = directory.path() + "/" + std::string(tessivoRefineServiceIdentifier) + ".socket";
  RuntimeDirectoryChild first({FAKE_ENGINE_SERVICE_PATH}, directory.path(), directory.path() + "/first.err");
  // Held for the whole test, so the first service has a connection and keeps running.
  auto anchor = connectWhenListening(socketPath);
  ASSERT_TRUE(anchor);
  TessivoRefineXPCRemoteProxy anchorProxy(anchor);
  anchor->resume();

  RuntimeDirectoryChild second({FAKE_ENGINE_SERVICE_PATH}, directory.path(), directory.path() + "/second.err");
  ASSERT_EQ(second.exitStatusWithin(3s), 0);
  auto said = lines(directory.path() + "/second.err");
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("another service already listens at \"" + socketPath + "\""), std::string::npos) << said[0];

  // The first still serves on the same socket, and still ends with its last connection.
  EXPECT_EQ(blankEnhance(XPC::Connection::overSocket(std::move(*XPC::connectTo(socketPath)))), "");
  anchor->invalidate();
  EXPECT_EQ(first.exitStatusWithin(5s), 0);
}

TEST(ServiceStartedByHand, ReplacesASocketFileNoOneListensOn) {
  TemporaryDirectory directory;
  auto socketPath = directory.path() + "/" + std::string(tessivoRefineServiceIdentifier) + ".socket";
  XPC::listenAt(socketPath);  // closed at once: the file stays with no listener behind it
  RuntimeDirectoryChild service({FAKE_ENGINE_SERVICE_PATH}, directory.path(), directory.path() + "/err");
  auto connection = connectWhenListening(socketPath);
  ASSERT_TRUE(connection);
  EXPECT_EQ(blankEnhance(connection), "");
  EXPECT_EQ(service.exitStatusWithin(5s), 0);
  EXPECT_EQ(lines(directory.path() + "/err"), std::vector<std::string>{});
}

}  // namespace
