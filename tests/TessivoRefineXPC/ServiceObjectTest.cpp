/*
 * Tests the service object in-process over a scripted engine. Reply closures write "reply <name>
 * <code> <text>" or "ok" to the same EventLog the engine writes to, so a test can check order by
 * comparing log indexes. Requests that cannot be decoded are answered at once with code 1. Engine
 * failures come back as code 2, and requests that arrive after a shutdown get code 4. Invalidation
 * cancels held requests. TearDown waits for connectionInvalidated so that no request outlives the
 * log, then checks every error that was recorded.
 */
#include <gtest/gtest.h>

#include <map>

#include "Platform/Concurrency/Actor.h"
#include "Platform/Concurrency/AsyncStream.h"
#include "Platform/Concurrency/Cancellation.h"
#include "Platform/Concurrency/TaskHandle.h"
#include "Shared/TessivoRefineInferenceError.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCError.h"
#include "TessivoRefineXPC/Service/TessivoRefineXPCService.h"
#include "tests/Support/EventLog.h"

namespace {

using Concurrency::Task;
using TestSupport::EventLog;

// An engine whose enhance of "hold:<name>" waits until the test releases <name> (or the request is
// cancelled); "fail" and "blank-answer" throw; every operation is logged.
class ScriptedEngine final : public Concurrency::Actor, public TessivoRefineInferenceEngineInterface {
 public:
  explicit ScriptedEngine(EventLog& log) : log_(log) {}

  Task<void> prepare(std::filesystem::path modelDirectory, std::string) override {
    log_.add("prepare " + modelDirectory.string());
    if (modelDirectory == "/fail") throw std::runtime_error("The folder could not be read.");
    co_return;
  }

  Task<std::string> enhance(std::string transcript, std::filesystem::path, std::string) override {
    if (transcript == "blank-answer") throw TessivoRefineInferenceError(TessivoRefineInferenceError::emptyOutput);
    // Each held request registers a gate under its name. The multimap lets one name be held by
    // several requests at once.
    if (transcript.starts_with("hold:")) {
      auto [stream, continuation] = Concurrency::AsyncStream<int>::make();
      {
        std::lock_guard lock(mutex_);
        gates_.emplace(transcript.substr(5), continuation);
      }
      log_.add("holding " + transcript.substr(5));
      auto released = co_await stream.next();  // not inside the if: see FakeEngineServiceMain.cpp
      // An empty element means the stream ended without a release, which this engine treats as
      // cancellation.
      if (!released) {
        log_.add("cancelled " + transcript.substr(5));
        throw Concurrency::CancellationError();
      }
    }
    log_.add("enhanced " + transcript);
    // The leading space, the slash and the newline check that the service passes engine text
    // through untouched and only JSON-escapes it.
    co_return " " + transcript + " a/b\n";
  }

  Task<void> unload() override {
    log_.add("unload");
    co_return;
  }

  // Yields to every gate held under the name, then erases them all. A name that nothing holds does
  // nothing.
  void release(const std::string& name) {
    std::lock_guard lock(mutex_);
    auto range = gates_.equal_range(name);
    for (auto gate = range.first; gate != range.second; ++gate) gate->second.yield(1);
    gates_.erase(name);
  }

 private:
  EventLog& log_;
  std::mutex mutex_;
  // Guarded by mutex_, because release runs on the test thread while enhance adds gates from
  // request tasks.
  std::multimap<std::string, Concurrency::AsyncStream<int>::Continuation> gates_;
};

std::string prepareDocument(const std::string& path) {
  return TessivoRefinePrepareRequest{Foundation::Uuid::random(), path, "prompt"}.encode();
}
std::string enhanceDocument(const std::string& transcript, std::optional<Foundation::Uuid> id = std::nullopt) {
  return TessivoRefineEnhanceRequest{id.value_or(Foundation::Uuid::random()), "/model", "prompt", transcript}.encode();
}

class ServiceObjectTest : public testing::Test {
 protected:
  void TearDown() override {
    // Every request task must have ended before the engine's log goes.
    Concurrency::blockingWait(Concurrency::startTask(Concurrency::TaskPriority::utility, service->connectionInvalidated()));
    // Every error must carry exactly one userInfo entry, use the service's domain and not have
    // code 3.
    for (const auto& error : errors) {
      EXPECT_EQ(error.userInfo.size(), 1u);
      EXPECT_NE(error.code, 3);
      EXPECT_EQ(error.domain, tessivoRefineServiceIdentifier);
    }
  }

