/*
 * Stress test of the service process: 200 threads each open their own connection, send one to six
 * random calls, then invalidate either after a short random pause (often with calls still running)
 * or once all replies are in. Each reply bumps a per-call counter in a vector shared with its
 * closure, so a second answer to the same call is counted. An anchor Host keeps the process alive
 * throughout; once it goes, the process must exit with status 0, with every call answered exactly
 * once, no error carrying code 3, and everything done within 20 s.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCProtocol.h"
#include "Shared/TessivoRefineXPCRemoteProxy.h"
#include "tests/TessivoRefineXPC/ServiceProcess.h"

namespace {

using namespace std::chrono_literals;

// One call of the mix: its selector and document.
struct Call {
  std::string_view selector;
  std::optional<XPC::Data> document;
};

// random() % 6 picks one of six kinds: a good prepare, a prepare of "/fail" that the fake engine
// throws on, a blank enhance, a slow enhance of 0–39 ms, an enhance whose document holds only a
// numeric requestID, and a shutdown sent with no document.
Call randomCall(std::mt19937& random) {
  // A fresh id for each call, drawn even for the two kinds that carry no id.
  auto id = Foundation::Uuid::random();
  switch (random() % 6) {
    case 0: return {TessivoRefineXPCProtocol::prepareSelector, TessivoRefinePrepareRequest{id, "/model", "p"}.encode()};
    case 1: return {TessivoRefineXPCProtocol::prepareSelector, TessivoRefinePrepareRequest{id, "/fail", "p"}.encode()};
    case 2: return {TessivoRefineXPCProtocol::enhanceSelector, TessivoRefineEnhanceRequest{id, "/model", "p", "  "}.encode()};
    case 3: {
      auto transcript = "slow:" + std::to_string(random() % 40);
      return {TessivoRefineXPCProtocol::enhanceSelector, TessivoRefineEnhanceRequest{id, "/model", "p", transcript}.encode()};
    }
    case 4: return {TessivoRefineXPCProtocol::enhanceSelector, std::string("{\"requestID\":1}")};
    default: return {TessivoRefineXPCProtocol::shutdownSelector, std::nullopt};
  }
}

TEST(ServiceProcessLoad, TwoHundredConnectionsWithRandomDisconnectsGetEveryCallAnsweredOnce) {
  ServiceProcess service;
  // Held for the whole run: the process rightly ends whenever its connections all have, and the
  // hosts below come and go at random.
  auto anchor = std::make_unique<Host>(service.socketPath());
  constexpr int hosts = 200;
  std::atomic<int> calls{0}, answers{0}, repeatedAnswers{0}, codeThree{0};
  auto started = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int host = 0; host < hosts; ++host)
    threads.emplace_back([&, host] {
      // Seeded with the host index, so each thread sends the same mix and pauses on every run.
      std::mt19937 random(static_cast<unsigned>(host));
      auto socket = XPC::connectTo(service.socketPath());
      // A failing ASSERT here only returns from this thread's lambda, not from the test.
      ASSERT_TRUE(socket);
      auto connection = XPC::Connection::overSocket(std::move(*socket));
      TessivoRefineXPCRemoteProxy proxy(connection);  // sets the remote interface
      Counter invalidated;
      connection->setInvalidationHandler([&] { invalidated.add(); });
      connection->resume();
      int count = 1 + static_cast<int>(random() % 6);
      // Index i counts the answers to call i.
      auto answered = std::make_shared<std::vector<std::atomic<int>>>(static_cast<std::size_t>(count));
      Counter done;
      for (int i = 0; i < count; ++i) {
        auto call = randomCall(random);
        ++calls;
        connection->sendCall(call.selector, call.document,
                             [&, answered, i](std::optional<XPC::Data>, std::optional<XPC::Error> error) {
                               // Post-increment yields the old count, so any value above 0 means
                               // call i had already been answered.
                               if ((*answered)[static_cast<std::size_t>(i)]++ > 0) ++repeatedAnswers;
                               if (error && error->code == 3) ++codeThree;
                               ++answers;
                               done.add();
                             });
      }
      // Hosts that take the sleep branch invalidate while calls may still be running; the rest
      // wait for every reply first.
      if (random() % 2) std::this_thread::sleep_for(std::chrono::milliseconds(random() % 30));
      else done.waitFor(count);
      connection->invalidate();
      // Calls still open at invalidation must still get exactly one answer each.
      EXPECT_TRUE(done.waitFor(count));
      EXPECT_TRUE(invalidated.waitFor(1));
    });
  for (auto& thread : threads) thread.join();
  // Dropping the anchor ends the last connection, which is what lets the process exit.
  anchor.reset();
  EXPECT_EQ(answers.load(), calls.load());
  EXPECT_EQ(repeatedAnswers.load(), 0);
  EXPECT_EQ(codeThree.load(), 0);
  EXPECT_EQ(service.waitForExit(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

}  // namespace
