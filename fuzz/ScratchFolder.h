// A fuzz target's scratch folder for the files it feeds its inputs through: made once, from
// LLVMFuzzerInitialize, and removed with everything in it when the process exits normally. In
// memory (/dev/shm) where the system has it, as a target may write a file for every input.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace FuzzSupport {

inline std::string makeScratchFolder(const std::string& name) {
  static std::string made;
  if (!made.empty()) std::abort();  // one per process
  std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/") + name + "-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) std::abort();
  made = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return made;
}

}  // namespace FuzzSupport
