#include "Platform/XPC/Listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "Platform/XPC/Activation.h"
#include "Platform/XPC/ServiceLocation.h"

namespace XPC {

std::unique_ptr<Listener> Listener::serviceListener(std::string_view serviceIdentifier) {
  auto socket = takeActivatedSocket();
  if (!socket) socket = listenAt(ServiceLocation::forIdentifier(serviceIdentifier).socketPath);
  return std::unique_ptr<Listener>(new Listener(std::move(*socket), true));
}

std::unique_ptr<Listener> Listener::overSocket(UniqueFd listeningSocket) {
  return std::unique_ptr<Listener>(new Listener(std::move(listeningSocket), false));
}

Listener::~Listener() {
  invalidate();
  if (acceptor_.joinable()) acceptor_.join();
}

void Listener::setDelegate(std::shared_ptr<ListenerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

void Listener::resume() {
  if (isServiceListener_) {
    acceptLoop();
    return;
  }
  std::lock_guard lock(mutex_);
  if (!acceptor_.joinable()) acceptor_ = std::thread([this] { acceptLoop(); });
}

void Listener::invalidate() {
  if (invalidated_.exchange(true)) return;
  // Wakes a blocked accept(), which then fails.
  ::shutdown(socket_.get(), SHUT_RDWR);
}

void Listener::acceptLoop() {
  while (!invalidated_) {
    int peer = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) {
      admit(UniqueFd(peer));
      continue;
    }
    switch (errno) {
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        // Out of descriptors or memory for now: let connections end before accepting more.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      default:
        return;
    }
  }
}

void Listener::admit(UniqueFd peer) {
  try {
    if (peerUserID(peer.get()) != ::geteuid()) return;
  } catch (const std::system_error&) {
    return;
  }
  auto connection = Connection::overSocket(std::move(peer));
  std::shared_ptr<ListenerDelegate> delegate;
  {
    std::lock_guard lock(mutex_);
    delegate = delegate_;
  }
  if (!delegate || !delegate->shouldAcceptNewConnection(*this, connection)) connection->invalidate();
}

}  // namespace XPC
