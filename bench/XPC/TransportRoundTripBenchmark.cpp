// Round trip of one small call over the transport (frame, connection threads, reply matching),
// next to its peer: a bare Unix-socket ping-pong that moves the same bytes each way.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "Platform/XPC/Listener.h"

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

struct Directory {
  Directory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xpc-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Directory() { std::filesystem::remove_all(path); }
  std::string path;
};

// The size of an enhance request with a blank transcript, about what the service's calls carry.
const XPC::Data argument(160, 'x');
const std::string selector = "echo:withReply:";

void TransportRoundTrip(benchmark::State& state) {
  Directory directory;
  auto path = directory.path + "/bench.socket";
  auto listener = XPC::Listener::overSocket(XPC::listenAt(path));
  listener->setDelegate(std::make_shared<EchoDelegate>());
  listener->resume();
  auto connection = XPC::Connection::overSocket(std::move(*XPC::connectTo(path)));
  connection->setRemoteObjectInterface(XPC::Interface::withProtocol<Echo>());
  connection->resume();

  std::mutex mutex;
  std::condition_variable replied;
  bool done = false;
  for (auto _ : state) {
    connection->sendCall(selector, argument, [&](std::optional<XPC::Data>, std::optional<XPC::Error>) {
      std::lock_guard lock(mutex);
      done = true;
      replied.notify_one();
    });
    std::unique_lock lock(mutex);
    replied.wait(lock, [&] { return done; });
    done = false;
  }
  connection->invalidate();
}
BENCHMARK(TransportRoundTrip)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

bool readExactly(int socket, char* bytes, std::size_t size) {
  while (size > 0) {
    auto received = ::recv(socket, bytes, size, 0);
    if (received <= 0) return false;
    bytes += received;
    size -= static_cast<std::size_t>(received);
  }
  return true;
}

void BareSocketPingPong(benchmark::State& state) {
  auto requestBytes = XPC::encodeFrame(XPC::CallFrame{1, selector, argument});
  auto replyBytes = XPC::encodeFrame(XPC::ReplyFrame{1, argument, std::nullopt});
  Directory directory;
  auto path = directory.path + "/bench.socket";
  auto listening = XPC::listenAt(path);
  std::thread server([&] {
    XPC::UniqueFd peer(::accept(listening.get(), nullptr, nullptr));
    std::string buffer(requestBytes.size(), '\0');
    while (readExactly(peer.get(), buffer.data(), buffer.size()))
      if (!XPC::writeAll(peer.get(), replyBytes.data(), replyBytes.size())) break;
  });
  auto client = std::move(*XPC::connectTo(path));
  std::string buffer(replyBytes.size(), '\0');
  for (auto _ : state) {
    XPC::writeAll(client.get(), requestBytes.data(), requestBytes.size());
    readExactly(client.get(), buffer.data(), buffer.size());
  }
  client = XPC::UniqueFd();
  server.join();
}
BENCHMARK(BareSocketPingPong)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
