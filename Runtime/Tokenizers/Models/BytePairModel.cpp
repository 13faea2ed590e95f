/*
 * Byte-pair encoding model. The constructor copies every vocabulary text into one buffer and
 * builds the text-to-id map and the id-to-text table. It then records byte-fallback and unknown
 * ids and resolves the merges into a map from a token pair to its rank and joined id. tokenize
 * turns a piece into one symbol per character, then repeatedly applies the lowest-ranked merge
 * over a linked list of symbols. Results are cached per piece. Loading uses prefetched batches and
 * several threads for large merge lists.
 */
#include "Runtime/Tokenizers/Models/BytePairModel.h"

#include "Runtime/Tokenizers/Text/Utf8.h"
#include "Runtime/Tokenizers/TokenizerError.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace Tokenizers {
namespace {

// Links the new symbol after the last one: prev is the previous index, next is -1, and the
// previous symbol's next now points here.
template <typename Symbol>
void addSymbol(std::vector<Symbol>& symbols, TokenId id) {
  const auto index = static_cast<std::int32_t>(symbols.size());
  if (!symbols.empty()) symbols.back().next = index;
  symbols.push_back({id, index - 1, -1, false});
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The tables of a large vocabulary are far larger than the caches, so nearly every lookup or
// insertion misses them. Calls prefetch(i) for a batch of indexes, then act(i) for the same
// batch, in order, batch after batch: the misses of a batch overlap instead of following one
// another.
constexpr std::size_t kBatch = 16;
// With begin 0 and end 40, it handles [0,16), [16,32) and [32,40), prefetching each batch before
// acting on it.
template <typename Prefetch, typename Act>
void inPrefetchedBatches(std::size_t begin, std::size_t end, Prefetch&& prefetch, Act&& act) {
  for (std::size_t batch = begin; batch < end; batch += kBatch) {
    const std::size_t batchEnd = std::min(end, batch + kBatch);
    for (std::size_t i = batch; i < batchEnd; ++i) prefetch(i);
    for (std::size_t i = batch; i < batchEnd; ++i) act(i);
  }
}

}  // namespace

BytePairModel::BytePairModel(Settings settings, std::span<const VocabularyEntry> vocabulary,
                             std::span<const MergeEntry> merges)
    : settings_(std::move(settings)) {
  constexpr std::string_view context = "tokenizer.json model: ";
  std::size_t textSize = 0;
  TokenId largestId = -1;
  for (const auto& [token, id] : vocabulary) {
    if (id < 0 || id > kMaximumId)
      throw MalformedTokenizerError(std::string(context) + "id " + std::to_string(id) + " of " + quoted(token) + " is out of range");
    textSize += token.size();
    largestId = std::max(largestId, id);
  }
  // Offsets and lengths are stored as 32-bit values, and kAbsent marks an id with no token. The
  // total text must therefore stay below kAbsent.
  if (textSize >= kAbsent) throw MalformedTokenizerError(std::string(context) + "vocabulary too large");

  tokenText_.reserve(textSize);
  // An id that no entry uses keeps length kAbsent, and idToToken reports it as absent. An empty
  // vocabulary leaves the table empty.
  tokenOfId_.assign(static_cast<std::size_t>(largestId + 1), TokenSpan{0, kAbsent});
  vocabulary_.reserve(vocabulary.size());
  // A token listed twice keeps its last id, and an id listed twice the last token's text.
  inPrefetchedBatches(
      0, vocabulary.size(), [&](std::size_t entry) { vocabulary_.prefetch(vocabulary[entry].first); },
      [&](std::size_t entry) {
        const auto& [token, id] = vocabulary[entry];
        const auto offset = static_cast<std::uint32_t>(tokenText_.size());
        // tokenText_ was reserved with the full size, so appending never reallocates. The
        // string_view keys pointing into it stay valid.
        tokenText_.insert(tokenText_.end(), token.begin(), token.end());
        tokenOfId_[id] = {offset, static_cast<std::uint32_t>(token.size())};
        vocabulary_.insert_or_assign(std::string_view(tokenText_.data() + offset, token.size()), id);
      });

  for (int byte = 0; byte < 256; ++byte) {
    char name[8];
    std::snprintf(name, sizeof name, "<0x%02X>", byte);
    // Byte tokens are looked up as "<0x" plus two uppercase hex digits plus ">". A byte without
    // such a token gets -1, which rules out byte fallback for it.
    byteTokenIds_[byte] = tokenToId(name).value_or(-1);
  }
  // If the named unknown token is not in the vocabulary, unknownId_ receives an empty result.
  if (settings_.unknownToken) unknownId_ = tokenToId(*settings_.unknownToken);

  resolveMerges(merges);
}

void BytePairModel::resolveMerges(std::span<const MergeEntry> merges) {
  constexpr std::string_view context = "tokenizer.json model: ";
  // Finding the three tokens of each merge is read-only work on the vocabulary, shared out
  // among a few threads for the large vocabularies; the map is then filled in rank order.
  struct Resolved {
    TokenId left, right, joined;
  };
  std::vector<Resolved, LargePageAllocator<Resolved>> resolved(merges.size());
  // The prefix is cut from the right token before joining. With prefix "##", the merge ("un",
  // "##able") must produce "unable".
  const std::size_t prefixLength = settings_.continuingSubwordPrefix ? settings_.continuingSubwordPrefix->size() : 0;
  const auto resolveRange = [&](std::size_t begin, std::size_t end) {
    std::array<std::string, kBatch> joined;
    inPrefetchedBatches(
        begin, end,
        [&](std::size_t rank) {
          const auto& [left, right] = merges[rank];
          // One slot per rank modulo kBatch: the 16 ranks of a batch use distinct slots. The
          // joined text built while prefetching is still there when the same rank is resolved.
          std::string& text = joined[rank % kBatch];
          text.assign(left);
          // A right token shorter than the prefix gets no joined text, and its merge fails below
          // as making an unknown token.
          if (right.size() >= prefixLength) text.append(right.substr(prefixLength));
          vocabulary_.prefetch(left);
          vocabulary_.prefetch(right);
          vocabulary_.prefetch(std::string_view(text));
        },
        [&](std::size_t rank) {
          const auto& [left, right] = merges[rank];
          resolved[rank] = {tokenToId(left).value_or(-1), tokenToId(right).value_or(-1),
                            right.size() >= prefixLength ? tokenToId(joined[rank % kBatch]).value_or(-1) : -1};
        });
  };
  constexpr std::size_t kMergesPerThread = 65536;
  // One thread per 65536 merges, at least 1 and at most min(4, hardware concurrency), with 1 when
  // the count is 0. For 200000 merges on eight cores this gives 3 threads and a share of 66667.
  const std::size_t threadCount =
      std::clamp<std::size_t>(merges.size() / kMergesPerThread, 1, std::max(1u, std::min(4u, std::thread::hardware_concurrency())));
  std::vector<std::thread> threads;
  const std::size_t share = (merges.size() + threadCount - 1) / threadCount;
  for (std::size_t t = 1; t < threadCount; ++t)
    threads.emplace_back(resolveRange, std::min(merges.size(), t * share), std::min(merges.size(), (t + 1) * share));
  // The calling thread resolves the first share. All threads are joined before `resolved` is read.
  resolveRange(0, std::min(merges.size(), share));
  for (auto& thread : threads) thread.join();

  merges_.reserve(merges.size());
  // The map is filled on one thread in rank order, so a repeated pair ends with its last rank.
  // Error messages count ranks from 1.
  inPrefetchedBatches(
      0, merges.size(), [&](std::size_t rank) { merges_.prefetch(pairKey(resolved[rank].left, resolved[rank].right)); },
      [&](std::size_t rank) {
        const Resolved& merge = resolved[rank];
        // The message names the left token when it is missing, and otherwise the right token.
        if (merge.left < 0 || merge.right < 0)
          throw MalformedTokenizerError(std::string(context) + "merge " + std::to_string(rank + 1) +
                                        " names a token that is not in the vocabulary: " +
                                        quoted(merge.left < 0 ? merges[rank].first : merges[rank].second));
        if (merge.joined < 0)
          throw MalformedTokenizerError(std::string(context) + "merge " + std::to_string(rank + 1) +
                                        " makes a token that is not in the vocabulary");
        // A pair listed twice keeps its last rank.
        merges_.insert_or_assign(pairKey(merge.left, merge.right), Merge{static_cast<std::uint32_t>(rank), merge.joined});
      });
}

std::optional<TokenId> BytePairModel::tokenToId(std::string_view token) const {
  const auto it = vocabulary_.find(token);
  if (it == vocabulary_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string_view> BytePairModel::idToToken(TokenId id) const {
  if (id < 0 || static_cast<std::size_t>(id) >= tokenOfId_.size() || tokenOfId_[id].length == kAbsent) return std::nullopt;
  return std::string_view(tokenText_.data() + tokenOfId_[id].offset, tokenOfId_[id].length);
}

void BytePairModel::tokenize(std::string_view piece, std::vector<TokenId>& ids) const {
  if (piece.empty()) return;
  // With ignoreMerges, a piece that is itself a vocabulary token is emitted directly, without
  // touching the cache.
  if (settings_.ignoreMerges) {
    if (const auto id = tokenToId(piece)) {
      ids.push_back(*id);
      return;
    }
  }
  // On a hit the cached result stands in for merging. On a miss, only the ids this piece added are
  // cached.
  if (cache_.lookup(piece, ids)) return;
  const std::size_t first = ids.size();
  mergeWord(piece, ids);
  cache_.insert(piece, ids.data() + first, ids.data() + ids.size());
}

void BytePairModel::mergeWord(std::string_view piece, std::vector<TokenId>& ids) const {
  std::vector<Symbol> symbols;
  symbols.reserve(piece.size());
  // An unknown character waits here, so that a run of them can become one unknown token.
  TokenId pendingUnknown = -1;
  std::string withAffixes;
  for (std::size_t position = 0; position < piece.size();) {
    const std::size_t begin = position;
    // The length comes from the lead byte. If the piece ends inside a sequence, substr clamps the
    // character, and position reaching the end treats it as the last character.
    position += Utf8::sequenceLength(static_cast<unsigned char>(piece[begin]));
    std::string_view character = piece.substr(begin, position - begin);
    // The prefix goes on every character but the first and the suffix on the last. With "##" and
    // "</w>", "abc" becomes "a", "##b" and "##c</w>".
    if ((begin > 0 && settings_.continuingSubwordPrefix) || (position >= piece.size() && settings_.endOfWordSuffix)) {
      withAffixes.clear();
      if (begin > 0 && settings_.continuingSubwordPrefix) withAffixes += *settings_.continuingSubwordPrefix;
      withAffixes += character;
      if (position >= piece.size() && settings_.endOfWordSuffix) withAffixes += *settings_.endOfWordSuffix;
      character = withAffixes;
    }

    if (const auto id = tokenToId(character)) {
      // A known character first emits any waiting unknown token.
      if (pendingUnknown >= 0) addSymbol(symbols, pendingUnknown);
      pendingUnknown = -1;
      addSymbol(symbols, *id);
      continue;
    }
    // Byte fallback applies only when every byte of the character, affixes included, has a byte
    // token. The waiting unknown token stays pending meanwhile.
    if (settings_.byteFallback &&
        std::all_of(character.begin(), character.end(), [&](char b) { return byteTokenIds_[static_cast<unsigned char>(b)] >= 0; })) {
      // Byte tokens go in ahead of a waiting unknown token, as the reference library does.
      for (char b : character) addSymbol(symbols, byteTokenIds_[static_cast<unsigned char>(b)]);
      continue;
    }
    if (unknownId_) {
      // Without fuseUnknown, each unknown character emits its own unknown token. With it, a run
      // collapses into one. Without an unknown id, the character is dropped.
      if (pendingUnknown >= 0 && !settings_.fuseUnknown) addSymbol(symbols, pendingUnknown);
      pendingUnknown = *unknownId_;
    }
  }
  if (pendingUnknown >= 0) addSymbol(symbols, pendingUnknown);

  applyMerges(symbols);
  for (const Symbol& symbol : symbols)
    if (!symbol.removed) ids.push_back(symbol.id);
}

void BytePairModel::applyMerges(std::vector<Symbol>& symbols) const {
  struct Candidate {
    std::uint32_t rank;
    std::int32_t position;
    TokenId newId;
  };
  // A min-heap on rank, then on position: the lowest-ranked merge applies first, leftmost first.
  const auto later = [](const Candidate& a, const Candidate& b) {
    // Used as a "greater" comparator, so the std heap functions keep the lowest rank, then the
    // lowest position, at the front.
    return a.rank != b.rank ? a.rank > b.rank : a.position > b.position;
  };
  std::vector<Candidate> queue;
  queue.reserve(symbols.size());
  const auto candidateAt = [&](std::int32_t position) -> std::optional<Candidate> {
    const std::int32_t next = symbols[position].next;
    if (next < 0) return std::nullopt;
    const auto it = merges_.find(pairKey(symbols[position].id, symbols[next].id));
    if (it == merges_.end()) return std::nullopt;
    return Candidate{it->second.rank, position, it->second.newId};
  };
  // Seeds the queue with every adjacent pair that has a merge.
  for (std::int32_t position = 0; position + 1 < static_cast<std::int32_t>(symbols.size()); ++position)
    if (const auto candidate = candidateAt(position)) queue.push_back(*candidate);
  std::make_heap(queue.begin(), queue.end(), later);

  while (!queue.empty()) {
    std::pop_heap(queue.begin(), queue.end(), later);
    const Candidate top = queue.back();
    queue.pop_back();
    Symbol& left = symbols[top.position];
    // A removed symbol, or one with nothing to its right, means an earlier merge already changed
    // this spot.
    if (left.removed || left.next < 0) continue;
    const std::int32_t rightPosition = left.next;
    Symbol& right = symbols[rightPosition];
    // Skip a candidate that an earlier merge made stale.
    const auto it = merges_.find(pairKey(left.id, right.id));
    // The left symbol may have new neighbours since this candidate was queued. The pair must still
    // merge into the same id, or the candidate is dropped.
    if (it == merges_.end() || it->second.newId != top.newId) continue;

    left.id = top.newId;
    left.next = right.next;
    right.removed = true;
    // The right symbol stays in the vector, marked removed, and the list skips over it.
    if (right.next >= 0) symbols[right.next].prev = top.position;
    // The merge creates two new pairs, the previous symbol with the merged one and the merged one
    // with its next, and both are queued.
    for (const std::int32_t position : {left.prev, top.position}) {
      if (position < 0) continue;
      if (const auto candidate = candidateAt(position)) {
        queue.push_back(*candidate);
        std::push_heap(queue.begin(), queue.end(), later);
      }
    }
  }
}

}  // namespace Tokenizers
