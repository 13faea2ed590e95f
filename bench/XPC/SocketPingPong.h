// The peer of the transport benchmarks: a bare Unix-socket ping-pong that writes `request` bytes
// and reads `reply` bytes back per iteration, with a thread that answers; and a scratch directory
// for the benchmarks' sockets.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <filesystem>
#include <string>
#include <thread>

#include "Platform/XPC/UnixSocket.h"

struct BenchmarkDirectory {
  BenchmarkDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "xpc-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~BenchmarkDirectory() { std::filesystem::remove_all(path); }
  std::string path;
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
  BenchmarkDirectory directory;
  auto path = directory.path + "/bench.socket";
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
