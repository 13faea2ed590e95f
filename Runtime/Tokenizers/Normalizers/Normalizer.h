// Internal to Runtime/Tokenizers: Normalizers, the first step of the pipeline, applied to each
// piece of text between added tokens (and to the added tokens marked "normalized"). Each is
// immutable once made and may run on several threads at once.
#pragma once

#include "Platform/Foundation/JsonValue.h"

#include <memory>
#include <string>

namespace Tokenizers {

class Normalizer {
 public:
  virtual ~Normalizer() = default;
  virtual void normalize(std::string& text) const = 0;
};

// The normalizer that tokenizer.json's "normalizer" describes, or null for JSON null.
// Throws UnsupportedTokenizerError for a kind this library lacks, MalformedTokenizerError for bad
// fields. Kinds: NFC, NFD, NFKC, NFKD, Lowercase, Prepend, Replace, Strip, Sequence.
std::unique_ptr<Normalizer> makeNormalizer(const Foundation::JsonValue& json);

}  // namespace Tokenizers
