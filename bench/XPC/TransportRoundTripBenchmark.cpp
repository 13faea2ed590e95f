// Round trip of one small call over the transport (frame, connection threads, reply matching),
// next to its peer: a bare Unix-socket ping-pong that moves the same bytes each way.
#include <benchmark/benchmark.h>

#include "Platform/XPC/Listener.h"
#include "bench/XPC/TransportBenchmarkSupport.h"
#include "tests/Support/TemporaryDirectory.h"

namespace {

class Echo {
 public:
  void echo(std::optional<XPC::Data> argument, XPC::DataErrorReply reply) { reply(std::move(argument), std::nullopt); }
  static std::vector<XPC::Method> exportedMethods() { return {XPC::exportedMethod("echo:withReply:", &Echo::echo)}; }
};

class EchoDelegate final : public XPC::ListenerDelegate {
 public:
  bool shouldAcceptNewConnection(XPC::Listener&, const std::shared_ptr<XPC::Connection>& connection) override {
    connection->setExportedInterface(XPC::Interface::withProtocol<Echo>());
    connection->setExportedObject<Echo>(std::make_shared<Echo>());
    connection->resume();
    return true;
  }
};

// The size of an enhance request with a blank transcript, about what the service's calls carry.
const XPC::Data argument(160, 'x');
const std::string selector = "echo:withReply:";

void TransportRoundTrip(benchmark::State& state) {
  TestSupport::TemporaryDirectory directory;
  auto path = directory / "bench.socket";
  auto listener = XPC::Listener::overSocket(XPC::listenAt(path));
  listener->setDelegate(std::make_shared<EchoDelegate>());
  listener->resume();
  auto connection = XPC::Connection::overSocket(std::move(*XPC::connectTo(path)));
  connection->setRemoteObjectInterface(XPC::Interface::withProtocol<Echo>());
  connection->resume();

  ReplyWaiter waiter;
  ContextSwitchCounter switches(state);
  for (auto _ : state) {
    connection->sendCall(selector, argument, [&](std::optional<XPC::Data>, std::optional<XPC::Error>) {
      waiter.signal();
    });
    waiter.wait();
  }
  connection->invalidate();
}
BENCHMARK(TransportRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

void BareSocketPingPong(benchmark::State& state) {
  runBareSocketPingPong(state, XPC::encodeFrame(XPC::CallFrame{1, selector, argument}),
                        XPC::encodeFrame(XPC::ReplyFrame{1, argument, std::nullopt}));
}
BENCHMARK(BareSocketPingPong)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