  XPC::ErrorReply prepareReply(const std::string& name) {
    return XPC::ErrorReply([this, name](std::optional<XPC::Error> error) {
      record(error);
      log.add("reply " + name + " " + (error ? std::to_string(error->code) + " " + error->localizedDescription() : "ok"));
    });
  }
  XPC::DataErrorReply enhanceReply(const std::string& name) {
    return XPC::DataErrorReply([this, name](std::optional<XPC::Data> data, std::optional<XPC::Error> error) {
      // A reply must carry exactly one of data or error.
      EXPECT_NE(data.has_value(), error.has_value());
      record(error);
      if (data) responses[name] = *data;
      log.add("reply " + name + " " + (error ? std::to_string(error->code) + " " + error->localizedDescription() : "ok"));
    });
  }
  XPC::EmptyReply shutdownReply(const std::string& name) {
    return XPC::EmptyReply([this, name] { log.add("reply " + name); });
  }
  // The lock is needed because replies can arrive on several threads at once.
  void record(const std::optional<XPC::Error>& error) {
    std::lock_guard lock(mutex);
    if (error) errors.push_back(*error);
  }
  void waitForEvents(std::initializer_list<const char*> events) {
    for (const char* event : events) ASSERT_TRUE(log.waitFor(event)) << event;
  }

  // Declared before engine and service so it is destroyed after them, since the engine holds a
  // reference to it.
  EventLog log;
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>(log);
  std::shared_ptr<TessivoRefineXPCService> service = std::make_shared<TessivoRefineXPCService>(engine);
  std::mutex mutex;
  std::vector<XPC::Error> errors;
  std::map<std::string, std::string> responses;
};

// Sends "{}" as a prepare and a prepare document as an enhance. Both are rejected with code 1
// before the calls return, and exactly two events show that the engine was never reached.
TEST_F(ServiceObjectTest, UndecodableDocumentsGetTheFixedTextAtOnceAlsoWhileShuttingDown) {
  service->prepare(std::string("{}"), prepareReply("p1"));
  service->enhance(prepareDocument("/model"), enhanceReply("e1"));
  // Answered on the calling thread, before the methods returned.
  auto events = log.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], "reply p1 1 ZOREROVovuv Refine received an invalid prepare request.");
  EXPECT_EQ(events[1], "reply e1 1 ZOREROVovuv Refine received an invalid enhancement request.");
  service->shutdown(shutdownReply("s"));
  // After shutdown, an undecodable request still gets code 1 rather than the shutting-down code 4.
  service->prepare(std::nullopt, prepareReply("p2"));
  waitForEvents({"reply p2 1 ZOREROVovuv Refine received an invalid prepare request.", "reply s"});
}

TEST_F(ServiceObjectTest, SuccessfulRepliesCarryTheRequestIdAndTheEngineTextUnchanged) {
  auto id = *Foundation::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  service->prepare(prepareDocument("/model"), prepareReply("p"));
  service->enhance(enhanceDocument("text", id), enhanceReply("e"));
  waitForEvents({"reply p ok", "reply e ok"});
  // The reply's id is the parsed id written in upper case, and " text a/b\n" from the engine keeps
  // its space and newline, with only the slash escaped.
  EXPECT_EQ(responses["e"], R"({"requestID":"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D","output":" text a\/b\n"})");
}

TEST_F(ServiceObjectTest, EngineFailuresReachTheHostAsOperationFailedWithTheirText) {
  service->prepare(prepareDocument("/fail"), prepareReply("p"));
  service->enhance(enhanceDocument("blank-answer"), enhanceReply("e"));
  // The thrown runtime_error's message and the inference error's own text both reach the host,
  // each under code 2.
  waitForEvents({"reply p 2 The folder could not be read.", "reply e 2 ZOREROVovuv Refine returned an empty response."});
}

