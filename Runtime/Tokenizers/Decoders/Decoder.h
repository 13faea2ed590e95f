// Internal to Runtime/Tokenizers: Decoders, the way back from token strings to text. Each step
// rewrites the list of token strings; the decoded text is what remains, joined. Immutable once
// made; any thread.
#pragma once

#include "Platform/Foundation/JsonValue.h"

#include <memory>
#include <string>
#include <vector>

namespace Tokenizers {

class Decoder {
 public:
  virtual ~Decoder() = default;
  virtual void decodeChain(std::vector<std::string>& tokens) const = 0;
};

// The decoder that tokenizer.json's "decoder" describes, or null for JSON null.
// Kinds: ByteLevel, ByteFallback, Fuse, Replace, Strip, Metaspace, Sequence.
std::unique_ptr<Decoder> makeDecoder(const Foundation::JsonValue& json);

}  // namespace Tokenizers
