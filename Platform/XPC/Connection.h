// Connection: one end of a transport connection over a connected Unix-domain socket. It delivers
// the peer's calls to its exported object, sends calls of its remote interface and matches their
// replies, and ends (is invalidated) exactly once: when either side closes, on an I/O error, or on
// a frame that breaks the format (bad frame, unknown selector, wrong argument or reply kind).
//
// Configure it (exported interface and object, remote interface, invalidation handler) before
// resume(). After resume() its calls are delivered one at a time, in the order they arrived, on a
// thread of the connection; the invalidation handler runs once on such a thread (or on the thread
// that invalidates a connection never resumed). sendCall(), invalidate() and the reply blocks of
// delivered calls may be used from any thread. A reply sent after the end is dropped; calls still
// waiting for their reply at the end complete with connectionInvalidatedError().
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <typeinfo>
#include <unordered_map>

#include "Platform/XPC/Frame.h"
#include "Platform/XPC/Interface.h"
#include "Platform/XPC/UnixSocket.h"

namespace XPC {

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  static std::shared_ptr<Connection> overSocket(UniqueFd socket);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void setExportedInterface(Interface interface);
  // The object that receives the peer's calls; Protocol must be the exported interface's protocol
  // (std::logic_error otherwise). The connection holds it until it ends.
  template <class Protocol>
  void setExportedObject(std::shared_ptr<Protocol> object) {
    void* pointer = object.get();
    setExportedObject(typeid(Protocol), pointer, std::move(object));
  }
  void setRemoteObjectInterface(Interface interface);
  void setInvalidationHandler(std::function<void()> handler);

  // Starts reading and delivering. Calling it again does nothing.
  void resume();
  // Ends the connection; the invalidation handler runs once. Calling it again does nothing.
  void invalidate();

  // Sends a call of the remote interface; `completion` gets the reply's data object and error, or
  // connectionInvalidatedError() when the connection ends first. It runs on a connection thread,
  // or at once on the calling thread when the connection has already ended.
  // Throws std::logic_error for a selector or argument that the remote interface does not have.
  void sendCall(std::string_view selector, std::optional<Data> argument, ReplySender completion);

 private:
  struct PendingCall {
    ReplyShape shape = ReplyShape::nothing;
    ReplySender completion;
  };

  explicit Connection(UniqueFd socket) : socket_(std::move(socket)) {}
  void setExportedObject(const std::type_info& protocol, void* pointer, std::shared_ptr<void> owner);
  void readLoop();
  void writeLoop();
  // Runs after the read loop has stopped: fails pending calls and calls the invalidation handler.
  void finish();
  bool deliver(CallFrame call);
  bool complete(const ReplyFrame& reply);
  // Both with mutex_ held: queue a frame, and send what the socket takes without blocking.
  void enqueue(const Frame& frame);
  void flushOutgoing();
  void sendReply(std::uint64_t id, std::optional<Data> data, std::optional<Error> error);

  UniqueFd socket_;
  std::mutex mutex_;
  std::condition_variable outgoingReady_;
  std::deque<std::string> outgoing_;
  std::size_t outgoingOffset_ = 0;  // bytes of outgoing_.front() already sent
  bool resumed_ = false;
  bool invalidated_ = false;
  std::optional<Interface> exportedInterface_;
  void* exportedPointer_ = nullptr;
  std::shared_ptr<void> exportedObject_;
  std::optional<Interface> remoteInterface_;
  std::function<void()> invalidationHandler_;
  std::unordered_map<std::uint64_t, PendingCall> pending_;
  std::uint64_t nextCallID_ = 1;
  std::thread writer_;
};

}  // namespace XPC