TEST_F(ServiceObjectTest, ShutdownLetsARunningEnhanceFinishThenUnloadsThenReplies) {
  service->enhance(enhanceDocument("hold:a"), enhanceReply("e"));
  waitForEvents({"holding a"});
  service->shutdown(shutdownReply("s1"));
  service->enhance(enhanceDocument("x"), enhanceReply("late"));
  service->prepare(prepareDocument("/model"), prepareReply("latePrepare"));
  waitForEvents({"reply late 4 ZOREROVovuv Refine is shutting down.",
                 "reply latePrepare 4 ZOREROVovuv Refine is shutting down."});
  // The shutdown has not unloaded while "hold:a" is still held.
  EXPECT_EQ(log.indexOf("unload"), -1);
  engine->release("a");
  waitForEvents({"reply s1"});
  EXPECT_LT(log.indexOf("reply e ok"), log.indexOf("unload"));
  EXPECT_LT(log.indexOf("unload"), log.indexOf("reply s1"));
  // A second shutdown joins the finished one and replies at once; requests stay refused.
  service->shutdown(shutdownReply("s2"));
  service->enhance(enhanceDocument("y"), enhanceReply("after"));
  waitForEvents({"reply s2", "reply after 4 ZOREROVovuv Refine is shutting down."});
  // There are nine events: holding a, the two late refusals, enhanced hold:a, reply e ok, unload,
  // reply s1, reply s2 and the refusal of y. This shows no second unload happened and that x and y
  // never reached the engine.
  EXPECT_EQ(log.events().size(), std::size_t(9));
}

TEST_F(ServiceObjectTest, InvalidationCancelsRunningRequestsWhichStillReplyOnceBeforeTheUnload) {
  service->enhance(enhanceDocument("hold:a"), enhanceReply("a"));
  service->enhance(enhanceDocument("hold:b"), enhanceReply("b"));
  waitForEvents({"holding a", "holding b"});
  // This returns only after both held requests have been cancelled, have replied and the engine
  // has unloaded.
  Concurrency::blockingWait(Concurrency::startTask(Concurrency::TaskPriority::utility, service->connectionInvalidated()));
  auto unload = log.indexOf("unload");
  ASSERT_GE(unload, 0);
  // A cancelled request replies with code 2 and the cancellation error's text.
  EXPECT_LT(log.indexOf("reply a 2 " + std::string(Concurrency::CancellationError().what())), unload);
  EXPECT_LT(log.indexOf("reply b 2 " + std::string(Concurrency::CancellationError().what())), unload);
}

TEST_F(ServiceObjectTest, InvalidationAfterShutdownJoinsItAndCancelsNothing) {
  service->enhance(enhanceDocument("hold:a"), enhanceReply("e"));
  waitForEvents({"holding a"});
  service->shutdown(shutdownReply("s"));
  // Started before the release, so the invalidation has to wait for the running shutdown to
  // finish.
  auto invalidation = Concurrency::startTask(Concurrency::TaskPriority::utility, service->connectionInvalidated());
  engine->release("a");
  Concurrency::blockingWait(invalidation);
  EXPECT_GE(log.indexOf("reply e ok"), 0);
  // Finished normally: no cancellation was logged.
  EXPECT_EQ(log.indexOf("cancelled a"), -1);
}

TEST_F(ServiceObjectTest, ARepeatedRequestIdIsTrackedSoTheShutdownWaitsForBoth) {
  auto id = Foundation::Uuid::random();
  service->enhance(enhanceDocument("hold:first", id), enhanceReply("first"));
  service->enhance(enhanceDocument("hold:second", id), enhanceReply("second"));
  waitForEvents({"holding first", "holding second"});
  service->shutdown(shutdownReply("s"));
  // Releasing only the second of two requests that share an id leaves the shutdown waiting, so the
  // first is still tracked.
  engine->release("second");
  waitForEvents({"reply second ok"});
  EXPECT_EQ(log.indexOf("unload"), -1);
  engine->release("first");
  waitForEvents({"reply s"});
  EXPECT_LT(log.indexOf("reply first ok"), log.indexOf("unload"));
}

TEST_F(ServiceObjectTest, ARequestThatOutlivesItsServiceObjectStillReplies) {
  service->enhance(enhanceDocument("hold:a"), enhanceReply("e"));
  waitForEvents({"holding a"});
  // Replaces the fixture's only reference to the first service object while "hold:a" is still
  // running inside it.
  service = std::make_shared<TessivoRefineXPCService>(engine);
  engine->release("a");
  waitForEvents({"reply e ok"});
}

}  // namespace
