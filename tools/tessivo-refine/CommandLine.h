// The command line of tessivo-refine, the command-line host of the refine service:
//   tessivo-refine prepare  --model <folder> [--system-prompt <text>]
//   tessivo-refine enhance  --model <folder> [--system-prompt <text>] [--transcript <text>]
//   tessivo-refine shutdown
// A missing transcript is read from standard input to its end, and so is a transcript or system
// prompt given as "-"; only one of them may be (enhance with --system-prompt - needs --transcript
// <text>). A missing system prompt is empty. --service <program> names the service program to
// start when none runs (by default the TessivoRefineXPC beside this program). Single-threaded.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct TessivoRefineCommand {
  enum class Operation { prepare, enhance, shutdown };
  Operation operation = Operation::enhance;
  std::string modelDirectoryPath;
  std::optional<std::string> systemPrompt;  // absent: empty; "-": standard input
  std::optional<std::string> transcript;    // absent or "-": standard input
  std::optional<std::string> serviceProgram;
};

// The command, or nothing with `problem` set to what is wrong with the arguments.
std::optional<TessivoRefineCommand> parseTessivoRefineCommand(const std::vector<std::string>& arguments,
                                                              std::string& problem);

extern const char* const tessivoRefineUsage;
