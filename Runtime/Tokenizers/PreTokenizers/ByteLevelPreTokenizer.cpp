/*
 * Implements the byte-level pre-tokenizer as three passes over PreTokenizedText. The first
 * optionally puts a space in front of each piece, and the second optionally cuts the pieces with
 * the GPT-2 expression in Isolated mode. The third rewrites each piece into the byte-level
 * alphabet in a fresh buffer. The first and third passes rebuild both the text and the pieces
 * together, so piece offsets always index the current text.
 */
#include "Runtime/Tokenizers/PreTokenizers/ByteLevelPreTokenizer.h"

#include "Runtime/Tokenizers/PreTokenizers/SplitPreTokenizer.h"
#include "Runtime/Tokenizers/Text/ByteLevelAlphabet.h"

namespace Tokenizers {
namespace {

constexpr std::string_view kGpt2Expression = R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

}  // namespace

// The split is built once, here. With useRegex false the pieces are only rewritten, never cut.
ByteLevelPreTokenizer::ByteLevelPreTokenizer(bool addPrefixSpace, bool useRegex) : addPrefixSpace_(addPrefixSpace) {
  if (useRegex)
    gpt2Split_ = std::make_unique<SplitPreTokenizer>(makeRegexPattern(kGpt2Expression, "byte-level pre-tokenizer"),
                                                     SplitBehavior::Isolated, false);
}

void ByteLevelPreTokenizer::preTokenize(PreTokenizedText& text) const {
  if (addPrefixSpace_) {
    PreTokenizedText spaced;
    // Adding a prefix space adds at most one byte per piece, so this reserve covers the whole
    // result.
    spaced.text.reserve(text.text.size() + text.pieces.size());
    for (const auto& piece : text.pieces) {
      const std::size_t begin = spaced.text.size();
      // The space goes in front of every piece, not only the first, and a piece that already
      // starts with a space is left alone. For example, "Hello" becomes " Hello" while " world"
      // stays as it is. This reads the piece's first byte, so it relies on pieces never being
      // empty.
      if (text.text[piece.begin] != ' ') spaced.text.push_back(' ');
      spaced.text.append(text.view(piece));
      spaced.pieces.push_back({begin, spaced.text.size(), piece.startsInput});
    }
    text = std::move(spaced);
  }
  if (gpt2Split_) gpt2Split_->preTokenize(text);

  PreTokenizedText rewritten;
  // The reserve is only a size hint; encoding may produce more bytes than it read.
  rewritten.text.reserve(text.text.size() * 2);
  rewritten.pieces.reserve(text.pieces.size());
  for (const auto& piece : text.pieces) {
    const std::size_t begin = rewritten.text.size();
    ByteLevelAlphabet::encode(text.view(piece), rewritten.text);
    rewritten.pieces.push_back({begin, rewritten.text.size(), piece.startsInput});
  }
  text = std::move(rewritten);
}

}  // namespace Tokenizers
