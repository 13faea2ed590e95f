// Internal to Runtime/Tokenizers: the metaspace pre-tokenizer of SentencePiece style tokenizers:
// spaces become the replacement character (normally "▁"), a leading one is added always, only at
// the start of the input, or never, and pieces may be cut before each replacement character.
// Immutable; any thread.
#pragma once

#include "Runtime/Tokenizers/PreTokenizers/PreTokenizer.h"

namespace Tokenizers {

enum class PrependScheme { Always, First, Never };

class MetaspacePreTokenizer final : public PreTokenizer {
 public:
  MetaspacePreTokenizer(std::string replacement, PrependScheme scheme, bool split)
      : replacement_(std::move(replacement)), scheme_(scheme), split_(split) {}
  void preTokenize(PreTokenizedText& text) const override;

 private:
  std::string replacement_;
  PrependScheme scheme_;
  bool split_;
};

}  // namespace Tokenizers
