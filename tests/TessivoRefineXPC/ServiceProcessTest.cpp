/*
 * Runs the fake-engine service as a child process and drives it through Host clients over the
 * socket, reading the child's events file to check the order of engine events. The tests cover
 * process lifetime: the service waits for its first connection, unloads yet keeps serving when one
 * of two connections ends, and exits 0 after the last one. They also check the protocol's replies,
 * error codes and texts over the wire. Other tests show that a shutdown waits for a running
 * enhance, that invalidation cancels one, and that garbage on one connection ends only that
 * connection.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>

#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCError.h"
#include "tests/Support/EventLog.h"
#include "tests/TessivoRefineXPC/ServiceProcess.h"

namespace {

using TestSupport::EventLog;
using namespace std::chrono_literals;

std::string prepareDocument(const std::string& path) {
  return TessivoRefinePrepareRequest{Foundation::Uuid::random(), path, "Rewrite."}.encode();
}
std::string enhanceDocument(const std::string& transcript) {
  return TessivoRefineEnhanceRequest{Foundation::Uuid::random(), "/model", "Rewrite.", transcript}.encode();
}

// Checks an error the way the service builds one: its domain, its code, a single userInfo entry
// and its text.
void expectServiceError(const std::optional<XPC::Error>& error, int code, const std::string& text) {
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain, tessivoRefineServiceIdentifier);
  EXPECT_EQ(error->code, code);
  EXPECT_EQ(error->userInfo.size(), 1u);
  EXPECT_EQ(error->localizedDescription(), text);
}

TEST(ServiceProcess, WaitsForItsFirstConnectionAndExitsWithTheLastOne) {
  ServiceProcess service;
  // With no connection yet, the process is still running 300 ms after start.
  EXPECT_FALSE(service.waitForExit(300ms));
  auto first = std::make_unique<Host>(service.socketPath());
  auto second = std::make_unique<Host>(service.socketPath());
  EXPECT_FALSE(first->prepare(prepareDocument("/model")));
  EXPECT_FALSE(second->prepare(prepareDocument("/model")));
  first.reset();
  // Ending one connection unloads the engine, but the process stays up for the other connection,
  // which is still served.
  ASSERT_TRUE(service.waitForEvent("unload"));
  EXPECT_FALSE(service.waitForExit(200ms));
  EXPECT_EQ(second->enhance(enhanceDocument("still")).error, std::nullopt);
  second.reset();
  EXPECT_EQ(service.waitForExit(), 0);
}

TEST(ServiceProcess, RepliesAsTheProtocolSaysOverTheSocket) {
  ServiceProcess service;
  {
    Host host(service.socketPath());
    // A whitespace-only transcript comes back unchanged, newline included.
    auto blank = host.enhance(enhanceDocument(" \n "));
    ASSERT_TRUE(blank.data);
    EXPECT_EQ(TessivoRefineEnhanceResponse::decode(blank.data)->output, " \n ");
    auto rewritten = host.enhance(enhanceDocument("a/b"));
    ASSERT_TRUE(rewritten.data);
    EXPECT_NE(rewritten.data->find(R"("output":"rewritten: a\/b")"), std::string::npos);

    expectServiceError(host.prepare(std::string("not json")), 1, "ZOREROVovuv Refine received an invalid prepare request.");
    // A prepare document sent as an enhance fails to decode and gets code 1, just as a missing
    // document does.
    expectServiceError(host.enhance(prepareDocument("/m")).error, 1, "ZOREROVovuv Refine received an invalid enhancement request.");
    expectServiceError(host.enhance(std::nullopt).error, 1, "ZOREROVovuv Refine received an invalid enhancement request.");
    expectServiceError(host.prepare(prepareDocument("/fail")), 2, "The fake model folder could not be read.");
    expectServiceError(host.enhance(enhanceDocument("empty")).error, 2, "ZOREROVovuv Refine returned an empty response.");

    host.shutdown();
    // Waiting for the unload makes sure the following requests meet a finished shutdown.
    ASSERT_TRUE(service.waitForEvent("unload"));
    expectServiceError(host.prepare(prepareDocument("/model")), 4, "ZOREROVovuv Refine is shutting down.");
    expectServiceError(host.enhance(enhanceDocument("late")).error, 4, "ZOREROVovuv Refine is shutting down.");
    // Decoding comes first, so an undecodable document still gets code 1 after shutdown.
    expectServiceError(host.enhance(std::string("{}")).error, 1, "ZOREROVovuv Refine received an invalid enhancement request.");
  }
  EXPECT_EQ(service.waitForExit(), 0);
}

TEST(ServiceProcess, ShutdownDuringAnEnhanceRepliesAfterItAndAfterTheUnload) {
  ServiceProcess service;
  Host host(service.socketPath());
  EventLog order;
  std::promise<void> enhanced;
  host.proxy().enhance(enhanceDocument("slow:300"), XPC::DataErrorReply([&](std::optional<XPC::Data> data, std::optional<XPC::Error>) {
                         EXPECT_TRUE(data);
                         order.add("enhance");
                         enhanced.set_value();
                       }));
  // Blocks until the shutdown replies. The 300 ms enhance must have replied first, so "enhance" is
  // logged before "shutdown".
  host.shutdown();
  order.add("shutdown");
  EXPECT_EQ(order.events(), (std::vector<std::string>{"enhance", "shutdown"}));
  EXPECT_LT(service.eventIndex("enhanced slow:300"), service.eventIndex("unload"));
}

TEST(ServiceProcess, InvalidationCancelsARunningEnhanceAndTheProcessExitsAfterTheUnload) {
  ServiceProcess service;
  std::atomic<int> replies{0};
  {
    Host host(service.socketPath());
    host.proxy().enhance(enhanceDocument("slow:5000"),
                         XPC::DataErrorReply([&](std::optional<XPC::Data>, std::optional<XPC::Error>) { ++replies; }));
    // The pause gives the slow enhance time to reach the engine's wait before the Host destructor
    // invalidates the connection.
    std::this_thread::sleep_for(100ms);
  }
  // A limit of 3 s, well under the 5000 ms delay, shows the enhance was cancelled rather than left
  // to finish.
  EXPECT_EQ(service.waitForExit(3s), 0);
  // Answered once: by the connection error, as the connection was gone before the reply.
  EXPECT_EQ(replies.load(), 1);
  auto cancelled = service.eventIndex("cancelled slow:5000");
  ASSERT_GE(cancelled, 0);
  // The unload is the very next engine event after the cancellation.
  EXPECT_EQ(service.eventIndex("unload"), cancelled + 1);
}

TEST(ServiceProcess, GarbageOnOneConnectionEndsOnlyThatConnection) {
  ServiceProcess service;
  Host host(service.socketPath());
  {
    auto raw = XPC::connectTo(service.socketPath());
    ASSERT_TRUE(raw);
    constexpr char bytes[] = "\x00\x00\x00\x03\x01\x02\x03 and more that is not a frame";
    std::string garbage(bytes, sizeof bytes - 1);
    XPC::writeAll(raw->get(), garbage.data(), garbage.size());
    char byte;
    // A result of 0 or less means the service closed this raw connection instead of answering.
    EXPECT_LE(::recv(raw->get(), &byte, 1, 0), 0);
  }
  // The bad connection's end still triggers an unload, but the process keeps running for the host.
  ASSERT_TRUE(service.waitForEvent("unload"));
  EXPECT_FALSE(service.waitForExit(100ms));
  EXPECT_TRUE(host.enhance(enhanceDocument("after garbage")).data);
}

}  // namespace
