/*
 * Implements SplitPreTokenizer in three stages for each piece. The pattern finds matches,
 * stretchesOf tiles the piece into match and gap stretches (with the flag flipped by invert), and
 * applyBehavior decides which stretches survive and which merge. Surviving non-empty stretches
 * become new pieces, shifted by the piece's offset into the shared text, which itself is never
 * changed. The scratch vectors are reused from one piece to the next.
 */
#include "Runtime/Tokenizers/PreTokenizers/SplitPreTokenizer.h"

#include "Runtime/Tokenizers/TokenizerError.h"

#include <algorithm>

namespace Tokenizers {
namespace {

struct Stretch {
  std::size_t begin, end;
  bool isMatch;
};

// The piece cut into matches and the stretches between them, covering it whole.
void stretchesOf(std::string_view piece, const std::vector<Match>& matches, bool invert, std::vector<Stretch>& out) {
  // Assumes the matches are sorted, do not overlap and lie inside the piece. For example, "a1b"
  // with a match at [1,2) yields a gap [0,1), a match [1,2) and a gap [2,3).
  std::size_t previous = 0;
  for (const Match& match : matches) {
    if (previous != match.begin) out.push_back({previous, match.begin, invert});
    // Touching matches produce adjacent match stretches with no gap between them.
    out.push_back({match.begin, match.end, !invert});
    previous = match.end;
  }
  if (previous != piece.size()) out.push_back({previous, piece.size(), invert});
}

void applyBehavior(SplitBehavior behavior, const std::vector<Stretch>& stretches, std::vector<Stretch>& out) {
  bool previousMatch = false;
  switch (behavior) {
    case SplitBehavior::Removed:
      for (const Stretch& s : stretches)
        if (!s.isMatch) out.push_back(s);
      return;
    case SplitBehavior::Isolated:
      out = stretches;
      return;
    case SplitBehavior::MergedWithPrevious:
      for (const Stretch& s : stretches) {
        // A match is appended to the stretch before it, and only the first match of a run merges.
        // For example, "a", "-", "b" gives "a-" and "b". A match at the very start stays alone.
        if (s.isMatch && !previousMatch && !out.empty()) out.back().end = s.end;
        else out.push_back(s);
        previousMatch = s.isMatch;
      }
      return;
    case SplitBehavior::MergedWithNext:
      // The mirror image: the walk goes backwards, extending the stretch after the match, and the
      // reverse restores the order. For example, "a", "-", "b" gives "a" and "-b".
      for (auto it = stretches.rbegin(); it != stretches.rend(); ++it) {
        if (it->isMatch && !previousMatch && !out.empty()) out.back().begin = it->begin;
        else out.push_back(*it);
        previousMatch = it->isMatch;
      }
      std::reverse(out.begin(), out.end());
      return;
    case SplitBehavior::Contiguous:
      for (const Stretch& s : stretches) {
        // Joins runs of stretches with the same flag. For example, digit matches "1" and "2" side
        // by side become "12".
        if (s.isMatch == previousMatch && !out.empty()) out.back().end = s.end;
        else out.push_back(s);
        previousMatch = s.isMatch;
      }
      return;
  }
}

}  // namespace

// The names are matched exactly and are case-sensitive.
SplitBehavior splitBehaviorNamed(std::string_view name) {
  if (name == "Removed") return SplitBehavior::Removed;
  if (name == "Isolated") return SplitBehavior::Isolated;
  if (name == "MergedWithPrevious") return SplitBehavior::MergedWithPrevious;
  if (name == "MergedWithNext") return SplitBehavior::MergedWithNext;
  if (name == "Contiguous") return SplitBehavior::Contiguous;
  throw MalformedTokenizerError("tokenizer.json pre_tokenizer: unknown split behavior \"" + std::string(name) + "\"");
}

void SplitPreTokenizer::preTokenize(PreTokenizedText& text) const {
  std::vector<PreTokenizedText::Piece> pieces;
  pieces.reserve(text.pieces.size() * 4);
  std::vector<Match> matches;
  std::vector<Stretch> stretches, kept;
  for (const PreTokenizedText::Piece& piece : text.pieces) {
    matches.clear();
    stretches.clear();
    kept.clear();
    const std::string_view view = text.view(piece);
    pattern_->findMatches(view, matches);
    stretchesOf(view, matches, invert_, stretches);
    applyBehavior(behavior_, stretches, kept);
    // Zero-length stretches are skipped. Only a stretch at offset 0 of a piece that started the
    // input keeps startsInput.
    for (const Stretch& s : kept)
      if (s.end > s.begin)
        pieces.push_back({piece.begin + s.begin, piece.begin + s.end, piece.startsInput && s.begin == 0});
  }
  // Only the piece list is replaced; the text stays the same, so the new offsets index the same
  // buffer.
  text.pieces = std::move(pieces);
}

}  // namespace Tokenizers
