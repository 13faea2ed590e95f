/*
 * Turns the words after the program name into a TessivoRefineCommand. The first word picks the
 * operation, and the rest are read as option and value pairs. Two checks run after the loop
 * because they need every option to have been seen. On failure the function returns nothing and
 * leaves one line in problem.
 */
#include "tools/tessivo-refine/CommandLine.h"

const char* const tessivoRefineUsage =
    "usage: tessivo-refine prepare --model <folder> [--system-prompt <text>]\n"
    "       tessivo-refine enhance --model <folder> [--system-prompt <text>] [--transcript <text>]\n"
    "       tessivo-refine shutdown\n"
    "A transcript that is not given (or given as -) is read from standard input, and so is a system\n"
    "prompt given as -. Standard input holds one text: enhance --system-prompt - needs --transcript <text>.\n"
    "--service <program> starts that service program when none runs (shutdown starts none).\n";

std::optional<TessivoRefineCommand> parseTessivoRefineCommand(const std::vector<std::string>& arguments,
                                                              std::string& problem) {
  if (arguments.empty()) {
    problem = "no operation given";
    return std::nullopt;
  }
  TessivoRefineCommand command;
  const auto& operation = arguments[0];
  if (operation == "prepare") {
    command.operation = TessivoRefineCommand::Operation::prepare;
  } else if (operation == "enhance") {
    command.operation = TessivoRefineCommand::Operation::enhance;
  } else if (operation == "shutdown") {
    command.operation = TessivoRefineCommand::Operation::shutdown;
  } else {
    problem = "unknown operation \"" + operation + "\"";
    return std::nullopt;
  }
  bool hasModel = false;
  // Options are taken in pairs from index 1, so a value that begins with -- is read as a value. An
  // option given twice keeps its later value.
  for (std::size_t i = 1; i < arguments.size(); i += 2) {
    const auto& option = arguments[i];
    // With an odd count, the last option has no value: ["enhance", "--model"] fails here with i =
    // 1.
    if (i + 1 >= arguments.size()) {
      problem = "option " + option + " needs a value";
      return std::nullopt;
    }
    const auto& value = arguments[i + 1];
    if (option == "--model") {
      command.modelDirectoryPath = value;
      hasModel = true;
    } else if (option == "--system-prompt") {
      command.systemPrompt = value;
    } else if (option == "--transcript") {
      command.transcript = value;
    } else if (option == "--service") {
      command.serviceProgram = value;
    } else {
      problem = "unknown option " + option;
      return std::nullopt;
    }
  }
  // Shutdown needs no model folder, and checking after the loop lets --model appear anywhere.
  if (command.operation != TessivoRefineCommand::Operation::shutdown && !hasModel) {
    problem = operation + " needs --model <folder>";
    return std::nullopt;
  }
  // A transcript that is left out counts as "-". Standard input holds one text, so enhance with
  // --system-prompt - needs a literal --transcript. Prepare reads no transcript, so it may take
  // its prompt from standard input.
  bool transcriptFromInput = !command.transcript || *command.transcript == "-";
  if (command.operation == TessivoRefineCommand::Operation::enhance && command.systemPrompt == "-" && transcriptFromInput) {
    problem = "the system prompt and the transcript cannot both come from standard input";
    return std::nullopt;
  }
  return command;
}
