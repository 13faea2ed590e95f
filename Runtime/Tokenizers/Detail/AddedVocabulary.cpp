/*
 * Finds added tokens in text and maps them between content and id. Two byte tries are kept: one
 * for tokens matched in raw text and one for tokens marked normalized, stored in normalized form.
 * The constructor fills the maps first and then the tries, using the maps to skip superseded
 * entries. split scans the text left to right and takes the longest match at each byte. It applies
 * single_word, lstrip and rstrip, then emits segments that together cover the whole text in order.
 */
#include "Runtime/Tokenizers/Detail/AddedVocabulary.h"

#include "Runtime/Tokenizers/Text/CharacterClass.h"
#include "Runtime/Tokenizers/Text/Utf8.h"

#include <algorithm>

namespace Tokenizers {
namespace {

// Steps back over UTF-8 continuation bytes (10xxxxxx) to the byte that starts the character ending
// at `end`. Needs end > 0.
std::size_t previousCharacterStart(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

bool endsWithWordCharacter(std::string_view text) {
  if (text.empty()) return false;
  std::size_t start = previousCharacterStart(text, text.size());
  // decodeNext advances `start`, the local copy, past the character it reads.
  return CharacterClass::isWordCharacter(Utf8::decodeNext(text, start));
}

bool startsWithWordCharacter(std::string_view text) {
  if (text.empty()) return false;
  std::size_t position = 0;
  return CharacterClass::isWordCharacter(Utf8::decodeNext(text, position));
}

// Start of the white space that ends `text` (its size when there is none).
std::size_t trailingSpaceStart(std::string_view text) {
  // Walks back one character at a time while the character is white space. For "ab  " the result
  // is 2, and for text without trailing space it is text.size().
  std::size_t start = text.size();
  while (start > 0) {
    const std::size_t previous = previousCharacterStart(text, start);
    std::size_t position = previous;
    if (!CharacterClass::isWhiteSpace(Utf8::decodeNext(text, position))) break;
    start = previous;
  }
  return start;
}

// Length of the white space that begins `text`.
std::size_t leadingSpaceLength(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t next = position;
    if (!CharacterClass::isWhiteSpace(Utf8::decodeNext(text, next))) break;
    position = next;
  }
  return position;
}

}  // namespace

// Root edges sit in a 256-entry array, and every other node keeps a short list of (byte, child)
// pairs. The pattern must not be empty, or node stays -1. The constructor never passes an empty
// one. Inserting the same pattern again overwrites its token index.
void AddedVocabulary::Trie::insert(std::string_view pattern, std::int32_t tokenIndex) {
  std::int32_t node = -1;  // the root
  for (unsigned char byte : pattern) {
    std::int32_t child = -1;
    if (node < 0) {
      child = rootChildren_[byte];
    } else {
      for (const auto& [label, index] : nodes_[node].children)
        if (label == byte) child = index;
    }
    if (child < 0) {
      child = static_cast<std::int32_t>(nodes_.size());
      nodes_.emplace_back();
      if (node < 0) rootChildren_[byte] = child;
      else nodes_[node].children.emplace_back(byte, child);
    }
    node = child;
  }
  nodes_[node].tokenIndex = tokenIndex;
}

// `position` must be below text.size(). Walks down the trie while a child matches and keeps the
// deepest node that ends a token.
std::optional<std::pair<std::size_t, std::int32_t>> AddedVocabulary::Trie::longestAt(std::string_view text,
                                                                                      std::size_t position) const {
  std::optional<std::pair<std::size_t, std::int32_t>> longest;
  std::int32_t node = rootChildren_[static_cast<unsigned char>(text[position])];
  for (std::size_t at = position + 1; node >= 0; ++at) {
    // `at` is one past the byte that led to this node, so it is the end offset of the match.
    if (nodes_[node].tokenIndex >= 0) longest = {{at, nodes_[node].tokenIndex}};
    if (at == text.size()) break;
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    std::int32_t child = -1;
    for (const auto& [label, index] : nodes_[node].children)
      if (label == byte) child = index;
    node = child;
  }
  return longest;
}

AddedVocabulary::AddedVocabulary(std::vector<AddedToken> tokens, const Normalizer* normalizer) : tokens_(std::move(tokens)) {
  for (std::size_t index = 0; index < tokens_.size(); ++index) {
    const AddedToken& token = tokens_[index];
    // For a repeated content or id, the later entry overwrites the earlier one in these maps.
    idOfContent_.insert_or_assign(token.content, token.id);
    indexOfId_.insert_or_assign(token.id, index);
    if (token.special) specialContents_.insert(token.content);
  }
  // A token listed twice counts once, with its last entry.
  for (std::size_t index = 0; index < tokens_.size(); ++index) {
    const AddedToken& token = tokens_[index];
    // Skips empty contents and entries that a later entry with the same id replaced.
    if (token.content.empty() || indexOfId_.at(token.id) != index) continue;
    if (!token.normalized) {
      raw_.insert(token.content, static_cast<std::int32_t>(index));
      continue;
    }
    std::string pattern = token.content;
    // The pattern is normalized here so that it matches normalized text. A pattern that normalizes
    // to nothing is not inserted.
    if (normalizer) normalizer->normalize(pattern);
    if (!pattern.empty()) normalized_.insert(pattern, static_cast<std::int32_t>(index));
  }
}

void AddedVocabulary::split(std::string_view text, Stage stage, std::vector<Segment>& segments) const {
  const Trie& trie = stage == Stage::Raw ? raw_ : normalized_;
  std::size_t copied = 0;  // text before this offset is in `segments`
  // With an empty trie, the whole text becomes one plain segment.
  if (!trie.empty()) {
    for (std::size_t position = 0; position < text.size();) {
      const auto found = trie.longestAt(text, position);
      if (!found) {
        ++position;
        continue;
      }
      const AddedToken& token = tokens_[found->second];
      std::size_t begin = position, end = found->first;
      position = end;
      // A single_word token touching a word character on either side is rejected. Scanning resumes
      // at its end, so bytes inside the rejected match are not searched again.
      if (token.singleWord && (endsWithWordCharacter(text.substr(0, begin)) || startsWithWordCharacter(text.substr(end))))
        continue;
      // lstrip takes in the white space before the token, but never reaches back past `copied`
      // into a segment already emitted.
      if (token.leftStrip) begin = std::max(trailingSpaceStart(text.substr(0, begin)), copied);
      if (token.rightStrip) end += leadingSpaceLength(text.substr(end));
      if (copied < begin) segments.push_back({copied, begin, std::nullopt});
      segments.push_back({begin, end, token.id});
      // After rstrip, the next search starts past the white space the token took in.
      copied = position = end;
    }
  }
  // The rest becomes a plain segment. Empty text adds no segments at all.
  if (copied < text.size()) segments.push_back({copied, text.size(), std::nullopt});
}

std::optional<TokenId> AddedVocabulary::tokenToId(std::string_view content) const {
  const auto it = idOfContent_.find(content);
  if (it == idOfContent_.end()) return std::nullopt;
  return it->second;
}

const AddedToken* AddedVocabulary::tokenWithId(TokenId id) const {
  const auto it = indexOfId_.find(id);
  return it == indexOfId_.end() ? nullptr : &tokens_[it->second];
}

}  // namespace Tokenizers
