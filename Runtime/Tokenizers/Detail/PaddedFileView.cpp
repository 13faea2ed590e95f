/*
 * Maps a whole file read-only, followed by zero bytes. An anonymous zero mapping of the rounded
 * total size is reserved first. The file is then mapped over its start with MAP_FIXED, so a single
 * munmap in the destructor releases both. Each failure throws TokenizerFileError, carrying
 * strerror(errno) where a system call failed. Any partial mapping is undone before the throw.
 */
#include "Runtime/Tokenizers/Detail/PaddedFileView.h"

#include "Runtime/Tokenizers/TokenizerError.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace Tokenizers {
namespace {

// Closes the descriptor when the constructor leaves, on a throw as well as on return. The file
// mapping stays usable after the close.
struct FileDescriptor {
  int fd;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads errno when it throws, so errno must still hold the failing call's code.
[[noreturn]] void failWith(const std::filesystem::path& path, const char* what) {
  throw TokenizerFileError(std::string("cannot ") + what + " " + path.string() + ": " + std::strerror(errno));
}

}  // namespace

PaddedFileView::PaddedFileView(const std::filesystem::path& path, std::size_t padding, std::uintmax_t largestSize) {
  const FileDescriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) failWith(path, "open");
  struct stat status {};
  if (::fstat(file.fd, &status) != 0) failWith(path, "read");
  if (!S_ISREG(status.st_mode)) throw TokenizerFileError(path.string() + " is not a regular file");
  if (static_cast<std::uintmax_t>(status.st_size) > largestSize)
    throw TokenizerFileError(path.string() + " is larger than " + std::to_string(largestSize) + " bytes");
  size_ = static_cast<std::size_t>(status.st_size);

  // Zero pages reserved for the file and its padding, then the file mapped over their start: the
  // rest of the file's last page and the pages after it read as zeros.
  const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  // Rounds the file plus padding up to whole pages. For example, 5000 bytes plus 64 of padding
  // with 4096-byte pages gives (5064 + 4095) / 4096 * 4096 = 8192.
  mappedSize_ = (size_ + padding + pageSize - 1) / pageSize * pageSize;
  mapping_ = ::mmap(nullptr, mappedSize_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) {
    mapping_ = nullptr;
    failWith(path, "map");
  }
  // An empty file is not mapped, and the view is then only zero padding. MAP_POPULATE reads the
  // file's pages in at mapping time.
  if (size_ > 0 && ::mmap(mapping_, size_, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, file.fd, 0) == MAP_FAILED) {
    // Kept because munmap may overwrite errno before failWith reports it.
    const int mapError = errno;
    ::munmap(mapping_, mappedSize_);
    mapping_ = nullptr;
    errno = mapError;
    failWith(path, "map");
  }
}

PaddedFileView::~PaddedFileView() {
  if (mapping_ != nullptr) ::munmap(mapping_, mappedSize_);
}

}  // namespace Tokenizers
