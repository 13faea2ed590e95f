/*
 * Reports each digit or white-space character as its own one-character match. A run of three
 * digits therefore gives three adjacent matches, not one.
 */
#include "Runtime/Tokenizers/Patterns/CharacterPattern.h"

#include "Runtime/Tokenizers/Text/CharacterClass.h"
#include "Runtime/Tokenizers/Text/Utf8.h"

namespace Tokenizers {

void CharacterPattern::findMatches(std::string_view text, std::vector<Match>& matches) const {
  const std::uint8_t wanted = class_ == Class::Numeric ? CharacterClass::kNumber : CharacterClass::kWhiteSpace;
  for (std::size_t position = 0; position < text.size();) {
    const std::size_t begin = position;
    if (CharacterClass::of(Utf8::decodeNext(text, position)) & wanted) matches.push_back({begin, position});
  }
}

}  // namespace Tokenizers
