// SharedFixtures: paths into the read-only fixtures beside the project (SHARED_DIR/fixtures), for
// the tests that compare against them. A fixture that is not there throws MissingFixture, which
// names its path; GoogleTest reports it as the failure of the test that asked (from the test body
// or from SetUp), so a checkout without the fixtures gives failures that say what is missing
// rather than a crash or a silent skip. The environment variable KORVEN_TEST_SHARED_DIR, when
// set, stands for SHARED_DIR (the missing-fixtures check points it at a folder that does not
// exist). For tests only; any thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "tests/Support/Files.h"

namespace TestSupport {

class MissingFixture : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// SHARED_DIR/fixtures, whether or not it exists.
inline std::filesystem::path sharedFixturesDirectory() {
  const char* chosen = std::getenv("KORVEN_TEST_SHARED_DIR");
  return std::filesystem::path(chosen != nullptr && *chosen != '\0' ? chosen : SHARED_DIR) / "fixtures";
}

// SHARED_DIR/fixtures/<relative>, which must exist.
inline std::filesystem::path sharedFixture(const std::filesystem::path& relative) {
  const std::filesystem::path path = sharedFixturesDirectory() / relative;
  std::error_code error;
  if (!std::filesystem::exists(path, error)) throw MissingFixture("missing fixture: " + path.string());
  return path;
}

// The bytes of the file at `path` (a fixture or a copy of one); throws MissingFixture naming the
// path when it cannot be read.
inline std::string readFixtureFile(const std::filesystem::path& path) {
  std::optional<std::string> bytes = readFileIfPresent(path);
  if (!bytes) throw MissingFixture("cannot read fixture file " + path.string());
  return std::move(*bytes);
}

}  // namespace TestSupport
