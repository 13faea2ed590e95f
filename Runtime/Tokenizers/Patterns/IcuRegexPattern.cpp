/*
 * Compiles tokenizer regular expressions with ICU after rewriting the Oniguruma classes, and
 * reports matches as byte offsets into the UTF-8 text.
 */
#include "Runtime/Tokenizers/Patterns/IcuRegexPattern.h"

#include "Runtime/Tokenizers/TokenizerError.h"

#include <unicode/utext.h>

namespace Tokenizers {
namespace {

// Used as the deleter of a unique_ptr, so the UText is closed on every return from findMatches.
struct UTextCloser {
  void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

std::string IcuRegexPattern::toIcuSyntax(std::string_view expression) {
  // Oniguruma's \s is White_Space (ICU's lacks U+000B and U+0085); its \w is letters, marks,
  // decimal digits and connector punctuation (ICU's adds the other alphabetic characters).
  std::string out;
  out.reserve(expression.size());
  for (std::size_t i = 0; i < expression.size(); ++i) {
    // A backslash that ends the expression has nothing to escape and is copied as it is.
    if (expression[i] != '\\' || i + 1 == expression.size()) {
      out.push_back(expression[i]);
      continue;
    }
    // The escaped character is consumed here. In a doubled backslash followed by "s", the first
    // backslash takes the second, so "s" is copied plainly and is not turned into a class.
    const char escaped = expression[++i];
    switch (escaped) {
      case 's': out += "\\p{White_Space}"; break;
      case 'S': out += "\\P{White_Space}"; break;
      case 'w': out += "[\\p{L}\\p{M}\\p{Nd}\\p{Pc}]"; break;
      case 'W': out += "[^\\p{L}\\p{M}\\p{Nd}\\p{Pc}]"; break;
      // Every other escape, such as \d or \p{L}, is passed to ICU unchanged.
      default:
        out.push_back('\\');
        out.push_back(escaped);
    }
  }
  return out;
}

IcuRegexPattern::IcuRegexPattern(std::string_view expression, std::string_view context) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  const icu::UnicodeString source = icu::UnicodeString::fromUTF8(toIcuSyntax(expression));
  pattern_.reset(icu::RegexPattern::compile(source, 0, parseError, status));
  if (U_FAILURE(status))
    throw MalformedTokenizerError(std::string(context) + ": regular expression does not compile (" +
                                  u_errorName(status) + " at offset " + std::to_string(parseError.offset) + ")");
}

void IcuRegexPattern::findMatches(std::string_view text, std::vector<Match>& matches) const {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UText, UTextCloser> utext(
      utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status));
  // Each call gets a fresh matcher because matchers carry search state. This is what lets one
  // pattern be searched from several threads.
  std::unique_ptr<icu::RegexMatcher> matcher(pattern_->matcher(status));
  // If the UText or the matcher cannot be made, nothing is appended.
  if (U_FAILURE(status)) return;
  matcher->reset(utext.get());
  // Over UTF-8 text the matcher's native indexes are byte offsets.
  while (matcher->find(status) && U_SUCCESS(status))
    matches.push_back({static_cast<std::size_t>(matcher->start64(status)),
                       static_cast<std::size_t>(matcher->end64(status))});
}

}  // namespace Tokenizers
