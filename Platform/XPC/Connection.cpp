/*
 * Runs a connection on one mutex and two threads. resume() starts a writer thread that sends the
 * backlog when the socket becomes writable. It also starts a detached reader thread that decodes
 * frames, delivers calls to the exported object and matches replies to pending calls by id.
 * Senders write frames straight from their own thread under the mutex and leave the rest to the
 * writer only when the socket would block. Every ending sets invalidated_ and shuts the socket
 * down; finish() then runs at most once and fails pending calls.
 */
#include "Platform/XPC/Connection.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace XPC {
namespace {

// Checks the reply against the shape the remote method declared. nothing allows neither data nor
// error, error allows only an error, and dataAndError allows both. The last return covers only
// values outside the enumeration.
bool replyFits(ReplyShape shape, const ReplyFrame& reply) {
  switch (shape) {
    case ReplyShape::nothing: return !reply.data && !reply.error;
    case ReplyShape::error: return !reply.data;
    case ReplyShape::dataAndError: return true;
  }
  return false;
}

Error replyTooLargeError() {
  return Error{std::string(connectionErrorDomain), connectionInvalidatedCode,
               {{std::string(localizedDescriptionKey), "The reply is too large to send."}}};
}

}  // namespace

std::shared_ptr<Connection> Connection::overSocket(UniqueFd socket) {
  // Uses plain new because the constructor is private and std::make_shared cannot reach it.
  return std::shared_ptr<Connection>(new Connection(std::move(socket)));
}

void Connection::setExportedInterface(Interface interface) {
  std::lock_guard lock(mutex_);
  exportedInterface_ = std::move(interface);
}

void Connection::setExportedObject(const std::type_info& protocol, void* pointer, std::shared_ptr<void> owner) {
  std::lock_guard lock(mutex_);
  // The object is stored as void*, so comparing type_info is the only check tying its static type
  // to the exported interface.
  if (!exportedInterface_ || exportedInterface_->protocol() != protocol)
    throw std::logic_error("exported object does not match the exported interface");
  exportedPointer_ = pointer;
  exportedObject_ = std::move(owner);
}

void Connection::setRemoteObjectInterface(Interface interface) {
  std::lock_guard lock(mutex_);
  remoteInterface_ = std::move(interface);
}

void Connection::setInvalidationHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  invalidationHandler_ = std::move(handler);
}

void Connection::resume() {
  std::lock_guard lock(mutex_);
  if (resumed_ || invalidated_) return;
  resumed_ = true;
  // The writer captures this without ownership. The connection stays alive because the reader
  // thread holds self and joins the writer in finish().
  writer_ = std::thread([this] { writeLoop(); });
  // The reader keeps the connection alive until it has finished; it joins the writer.
  std::thread([self = shared_from_this()] {
    self->readLoop();
    self->finish();
  }).detach();
}

void Connection::invalidate() {
  bool wasResumed;
  {
    std::lock_guard lock(mutex_);
    if (invalidated_) return;
    invalidated_ = true;
    wasResumed = resumed_;
  }
  ::shutdown(socket_.get(), SHUT_RDWR);
  outgoingReady_.notify_all();
  // Without resume() there is no reader to call finish(), so it runs here on the calling thread.
  if (!wasResumed) finish();
}

void Connection::sendCall(std::string_view selector, std::optional<Data> argument, ReplySender completion) {
  std::unique_lock lock(mutex_);
  const Method* method = remoteInterface_ ? remoteInterface_->find(selector) : nullptr;
  if (!method) throw std::logic_error("the remote interface has no selector " + std::string(selector));
  if (!method->takesData && argument) throw std::logic_error(std::string(selector) + " takes no data object");
  // This is checked after the selector, so a bad selector throws even on an ended connection. The
  // completion runs without the lock, so it may call back into the connection.
  if (invalidated_) {
    lock.unlock();
    completion(std::nullopt, connectionInvalidatedError());
    return;
  }
  // The frame is queued and the call is recorded under the same lock, so the reader cannot look up
  // the reply before the call is pending. If encodeFrame throws FrameError, the call is never
  // recorded.
  auto id = nextCallID_++;
  enqueue(CallFrame{id, std::string(selector), std::move(argument)});
  pending_.emplace(id, PendingCall{method->reply, std::move(completion)});
}

void Connection::enqueue(const Frame& frame) {
  outgoing_.push_back(encodeFrame(frame));
  // Most frames go out at once from the sending thread; the writer only takes over a backlog.
  if (outgoing_.size() == 1) flushOutgoing();
  // Whatever the nonblocking send left behind wakes the writer.
  if (!outgoing_.empty()) outgoingReady_.notify_one();
}

