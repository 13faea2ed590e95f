// TokenizerWriter: a small byte-level BPE tokenizer of the project's own (the 256 byte tokens in
// GPT-2's byte-to-character mapping, merges learned from a built-in English text, ChatML special
// tokens and a chat template), written as tokenizer.json and tokenizer_config.json in the
// Hugging Face format. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ModelGenerator {

struct TokenizerSummary {
  std::size_t tokenCount;         // ids 0 .. tokenCount-1 are used; the model's vocab may be larger
  std::int64_t endOfTextId;       // <|endoftext|>
  std::int64_t imStartId;         // <|im_start|>
  std::int64_t imEndId;           // <|im_end|>, the end of a turn
};

// The token count the tokenizer will have, so callers can check it fits a vocabulary.
std::size_t tokenizerTokenCount();

TokenizerSummary writeTokenizer(const std::filesystem::path& folder);

}  // namespace ModelGenerator
