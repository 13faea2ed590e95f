// Internal to Runtime/Tokenizers: a pattern in which every character of one class is a match of its
// own (digits, white space). Immutable; any thread.
#pragma once

#include "Runtime/Tokenizers/Patterns/Pattern.h"

namespace Tokenizers {

class CharacterPattern final : public Pattern {
 public:
  enum class Class { Numeric, WhiteSpace };
  explicit CharacterPattern(Class characterClass) : class_(characterClass) {}
  void findMatches(std::string_view text, std::vector<Match>& matches) const override;

 private:
  Class class_;
};

}  // namespace Tokenizers