void Connection::flushOutgoing() {
  while (!outgoing_.empty()) {
    const auto& frame = outgoing_.front();
    // MSG_DONTWAIT keeps senders from blocking while they hold the mutex. MSG_NOSIGNAL makes a
    // closed peer an error instead of SIGPIPE. Sending resumes at outgoingOffset_ within a partly
    // sent frame.
    auto sent = ::send(socket_.get(), frame.data() + outgoingOffset_, frame.size() - outgoingOffset_,
                       MSG_DONTWAIT | MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      // The reader then sees the end and invalidates the connection.
      ::shutdown(socket_.get(), SHUT_RDWR);
      // Clearing the queue lets the writer go back to waiting instead of polling a dead socket.
      outgoing_.clear();
      return;
    }
    outgoingOffset_ += static_cast<std::size_t>(sent);
    if (outgoingOffset_ == frame.size()) {
      outgoing_.pop_front();
      outgoingOffset_ = 0;
    }
  }
}

void Connection::sendReply(std::uint64_t id, std::optional<Data> data, std::optional<Error> error) {
  std::lock_guard lock(mutex_);
  if (invalidated_) return;
  try {
    enqueue(ReplyFrame{id, std::move(data), std::move(error)});
  } catch (const FrameError&) {
    enqueue(ReplyFrame{id, std::nullopt, replyTooLargeError()});
  }
}

void Connection::readLoop() {
  FrameReader reader;
  char buffer[64 * 1024];
  for (;;) {
    // Reads up to 64 KB at a time; the FrameReader joins frames split across reads.
    auto received = ::recv(socket_.get(), buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return;
    reader.append(std::string_view(buffer, static_cast<std::size_t>(received)));
    try {
      while (auto frame = reader.next()) {
        {
          std::lock_guard lock(mutex_);
          // Checked before each frame, so invalidate() stops delivery even of frames already
          // buffered.
          if (invalidated_) return;
        }
        bool valid = std::holds_alternative<CallFrame>(*frame) ? deliver(std::get<CallFrame>(std::move(*frame)))
                                                               : complete(std::get<ReplyFrame>(*frame));
        // A frame that breaks the format ends the loop, and finish() then ends the connection.
        if (!valid) return;
      }
    } catch (const FrameError&) {
      return;
    }
  }
}

bool Connection::deliver(CallFrame call) {
  const Method* method = nullptr;
  void* object = nullptr;
  {
    std::lock_guard lock(mutex_);
    if (exportedInterface_) method = exportedInterface_->find(call.selector);
    object = exportedPointer_;
  }
  // A missing method, a missing object or an argument for a method that takes none are all treated
  // as a broken frame.
  if (!method || !object) return false;
  if (!method->takesData && call.argument) return false;
  // The sender holds only a weak pointer, so a reply block kept by the exported object does not
  // keep the connection alive. Once the connection is gone, the reply is dropped.
  ReplySender sender = [weak = weak_from_this(), id = call.id](std::optional<Data> data, std::optional<Error> error) {
    if (auto self = weak.lock()) self->sendReply(id, std::move(data), std::move(error));
  };
  try {
    method->invoke(object, std::move(call.argument), std::move(sender));
  } catch (...) {
    return false;
  }
  return true;
}

bool Connection::complete(const ReplyFrame& reply) {
  PendingCall call;
  {
    std::lock_guard lock(mutex_);
    auto found = pending_.find(reply.id);
    // A reply for an unknown or already answered id breaks the format.
    if (found == pending_.end()) return false;
    call = std::move(found->second);
    pending_.erase(found);
  }
  // A reply of the wrong shape still completes its call, with the invalidation error, and then
  // ends the connection.
  if (!replyFits(call.shape, reply)) {
    call.completion(std::nullopt, connectionInvalidatedError());
    return false;
  }
  call.completion(reply.data, reply.error);
  return true;
}

void Connection::writeLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    outgoingReady_.wait(lock, [this] { return invalidated_ || !outgoing_.empty(); });
    if (invalidated_) return;
    // Wait, without the lock, until the peer has read enough to take more.
    lock.unlock();
    pollfd writable{socket_.get(), POLLOUT, 0};
    // poll waits without a timeout. After shutdown it returns, and the following wait sees
    // invalidated_ and ends the loop.
    while (::poll(&writable, 1, -1) < 0 && errno == EINTR) {
    }
    lock.lock();
    flushOutgoing();
  }
}

void Connection::finish() {
  {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
  }
  ::shutdown(socket_.get(), SHUT_RDWR);
  outgoingReady_.notify_all();
  // Joining first means the writer no longer touches outgoing_ when it is cleared below.
  if (writer_.joinable()) writer_.join();

  std::unordered_map<std::uint64_t, PendingCall> pending;
  std::function<void()> handler;
  std::shared_ptr<void> exportedObject;
  {
    std::lock_guard lock(mutex_);
    // Everything is moved out under the lock and used after it, so completions and the handler may
    // call into the connection without deadlock.
    pending.swap(pending_);
    handler = std::move(invalidationHandler_);
    exportedObject = std::move(exportedObject_);
    exportedPointer_ = nullptr;
    outgoing_.clear();
    outgoingOffset_ = 0;
  }
  // The exported object is released before any completion or the handler runs.
  exportedObject.reset();
  for (auto& [id, call] : pending) call.completion(std::nullopt, connectionInvalidatedError());
  if (handler) handler();
}

}  // namespace XPC
