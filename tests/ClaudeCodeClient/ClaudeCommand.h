// ClaudeCommand: runs the installed Claude Code CLI as a test client, with a private HOME and a
// small environment of its own, its output collected and its run bounded in time. For the Claude
// Code client tests only; blocks the calling thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Foundation/Files.h"

namespace ClaudeCodeClient {

struct ClaudeRun {
  bool finished = false;  // false: still running at the time limit, and killed
  int status = -1;        // the exit status, or -1 after a signal
  std::string output;     // standard output and standard error together
};

class ClaudeCommand {
 public:
  // `home` is the HOME of every run (Claude Code keeps its settings and plugins there);
  // `workingDirectory` is where it runs.
  ClaudeCommand(std::string program, std::string home, std::string workingDirectory)
      : program_(std::move(program)), home_(std::move(home)), workingDirectory_(std::move(workingDirectory)) {}

  ClaudeRun run(const std::vector<std::string>& arguments, std::chrono::seconds limit = std::chrono::seconds(60)) const {
    const std::string outputPath = home_ + "/.claude-command-output";
    std::vector<std::string> argumentStorage{program_};
    argumentStorage.insert(argumentStorage.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentStorage = environment();
    std::vector<char*> argv = pointers(argumentStorage), envp = pointers(environmentStorage);
    const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (output < 0 || input < 0) throw std::runtime_error("cannot open the streams of " + program_);
    const pid_t child = fork();
    if (child == 0) {
      // Its own process group, so that a run past its limit goes with everything it started.
      setpgid(0, 0);
      if (dup2(input, 0) < 0 || dup2(output, 1) < 0 || dup2(output, 2) < 0 || chdir(workingDirectory_.c_str()) != 0)
        _exit(126);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(input);
    close(output);
    if (child < 0) throw std::runtime_error("cannot start " + program_);
    ClaudeRun result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (waitpid(child, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(-child, SIGKILL);
        waitpid(child, &status, 0);
        result.output = Foundation::Files::readFile(outputPath).value_or("");
        return result;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    result.finished = true;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = Foundation::Files::readFile(outputPath).value_or("");
    return result;
  }

 private:
  // Nothing of the caller's account reaches the client: no keys, no settings, no update checks.
  std::vector<std::string> environment() const {
    const char* path = std::getenv("PATH");
    return {"HOME=" + home_, "PATH=" + std::string(path ? path : "/usr/bin:/bin"), "LANG=C.UTF-8",
            "DISABLE_AUTOUPDATER=1", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1"};
  }

  static std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
  }

  std::string program_;
  std::string home_;
  std::string workingDirectory_;
};

}  // namespace ClaudeCodeClient
