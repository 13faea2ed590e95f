/*
 * Wraps Unix-domain stream sockets. UniqueFd closes whatever descriptor it still owns. listenAt()
 * and connectTo() share addressOf() and newStreamSocket(). Before listenAt() removes an existing
 * socket file, it probes it with connectTo(). peerUserID() reads SO_PEERCRED, and writeAll() loops
 * until partial sends have covered the whole buffer.
 */
#include "Platform/XPC/UnixSocket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace XPC {
namespace {

[[noreturn]] void throwErrno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

sockaddr_un addressOf(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also hold the terminating null byte. On Linux, where it is 108 bytes, a path of
  // 107 characters fits and one of 108 throws.
  if (path.empty() || path.size() >= sizeof address.sun_path)
    throw std::system_error(ENAMETOOLONG, std::generic_category(), "socket path \"" + path + "\"");
  // The copy of size + 1 bytes includes the null terminator.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

UniqueFd newStreamSocket() {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) throwErrno("socket");
  return socket;
}

}  // namespace

// Without the self-move check, the descriptor would be closed and then kept as if it were still
// open.
UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

int UniqueFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

UniqueFd listenAt(const std::string& path) {
  auto address = addressOf(path);
  auto socket = newStreamSocket();
  struct stat existing {};
  // Only a file of socket type is probed and removed; any other kind of file at the path is left
  // in place, and bind then fails on it.
  if (::lstat(path.c_str(), &existing) == 0 && S_ISSOCK(existing.st_mode)) {
    if (connectTo(path))
      throw std::system_error(EADDRINUSE, std::generic_category(), "a service already listens at \"" + path + "\"");
    ::unlink(path.c_str());
  }
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    throwErrno("bind \"" + path + "\"");
  if (::listen(socket.get(), SOMAXCONN) != 0) throwErrno("listen");
  return socket;
}

std::optional<UniqueFd> connectTo(const std::string& path) {
  auto address = addressOf(path);
  auto socket = newStreamSocket();
  int result;
  do {
    result = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return socket;
  // ENOENT (no file) and ECONNREFUSED (a file with no listener) both mean that nothing listens
  // there; any other error throws.
  if (errno == ENOENT || errno == ECONNREFUSED) return std::nullopt;
  throwErrno("connect \"" + path + "\"");
}

uid_t peerUserID(int socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) throwErrno("SO_PEERCRED");
  return credentials.uid;
}

// MSG_NOSIGNAL makes a vanished peer yield an error, and so false, instead of SIGPIPE. A partial
// send advances the buffer: sending 10 bytes of which 6 go out leaves 4 for the next send.
bool writeAll(int socket, const char* bytes, std::size_t size) {
  while (size > 0) {
    auto written = ::send(socket, bytes, size, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace XPC
