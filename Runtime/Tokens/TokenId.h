// TokenId: the number of a token in a model's vocabulary, as the tokenizers write it and the
// language model reads it (a row of the embedding, a column of the logits). The one type for token
// ids across the runtime and the programs built on it; a plain value, usable from any thread.
#pragma once

#include <cstdint>

namespace Tokens {

using TokenId = std::int32_t;

}  // namespace Tokens
