// Internal to Runtime/Tokenizers: a regular expression of the tokenizer files, run by ICU over
// UTF-8 text. The files use Oniguruma's dialect; where the two differ in the classes the files use
// (\s, \S, \w, \W), the expression is rewritten to Oniguruma's meaning before ICU compiles it.
// The compiled pattern is immutable; each search makes its own matcher, so any thread may search.
#pragma once

#include "Runtime/Tokenizers/Patterns/Pattern.h"

#include <unicode/regex.h>

namespace Tokenizers {

class IcuRegexPattern final : public Pattern {
 public:
  // Throws MalformedTokenizerError when the expression does not compile.
  IcuRegexPattern(std::string_view expression, std::string_view context);
  void findMatches(std::string_view text, std::vector<Match>& matches) const override;

  // The expression rewritten to ICU's syntax with Oniguruma's meaning.
  static std::string toIcuSyntax(std::string_view expression);

 private:
  std::unique_ptr<icu::RegexPattern> pattern_;
};

}  // namespace Tokenizers
