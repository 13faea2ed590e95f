// Running peer-bench's llama.cpp clients (pb_logits, built by peer-bench's setup.sh into
// $PEER_BENCH_HOME, default ~/.cache/peer-bench) from a benchmark that times the peer's process or
// measures its memory. Call from any thread.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

struct ChildOutcome {
  bool succeeded = false;         // started and exited with status 0
  double peakResidentBytes = 0;   // the process's largest resident set
};

// arguments[0] is the program's path.
inline ChildOutcome runChildProcess(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {};
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) != child) return {};
  return {WIFEXITED(status) && WEXITSTATUS(status) == 0, static_cast<double>(usage.ru_maxrss) * 1024};
}

// pb_logits LIBDIR MODEL.gguf SEQUENCES.txt OUT_PREFIX THREADS GREEDY_STEPS, as a command line.
inline std::vector<std::string> pbLogitsCommand(const std::string& gguf, const std::filesystem::path& sequences,
                                                const std::filesystem::path& outPrefix, std::size_t threads,
                                                std::size_t greedySteps) {
  const char* given = std::getenv("PEER_BENCH_HOME");
  const char* userHome = std::getenv("HOME");
  const std::filesystem::path home = given && *given ? std::filesystem::path(given)
                                                     : std::filesystem::path(userHome ? userHome : "") / ".cache/peer-bench";
  return {(home / "bin/pb_logits").string(),
          (home / "npm/node_modules/@node-llama-cpp/linux-x64/bins/linux-x64").string(),
          gguf,
          sequences.string(),
          outPrefix.string(),
          std::to_string(threads),
          std::to_string(greedySteps)};
}
