// Internal to Runtime/Tokenizers: a pattern that matches one literal string. Immutable; any thread.
#pragma once

#include "Runtime/Tokenizers/Patterns/Pattern.h"

namespace Tokenizers {

class LiteralPattern final : public Pattern {
 public:
  explicit LiteralPattern(std::string literal) : literal_(std::move(literal)) {}
  void findMatches(std::string_view text, std::vector<Match>& matches) const override;

 private:
  std::string literal_;
};

}  // namespace Tokenizers
