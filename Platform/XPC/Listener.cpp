/*
 * Runs the accept loop of a listener. One thread polls an eventfd and the listening socket, drains
 * every queued connection through deliverWaiting(), and on a wake request asks mayEnd() whether to
 * stop. Each accepted peer goes through admit(), which checks its user and lets the delegate take
 * the Connection. A service listener runs the loop on the caller's thread inside resume(); the
 * others run it on acceptor_, which the destructor joins. The delegate is read under mutex_, so
 * setDelegate() may be called from any thread, while closedToNewConnections_ is touched only by
 * the loop's thread.
 */
#include "Platform/XPC/Listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <system_error>

#include "Platform/XPC/Activation.h"
#include "Platform/XPC/ServiceLocation.h"

namespace XPC {

// An activated socket is used in preference to binding a new one. Otherwise the socket is bound
// while the location lock is held; `lock` is released only when this function returns.
std::unique_ptr<Listener> Listener::serviceListener(std::string_view serviceIdentifier) {
  if (auto activated = takeActivatedSocket())
    return std::unique_ptr<Listener>(new Listener(std::move(activated->socket), true, activated->ownedAlone));
  auto location = ServiceLocation::forIdentifier(serviceIdentifier);
  auto lock = lockLocation(location);
  return std::unique_ptr<Listener>(new Listener(listenAt(location.socketPath), true, true));
}

std::unique_ptr<Listener> Listener::overSocket(UniqueFd listeningSocket, bool ownedAlone) {
  return std::unique_ptr<Listener>(new Listener(std::move(listeningSocket), false, ownedAlone));
}

Listener::Listener(UniqueFd socket, bool isServiceListener, bool ownedAlone)
    : socket_(std::move(socket)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      isServiceListener_(isServiceListener),
      ownedAlone_(ownedAlone) {
  if (!wake_) throw std::system_error(errno, std::generic_category(), "eventfd");
}

// invalidate() writes to the eventfd, so a loop blocked in poll wakes, sees invalidated_ and
// returns, and the join below can finish.
Listener::~Listener() {
  invalidate();
  if (acceptor_.joinable()) acceptor_.join();
}

void Listener::setDelegate(std::shared_ptr<ListenerDelegate> delegate) {
  std::lock_guard lock(mutex_);
  delegate_ = std::move(delegate);
}

// A second resume() starts no second thread, because acceptor_ stays joinable even after its loop
// has returned.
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
  // Hosts are refused from now on, unless the socket is a launcher's to keep.
  if (ownedAlone_) ::shutdown(socket_.get(), SHUT_RDWR);
  endWhenIdle();
}

// Each write adds 1 to the eventfd counter and one read takes the whole sum, so several requests
// made before the loop wakes lead to a single mayEnd() check.
void Listener::endWhenIdle() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
}

void Listener::acceptLoop() {
  // invalidated_ is checked right after poll, so no connection is delivered once invalidate() has
  // run. A wake request drains the queue before it asks mayEnd(), so connections already waiting
  // are handed over first.
  while (!invalidated_) {
    // Once closed to new connections the socket always reads as ready, so it is no longer watched.
    pollfd watched[2] = {{wake_.get(), POLLIN, 0}, {closedToNewConnections_ ? -1 : socket_.get(), POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (invalidated_) return;
    // Any revents counts, including POLLERR or POLLHUP; deliverWaiting() then reports a failed
    // socket and the loop ends.
    if (watched[1].revents != 0 && !deliverWaiting()) return;
    if (watched[0].revents & POLLIN) {
      std::uint64_t requests;
      [[maybe_unused]] auto read = ::read(wake_.get(), &requests, sizeof requests);
      if (invalidated_ || !deliverWaiting() || mayEnd()) return;
    }
  }
}

// A zero-timeout poll before each accept4 keeps the blocking socket from stalling the loop. For
// example, with three peers queued there are three accepts, then poll returns 0 and the result is
// true.
bool Listener::deliverWaiting() {
  for (;;) {
    pollfd waiting{socket_.get(), POLLIN, 0};
    int ready = ::poll(&waiting, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) return true;
    int peer = ::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (peer >= 0) {
      admit(UniqueFd(peer));
      continue;
    }
    // EINTR, ECONNABORTED and EPROTO concern a single connection and are retried; EAGAIN means the
    // queue emptied between the poll and the accept.
    switch (errno) {
      case EINTR:
      case ECONNABORTED:
      case EPROTO:
        continue;
      case EAGAIN:
        return true;
      case EINVAL:
        // A socket closed to new connections says so once its queue is empty.
        return closedToNewConnections_;
      case EMFILE:
      case ENFILE:
      case ENOBUFS:
      case ENOMEM:
        // Out of descriptors or memory for now: let connections end before accepting more.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
      default:
        return false;
    }
  }
}

// If the delegate says no, the loop keeps running and only a later endWhenIdle() asks again.
bool Listener::mayEnd() {
  auto delegateAllows = [this] {
    auto delegate = currentDelegate();
    return !delegate || delegate->listenerMayEnd(*this);
  };
  if (!delegateAllows()) return false;
  if (!ownedAlone_ || closedToNewConnections_) return true;
  // From here a host is refused and starts another service; what came in before is served here.
  ::shutdown(socket_.get(), SHUT_RD);
  closedToNewConnections_ = true;
  // A failed drain also ends the listener. Otherwise the delegate must agree again, because the
  // drain may just have delivered new connections.
  return !deliverWaiting() || delegateAllows();
}

std::shared_ptr<ListenerDelegate> Listener::currentDelegate() {
  std::lock_guard lock(mutex_);
  return delegate_;
}

// A peer whose credentials cannot be read is dropped just like one from another user; in both
// cases `peer` closes the socket when this function returns.
void Listener::admit(UniqueFd peer) {
  try {
    if (peerUserID(peer.get()) != ::geteuid()) return;
  } catch (const std::system_error&) {
    return;
  }
  auto connection = Connection::overSocket(std::move(peer));
  auto delegate = currentDelegate();
  if (!delegate || !delegate->shouldAcceptNewConnection(*this, connection)) connection->invalidate();
}

}  // namespace XPC
