/*
 * Runs a listener on a socket file in a temporary directory and checks connections end to end:
 * call order and reply matching, error fields, reply blocks called more than once or after the
 * end, invalidation on both sides, faulty frames, and the peer credential check. The fixture's
 * delegate exports one shared RecordingEcho to every accepted connection and counts accepts and
 * invalidations. TearDown destroys the listener, then waits until the invalidation count reaches
 * the accept count.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "Platform/XPC/Listener.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/XPC/Counter.h"
#include "tests/XPC/EchoService/EchoProtocol.h"

namespace {

using TestSupport::TemporaryDirectory;
using namespace std::chrono_literals;

// Records the order of delivered calls and keeps reply blocks for the test to call.
class RecordingEcho final : public EchoProtocol {
 public:
  void echo(std::optional<XPC::Data> argument, XPC::DataErrorReply reply) override {
    std::lock_guard lock(mutex);
    order.push_back(argument.value_or("<none>"));
    if (holdReplies) {
      held.push_back(reply);
    } else {
      reply(argument, std::nullopt);
    }
  }
  // Always replies with domain "test", code 7 and a localized description of "seven".
  void check(std::optional<XPC::Data>, XPC::ErrorReply reply) override {
    reply(XPC::Error{"test", 7, {{std::string(XPC::localizedDescriptionKey), "seven"}}});
  }
  void ping(XPC::EmptyReply reply) override { reply(); }

  std::mutex mutex;
  // Set by the test before it connects, so no call can be reading it at the time.
  bool holdReplies = false;
  std::vector<std::string> order;
  std::vector<XPC::DataErrorReply> held;
};

class AcceptingDelegate final : public XPC::ListenerDelegate {
 public:
  explicit AcceptingDelegate(std::shared_ptr<RecordingEcho> object) : object_(std::move(object)) {}
  // Every connection gets the same object_, so order and held gather the calls from all
  // connections.
  bool shouldAcceptNewConnection(XPC::Listener&, const std::shared_ptr<XPC::Connection>& connection) override {
    accepted.add();
    connection->setExportedInterface(XPC::Interface::withProtocol<EchoProtocol>());
    connection->setExportedObject<EchoProtocol>(object_);
    // The handler captures this, so the delegate must outlive each connection's invalidation.
    // TearDown waits for those invalidations before the members are destroyed.
    connection->setInvalidationHandler([this] { invalidated.add(); });
    connection->resume();
    return true;
  }
  Counter accepted;
  Counter invalidated;

 private:
  std::shared_ptr<RecordingEcho> object_;
};

class ConnectionTest : public testing::Test {
 protected:
  void SetUp() override {
    socketPath = directory.path() + "/echo.socket";
    listener = XPC::Listener::overSocket(XPC::listenAt(socketPath));
    listener->setDelegate(delegate);
    listener->resume();
  }
  // Every connection the service accepted must have ended before the test's objects go.
  void TearDown() override {
    // With no accepted connections, waitFor(0) succeeds at once. Otherwise it waits up to 5
    // seconds for one invalidation per accept.
    listener.reset();
    EXPECT_TRUE(delegate->invalidated.waitFor(delegate->accepted.value()));
  }

  // The optional counter counts client-side invalidations. Its handler is set before resume, like
  // the interface.
  std::shared_ptr<XPC::Connection> connect(Counter* invalidations = nullptr) {
    auto socket = XPC::connectTo(socketPath);
    EXPECT_TRUE(socket);
    auto connection = XPC::Connection::overSocket(std::move(*socket));
    connection->setRemoteObjectInterface(XPC::Interface::withProtocol<EchoProtocol>());
    if (invalidations) connection->setInvalidationHandler([invalidations] { invalidations->add(); });
    connection->resume();
    return connection;
  }

  // Sends raw bytes on a fresh socket and reports whether the service closed it.
  bool serviceClosesAfter(const std::string& bytes) {
    auto socket = XPC::connectTo(socketPath);
    EXPECT_TRUE(socket);
    EXPECT_TRUE(XPC::writeAll(socket->get(), bytes.data(), bytes.size()));
    timeval limit{5, 0};
    ::setsockopt(socket->get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    char byte;
    ssize_t received;
    do {
      received = ::recv(socket->get(), &byte, 1, 0);
    } while (received > 0);
    return received == 0;
  }

  TemporaryDirectory directory;
  std::string socketPath;
  std::shared_ptr<RecordingEcho> object = std::make_shared<RecordingEcho>();
  std::shared_ptr<AcceptingDelegate> delegate = std::make_shared<AcceptingDelegate>(object);
  std::unique_ptr<XPC::Listener> listener;
};

TEST_F(ConnectionTest, CallsArriveInOrderAndEachReplyReachesItsCall) {
  auto connection = connect();
  constexpr int calls = 200;
  std::vector<std::string> replies(calls);
  Counter replied;
  // All 200 calls are sent before any reply is awaited. Each reply block writes the slot whose
  // index it captured.
  for (int i = 0; i < calls; ++i)
    connection->sendCall("echo:withReply:", std::to_string(i), [&, i](std::optional<XPC::Data> data, std::optional<XPC::Error> error) {
      replies[static_cast<std::size_t>(i)] = error ? "error" : data.value_or("none");
      replied.add();
    });
  ASSERT_TRUE(replied.waitFor(calls));
  // Slot i holds "i" only if the reply to call i reached call i's block.
  for (int i = 0; i < calls; ++i) EXPECT_EQ(replies[static_cast<std::size_t>(i)], std::to_string(i));
  std::lock_guard lock(object->mutex);
  // The service saw the calls in the order they were sent.
  for (int i = 0; i < calls; ++i) EXPECT_EQ(object->order[static_cast<std::size_t>(i)], std::to_string(i));
  connection->invalidate();
}

TEST_F(ConnectionTest, ErrorRepliesKeepDomainCodeAndDescription) {
  auto connection = connect();
  std::optional<XPC::Error> received;
  Counter replied;
  connection->sendCall("check:withReply:", std::nullopt, [&](std::optional<XPC::Data>, std::optional<XPC::Error> error) {
    received = error;
    replied.add();
  });
  ASSERT_TRUE(replied.waitFor(1));
  ASSERT_TRUE(received);
  EXPECT_EQ(received->domain, "test");
  EXPECT_EQ(received->code, 7);
  EXPECT_EQ(received->localizedDescription(), "seven");
  connection->invalidate();
}

TEST_F(ConnectionTest, ReplyBlockRunsOnceFromAnyThreadAndIsDroppedAfterTheEnd) {
  // Both replies are held. The first is called from four threads and must reach its block exactly
  // once. The second is called after the connection ended and must reach nothing.
  object->holdReplies = true;
  Counter clientInvalidated;
  auto connection = connect(&clientInvalidated);
  std::atomic<int> replies{0};
  Counter replied;
  connection->sendCall("echo:withReply:", std::string("a"), [&](std::optional<XPC::Data> data, std::optional<XPC::Error>) {
    EXPECT_EQ(data, "first");
    ++replies;
    replied.add();
  });
  connection->sendCall("echo:withReply:", std::string("b"), [&](std::optional<XPC::Data>, std::optional<XPC::Error> error) {
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, XPC::connectionErrorDomain);
    replied.add();
  });
  // Polls about 5 seconds, in 1 ms steps, until the service holds both calls.
  for (int attempt = 0; attempt < 5000; ++attempt) {
    std::lock_guard lock(object->mutex);
    if (object->held.size() == 2) break;
    std::this_thread::sleep_for(1ms);
  }
  XPC::DataErrorReply first, second;
  {
    std::lock_guard lock(object->mutex);
    ASSERT_EQ(object->held.size(), 2u);
    first = object->held[0];
    second = object->held[1];
  }
  std::vector<std::thread> threads;
  // Each thread calls its own copy of the same reply. The replies counter shows whether more than
  // one of those calls reached the client.
  for (int i = 0; i < 4; ++i) threads.emplace_back([first] { first(std::string("first"), std::nullopt); });
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(replied.waitFor(1));
  // The client ends the connection: the pending call fails, and the late reply goes nowhere.
  connection->invalidate();
  // The second call, still pending, completes with a connectionErrorDomain error, which brings
  // replied to 2.
  ASSERT_TRUE(replied.waitFor(2));
  ASSERT_TRUE(delegate->invalidated.waitFor(1));
  // Called after both sides were invalidated; replies staying at 1 shows no block ran for it.
  second(std::string("late"), std::nullopt);
  EXPECT_EQ(replies.load(), 1);
  EXPECT_TRUE(clientInvalidated.waitFor(1));
  EXPECT_EQ(clientInvalidated.value(), 1);
}

TEST_F(ConnectionTest, InvalidationHandlerRunsOnceOnEachSideWhenTheServiceEnds) {
  Counter clientInvalidated;
  auto connection = connect(&clientInvalidated);
  ASSERT_TRUE(delegate->accepted.waitFor(1));
  // The listener is invalidated, then the client connection is invalidated twice; each side's
  // invalidation handler must still run only once.
  listener->invalidate();
  connection->invalidate();
  connection->invalidate();
  ASSERT_TRUE(clientInvalidated.waitFor(1));
  ASSERT_TRUE(delegate->invalidated.waitFor(1));
  // Gives any duplicate handler call 20 ms to show up before the counts are checked.
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(clientInvalidated.value(), 1);
  EXPECT_EQ(delegate->invalidated.value(), 1);
  Counter failed;
  connection->sendCall("pingWithReply:", std::nullopt, [&](std::optional<XPC::Data>, std::optional<XPC::Error> error) {
    EXPECT_TRUE(error);
    failed.add();
  });
  // The count is read without waiting, so a call on an invalidated connection must run its reply
  // block, with an error, before sendCall returns.
  EXPECT_EQ(failed.value(), 1);
}

std::string frame(const XPC::Frame& f) { return XPC::encodeFrame(f); }

TEST_F(ConnectionTest, AFaultyFrameEndsOnlyItsOwnConnection) {
  auto healthy = connect();
  // The oversize fault is a four-byte prefix followed by four bytes. The truncated fault is sent
  // and then its socket is dropped with the frame incomplete.
  std::string oversize = {'\x7f', '\xff', '\xff', '\xff'};
  std::string truncatedPayload = std::string("\0\0\0\x05\x01\0\0", 7);
  std::vector<std::pair<const char*, std::string>> faults = {
      {"garbage", "this is not a frame at all, but it is long enough"},
      {"oversize", oversize + "xxxx"},
      {"unknown selector", frame(XPC::CallFrame{1, "launchMissiles:", std::nullopt})},
      {"data for a call without argument", frame(XPC::CallFrame{1, "pingWithReply:", std::string("x")})},
      {"reply to nothing", frame(XPC::ReplyFrame{1, std::nullopt, std::nullopt})},
      {"truncated then closed", truncatedPayload},
  };
  int expectedInvalidations = 0;
  // Each fault gets its own socket, and each must end only that socket's connection: one more
  // service-side invalidation per fault.
  for (const auto& [name, bytes] : faults) {
    // Here the client drops the socket at the end of the block, so there is no close by the
    // service to observe. Only the invalidation below is checked.
    if (std::string(name) == "truncated then closed") {
      auto socket = XPC::connectTo(socketPath);
      ASSERT_TRUE(socket);
      XPC::writeAll(socket->get(), bytes.data(), bytes.size());
    } else {
      EXPECT_TRUE(serviceClosesAfter(bytes)) << name;
    }
    ++expectedInvalidations;
    EXPECT_TRUE(delegate->invalidated.waitFor(expectedInvalidations)) << name;
  }
  Counter replied;
  // The healthy connection, opened before the faults, still gets its echo.
  healthy->sendCall("echo:withReply:", std::string("still here"), [&](std::optional<XPC::Data> data, std::optional<XPC::Error>) {
    EXPECT_EQ(data, "still here");
    replied.add();
  });
  EXPECT_TRUE(replied.waitFor(1));
  healthy->invalidate();
}

TEST_F(ConnectionTest, APeerOfAnotherUserIsClosedBeforeTheDelegateSeesIt) {
  // As root, a forked child switches to an unprivileged group and user and then connects. Its exit
  // status tells the outcome: 2 means the switch failed, 3 means the connect failed, 4 means it
  // received a byte, and 0 means it was closed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // Let the other user reach the socket, so only the credential check can stop it.
  ::chmod(directory.path().c_str(), 0755);
  ::chmod(socketPath.c_str(), 0777);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto socket = XPC::connectTo(socketPath);
    if (!socket) ::_exit(3);
    auto bytes = frame(XPC::CallFrame{1, "pingWithReply:", std::nullopt});
    XPC::writeAll(socket->get(), bytes.data(), bytes.size());
    char byte;
    // Closed (an end or a reset, as the frame sent was never read), not answered.
    ::_exit(::recv(socket->get(), &byte, 1, 0) <= 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The delegate never saw the connection, because the accept count stayed at zero.
  EXPECT_EQ(delegate->accepted.value(), 0);
}

}  // namespace
