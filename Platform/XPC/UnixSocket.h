// Unix-domain stream sockets for the transport: an owning descriptor, listening and connecting by
// path, and the peer's credentials. Every descriptor is made close-on-exec. Functions throw
// std::system_error on failure unless they say otherwise; any thread may call them.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace XPC {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// Binds a new listening socket at `path`, first removing a socket file that no one listens on (left
// by a process that has ended, or closed to new connections). Throws std::system_error with
// std::errc::address_in_use when a listener answers there, leaving it alone.
UniqueFd listenAt(const std::string& path);

// Connects to the socket at `path`; nothing when no one listens there (no file, or refused).
std::optional<UniqueFd> connectTo(const std::string& path);

// The user id of the process at the other end of a connected socket.
uid_t peerUserID(int socket);

// Writes all of `size` bytes; false when the peer is gone or the socket failed.
bool writeAll(int socket, const char* bytes, std::size_t size);

}  // namespace XPC
