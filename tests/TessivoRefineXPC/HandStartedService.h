// A refine service program started by hand (so it binds its socket itself) with a runtime
// directory of the test's and a working directory of its own. The object holds one connection to
// the service, so that it keeps serving every host the test runs until finish() lets go; a service
// still running when the object goes away is killed. For one test thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "Platform/XPC/ServiceLocation.h"
#include "Platform/XPC/UnixSocket.h"
#include "Shared/TessivoRefineXPCError.h"
#include "tests/Support/ChildProcess.h"

class HandStartedService {
 public:
  HandStartedService(const std::string& program, const std::string& runtimeDirectory, const std::string& workingDirectory) {
    int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = TestSupport::startChild("/usr/bin/env", {"XDG_RUNTIME_DIR=" + runtimeDirectory, program},
                                   {input, STDERR_FILENO, STDERR_FILENO}, workingDirectory);
    ::close(input);
    auto socketPath = XPC::ServiceLocation::inDirectory(runtimeDirectory, tessivoRefineServiceIdentifier).socketPath;
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !connection_ && std::chrono::steady_clock::now() < deadline;) {
      if (auto socket = XPC::connectTo(socketPath)) {
        connection_ = std::move(*socket);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
  HandStartedService(const HandStartedService&) = delete;
  HandStartedService& operator=(const HandStartedService&) = delete;
  ~HandStartedService() {
    if (!exitStatus_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // True once the service accepts connections (within 10 s of the start).
  bool serving() const { return static_cast<bool>(connection_); }

  // Lets go of the connection and waits up to 10 s for the service to exit on its own: its exit
  // status, 128 + the signal's number when a signal ended it, or nothing when it is still running.
  std::optional<int> finish() {
    connection_ = XPC::UniqueFd();
    if (!exitStatus_) exitStatus_ = TestSupport::waitForChild(pid_, std::chrono::seconds(10));
    return exitStatus_;
  }

 private:
  pid_t pid_ = -1;
  XPC::UniqueFd connection_;
  std::optional<int> exitStatus_;
};
