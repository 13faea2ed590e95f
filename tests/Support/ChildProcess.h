// ChildProcess: runs a program with its standard streams on given file descriptors, for tests and
// benchmarks that drive a real binary: started and waited for in one call, or started now and
// waited for later; and builds the environment of such a program. The waiting calls block the
// calling thread.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace TestSupport {

// This process's environment with `entry` ("NAME=value") in place of any entry of that name, in
// the form posix_spawn takes; pointers() stays valid while the object lives.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::string& entry) : entries_{entry} {
    auto prefix = entry.substr(0, entry.find('=') + 1);
    for (char** existing = environ; *existing; ++existing)
      if (!std::string(*existing).starts_with(prefix)) entries_.emplace_back(*existing);
    for (auto& kept : entries_) pointers_.push_back(kept.data());
    pointers_.push_back(nullptr);
  }
  ChildEnvironment(const ChildEnvironment&) = delete;
  ChildEnvironment& operator=(const ChildEnvironment&) = delete;
  char** pointers() { return pointers_.data(); }

 private:
  std::vector<std::string> entries_;
  std::vector<char*> pointers_;
};

struct ChildStreams {
  int input;
  int output;
  int errors;
};

// The pid of the started program; throws when it cannot be started.
inline pid_t startChild(const std::string& program, const std::vector<std::string>& arguments,
                        const ChildStreams& streams, const std::string& workingDirectory = "") {
  std::vector<std::string> argumentStorage{program};
  argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argumentStorage) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, streams.input, 0);
  posix_spawn_file_actions_adddup2(&actions, streams.output, 1);
  posix_spawn_file_actions_adddup2(&actions, streams.errors, 2);
  if (!workingDirectory.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDirectory.c_str());
  pid_t child = 0;
  int failed = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) throw std::runtime_error("cannot start " + program);
  return child;
}

// The exit status of the child, or -1 when it died of a signal.
inline int waitForChild(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The child's exit status once it has ended within `limit` (128 + the signal's number when a
// signal ended it), or nothing while it still runs.
inline std::optional<int> waitForChild(pid_t child, std::chrono::milliseconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit;;) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

inline int runAndWait(const std::string& program, const std::vector<std::string>& arguments,
                      const ChildStreams& streams, const std::string& workingDirectory = "") {
  return waitForChild(startChild(program, arguments, streams, workingDirectory));
}

}  // namespace TestSupport
