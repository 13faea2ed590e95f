/*
 * Prepares prompts and dictated text for comparison: both go through normalizeLineEnds, then
 * normalize drops pasted-content tag lines and rejoins the rest with LF before trimming, while
 * normalizeDictation only trims.
 */
#include "ClaudeCodeCore/KORVENClaudePrompt.h"

#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/Unicode.h"

namespace KORVENClaudePrompt {
namespace {

// The tab and general category Zs.
bool isHorizontalWhiteSpace(char32_t codePoint) {
  return codePoint == U'\t' || Foundation::Unicode::isSpaceSeparator(codePoint);
}

// Horizontal white space, U+000A to U+000D, U+0085, U+2028 and U+2029: exactly White_Space.
bool isWhiteSpaceOrNewline(char32_t codePoint) { return Foundation::Unicode::isWhiteSpace(codePoint); }

const Foundation::Regex& pastedContentTag() {
  // A function-local static compiles the fixed pattern once, on the first call, and every later
  // call shares it.
  static const Foundation::Regex expression = *Foundation::Regex::compile(R"(^</?pasted_content(\s+id="[^"]*")?\s*>$)");
  return expression;
}

bool isPastedContentTagLine(std::string_view line) {
  std::string_view candidate = Foundation::Unicode::trimmed(line, isHorizontalWhiteSpace);
  // The expression is anchored on a literal "<"; other lines need not reach the regex engine.
  return !candidate.empty() && candidate.front() == '<' && pastedContentTag().search(candidate);
}

}  // namespace

std::string normalizeLineEnds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
      continue;
    }
    out += '\n';
    // So "a\r\nb\rc" becomes "a\nb\nc": CR LF yields one LF, a lone CR one LF.
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return out;
}

std::string normalize(std::string_view prompt) {
  std::string text = normalizeLineEnds(prompt);
  std::string kept;
  kept.reserve(text.size());
  bool first = true;
  std::string_view rest = text;
  for (;;) {
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!isPastedContentTagLine(line)) {
      // The separator precedes each kept line but the first, so removed tag lines leave no blank
      // line.
      if (!first) kept += '\n';
      kept += line;
      first = false;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  // Trimming after removal also drops blank lines left at either end.
  return std::string(Foundation::Unicode::trimmed(kept, isWhiteSpaceOrNewline));
}

std::string normalizeDictation(std::string_view dictated) {
  return std::string(Foundation::Unicode::trimmed(normalizeLineEnds(dictated), isWhiteSpaceOrNewline));
}

}  // namespace KORVENClaudePrompt
