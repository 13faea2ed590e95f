// Helpers of the refine service's soak benchmarks, which drive the real host and service programs:
// the host processes they run, the service processes they watch (the soak becomes the reaper of
// the services that hosts start detached, so it sees each one's exit status), and the rewrite
// cases of the trained test model. One thread uses a ServiceWatch;
// runHost may be called from several threads.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Soak {

struct HostRun {
  int status = -1;       // exit status, or 128 + signal
  bool killed = false;   // the soak killed it
  std::string output;    // standard output
  std::string errors;    // standard error
};

// Runs `program` with `arguments`, XDG_RUNTIME_DIR=`runtimeDirectory` and its output captured;
// with `killAfter`, sends it SIGKILL when it still runs by then.
HostRun runHost(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& runtimeDirectory, std::optional<std::chrono::microseconds> killAfter = std::nullopt);

// The service processes (named TessivoRefineXPC) that ended under this process as reaper.
class ServiceWatch {
 public:
  ServiceWatch();  // makes this process the reaper of its orphaned descendants
  // Reaps the services that have ended and returns their exit statuses.
  std::vector<int> reapEnded();
  std::vector<pid_t> running();
  // Waits until every service has ended and been reaped, adding their exit statuses to
  // `statuses`; false when one is still there after `limit`.
  bool waitUntilNoneRuns(std::chrono::milliseconds limit, std::vector<int>& statuses);
};

// Resident memory of a process, in KiB (VmRSS), or nothing once it has gone.
std::optional<long> residentKiB(pid_t pid);

struct RewriteCase {
  std::string transcript;
  std::string expected;
};
std::vector<RewriteCase> rewriteCases(const std::string& modelDirectory);

// A soak's command line of "--name value" pairs, each with its default.
class CommandLine {
 public:
  CommandLine(int argc, char** argv);
  std::string text(const std::string& name, const std::string& fallback) const;
  long number(const std::string& name, long fallback) const;

 private:
  std::map<std::string, std::string> given_;
};

inline const std::string rewriteSystemPrompt = "Rewrite the dictated text with punctuation.";

}  // namespace Soak
