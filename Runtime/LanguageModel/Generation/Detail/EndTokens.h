// Internal to Runtime/LanguageModel/Generation: EndTokens, the token ids at which a model's answer
// ends: the tokenizer's end-of-sequence token together with every eos_token_id of the folder's
// config.json and generation_config.json (each an id or a list of them). Called once while a model
// loads; any thread.
#pragma once

#include <filesystem>
#include <unordered_set>

#include "Runtime/LanguageModel/Generation/Tokenizer.h"
#include "Runtime/Tokens/TokenId.h"

namespace LanguageModel {

using Tokens::TokenId;

std::unordered_set<TokenId> endTokenIds(const std::filesystem::path& folder, const Tokenizer& tokenizer);

}  // namespace LanguageModel
