// korven-claude-hook: Claude Code's prompt-submit hook. Usage:
//   korven-claude-hook --record <last-paste file> --inbox <inbox directory>  < hook input JSON
// Silent whatever happens, and always exits with status 0.
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "ClaudeCodeCore/KORVENClaudeHookRunner.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Instant.h"

int main(int argc, char** argv) {
  // Under a file-size limit the write of the entry must fail (and its temporary file be removed)
  // rather than the process be killed.
  signal(SIGXFSZ, SIG_IGN);
  try {
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
    std::optional<KORVENClaudeHookRunner::Arguments> paths = KORVENClaudeHookRunner::parseArguments(arguments);
    if (!paths) return 0;
    // An input that cannot be read is no prompt to match.
    std::optional<std::string> input = Foundation::Files::readToEnd(STDIN_FILENO);
    if (!input) return 0;
    Foundation::Instant now = Foundation::Instant::now();
    KORVENClaudeHookRunner::run(*input, paths->record, paths->inbox, now);
  } catch (...) {
    // Out of memory while taking the arguments or the input: still silent, still status 0.
  }
  return 0;
}
