/*
 * Finds each occurrence of the literal, resuming just past the previous match; "aa" in "aaa"
 * matches once, at 0.
 */
#include "Runtime/Tokenizers/Patterns/LiteralPattern.h"

namespace Tokenizers {

void LiteralPattern::findMatches(std::string_view text, std::vector<Match>& matches) const {
  if (literal_.empty()) return;
  for (std::size_t at = text.find(literal_); at != std::string_view::npos; at = text.find(literal_, at + literal_.size()))
    matches.push_back({at, at + literal_.size()});
}

}  // namespace Tokenizers
