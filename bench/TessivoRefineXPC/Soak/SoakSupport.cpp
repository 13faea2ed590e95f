#include "bench/TessivoRefineXPC/Soak/SoakSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JsonValue.h"
#include "tests/Support/ChildProcess.h"

namespace Soak {
namespace {

// Folds a wait status into one number: the exit code, or 128 plus the signal, so a SIGKILL gives
// 137.
int exitStatus(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// The children of this process (of any of its threads).
std::vector<pid_t> children() {
  std::vector<pid_t> pids;
  std::error_code error;
  // Each thread has its own children file because a child is listed under the thread that forked
  // it; with an error the iterator is empty, so no children are returned instead of an exception.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream file(task.path() / "children");
    for (pid_t pid; file >> pid;) pids.push_back(pid);
  }
  return pids;
}

// The name and state fields of /proc/<pid>/stat.
std::pair<std::string, char> nameAndState(pid_t pid) {
  auto text = Foundation::Files::readFile("/proc/" + std::to_string(pid) + "/stat").value_or("");
  // The name is found by the last ')' because it may contain parentheses itself; the state is the
  // character after ") ", and text that is missing or too short gives an empty name and '?'.
  auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= text.size()) return {"", '?'};
  return {text.substr(open + 1, close - open - 1), text[close + 2]};
}

// The kernel keeps at most 15 characters of a process name, so the comparison uses the service's
// name cut to that length.
bool isService(pid_t pid) { return nameAndState(pid).first == std::string("TessivoRefineXPC").substr(0, 15); }

}  // namespace

HostRun runHost(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& runtimeDirectory, std::optional<std::chrono::microseconds> killAfter) {
  std::vector<std::string> argumentStorage{program};
  argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into argumentStorage, which therefore has to stay alive until posix_spawn returns.
  for (auto& argument : argumentStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);
  TestSupport::ChildEnvironment environment("XDG_RUNTIME_DIR=" + runtimeDirectory);

  int output[2], errors[2];
  // O_CLOEXEC keeps these ends out of children spawned by other threads; the dup2 actions give the
  // host descriptors 1 and 2 without that flag.
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environment.pointers());
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  ::close(errors[1]);
  if (failed != 0) {
    ::close(output[0]);
    ::close(errors[0]);
    throw std::runtime_error("cannot start " + program);
  }

  HostRun run;
  auto deadline = killAfter ? std::optional(std::chrono::steady_clock::now() + *killAfter) : std::nullopt;
  pollfd streams[2] = {{output[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
  std::string* texts[2] = {&run.output, &run.errors};
  int open = 2;
  while (open > 0) {
    // Without a deadline, or once the host has been killed, poll blocks until the pipes have data
    // or close; a deadline already past clamps the timeout to 0.
    int timeout = -1;
    if (deadline && !run.killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      timeout = static_cast<int>(std::max<long>(0, left.count()));
    }
    int ready = ::poll(streams, 2, timeout);
    // poll returns 0 only on a timeout, so the deadline has passed; after the kill the loop keeps
    // reading until both pipes reach end of file.
    if (ready == 0) {
      ::kill(pid, SIGKILL);
      run.killed = true;
      continue;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed stream keeps a negative descriptor, which poll skips; a hang-up makes read return
      // 0, which closes the stream and lowers open.
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char buffer[4096];
      auto received = ::read(streams[i].fd, buffer, sizeof buffer);
      if (received > 0) {
        texts[i]->append(buffer, static_cast<std::size_t>(received));
      } else {
        ::close(streams[i].fd);
        streams[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  // Repeats the wait while it fails, for example when a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0) {
  }
  run.status = exitStatus(status);
  return run;
}

// Makes orphaned descendants, such as services started detached, reparent to this process, so it
// can reap them and read their statuses.
ServiceWatch::ServiceWatch() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

std::vector<int> ServiceWatch::reapEnded() {
  std::vector<int> statuses;
  for (pid_t pid : children()) {
    auto [name, state] = nameAndState(pid);
    int status = 0;
    // Only services already in zombie state are waited for, with WNOHANG, so other children such
    // as hosts under runHost are left to their own waits.
    if (isService(pid) && state == 'Z' && ::waitpid(pid, &status, WNOHANG) == pid) statuses.push_back(exitStatus(status));
  }
  return statuses;
}

std::vector<pid_t> ServiceWatch::running() {
  std::vector<pid_t> pids;
  for (pid_t pid : children())
    if (isService(pid) && nameAndState(pid).second != 'Z') pids.push_back(pid);
  return pids;
}

bool ServiceWatch::waitUntilNoneRuns(std::chrono::milliseconds limit, std::vector<int>& statuses) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto ended = reapEnded();
    statuses.insert(statuses.end(), ended.begin(), ended.end());
    auto left = children();
    // Succeeds once no child carries the service name, zombie or not; checks every 5 ms until the
    // limit.
    if (std::none_of(left.begin(), left.end(), isService)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::optional<long> residentKiB(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(file, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return std::nullopt;
}

std::vector<RewriteCase> rewriteCases(const std::string& modelDirectory) {
  auto text = Foundation::Files::readFile(modelDirectory + "/cases.json");
  auto document = text ? Foundation::JsonValue::parse(*text) : std::nullopt;
  if (!document || !document->isArray()) throw std::runtime_error("no cases.json in " + modelDirectory);
  std::vector<RewriteCase> cases;
  for (const auto& item : document->asArray())
    cases.push_back({std::string(item.findString("transcript").value_or("")), std::string(item.findString("expected").value_or(""))});
  return cases;
}

CommandLine::CommandLine(int argc, char** argv) {
  // Steps through pairs: "--rounds 50" stores rounds as 50; a lone last argument is ignored and a
  // repeated name keeps its later value.
  for (int i = 1; i + 1 < argc; i += 2)
    if (std::string_view(argv[i]).starts_with("--")) given_[argv[i] + 2] = argv[i + 1];
}

std::string CommandLine::text(const std::string& name, const std::string& fallback) const {
  auto found = given_.find(name);
  return found == given_.end() ? fallback : found->second;
}

long CommandLine::number(const std::string& name, long fallback) const {
  auto found = given_.find(name);
  // std::stol throws when the given value does not begin with a number.
  return found == given_.end() ? fallback : std::stol(found->second);
}

}  // namespace Soak
