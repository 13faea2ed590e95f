// Runs tessivo-refine as a user would, through the shell: with a runtime directory of the test's,
// so that it meets only the services the test starts, a given service program to start when none
// runs, standard input from a text and both output streams captured. Blocks the calling thread.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/Support/Files.h"

struct HostRun {
  int status;  // -1 when the host died of a signal
  std::string output;
  std::string errors;
};

struct CommandLineHost {
  std::string runtimeDirectory;  // private to this user (mode 0700); the streams' files go there too
  std::string serviceProgram;

  HostRun run(const std::string& arguments, const std::string& input = "", const std::string& workingDirectory = "") const {
    auto in = runtimeDirectory + "/in", out = runtimeDirectory + "/out", err = runtimeDirectory + "/err";
    std::ofstream(in, std::ios::binary) << input;
    auto command = "XDG_RUNTIME_DIR=" + runtimeDirectory + " " + TESSIVO_REFINE_PATH + " " + arguments +
                   " --service " + serviceProgram + " <" + in + " >" + out + " 2>" + err;
    if (!workingDirectory.empty()) command = "cd " + workingDirectory + " && " + command;
    int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, TestSupport::readFile(out), TestSupport::readFile(err)};
  }
};
