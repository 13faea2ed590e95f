// Internal to Runtime/Tokenizers: a hand-written matcher for the pre-tokenization expression of
// Llama 3 and Qwen 2/3, which splits text into contractions, words with one leading non-letter,
// runs of up to N digits, punctuation runs and white space:
//   (?i:'s|'t|'re|'ve|'m|'ll|'d)|[^\r\n\p{L}\p{N}]?\p{L}+|\p{N}{1,N}| ?[^\s\p{L}\p{N}]+[\r\n]*|
//   \s*[\r\n]+|\s+(?!\S)|\s+
// It gives the same matches as the regular expression, several times faster. Immutable; any thread.
#pragma once

#include "Runtime/Tokenizers/Patterns/Pattern.h"

#include <optional>

namespace Tokenizers {

class WordPattern final : public Pattern {
 public:
  // The matcher for `expression` when it is one of the expressions above, else nothing.
  static std::unique_ptr<Pattern> recognize(std::string_view expression);

  explicit WordPattern(std::size_t maximumDigits) : maximumDigits_(maximumDigits) {}
  void findMatches(std::string_view text, std::vector<Match>& matches) const override;

 private:
  std::size_t matchAt(std::string_view text, std::size_t position) const;

  std::size_t maximumDigits_;
};

}  // namespace Tokenizers
