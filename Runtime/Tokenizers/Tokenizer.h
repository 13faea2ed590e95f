// A tokenizer as tokenizer.json describes it, run as its pipeline: added tokens are split out
// first, then each stretch between them goes through the normalizer, the pre-tokenizer and the
// model; the post-processor adds special tokens. Decoding maps ids to token strings and runs the
// decoder. Immutable after loading (the model's word cache is internally locked): any number of
// threads may encode and decode with one tokenizer at once.
#pragma once

#include "Runtime/Tokenizers/Decoders/Decoder.h"
#include "Runtime/Tokenizers/Detail/AddedVocabulary.h"
#include "Runtime/Tokenizers/Models/BytePairModel.h"
#include "Runtime/Tokenizers/Normalizers/Normalizer.h"
#include "Runtime/Tokenizers/PostProcessors/PostProcessor.h"
#include "Runtime/Tokenizers/PreTokenizers/PreTokenizer.h"
#include "Runtime/Tokens/TokenId.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Tokenizers {

using Tokens::TokenId;

class Tokenizer {
 public:
  struct Pipeline {
    AddedVocabulary addedVocabulary;
    std::unique_ptr<Normalizer> normalizer;        // may be null
    std::unique_ptr<PreTokenizer> preTokenizer;    // may be null
    std::unique_ptr<BytePairModel> model;
    std::unique_ptr<PostProcessor> postProcessor;  // may be null
    std::unique_ptr<Decoder> decoder;              // may be null
  };

  // Reads tokenizer.json text. Throws MalformedTokenizerError or UnsupportedTokenizerError.
  static std::unique_ptr<Tokenizer> fromJson(std::string_view json);
  // Reads a tokenizer.json file of at most `largestSize` bytes; also throws TokenizerFileError.
  static std::unique_ptr<Tokenizer> fromFile(const std::filesystem::path& path, std::uintmax_t largestSize);

  explicit Tokenizer(Pipeline pipeline) : pipeline_(std::move(pipeline)) {}
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Token ids of `text`; bytes that are not valid UTF-8 are read as U+FFFD.
  std::vector<TokenId> encode(std::string_view text, bool addSpecialTokens) const;
  // Text of `ids`; ids that name no token are left out.
  std::string decode(std::span<const TokenId> ids, bool skipSpecialTokens) const;

  std::optional<TokenId> tokenToId(std::string_view token) const;
  std::optional<std::string> idToToken(TokenId id) const;
  bool isSpecialToken(TokenId id) const;
  // Number of distinct ids, with or without the added tokens.
  std::size_t vocabularySize(bool withAddedTokens) const;

 private:
  void encodeStretch(std::string_view text, bool startsInput, std::vector<TokenId>& ids) const;

  Pipeline pipeline_;
};

}  // namespace Tokenizers
