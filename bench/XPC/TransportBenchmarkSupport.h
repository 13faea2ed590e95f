// What the transport benchmarks share: their peer, a bare Unix-socket ping-pong that writes
// `request` bytes and reads `reply` bytes back per iteration (a thread answers); a wait for a reply
// that arrives on a connection thread; and a count of the process's context switches per round
// trip (each is a thread going to sleep or being pushed off its core: the hand-offs a round trip
// costs). The sockets go into a TestSupport::TemporaryDirectory.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>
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

// Counts the context switches of the whole process from construction to the end of the
// benchmark's loop, and reports them per iteration as the counter "switches".
class ContextSwitchCounter {
 public:
  explicit ContextSwitchCounter(benchmark::State& state) : state_(state), start_(switches()) {}
  ~ContextSwitchCounter() {
    state_.counters["switches"] =
        benchmark::Counter(static_cast<double>(switches() - start_), benchmark::Counter::kAvgIterations);
  }
  ContextSwitchCounter(const ContextSwitchCounter&) = delete;
  ContextSwitchCounter& operator=(const ContextSwitchCounter&) = delete;

 private:
  static long switches() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
  }
  benchmark::State& state_;
  long start_;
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
  ContextSwitchCounter switches(state);
  for (auto _ : state) {
    XPC::writeAll(client.get(), request.data(), request.size());
    readExactly(client.get(), buffer.data(), buffer.size());
  }
  client = XPC::UniqueFd();
  server.join();
}
