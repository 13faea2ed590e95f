// ServiceLocation: where a service's listening socket and its launch lock live. The files sit in
// the user's runtime directory ($XDG_RUNTIME_DIR), or, when that is unset, in a directory of the
// user's own under /tmp made with mode 0700. Either directory must belong to this user and admit
// no one else, so only this user's processes can reach the socket. Any thread may call these;
// they throw std::system_error when the directory cannot be made or is not private.
#pragma once

#include <string>
#include <string_view>

#include "Platform/XPC/UnixSocket.h"

namespace XPC {

struct ServiceLocation {
  std::string socketPath;  // <directory>/<identifier>.socket
  std::string lockPath;    // <directory>/<identifier>.lock

  static ServiceLocation forIdentifier(std::string_view serviceIdentifier);
  // The same names inside `directory`, which must exist and be private to this user.
  static ServiceLocation inDirectory(const std::string& directory, std::string_view serviceIdentifier);
};

// Holds the location's lock file exclusively until the returned descriptor is closed. Whoever
// binds the location's socket (a host starting the service, a service started by hand) holds it,
// so that one binds at a time and none replaces a socket that another has just bound.
UniqueFd lockLocation(const ServiceLocation& location);

}  // namespace XPC
