// Reading a whole file, for tests and benchmarks that check what a program or a generator wrote
// or that read a fixture. Any thread.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace TestSupport {

// The bytes of the file at `path`, or nothing when it cannot be opened.
inline std::optional<std::string> readFileIfPresent(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  std::ostringstream text;
  text << stream.rdbuf();
  return std::move(text).str();
}

// The bytes of the file at `path`; throws std::runtime_error naming the path when it cannot be
// opened.
inline std::string readFile(const std::filesystem::path& path) {
  std::optional<std::string> bytes = readFileIfPresent(path);
  if (!bytes) throw std::runtime_error("cannot read " + path.string());
  return std::move(*bytes);
}

}  // namespace TestSupport
