// Listener: accepts connections on a listening Unix-domain socket and hands each to its delegate.
// A peer whose user is not this process's user is closed at once, before the delegate sees it.
// A connection the delegate refuses is invalidated. The delegate is called on the listener's
// thread, one connection at a time.
//
// serviceListener() is the listener of this process's service; its resume() accepts on the
// calling thread and does not return. A listener made with overSocket() accepts on a thread of its
// own after resume() and stops on invalidate() (or when destroyed).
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
};

class Listener {
 public:
  // The socket passed by socket activation, or one bound at the identifier's ServiceLocation.
  // Throws std::system_error when no socket can be had.
  static std::unique_ptr<Listener> serviceListener(std::string_view serviceIdentifier);
  static std::unique_ptr<Listener> overSocket(UniqueFd listeningSocket);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void setDelegate(std::shared_ptr<ListenerDelegate> delegate);
  void resume();
  void invalidate();

 private:
  Listener(UniqueFd socket, bool isServiceListener) : socket_(std::move(socket)), isServiceListener_(isServiceListener) {}
  void acceptLoop();
  void admit(UniqueFd peer);

  UniqueFd socket_;
  bool isServiceListener_;
  std::mutex mutex_;
  std::shared_ptr<ListenerDelegate> delegate_;
  std::atomic<bool> invalidated_{false};
  std::thread acceptor_;
};

}  // namespace XPC
