// Internal to Runtime/Tokenizers: the byte-level pre-tokenizer of GPT-2 style tokenizers:
// optionally a leading space, optionally the GPT-2 split expression, then every piece rewritten in
// the byte-level alphabet. Immutable; any thread.
#pragma once

#include "Runtime/Tokenizers/Patterns/Pattern.h"
#include "Runtime/Tokenizers/PreTokenizers/PreTokenizer.h"

namespace Tokenizers {

class ByteLevelPreTokenizer final : public PreTokenizer {
 public:
  ByteLevelPreTokenizer(bool addPrefixSpace, bool useRegex);
  void preTokenize(PreTokenizedText& text) const override;

 private:
  bool addPrefixSpace_;
  std::unique_ptr<PreTokenizer> gpt2Split_;  // null unless use_regex
};

}  // namespace Tokenizers
