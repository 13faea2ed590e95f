#include "Platform/Foundation/Files.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace Foundation::Files {
namespace {

bool fail(std::error_code* error, int code = errno) {
  if (error) *error = std::error_code(code, std::generic_category());
  return false;
}

bool succeed(std::error_code* error) {
  if (error) error->clear();
  return true;
}

bool isDirectory(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Closes on every path out, keeping the errno of the failure that matters.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) {
      int saved = errno;
      ::close(fd_);
      errno = saved;
    }
  }
  int get() const { return fd_; }
  // Closes now and reports whether the close itself succeeded (it can report a failed write).
  bool close() {
    int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

std::optional<std::string> readToEnd(int fd, std::error_code* error) {
  // Reads straight into the result, which starts at the file's size when that is known: no
  // bounce buffer, and no more memory touched than the content needs.
  std::string content;
  struct stat status {};
  std::size_t expected = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
                             ? static_cast<std::size_t>(status.st_size) : 0;
  content.resize(expected + 1);  // one spare byte shows end of file without a second pass
  std::size_t filled = 0;
  for (;;) {
    if (filled == content.size()) content.resize(std::max<std::size_t>(content.size() * 2, 4096));
    ssize_t got = ::read(fd, content.data() + filled, content.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(error), std::nullopt;
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  content.resize(filled);
  succeed(error);
  return content;
}

std::optional<std::string> readFile(const std::string& path, std::error_code* error) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return fail(error), std::nullopt;
  return readToEnd(file.get(), error);
}

bool createDirectories(const std::string& path, std::error_code* error) {
  if (path.empty() || isDirectory(path)) return succeed(error);
  // Make each missing ancestor in turn, from the root down.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    std::string ancestor = path.substr(0, slash);
    if (mkdir(ancestor.c_str(), 0777) != 0 && errno != EEXIST) return fail(error);
  }
  if (mkdir(path.c_str(), 0777) == 0) return succeed(error);
  int code = errno;
  if (code == EEXIST && isDirectory(path)) return succeed(error);
  // An ancestor that exists but is not a directory shows up here, as ENOTDIR or EEXIST.
  return fail(error, code);
}

bool writeFile(const std::string& path, std::string_view bytes, std::error_code* error) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return fail(error);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t put = ::write(file.get(), bytes.data() + written, bytes.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(error);
    }
    written += static_cast<std::size_t>(put);
  }
  if (!file.close()) return fail(error);
  return succeed(error);
}

bool renameWithoutReplacing(const std::string& from, const std::string& to, std::error_code* error) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return succeed(error);
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return fail(error);
  // No RENAME_NOREPLACE here: a hard link fails on an existing name just the same.
  if (link(from.c_str(), to.c_str()) != 0) return fail(error);
  // Once the link exists the file is published under `to`; a stale `from` is only a leftover.
  unlink(from.c_str());
  return succeed(error);
}

bool removeFile(const std::string& path, std::error_code* error) {
  if (unlink(path.c_str()) != 0) return fail(error);
  return succeed(error);
}

std::string joinPath(std::string_view directory, std::string_view name) {
  std::string path(directory.empty() ? "." : directory);
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace Foundation::Files
