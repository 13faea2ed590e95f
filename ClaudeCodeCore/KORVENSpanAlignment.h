// KORVENSpanAlignment: the search behind the corrected-span finder, over any word type with ==.
// For every run of consecutive prompt words up to twice the dictated length, it computes the word
// edit distance to the dictated words and keeps the runs that are nearest (smallest distance,
// then smallest length difference). Library-internal; a header so that one algorithm serves both
// the finder (interned integer words) and its benchmark's peer (text words). Pure: any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace KORVENSpanAlignment {

struct Span {
  std::size_t start = 0;
  std::size_t end = 0;  // inclusive
  friend bool operator==(const Span&, const Span&) = default;
};

// Keeps the nearest candidate seen so far and how many candidates share its distance and length
// difference. Candidates must come in the search order: starts ascending, lengths ascending.
class NearestCandidates {
 public:
  void consider(std::int64_t distance, std::int64_t lengthDifference, Span span) {
    if (tied_ == 0 || distance < distance_ || (distance == distance_ && lengthDifference < lengthDifference_)) {
      distance_ = distance;
      lengthDifference_ = lengthDifference;
      best_ = span;
      tied_ = 1;
    } else if (distance == distance_ && lengthDifference == lengthDifference_) {
      ++tied_;
    }
  }
  // The nearest span, or nothing when none was seen or several are equally near.
  std::optional<Span> single() const { return tied_ == 1 ? std::optional<Span>(best_) : std::nullopt; }

 private:
  std::int64_t distance_ = 0;
  std::int64_t lengthDifference_ = 0;
  Span best_;
  std::size_t tied_ = 0;
};

// The single nearest span, or nothing when several are equally near or either list is empty.
// Fills n cells for each of min(2n, m - s) lengths at every start s; the caller keeps that within
// budget (so every distance fits in 32 bits).
//
// For one start, the distances of the runs of length 1, 2, ... are the rows of the classic edit
// distance table: row 0 is 0..n, and the row of length len, reading prompt word x, has cell j =
// min(previous[j - 1] + (x == dictated[j - 1] ? 0 : 1), previous[j] + 1, current[j - 1] + 1).
// Rows of different starts are independent, so kLanes starts are computed side by side (one
// array element each), which the compiler turns into vector instructions across the starts; the
// candidates are then judged in the search order.
template <typename Word>
std::optional<Span> nearestSpan(std::span<const Word> prompt, std::span<const Word> dictated) {
  constexpr std::size_t kLanes = 8;
  using Lanes = std::array<std::int32_t, kLanes>;
  const std::size_t n = dictated.size(), m = prompt.size();
  if (n == 0 || m == 0) return std::nullopt;
  const std::size_t longest = std::min(2 * n, m);

  std::vector<Lanes> previous(n + 1), current(n + 1), distances(longest + 1);
  NearestCandidates nearest;
  for (std::size_t first = 0; first < m; first += kLanes) {
    std::array<std::size_t, kLanes> lengths{};  // how many lengths each start has; 0 past the prompt's end
    for (std::size_t lane = 0; lane < kLanes; ++lane)
      lengths[lane] = first + lane < m ? std::min(longest, m - first - lane) : 0;
    for (std::size_t j = 0; j <= n; ++j) previous[j].fill(static_cast<std::int32_t>(j));

    for (std::size_t length = 1; length <= lengths[0]; ++length) {
      std::array<Word, kLanes> words{};  // lanes past the prompt's end compute throw-away rows
      for (std::size_t lane = 0; lane < kLanes; ++lane)
        words[lane] = prompt[std::min(first + lane + length - 1, m - 1)];
      Lanes left;
      left.fill(static_cast<std::int32_t>(length));
      current[0] = left;
      for (std::size_t j = 1; j <= n; ++j) {
        const Word& word = dictated[j - 1];
        for (std::size_t lane = 0; lane < kLanes; ++lane) {
          const std::int32_t replace = previous[j - 1][lane] + (words[lane] == word ? 0 : 1);
          left[lane] = std::min({replace, previous[j][lane] + 1, left[lane] + 1});
        }
        current[j] = left;
      }
      std::swap(previous, current);
      distances[length] = previous[n];
    }

    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      for (std::size_t length = 1; length <= lengths[lane]; ++length) {
        const std::int64_t lengthDifference =
            length > n ? static_cast<std::int64_t>(length - n) : static_cast<std::int64_t>(n - length);
        nearest.consider(distances[length][lane], lengthDifference, {first + lane, first + lane + length - 1});
      }
    }
  }
  return nearest.single();
}

}  // namespace KORVENSpanAlignment
