// KORVENClaudePrompt: turns a prompt submitted in Claude Code, and a dictated text, into the
// texts the dictation matcher compares. Pure functions without state: any thread, any time.
#pragma once

#include <string>
#include <string_view>

namespace KORVENClaudePrompt {

// CR LF and then every remaining CR become LF.
std::string normalizeLineEnds(std::string_view text);

// The prompt without its pasted-content tag lines (a line that, once tabs and spaces are trimmed
// from its ends, is only <pasted_content> or </pasted_content>, optionally with one id="..."),
// with line ends normalised and white space and newlines trimmed from both ends. Other lines are
// kept exactly, indentation included.
std::string normalize(std::string_view prompt);

// The dictated text with line ends normalised and white space and newlines trimmed from both
// ends; nothing inside it changes.
std::string normalizeDictation(std::string_view dictated);

}  // namespace KORVENClaudePrompt
