// Internal to Runtime/Tokenizers: patterns of tokenizer.json ({"String": …} or {"Regex": …}) that
// the Split pre-tokenizer and the Replace steps search for. A pattern is immutable once made and
// may be searched from several threads at once.
#pragma once

#include "Platform/Foundation/JsonValue.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Tokenizers {

struct Match {
  std::size_t begin;
  std::size_t end;
};

class Pattern {
 public:
  virtual ~Pattern() = default;
  // Appends the non-overlapping matches in valid UTF-8 `text`, left to right, as byte offsets.
  virtual void findMatches(std::string_view text, std::vector<Match>& matches) const = 0;
};

// A pattern from its tokenizer.json form; throws MalformedTokenizerError for anything else or for
// a regular expression that does not compile.
std::unique_ptr<Pattern> makePattern(const Foundation::JsonValue& json, std::string_view context);

// A regular expression in the tokenizer files' dialect (Oniguruma's), run by ICU.
std::unique_ptr<Pattern> makeRegexPattern(std::string_view expression, std::string_view context);

}  // namespace Tokenizers

namespace Tokenizers {

// `text` with every match of `pattern` replaced by `content`.
std::string replaceAll(std::string_view text, const Pattern& pattern, std::string_view content);

}  // namespace Tokenizers
