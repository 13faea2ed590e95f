/*
 * Maps one model file read-only with POSIX calls. The constructor opens the file, checks that it
 * is a regular file, maps all of it and then closes the descriptor. The destructor unmaps it.
 * dropPages releases the whole pages inside a byte range.
 */
#include "Runtime/LanguageModel/Model/Detail/MappedFile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "Runtime/LanguageModel/Model/ModelLoadError.h"

namespace LanguageModel {

MappedFile::MappedFile(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  // O_CLOEXEC keeps the descriptor out of any program started by exec.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw ModelLoadError(name, std::string("cannot open: ") + std::strerror(errno));
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    throw ModelLoadError(name, "not a regular file");
  }
  size_ = static_cast<std::size_t>(status.st_size);
  // An empty file is not mapped, because mmap rejects length zero; data_ stays null and bytes() is
  // an empty span.
  if (size_ > 0) {
    // Populating the page tables now spares the first forward pass a page fault per page.
    data_ = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | MAP_POPULATE, descriptor, 0);
    if (data_ == MAP_FAILED) {
      // errno is saved first because close may overwrite it.
      const int error = errno;
      ::close(descriptor);
      data_ = nullptr;
      throw ModelLoadError(name, std::string("cannot map: ") + std::strerror(error));
    }
  }
  ::close(descriptor);
}

// Closing the descriptor in the constructor does not end the mapping; only munmap here does.
MappedFile::~MappedFile() {
  if (data_) ::munmap(data_, size_);
}

void MappedFile::dropPages(std::span<const std::byte> range) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end rounded down to page boundaries. With 4096-byte pages, a
  // range at address 5000 of 10000 bytes gives begin 8192 and end 12288, so one page is dropped.
  // The partial pages at the edges are kept because they may hold bytes outside the range.
  const auto begin = (reinterpret_cast<std::uintptr_t>(range.data()) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(range.data()) + range.size()) / page * page;
  // A range that spans no whole page drops nothing.
  if (begin < end) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
}

}  // namespace LanguageModel
