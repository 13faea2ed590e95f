// Round trip of an enhance with a blank transcript, host to service and back over the socket
// (frames, connection threads, decoding, a request task, the engine's blank path, the response
// document), next to its peer: a bare Unix-socket ping-pong moving the same bytes each way.
#include <benchmark/benchmark.h>

#include "Platform/Concurrency/Actor.h"
#include "Platform/XPC/Listener.h"
#include "Shared/TessivoRefinePayloads.h"
#include "Shared/TessivoRefineXPCRemoteProxy.h"
#include "TessivoRefineXPC/Service/TessivoRefineXPCListenerDelegate.h"
#include "bench/XPC/TransportBenchmarkSupport.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

// The engine's blank path: a blank transcript comes back as it is, with no model involved.
class BlankEngine final : public Concurrency::Actor, public TessivoRefineInferenceEngineInterface {
 public:
  Concurrency::Task<void> prepare(std::filesystem::path, std::string) override { co_return; }
  Concurrency::Task<std::string> enhance(std::string transcript, std::filesystem::path, std::string) override {
    co_return transcript;
  }
  Concurrency::Task<void> unload() override { co_return; }
};

const std::string request =
    TessivoRefineEnhanceRequest{Foundation::Uuid::random(), "/models/small", "Fix the punctuation.", " "}.encode();

void EnhanceBlankTranscriptRoundTrip(benchmark::State& state) {
  TestSupport::TemporaryDirectory directory;
  auto path = directory / "refine.socket";
  auto listener = XPC::Listener::overSocket(XPC::listenAt(path));
  // The benchmark's process must outlive its connection, so becoming idle ends nothing here.
  auto lifecycle = std::make_shared<TessivoRefineXPCProcessLifecycle>([] {});
  listener->setDelegate(std::make_shared<TessivoRefineXPCListenerDelegate>(
      [] { return std::make_shared<BlankEngine>(); }, lifecycle));
  listener->resume();
  auto connection = XPC::Connection::overSocket(std::move(*XPC::connectTo(path)));
  TessivoRefineXPCRemoteProxy proxy(connection);
  connection->resume();

  ReplyWaiter waiter;
  ContextSwitchCounter switches(state);
  for (auto _ : state) {
    proxy.enhance(request, XPC::DataErrorReply([&](std::optional<XPC::Data> data, std::optional<XPC::Error>) {
                    benchmark::DoNotOptimize(data);
                    waiter.signal();
                  }));
    waiter.wait();
  }
  connection->invalidate();
}
BENCHMARK(EnhanceBlankTranscriptRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BareSocketPingPongOfTheSameSize(benchmark::State& state) {
  auto response = TessivoRefineEnhanceResponse{Foundation::Uuid::random(), " "}.encode();
  runBareSocketPingPong(state, XPC::encodeFrame(XPC::CallFrame{1, "enhance:withReply:", request}),
                        XPC::encodeFrame(XPC::ReplyFrame{1, response, std::nullopt}));
}
BENCHMARK(BareSocketPingPongOfTheSameSize)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
