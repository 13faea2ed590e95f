/*
 * Rewrites each piece into a new buffer, turning every space byte into the replacement string. A
 * replacement is put in front according to the prepend scheme, unless the piece already starts
 * with one. With split on, the piece is then cut so that each later replacement begins a new
 * piece.
 */
#include "Runtime/Tokenizers/PreTokenizers/MetaspacePreTokenizer.h"

namespace Tokenizers {

void MetaspacePreTokenizer::preTokenize(PreTokenizedText& text) const {
  PreTokenizedText rewritten;
  for (const auto& piece : text.pieces) {
    std::string replaced;
    for (char c : text.view(piece)) {
      if (c == ' ') replaced += replacement_;
      else replaced.push_back(c);
    }
    // First prepends only to a piece flagged startsInput. For example, "a b" with First gives
    // "▁a▁b".
    const bool prepend = !replaced.starts_with(replacement_) &&
                         (scheme_ == PrependScheme::Always || (scheme_ == PrependScheme::First && piece.startsInput));
    if (prepend) replaced.insert(0, replacement_);

    const std::size_t base = rewritten.text.size();
    rewritten.text += replaced;
    // With splitting, each replacement character begins a new piece.
    std::size_t begin = 0;
    if (split_) {
      // The search starts at offset 1 so that a leading replacement does not produce an empty
      // first piece. For example, "▁a▁b" is cut into "▁a" and "▁b". The empty-replacement check
      // stops the loop, because an empty string would be found at every offset.
      for (std::size_t at = replaced.find(replacement_, 1); at != std::string::npos && !replacement_.empty();
           at = replaced.find(replacement_, at + replacement_.size())) {
        rewritten.pieces.push_back({base + begin, base + at, piece.startsInput && begin == 0});
        begin = at;
      }
    }
    // Adds the tail after the last cut; an empty result adds no piece.
    if (begin < replaced.size()) rewritten.pieces.push_back({base + begin, base + replaced.size(), piece.startsInput && begin == 0});
  }
  text = std::move(rewritten);
}

}  // namespace Tokenizers
