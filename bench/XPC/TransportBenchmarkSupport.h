// What the transport benchmarks share: their peer, a bare Unix-socket ping-pong that writes
// `request` bytes and reads `reply` bytes back per iteration (a thread answers); a wait for a reply
// that arrives on a connection thread. The sockets go into a TestSupport::TemporaryDirectory.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "Platform/XPC/UnixSocket.h"
#include "tests/Support/TemporaryDirectory.h"

class ReplyWaiter {
 public:
  void signal() {
    std::lock_guard lock(mutex_);
    replied_ = true;
    changed_.notify_one();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return replied_; });
    replied_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool replied_ = false;
};

inline bool readExactly(int socket, char* bytes, std::size_t size) {
  while (size > 0) {
    auto received = ::recv(socket, bytes, size, 0);
    if (received <= 0) return false;
    bytes += received;
    size -= static_cast<std::size_t>(received);
  }
  return true;
}

inline void runBareSocketPingPong(benchmark::State& state, const std::string& request, const std::string& reply) {
  TestSupport::TemporaryDirectory directory;
  auto path = directory / "bench.socket";
  auto listening = XPC::listenAt(path);
  std::thread server([&] {
    XPC::UniqueFd peer(::accept(listening.get(), nullptr, nullptr));
    std::string buffer(request.size(), '\0');
    while (readExactly(peer.get(), buffer.data(), buffer.size()))
      if (!XPC::writeAll(peer.get(), reply.data(), reply.size())) break;
  });
  auto client = std::move(*XPC::connectTo(path));
  std::string buffer(reply.size(), '\0');
  for (auto _ : state) {
    XPC::writeAll(client.get(), request.data(), request.size());
    readExactly(client.get(), buffer.data(), buffer.size());
  }
  client = XPC::UniqueFd();
  server.join();
}
