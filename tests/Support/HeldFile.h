// HeldFile: a file of a folder replaced by a named pipe with the same contents, so that a test
// can hold a reader of the folder inside its read: the reader's open blocks until the test
// opens the pipe for writing (waitForReader), and its read waits until the test writes the
// contents (feed). Whatever still reads the pipe when the object goes away gets an empty file.
// For tests only; one thread per object.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "tests/Support/Files.h"

namespace TestSupport {

class HeldFile {
 public:
  explicit HeldFile(std::filesystem::path path) : path_(std::move(path)) {
    contents_ = readFile(path_);
    std::filesystem::remove(path_);
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error(path_.string() + ": mkfifo failed");
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    if (writer_ >= 0) ::close(writer_);
    releaseReader();
  }

  // Returns once a reader has opened the file (false if none did within the minute); the
  // reader then waits in its read until feed().
  bool waitForReader() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (writer_ < 0 && std::chrono::steady_clock::now() < deadline) {
      writer_ = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer_ < 0 && errno != ENXIO) throw std::runtime_error(path_.string() + ": cannot be opened for writing");
      if (writer_ < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return writer_ >= 0;
  }

  // Gives the waiting reader the file's contents and its end.
  void feed() {
    if (writer_ < 0) throw std::logic_error("feed() before a reader opened the file");
    ::fcntl(writer_, F_SETFL, 0);  // blocking again: the contents may exceed the pipe's buffer
    for (std::size_t written = 0; written < contents_.size();) {
      const ssize_t step = ::write(writer_, contents_.data() + written, contents_.size() - written);
      if (step < 0) throw std::runtime_error(path_.string() + ": write failed");
      written += static_cast<std::size_t>(step);
    }
    ::close(writer_);
    writer_ = -2;  // fed
  }

  // Whether anything has the file open for reading (or waits in its open) right now; if so it
  // is given an empty file, so that it goes on.
  bool releaseReader() {
    const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) return false;
    ::close(writer);
    return true;
  }

 private:
  std::filesystem::path path_;
  std::string contents_;
  int writer_ = -1;  // -1: not opened yet, -2: fed and closed
};

}  // namespace TestSupport
