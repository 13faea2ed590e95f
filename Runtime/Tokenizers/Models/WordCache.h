// Internal to Runtime/Tokenizers: a bounded cache from a pre-tokenized piece to the model's token
// ids for it, shared by all threads that encode with one tokenizer (guarded by a mutex). Once full
// it keeps what it has.
#pragma once

#include "Runtime/Tokenizers/Text/TextHash.h"
#include "Runtime/Tokens/TokenId.h"

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Tokenizers {

using Tokens::TokenId;

class WordCache {
 public:
  static constexpr std::size_t kCapacity = 1 << 17;
  static constexpr std::size_t kLongestWord = 256;  // longer pieces are not cached

  // Appends the cached ids of `word` to `ids` and says whether there were any.
  bool lookup(std::string_view word, std::vector<TokenId>& ids) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(word);
    if (it == entries_.end()) return false;
    ids.insert(ids.end(), it->second.begin(), it->second.end());
    return true;
  }

  void insert(std::string_view word, const TokenId* begin, const TokenId* end) {
    if (word.size() > kLongestWord) return;
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kCapacity) return;
    entries_.try_emplace(word, begin, end);
  }

 private:
  mutable std::mutex mutex_;
  absl::flat_hash_map<std::string, std::vector<TokenId>, TextHash, TextEqual> entries_;
};

}  // namespace Tokenizers
