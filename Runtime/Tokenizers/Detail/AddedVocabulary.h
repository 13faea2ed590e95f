// Internal to Runtime/Tokenizers: the added tokens of tokenizer.json (special tokens such as
// "<|im_start|>" and others such as "<think>"): found in the text before anything else runs, with
// their lstrip / rstrip / single_word rules; those marked "normalized" are looked for in normalized
// text instead. Immutable once made; any thread.
#pragma once

#include "Runtime/Tokenizers/Normalizers/Normalizer.h"
#include "Runtime/Tokenizers/Text/TextHash.h"
#include "Runtime/Tokens/TokenId.h"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Tokenizers {

using Tokens::TokenId;

struct AddedToken {
  TokenId id = 0;
  std::string content;
  bool singleWord = false;
  bool leftStrip = false;
  bool rightStrip = false;
  bool normalized = false;
  bool special = false;
};

class AddedVocabulary {
 public:
  // A stretch of text: either an added token (with its id) or text between added tokens.
  struct Segment {
    std::size_t begin;
    std::size_t end;
    std::optional<TokenId> id;
  };
  enum class Stage { Raw, Normalized };

  AddedVocabulary() = default;
  // `normalizer` (may be null) turns the normalized tokens' contents into what normalized text holds.
  AddedVocabulary(std::vector<AddedToken> tokens, const Normalizer* normalizer);

  // Cuts `text` at the added tokens of `stage` that occur in it, leftmost first, longest first.
  void split(std::string_view text, Stage stage, std::vector<Segment>& segments) const;

  std::optional<TokenId> tokenToId(std::string_view content) const;
  const AddedToken* tokenWithId(TokenId id) const;
  bool isSpecial(std::string_view content) const { return specialContents_.contains(content); }
  const std::vector<AddedToken>& tokens() const { return tokens_; }

 private:
  // A byte trie of the contents of one stage's tokens.
  class Trie {
   public:
    void insert(std::string_view pattern, std::int32_t tokenIndex);
    // The longest pattern that starts at `position`: its end and token index.
    std::optional<std::pair<std::size_t, std::int32_t>> longestAt(std::string_view text, std::size_t position) const;
    bool empty() const { return nodes_.size() <= 1; }

   private:
    struct Node {
      std::int32_t tokenIndex = -1;
      std::vector<std::pair<unsigned char, std::int32_t>> children;
    };
    std::vector<Node> nodes_{1};
    std::array<std::int32_t, 256> rootChildren_ = makeEmptyRoot();
    static std::array<std::int32_t, 256> makeEmptyRoot() {
      std::array<std::int32_t, 256> root;
      root.fill(-1);
      return root;
    }
  };

  std::vector<AddedToken> tokens_;
  Trie raw_, normalized_;
  absl::flat_hash_map<std::string, TokenId, TextHash, TextEqual> idOfContent_;
  absl::flat_hash_map<TokenId, std::size_t> indexOfId_;
  absl::flat_hash_set<std::string, TextHash, TextEqual> specialContents_;
};

}  // namespace Tokenizers
