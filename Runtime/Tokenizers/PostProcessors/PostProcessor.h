// Internal to Runtime/Tokenizers: the post-processors, the step after the model, which add the
// tokenizer's special tokens (such as a beginning-of-sequence token) around the encoded ids when
// the caller asks for them. Immutable once made; any thread.
#pragma once

#include "Platform/Foundation/JsonValue.h"
#include "Runtime/Tokens/TokenId.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Tokenizers {

using Tokens::TokenId;

class PostProcessor {
 public:
  virtual ~PostProcessor() = default;
  virtual void process(std::vector<TokenId>& ids, bool addSpecialTokens) const = 0;
};

// The post-processor that tokenizer.json's "post_processor" describes, or null for JSON null.
// Kinds: TemplateProcessing, ByteLevel (which changes no ids), Sequence.
std::unique_ptr<PostProcessor> makePostProcessor(const Foundation::JsonValue& json);

}  // namespace Tokenizers
