// Internal to Runtime/Tokenizers: the byte-pair encoding model, which turns one pre-tokenized
// piece into token ids by starting from its characters (or their byte tokens, or the unknown
// token) and applying the ranked merges, lowest rank first. Covers the byte-level (GPT-2) and the
// SentencePiece (metaspace, byte fallback) flavours. Immutable after construction except for its
// word cache; any thread may encode.
#pragma once

#include "Runtime/Tokenizers/Models/LargePageAllocator.h"
#include "Runtime/Tokenizers/Models/WordCache.h"
#include "Runtime/Tokenizers/Text/TextHash.h"
#include "Runtime/Tokens/TokenId.h"

#include <absl/container/flat_hash_map.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Tokenizers {

using Tokens::TokenId;

class BytePairModel {
 public:
  struct Settings {
    std::optional<std::string> unknownToken;
    std::optional<std::string> continuingSubwordPrefix;
    std::optional<std::string> endOfWordSuffix;
    bool fuseUnknown = false;
    bool byteFallback = false;
    bool ignoreMerges = false;
  };
  using VocabularyEntry = std::pair<std::string_view, TokenId>;
  using MergeEntry = std::pair<std::string_view, std::string_view>;

  // Largest token id a vocabulary may use.
  static constexpr TokenId kMaximumId = (1 << 24) - 1;

  // Throws MalformedTokenizerError for ids out of range, merges naming tokens that the vocabulary
  // lacks, or an unknown token that it lacks. The views need to live only during the call.
  BytePairModel(Settings settings, std::span<const VocabularyEntry> vocabulary, std::span<const MergeEntry> merges);

  // Appends the ids of one piece.
  void tokenize(std::string_view piece, std::vector<TokenId>& ids) const;

  std::optional<TokenId> tokenToId(std::string_view token) const;
  std::optional<std::string_view> idToToken(TokenId id) const;
  // Number of distinct ids in the vocabulary.
  std::size_t vocabularySize() const { return vocabulary_.size(); }

 private:
  struct Merge {
    std::uint32_t rank;
    TokenId newId;
  };
  struct TokenSpan {
    std::uint32_t offset;
    std::uint32_t length;  // kAbsent where no token has the id
  };
  static constexpr std::uint32_t kAbsent = UINT32_MAX;
  static std::uint64_t pairKey(TokenId left, TokenId right) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(left)) << 32) | static_cast<std::uint32_t>(right);
  }

  // One symbol of a word being merged; symbols form a list through prev/next, and a symbol
  // merged into its left neighbour is marked removed.
  struct Symbol {
    TokenId id;
    std::int32_t prev;
    std::int32_t next;
    bool removed;
  };

  void resolveMerges(std::span<const MergeEntry> merges);
  void mergeWord(std::string_view piece, std::vector<TokenId>& ids) const;
  void applyMerges(std::vector<Symbol>& symbols) const;

  Settings settings_;
  template <typename Key, typename Value, typename Hash = absl::container_internal::hash_default_hash<Key>,
            typename Equal = absl::container_internal::hash_default_eq<Key>>
  using LargeMap = absl::flat_hash_map<Key, Value, Hash, Equal, LargePageAllocator<std::pair<const Key, Value>>>;

  std::vector<char, LargePageAllocator<char>> tokenText_;  // every token's text, one after another
  std::vector<TokenSpan, LargePageAllocator<TokenSpan>> tokenOfId_;  // index: id
  LargeMap<std::string_view, TokenId, TextHash, TextEqual> vocabulary_;  // views into tokenText_
  LargeMap<std::uint64_t, Merge> merges_;
  std::array<TokenId, 256> byteTokenIds_{};             // "<0xXX>" tokens, -1 where absent
  std::optional<TokenId> unknownId_;
  mutable WordCache cache_;
};

}  // namespace Tokenizers
