// Internal to Runtime/Tokenizers: SplitPreTokenizer cuts each piece at the matches of a pattern;
// the behaviour says what becomes of the matches (removed, kept alone, joined to the piece before
// or after, or runs of matches and of the rest kept together). Immutable; any thread.
#pragma once

#include "Runtime/Tokenizers/Patterns/Pattern.h"
#include "Runtime/Tokenizers/PreTokenizers/PreTokenizer.h"

namespace Tokenizers {

enum class SplitBehavior { Removed, Isolated, MergedWithPrevious, MergedWithNext, Contiguous };

// The behaviour named in tokenizer.json; throws MalformedTokenizerError for another name.
SplitBehavior splitBehaviorNamed(std::string_view name);

class SplitPreTokenizer final : public PreTokenizer {
 public:
  SplitPreTokenizer(std::unique_ptr<Pattern> pattern, SplitBehavior behavior, bool invert)
      : pattern_(std::move(pattern)), behavior_(behavior), invert_(invert) {}
  void preTokenize(PreTokenizedText& text) const override;

 private:
  std::unique_ptr<Pattern> pattern_;
  SplitBehavior behavior_;
  bool invert_;
};

}  // namespace Tokenizers
