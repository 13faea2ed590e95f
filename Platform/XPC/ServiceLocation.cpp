/*
 * Builds the socket and lock paths of a service and takes its lock. forIdentifier() checks the
 * identifier and picks $XDG_RUNTIME_DIR or a per-user directory under /tmp. inDirectory() refuses
 * any directory that is not private to this user, then derives both names from the identifier.
 * lockLocation() blocks until it holds the lock file exclusively.
 */
#include "Platform/XPC/ServiceLocation.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace XPC {
namespace {

// lstat does not follow a symbolic link, so a link fails the S_ISDIR test. Any group or other
// permission bit fails the mode test: 0700 passes, 0750 throws.
void requirePrivateDirectory(const std::string& directory) {
  struct stat status {};
  if (::lstat(directory.c_str(), &status) != 0)
    throw std::system_error(errno, std::generic_category(), "runtime directory \"" + directory + "\"");
  if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0)
    throw std::system_error(EACCES, std::generic_category(),
                            "runtime directory \"" + directory + "\" is not a private directory of this user");
}

// The rejected forms (empty, a leading dot, a slash) would yield ".", "..", a hidden name or a
// path outside the directory.
void requireFileName(std::string_view identifier) {
  if (identifier.empty() || identifier.front() == '.' || identifier.find('/') != std::string_view::npos)
    throw std::invalid_argument("service identifier \"" + std::string(identifier) + "\" cannot name a file");
}

std::string privateFallbackDirectory(std::string_view identifier) {
  auto directory = "/tmp/" + std::string(identifier) + "-" + std::to_string(::geteuid());
  // EEXIST is accepted here; an existing directory is still checked by requirePrivateDirectory()
  // in inDirectory().
  if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST)
    throw std::system_error(errno, std::generic_category(), "mkdir \"" + directory + "\"");
  return directory;
}

}  // namespace

ServiceLocation ServiceLocation::forIdentifier(std::string_view serviceIdentifier) {
  requireFileName(serviceIdentifier);
  // A variable that is set but empty is treated the same as an unset one.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::string directory = runtime && *runtime ? std::string(runtime) : privateFallbackDirectory(serviceIdentifier);
  return inDirectory(directory, serviceIdentifier);
}

ServiceLocation ServiceLocation::inDirectory(const std::string& directory, std::string_view serviceIdentifier) {
  requireFileName(serviceIdentifier);
  requirePrivateDirectory(directory);
  auto base = directory + "/" + std::string(serviceIdentifier);
  return {base + ".socket", base + ".lock"};
}

UniqueFd lockLocation(const ServiceLocation& location) {
  const auto& path = location.lockPath;
  UniqueFd lock(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!lock) throw std::system_error(errno, std::generic_category(), "open \"" + path + "\"");
  // Blocks until no other descriptor holds the lock and retries on EINTR. The lock lasts as long
  // as the returned descriptor stays open.
  while (::flock(lock.get(), LOCK_EX) != 0)
    if (errno != EINTR) throw std::system_error(errno, std::generic_category(), "flock \"" + path + "\"");
  return lock;
}

}  // namespace XPC
