// Listener: accepts connections on a listening Unix-domain socket and hands each to its delegate.
// A peer whose user is not this process's user is closed at once, before the delegate sees it.
// A connection the delegate refuses is invalidated. The delegate is called on the listener's
// thread, one connection at a time.
//
// serviceListener() is the listener of this process's service; its resume() accepts on the
// calling thread and returns only once the listener has ended (see endWhenIdle()). A listener made
// with overSocket() accepts on a thread of its own after resume() and stops on invalidate() (or
// when destroyed) or when it ends.
//
// Ending without losing a host: a service that ends while a host's connection waits in the
// socket's queue would drop it. So the listener alone decides, on its own thread, when it ends:
// it first delivers every waiting connection, and only then asks the delegate whether it may end.
// When this process owns the socket alone (it bound it, or its launcher handed it over), the
// socket then stops taking connections (hosts are refused and start another service), what came
// in meanwhile is delivered, and the delegate is asked again. A socket that the launcher keeps
// (systemd) is left as it is: what arrives after the last look stays queued for the next instance.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "Platform/XPC/Connection.h"
#include "Platform/XPC/UnixSocket.h"

namespace XPC {

class Listener;

class ListenerDelegate {
 public:
  virtual ~ListenerDelegate() = default;
  // Configure and resume the connection here, and return true to accept it.
  virtual bool shouldAcceptNewConnection(Listener& listener, const std::shared_ptr<Connection>& connection) = 0;
  // Asked on the listener's thread after endWhenIdle(), once no connection waits to be delivered:
  // true when the service serves no connection and the listener may end.
  virtual bool listenerMayEnd(Listener&) { return true; }
};

class Listener {
 public:
  // The socket passed by socket activation, or one bound at the identifier's ServiceLocation
  // (under its lock, replacing a socket file no one listens on). Throws std::system_error when no
  // socket can be had, with std::errc::address_in_use when another service listens there.
  static std::unique_ptr<Listener> serviceListener(std::string_view serviceIdentifier);
  // `ownedAlone`: no other process holds the socket, so it may be closed to new connections.
  static std::unique_ptr<Listener> overSocket(UniqueFd listeningSocket, bool ownedAlone = true);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void setDelegate(std::shared_ptr<ListenerDelegate> delegate);
  void resume();
  void invalidate();
  // Asks the listener to end once idle, as described above; any thread may call it, any number of
  // times (each asks the delegate once more when it said no before).
  void endWhenIdle();

 private:
  Listener(UniqueFd socket, bool isServiceListener, bool ownedAlone);
  void acceptLoop();
  // Accepts and delivers every connection waiting now; false when the socket has failed.
  bool deliverWaiting();
  // Whether the listener may end now, closing the door first where it owns the socket.
  bool mayEnd();
  void admit(UniqueFd peer);
  std::shared_ptr<ListenerDelegate> currentDelegate();

  UniqueFd socket_;
  UniqueFd wake_;  // an eventfd: endWhenIdle() and invalidate() wake the accept loop with it
  bool isServiceListener_;
  bool ownedAlone_;
  bool closedToNewConnections_ = false;  // accept loop only
  std::mutex mutex_;
  std::shared_ptr<ListenerDelegate> delegate_;
  std::atomic<bool> invalidated_{false};
  std::thread acceptor_;
};

}  // namespace XPC
