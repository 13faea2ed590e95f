// The service under systemd's own tools: started by systemd-socket-activate on the socket it
// passes, and the unit files that the build writes, checked by systemd-analyze. Each test is
// skipped with a message where its tool is not installed (Debian package systemd).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "Platform/XPC/ServiceClient.h"
#include "Shared/TessivoRefineXPCError.h"
#include "tests/Support/Files.h"
#include "tests/Support/TemporaryDirectory.h"
#include "tests/TessivoRefineXPC/ServiceProcess.h"

namespace {

using TestSupport::TemporaryDirectory;
using namespace std::chrono_literals;

// The program's path on PATH, or nothing.
std::optional<std::string> onPath(const std::string& program) {
  std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  for (std::string directory; std::getline(path, directory, ':');)
    if (::access((directory + "/" + program).c_str(), X_OK) == 0) return directory + "/" + program;
  return std::nullopt;
}

// Whether a socket listens at `path`, seen in /proc/net/unix without connecting (a connection would
// start the service): its flags carry __SO_ACCEPTCON (0x10000) once listen() has been called.
bool listensAt(const std::string& path) {
  std::ifstream table("/proc/net/unix");
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, references, protocol, flags, type, state, inode, boundPath;
    fields >> slot >> references >> protocol >> flags >> type >> state >> inode >> boundPath;
    if (boundPath == path && (std::stoul(flags, nullptr, 16) & 0x10000) != 0) return true;
  }
  return false;
}

TEST(SystemdSocketActivation, HostsAreServedThroughThePassedSocketAndTheNextByANewInstance) {
  auto activate = onPath("systemd-socket-activate");
  if (!activate) GTEST_SKIP() << "systemd-socket-activate is not installed (Debian package systemd)";
  TemporaryDirectory directory;
  auto location = XPC::ServiceLocation::inDirectory(directory.path(), tessivoRefineServiceIdentifier);
  // It listens at once and becomes the service (same pid) when the first host connects.
  RuntimeDirectoryChild service({*activate, "--listen=" + location.socketPath, FAKE_ENGINE_SERVICE_PATH}, directory.path(),
                                directory.path() + "/activate.err");
  for (int attempt = 0; attempt < 1000 && !listensAt(location.socketPath); ++attempt) std::this_thread::sleep_for(5ms);

  // No host starts a service here: the socket listens already.
  const std::optional<XPC::ActivatedProgram> noLaunch;
  auto first = XPC::connectToService(location, noLaunch);
  auto second = XPC::connectToService(location, noLaunch);
  EXPECT_EQ(blankEnhance(first), "");
  EXPECT_EQ(blankEnhance(second), "");
  EXPECT_EQ(service.exitStatusWithin(5s), 0) << TestSupport::readFile(directory.path() + "/activate.err");

  // The socket file stays behind with no listener: the next host starts a new instance itself.
  EXPECT_EQ(blankEnhance(XPC::connectToService(location, XPC::ActivatedProgram{FAKE_ENGINE_SERVICE_PATH, {}})), "");
}

TEST(SystemdUnits, TheBuiltUnitFilesPassSystemdAnalyzeVerify) {
  auto analyze = onPath("systemd-analyze");
  if (!analyze) GTEST_SKIP() << "systemd-analyze is not installed (Debian package systemd)";
  // A user manager's checks need a runtime directory, which a root shell in CI may lack.
  TemporaryDirectory directory;
  std::string units = BUILD_DIR "/bin/com.tessivo.ZOREROVovuv.RefineXPC";
  auto errors = directory.path() + "/verify.err";
  RuntimeDirectoryChild verify({*analyze, "verify", "--user", units + ".socket", units + ".service"}, directory.path(), errors);
  EXPECT_EQ(verify.exitStatusWithin(30s), 0) << TestSupport::readFile(errors);
  EXPECT_EQ(TestSupport::readFile(errors), "");
}

}  // namespace
